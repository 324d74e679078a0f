/* Buffers for page bitmaps, megabytes each, mapped from the system one by
 * one rather than taken from the heap: a freed bitmap's memory returns to
 * the system at once, where in the heap it would stay behind as free space
 * between smaller blocks. The heap itself keeps glibc's own threshold, which
 * serves the toolkit's short-lived frame buffers without a fresh mapping
 * (and its page faults) per frame. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* size bytes, 64-byte aligned, zero-filled; nullptr when the system refuses
 * them or size is 0. */
uint8_t *pixel_buffer_new(size_t size);

/* Frees a buffer of pixel_buffer_new; nullptr is allowed. Its signature is a
 * destroy notifier's. */
void pixel_buffer_free(void *buffer);

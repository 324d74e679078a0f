/* Buffers for page bitmaps, megabytes each, mapped from the system one by
 * one rather than taken from the heap: a freed bitmap's memory returns to
 * the system rather than staying behind in the heap as free space between
 * smaller blocks. The heap itself keeps glibc's own threshold, which serves
 * the toolkit's short-lived frame buffers without a fresh mapping (and its
 * page faults) per frame.
 *
 * A fresh mapping costs a page fault for every page its first writer
 * touches, which was most of a page render's time. So a buffer is mapped in
 * whole huge pages (2 MiB) where that adds at most a quarter to it, and
 * freed buffers can be kept as spares, up to a limit of bytes together (none
 * by default), for the next buffer of about their size: paging through a
 * document frees one bitmap of a page's size for each it renders. Spares go
 * back to the system once none has been taken or given for a second (when
 * the main loop runs), and whenever the limit shrinks. Thread-safe. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* size bytes, 64-byte aligned; nullptr when the system refuses them or size
 * is 0. A fresh mapping is zero-filled; a spare holds what it held. */
uint8_t *pixel_buffer_new(size_t size);

/* Frees a buffer of pixel_buffer_new, keeping it as a spare where it fits
 * under the limit; nullptr is allowed. Its signature is a destroy
 * notifier's. */
void pixel_buffer_free(void *buffer);

/* The bytes the spares may hold together, and its setting; 0 keeps none. */
size_t pixel_buffer_spare_limit(void);
void pixel_buffer_set_spare_limit(size_t bytes);
/* The bytes of the mappings kept as spares now. */
size_t pixel_buffer_spare_bytes(void);
/* Unmaps every spare. */
void pixel_buffer_drop_spares(void);

/* Whether two paths name the same file, and the size of a file. */
#pragma once

#include <stdint.h>

/* True when a and b name the same file: the same device and inode when both
 * exist, else the same canonical path (the folder with every link resolved,
 * the base name as given), so a file not yet written matches its own name
 * reached another way. False when either is null. */
bool file_same(const char *a, const char *b);

/* The size in bytes of the file at path (links followed); false when its
 * status cannot be read. */
bool file_size(const char *path, int64_t *size);

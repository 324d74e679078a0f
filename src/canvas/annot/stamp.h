/* Image stamps: loading an image file into a StampImage, and placing one on
 * the page in the middle of a view as a new image box. Main thread only. */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "worker/records.h"

struct DocView;

/* The longest side of the pixels a stamp keeps for display. */
constexpr int32_t STAMP_DISPLAY_MAX = 2048;

/* Loads an image file turned upright by its orientation tag. The stamp
 * embeds the file's own bytes when they are of a common format and need no
 * turning, else the upright image encoded anew (JPEG stays JPEG, the rest
 * becomes PNG); its pixels are the upright image, scaled down to at most
 * STAMP_DISPLAY_MAX on the longer side. *width and *height are the upright
 * image's size. nullptr with *error set for an unreadable or unsupported
 * file. */
StampImage *stamp_image_load(const char *path, int32_t *width, int32_t *height, GError **error);
/* A new image box of the image (one more reference) centred in the middle
 * of the view, at 96 pixels per inch but at most half the page each way, as
 * one undo step; it becomes the only selected item under the select tool. */
void stamp_insert(DocView *view, StampImage *image, int32_t pixel_width, int32_t pixel_height);

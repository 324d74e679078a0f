/* The Image Exif Data window: the size, resolution and EXIF rows of an image
 * of a page, or why they could not be read. */
#pragma once

#include <stdint.h>

struct AppWindow;

/* A new window over the main window: error when there is one, else the rows
 * (copied); nothing without a main window. */
void exif_dialog_show(AppWindow *app, const char *error, char **labels, char **values,
                      int32_t count);

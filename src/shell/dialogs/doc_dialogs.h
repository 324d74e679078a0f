/* Document dialogs: properties and the data of an embedded image. */
#pragma once

#include <stdint.h>

struct AppWindow;
struct DocView;

/* The document's properties as label/value rows. */
void props_dialog_show(AppWindow *app, DocView *view, char **labels, char **values,
                       int32_t count);
/* The size, resolution and EXIF rows of an image, or the error that reading
 * them met. */
void exif_dialog_show(AppWindow *app, const char *error, char **labels, char **values,
                      int32_t count);

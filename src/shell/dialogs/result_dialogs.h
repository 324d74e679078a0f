/* What worker results raise on the main window: the clipboard, the Save
 * image dialog and alerts. */
#pragma once

#include <stdint.h>

#include "worker/requests.h"

struct AppWindow;

/* An alert on the main window with a title and an optional detail. */
void result_dialog_alert(AppWindow *app, const char *title, const char *detail);
/* The alert of a file just written: the title, and the file's name and folder. */
void result_dialog_saved(AppWindow *app, const char *title, const char *path);

/* Puts a copied text on the main window's clipboard. */
void result_dialog_copy_text(AppWindow *app, const char *text);

/* An extracted image (PNG or JPEG, taken over from the result): onto the
 * clipboard, or into a file the user chooses, proposed beside the document
 * (path, may be nullptr); once written, an alert names the file and its
 * folder. A result with an error is dropped. */
void result_dialog_image(AppWindow *app, const char *document_path, WorkerResult *result);

/* The file name the Save image dialog proposes for an image of page (from
 * 0): the document's base name without its extension (a leading dot starts
 * none; "document" without a path), the page number from 1 and ".png", or
 * ".jpg" for JPEG bytes (g_free). */
char *result_dialog_image_name(const char *document_path, int32_t page, bool jpeg);

/* How much smaller an optimised file is, in whole per cent (0 when it grew or
 * the old size is 0). */
int32_t result_dialog_optimize_percent(int64_t old_size, int64_t new_size);

/* The alert that reports an optimisation. */
void result_dialog_optimize(AppWindow *app, const WorkerResult *result);

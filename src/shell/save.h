/* Saving a tab: the Save command and Save As (a dialog whose answer copies the
 * file, saves the pending edits into the chosen file, or saves in place when
 * the chosen file is the document's own). */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* The Save command, with or without the "Saved!" feedback: a view with a
 * watermark asks first whether to write it into the pages. */
void app_confirm_save(AppWindow *app, DocView *view, int32_t show_saved);
/* The answer to the watermark question (button 1 saves); frees its closure. */
void app_flatten_prompt_response(int response, gpointer data);
/* Pushes a SAVE_ANNOTATIONS request when the view has anything pending;
 * TRUE when one went out. */
gboolean app_request_save(AppWindow *app, DocView *view);
/* The same for a loaded view only (the unsaved-changes prompts). */
gboolean app_save_view(AppWindow *app, DocView *view);
/* Pushes a FLATTEN_ANNOTATIONS request for a loaded view, pending edits or
 * not. */
void app_request_flatten(AppWindow *app, DocView *view);
/* The warning that saving writes a watermark into the pages for good. */
const char *save_watermark_notice(void);

/* Save As for the view: the save dialog, modal to the main window. */
void app_save_as(AppWindow *app, DocView *view);
/* The same for a loaded view with a path (after a failed save). */
void app_save_as_view(AppWindow *app, DocView *view);

/* The chosen path with the document's extension appended when it does not
 * already end with it (ignoring ASCII case); g_free. */
char *saveas_keep_extension(const char *document_path, const char *chosen);
/* Whether two paths name one file: the same device and inode, or, when either
 * cannot be examined, the same canonical path. */
gboolean saveas_same_file(const char *a, const char *b);

/* What the answer to the Save As dialog led to. */
enum SaveAsOutcome : int32_t {
    SAVEAS_CANCELLED = 0,
    SAVEAS_ASK_AGAIN = 1, /* the extended name exists: the dialog shows it again */
    SAVEAS_IN_PLACE = 2,  /* the document's own file: saved in place */
    SAVEAS_COPY = 3,      /* no edits: the file is copied */
    SAVEAS_REQUEST = 4,   /* edits: a save request for the chosen file went out */
};
struct SaveAsClosure;
/* The closure of a Save As of view (what saveas_on_choice takes over). */
SaveAsClosure *saveas_closure_new(AppWindow *app, DocView *view);
/* Handles a chosen path (nullptr: cancelled) and releases the closure unless the
 * dialog is shown again, which keeps it. */
SaveAsOutcome saveas_on_choice(SaveAsClosure *closure, const char *chosen);

/* Saving a tab: the Save command and Save As (a dialog whose answer copies the
 * file, saves the pending edits into the chosen file, or saves in place when
 * the chosen file is the document's own). */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* Save with or without the "Saved!" feedback. */
void app_confirm_save(AppWindow *app, DocView *view, int32_t show_saved);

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

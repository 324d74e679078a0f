/* The PDF source window: every object of a PDF as text, read-only until the
 * user confirms a warning, then the objects' dictionaries and arrays
 * editable and saved back into the file. At most one window a document. */
#pragma once

#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>
#include <stdint.h>

#include "worker/requests.h"

struct AppWindow;
struct DocView;

/* One editable object: its head line starts at start (left gravity); its
 * value ends at end (right gravity), the start of its stream or "endobj"
 * line. The marks belong to the buffer. original is the value as extracted
 * or last saved, sent the value as the pending save sent it (null when none
 * is pending); both owned. */
struct SourceSegment {
    int32_t objnum;
    GtkTextMark *start;
    GtkTextMark *end;
    char *original;
    char *sent;
};

struct SourceWindow {
    AppWindow *app;
    GtkWindow *window;
    GtkWidget *edit_button;
    GtkWidget *save_button;
    GtkStack *stack;
    GtkSpinner *spinner;
    GtkLabel *progress_label;
    GtkSourceView *view;
    char *path;
    int32_t doc_id;
    int32_t modified;
    int32_t loading;
    int32_t editing;
    GArray *segments; /* of SourceSegment; nullptr until the text is loaded */
    /* A save was asked for on closing: the window waits, insensitive, for
     * its answer and closes only once the edits are written. */
    int32_t close_after_save;
    /* An unsaved-changes prompt of the main window waits for that answer. */
    int32_t prompt_waits;
    /* While the Save button confirms a save: the timeout that gives it back. */
    guint saved_timeout;
};

/* "Open PDF Source": for the current tab's PDF, asking first when the tab
 * has unsaved changes. */
void srcview_open_checked(AppWindow *app);
/* Presents the document's source window, or makes one and asks the worker
 * for the text. */
void srcview_open(AppWindow *app, DocView *view);
/* Sends the editable objects whose text changed since it was extracted or
 * last saved to the worker (none at all when nothing changed: the answer
 * still comes); FALSE when the text has not arrived yet. */
gboolean srcview_save(SourceWindow *sw);

/* The source window of a document, or nullptr. */
SourceWindow *srcview_find(AppWindow *app, int32_t doc_id);
/* Whether the document's source window holds edits not yet written. */
gboolean srcview_unsaved(AppWindow *app, int32_t doc_id);
/* For an unsaved-changes prompt: saves the document's source window when it
 * holds unsaved edits and closes it once they are written; the answer goes
 * to tabs_on_save_result. TRUE when a save went out. */
gboolean srcview_save_for_prompt(AppWindow *app, int32_t doc_id);
/* Closes the document's source window without asking (its tab closed). */
void srcview_discard(AppWindow *app, int32_t doc_id);

/* Results of EXTRACT_SOURCE and SAVE_SOURCE, found by document id. Each may
 * take over fields of the result (leaving them nullptr); the caller frees
 * the rest. */
void srcview_on_progress(AppWindow *app, WorkerResult *result);
void srcview_on_extracted(AppWindow *app, WorkerResult *result);
void srcview_on_saved(AppWindow *app, WorkerResult *result);

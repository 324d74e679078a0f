/* The Optimize PDF dialog: the options of an optimisation and the choice
 * between replacing the document's file and saving a copy, sent to the
 * worker as an OPTIMIZE request. */
#pragma once

#include "worker/requests.h"

struct AppWindow;
struct DocView;

/* The options every dialog starts from; each confirmed optimisation stores
 * its choices here for the rest of the process. */
extern OptimizeOptions optimize_last_options;
/* Puts optimize_last_options back to the values of program start. */
void optimize_defaults_init(void);

/* Opens the dialog for a loaded view with a path; does nothing otherwise. */
void optimize_dialog_open(AppWindow *app, DocView *view);

/* The answer to the optimisation a dialog of the document is waiting for:
 * a write in place that was refused or failed leaves the dialog up with the
 * reason, to save a copy instead (TRUE: nothing more to show); a success
 * after a close was asked while it ran closes the dialog and asks the main
 * window to close (TRUE); any other answer closes it (FALSE: the caller
 * reports it). FALSE when no dialog waits. */
gboolean optimize_dialog_take_result(AppWindow *app, const WorkerResult *result);

/* A close of app's main window while one of its dialogs runs an
 * optimisation: the dialog closes the window once the file is written. FALSE
 * when no dialog runs one. */
gboolean optimize_dialog_hold_close(AppWindow *app);

/* The suggested name of an optimised copy of the file at path: its base name
 * without a final ".pdf" (in any case) in the "%s-optimized.pdf" form
 * (g_free). */
char *optimize_copy_name(const char *path);
/* The output path of an OPTIMIZE request for a chosen file: null (replace
 * the document's file) when it names the document's own file by any
 * spelling, else a copy of chosen (g_free). */
char *optimize_output_path(const char *chosen, const char *document_path);

/* The PDF source window. */
#pragma once

#include "worker/requests.h"

struct AppWindow;

/* Results of EXTRACT_SOURCE and SAVE_SOURCE. Each may take over fields of the
 * result (leaving them nullptr); the caller frees the rest. */
void srcview_on_progress(AppWindow *app, WorkerResult *result);
void srcview_on_extracted(AppWindow *app, WorkerResult *result);
void srcview_on_saved(AppWindow *app, WorkerResult *result);

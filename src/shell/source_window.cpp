#include "shell/source_window.h"

#include "shell/app.h"

/* This edition opens no source window, so no result finds one. */

void srcview_on_progress(AppWindow *app, WorkerResult *result)
{
    (void)app;
    (void)result;
}

void srcview_on_extracted(AppWindow *app, WorkerResult *result)
{
    (void)app;
    (void)result;
}

void srcview_on_saved(AppWindow *app, WorkerResult *result)
{
    (void)app;
    (void)result;
}

#include "shell/dispatch.h"

#include <gtk/gtk.h>

#include "shell/app.h"

/* The application record hangs on the main window as object data "app". */
static AppWindow *dispatch_app(void)
{
    GApplication *application = g_application_get_default();
    if (!application || !GTK_IS_APPLICATION(application))
        return NULL;
    GtkWindow *window = gtk_application_get_active_window(GTK_APPLICATION(application));
    if (!window)
        return NULL;
    return (AppWindow *)g_object_get_data(G_OBJECT(window), "app");
}

gboolean worker_dispatch_result(gpointer data)
{
    WorkerResult *result = (WorkerResult *)data;
    AppWindow *app = dispatch_app();
    /* No window yet, or no tab for the document: the result is dropped. */
    if (app && app_view_by_id(app, result->doc_id)) {
        /* Results are applied to their views as the views learn to take them. */
    }
    worker_result_free(result);
    return G_SOURCE_REMOVE;
}

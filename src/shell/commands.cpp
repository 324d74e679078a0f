#include "shell/commands.h"

#include "canvas/docview.h"
#include "shell/app.h"

/* The Save As dialog is not built yet; the failed save stays reported in the
 * error bar. */
void app_save_as_view(AppWindow *app, DocView *view)
{
    (void)app;
    g_debug("user interaction: save as offered for %s", view && view->path ? view->path : "");
}

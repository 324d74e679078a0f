#include "shell/protect.h"

#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"

/* Without a password window, an encrypted document stays in an empty tab
 * with a note in the error bar, and a protection result is only logged. */

void pwdlg_show_for_document(AppWindow *app, DocView *view, int32_t wrong_password)
{
    g_debug("user interaction: password needed for %s (wrong: %d)",
            view && view->path ? view->path : "", (int)wrong_password);
    if (app)
        app_show_error(app, _("Password required"));
}

void protect_result_show(AppWindow *app, int32_t doc_id, int32_t removed,
                         const char *target_path, const char *error)
{
    (void)app;
    g_debug("user interaction: protection of document %d (removed %d) to %s: %s", (int)doc_id,
            (int)removed, target_path ? target_path : "", error ? error : "done");
}

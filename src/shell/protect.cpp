#include "shell/protect.h"

#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/sigpanel.h"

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

GtkWidget *protectbar_new(AppWindow *app)
{
    auto *bar = new ProtectBar{};
    bar->app = app;
    bar->bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_add_css_class(bar->bar, "protect-bar");
    gtk_widget_set_size_request(bar->bar, -1, 36);
    gtk_widget_set_visible(bar->bar, FALSE);
    sigbutton_build(bar);
    gtk_box_append(GTK_BOX(bar->bar), bar->sig_separator);
    gtk_box_append(GTK_BOX(bar->bar), bar->sig_button);
    app->protect_bar = bar;
    app->protect_bar_widget = bar->bar;
    return bar->bar;
}

void protectbar_refresh(ProtectBar *bar)
{
    sigbutton_update(bar, app_current_view(bar->app));
}

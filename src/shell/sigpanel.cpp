#include "shell/sigpanel.h"

#include "canvas/docview.h"
#include "shell/protect.h"

void sigbutton_build(ProtectBar *bar)
{
    bar->sig_separator = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_visible(bar->sig_separator, FALSE);
    bar->sig_button = gtk_menu_button_new();
    gtk_widget_set_visible(bar->sig_button, FALSE);
}

void sigbutton_update(ProtectBar *bar, DocView *view)
{
    bool any = view && view->signatures && view->signature_count > 0;
    if (bar->sig_button)
        gtk_widget_set_visible(bar->sig_button, any);
    if (bar->sig_separator)
        gtk_widget_set_visible(bar->sig_separator, any);
}

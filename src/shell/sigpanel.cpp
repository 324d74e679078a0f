#include "shell/sigpanel.h"

#include "canvas/docview.h"
#include "shell/protect.h"

void sigbutton_update(ProtectBar *bar, DocView *view)
{
    bool any = view && view->signatures && view->signature_count > 0;
    if (bar->sig_button)
        gtk_widget_set_visible(bar->sig_button, any);
    if (bar->sig_separator)
        gtk_widget_set_visible(bar->sig_separator, any);
}

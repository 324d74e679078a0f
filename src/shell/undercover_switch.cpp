#include "shell/undercover_switch.h"

#include "canvas/docview.h"
#include "shell/app.h"
#include "shell/bars.h"

void app_set_undercover(AppWindow *app, DocView *view, int32_t on)
{
    if (!view || !!view->undercover_on == !!on)
        return;
    view->undercover_on = on ? 1 : 0;
    app_bar_refresh_unless_quitting(app);
}

void undercover_show_hint(DocView *) {}

#include "shell/findbar.h"

#include "shell/app.h"

/* The window has no find bar yet, so there is no label to refresh. */
void findbar_update_label_current(AppWindow *app)
{
    (void)app;
}

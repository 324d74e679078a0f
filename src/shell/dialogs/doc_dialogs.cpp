#include "shell/dialogs/doc_dialogs.h"

#include "shell/app.h"

/* No properties or image-data window is shown: the rows are dropped with the
 * result. */

void props_dialog_show(AppWindow *app, DocView *view, char **labels, char **values,
                       int32_t count)
{
    (void)app;
    (void)view;
    (void)labels;
    (void)values;
    (void)count;
}

void exif_dialog_show(AppWindow *app, const char *error, char **labels, char **values,
                      int32_t count)
{
    (void)app;
    (void)error;
    (void)labels;
    (void)values;
    (void)count;
}

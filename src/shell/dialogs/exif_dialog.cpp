/*
 * Shows the data of an image in a new window over the main one. Only one child goes into the box:
 * a note or the scrolled grid of rows.
 */
#include "shell/dialogs/exif_dialog.h"

#include <gtk/gtk.h>

#include "common/text.h"
#include "shell/app.h"
#include "shell/dialogs/props_dialog.h"
#include "shell/platform/platform.h"

void exif_dialog_show(AppWindow *app, const char *error, char **labels, char **values,
                      int32_t count)
{
    if (!app->window)
        return;
    GtkWidget *box = nullptr;
    GtkWindow *window = props_window_new(app, _("Image Exif Data"), &box);
    // An error wins over rows. A count of zero or a null array ends in the note, so the grid is
    // built only from present arrays with at least one row.
    if (error)
        gtk_box_append(GTK_BOX(box), props_note_new(error));
    else if (count <= 0 || !labels || !values)
        gtk_box_append(GTK_BOX(box), props_note_new(_("No Exif data available for this image.")));
    else
        gtk_box_append(GTK_BOX(box), props_scroller_new(props_grid_new(labels, values, count)));
    gtk_window_set_child(window, box);
    dialog_present_unselected(window);
}

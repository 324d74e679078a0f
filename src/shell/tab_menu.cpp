/*
 * Shows a popover menu for one tab, built at the first press and kept in the DocView for later
 * ones. Its rows activate commands that carry the tab's document id, so they act on the tab that
 * was pressed and not on the current one. The status line at the bottom is the only part that
 * changes, and it is filled in again before each popup.
 */
#include "shell/tab_menu.h"

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "common/text.h"
#include "shell/commands.h"
#include "shell/menus.h"

// Room for the status line in bytes, not characters: translated text and the middle dot take more
// than one byte for some characters.
constexpr size_t STATUS_TEXT_SIZE = 128;

void tabmenu_status_text(char *buf, size_t size, int64_t surface_bytes, int32_t rendered,
                         int32_t page_count)
{
    // Bytes are divided by 1024 * 1024 and rounded to a whole number: 157286400 bytes with 3 of 12
    // pages gives "150 MB memory · 3/12 pages rendered".
    g_autofree char *text = g_strdup_printf(_("%.0f MB memory · %d/%d pages rendered"),
                                            (double)surface_bytes / 1048576.0, rendered,
                                            page_count);
    text_copy_capped(buf, size, text);
}

/* A row activating the command of this tab. */
static void menu_add_row(GtkWidget *box, const char *text, const char *hint, const char *command,
                         DocView *view)
{
    GtkWidget *row = menu_hint_item_new(text, hint);
    // The id becomes the command's parameter, as in "close-tab(7)" for document 7. It is fixed
    // when the menu is built.
    g_autofree char *detailed = g_strdup_printf("%s(%d)", command, view->doc_id);
    commands_connect_button(row, detailed);
    gtk_box_append(GTK_BOX(box), row);
}

/* Built on first use, parented to the chip (which releases it). */
static void tabmenu_build(DocView *view)
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    menu_add_row(box, _("Close"), "Q", "close-tab", view);
    menu_add_row(box, _("Close Other Tabs"), "A", "close-other-tabs", view);
    menu_add_row(box, _("Close All Tabs"), "T", "close-all-tabs", view);
    gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    menu_add_row(box, _("Move to New Window"), "N", "move-to-new-window", view);
    gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

    // Left empty here, since tabmenu_popup sets the text before the menu is shown.
    GtkWidget *status = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(status), 0);
    gtk_widget_set_margin_start(status, 8);
    gtk_widget_set_margin_end(status, 8);
    gtk_widget_set_margin_top(status, 4);
    gtk_widget_set_margin_bottom(status, 4);
    gtk_widget_add_css_class(status, "dim-label");
    // The list takes over the attribute and the label holds its own reference to the list, so only
    // the local reference is dropped on return.
    g_autoptr(PangoAttrList) attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_style_new(PANGO_STYLE_ITALIC));
    gtk_label_set_attributes(GTK_LABEL(status), attrs);
    gtk_box_append(GTK_BOX(box), status);

    GtkWidget *popover = gtk_popover_new();
    gtk_popover_set_child(GTK_POPOVER(popover), box);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    // A popover has to be parented by hand; the chip as parent also makes its coordinates the ones
    // used for pointing.
    gtk_widget_set_parent(popover, view->tab_chip);
    view->tab_menu = popover;
    view->tab_menu_status = status;
}

void tabmenu_popup(GtkGestureClick *gesture, int, double, double, gpointer data)
{
    DocView *view = (DocView *)data;
    if (!view->tab_chip)
        return;
    // Claimed only once a menu is sure to open, so that other gestures do not also act on this
    // press.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    // Must come before the text is set, because building creates the status label.
    if (!view->tab_menu)
        tabmenu_build(view);
    char text[STATUS_TEXT_SIZE];
    tabmenu_status_text(text, sizeof text, docview_surface_bytes(view),
                        docview_rendered_page_count(view), view->page_count);
    gtk_label_set_text(GTK_LABEL(view->tab_menu_status), text);
    // A one-pixel strip along the chip's bottom edge, {0, 32, 160, 1} for a chip of 160 by 32, so
    // the menu hangs below the chip instead of at the pointer. Measured each time, as the chip's
    // size can change.
    GdkRectangle rect = {0, gtk_widget_get_height(view->tab_chip),
                         gtk_widget_get_width(view->tab_chip), 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(view->tab_menu), &rect);
    gtk_popover_popup(GTK_POPOVER(view->tab_menu));
}

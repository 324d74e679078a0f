/* Window frames: a native frame without header bars as title bars, or
 * client-side decorations (ZUZODEZUR_CSD=1) with them. */
#include "shell/platform/platform.h"

static gboolean escape_on_key(GtkEventControllerKey *controller, guint keyval, guint,
                              GdkModifierType, gpointer)
{
    if (keyval != GDK_KEY_Escape)
        return FALSE;
    GtkWidget *window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    gtk_window_close(GTK_WINDOW(window));
    return TRUE;
}

void dialog_close_on_escape(GtkWindow *window)
{
    GtkEventController *keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(escape_on_key), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
}

void header_set_titlebar(GtkWindow *window, GtkWidget *header)
{
    if (!native_frame_mode()) {
        gtk_window_set_titlebar(window, header);
        return;
    }
    /* Not used: sink and drop the floating reference. */
    g_object_ref_sink(header);
    g_object_unref(header);
}

GtkWidget *dialog_install_header(GtkWindow *window, gboolean with_maximize)
{
    dialog_close_on_escape(window);
    if (native_frame_mode())
        return nullptr;
    GtkWidget *header = gtk_header_bar_new();
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header),
                                         with_maximize ? ":maximize,close" : ":close");
    gtk_window_set_titlebar(window, header);
    return header;
}

GtkWindow *dialog_window_new(GtkWindow *parent, const char *title)
{
    return dialog_window_new_full(parent, title, TRUE, FALSE);
}

GtkWindow *dialog_window_new_full(GtkWindow *parent, const char *title, gboolean modal,
                                  gboolean with_maximize)
{
    GtkWindow *window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window, title);
    gtk_window_set_modal(window, modal);
    if (parent)
        gtk_window_set_transient_for(window, parent);
    gtk_window_set_destroy_with_parent(window, TRUE);
    dialog_install_header(window, with_maximize);
    return window;
}

void dialog_present_unselected(GtkWindow *window)
{
    gtk_window_present(window);
    /* Showing a window focuses its first focusable widget, and a selectable
     * label selects all its text when it takes the focus: the values stay
     * unselected, and none focused, until the user picks one. */
    GtkWidget *focus = gtk_window_get_focus(window);
    if (focus && GTK_IS_LABEL(focus) && gtk_label_get_selectable(GTK_LABEL(focus))) {
        gtk_label_select_region(GTK_LABEL(focus), 0, 0);
        gtk_window_set_focus(window, nullptr);
    }
}

GtkWidget *window_wrap_header(GtkWindow *window, GtkWidget *header, GtkWidget *content)
{
    if (!native_frame_mode()) {
        gtk_window_set_titlebar(window, header);
        return content;
    }
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header), FALSE);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), header);
    gtk_box_append(GTK_BOX(box), content);
    gtk_widget_set_vexpand(content, TRUE);
    return box;
}

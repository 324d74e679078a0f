/*
 * Puts a widget in a window that scrolls sideways only; because the wrapper's visibility is bound
 * to the child's, hiding the child also frees the room the wrapper would take.
 */
#include "shell/widgets/scroll_wrap.h"

GtkWidget *scroll_wrap_natural(GtkWidget *child)
{
    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_NEVER);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), child);
    g_object_bind_property(child, "visible", scrolled, "visible", G_BINDING_SYNC_CREATE);
    return scrolled;
}

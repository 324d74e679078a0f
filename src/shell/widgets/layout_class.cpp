/*
 * Fills in the class functions that the layout widgets have in common, called from their
 * class_init.
 */
#include "shell/widgets/layout_class.h"

void layout_class_init(gpointer klass, void (*dispose)(GObject *object),
                       LayoutMeasureFunc measure, LayoutAllocateFunc size_allocate,
                       const char *css_name)
{
    // Replaces the inherited dispose, so the function passed in has to chain up to the parent
    // class itself.
    G_OBJECT_CLASS(klass)->dispose = dispose;
    GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->measure = measure;
    widget_class->size_allocate = size_allocate;
    if (css_name)
        gtk_widget_class_set_css_name(widget_class, css_name);
}

/* The class set-up shared by the layout widgets of this folder. */
#pragma once

#include <gtk/gtk.h>

using LayoutMeasureFunc = void (*)(GtkWidget *widget, GtkOrientation orientation, int for_size,
                                   int *minimum, int *natural, int *minimum_baseline,
                                   int *natural_baseline);
using LayoutAllocateFunc = void (*)(GtkWidget *widget, int width, int height, int baseline);

/* Sets the class's dispose, its measure and size_allocate, and its CSS node
 * name when css_name is not nullptr. */
void layout_class_init(gpointer klass, void (*dispose)(GObject *object),
                       LayoutMeasureFunc measure, LayoutAllocateFunc size_allocate,
                       const char *css_name);

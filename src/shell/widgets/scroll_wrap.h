/* A bar wrapped so that it can be given less width than its content. */
#pragma once

#include <gtk/gtk.h>

/* A new horizontally scrollable window holding child (horizontal scrolling
 * automatic, vertical never) that asks for its child's natural size; its
 * visibility follows the child's. */
GtkWidget *scroll_wrap_natural(GtkWidget *child);

/* FitScroller: a window that scrolls its content vertically and asks for the
 * content's height at the width it is given, up to a maximum. A scrolled
 * window on its own asks for the height its content has at its narrowest,
 * which for wrapping text is many times what it needs. */
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define FIT_TYPE_SCROLLER (fit_scroller_get_type())
G_DECLARE_FINAL_TYPE(FitScroller, fit_scroller, FIT, SCROLLER, GtkWidget)

/* content scrolls vertically (never sideways) once it is taller than
 * max_height pixels. */
GtkWidget *fit_scroller_new(GtkWidget *content, int max_height);

G_END_DECLS

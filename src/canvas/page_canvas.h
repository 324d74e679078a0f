/* The page canvas widget of a view: a scrollable widget, only as large as
 * the visible part of its scrolled window, that draws the pages meeting the
 * view. The scrolled window hands it its adjustments; their upper bounds are
 * the view's layout size. Also the search-hit strip beside it. */
#pragma once

#include <gtk/gtk.h>

#include "canvas/docview.h"

G_BEGIN_DECLS

#define PAGE_TYPE_CANVAS (page_canvas_get_type())
G_DECLARE_FINAL_TYPE(PageCanvas, page_canvas, PAGE, CANVAS, GtkWidget)

/* A canvas drawing view; sets view->canvas. Put it into the tab's
 * GtkScrolledWindow with gtk_scrolled_window_set_child: it then records that
 * scrolled window as view->scrolled. */
GtkWidget *page_canvas_new(DocView *view);

/* Takes the view's new layout size into the adjustments (called by the
 * layout). Any widget other than a PageCanvas is ignored. */
void page_canvas_layout_changed(GtkWidget *canvas);

/* Maps a position in the widget's pixels to canvas pixels (the layout's
 * coordinates, where the pages have their x and y). */
void page_canvas_to_canvas_coords(GtkWidget *canvas, double widget_x, double widget_y,
                                  double *canvas_x, double *canvas_y);

/* The view the canvas draws; nullptr once it was detached (or for any widget
 * other than a PageCanvas). Handlers on the canvas reach their view here. */
DocView *page_canvas_get_view(GtkWidget *canvas);

/* Cuts the canvas loose from its view (the view is being freed). */
void page_canvas_detach(GtkWidget *canvas);

/* The narrow strip that marks where the search hits lie, 14 pixels wide and
 * transparent to input, for the shell to lay over the scrolled window's right
 * edge; sets view->hit_strip. */
GtkWidget *docview_hit_strip_new(DocView *view);
/* Stops the strip from drawing the view (the view is being freed). */
void docview_hit_strip_detach(DocView *view);

G_END_DECLS

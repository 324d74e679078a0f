/* What only the canvas's own files share. Main thread only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/docview.h"

/* The last page of the row that starts at first (dual mode pairs pages). */
int32_t docview_row_last(const DocView *view, int32_t first);

/* True for a page of a view that has pages. */
bool docview_page_valid(const DocView *view, int32_t page);
/* The form field of a page by its index, or nullptr for an index outside
 * the page's fields. */
const FormWidget *docview_form_field(DocView *view, int32_t page, int32_t index);
/* Queues a redraw of the view's canvas, when it has one. */
void docview_queue_canvas_draw(DocView *view);
/* An adjustment's value, 0 without one. */
double canvas_adjustment_value(GtkAdjustment *adjustment);
/* Sets the vertical adjustment's value, when the view has one. */
void docview_set_vvalue(DocView *view, double value);
/* The canvas point under a point of the canvas widget, from the exact
 * adjustment values (a layout narrower than the widget is centred). */
void docview_widget_to_canvas(DocView *view, double wx, double wy, double *cx, double *cy);
/* Forgets the pressed link and the pressed 3D item. */
void docview_forget_pressed_items(DocView *view);
/* Removes a GLib source and zeroes its id; nothing for id 0. */
void canvas_remove_source(guint *id);

/* A drag gesture of one mouse button with its three handlers, all given
 * data. */
GtkEventController *canvas_drag_controller_new(guint button, GCallback begin, GCallback update,
                                               GCallback end, gpointer data);

/* A jump replaces an eased scroll still under way, which would otherwise
 * carry the view back to its own target. A pan keeps its tick. */
void docview_stop_eased_scroll(DocView *view);
/* Starts the eased-scroll tick from the current position, once. */
void docview_start_scroll_tick(DocView *view);

/* Rescales about the widget point (wx, wy) of the canvas without a new render
 * generation, then scrolls so that the same document point lies under the
 * widget point (tx, ty). */
void docview_rescale_live(DocView *view, float scale, double wx, double wy, double tx, double ty);
/* After a change of rotation, layout mode or shown page: the scheduling pass
 * and a redraw. */
void docview_finish_layout_change(DocView *view);

/*
 * Moves a document view by writing its scroll adjustments, either at once or through a frame tick
 * that eases towards a target. The page jumps turn a page and an offset into a vertical layout
 * value and end in docview_scroll_to_page_value, which stops any easing, decides whether a page is
 * held as current, scrolls and tells the host. When the view is not continuous, the current row is
 * switched and laid out first, since page positions are read from the layout.
 */
#include "canvas/navigate.h"

#include <math.h>

#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "canvas/view_host.h"
#include "canvas/zoom.h"

/* A jump replaces an eased scroll still under way, which would otherwise
 * carry the view back to its own target. A pan keeps its tick. */
void docview_stop_eased_scroll(DocView *view)
{
    if (!view->scroll_tick || view->pan_active)
        return;
    // The id is cleared even without a scrolled window, because docview_start_scroll_tick refuses
    // to start while it is non-zero.
    if (view->scrolled)
        gtk_widget_remove_tick_callback(GTK_WIDGET(view->scrolled), view->scroll_tick);
    view->scroll_tick = 0;
}

/* ---- navigation ---- */

void docview_scroll_to_page_value(DocView *view, int32_t page, double value)
{
    docview_stop_eased_scroll(view);
    GtkAdjustment *vadj = docview_vadjustment(view);
    // The furthest value the adjustment can rest at: with an upper bound of 3000 and a page size
    // of 800 it is 2200, so a wanted 2500 rests at 2200.
    double reachable = vadj ? fmax(0.0, gtk_adjustment_get_upper(vadj) -
                                            gtk_adjustment_get_page_size(vadj))
                            : value;
    double rest = fmax(0.0, fmin(value, reachable));
    // An earlier hold is dropped first, so that it does not outlive a jump that needs none.
    view->held_page = -1;
    if (view->continuous && docview_page_valid(view, page) &&
        docview_page_at_y(view, rest) < page) {
        // Stored before the scroll, since a changed adjustment emits value-changed at once and its
        // handlers should find the new hold.
        view->held_page = page;
        view->held_value = rest;
    }
    docview_set_vvalue(view, value);
    /* The scroll may not have moved at all: the counter follows anyway. */
    view_host_changed(view->host, view, VIEW_CHANGED_PAGE);
}

double docview_goto_value(DocView *view, int32_t page, double offset)
{
    if (!docview_page_valid(view, page))
        return 0;
    // Points are scaled and added to the page's top: offset 100 at scale 1.5 on a page at y 1200
    // gives 1350. An invalid page gives 0 too, so a caller that must tell the two apart checks the
    // page itself.
    return fmax(0.0, offset * view->scale + view->pages[page].y);
}

void docview_goto_offset(DocView *view, int32_t page, double offset)
{
    if (!docview_page_valid(view, page))
        return;
    if (!view->continuous) {
        // In dual mode a row starts at an even index: page 5 belongs to the row of page 4.
        int32_t row_first = view->dual ? page - page % 2 : page;
        if (row_first != view->current_page) {
            view->current_page = row_first;
            docview_relayout(view);
            docview_finish_layout_change(view);
        }
    }
    // The value is worked out only now, because the relayout above may have changed the page's y.
    docview_scroll_to_page_value(view, page, docview_goto_value(view, page, offset));
}

void docview_goto(DocView *view, int32_t page, double y)
{
    if (!docview_page_valid(view, page))
        return;
    const PageSlot *slot = &view->pages[page];
    docview_goto_offset(view, page,
                        zoom_target_offset(view->rotation, slot->width_pt, slot->height_pt, y));
}

void docview_flip_pages(DocView *view, int32_t n)
{
    if (!view || !view->pages || view->continuous)
        return;
    // n counts rows, so dual mode moves two pages for each. A move past either end is dropped
    // whole, not shortened: from page 4 in dual mode, n = -3 gives -2 and nothing happens.
    int32_t page = view->current_page + n * (view->dual ? 2 : 1);
    if (page < 0 || page >= view->page_count)
        return;
    view->current_page = page;
    docview_relayout(view);
    // A tick still running would write its old position over the 0 set next.
    docview_stop_eased_scroll(view);
    docview_set_vvalue(view, 0);
    docview_finish_layout_change(view);
}

static void step_page(DocView *view, int32_t direction)
{
    if (!view || !view->loaded || !view->pages)
        return;
    if (!view->continuous) {
        // The direction passes as a row count; docview_flip_pages does the doubling for dual mode.
        docview_flip_pages(view, direction);
        return;
    }
    int32_t target = docview_current_page(view) + direction * (view->dual ? 2 : 1);
    if (!docview_page_valid(view, target))
        return;
    docview_scroll_to_page_value(view, target, view->pages[target].y);
}

void docview_prev_page(DocView *view)
{
    step_page(view, -1);
}

void docview_next_page(DocView *view)
{
    step_page(view, 1);
}

void docview_scroll_to_page(DocView *view, int32_t page)
{
    if (!docview_page_valid(view, page))
        return;
    // Unlike docview_goto_offset, this does not switch the row shown when the view is not
    // continuous.
    docview_scroll_to_page_value(view, page, view->pages[page].y);
}

int32_t docview_center_horizontally(DocView *view, int32_t page)
{
    GtkAdjustment *hadj = docview_hadjustment(view);
    if (!hadj || !docview_page_valid(view, page))
        return 0;
    double page_size = gtk_adjustment_get_page_size(hadj);
    // The whole width fits, and the canvas centres a narrow layout by itself, so 0 is the wanted
    // value.
    if (page_size >= view->layout_width) {
        gtk_adjustment_set_value(hadj, 0);
        return 1;
    }
    int32_t last = view->dual ? MIN(page - page % 2 + 1, view->page_count - 1) : page;
    double left = view->pages[page].x;
    double right = view->pages[last].x + view->pages[last].disp_width;
    // A page at x 100 that is 1000 wide has its middle at 600; a view 800 wide then starts at 200.
    double value = fmax(0.0, (left + right) * 0.5 - page_size * 0.5);
    gtk_adjustment_set_value(hadj, value);
    // The adjustment clamps to its own range, so the value is read back to learn whether it was
    // taken.
    return fabs(gtk_adjustment_get_value(hadj) - value) <= 0.5;
}

/* ---- eased scrolling ---- */

static gboolean docview_scroll_tick(GtkWidget *widget, GdkFrameClock *clock, gpointer data);

void docview_start_scroll_tick(DocView *view)
{
    if (view->scroll_tick || !view->scrolled)
        return;
    // Forgets the last frame of an earlier scroll, so that the first tick does not measure from
    // it.
    view->scroll_last_frame = 0;
    view->scroll_tick = gtk_widget_add_tick_callback(GTK_WIDGET(view->scrolled),
                                                     docview_scroll_tick, view, nullptr);
}

static gboolean docview_scroll_tick(GtkWidget *, GdkFrameClock *clock, gpointer data)
{
    DocView *view = (DocView *)data;
    int64_t now = gdk_frame_clock_get_frame_time(clock);
    double k = zoom_ease_factor(now, view->scroll_last_frame);
    view->scroll_last_frame = now;
    // k is the share of the distance that remains: with k = 0.8, a position of 100 heading for 200
    // goes to 120, then 136.
    view->scroll_current_x += (view->scroll_target_x - view->scroll_current_x) * (1 - k);
    view->scroll_current_y += (view->scroll_target_y - view->scroll_current_y) * (1 - k);
    GtkAdjustment *hadj = docview_hadjustment(view);
    if (hadj)
        gtk_adjustment_set_value(hadj, view->scroll_current_x);
    docview_set_vvalue(view, view->scroll_current_y);
    // A pan keeps the tick alive even with no distance left; otherwise it ends once both axes are
    // within half a pixel.
    if (fabs(view->scroll_target_x - view->scroll_current_x) >= 0.5 ||
        fabs(view->scroll_target_y - view->scroll_current_y) >= 0.5 || view->pan_active)
        return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE ends the callback, so its id must not linger: it would block the
    // next start.
    view->scroll_tick = 0;
    return G_SOURCE_REMOVE;
}

void docview_smooth_scroll_to(DocView *view, double y)
{
    if (!view)
        return;
    if (!view->scrolled) {
        docview_set_vvalue(view, y);
        return;
    }
    if (!view->scroll_tick) {
        // The horizontal target equals the present position, so a vertical scroll does not drag
        // the view sideways. While a tick runs this is skipped, and the motion goes on from where
        // it is towards the new y.
        view->scroll_target_x = view->scroll_current_x =
            canvas_adjustment_value(docview_hadjustment(view));
        view->scroll_current_y = canvas_adjustment_value(docview_vadjustment(view));
        docview_start_scroll_tick(view);
    }
    view->scroll_target_y = y;
}

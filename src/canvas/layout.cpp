/*
 * Places the pages of a view on its canvas and converts between page points and canvas pixels.
 * docview_relayout derives the display size and origin of each page slot from the rotation, scale,
 * dual and continuous settings; the point maps and page lookups then read those slots, so a change
 * to one of these settings needs a relayout before they agree again. A page point is first rotated
 * in unscaled page units, then multiplied by the scale and shifted by the slot's origin. With
 * continuous off, the rows other than the current one are parked far below the canvas.
 */
#include "canvas/layout.h"

#include <math.h>

#include "canvas/annot/notepopup.h"
#include "canvas/canvas_private.h"
#include "canvas/modules.h"
#include "canvas/page_canvas.h"

/* ---- rotation maps ---- */

void page_rot_point(int32_t rotation, double w, double h, double x, double y, double *dx,
                    double *dy)
{
    // The mask counts quarter turns modulo four, so 5 acts as 1 and -1 as 3. With y growing
    // downwards a turn is clockwise: the corner (0, 0) of a 600 by 800 page lands on (800, 0).
    switch (rotation & 3) {
    case 1: *dx = h - y; *dy = x; break;
    case 2: *dx = w - x; *dy = h - y; break;
    case 3: *dx = y; *dy = w - x; break;
    default: *dx = x; *dy = y; break;
    }
}

// Inverse of page_rot_point for the same rotation and the same unrotated size. For a 600 by 800
// page at rotation 1, (100, 200) maps to (600, 100), and case 1 here gives back x = 100 and y =
// 800 - 600 = 200.
void page_unrot_point(int32_t rotation, double w, double h, double dx, double dy, double *x,
                      double *y)
{
    switch (rotation & 3) {
    case 1: *x = dy; *y = h - dx; break;
    case 2: *x = w - dx; *y = h - dy; break;
    case 3: *x = w - dy; *y = dx; break;
    default: *x = dx; *y = dy; break;
    }
}

void page_rot_size(int32_t rotation, double w, double h, double *rw, double *rh)
{
    if (rotation & 1) {
        *rw = h;
        *rh = w;
    } else {
        *rw = w;
        *rh = h;
    }
}

void page_rot_rect(int32_t rotation, double w, double h, double x0, double y0, double x1,
                   double y1, double *rx0, double *ry0, double *rx1, double *ry1)
{
    // Opposite corners stay opposite under a quarter turn, but which of them is the upper left
    // changes, so the results are sorted again with fmin and fmax.
    double ax, ay, bx, by;
    page_rot_point(rotation, w, h, x0, y0, &ax, &ay);
    page_rot_point(rotation, w, h, x1, y1, &bx, &by);
    *rx0 = fmin(ax, bx);
    *ry0 = fmin(ay, by);
    *rx1 = fmax(ax, bx);
    *ry1 = fmax(ay, by);
}

void docview_page_point_to_canvas(DocView *view, int32_t page, double x, double y, double *cx,
                                  double *cy)
{
    *cx = *cy = 0;
    if (!view || !view->pages || page < 0 || page >= view->page_count)
        return;
    const PageSlot *slot = &view->pages[page];
    double dx, dy;
    page_rot_point(view->rotation, slot->width_pt, slot->height_pt, x, y, &dx, &dy);
    *cx = view->scale * dx + slot->x;
    *cy = view->scale * dy + slot->y;
}

void docview_page_rect_to_canvas(DocView *view, int32_t page, const PageRect *rect, double *x,
                                 double *y, double *width, double *height)
{
    *x = *y = *width = *height = 0;
    if (!view || !view->pages || page < 0 || page >= view->page_count || !rect)
        return;
    const PageSlot *slot = &view->pages[page];
    double x0, y0, x1, y1;
    page_rot_rect(view->rotation, slot->width_pt, slot->height_pt, rect->x0, rect->y0, rect->x1,
                  rect->y1, &x0, &y0, &x1, &y1);
    *x = view->scale * x0 + slot->x;
    *y = view->scale * y0 + slot->y;
    *width = view->scale * (x1 - x0);
    *height = view->scale * (y1 - y0);
}

GtkAdjustment *docview_vadjustment(DocView *view)
{
    return view && view->scrolled ? gtk_scrolled_window_get_vadjustment(view->scrolled) : nullptr;
}

GtkAdjustment *docview_hadjustment(DocView *view)
{
    return view && view->scrolled ? gtk_scrolled_window_get_hadjustment(view->scrolled) : nullptr;
}

/* ---- helpers on the widgets ---- */

bool docview_page_valid(const DocView *view, int32_t page)
{
    return view && view->pages && page >= 0 && page < view->page_count;
}

// Unlike the adjustment getters, this needs a non-null view; only the canvas may be missing.
void docview_queue_canvas_draw(DocView *view)
{
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

double canvas_adjustment_value(GtkAdjustment *adjustment)
{
    return adjustment ? gtk_adjustment_get_value(adjustment) : 0;
}

// GTK clamps the value to the adjustment's range, so the position reached can differ from the one
// asked for.
void docview_set_vvalue(DocView *view, double value)
{
    GtkAdjustment *vadj = docview_vadjustment(view);
    if (vadj)
        gtk_adjustment_set_value(vadj, value);
}

/* The canvas point under a point of the canvas widget, from the exact
 * adjustment values (a layout narrower than the widget is centred). */
void docview_widget_to_canvas(DocView *view, double wx, double wy, double *cx, double *cy)
{
    // A 600 wide layout in a 1000 wide widget gives an offset of -200, so widget x 200 is canvas x
    // 0. The floor keeps the centring offset on whole pixels.
    double width = view->canvas ? gtk_widget_get_width(view->canvas) : 0;
    double ox = view->layout_width < width ? -floor((width - view->layout_width) * 0.5)
                                           : canvas_adjustment_value(docview_hadjustment(view));
    *cx = wx + ox;
    *cy = wy + canvas_adjustment_value(docview_vadjustment(view));
}

/* ---- layout ---- */

static int32_t row_size(const DocView *view)
{
    return view->dual ? 2 : 1;
}

/* The last page of the row that starts at first. */
int32_t docview_row_last(const DocView *view, int32_t first)
{
    // The cap handles a last row with one page: with 5 pages in dual mode, the row starting at 4
    // ends at 4, not 5.
    return MIN(first + row_size(view) - 1, view->page_count - 1);
}

/* The height of the row that starts at first: its tallest page. */
static double row_height(const DocView *view, int32_t first)
{
    double height = 0;
    for (int32_t p = first; p <= docview_row_last(view, first); p++)
        height = fmax(height, view->pages[p].disp_height);
    return height;
}

static double row_width(const DocView *view, int32_t first)
{
    double width = 0;
    for (int32_t p = first; p <= docview_row_last(view, first); p++)
        width += view->pages[p].disp_width + (p > first ? LAYOUT_PAGE_GAP : 0);
    return width;
}

void docview_relayout(DocView *view)
{
    if (!view)
        return;
    // The held page is tied to a scroll value of the old layout, so it is dropped before positions
    // change.
    view->held_page = -1;
    view->layout_width = 0;
    view->layout_height = 0;
    if (view->pages && view->page_count > 0) {
        const int32_t n = view->page_count;
        // Sizes come first for all pages, because row_width and row_height below read them.
        for (int32_t p = 0; p < n; p++) {
            PageSlot *slot = &view->pages[p];
            double w, h;
            page_rot_size(view->rotation, slot->width_pt, slot->height_pt, &w, &h);
            slot->disp_width = w * view->scale;
            slot->disp_height = h * view->scale;
        }
        // The widest row must be known before the next loop, which centres each row within it.
        for (int32_t first = 0; first < n; first += row_size(view))
            view->layout_width = fmax(view->layout_width, row_width(view, first));

        /* Pages start on whole pixels, so that a bitmap of the current scale
         * and everything drawn over it share the canvas's pixel grid; the
         * running position keeps its fraction, so rounding never adds up. */
        double y = 0;
        for (int32_t first = 0; first < n; first += row_size(view)) {
            double x = (view->layout_width - row_width(view, first)) * 0.5;
            for (int32_t p = first; p <= docview_row_last(view, first); p++) {
                view->pages[p].x = round(x);
                view->pages[p].y = round(y);
                x += view->pages[p].disp_width + LAYOUT_PAGE_GAP;
            }
            y += row_height(view, first) + LAYOUT_PAGE_GAP;
        }
        // Each row added a gap after itself, and the last one is taken off again: two rows of 800
        // give 1624 - 12 = 1612.
        view->layout_height = y - LAYOUT_PAGE_GAP;

        if (!view->continuous) {
            int32_t current = CLAMP(view->current_page, 0, n - 1);
            // Moves the current page back to the start of its row, so in dual mode page 5 becomes
            // 4, and stores that in the view.
            current -= current % row_size(view);
            view->current_page = current;
            // All pages are parked first, then the current row is brought back to the top. The x
            // positions and the layout width still come from all rows, so the width stays the same
            // from row to row.
            for (int32_t p = 0; p < n; p++)
                view->pages[p].y = LAYOUT_OFF_CANVAS_Y;
            for (int32_t p = current; p <= docview_row_last(view, current); p++)
                view->pages[p].y = 0;
            view->layout_height = row_height(view, current);
        }
    }

    /* The canvas is only as large as the visible area; it takes the layout
     * size into its scroll adjustments instead of a size request. */
    if (view->canvas)
        page_canvas_layout_changed(view->canvas);
    docview_place_overlays_if_pages(view);
    docview_place_note_editor(view);
    /* The form-field editor comes with the forms module, which this edition
     * does not have. */
}

void docview_place_overlays(DocView *view)
{
    if (!view || !view->pages)
        return;
    for (int32_t p = 0; p < view->page_count; p++)
        for (int32_t i = 0; view->pages[p].media && i < view->pages[p].media_count; i++)
            model3d_place_view(&view->pages[p].media[i]);
}

void docview_place_overlays_if_pages(DocView *view)
{
    if (view && view->pages)
        docview_place_overlays(view);
}

/* ---- page at a position ---- */

int32_t docview_page_at_y(DocView *view, double y)
{
    // Page 0 is also the answer when there are no pages, so a caller must check the index before
    // using it on a slot.
    if (!view || !view->pages || view->page_count <= 0)
        return 0;
    const int32_t n = view->page_count;
    const int32_t rs = row_size(view);

    /* A row is as tall as its tallest page, so rows are compared by their
     * bottom, not by the bottom of each page. */
    if (!view->continuous) {
        // The parked rows would break the ordering the search below relies on, so only the current
        // row is considered: its first page, or its last when y lies beneath the row.
        int32_t first = CLAMP(view->current_page, 0, n - 1);
        first -= first % rs;
        if (view->pages[first].y + row_height(view, first) > y)
            return first;
        return docview_row_last(view, first);
    }
    // Rounds up so that a partly filled row counts: 5 pages in twos make (5 + 1) / 2 = 3 rows.
    int32_t rows = (n + rs - 1) / rs;
    int32_t lo = 0, hi = rows; /* first row whose bottom lies below y */
    // Binary search, valid because row bottoms increase down the layout. A y in the gap between
    // two rows belongs to the lower one: with a first row ending at 800, y = 805 gives the second.
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        int32_t first = mid * rs;
        if (view->pages[first].y + row_height(view, first) > y)
            hi = mid;
        else
            lo = mid + 1;
    }
    // Below the last row the answer is the last page itself, which may be the second of its row.
    if (lo >= rows)
        return n - 1;
    return lo * rs;
}

int32_t docview_page_at_point(DocView *view, double x, double y)
{
    int32_t page = docview_page_at_y(view, y);
    // Equal y values show that the next page shares the row, as page may already be the last of
    // its own. The gap between the two pages counts as the left one.
    if (view && view->pages && view->dual && page + 1 < view->page_count &&
        view->pages[page + 1].y == view->pages[page].y && x >= view->pages[page + 1].x)
        return page + 1;
    return page;
}

int32_t docview_current_page(DocView *view)
{
    if (!view)
        return 0;
    if (!view->continuous)
        return view->current_page;
    double value = canvas_adjustment_value(docview_vadjustment(view));
    int32_t page = docview_page_at_y(view, value);
    // A held page further down than the one at the top counts as current while the scroll value
    // stays within half a pixel of the value it was held at; scrolling further makes the position
    // decide again.
    if (view->held_page > page && docview_page_valid(view, view->held_page) &&
        fabs(value - view->held_value) < 0.5)
        return view->held_page;
    return page;
}

/* The scheduling of RENDER requests for the pages around the visible ones,
 * the page bitmaps a view keeps, and the render results it takes. Main
 * thread only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include <vector>

#include "canvas/docview.h"
#include "worker/requests.h"

/* The pages before and after the visible ones to prefetch, from the height
 * of the first visible page in device pixels (its display height times the
 * device scale): on a HiDPI screen small pages count as the memory their
 * bitmaps take. */
void schedule_prefetch_counts(double first_page_height, int32_t *before, int32_t *after);
/* The pages low-memory mode keeps on either side of those shown and
 * prefetched: 8 at one device pixel per canvas pixel, a quarter as many at
 * twice the resolution (a bitmap of four times the bytes), at least one. */
int32_t schedule_low_memory_margin(int32_t device_scale);
/* The view's device pixels per canvas pixel: a bare record (no canvas)
 * counts as one. */
int32_t docview_device_scale(const DocView *view);
/* The zoom that draws the view's pages at the screen's resolution: its scale
 * times its device scale. */
float docview_sharp_zoom(const DocView *view);
/* The zoom the whole bitmap of a page of width x height points is rendered
 * at for a sharp zoom on a screen of device_scale device pixels a pixel: that
 * zoom, unless a side of the bitmap would then pass ZOOM_MAX_PAGE_PIXELS;
 * then a softer bitmap stretched onto the screen, of canvas pixels, or
 * fewer where its longer side would still pass the cap or its pixels
 * ZOOM_SOFT_PAGE_AREA. Each page is weighed on its own. */
float schedule_page_zoom(float sharp_zoom, double device_scale, double width_pt,
                         double height_pt);
/* The microseconds left until the view has rested rest_us since its last
 * scroll; 0 once it has. */
gint64 docview_rest_left_us(const DocView *view, gint64 rest_us);
/* The view's schedule_page_zoom for a page, and whether that is softer than
 * the screen: such a page also holds a sharp bitmap of the part of it shown
 * (its region). */
float docview_page_zoom(const DocView *view, int32_t page);
bool docview_page_needs_region(const DocView *view, int32_t page);
/* The canvas rectangle the view shows, x0, y0, x1, y1 (without its canvas
 * widget: 800 x 800 pixels from the top-left corner). */
void docview_shown_rect(DocView *view, double shown[4]);
/* The region of a page to render: the part of the page placed at (x, y) with
 * the display size w x h that lies in the shown canvas rectangle widened by
 * margin times its size on each side, in whole canvas pixels, as device
 * pixels (device_scale per canvas pixel) from the page's top-left corner;
 * empty when none of the page is shown. */
PixelRect schedule_region(double x, double y, double w, double h, const double shown[4],
                          double margin, int32_t device_scale);
/* The view's schedule_region of a page: the part of it shown, widened by
 * margin of the view on each side, at the sharp zoom. */
PixelRect docview_shown_region(DocView *view, int32_t page, double margin);
/* Whether a rectangle holds another, non-empty one. */
bool pixel_rect_holds(const PixelRect &outer, const PixelRect &inner);

/* Whether the view's page was asked for and has no bitmap yet (false for a
 * page the view does not have). */
bool docview_page_waits_for_bitmap(const DocView *view, int32_t page);
/* How long a page waits for its bitmap before its placeholder says it is
 * still drawing. */
constexpr gint64 schedule_still_drawing_after_us = 3 * G_USEC_PER_SEC;
/* Whether the page's placeholder says it is still drawing at time now: it has
 * no bitmap, and its render was asked for at least that long ago. */
bool schedule_still_drawing(const PageSlot *slot, gint64 now);

void docview_request_render(DocView *view, int32_t page, int32_t urgent);
void docview_request_render_now(DocView *view, int32_t page);
void docview_request_visible(DocView *view);
/* Whether the page is among those the view shows (a view with no pages
 * shows none). */
bool docview_page_shown(DocView *view, int32_t page);
/* "value-changed" of the vertical (or horizontal) adjustment: the scheduling
 * pass and a redraw. */
void docview_on_vscroll(GtkAdjustment *adjustment, gpointer view);
void docview_invalidate_renders(DocView *view);
/* Sets the view's device scale (the canvas widget's scale factor, at least
 * 1); a change marks every bitmap stale and renders the shown pages again,
 * the old bitmaps stretched meanwhile. */
void docview_set_device_scale(DocView *view, int32_t device_scale);
void docview_evict_surfaces(DocView *view, int32_t first, int32_t last);
void docview_evict_outside(DocView *view, int32_t first, int32_t last);
/* The bytes of the page bitmaps the view holds (regions too), and how many
 * pages have a bitmap of the whole page. */
int64_t docview_surface_bytes(DocView *view);
int32_t docview_rendered_page_count(DocView *view);

/* A page bitmap a view holds, as schedule_budget_release weighs it. */
struct HeldBitmap {
    int32_t view; /* the holder, as an index of the caller's */
    int32_t page;
    int64_t bytes;
    int32_t keep_first, keep_last; /* the pages the holder shows and prefetches */
    bool pinned;                   /* kept whatever its place (a form being edited) */
    bool region;                   /* the page's region, not its whole bitmap */
};

/* The budget for the bitmaps of all views together and the spare bitmap
 * buffers: 48 MiB, or an eighth of physical memory when that is smaller (0
 * when it is unknown). The pages the views show and prefetch are kept even
 * past it, so scrolling back a page finds it drawn; the rest is what paging
 * through a long document leaves, the spares going back to the system a
 * second after it. A window of 1280 x 1530 device pixels at fit width keeps
 * seven pages of 8 MB, past the budget already: with the program's own
 * 65 MiB, a long read ends at about 125 MiB. */
int64_t schedule_bitmap_budget(int64_t physical_bytes);
/* The share of a budget for spare bitmap buffers (common/pixel_buffer.h):
 * half, room for a bitmap of a page at 200 % (14 MB) to be reused while
 * paging. */
int64_t schedule_spare_limit(int64_t budget);
/* The bitmaps to release so that the rest add up to at most budget bytes, as
 * indices into held in release order: those farthest from their holder's
 * kept pages first (equal distances in held's order), never a kept or
 * pinned one; none when held fits. When the kept ones alone pass the
 * budget, every other one goes. */
std::vector<size_t> schedule_budget_release(const std::vector<HeldBitmap> &held, int64_t budget);
/* Releases the bitmaps of views[0..count) that schedule_budget_release picks,
 * each view keeping the pages it shows and prefetches, so that they and the
 * spare bitmap buffers at their limit (common/pixel_buffer.h) fit in budget. */
void docview_release_over_budget(DocView *const *views, size_t count, int64_t budget);

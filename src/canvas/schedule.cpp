#include "canvas/schedule.h"

#include <math.h>

#include <algorithm>

#include "canvas/annot/annot.h"
#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "canvas/zoom.h"
#include "common/pixel_buffer.h"
#include "common/text.h"
#include "worker/worker.h"

/* ---- render scheduling ---- */

void schedule_prefetch_counts(double first_page_height, int32_t *before, int32_t *after)
{
    double h = fmax(1.0, first_page_height);
    *before = CLAMP((int32_t)ceil(900.0 / h), 1, 12);
    *after = CLAMP((int32_t)ceil(2400.0 / h), 4, 24);
}

int32_t schedule_low_memory_margin(int32_t device_scale)
{
    constexpr int32_t MARGIN = 8;
    const int32_t scale = CLAMP(device_scale, 1, MARGIN);
    return MAX(1, MARGIN / (scale * scale));
}

int32_t docview_device_scale(const DocView *view)
{
    return MAX(view->device_scale, 1);
}

float docview_sharp_zoom(const DocView *view)
{
    return view->scale * (float)docview_device_scale(view);
}

float schedule_page_zoom(float sharp_zoom, double device_scale, double width_pt,
                         double height_pt)
{
    const double side = fmax(width_pt, height_pt);
    /* A float zoom at the cap itself passes it by a rounding error. */
    if (!(side > 0) || (double)sharp_zoom * side <= ZOOM_MAX_PAGE_PIXELS * (1 + 1e-6))
        return sharp_zoom;
    /* The part shown comes sharp from the page's region: the whole bitmap,
     * for scrolling and the pages around, is of canvas pixels at the most (a
     * quarter of the pixels to draw and hold on a screen of two device pixels
     * a pixel), of the cap a side and of ZOOM_SOFT_PAGE_AREA in all: at
     * 400 % a letter page of canvas pixels would be a bitmap of 55 MB, one
     * for each page prefetched. */
    const double canvas_zoom = device_scale > 1 ? sharp_zoom / device_scale : sharp_zoom;
    const double area_zoom = sqrt(ZOOM_SOFT_PAGE_AREA / (width_pt * height_pt));
    return (float)fmin(fmin(canvas_zoom, ZOOM_MAX_PAGE_PIXELS / side), area_zoom);
}

float docview_page_zoom(const DocView *view, int32_t page)
{
    const PageSlot *slot = &view->pages[page];
    return schedule_page_zoom(docview_sharp_zoom(view), docview_device_scale(view), slot->width_pt,
                              slot->height_pt);
}

bool docview_page_needs_region(const DocView *view, int32_t page)
{
    return docview_page_zoom(view, page) < docview_sharp_zoom(view);
}

void docview_shown_rect(DocView *view, double shown[4])
{
    const int width = view->canvas ? gtk_widget_get_width(view->canvas) : 0;
    const int height = view->canvas ? gtk_widget_get_height(view->canvas) : 0;
    if (width <= 0 || height <= 0) {
        shown[0] = shown[1] = 0;
        shown[2] = shown[3] = 800;
        return;
    }
    docview_widget_to_canvas(view, 0, 0, &shown[0], &shown[1]);
    docview_widget_to_canvas(view, width, height, &shown[2], &shown[3]);
}

PixelRect schedule_region(double x, double y, double w, double h, const double shown[4],
                          double margin, int32_t device_scale)
{
    const double mx = (shown[2] - shown[0]) * margin, my = (shown[3] - shown[1]) * margin;
    const double x0 = fmax(shown[0] - mx - x, 0), y0 = fmax(shown[1] - my - y, 0);
    const double x1 = fmin(shown[2] + mx - x, w), y1 = fmin(shown[3] + my - y, h);
    if (!(x1 > x0 && y1 > y0))
        return {0, 0, 0, 0};
    /* Whole canvas pixels, so that the region lies on the pixels of the
     * screen wherever the page is scrolled to; beyond int range no region. */
    const double limit = (double)G_MAXINT32 / 2 / MAX(device_scale, 1);
    if (ceil(x1) > limit || ceil(y1) > limit)
        return {0, 0, 0, 0};
    const int32_t s = MAX(device_scale, 1);
    return {(int32_t)floor(x0) * s, (int32_t)floor(y0) * s, (int32_t)ceil(x1) * s,
            (int32_t)ceil(y1) * s};
}

bool pixel_rect_holds(const PixelRect &outer, const PixelRect &inner)
{
    return inner.x1 > inner.x0 && inner.y1 > inner.y0 && inner.x0 >= outer.x0 &&
           inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

/* A page asked for that has no bitmap yet. */
static bool waits_for_bitmap(const PageSlot *slot)
{
    return slot->render_requested && !slot->surface && !slot->unreadable && !slot->too_large;
}

bool docview_page_waits_for_bitmap(const DocView *view, int32_t page)
{
    return view && view->pages && page >= 0 && page < view->page_count &&
           waits_for_bitmap(&view->pages[page]);
}

bool schedule_still_drawing(const PageSlot *slot, gint64 now)
{
    return waits_for_bitmap(slot) && now - slot->render_since >= schedule_still_drawing_after_us;
}

/* Redraws the canvas when a pending page has waited long enough to say it is
 * still drawing, and waits again for the next one. */
static gboolean still_drawing_due(gpointer data)
{
    DocView *view = (DocView *)data;
    view->still_drawing_timeout = 0;
    const gint64 now = g_get_monotonic_time();
    gint64 next = G_MAXINT64;
    bool due = false;
    for (int32_t p = 0; view->pages && p < view->page_count; p++) {
        const PageSlot *slot = &view->pages[p];
        if (!waits_for_bitmap(slot))
            continue;
        gint64 at = slot->render_since + schedule_still_drawing_after_us;
        if (at <= now)
            due = true;
        else
            next = MIN(next, at);
    }
    if (due && view->canvas)
        gtk_widget_queue_draw(view->canvas);
    if (next != G_MAXINT64)
        view->still_drawing_timeout =
            g_timeout_add((guint)((next - now) / 1000 + 1), still_drawing_due, view);
    return G_SOURCE_REMOVE;
}

/* A RENDER of the page at a zoom for the view's generation and turn. */
static WorkerRequest *render_request_new(DocView *view, int32_t page, float zoom)
{
    WorkerRequest *request = worker_request_new(RENDER, view->doc_id);
    request->page = page;
    request->zoom = zoom;
    request->rotation = view->rotation;
    request->generation = view->render_gen;
    request->hidden_objnums = annot_hidden_objnums(view, &request->hidden_count);
    return request;
}

void docview_request_render(DocView *view, int32_t page, int32_t urgent)
{
    if (!view || !view->pages || page < 0 || page >= view->page_count || !view->host)
        return;
    PageSlot *slot = &view->pages[page];
    if (slot->render_requested) {
        if (!urgent || slot->render_urgent)
            return;
        slot->render_urgent = 1;
        /* Moved to the front only while it waits: a request the worker has
         * taken is being drawn, or drawn and on its way, and asking again
         * would draw the page twice. */
        if (!view->host->cancel_render(view->host->data, view->doc_id, page, view->render_gen,
                                       false))
            return;
    } else {
        slot->render_requested = 1;
        slot->render_urgent = urgent ? 1 : 0;
        slot->render_since = g_get_monotonic_time();
        if (!view->still_drawing_timeout && !slot->surface)
            view->still_drawing_timeout =
                g_timeout_add((guint)(schedule_still_drawing_after_us / 1000 + 1),
                              still_drawing_due, view);
        /* render_gen is never -1, so a print render is never taken for a
         * duplicate here. */
        view->host->cancel_render(view->host->data, view->doc_id, page, view->render_gen, false);
    }

    view->host->submit(view->host->data, render_request_new(view, page, docview_page_zoom(view, page)),
                       urgent != 0);
}

void docview_request_render_now(DocView *view, int32_t page)
{
    if (!view || !view->pages || page < 0 || page >= view->page_count)
        return;
    PageSlot *slot = &view->pages[page];
    slot->surface_gen = view->render_gen - 1;
    slot->render_requested = 0;
    slot->render_urgent = 0;
    docview_request_render(view, page, 1);
}

/* Has the host drop the queued renders of the view's document outside
 * [first, last], whatever their generation (print renders stay), and clears
 * those pages' request marks. */
static void prune_outside(DocView *view, int32_t first, int32_t last)
{
    if (!view->host)
        return;
    /* First the worker, so that a render it queues again meanwhile is either
     * pruned here or refused when it comes up. */
    worker_want_renders(view->doc_id, first, last, view->render_gen);
    g_autoptr(GArray) removed = view->host->prune_renders(view->host->data, view->doc_id, first, last);
    for (guint i = 0; i < removed->len; i++) {
        int32_t page = g_array_index(removed, int32_t, i);
        if (page >= 0 && page < view->page_count) {
            view->pages[page].render_requested = 0;
            view->pages[page].render_urgent = 0;
        }
    }
}

/* Nothing to ask the worker for: the page's bitmap is of the current
 * generation, or the page could not be read, or not drawn in this
 * generation, and keeps its placeholder. A page too large to draw is tried
 * once more in each new generation (another zoom or screen). */
static bool too_large_now(const DocView *view, const PageSlot *slot)
{
    return slot->too_large && slot->too_large_gen == view->render_gen;
}

static bool needs_no_render(const DocView *view, const PageSlot *slot)
{
    return slot->unreadable || too_large_now(view, slot) ||
           (slot->surface && slot->surface_gen == view->render_gen);
}

/* ---- regions ---- */

/* A region released is asked for again when its page is shown. */
static void release_region(PageSlot *slot)
{
    g_clear_pointer(&slot->region, cairo_surface_destroy);
    slot->region_asked_zoom = 0;
}

PixelRect docview_shown_region(DocView *view, int32_t page, double margin)
{
    double shown[4];
    docview_shown_rect(view, shown);
    const PageSlot *slot = &view->pages[page];
    return schedule_region(slot->x, slot->y, slot->disp_width, slot->disp_height, shown, margin,
                           docview_device_scale(view));
}

/* The share of the view a region reaches beyond it on each side, so that
 * scrolling a little finds it drawn. */
constexpr double REGION_MARGIN = 0.125;

gint64 docview_rest_left_us(const DocView *view, gint64 rest_us)
{
    const gint64 since = g_get_monotonic_time() - view->scrolled_at;
    return since >= rest_us ? 0 : rest_us - since;
}

/* How long the view rests after a scroll before its shown pages ask for
 * their regions: paging through at a reading pace would otherwise draw a
 * region at every step, each thrown away at the next. Meanwhile the whole
 * bitmaps show. */
constexpr gint64 REGION_REST_US = 100000;

/* Asks for the region of a shown page whose whole bitmap is softer than the
 * screen, unless the one held or asked for last covers what is shown, or
 * the view is still moving (ask false); releases the region of a page that
 * needs none. No region is asked for while a zoom settles: the one of its
 * final scale comes with its generation. */
static void update_region(DocView *view, int32_t page, bool ask)
{
    PageSlot *slot = &view->pages[page];
    const float zoom = docview_sharp_zoom(view);
    if (slot->region && (slot->region_gen != view->render_gen || slot->region_zoom != zoom))
        release_region(slot);
    if (!docview_page_needs_region(view, page) || view->zoom_force || slot->unreadable ||
        too_large_now(view, slot)) {
        release_region(slot);
        return;
    }
    if (!ask)
        return;
    const PixelRect shown = docview_shown_region(view, page, 0);
    if (shown.x1 <= shown.x0 || shown.y1 <= shown.y0 ||
        (slot->region_asked_gen == view->render_gen && slot->region_asked_zoom == zoom &&
         pixel_rect_holds(slot->region_asked, shown)))
        return;
    const PixelRect rect = docview_shown_region(view, page, REGION_MARGIN);
    if (rect.x1 <= rect.x0 || rect.y1 <= rect.y0)
        return;
    /* One region of a page waits at a time: the newest. */
    view->host->cancel_render(view->host->data, view->doc_id, page, view->render_gen, true);
    slot->region_asked = rect;
    slot->region_asked_zoom = zoom;
    slot->region_asked_gen = view->render_gen;
    WorkerRequest *request = render_request_new(view, page, zoom);
    request->region = 1;
    request->x0 = rect.x0;
    request->y0 = rect.y0;
    request->x1 = rect.x1;
    request->y1 = rect.y1;
    view->host->submit(view->host->data, request, true);
}

static void update_regions(DocView *view, int32_t first, int32_t last);
static bool schedule_window(DocView *view, int32_t *first, int32_t *last, int32_t *win_start,
                            int32_t *win_end);

static gboolean region_rested(gpointer data)
{
    DocView *view = (DocView *)data;
    view->region_rest_timeout = 0;
    /* A tab hidden meanwhile holds no bitmap. */
    int32_t first, last, win_start, win_end;
    if (view->host && (!view->canvas || gtk_widget_get_mapped(view->canvas)) &&
        schedule_window(view, &first, &last, &win_start, &win_end))
        update_regions(view, first, last);
    return G_SOURCE_REMOVE;
}

/* Regions are held by shown pages only: those of pages no longer shown go,
 * and the shown ones are brought up to date once the view rests. */
static void update_regions(DocView *view, int32_t first, int32_t last)
{
    for (int32_t p = view->region_first; p <= view->region_last && p < view->page_count; p++) {
        if (p >= first && p <= last)
            continue;
        release_region(&view->pages[p]);
    }
    view->region_first = first;
    view->region_last = last;
    const gint64 rest_left = docview_rest_left_us(view, REGION_REST_US);
    if (rest_left > 0 && !view->region_rest_timeout)
        view->region_rest_timeout =
            g_timeout_add((guint)(rest_left / 1000 + 1), region_rested, view);
    for (int32_t p = last; p >= first; p--)
        update_region(view, p, rest_left == 0);
}

/* The view's visible pages first..last and the window win_start..win_end
 * it keeps rendered around them; false, leaving them alone, for a view with
 * no pages. */
static bool schedule_window(DocView *view, int32_t *first, int32_t *last, int32_t *win_start,
                            int32_t *win_end)
{
    if (!view || !view->loaded || !view->pages || view->page_count <= 0)
        return false;
    const int32_t n = view->page_count;
    if (view->continuous) {
        GtkAdjustment *vadj = docview_vadjustment(view);
        double top = 0, bottom = 800;
        if (vadj) {
            top = gtk_adjustment_get_value(vadj);
            bottom = top + fmax(gtk_adjustment_get_page_size(vadj), 100.0);
        }
        *first = docview_page_at_y(view, top);
        *last = docview_page_at_y(view, bottom);
    } else {
        *first = CLAMP(view->current_page, 0, n - 1);
        *last = *first;
    }
    /* Both pages of the last visible row are visible. */
    if (view->dual)
        *last = docview_row_last(view, *last - *last % 2);

    int32_t before, after;
    /* Counted in the pixels of the whole bitmap the first page holds. */
    schedule_prefetch_counts(view->pages[*first].disp_height * docview_page_zoom(view, *first) /
                                 view->scale,
                             &before, &after);
    *win_start = MAX(0, *first - before);
    *win_end = MIN(*last + after, n - 1);
    return true;
}

bool docview_page_shown(DocView *view, int32_t page)
{
    int32_t first, last, win_start, win_end;
    return schedule_window(view, &first, &last, &win_start, &win_end) && page >= first &&
           page <= last;
}

void docview_request_visible(DocView *view)
{
    int32_t first, last, win_start, win_end;
    if (!schedule_window(view, &first, &last, &win_start, &win_end)) {
        /* A document without pages renders nothing; its counter still
         * changes as it comes. */
        if (view && view->loaded)
            view_host_changed(view->host, view, VIEW_CHANGED_PAGE);
        return;
    }
    const int32_t n = view->page_count;

    prune_outside(view, win_start, win_end);
    if (view->host && *view->host->settings.low_memory_mode) {
        const int32_t margin = schedule_low_memory_margin(
            (int32_t)ceil(docview_page_zoom(view, first) / view->scale - 1e-3));
        docview_evict_surfaces(view, MAX(0, win_start - margin), MIN(win_end + margin, n - 1));
    }
    view_host_keep_bitmaps_under_budget(view->host);

    /* Each urgent request goes to the front of the queue: the bottom page
     * first, so that the top page is served first. */
    for (int32_t p = last; p >= first; p--)
        if (!needs_no_render(view, &view->pages[p]))
            docview_request_render(view, p, 1);
    for (int32_t p = last + 1; p <= win_end; p++)
        if (!needs_no_render(view, &view->pages[p]) && !view->pages[p].render_requested)
            docview_request_render(view, p, 0);
    for (int32_t p = first - 1; p >= win_start; p--)
        if (!needs_no_render(view, &view->pages[p]) && !view->pages[p].render_requested)
            docview_request_render(view, p, 0);
    if (view->host)
        update_regions(view, first, last);

    view_host_changed(view->host, view, VIEW_CHANGED_PAGE);
}

void docview_on_vscroll(GtkAdjustment *, gpointer data)
{
    DocView *view = (DocView *)data;
    view->scrolled_at = g_get_monotonic_time();
    docview_request_visible(view);
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

void docview_invalidate_renders(DocView *view)
{
    if (!view || !view->pages)
        return;
    for (int32_t p = 0; p < view->page_count; p++) {
        view->pages[p].surface_gen = view->render_gen - 1;
        view->pages[p].render_requested = 0;
        view->pages[p].render_urgent = 0;
    }
    docview_request_visible(view);
}

void docview_set_device_scale(DocView *view, int32_t scale)
{
    if (!view || scale < 1 || scale == docview_device_scale(view))
        return;
    view->device_scale = scale;
    /* Renders asked for at the old scale are dropped when they come. */
    view->render_gen++;
    docview_invalidate_renders(view);
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

/* ---- page bitmaps ---- */

static int64_t surface_bytes(cairo_surface_t *surface)
{
    return surface ? (int64_t)cairo_image_surface_get_stride(surface) *
                         cairo_image_surface_get_height(surface)
                   : 0;
}

/* The pixels are a mapping of their own (common/pixel_buffer.h): they go
 * with the surface, back to the system or kept as a spare for the next
 * render. */
static void release_surface(PageSlot *slot)
{
    g_clear_pointer(&slot->surface, cairo_surface_destroy);
}

void docview_evict_surfaces(DocView *view, int32_t first, int32_t last)
{
    if (!view || !view->pages)
        return;
    for (int32_t p = 0; p < view->page_count; p++) {
        if ((p >= first && p <= last) || p == view->edited_form_page)
            continue;
        release_surface(&view->pages[p]);
        release_region(&view->pages[p]);
    }
}

void docview_evict_outside(DocView *view, int32_t first, int32_t last)
{
    if (view && view->pages)
        docview_evict_surfaces(view, first, last);
}

int64_t docview_surface_bytes(DocView *view)
{
    int64_t bytes = 0;
    for (int32_t p = 0; view && view->pages && p < view->page_count; p++)
        bytes += surface_bytes(view->pages[p].surface) + surface_bytes(view->pages[p].region);
    return bytes;
}

int32_t docview_rendered_page_count(DocView *view)
{
    int32_t count = 0;
    for (int32_t p = 0; view && view->pages && p < view->page_count; p++)
        count += view->pages[p].surface != nullptr;
    return count;
}

int64_t schedule_bitmap_budget(int64_t physical_bytes)
{
    constexpr int64_t DEFAULT_BUDGET = 48 * 1024 * 1024;
    return physical_bytes > 0 ? MIN(DEFAULT_BUDGET, physical_bytes / 8) : DEFAULT_BUDGET;
}

int64_t schedule_spare_limit(int64_t budget)
{
    return MAX(budget, 0) / 2;
}

/* How many pages lie between a page and its view's kept range; 0 inside. */
static int32_t kept_distance(const HeldBitmap &held)
{
    if (held.page < held.keep_first)
        return held.keep_first - held.page;
    return held.page > held.keep_last ? held.page - held.keep_last : 0;
}

std::vector<size_t> schedule_budget_release(const std::vector<HeldBitmap> &held, int64_t budget)
{
    int64_t total = 0;
    std::vector<size_t> candidates;
    for (size_t i = 0; i < held.size(); i++) {
        total += held[i].bytes;
        if (!held[i].pinned && kept_distance(held[i]) > 0)
            candidates.push_back(i);
    }
    std::vector<size_t> release;
    if (total <= budget)
        return release;
    std::stable_sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) {
        return kept_distance(held[a]) > kept_distance(held[b]);
    });
    for (size_t i : candidates) {
        if (total <= budget)
            break;
        release.push_back(i);
        total -= held[i].bytes;
    }
    return release;
}

void docview_release_over_budget(DocView *const *views, size_t count, int64_t budget)
{
    budget -= (int64_t)pixel_buffer_spare_limit();
    int64_t total = 0;
    for (size_t v = 0; v < count; v++)
        total += docview_surface_bytes(views[v]);
    if (total <= budget)
        return;

    std::vector<HeldBitmap> held;
    for (size_t v = 0; v < count; v++) {
        DocView *view = views[v];
        /* A view without a window (none loaded) keeps no page but a pinned
         * one: schedule_window leaves the empty range then. */
        int32_t first, last, win_start = 0, win_end = -1;
        schedule_window(view, &first, &last, &win_start, &win_end);
        for (int32_t p = 0; view && view->pages && p < view->page_count; p++) {
            const PageSlot *slot = &view->pages[p];
            const bool pinned = p == view->edited_form_page;
            if (slot->surface)
                held.push_back({(int32_t)v, p, surface_bytes(slot->surface), win_start, win_end,
                                pinned, false});
            if (slot->region)
                held.push_back({(int32_t)v, p, surface_bytes(slot->region), win_start, win_end,
                                pinned, true});
        }
    }
    for (size_t i : schedule_budget_release(held, budget)) {
        PageSlot *slot = &views[held[i].view]->pages[held[i].page];
        if (held[i].region)
            release_region(slot);
        else
            release_surface(slot);
    }
}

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

int32_t schedule_bitmap_device_scale(float scale, int32_t device_scale, double max_page_side)
{
    if (device_scale <= 1)
        return 1;
    const double cap = zoom_page_cap(max_page_side);
    /* A float scale at the cap itself passes it by a rounding error. */
    return cap > 0 && (double)scale * device_scale > cap * (1 + 1e-6) ? 1 : device_scale;
}

int32_t docview_bitmap_device_scale(const DocView *view)
{
    return schedule_bitmap_device_scale(view->scale, docview_device_scale(view),
                                        view->max_page_side);
}

float schedule_render_zoom(const DocView *view)
{
    return view->scale * (float)docview_bitmap_device_scale(view);
}

/* A page asked for that has no bitmap yet. */
static bool waits_for_bitmap(const PageSlot *slot)
{
    return slot->render_requested && !slot->surface && !slot->unreadable && !slot->too_large;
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
        if (!view->host->cancel_render(view->host->data, view->doc_id, page, view->render_gen))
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
        view->host->cancel_render(view->host->data, view->doc_id, page, view->render_gen);
    }

    WorkerRequest *request = worker_request_new(RENDER, view->doc_id);
    request->page = page;
    request->zoom = schedule_render_zoom(view);
    request->rotation = view->rotation;
    request->generation = view->render_gen;
    request->hidden_objnums = annot_hidden_objnums(view, &request->hidden_count);
    view->host->submit(view->host->data, request, urgent != 0);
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
 * generation, or the page could not be read or drawn and keeps its
 * placeholder. */
static bool needs_no_render(const DocView *view, const PageSlot *slot)
{
    return slot->unreadable || slot->too_large ||
           (slot->surface && slot->surface_gen == view->render_gen);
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
    schedule_prefetch_counts(view->pages[*first].disp_height * docview_bitmap_device_scale(view),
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
        const int32_t margin = schedule_low_memory_margin(docview_bitmap_device_scale(view));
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
        bytes += surface_bytes(view->pages[p].surface);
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
    constexpr int64_t DEFAULT_BUDGET = 96 * 1024 * 1024;
    return physical_bytes > 0 ? MIN(DEFAULT_BUDGET, physical_bytes / 8) : DEFAULT_BUDGET;
}

int64_t schedule_spare_limit(int64_t budget)
{
    return MAX(budget, 0) / 4;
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
        for (int32_t p = 0; view && view->pages && p < view->page_count; p++)
            if (view->pages[p].surface)
                held.push_back({(int32_t)v, p, surface_bytes(view->pages[p].surface), win_start,
                                win_end, p == view->edited_form_page});
    }
    for (size_t i : schedule_budget_release(held, budget))
        release_surface(&views[held[i].view]->pages[held[i].page]);
}

#include "canvas/schedule.h"

#include <math.h>

#include "canvas/annot/annot.h"
#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "common/text.h"

/* ---- render scheduling ---- */

void schedule_prefetch_counts(double first_page_height, int32_t *before, int32_t *after)
{
    double h = fmax(1.0, first_page_height);
    *before = CLAMP((int32_t)ceil(900.0 / h), 1, 12);
    *after = CLAMP((int32_t)ceil(2400.0 / h), 4, 24);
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
    } else {
        slot->render_requested = 1;
        slot->render_urgent = urgent ? 1 : 0;
    }

    WorkerRequest *request = worker_request_new(RENDER, view->doc_id);
    request->page = page;
    request->zoom = view->scale;
    request->rotation = view->rotation;
    request->generation = view->render_gen;
    request->hidden_objnums = annot_hidden_objnums(view, &request->hidden_count);

    /* render_gen is never -1, so a print render is never taken for a
     * duplicate here. */
    view->host->cancel_render(view->host->data, view->doc_id, page, view->render_gen);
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
    g_autoptr(GArray) removed = view->host->prune_renders(view->host->data, view->doc_id, first, last);
    for (guint i = 0; i < removed->len; i++) {
        int32_t page = g_array_index(removed, int32_t, i);
        if (page >= 0 && page < view->page_count) {
            view->pages[page].render_requested = 0;
            view->pages[page].render_urgent = 0;
        }
    }
}

static bool surface_current(const DocView *view, const PageSlot *slot)
{
    return slot->surface && slot->surface_gen == view->render_gen;
}

void docview_request_visible(DocView *view)
{
    if (!view || !view->loaded || !view->pages || view->page_count <= 0)
        return;
    const int32_t n = view->page_count;
    int32_t first, last;
    if (view->continuous) {
        GtkAdjustment *vadj = docview_vadjustment(view);
        double top = 0, bottom = 800;
        if (vadj) {
            top = gtk_adjustment_get_value(vadj);
            bottom = top + fmax(gtk_adjustment_get_page_size(vadj), 100.0);
        }
        first = docview_page_at_y(view, top);
        last = docview_page_at_y(view, bottom);
    } else {
        first = CLAMP(view->current_page, 0, n - 1);
        last = first;
    }
    /* Both pages of the last visible row are visible. */
    if (view->dual)
        last = docview_row_last(view, last - last % 2);

    int32_t before, after;
    schedule_prefetch_counts(view->pages[first].disp_height, &before, &after);
    int32_t win_start = MAX(0, first - before);
    int32_t win_end = MIN(last + after, n - 1);

    prune_outside(view, win_start, win_end);
    if (view->host && *view->host->settings.low_memory_mode)
        docview_evict_surfaces(view, MAX(0, win_start - 8), MIN(win_end + 8, n - 1));

    /* Each urgent request goes to the front of the queue: the bottom page
     * first, so that the top page is served first. */
    for (int32_t p = last; p >= first; p--)
        if (!surface_current(view, &view->pages[p]))
            docview_request_render(view, p, 1);
    for (int32_t p = last + 1; p <= win_end; p++)
        if (!surface_current(view, &view->pages[p]) && !view->pages[p].render_requested)
            docview_request_render(view, p, 0);
    for (int32_t p = first - 1; p >= win_start; p--)
        if (!surface_current(view, &view->pages[p]) && !view->pages[p].render_requested)
            docview_request_render(view, p, 0);

    view_host_changed(view->host, view, VIEW_CHANGED_PAGE);
}

void docview_on_vscroll(GtkAdjustment *, gpointer data)
{
    DocView *view = (DocView *)data;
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

void docview_evict_surfaces(DocView *view, int32_t first, int32_t last)
{
    if (!view || !view->pages)
        return;
    for (int32_t p = 0; p < view->page_count; p++) {
        if ((p >= first && p <= last) || p == view->edited_form_page)
            continue;
        g_clear_pointer(&view->pages[p].surface, cairo_surface_destroy);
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
    for (int32_t p = 0; view && view->pages && p < view->page_count; p++) {
        cairo_surface_t *surface = view->pages[p].surface;
        if (surface)
            bytes += (int64_t)cairo_image_surface_get_stride(surface) *
                     cairo_image_surface_get_height(surface);
    }
    return bytes;
}

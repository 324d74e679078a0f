#include "canvas/zoom.h"

#include <math.h>

#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "canvas/navigate.h"
#include "canvas/schedule.h"
#include "canvas/page_canvas.h"
#include "canvas/modules.h"
#include "worker/doc_kind.h"

/* ---- pure arithmetic ---- */

const int32_t zoom_steps[] = {10,  15,  20,  25,  33,  40,   50,   60,   67,   75,
                              80,  90,  100, 110, 125, 150,  175,  200,  225,  250,
                              300, 350, 400, 450, 500, 600,  700,  800,  1000, 1200,
                              1600, 2000, 2400, 3200, 4000, 4800, 6400};
const int32_t zoom_step_count = (int32_t)G_N_ELEMENTS(zoom_steps);

static const double percent_per_scale = 100.0 / (4.0 / 3.0);

int32_t zoom_percent(float scale)
{
    return (int32_t)((double)scale * percent_per_scale + 0.5);
}

float zoom_clamp_scale(float scale)
{
    if (!isfinite(scale))
        scale = ZOOM_MIN_SCALE;
    return CLAMP(scale, ZOOM_MIN_SCALE, ZOOM_MAX_SCALE);
}

static float step_scale(int32_t percent)
{
    return (float)(percent / percent_per_scale);
}

float zoom_step_in(float scale)
{
    double p = scale * percent_per_scale + 0.5;
    for (int32_t i = 0; i < zoom_step_count; i++)
        if (zoom_steps[i] > p)
            return step_scale(zoom_steps[i]);
    return ZOOM_MAX_SCALE;
}

float zoom_step_out(float scale)
{
    double p = scale * percent_per_scale - 0.5;
    for (int32_t i = zoom_step_count - 1; i >= 0; i--)
        if (zoom_steps[i] < p)
            return step_scale(zoom_steps[i]);
    return fminf(ZOOM_STEP_OUT_FLOOR, scale);
}

float zoom_step_within(float scale, bool in)
{
    float stepped = zoom_clamp_scale(in ? zoom_step_in(scale) : zoom_step_out(scale));
    return in ? fmaxf(stepped, scale) : fminf(stepped, scale);
}

static void turned_size(const DocView *view, int32_t page, double *w, double *h)
{
    page_rot_size(view->rotation, view->pages[page].width_pt, view->pages[page].height_pt, w, h);
}

/* A view smaller than its margins fits at the smallest scale; 0 stays the
 * answer for a scale that cannot be computed. */
static float fit_result(double scale)
{
    return scale > 0 ? (float)scale : ZOOM_MIN_SCALE;
}

/* The turned size at scale 1 of page, or of its pair in dual mode (widths
 * added, the taller height), and the gap between the pair's pages. */
static void row_extent(const DocView *view, int32_t page, double *w, double *h, double *gap)
{
    turned_size(view, page, w, h);
    *gap = 0;
    if (view->dual && page + 1 < view->page_count) {
        double w2, h2;
        turned_size(view, page + 1, &w2, &h2);
        *w += w2;
        *h = fmax(*h, h2);
        *gap = LAYOUT_PAGE_GAP;
    }
}

float docview_fit_width_scale_for(DocView *view, int32_t page, double view_width)
{
    if (!docview_page_valid(view, page) || view_width < 1)
        return 0;
    double w, h, gap;
    row_extent(view, page, &w, &h, &gap);
    if (w <= 0)
        return 0;
    double scale = (view_width - ZOOM_FIT_MARGIN - gap) / w;
    /* Pairs differ in width (a landscape page beside a portrait one): the
     * widest row fits, so that no row is wider than the view. */
    for (int32_t first = 0; view->dual && first < view->page_count; first += 2) {
        row_extent(view, first, &w, &h, &gap);
        if (w > 0)
            scale = fmin(scale, (view_width - ZOOM_FIT_MARGIN - gap) / w);
    }
    return fit_result(scale);
}

float docview_fit_page_scale_for(DocView *view, int32_t page, double view_width,
                                 double view_height)
{
    if (!docview_page_valid(view, page) || view_width <= 0 || view_height <= 0)
        return 0;
    double w, h, gap;
    row_extent(view, page, &w, &h, &gap);
    if (w <= 0 || h <= 0)
        return 0;
    return fit_result(
        fmin((view_width - ZOOM_FIT_MARGIN - gap) / w, (view_height - ZOOM_FIT_MARGIN) / h));
}

ZoomAnchor zoom_anchor_at(DocView *view, double canvas_x, double canvas_y)
{
    ZoomAnchor anchor = {-1, canvas_x, canvas_y};
    double scale = view && view->scale > 0 ? view->scale : 1.0;
    anchor.x = canvas_x / scale;
    anchor.y = canvas_y / scale;
    if (!view || !view->pages || view->page_count <= 0)
        return anchor;
    anchor.page = docview_page_at_point(view, canvas_x, canvas_y);
    anchor.x = (canvas_x - view->pages[anchor.page].x) / scale;
    anchor.y = (canvas_y - view->pages[anchor.page].y) / scale;
    return anchor;
}

void zoom_anchor_position(DocView *view, const ZoomAnchor *anchor, double *canvas_x,
                          double *canvas_y)
{
    double scale = view->scale;
    *canvas_x = anchor->x * scale;
    *canvas_y = anchor->y * scale;
    if (docview_page_valid(view, anchor->page)) {
        *canvas_x += view->pages[anchor->page].x;
        *canvas_y += view->pages[anchor->page].y;
    }
}

void docview_rescale_about(DocView *view, float scale, double cx, double cy, double *new_cx,
                           double *new_cy)
{
    ZoomAnchor anchor = zoom_anchor_at(view, cx, cy);
    view->scale = scale;
    docview_relayout(view);
    zoom_anchor_position(view, &anchor, new_cx, new_cy);
}

double zoom_target_offset(int32_t rotation, double, double h, double y)
{
    switch (rotation & 3) {
    case 2: return h - y;
    /* A quarter turn stands the line upright: it starts at the page's top. */
    case 1:
    case 3: return 0;
    default: return y;
    }
}

double zoom_ease_factor(int64_t now, int64_t last)
{
    double d = (double)(now - last) / 1000000.0;
    if (last <= 0 || d <= 0 || d > 0.5)
        return exp(-0.20833333333333331);
    return exp(-d / 0.08);
}

int32_t zoom_parse_page_number(const char *text, int32_t page_count, int32_t *page)
{
    if (!text)
        return 0;
    while (g_ascii_isspace(*text))
        text++;
    char *end = nullptr;
    gint64 number = g_ascii_strtoll(text, &end, 10);
    if (end == text)
        return 0;
    if (number < 1 || number > page_count)
        return 0;
    *page = (int32_t)(number - 1);
    return 1;
}

/* ---- live rescaling ---- */

/* Rescales about the widget point (wx, wy) of the canvas without a new render
 * generation, then scrolls so that the same document point lies under the
 * widget point (tx, ty). */
void docview_rescale_live(DocView *view, float scale, double wx, double wy, double tx, double ty)
{
    double cx, cy, new_cx, new_cy;
    docview_widget_to_canvas(view, wx, wy, &cx, &cy);
    view->fit_width = 0;
    view->fit_page = 0;
    view->zoom_force = 1;
    docview_rescale_about(view, scale, cx, cy, &new_cx, &new_cy);
    GtkAdjustment *hadj = docview_hadjustment(view);
    if (hadj)
        gtk_adjustment_set_value(hadj, new_cx - tx);
    docview_set_vvalue(view, new_cy - ty);
    view_host_changed(view->host, view, VIEW_CHANGED_ZOOM);
    docview_queue_canvas_draw(view);
}

/* ---- zoom ---- */

/* Sets the scale and keeps the point of the anchor page that is at the top of
 * the view there. A new generation marks every bitmap stale. */
static void rescale_keep_top(DocView *view, float scale, bool new_generation)
{
    GtkAdjustment *vadj = docview_vadjustment(view);
    int32_t anchor = docview_current_page(view);
    bool has_anchor = docview_page_valid(view, anchor);
    double anchor_old_y = has_anchor ? view->pages[anchor].y : 0;
    double old_value = canvas_adjustment_value(vadj);
    float old_scale = view->scale;

    if (new_generation) {
        view->render_gen++;
        for (int32_t p = 0; view->pages && p < view->page_count; p++) {
            view->pages[p].render_requested = 0;
            view->pages[p].render_urgent = 0;
        }
    }
    view->scale = scale;
    docview_relayout(view);
    if (vadj && has_anchor && old_scale > 0) {
        double value = (double)scale / old_scale * (old_value - anchor_old_y) +
                       view->pages[anchor].y;
        gtk_adjustment_set_value(vadj, fmax(0.0, value));
    }
}

void docview_set_scale(DocView *view, float scale)
{
    if (!view)
        return;
    scale = zoom_clamp_scale(scale);
    if (scale == view->scale && !view->zoom_force)
        return;
    view->zoom_force = 0;
    rescale_keep_top(view, scale, true);
    docview_request_visible(view);
    docview_queue_canvas_draw(view);
}

void docview_zoom_to(DocView *view, float scale)
{
    if (view && view->loaded)
        docview_set_scale(view, scale);
}

void docview_zoom_in(DocView *view)
{
    if (!view || !view->loaded)
        return;
    view->fit_width = 0;
    view->fit_page = 0;
    docview_set_scale(view, zoom_step_within(view->scale, true));
}

void docview_zoom_out(DocView *view)
{
    if (!view || !view->loaded)
        return;
    view->fit_width = 0;
    view->fit_page = 0;
    docview_set_scale(view, zoom_step_within(view->scale, false));
}

int32_t docview_fit_width_scale(DocView *view, int32_t page, float *scale)
{
    if (!view || !view->scrolled)
        return 0;
    double width = gtk_widget_get_width(GTK_WIDGET(view->scrolled));
    float s = docview_fit_width_scale_for(view, page, width);
    if (s <= 0)
        return 0;
    *scale = s;
    return 1;
}

/* The centring retry after fit width: tried once per frame on the canvas,
 * which finds its view itself, so the retry ends with the view. */
struct CenterRetry {
    int32_t page;
    int32_t tries;
};

static gboolean docview_center_tick(GtkWidget *canvas, GdkFrameClock *, gpointer data)
{
    CenterRetry *retry = (CenterRetry *)data;
    DocView *view = page_canvas_get_view(canvas);
    if (!view || !view->loaded || !docview_page_valid(view, retry->page))
        return G_SOURCE_REMOVE;
    if (docview_center_horizontally(view, retry->page) || --retry->tries <= 0)
        return G_SOURCE_REMOVE;
    return G_SOURCE_CONTINUE;
}

/* The page the view shows and the scale that fits its width, or false. */
static bool fit_width_target(DocView *view, int32_t *anchor, float *scale)
{
    if (!view || !view->loaded)
        return false;
    *anchor = docview_current_page(view);
    return docview_page_valid(view, *anchor) && docview_fit_width_scale(view, *anchor, scale);
}

void docview_fit_width(DocView *view)
{
    int32_t anchor;
    float scale;
    if (!fit_width_target(view, &anchor, &scale))
        return;
    view->fit_width = 1;
    view->fit_page = 0;
    docview_set_scale(view, scale);
    if (docview_center_horizontally(view, anchor) || !view->canvas)
        return;
    CenterRetry *retry = g_new0(CenterRetry, 1);
    retry->page = anchor;
    retry->tries = ZOOM_CENTER_TRIES;
    gtk_widget_add_tick_callback(view->canvas, docview_center_tick, retry, g_free);
}

void docview_refit_width(DocView *view)
{
    int32_t anchor;
    float scale;
    if (!fit_width_target(view, &anchor, &scale))
        return;
    scale = zoom_clamp_scale(scale);
    if (scale == view->scale)
        return;
    view->zoom_force = 1;
    rescale_keep_top(view, scale, false);
    docview_queue_canvas_draw(view);
}

gboolean docview_fit_width_timeout(gpointer data)
{
    DocView *view = (DocView *)data;
    view->fit_width_timeout = 0;
    if (view->loaded && view->fit_width)
        docview_fit_width(view);
    else if (view->loaded && view->fit_page)
        docview_fit_page(view);
    return G_SOURCE_REMOVE;
}

/* The size the pages are shown in: the canvas's own, which is the scrolled
 * window's less what the bars above the pages and a status bar over them
 * take (the scrolled window's while the canvas has none yet). */
static void page_area_size(DocView *view, double *width, double *height)
{
    GtkWidget *area = view->canvas && gtk_widget_get_height(view->canvas) > 0
                          ? view->canvas
                          : GTK_WIDGET(view->scrolled);
    *width = gtk_widget_get_width(area);
    *height = gtk_widget_get_height(area);
}

/* The page the view shows and the scale that fits it whole, or false. */
static bool fit_page_target(DocView *view, int32_t *anchor, float *scale)
{
    if (!view || !view->loaded || !view->pages || !view->scrolled)
        return false;
    *anchor = docview_current_page(view);
    double width, height;
    page_area_size(view, &width, &height);
    *scale = docview_fit_page_scale_for(view, *anchor, width, height);
    return *scale > 0;
}

void docview_fit_page(DocView *view)
{
    int32_t anchor;
    float scale;
    if (!fit_page_target(view, &anchor, &scale))
        return;
    view->fit_width = 0;
    view->fit_page = 1;
    docview_set_scale(view, scale);
    docview_smooth_scroll_to(view, view->pages[anchor].y);
}

/* Fit-page mode while the page area changes size: the new scale at once
 * with the old bitmaps stretched, and a whole fit once the size has stayed
 * for the settle delay. */
static void refit_page(DocView *view)
{
    int32_t anchor;
    float scale;
    if (!fit_page_target(view, &anchor, &scale))
        return;
    scale = zoom_clamp_scale(scale);
    if (scale != view->scale) {
        view->zoom_force = 1;
        rescale_keep_top(view, scale, false);
        docview_queue_canvas_draw(view);
    }
    canvas_remove_source(&view->fit_width_timeout);
    view->fit_width_timeout = g_timeout_add(ZOOM_REFIT_SETTLE_MS, docview_fit_width_timeout, view);
}

void docview_start_if_sized(DocView *view)
{
    GtkAdjustment *hadj = docview_hadjustment(view);
    if (!view->loaded || !view->start_pending || !hadj || gtk_adjustment_get_page_size(hadj) < 1)
        return;
    view->start_pending = 0;
    if (view->fit_width) {
        docview_fit_width(view);
        return;
    }
    docview_center_horizontally(view, docview_current_page(view));
}

void docview_on_hpage_size(GtkAdjustment *, GParamSpec *, gpointer data)
{
    DocView *view = (DocView *)data;
    if (!view)
        return;
    if (!view->loaded) {
        view->refit_now = 0;
        return;
    }
    if (view->fit_page_pending && view->scrolled &&
        gtk_widget_get_height(GTK_WIDGET(view->scrolled)) > 0) {
        view->fit_page_pending = 0;
        docview_fit_page(view);
        docview_start_if_sized(view);
        return;
    }
    if (view->start_pending) {
        view->refit_now = 0;
        docview_start_if_sized(view);
        return;
    }
    if (view->fit_page) {
        view->refit_now = 0;
        refit_page(view);
        return;
    }
    if (!view->fit_width) {
        view->refit_now = 0;
        return;
    }
    canvas_remove_source(&view->fit_width_timeout);
    if (view->refit_now) {
        view->refit_now = 0;
        docview_fit_width(view);
        return;
    }
    docview_refit_width(view);
    view->fit_width_timeout = g_timeout_add(ZOOM_REFIT_SETTLE_MS, docview_fit_width_timeout, view);
}

void docview_on_vpage_size(GtkAdjustment *, GParamSpec *, gpointer data)
{
    DocView *view = (DocView *)data;
    if (!view || !view->loaded)
        return;
    if (view->fit_page)
        refit_page(view);
    docview_request_visible(view);
}

gboolean docview_zoom_settle_timeout(gpointer data)
{
    DocView *view = (DocView *)data;
    view->zoom_settle_timeout = 0;
    if (view->loaded && view->zoom_force)
        docview_zoom_to(view, view->scale);
    return G_SOURCE_REMOVE;
}

void docview_wheel_zoom(DocView *view, double dy, double ax, double ay)
{
    if (!view || !view->loaded || !view->pages)
        return;
    float scale = zoom_clamp_scale((float)(view->scale * exp(-0.08 * dy)));
    if (scale == view->scale)
        return;
    docview_rescale_live(view, scale, ax, ay, ax, ay);
    canvas_remove_source(&view->zoom_settle_timeout);
    view->zoom_settle_timeout = g_timeout_add(ZOOM_SETTLE_MS, docview_zoom_settle_timeout, view);
}

/* ---- rotation and layout modes ---- */

/* The vertical value that shows the anchor page at the top: its y while the
 * view scrolls through every page, else 0. */
static double anchor_top(const DocView *view, int32_t anchor)
{
    return view->continuous && docview_page_valid(view, anchor) ? view->pages[anchor].y : 0;
}

/* A fit mode holds across a change of the pages' turn or of the pairs, as it
 * does across a change of the view's size: the page (pair) is fitted again. */
static void refit_after_layout_change(DocView *view)
{
    if (view->fit_width)
        docview_fit_width(view);
    else if (view->fit_page)
        docview_fit_page(view);
}

void docview_finish_layout_change(DocView *view)
{
    docview_request_visible(view);
    docview_queue_canvas_draw(view);
}

void docview_set_rotation(DocView *view, int32_t rotation)
{
    if (!view)
        return;
    rotation = ((rotation % 4) + 4) % 4;
    if (rotation == view->rotation)
        return;
    int32_t anchor = docview_current_page(view);
    view->render_gen++;
    view->rotation = rotation;
    for (int32_t p = 0; view->pages && p < view->page_count; p++) {
        view->pages[p].render_requested = 0;
        view->pages[p].render_urgent = 0;
    }
    docview_relayout(view);
    docview_stop_eased_scroll(view);
    docview_set_vvalue(view, anchor_top(view, anchor));
    refit_after_layout_change(view);
    docview_finish_layout_change(view);
}

void docview_rotate_left(DocView *view)
{
    if (view && view->loaded)
        docview_set_rotation(view, view->rotation - 1);
}

void docview_rotate_right(DocView *view)
{
    if (view && view->loaded)
        docview_set_rotation(view, view->rotation + 1);
}

void docview_rotate_to(DocView *view, int32_t rotation)
{
    if (view && view->loaded)
        docview_set_rotation(view, rotation);
}

void docview_set_continuous(DocView *view, int32_t on)
{
    on = on ? 1 : 0;
    if (!view || !view->loaded || view->continuous == on)
        return;
    int32_t anchor = docview_current_page(view);
    view->continuous = on;
    docview_stop_eased_scroll(view);
    if (on) {
        docview_relayout(view);
        if (docview_page_valid(view, anchor))
            docview_set_vvalue(view, view->pages[anchor].y);
    } else {
        view->current_page = view->dual ? anchor - anchor % 2 : anchor;
        docview_relayout(view);
        docview_set_vvalue(view, 0);
    }
    docview_finish_layout_change(view);
}

void docview_set_dual(DocView *view, int32_t on)
{
    on = on ? 1 : 0;
    if (!view || !view->loaded || view->dual == on)
        return;
    int32_t anchor = docview_current_page(view);
    view->dual = on;
    if (!view->continuous)
        view->current_page = on ? anchor - anchor % 2 : anchor;
    docview_relayout(view);
    docview_stop_eased_scroll(view);
    docview_set_vvalue(view, anchor_top(view, anchor));
    refit_after_layout_change(view);
    docview_finish_layout_change(view);
}


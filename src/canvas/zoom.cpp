#include "canvas/zoom.h"

#include <math.h>

#include "canvas/layout.h"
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

float zoom_clamp_scale(float scale, double max_page_side)
{
    if (!isfinite(scale))
        scale = ZOOM_MIN_SCALE;
    scale = CLAMP(scale, ZOOM_MIN_SCALE, ZOOM_MAX_SCALE);
    if (max_page_side > 0 && scale * max_page_side > ZOOM_MAX_PAGE_PIXELS)
        scale = (float)(ZOOM_MAX_PAGE_PIXELS / max_page_side);
    return scale;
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
    return ZOOM_STEP_OUT_FLOOR;
}

static bool valid_page(const DocView *view, int32_t page)
{
    return view && view->pages && page >= 0 && page < view->page_count;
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

float docview_fit_width_scale_for(DocView *view, int32_t page, double view_width)
{
    if (!valid_page(view, page) || view_width < 1)
        return 0;
    double w, h, gap = 0;
    turned_size(view, page, &w, &h);
    if (view->dual && page + 1 < view->page_count) {
        double w2, h2;
        turned_size(view, page + 1, &w2, &h2);
        w += w2;
        gap = LAYOUT_PAGE_GAP;
    }
    if (w <= 0)
        return 0;
    return fit_result((view_width - ZOOM_FIT_MARGIN - gap) / w);
}

float docview_fit_page_scale_for(DocView *view, int32_t page, double view_width,
                                 double view_height)
{
    if (!valid_page(view, page) || view_width <= 0 || view_height <= 0)
        return 0;
    double w, h, gap = 0;
    turned_size(view, page, &w, &h);
    if (view->dual && page + 1 < view->page_count) {
        double w2, h2;
        turned_size(view, page + 1, &w2, &h2);
        w += w2;
        h = fmax(h, h2);
        gap = LAYOUT_PAGE_GAP;
    }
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
    if (valid_page(view, anchor->page)) {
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
    char *end = NULL;
    gint64 number = g_ascii_strtoll(text, &end, 10);
    if (end == text)
        return 0;
    if (number < 1 || number > page_count)
        return 0;
    *page = (int32_t)(number - 1);
    return 1;
}

/* ---- helpers on the widgets ---- */

static void queue_canvas_draw(DocView *view)
{
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

static double adjustment_value(GtkAdjustment *adjustment)
{
    return adjustment ? gtk_adjustment_get_value(adjustment) : 0;
}

static void set_vvalue(DocView *view, double value)
{
    GtkAdjustment *vadj = docview_vadjustment(view);
    if (vadj)
        gtk_adjustment_set_value(vadj, value);
}

/* A jump replaces an eased scroll still under way, which would otherwise
 * carry the view back to its own target. A pan keeps its tick. */
static void stop_eased_scroll(DocView *view)
{
    if (!view->scroll_tick || view->pan_active)
        return;
    if (view->scrolled)
        gtk_widget_remove_tick_callback(GTK_WIDGET(view->scrolled), view->scroll_tick);
    view->scroll_tick = 0;
}

static void remove_source(guint *id)
{
    if (*id) {
        g_source_remove(*id);
        *id = 0;
    }
}

/* The canvas point under a point of the canvas widget, from the exact
 * adjustment values (a layout narrower than the widget is centred). */
static void widget_to_canvas(DocView *view, double wx, double wy, double *cx, double *cy)
{
    double width = view->canvas ? gtk_widget_get_width(view->canvas) : 0;
    double ox = view->layout_width < width ? -floor((width - view->layout_width) * 0.5)
                                           : adjustment_value(docview_hadjustment(view));
    *cx = wx + ox;
    *cy = wy + adjustment_value(docview_vadjustment(view));
}

static void canvas_center(DocView *view, double *x, double *y)
{
    GtkWidget *widget = view->canvas ? view->canvas : GTK_WIDGET(view->scrolled);
    *x = widget ? gtk_widget_get_width(widget) * 0.5 : 0;
    *y = widget ? gtk_widget_get_height(widget) * 0.5 : 0;
}

/* Rescales about the widget point (wx, wy) of the canvas without a new render
 * generation, then scrolls so that the same document point lies under the
 * widget point (tx, ty). */
static void rescale_live(DocView *view, float scale, double wx, double wy, double tx, double ty)
{
    double cx, cy, new_cx, new_cy;
    widget_to_canvas(view, wx, wy, &cx, &cy);
    view->fit_width = 0;
    view->zoom_force = 1;
    docview_rescale_about(view, scale, cx, cy, &new_cx, &new_cy);
    GtkAdjustment *hadj = docview_hadjustment(view);
    if (hadj)
        gtk_adjustment_set_value(hadj, new_cx - tx);
    set_vvalue(view, new_cy - ty);
    view_host_changed(view->host, view, VIEW_CHANGED_ZOOM);
    queue_canvas_draw(view);
}

/* ---- zoom ---- */

/* Sets the scale and keeps the point of the anchor page that is at the top of
 * the view there. A new generation marks every bitmap stale. */
static void rescale_keep_top(DocView *view, float scale, bool new_generation)
{
    GtkAdjustment *vadj = docview_vadjustment(view);
    int32_t anchor = docview_current_page(view);
    bool has_anchor = valid_page(view, anchor);
    double anchor_old_y = has_anchor ? view->pages[anchor].y : 0;
    double old_value = adjustment_value(vadj);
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
    scale = zoom_clamp_scale(scale, view->max_page_side);
    if (scale == view->scale && !view->zoom_force)
        return;
    view->zoom_force = 0;
    rescale_keep_top(view, scale, true);
    docview_request_visible(view);
    queue_canvas_draw(view);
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
    docview_set_scale(view, zoom_step_in(view->scale));
}

void docview_zoom_out(DocView *view)
{
    if (!view || !view->loaded)
        return;
    view->fit_width = 0;
    docview_set_scale(view, zoom_step_out(view->scale));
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
    if (!view || !view->loaded || !valid_page(view, retry->page))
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
    return valid_page(view, *anchor) && docview_fit_width_scale(view, *anchor, scale);
}

void docview_fit_width(DocView *view)
{
    int32_t anchor;
    float scale;
    if (!fit_width_target(view, &anchor, &scale))
        return;
    view->fit_width = 1;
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
    scale = zoom_clamp_scale(scale, view->max_page_side);
    if (scale == view->scale)
        return;
    view->zoom_force = 1;
    rescale_keep_top(view, scale, false);
    queue_canvas_draw(view);
}

gboolean docview_fit_width_timeout(gpointer data)
{
    DocView *view = (DocView *)data;
    view->fit_width_timeout = 0;
    if (view->loaded && view->fit_width)
        docview_fit_width(view);
    return G_SOURCE_REMOVE;
}

void docview_fit_page(DocView *view)
{
    if (!view || !view->loaded || !view->pages || !view->scrolled)
        return;
    int32_t anchor = docview_current_page(view);
    float scale = docview_fit_page_scale_for(view, anchor,
                                             gtk_widget_get_width(GTK_WIDGET(view->scrolled)),
                                             gtk_widget_get_height(GTK_WIDGET(view->scrolled)));
    if (scale <= 0)
        return;
    view->fit_width = 0;
    docview_set_scale(view, scale);
    docview_smooth_scroll_to(view, view->pages[anchor].y);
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
        return;
    }
    if (!view->fit_width) {
        view->refit_now = 0;
        return;
    }
    remove_source(&view->fit_width_timeout);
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
    if (view && view->loaded)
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
    float scale = zoom_clamp_scale((float)(view->scale * exp(-0.08 * dy)), view->max_page_side);
    if (scale == view->scale)
        return;
    rescale_live(view, scale, ax, ay, ax, ay);
    remove_source(&view->zoom_settle_timeout);
    view->zoom_settle_timeout = g_timeout_add(ZOOM_SETTLE_MS, docview_zoom_settle_timeout, view);
}

/* ---- rotation and layout modes ---- */

static void finish_layout_change(DocView *view)
{
    docview_request_visible(view);
    queue_canvas_draw(view);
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
    stop_eased_scroll(view);
    set_vvalue(view, view->continuous && valid_page(view, anchor) ? view->pages[anchor].y : 0);
    finish_layout_change(view);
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
    stop_eased_scroll(view);
    if (on) {
        docview_relayout(view);
        if (valid_page(view, anchor))
            set_vvalue(view, view->pages[anchor].y);
    } else {
        view->current_page = view->dual ? anchor - anchor % 2 : anchor;
        docview_relayout(view);
        set_vvalue(view, 0);
    }
    finish_layout_change(view);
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
    stop_eased_scroll(view);
    set_vvalue(view, view->continuous && valid_page(view, anchor) ? view->pages[anchor].y : 0);
    finish_layout_change(view);
}

/* ---- navigation ---- */

double docview_goto_value(DocView *view, int32_t page, double offset)
{
    if (!valid_page(view, page))
        return 0;
    return fmax(0.0, offset * view->scale + view->pages[page].y);
}

/* Scrolls so that the point offset (points below the turned page's top) of
 * page is at the top of the view. */
static void goto_offset(DocView *view, int32_t page, double offset)
{
    if (!valid_page(view, page))
        return;
    if (!view->continuous) {
        int32_t row_first = view->dual ? page - page % 2 : page;
        if (row_first != view->current_page) {
            view->current_page = row_first;
            docview_relayout(view);
            finish_layout_change(view);
        }
    }
    stop_eased_scroll(view);
    set_vvalue(view, docview_goto_value(view, page, offset));
}

void docview_goto(DocView *view, int32_t page, double y)
{
    if (!valid_page(view, page))
        return;
    const PageSlot *slot = &view->pages[page];
    goto_offset(view, page, zoom_target_offset(view->rotation, slot->width_pt, slot->height_pt, y));
}

void docview_goto_point(DocView *view, int32_t page, double x, double y)
{
    if (!valid_page(view, page))
        return;
    const PageSlot *slot = &view->pages[page];
    double dx, dy;
    page_rot_point(view->rotation, slot->width_pt, slot->height_pt, x, y, &dx, &dy);
    goto_offset(view, page, dy);
}

void docview_flip_pages(DocView *view, int32_t n)
{
    if (!view || !view->pages || view->continuous)
        return;
    int32_t page = view->current_page + n * (view->dual ? 2 : 1);
    if (page < 0 || page >= view->page_count)
        return;
    view->current_page = page;
    docview_relayout(view);
    stop_eased_scroll(view);
    set_vvalue(view, 0);
    finish_layout_change(view);
}

static void step_page(DocView *view, int32_t direction)
{
    if (!view || !view->loaded || !view->pages)
        return;
    if (!view->continuous) {
        docview_flip_pages(view, direction);
        return;
    }
    int32_t target = docview_current_page(view) + direction * (view->dual ? 2 : 1);
    if (!valid_page(view, target))
        return;
    stop_eased_scroll(view);
    set_vvalue(view, view->pages[target].y);
}

void docview_prev_page(DocView *view)
{
    step_page(view, -1);
}

void docview_next_page(DocView *view)
{
    step_page(view, 1);
}

void docview_first_page(DocView *view)
{
    if (view && view->loaded)
        docview_goto(view, 0, 0);
}

void docview_last_page(DocView *view)
{
    if (view && view->loaded)
        docview_goto(view, view->page_count - 1, 0);
}

void docview_scroll_to_page(DocView *view, int32_t page)
{
    if (!valid_page(view, page))
        return;
    stop_eased_scroll(view);
    set_vvalue(view, view->pages[page].y);
}

int32_t docview_goto_page_text(DocView *view, const char *text)
{
    int32_t page;
    if (!view || !view->loaded || !zoom_parse_page_number(text, view->page_count, &page))
        return 0;
    docview_goto(view, page, 0);
    return 1;
}

int32_t docview_center_horizontally(DocView *view, int32_t page)
{
    GtkAdjustment *hadj = docview_hadjustment(view);
    if (!hadj || !valid_page(view, page))
        return 0;
    double page_size = gtk_adjustment_get_page_size(hadj);
    if (page_size >= view->layout_width) {
        gtk_adjustment_set_value(hadj, 0);
        return 1;
    }
    int32_t last = view->dual ? MIN(page - page % 2 + 1, view->page_count - 1) : page;
    double left = view->pages[page].x;
    double right = view->pages[last].x + view->pages[last].disp_width;
    double value = fmax(0.0, (left + right) * 0.5 - page_size * 0.5);
    gtk_adjustment_set_value(hadj, value);
    return fabs(gtk_adjustment_get_value(hadj) - value) <= 0.5;
}

/* ---- eased scrolling ---- */

static void start_scroll_tick(DocView *view)
{
    if (view->scroll_tick || !view->scrolled)
        return;
    view->scroll_last_frame = 0;
    view->scroll_tick =
        gtk_widget_add_tick_callback(GTK_WIDGET(view->scrolled), docview_scroll_tick, view, NULL);
}

gboolean docview_scroll_tick(GtkWidget *, GdkFrameClock *clock, gpointer data)
{
    DocView *view = (DocView *)data;
    int64_t now = gdk_frame_clock_get_frame_time(clock);
    double k = zoom_ease_factor(now, view->scroll_last_frame);
    view->scroll_last_frame = now;
    view->scroll_current_x += (view->scroll_target_x - view->scroll_current_x) * (1 - k);
    view->scroll_current_y += (view->scroll_target_y - view->scroll_current_y) * (1 - k);
    GtkAdjustment *hadj = docview_hadjustment(view);
    if (hadj)
        gtk_adjustment_set_value(hadj, view->scroll_current_x);
    set_vvalue(view, view->scroll_current_y);
    if (fabs(view->scroll_target_x - view->scroll_current_x) >= 0.5 ||
        fabs(view->scroll_target_y - view->scroll_current_y) >= 0.5 || view->pan_active)
        return G_SOURCE_CONTINUE;
    view->scroll_tick = 0;
    return G_SOURCE_REMOVE;
}

void docview_smooth_scroll_to(DocView *view, double y)
{
    if (!view)
        return;
    if (!view->scrolled) {
        set_vvalue(view, y);
        return;
    }
    if (!view->scroll_tick) {
        view->scroll_target_x = view->scroll_current_x =
            adjustment_value(docview_hadjustment(view));
        view->scroll_current_y = adjustment_value(docview_vadjustment(view));
        start_scroll_tick(view);
    }
    view->scroll_target_y = y;
}

/* ---- gesture handlers ---- */

/* Leaves the note or free-text editor and the forms module's field editor
 * before the view moves under them. The note editor comes with annotation
 * editing, which this edition does not offer. */
static void commit_open_editors(DocView *view)
{
    forms_commit_edit(view, 1);
}

/* The pointer position of the event being handled, in the canvas widget's
 * pixels; else the last known pointer position; else the centre. */
static void pointer_in_canvas(GtkEventController *controller, DocView *view, double *x,
                              double *y)
{
    GdkEvent *event = gtk_event_controller_get_current_event(controller);
    GtkWidget *canvas = view->canvas;
    GtkNative *native = canvas ? gtk_widget_get_native(canvas) : NULL;
    double ex, ey;
    if (event && native && gdk_event_get_position(event, &ex, &ey)) {
        double sx, sy;
        gtk_native_get_surface_transform(native, &sx, &sy);
        graphene_point_t in = GRAPHENE_POINT_INIT((float)(ex - sx), (float)(ey - sy)), out;
        if (gtk_widget_compute_point(GTK_WIDGET(native), canvas, &in, &out)) {
            *x = out.x;
            *y = out.y;
            return;
        }
    }
    if (view->pointer_inside) {
        *x = view->pointer_x;
        *y = view->pointer_y;
        return;
    }
    canvas_center(view, x, y);
}

gboolean docview_on_scroll(GtkEventControllerScroll *controller, double, double dy,
                           gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view)
        return FALSE;
    GdkModifierType state =
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    if (!(state & GDK_CONTROL_MASK)) {
        /* Over a 3D item the wheel moves its camera; the 3D module is a hook
         * here and keeps no view distance of its own. */
        int32_t page = view->media_hover_page, index = view->media_hover_index;
        if (!doc_kind_supports(view->doc_kind, DOC_CAP_MODEL3D) || !valid_page(view, page) ||
            index < 0 || index >= view->pages[page].media_count)
            return FALSE;
        model3d_item_updated(&view->pages[page].media[index]);
        queue_canvas_draw(view);
        return TRUE;
    }
    if (view->loaded) {
        double x, y;
        pointer_in_canvas(GTK_EVENT_CONTROLLER(controller), view, &x, &y);
        docview_wheel_zoom(view, dy, x, y);
    }
    return TRUE;
}

static void gesture_center(GtkGesture *gesture, DocView *view, double *x, double *y)
{
    if (!gtk_gesture_get_bounding_box_center(gesture, x, y))
        canvas_center(view, x, y);
}

void docview_pinch_begin(GtkGesture *gesture, GdkEventSequence *, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view || !view->loaded)
        return;
    commit_open_editors(view);
    view->pinch_start_scale = view->scale;
    gesture_center(gesture, view, &view->pinch_center_x, &view->pinch_center_y);
    double cx, cy;
    widget_to_canvas(view, view->pinch_center_x, view->pinch_center_y, &cx, &cy);
    ZoomAnchor anchor = zoom_anchor_at(view, cx, cy);
    view->pinch_doc_x = anchor.x;
    view->pinch_doc_y = anchor.y;
}

/* Each step keeps the document point that was under the gesture's centre
 * under its new centre, anchored on its page. */
void docview_pinch_changed(GtkGestureZoom *gesture, double factor, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view || !view->loaded || !view->pages || !(view->pinch_start_scale > 0))
        return;
    float scale = zoom_clamp_scale((float)(view->pinch_start_scale * factor), view->max_page_side);
    if (scale == view->scale)
        return;
    double x = view->pinch_center_x, y = view->pinch_center_y;
    if (!gtk_gesture_get_bounding_box_center(GTK_GESTURE(gesture), &x, &y)) {
        x = view->pinch_center_x;
        y = view->pinch_center_y;
    }
    rescale_live(view, scale, view->pinch_center_x, view->pinch_center_y, x, y);
    view->pinch_center_x = x;
    view->pinch_center_y = y;
}

void docview_pinch_end(GtkGesture *, GdkEventSequence *, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (view && view->loaded && view->zoom_force)
        docview_zoom_to(view, view->scale);
}

static void set_pan_cursor(DocView *view, GdkCursor *cursor)
{
    if (view->scrolled)
        gtk_widget_set_cursor(GTK_WIDGET(view->scrolled), cursor);
    if (view->canvas)
        gtk_widget_set_cursor(view->canvas, cursor);
}

void docview_pan_begin(GtkGestureDrag *, double, double, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view)
        return;
    commit_open_editors(view);
    view->scroll_start_x = adjustment_value(docview_hadjustment(view));
    view->scroll_start_y = adjustment_value(docview_vadjustment(view));
    view->pan_active = 1;
    view->scroll_target_x = view->scroll_current_x = view->scroll_start_x;
    view->scroll_target_y = view->scroll_current_y = view->scroll_start_y;
    GdkCursor *fallback = gdk_cursor_new_from_name("move", NULL);
    GdkCursor *cursor = gdk_cursor_new_from_name("grabbing", fallback);
    set_pan_cursor(view, cursor);
    g_clear_object(&cursor);
    g_clear_object(&fallback);
    view->cursor_name = "";
    start_scroll_tick(view);
}

void docview_pan_update(GtkGestureDrag *, double dx, double dy, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view || !view->pan_active)
        return;
    view->scroll_target_x = view->scroll_start_x - dx;
    view->scroll_target_y = view->scroll_start_y - dy;
}

void docview_pan_end(GtkGestureDrag *, double, double, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view)
        return;
    view->pan_active = 0;
    set_pan_cursor(view, NULL);
    view->cursor_name = NULL;
}

void docview_on_pointer_enter(GtkEventControllerMotion *, double, double, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (view && view->loaded)
        finish_layout_change(view);
}

/* ---- the width watch ---- */

#define HPAGE_IDLE_KEY "zoom-hpage-idle"

/* The re-fit runs just after the allocation that changed the width: it
 * relays out and updates the status-bar labels, which must not be resized
 * from inside an allocation. */
static gboolean hpage_idle(gpointer data)
{
    GtkWidget *canvas = GTK_WIDGET(data);
    g_object_set_data(G_OBJECT(canvas), HPAGE_IDLE_KEY, NULL);
    DocView *view = page_canvas_get_view(canvas);
    if (view)
        docview_on_hpage_size(docview_hadjustment(view), NULL, view);
    return G_SOURCE_REMOVE;
}

static void on_canvas_hpage_size(GtkAdjustment *adjustment, GParamSpec *, gpointer data)
{
    GtkWidget *canvas = GTK_WIDGET(data);
    GtkAdjustment *current = NULL;
    g_object_get(canvas, "hadjustment", &current, NULL);
    bool ours = current == adjustment;
    g_clear_object(&current);
    if (!ours || g_object_get_data(G_OBJECT(canvas), HPAGE_IDLE_KEY))
        return;
    g_object_set_data(G_OBJECT(canvas), HPAGE_IDLE_KEY, GINT_TO_POINTER(1));
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, hpage_idle, g_object_ref(canvas), g_object_unref);
}

static void watch_hadjustment(GtkWidget *canvas)
{
    GtkAdjustment *adjustment = NULL;
    g_object_get(canvas, "hadjustment", &adjustment, NULL);
    if (!adjustment)
        return;
    g_signal_connect_object(adjustment, "notify::page-size", G_CALLBACK(on_canvas_hpage_size),
                            canvas, (GConnectFlags)0);
    g_object_unref(adjustment);
}

static void on_canvas_hadjustment(GObject *canvas, GParamSpec *, gpointer)
{
    watch_hadjustment(GTK_WIDGET(canvas));
}

/* ---- attaching the controllers ---- */

void docview_attach_zoom_controllers(DocView *view)
{
    if (!view || !view->canvas)
        return;
    GtkWidget *canvas = view->canvas;

    GtkEventController *scroll =
        gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    g_signal_connect(scroll, "scroll", G_CALLBACK(docview_on_scroll), canvas);
    gtk_widget_add_controller(canvas, scroll);

    GtkGesture *pinch = gtk_gesture_zoom_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pinch), GTK_PHASE_CAPTURE);
    g_signal_connect(pinch, "begin", G_CALLBACK(docview_pinch_begin), canvas);
    g_signal_connect(pinch, "scale-changed", G_CALLBACK(docview_pinch_changed), canvas);
    g_signal_connect(pinch, "end", G_CALLBACK(docview_pinch_end), canvas);
    g_signal_connect(pinch, "cancel", G_CALLBACK(docview_pinch_end), canvas);
    gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(pinch));

    GtkGesture *pan = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(pan), GDK_BUTTON_MIDDLE);
    g_signal_connect(pan, "drag-begin", G_CALLBACK(docview_pan_begin), canvas);
    g_signal_connect(pan, "drag-update", G_CALLBACK(docview_pan_update), canvas);
    g_signal_connect(pan, "drag-end", G_CALLBACK(docview_pan_end), canvas);
    gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(pan));

    GtkEventController *motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "enter", G_CALLBACK(docview_on_pointer_enter), canvas);
    gtk_widget_add_controller(canvas, motion);

    g_signal_connect(canvas, "notify::hadjustment", G_CALLBACK(on_canvas_hadjustment), NULL);
    watch_hadjustment(canvas);
}

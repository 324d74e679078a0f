/* The canvas background's geometry, painting and area. */
#include "canvas/canvas_bg.h"

#include <math.h>

/* ---- geometry ---- */

double canvasbg_parallax(double value, double lower, double upper, double page_size, double size,
                         double *slack)
{
    // The distance the view can really scroll: an adjustment's value stops at upper - page_size,
    // not at upper.
    const double range = upper - lower - page_size;
    // Content that fits its page has nothing to scroll, so there is no shift; returning here also
    // keeps the division below from a zero range.
    if (range <= 0) {
        *slack = 0;
        return 0;
    }
    *slack = floor(fmin(0.25 * size, 0.15 * range));
    // The offset grows from 0 at the start of the scroll range to the full slack at its end. With
    // size 800 and range 2000 the slack is min(200, 300) = 200, and a value 1000 past lower gives
    // 100.
    return (value - lower) * *slack / range;
}

double canvasbg_parallax_offset(GtkAdjustment *adjustment, double size, double *slack)
{
    // Both outputs are set without an adjustment too, so the caller can use slack unconditionally.
    if (!adjustment) {
        *slack = 0;
        return 0;
    }
    return canvasbg_parallax(gtk_adjustment_get_value(adjustment),
                             gtk_adjustment_get_lower(adjustment),
                             gtk_adjustment_get_upper(adjustment),
                             gtk_adjustment_get_page_size(adjustment), size, slack);
}

CanvasBgPlacement canvasbg_cover(double width, double height, int pic_width, int pic_height)
{
    CanvasBgPlacement placement = {1, 0, 0};
    if (pic_width <= 0 || pic_height <= 0)
        return placement;
    // The larger ratio fills both directions, and the excess is cut off equally on both sides. A
    // 400 x 400 picture on 800 x 600 takes max(1.5, 2) = 2, so x is 0 and y is (600 - 800) / 2 =
    // -100.
    placement.scale = fmax(height / pic_height, width / pic_width);
    placement.x = (width - pic_width * placement.scale) * 0.5;
    placement.y = (height - pic_height * placement.scale) * 0.5;
    return placement;
}

double canvasbg_center_origin(double size, double slack, double offset, int scale, int pic_size)
{
    // The result is in device pixels. The picture is centred in the area plus its slack, then
    // moved back by the offset, so it sits in the true middle at half scroll: size 800, slack 200,
    // offset 100, scale 2 and a 400 pixel picture give 800 - 200 = 600, which is (1600 - 400) / 2.
    return round(((slack + size) * scale - pic_size) * 0.5 - offset * scale);
}

double canvasbg_tile_origin(double scroll, int scale, int pic_size)
{
    if (pic_size <= 0)
        return 0;
    // The remainder is enough because the tiles repeat, and whole pixels keep them sharp. A
    // product of 250.7 with a picture side of 100 gives 250, then 50, then an origin of -50.
    return -round(fmod(trunc(scroll * CANVAS_BG_TILE_DRIFT * scale), pic_size));
}

bool canvasbg_limited_size(int width, int height, int *out_width, int *out_height)
{
    const int larger = MAX(width, height);
    // Above the limit the larger side becomes exactly the limit and the other shrinks in
    // proportion. The product is taken in 64 bits so that it cannot overflow, and a very thin
    // picture keeps at least one pixel.
    if (larger <= CANVAS_BG_MAX_SIDE) {
        *out_width = width;
        *out_height = height;
        return false;
    }
    *out_width = MAX(1, (int)((int64_t)width * CANVAS_BG_MAX_SIDE / larger));
    *out_height = MAX(1, (int)((int64_t)height * CANVAS_BG_MAX_SIDE / larger));
    return true;
}

bool canvasbg_load_wanted(int32_t task_generation, int32_t current_generation, bool quitting)
{
    // A task whose generation is no longer the current one is out of date, so its result is not
    // wanted.
    return !quitting && task_generation == current_generation;
}

/* ---- painting ---- */

void canvasbg_fill_free(CanvasBgFill *fill)
{
    if (!fill)
        return;
    // The surface may still be null here, when no cover picture was ever made or the last attempt
    // failed.
    g_clear_pointer(&fill->surface, cairo_surface_destroy);
    g_free(fill);
}

static int32_t setting(const int32_t *value)
{
    // A setting without a pointer reads as 0.
    return value ? *value : 0;
}

/* The cover-scaled picture for a covered area of width x height logical
 * pixels, made anew when the picture, the size or the scale changed. FALSE
 * when no surface could be made. */
static bool fill_prepare(CanvasBgFill *fill, cairo_surface_t *picture, int32_t generation,
                         int width, int height, int scale)
{
    if (fill->surface && fill->generation == generation && fill->width == width &&
        fill->height == height && fill->scale == scale)
        return true;
    // Clearing the old surface first leaves the fill empty if the new one fails, so the next call
    // tries again instead of matching stale fields.
    g_clear_pointer(&fill->surface, cairo_surface_destroy);
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface rather than null, and that has to be released as well.
        cairo_surface_destroy(surface);
        return false;
    }
    // From here on drawing is in logical pixels, while the surface holds scale times as many in
    // each direction.
    cairo_surface_set_device_scale(surface, scale, scale);
    CanvasBgPlacement placement =
        canvasbg_cover(width, height, cairo_image_surface_get_width(picture),
                       cairo_image_surface_get_height(picture));
    cairo_t *cr = cairo_create(surface);
    // The translation comes before the scaling because the placement's x and y are in area pixels;
    // the other way round they would be multiplied by the picture's scale.
    cairo_translate(cr, placement.x, placement.y);
    cairo_scale(cr, placement.scale, placement.scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    // Padding repeats the edge pixels, so the bilinear filter does not blend the picture's border
    // with transparency. Filter and extend belong to the source pattern and must be set after the
    // source.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    *fill = {surface, generation, width, height, scale};
    return true;
}

static void paint_picture(cairo_t *cr, const ViewHost *host, const CanvasBgFrame *f,
                          CanvasBgFill *fill)
{
    cairo_surface_t *picture = canvasbg_ensure_image(host);
    if (!picture)
        return;
    const int pw = cairo_image_surface_get_width(picture);
    const int ph = cairo_image_surface_get_height(picture);
    // At least 1, since the scale is used as a divisor below.
    const int s = MAX(1, f->scale);
    cairo_save(cr);
    switch (setting(host->settings.canvas_bg_fit)) {
    case CANVAS_BG_TILE:
        /* One picture pixel per device pixel. */
        cairo_scale(cr, 1.0 / s, 1.0 / s);
        cairo_set_source_surface(cr, picture, canvasbg_tile_origin(f->scroll_x, s, pw),
                                 canvasbg_tile_origin(f->scroll_y, s, ph));
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
        cairo_paint(cr);
        break;
    case CANVAS_BG_CENTER:
        // The origins are computed in device pixels, so the context is brought to the same unit.
        cairo_scale(cr, 1.0 / s, 1.0 / s);
        cairo_set_source_surface(cr, picture,
                                 canvasbg_center_origin(f->width, f->slack_x, f->offset_x, s, pw),
                                 canvasbg_center_origin(f->height, f->slack_y, f->offset_y, s, ph));
        cairo_paint(cr);
        break;
    default:
        // The cover picture is larger than the area by the slack, which is already a whole number.
        if (fill && fill_prepare(fill, picture, *host->background.generation,
                                 f->width + (int)f->slack_x, f->height + (int)f->slack_y, s)) {
            // An offset of up to slack still leaves the area covered: width 800 with slack 200
            // makes a 1000 pixel picture, and offset 200 shows its pixels 200 to 1000.
            cairo_set_source_surface(cr, fill->surface, -round(f->offset_x), -round(f->offset_y));
            cairo_paint(cr);
        }
        break;
    }
    cairo_restore(cr);
}

void canvasbg_paint(cairo_t *cr, const ViewHost *host, const CanvasBgFrame *frame,
                    CanvasBgFill *fill)
{
    if (!host || frame->width <= 0 || frame->height <= 0)
        return;
    const ViewSettingsRef &settings = host->settings;
    switch (setting(settings.canvas_bg)) {
    case CANVAS_BG_COLOR:
        if (const float *c = settings.canvas_bg_color) {
            cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
            cairo_paint(cr);
        }
        break;
    case CANVAS_BG_PICTURE:
        if (host->background.surface)
            paint_picture(cr, host, frame, fill);
        break;
    default:
        break;
    }
}

/* ---- the area ---- */

static bool parallax_moves(const ViewHost *host)
{
    // Scrolling only matters to a picture background with parallax switched on.
    return host && setting(host->settings.canvas_bg) == CANVAS_BG_PICTURE &&
           setting(host->settings.canvas_bg_parallax);
}

void canvasbg_draw(GtkDrawingArea *area, cairo_t *cr, int width, int height, gpointer data)
{
    const ViewHost *host = (const ViewHost *)data;
    // Without parallax the offset, slack and scroll fields stay as initialised here, so the
    // picture stands still while the pages scroll.
    CanvasBgFrame frame = {width, height, gtk_widget_get_scale_factor(GTK_WIDGET(area))};
    if (parallax_moves(host)) {
        auto *hadj = (GtkAdjustment *)g_object_get_data(G_OBJECT(area), "canvas-bg-hadj");
        auto *vadj = (GtkAdjustment *)g_object_get_data(G_OBJECT(area), "canvas-bg-vadj");
        frame.offset_x = canvasbg_parallax_offset(hadj, width, &frame.slack_x);
        frame.offset_y = canvasbg_parallax_offset(vadj, height, &frame.slack_y);
        // The tiled fit uses the raw scroll value, the other fits use offset and slack.
        frame.scroll_x = hadj ? gtk_adjustment_get_value(hadj) : 0;
        frame.scroll_y = vadj ? gtk_adjustment_get_value(vadj) : 0;
    }
    canvasbg_paint(cr, host, &frame,
                   (CanvasBgFill *)g_object_get_data(G_OBJECT(area), "canvas-bg-fill"));
}

void canvasbg_on_adjustment_changed(GtkAdjustment *, gpointer area)
{
    if (parallax_moves((const ViewHost *)g_object_get_data(G_OBJECT(area), "canvas-bg-host")))
        gtk_widget_queue_draw(GTK_WIDGET(area));
}

/* Keeps a reference of the adjustment on the area and redraws the area when
 * its value changes, for as long as the area lives. */
static void follow_adjustment(GtkWidget *area, const char *key, GtkAdjustment *adjustment)
{
    if (!adjustment)
        return;
    g_object_set_data_full(G_OBJECT(area), key, g_object_ref(adjustment), g_object_unref);
    // The handler is disconnected when the area goes away, so it is not called with a dead widget
    // even if the adjustment lives on.
    g_signal_connect_object(adjustment, "value-changed",
                            G_CALLBACK(canvasbg_on_adjustment_changed), area, G_CONNECT_DEFAULT);
}

GtkWidget *canvasbg_new(const ViewHost *host, GtkScrolledWindow *scrolled)
{
    GtkWidget *area = gtk_drawing_area_new();
    gtk_widget_set_hexpand(area, TRUE);
    gtk_widget_set_vexpand(area, TRUE);
    // Pointer events pass through the area to whatever lies beneath it.
    gtk_widget_set_can_target(area, FALSE);
    gtk_widget_set_can_focus(area, FALSE);
    // The host is stored without a reference or a destroy function, so it must outlive the area.
    // The fill below is owned by the area and starts zeroed, which makes the first cover paint
    // build its surface.
    g_object_set_data(G_OBJECT(area), "canvas-bg-host", (gpointer)host);
    g_object_set_data_full(G_OBJECT(area), "canvas-bg-fill", g_new0(CanvasBgFill, 1),
                           (GDestroyNotify)canvasbg_fill_free);
    if (scrolled) {
        follow_adjustment(area, "canvas-bg-hadj", gtk_scrolled_window_get_hadjustment(scrolled));
        follow_adjustment(area, "canvas-bg-vadj", gtk_scrolled_window_get_vadjustment(scrolled));
    }
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), canvasbg_draw, (gpointer)host,
                                   nullptr);
    return area;
}

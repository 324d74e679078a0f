#include "canvas/draw.h"

#include <math.h>
#include <pango/pangocairo.h>

#include "canvas/annot/item_selection.h"
#include "canvas/draw_private.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/search.h"
#include "common/text.h"

/* ---- pure pieces ---- */

void draw_signature_color(const SignatureResult *signature, double rgb[3])
{
    static const double altered[3] = {0.82, 0.15, 0.15};
    static const double unverifiable[3] = {0.5, 0.5, 0.55};
    static const double changed[3] = {0.93, 0.42, 0.1};
    static const double problem[3] = {0.9, 0.62, 0.1};
    static const double ok[3] = {0.18, 0.62, 0.35};
    const double *colour = ok;
    if (signature->verdict == SIG_ALTERED)
        colour = altered;
    else if (signature->verdict == SIG_UNVERIFIABLE)
        colour = unverifiable;
    else if (signature->disallowed_changes ||
             (signature->incremental_change && !signature->changes_analyzed))
        colour = changed;
    else if (signature->verdict != SIG_OK)
        colour = problem;
    for (int i = 0; i < 3; i++)
        rgb[i] = colour[i];
}

double draw_selection_radius(double radius, double width, double height)
{
    return fmin(radius, fmin(width * 0.5, height * 0.5));
}

bool draw_bitmap_unscaled(int bitmap_width, int bitmap_height, double device_scale,
                          double display_width, double display_height)
{
    return fabs(bitmap_width - display_width * device_scale) <= 1.0 &&
           fabs(bitmap_height - display_height * device_scale) <= 1.0;
}

/* ---- layers of one page ---- */

/* A word in the placeholder of a page without its bitmap (that it is still
 * being drawn, or too large to draw), centred in the upper third of its
 * place. */
static void draw_placeholder_word(cairo_t *cr, const PageSlot *slot, const char *word)
{
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *font = pango_font_description_from_string("Sans 12");
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, word, -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_save(cr);
    cairo_rectangle(cr, slot->x, slot->y, slot->disp_width, slot->disp_height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
    cairo_move_to(cr, slot->x + (slot->disp_width - w) * 0.5,
                  slot->y + fmax(0.0, slot->disp_height / 3 - h * 0.5));
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

/* A page bitmap as the source, placed at (x, y) in user space, counting its
 * device scale. It goes in as a raster source holding a reference to the
 * bitmap, not as a surface pattern: the page canvas's drawing is recorded,
 * and a surface painted into a recording keeps a snapshot that cairo copies
 * whole when the surface goes, for every page evicted or drawn again. */
static cairo_surface_t *bitmap_acquire(cairo_pattern_t *, void *data, cairo_surface_t *,
                                       const cairo_rectangle_int_t *)
{
    return cairo_surface_reference((cairo_surface_t *)data);
}

static void bitmap_release(cairo_pattern_t *, void *, cairo_surface_t *surface)
{
    cairo_surface_destroy(surface);
}

static cairo_status_t bitmap_copy(cairo_pattern_t *, void *data, const cairo_pattern_t *)
{
    cairo_surface_reference((cairo_surface_t *)data);
    return CAIRO_STATUS_SUCCESS;
}

static void bitmap_finish(cairo_pattern_t *, void *data)
{
    cairo_surface_destroy((cairo_surface_t *)data);
}

static void set_bitmap_source(cairo_t *cr, cairo_surface_t *surface, double x, double y)
{
    double scale_x = 1, scale_y = 1;
    cairo_surface_get_device_scale(surface, &scale_x, &scale_y);
    cairo_pattern_t *pattern = cairo_pattern_create_raster_source(
        cairo_surface_reference(surface), CAIRO_CONTENT_COLOR_ALPHA,
        cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    cairo_raster_source_pattern_set_acquire(pattern, bitmap_acquire, bitmap_release);
    cairo_raster_source_pattern_set_copy(pattern, bitmap_copy);
    cairo_raster_source_pattern_set_finish(pattern, bitmap_finish);
    /* User space to the bitmap's pixels. */
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, scale_x, scale_y);
    cairo_matrix_translate(&m, -x, -y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

static void draw_whole_bitmap(cairo_t *cr, const DocView *view, const PageSlot *slot)
{
    if (!slot->surface) {
        cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
        cairo_rectangle(cr, slot->x, slot->y, slot->disp_width, slot->disp_height);
        cairo_fill(cr);
        if (slot->too_large)
            draw_placeholder_word(cr, slot, _("The page is too large to draw"));
        else if (schedule_still_drawing(slot, g_get_monotonic_time()))
            draw_placeholder_word(cr, slot, _("Still drawing…"));
        return;
    }
    const double dw = slot->disp_width, dh = slot->disp_height;
    const int32_t turn = ((view->rotation - slot->surface_rotation) % 4 + 4) % 4;
    const int pw = cairo_image_surface_get_width(slot->surface);
    const int ph = cairo_image_surface_get_height(slot->surface);
    if (pw <= 0 || ph <= 0)
        return;
    /* The bitmap's size in canvas pixels: it holds device pixels, as many per
     * canvas pixel as its device scale says. */
    double scale_x = 1, scale_y = 1;
    cairo_surface_get_device_scale(slot->surface, &scale_x, &scale_y);
    const double sw = pw / scale_x, sh = ph / scale_y;
    /* A bitmap rendered at the current scale and rotation for the screen's
     * device scale: each of its pixels on one device pixel, from the page's
     * position (whole pixels from the layout). Its size is the display size
     * rounded outwards, so stretching it onto the fractional display size
     * would drop or blur a row. */
    const double screen_scale = docview_device_scale(view);
    if (turn == 0 && scale_x == scale_y && scale_x == screen_scale &&
        draw_bitmap_unscaled(pw, ph, scale_x, dw, dh)) {
        set_bitmap_source(cr, slot->surface, slot->x, slot->y);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, slot->x, slot->y, sw, sh);
        cairo_fill(cr);
        return;
    }
    /* A bitmap of another scale, device scale or rotation (while a zoom
     * settles or a new render is on its way, or one of canvas pixels where
     * the screen's would be too large): turned and stretched onto the
     * display size, smoothly. */
    cairo_save(cr);
    cairo_translate(cr, slot->x, slot->y);
    cairo_matrix_t m;
    switch (turn) {
    case 1: cairo_matrix_init(&m, 0, 1, -1, 0, dw, 0); break;
    case 2: cairo_matrix_init(&m, -1, 0, 0, -1, dw, dh); break;
    case 3: cairo_matrix_init(&m, 0, -1, 1, 0, 0, dh); break;
    default: cairo_matrix_init_identity(&m); break;
    }
    cairo_transform(cr, &m);
    /* The target size in the bitmap's own frame. */
    const double tw = (turn & 1) ? dh : dw;
    const double th = (turn & 1) ? dw : dh;
    const bool same = fabs(sw - tw) < 0.5 && fabs(sh - th) < 0.5;
    if (!same)
        cairo_scale(cr, tw / sw, th / sh);
    set_bitmap_source(cr, slot->surface, 0, 0);
    if (!same || scale_x != screen_scale)
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_rectangle(cr, 0, 0, sw, sh);
    cairo_fill(cr);
    cairo_restore(cr);
}

/* The sharp region of a page whose whole bitmap is softer, over it, each of
 * its pixels on one device pixel; only while it is of the view's generation
 * and zoom. */
static void draw_region(cairo_t *cr, const DocView *view, const PageSlot *slot)
{
    if (!slot->region || slot->region_gen != view->render_gen ||
        slot->region_zoom != docview_sharp_zoom(view))
        return;
    const double scale = docview_device_scale(view);
    const PixelRect &rect = slot->region_rect;
    const double x = slot->x + rect.x0 / scale, y = slot->y + rect.y0 / scale;
    set_bitmap_source(cr, slot->region, x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, x, y, (rect.x1 - rect.x0) / scale, (rect.y1 - rect.y0) / scale);
    cairo_fill(cr);
}

static void draw_bitmap(cairo_t *cr, const DocView *view, const PageSlot *slot)
{
    draw_whole_bitmap(cr, view, slot);
    draw_region(cr, view, slot);
}

static void draw_search_hits(cairo_t *cr, DocView *view, int32_t page)
{
    const PageSlot *slot = &view->pages[page];
    for (int32_t i = 0; slot->search_hits && i < slot->search_hit_count; i++) {
        if (page == view->search_current_page && i == view->search_current_index)
            cairo_set_source_rgba(cr, 1, 0.55, 0, 0.45);
        else
            cairo_set_source_rgba(cr, 1, 0.92, 0.2, 0.38);
        int32_t count;
        const PageRect *pieces = docview_search_hit_pieces(slot, i, &count);
        for (int32_t k = 0; k < count; k++) {
            double x, y, w, h;
            docview_page_rect_to_canvas(view, page, &pieces[k], &x, &y, &w, &h);
            cairo_rectangle(cr, x, y, w, h);
        }
        cairo_fill(cr);
    }
}

static void draw_signature_boxes(cairo_t *cr, DocView *view, int32_t page)
{
    if (!view->signatures || view->signature_count <= 0 || view->bar_mode != BAR_PROTECT)
        return;
    for (int32_t i = 0; i < view->signature_count; i++) {
        const SignatureResult *sig = &view->signatures[i];
        if (sig->page != page || !sig->visible)
            continue;
        PageRect rect = {sig->rect[0], sig->rect[1], sig->rect[2], sig->rect[3]};
        double x, y, w, h;
        docview_page_rect_to_canvas(view, page, &rect, &x, &y, &w, &h);
        double rgb[3];
        draw_signature_color(sig, rgb);
        cairo_set_source_rgba(cr, rgb[0], rgb[1], rgb[2], 0.12);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        double line = i == view->selected_signature ? 3.5 : 2.0;
        cairo_set_source_rgba(cr, rgb[0], rgb[1], rgb[2], 1.0);
        cairo_set_line_width(cr, line);
        cairo_rectangle(cr, x + line * 0.5, y + line * 0.5, w - line, h - line);
        cairo_stroke(cr);
    }
}

void draw_rounded_rect(cairo_t *cr, double x, double y, double w, double h, double r)
{
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

static void draw_text_selection(cairo_t *cr, DocView *view, int32_t page)
{
    if (page != view->sel_page || !view->sel_rects || view->sel_rect_count <= 0 ||
        !view->host)
        return;
    const ViewSettingsRef &settings = view->host->settings;
    const float *c = settings.sel_color;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
    cairo_set_source_rgba(cr, c[0], c[1], c[2], c[3]);
    for (int32_t i = 0; i < view->sel_rect_count; i++) {
        double x, y, w, h;
        docview_page_rect_to_canvas(view, page, &view->sel_rects[i], &x, &y, &w, &h);
        draw_rounded_rect(cr, x, y, w, h,
                          draw_selection_radius(*settings.sel_corner_radius, w, h));
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

/* ---- the canvas ---- */

/* Every layer of one page, in order. On the drag page the selected items
 * and their outlines are left to the second pass. */
static void draw_page(cairo_t *cr, DocView *view, int32_t p, int32_t drag_page)
{
    draw_bitmap(cr, view, &view->pages[p]);
    draw_edited_form_field(cr, view, p);
    draw_ink_items(cr, view, p, DRAW_PASS_PAGE, drag_page);
    draw_markup_items(cr, view, p);
    draw_box_items(cr, view, p, DRAW_PASS_PAGE, drag_page);
    draw_watermark(cr, view, p);
    draw_model3d_placeholders(cr, view, p);
    draw_rubber_band(cr, view, p);
    if (p != drag_page)
        draw_selection_outlines(cr, view, p);
    draw_search_hits(cr, view, p);
    draw_form_values(cr, view, p);
    draw_required_markers(cr, view, p);
    draw_hovered_form_field(cr, view, p);
    draw_signature_boxes(cr, view, p);
    draw_focused_form_field(cr, view, p);
    draw_alerted_form_field(cr, view, p);
    draw_text_selection(cr, view, p);
}

void canvas_draw(GtkDrawingArea *, cairo_t *cr, int, int, gpointer data)
{
    DocView *view = (DocView *)data;
    if (!view || !view->loaded || !view->pages || view->page_count <= 0)
        return;
    double cx0, cy0, cx1, cy1;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    double top = cy0, bottom = cy1;
    GtkAdjustment *vadj = docview_vadjustment(view);
    if (vadj && gtk_adjustment_get_page_size(vadj) > 0) {
        double value = gtk_adjustment_get_value(vadj);
        double h = gtk_adjustment_get_page_size(vadj);
        double m = fmax(h, 400.0);
        top = fmax(value - m, cy0);
        bottom = fmin(value + h + m, cy1);
    }
    /* A selection being moved is drawn a second time over its page, above
     * the neighbouring pages it may be dragged onto. */
    int32_t drag_page = selection_drag_page(view);
    if (drag_page >= view->page_count)
        drag_page = -1;
    if (top <= bottom) {
        const int32_t n = view->page_count;
        int32_t first = 0, last = n - 1;
        if (view->continuous) {
            first = docview_page_at_y(view, top);
            last = docview_page_at_y(view, bottom);
            if (view->dual) {
                first -= first % 2;
                last = MIN(last + 1, n - 1);
            }
        }
        for (int32_t p = first; p <= last; p++) {
            const PageSlot *slot = &view->pages[p];
            if (slot->y > bottom || slot->y + slot->disp_height < top)
                continue;
            draw_page(cr, view, p, drag_page);
        }
    }
    if (drag_page >= 0) {
        draw_ink_items(cr, view, drag_page, DRAW_PASS_DRAGGED, drag_page);
        draw_box_items(cr, view, drag_page, DRAW_PASS_DRAGGED, drag_page);
        draw_selection_outlines(cr, view, drag_page);
    }
}

void canvas_draw_hit_strip(GtkDrawingArea *, cairo_t *cr, int width, int height, gpointer data)
{
    DocView *view = (DocView *)data;
    if (!view || !view->loaded || !view->pages || view->layout_height <= 0 || height <= 0)
        return;
    /* The marks of the other hits make one path, filled once, and hits whose
     * marks would stand on the same half pixel make one mark: a document with
     * a great many hits costs no more to draw than the strip has rows. The
     * current hit's mark goes over them. */
    g_autofree guint8 *marked = g_new0(guint8, 2 * (gsize)height + 1);
    double current_y = NAN;
    for (int32_t p = 0; p < view->page_count; p++) {
        const PageSlot *slot = &view->pages[p];
        for (int32_t i = 0; slot->search_hits && i < slot->search_hit_count; i++) {
            const PageRect *hit = &slot->search_hits[i].box;
            double dx, dy;
            page_rot_point(view->rotation, slot->width_pt, slot->height_pt,
                           (hit->x0 + hit->x1) * 0.5, (hit->y0 + hit->y1) * 0.5, &dx, &dy);
            double t = CLAMP((view->scale * dy + slot->y) / view->layout_height, 0.0, 1.0);
            if (isnan(t))
                continue;
            if (p == view->search_current_page && i == view->search_current_index) {
                current_y = t * height;
                continue;
            }
            long row = lround(t * height * 2);
            if (marked[row])
                continue;
            marked[row] = 1;
            cairo_rectangle(cr, 2, t * height - 1.5, width - 4, 3);
        }
    }
    cairo_set_source_rgba(cr, 0.95, 0.75, 0.1, 0.75);
    cairo_fill(cr);
    if (!isnan(current_y)) {
        cairo_set_source_rgba(cr, 1, 0.55, 0, 0.85);
        cairo_rectangle(cr, 2, current_y - 1.5, width - 4, 3);
        cairo_fill(cr);
    }
}

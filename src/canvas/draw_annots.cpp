/* Annotation items, the rubber band and the selection outlines with their
 * handles. */
#include <math.h>
#include <pango/pangocairo.h>

#include <utility>

#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/transform.h"
#include "canvas/draw.h"
#include "canvas/draw_private.h"
#include "canvas/layout.h"
#include "worker/annot_turn.h"

/* The selection's blue. */
constexpr double SELECTION_RGB[3] = {0.15, 0.45, 0.95};
// Four units drawn, three left out. The arrays' two entries are the count passed to
// cairo_set_dash.
constexpr double SELECTION_DASH[2] = {4, 3};
/* A highlighter stroke and a highlight multiply their colour at this alpha. */
constexpr double HIGHLIGHT_ALPHA = 0.55;
// A comma-separated family list: Pango prefers the families in this order and falls back along it.
constexpr char FREE_TEXT_FONTS[] = "Helvetica, Nimbus Sans, Liberation Sans, Arial, sans-serif";

// Only adds to the path; the caller strokes or fills it. The corners are turned in page space
// first and mapped to the canvas afterwards, so the page's rotation and the view's scale apply to
// a box that is already turned.
void canvas_path_rotated_box(cairo_t *cr, DocView *view, int32_t page, double x0, double y0,
                             double x1, double y1, float angle)
{
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double c = cos((double)angle), s = sin((double)angle);
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // Without a new sub-path the first cairo_line_to would run on from whatever the path already
    // holds, for instance the previous box when draw_group_outlines collects several.
    cairo_new_sub_path(cr);
    for (const auto &corner : corners) {
        double x = corner[0], y = corner[1];
        if (angle != 0)
            annot_turn_point(cx, cy, c, s, x, y, &x, &y);
        double px, py;
        docview_page_point_to_canvas(view, page, x, y, &px, &py);
        cairo_line_to(cr, px, py);
    }
    cairo_close_path(cr);
}

/* The view draws an item of the document only once it was changed; until
 * then the item is part of the page bitmap. */
static bool drawn_by_view(int32_t from_document, int32_t modified)
{
    // An item that did not come from the document has no picture in the page bitmap, so it is
    // drawn whatever modified says. Drawing an unmodified document item here would paint it twice.
    return !from_document || modified;
}

/* On the drag page the selected items wait for the second pass. */
static bool in_pass(DocView *view, int32_t page, DrawPass pass, int32_t drag_page, AnnotKind kind,
                    int32_t index)
{
    // Away from the drag page everything belongs to the page pass and nothing to the dragged one.
    // With no drag the page is negative and matches no page, so the page pass draws all items.
    if (page != drag_page)
        return pass == DRAW_PASS_PAGE;
    // The page pass takes the unselected items and the dragged pass the selected ones, so an item
    // on the drag page is drawn in exactly one of the two.
    return selection_contains(view, kind, index) == (pass == DRAW_PASS_DRAGGED);
}

/* ---- strokes and shapes ---- */

/* A closed head at (x1, y1) pointing away from (x0, y0). */
static void arrow_head(cairo_t *cr, double x0, double y0, double x1, double y1, double size)
{
    const double length = hypot(x1 - x0, y1 - y0);
    // Two equal points give no direction, and the division below would be by zero.
    if (length <= 0)
        return;
    // (ux, uy) is the unit direction and (-uy, ux) its normal. For a line from (0, 0) to (100, 0)
    // and size 2 the base centre is (82.4, 0) and half is 9, so the base corners are (82.4, 9) and
    // (82.4, -9).
    const double ux = (x1 - x0) / length, uy = (y1 - y0) / length;
    const double bx = x1 - 8.8 * size * ux, by = y1 - 8.8 * size * uy;
    const double half = 4.5 * size;
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, bx - half * uy, by + half * ux);
    cairo_line_to(cr, bx + half * uy, by - half * ux);
    cairo_close_path(cr);
    // Mitred joins keep the tip pointed; the round join that draw_ink set is put back after the
    // stroke.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

static void path_ellipse(cairo_t *cr, DocView *view, const InkItem *ink)
{
    const double *p = ink->points;
    double cx, cy;
    // Turning about the centre leaves the centre where it is, so the unturned points are enough to
    // find it.
    docview_page_point_to_canvas(view, ink->page, (p[0] + p[2]) / 2, (p[1] + p[3]) / 2, &cx, &cy);
    double rx = fabs(p[2] - p[0]) / 2 * view->scale, ry = fabs(p[3] - p[1]) / 2 * view->scale;
    // On a quarter-turned page the item's width runs down the canvas. A box of 100 x 40 points at
    // scale 2 has radii 100 and 40, and 40 and 100 after the swap.
    if (view->rotation & 1)
        std::swap(rx, ry);
    // Scaling by zero would make the matrix singular and put the whole context into an error
    // state. The caller then strokes an empty path, which draws nothing.
    if (rx <= 0.01 || ry <= 0.01)
        return;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, ink->angle);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * G_PI);
    // The path survives cairo_restore, but the scaling does not: the caller's stroke has an even
    // width instead of one stretched by rx and ry.
    cairo_restore(cr);
}

/* One stroke or shape; entering is the polygon or polyline whose vertices
 * are being placed, drawn on to the pointer. */
static void draw_ink(cairo_t *cr, DocView *view, const InkItem *ink, bool entering)
{
    g_autofree float *turned = stroke_rotated_points(ink);
    if (!turned)
        return;
    const int32_t n = ink->point_count;
    // Point i of the turned copy on the canvas. Points are stored as x, y pairs, hence 2 * i and 2
    // * i + 1.
    auto at = [&](int32_t i, double *x, double *y) {
        docview_page_point_to_canvas(view, ink->page, turned[2 * i], turned[2 * i + 1], x, y);
    };
    cairo_save(cr);
    if (ink->highlighter) {
        // Multiplying darkens what lies below instead of covering it, so text under the stroke
        // stays readable.
        cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
        cairo_set_source_rgba(cr, ink->r, ink->g, ink->b, HIGHLIGHT_ALPHA);
    } else {
        cairo_set_source_rgba(cr, ink->r, ink->g, ink->b, 1.0);
    }
    // The width is in page units and grows with the zoom.
    cairo_set_line_width(cr, view->scale * ink->width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // The square and the ellipse start from the item's own points and get ink->angle in their path
    // functions; the lines and vertex shapes use the turned copy and apply no angle of their own.
    const double *p = ink->points;
    switch (ink->shape) {
    case SHAPE_SQUARE:
        // The two points are opposite corners in either order, so they are sorted first. With
        // fewer than two points nothing is added and the stroke below draws nothing.
        if (n >= 2)
            canvas_path_rotated_box(cr, view, ink->page, fmin(p[0], p[2]), fmin(p[1], p[3]),
                                    fmax(p[0], p[2]), fmax(p[1], p[3]), ink->angle);
        cairo_stroke(cr);
        break;
    case SHAPE_CIRCLE:
        if (n >= 2)
            path_ellipse(cr, view, ink);
        cairo_stroke(cr);
        break;
    case SHAPE_LINE:
    case SHAPE_ARROW:
        if (n >= 2) {
            double x0, y0, x1, y1;
            at(0, &x0, &y0);
            at(1, &x1, &y1);
            cairo_move_to(cr, x0, y0);
            cairo_line_to(cr, x1, y1);
            cairo_stroke(cr);
            if (ink->shape == SHAPE_ARROW)
                arrow_head(cr, x0, y0, x1, y1, view->scale * fmax(ink->width, 1.0));
        }
        break;
    // Polygons, polylines and the remaining strokes. The path is empty here, so the first
    // cairo_line_to acts as a move.
    default: {
        double x, y;
        for (int32_t i = 0; i < n; i++) {
            at(i, &x, &y);
            cairo_line_to(cr, x, y);
        }
        // The pointer position counts as one more vertex, so a single placed point already shows a
        // line.
        if (entering) {
            docview_page_point_to_canvas(view, ink->page, view->preview_x, view->preview_y, &x,
                                         &y);
            cairo_line_to(cr, x, y);
        }
        if (ink->shape == SHAPE_POLYGON)
            cairo_close_path(cr);
        cairo_stroke(cr);
        // A ring of 4 canvas pixels marks the first vertex while a polygon is being entered; its
        // size does not follow the zoom.
        if (entering && ink->shape == SHAPE_POLYGON) {
            at(0, &x, &y);
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, 4, 0, 2 * G_PI);
            cairo_stroke(cr);
        }
        break;
    }
    }
    cairo_restore(cr);
}

void draw_ink_items(cairo_t *cr, DocView *view, int32_t page, DrawPass pass, int32_t drag_page)
{
    const guint count = view->inks ? view->inks->len : 0;
    for (guint i = 0; i < count; i++) {
        const InkItem *ink = (const InkItem *)g_ptr_array_index(view->inks, i);
        // Only the last item of the list can be the one whose vertices are being placed.
        const bool entering = view->vertex_mode && i + 1 == count;
        // An item of fewer than two points has nothing to draw, except while entering, where the
        // pointer supplies the missing end. The index passed to in_pass is the position in
        // view->inks, which is how the selection names an item.
        if (ink->page != page || (ink->point_count < 2 && !entering) ||
            !drawn_by_view(ink->from_document, ink->modified) ||
            !in_pass(view, page, pass, drag_page, ANNOT_INK, (int32_t)i))
            continue;
        draw_ink(cr, view, ink, entering);
    }
}

/* ---- text markup ---- */

double draw_markup_radius(double width, double height, double scale)
{
    if (scale <= 0)
        return 0;
    // Worked out in points, then returned in pixels. A 200 x 30 rectangle at scale 2 gives 0.1 *
    // 30 / 2 = 1.5 points, so 3 pixels; at a height of 60 the 3 points are capped at 2, so 4
    // pixels.
    const double r = fmin(fmin(0.1 * height / scale, 2.0), fmin(width, height) / 2 / scale);
    return fmax(r, 0.0) * scale;
}

static void path_markup_line(cairo_t *cr, MarkupKind kind, double left, double top, double right,
                             double bottom)
{
    const double width = right - left, height = bottom - top;
    if (kind == MARKUP_STRIKEOUT) {
        cairo_move_to(cr, left, (top + bottom) / 2);
        cairo_line_to(cr, right, (top + bottom) / 2);
        return;
    }
    // Canvas y grows downwards, so this lies slightly above the lower edge.
    const double y = bottom - 0.08 * height;
    cairo_move_to(cr, left, y);
    if (kind == MARKUP_UNDERLINE) {
        cairo_line_to(cr, right, y);
        return;
    }
    /* A zig-zag of whole segments about the underline. */
    const double amplitude = fmax(0.1 * height, 1.0);
    const double step = fmax(3 * amplitude, 4.0);
    // The width is divided evenly so that the last segment ends exactly at right. Width 100 and
    // height 20 give amplitude 2, step 6 and 33 segments of about 3.03 each. At least one segment
    // keeps the division below valid for very narrow rectangles.
    const int32_t segments = MAX((int32_t)(width / (step / 2)), 1);
    for (int32_t k = 1; k <= segments; k++)
        cairo_line_to(cr, left + k * width / segments, k % 2 ? y - amplitude : y + amplitude);
}

// Markup takes no pass or drag page: it is drawn with its page and is not repeated above the
// neighbouring pages during a drag.
void draw_markup_items(cairo_t *cr, DocView *view, int32_t page)
{
    for (guint i = 0; view->markups && i < view->markups->len; i++) {
        const MarkupItem *markup = (const MarkupItem *)g_ptr_array_index(view->markups, i);
        if (markup->page != page || !drawn_by_view(markup->from_document, markup->modified))
            continue;
        cairo_save(cr);
        if (markup->kind == MARKUP_HIGHLIGHT) {
            cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
            cairo_set_source_rgba(cr, markup->r, markup->g, markup->b, HIGHLIGHT_ALPHA);
        } else {
            cairo_set_source_rgba(cr, markup->r, markup->g, markup->b, 1.0);
            // At least one pixel, so that thin lines do not fade away at small scales.
            cairo_set_line_width(cr, fmax(view->scale * markup->width, 1.0));
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        }
        for (int32_t r = 0; markup->rects && r < markup->rect_count; r++) {
            double x, y, w, h;
            docview_page_rect_to_canvas(view, page, &markup->rects[r], &x, &y, &w, &h);
            if (markup->kind == MARKUP_HIGHLIGHT) {
                // Each rectangle is filled by itself, so where two of one highlight overlap the
                // colour is multiplied twice.
                draw_rounded_rect(cr, x, y, w, h, draw_markup_radius(w, h, view->scale));
                cairo_fill(cr);
            } else {
                path_markup_line(cr, markup->kind, x, y, x + w, y + h);
                cairo_stroke(cr);
            }
        }
        cairo_restore(cr);
    }
}

/* ---- notes, free texts and image stamps ---- */

/* A speech bubble on the note's colour, in the box (x, y, w, h). */
static void draw_note_icon(cairo_t *cr, const BoxItem *box, double x, double y, double w,
                           double h)
{
    cairo_set_source_rgb(cr, box->r, box->g, box->b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    const double line = 0.055 * w;
    cairo_set_line_width(cr, line);
    // The frame is inset by half its line width so that the stroke stays inside the box.
    cairo_rectangle(cr, x + line / 2, y + line / 2, w - line, h - line);
    cairo_stroke(cr);
    cairo_rectangle(cr, x + 0.25 * w, y + 0.243 * h, 0.5 * w, 0.374 * h);
    cairo_fill(cr);
    // The tail starts at 0.6 of the height, a little above the bubble's lower edge at 0.243 +
    // 0.374 = 0.617, so no gap shows between them.
    cairo_move_to(cr, x + 0.617 * w, y + 0.6 * h);
    cairo_line_to(cr, x + 0.75 * w, y + 0.743 * h);
    cairo_line_to(cr, x + 0.75 * w, y + 0.6 * h);
    cairo_close_path(cr);
    cairo_fill(cr);
}

/* The stamp's pixels stretched over the unrotated box (w, h) centred on the
 * origin. */
static void draw_stamp_image(cairo_t *cr, const StampImage *image, double w, double h)
{
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0)
        return;
    // The surface uses the item's pixels in place and does not own them; they have to match
    // cairo's ARGB32 layout, with colours premultiplied by alpha.
    cairo_surface_t *pixels = cairo_image_surface_create_for_data(
        image->pixels, CAIRO_FORMAT_ARGB32, image->width, image->height, image->stride);
    cairo_translate(cr, -w / 2, -h / 2);
    // From here one unit is one image pixel: a 200 x 100 image in a 100 x 50 box is scaled by 0.5.
    // The transform is not undone here; draw_box_items saves and restores around the call.
    cairo_scale(cr, w / image->width, h / image->height);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_rectangle(cr, 0, 0, image->width, image->height);
    cairo_fill(cr);
    cairo_surface_destroy(pixels);
}

/* The text wrapped into the unrotated box (w, h) centred on the origin.
 * Rich contents are shown as their plain text. */
static void draw_free_text(cairo_t *cr, DocView *view, const BoxItem *box, double w, double h)
{
    // Text that does not fit the box is cut off. The clip lasts until the caller's cairo_restore.
    cairo_rectangle(cr, -w / 2, -h / 2, w, h);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, box->r, box->g, box->b);
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *font = pango_font_description_new();
    pango_font_description_set_family(font, FREE_TEXT_FONTS);
    // Ten page units high at any zoom: 15 pixels at scale 1.5. An absolute size keeps the screen's
    // font resolution out of it.
    pango_font_description_set_absolute_size(font, 10 * view->scale * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_width(layout, (int)(fmax(w, 1.0) * PANGO_SCALE));
    // Breaks between words where possible, and inside a word that is wider than the box.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, box->contents, -1);
    cairo_move_to(cr, -w / 2, -h / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

void draw_box_items(cairo_t *cr, DocView *view, int32_t page, DrawPass pass, int32_t drag_page)
{
    for (guint i = 0; view->boxes && i < view->boxes->len; i++) {
        const BoxItem *box = (const BoxItem *)g_ptr_array_index(view->boxes, i);
        if (box->page != page || !drawn_by_view(box->from_document, box->modified) ||
            !in_pass(view, page, pass, drag_page, ANNOT_BOX, (int32_t)i))
            continue;
        // The free text open in the editor is left out here, as is one without any text.
        const bool editing = view->editor && view->editor_box == (int32_t)i;
        if (box->subtype == BOX_FREETEXT && (!box->contents || !box->contents[0] || editing))
            continue;
        // The corners may be stored in either order; sorting them keeps the width and height from
        // going negative.
        const PageRect rect = {fmin(box->x0, box->x1), fmin(box->y0, box->y1),
                               fmax(box->x0, box->x1), fmax(box->y0, box->y1)};
        double x, y, w, h;
        docview_page_rect_to_canvas(view, page, &rect, &x, &y, &w, &h);
        cairo_save(cr);
        /* Centred on the box, turned by the item's angle; a free text and
         * an image also turn with the page. */
        cairo_translate(cr, x + w / 2, y + h / 2);
        if (box->angle != 0)
            cairo_rotate(cr, box->angle);
        if (box->subtype == BOX_NOTE) {
            draw_note_icon(cr, box, -w / 2, -h / 2, w, h);
        } else {
            // Notes stay upright, the others follow the page. Their size is taken from the page
            // box, not from w and h: a 100 x 40 box at scale 1 on a quarter-turned page covers 40
            // x 100 on the canvas, and the turned frame needs 100 x 40 again.
            cairo_rotate(cr, (view->rotation & 3) * G_PI / 2);
            const double uw = (rect.x1 - rect.x0) * view->scale;
            const double uh = (rect.y1 - rect.y0) * view->scale;
            if (box->subtype == BOX_IMAGE)
                draw_stamp_image(cr, box->image, uw, uh);
            else
                draw_free_text(cr, view, box, uw, uh);
        }
        cairo_restore(cr);
    }
}

/* ---- rubber band and selection ---- */

static void set_selection_colour(cairo_t *cr, double alpha)
{
    cairo_set_source_rgba(cr, SELECTION_RGB[0], SELECTION_RGB[1], SELECTION_RGB[2], alpha);
}

void draw_rubber_band(cairo_t *cr, DocView *view, int32_t page)
{
    if (!view->rubber_active || view->rubber_page != page)
        return;
    cairo_save(cr);
    canvas_path_rotated_box(cr, view, page, view->rubber_x0, view->rubber_y0, view->rubber_x1,
                            view->rubber_y1, 0);
    set_selection_colour(cr, 0.12);
    // Keeps the path so that the dashed outline follows the same box.
    cairo_fill_preserve(cr);
    set_selection_colour(cr, 0.9);
    cairo_set_line_width(cr, 1);
    cairo_set_dash(cr, SELECTION_DASH, 2, 0);
    cairo_stroke(cr);
    cairo_restore(cr);
}

/* Eight white squares with a blue frame on the resize handles, a line up to
 * the rotate handle and a white circle on it. */
static void draw_handles(cairo_t *cr, DocView *view, int32_t page, double x0, double y0,
                         double x1, double y1, float angle)
{
    double points[2 * ANNOT_HANDLE_POINTS];
    int32_t count = 0;
    annot_handle_points(x0, y0, x1, y1, angle, true, true, points, &count);
    double px[ANNOT_HANDLE_POINTS], py[ANNOT_HANDLE_POINTS];
    // Only the positions go through the page mapping; squares and circle are then drawn in fixed
    // canvas pixels, so the handles keep their size at every zoom.
    for (int32_t i = 0; i < count; i++)
        docview_page_point_to_canvas(view, page, points[2 * i], points[2 * i + 1], &px[i], &py[i]);
    // The caller left its dash pattern set; the handles need solid lines.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_line_width(cr, 1);
    set_selection_colour(cr, 0.9);
    // The line starts at resize handle 1. The rotate handle follows the resize handles in the
    // array, so its index is ANNOT_RESIZE_HANDLES.
    cairo_move_to(cr, px[1], py[1]);
    cairo_line_to(cr, px[ANNOT_RESIZE_HANDLES], py[ANNOT_RESIZE_HANDLES]);
    cairo_stroke(cr);
    for (int32_t i = 0; i < ANNOT_RESIZE_HANDLES; i++) {
        cairo_rectangle(cr, px[i] - 3.5, py[i] - 3.5, 7, 7);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_fill_preserve(cr);
        set_selection_colour(cr, 0.9);
        cairo_stroke(cr);
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, px[ANNOT_RESIZE_HANDLES], py[ANNOT_RESIZE_HANDLES], 4.5, 0, 2 * G_PI);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    set_selection_colour(cr, 0.9);
    cairo_stroke(cr);
}

/* Several items: each outlined at its own angle, then the group's bounds. */
static void draw_group_outlines(cairo_t *cr, DocView *view, int32_t page)
{
    cairo_set_dash(cr, SELECTION_DASH, 2, 0);
    cairo_set_line_width(cr, 1);
    set_selection_colour(cr, 0.75);
    for (int32_t i = 0; i < view->sel_pair_count; i++) {
        double x0, y0, x1, y1;
        float angle;
        int32_t item_page;
        const AnnotSelPair pair = view->sel_pairs[i];
        if (annot_item_box(view, pair.kind, pair.index, &x0, &y0, &x1, &y1, &angle, &item_page) &&
            item_page == page)
            canvas_path_rotated_box(cr, view, page, x0, y0, x1, y1, angle);
    }
    // All the item boxes are one path stroked once, so crossing outlines do not add up to a
    // stronger colour. The stroke also empties the path before the group's box is added.
    cairo_stroke(cr);
    double x0, y0, x1, y1;
    int32_t group_page;
    if (selection_group_bounds(view, &x0, &y0, &x1, &y1, &group_page) && group_page == page) {
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_line_width(cr, 1.5);
        set_selection_colour(cr, 0.95);
        canvas_path_rotated_box(cr, view, page, x0, y0, x1, y1, 0);
        cairo_stroke(cr);
    }
}

// Called by draw_page for ordinary pages, but for the drag page by canvas_draw after the dragged
// items, so that outlines and handles stay on top of them.
void draw_selection_outlines(cairo_t *cr, DocView *view, int32_t page)
{
    const int32_t count = selection_count(view);
    if (count == 0)
        return;
    cairo_save(cr);
    if (count > 1) {
        draw_group_outlines(cr, view, page);
        cairo_restore(cr);
        return;
    }
    cairo_set_dash(cr, SELECTION_DASH, 2, 0);
    cairo_set_line_width(cr, 1.5);
    set_selection_colour(cr, 0.9);
    const AnnotKind kind = view->primary_kind;
    const int32_t index = view->primary_index;
    double x0, y0, x1, y1;
    float angle;
    int32_t item_page;
    // The existence check comes before the list is indexed, as the primary index may no longer
    // name an item.
    if (kind == ANNOT_MARKUP && annot_item_exists(view, kind, index)) {
        const MarkupItem *markup = (const MarkupItem *)g_ptr_array_index(view->markups, index);
        for (int32_t r = 0; markup->page == page && markup->rects && r < markup->rect_count;
             r++) {
            double x, y, w, h;
            docview_page_rect_to_canvas(view, page, &markup->rects[r], &x, &y, &w, &h);
            cairo_rectangle(cr, x, y, w, h);
        }
        cairo_stroke(cr);
    } else if (kind != ANNOT_MARKUP &&
               annot_item_box(view, kind, index, &x0, &y0, &x1, &y1, &angle, &item_page) &&
               item_page == page && annot_primary_bounds(view, &x0, &y0, &x1, &y1, &item_page)) {
        // The corners are those of annot_primary_bounds, which ran last and overwrote the ones
        // from annot_item_box; the angle is still from annot_item_box.
        canvas_path_rotated_box(cr, view, page, x0, y0, x1, y1, angle);
        cairo_stroke(cr);
        if (annot_item_has_handles(view, kind, index))
            draw_handles(cr, view, page, x0, y0, x1, y1, angle);
    }
    cairo_restore(cr);
}

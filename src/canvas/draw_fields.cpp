/* Form-field values and frames, 3D-model placeholders and the watermark. */
#include <math.h>
#include <string.h>

#include "canvas/canvas_private.h"
#include "canvas/draw.h"
#include "canvas/draw_private.h"
#include "canvas/layout.h"
#include "canvas/modules.h"
#include "common/text.h"
#include "worker/doc_kind.h"
#include "worker/watermark.h"

/* ---- text ---- */

static void select_sans(cairo_t *cr, double size, bool bold)
{
    // The font is part of the cairo state, and every measurement below uses whatever font is
    // current. A caller therefore selects the font before it measures or fits a text, not after.
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The advance is the distance the pen moves, so it counts leading and trailing spaces that the ink
// width would leave out.
static double text_advance(cairo_t *cr, const char *text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    return extents.x_advance;
}

/* Shows text with its advance centred on x, on the baseline y. */
static void show_centred(cairo_t *cr, const char *text, double x, double y)
{
    cairo_move_to(cr, x - text_advance(cr, text) / 2, y);
    cairo_show_text(cr, text);
}

// Returns a new string for the caller to free, measured in the font now set on cr. Characters are
// dropped from the end one at a time until the rest plus "..." fits: "Hello" is tried as
// "Hell...", then "Hel...", and so on. A null text counts as empty.
char *draw_fit_text(cairo_t *cr, const char *text, double max_width)
{
    if (!text)
        text = "";
    if (text_advance(cr, text) <= max_width)
        return g_strdup(text);
    for (glong n = g_utf8_strlen(text, -1) - 1; n >= 0; n--) {
        // The precision of %.*s counts bytes while n counts characters, so the cut is converted to
        // a byte offset. That keeps a multi-byte character from being split.
        const int bytes = (int)(g_utf8_offset_to_pointer(text, n) - text);
        char *shortened = g_strdup_printf("%.*s...", bytes, text);
        // With no characters left the bare "..." is returned even if it is too wide, so a
        // non-empty text always ends inside the loop.
        if (n == 0 || text_advance(cr, shortened) <= max_width)
            return shortened;
        g_free(shortened);
    }
    // Reached only for an empty text with a negative max_width: n then starts at -1 and the loop
    // never runs.
    return g_strdup("...");
}

// Called back for one copy of the watermark text. x and y come unscaled with y pointing up, hence
// the scaling and the minus sign, whereas line->width was measured at the scaled font size and
// must not be scaled again. With x = 100, scale 1.5 and width 60 the text starts at 150 - 30 =
// 120.
void canvas_show_text_cb(double x, double y, void *data)
{
    const CanvasTextLine *line = (const CanvasTextLine *)data;
    cairo_move_to(line->cr, x * line->scale - 0.5 * line->width, -y * line->scale);
    cairo_show_text(line->cr, line->text);
}

/* ---- form fields ---- */

/* The canvas rectangle of a field, false for an index outside the page's
 * fields. */
static const FormWidget *field_on_canvas(DocView *view, int32_t page, int32_t index, double *x,
                                         double *y, double *w, double *h)
{
    // When the field is not found the four outputs stay unset, so callers must test the result
    // before using them.
    const FormWidget *field = docview_form_field(view, page, index);
    if (!field)
        return nullptr;
    const PageRect rect = {field->x0, field->y0, field->x1, field->y1};
    docview_page_rect_to_canvas(view, page, &rect, x, y, w, h);
    return field;
}

// The page and index alone are not enough: without an open form_editor the field counts as not
// being edited, and its value and focus frame are drawn as usual.
static bool field_in_editor(const DocView *view, int32_t page, int32_t index)
{
    return view->form_editor && view->edited_form_page == page &&
           view->edited_form_index == index;
}

void draw_edited_form_field(cairo_t *cr, DocView *view, int32_t page)
{
    double x, y, w, h;
    if (view->edited_form_page != page ||
        !field_on_canvas(view, page, view->edited_form_index, &x, &y, &w, &h))
        return;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

/* The value of a check box or radio button selects its on state. */
static bool field_is_on(const FormWidget *field, const char *value)
{
    // A field without an on state, or an edit without a value, counts as off.
    return field->on_state && value && strcmp(field->on_state, value) == 0;
}

/* As many copies of mask as value has characters; a new string. */
static char *masked_text(const char *value, const char *mask)
{
    GString *out = g_string_new(nullptr);
    // Counts characters, not bytes, so that an accented letter stored as two bytes yields one mask
    // and not two.
    for (glong n = g_utf8_strlen(value, -1); n > 0; n--)
        g_string_append(out, mask);
    return g_string_free(out, FALSE);
}

// The mark is laid out in the largest square that fits, centred in the field, so it keeps its
// shape in a wide box. For a field of 30 by 20, k is 20 and the square starts at x + 5; the stroke
// runs from (x + 9, y + 10) through (x + 13, y + 15) to (x + 21, y + 4).
static void draw_check_mark(cairo_t *cr, double x, double y, double w, double h)
{
    const double k = fmin(w, h);
    const double ox = x + (w - k) / 2, oy = y + (h - k) / 2;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    // Boxes with a side below 12.5 get the minimum width of 1.5, which keeps the mark visible when
    // zoomed out.
    cairo_set_line_width(cr, fmax(0.12 * k, 1.5));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, ox + 0.2 * k, oy + 0.5 * k);
    cairo_line_to(cr, ox + 0.4 * k, oy + 0.75 * k);
    cairo_line_to(cr, ox + 0.8 * k, oy + 0.2 * k);
    cairo_stroke(cr);
    cairo_restore(cr);
}

/* One character a cell of a comb field, with thin separators between the
 * cells. */
static void draw_comb_text(cairo_t *cr, const FormWidget *field, const char *value, double x,
                           double y, double w, double h)
{
    // The caller has checked that max_len is above zero; the division below depends on it. A width
    // of 120 with 6 cells gives cells of 20 with centres at 10, 30, 50 and so on.
    const int32_t cells = field->max_len;
    const double cell = w / cells;
    const double size = CLAMP(0.6 * h, 8.0, 14.0);
    select_sans(cr, size, false);
    // The baseline lies 0.35 of the font size below the middle, which makes the letters look
    // vertically centred. For h = 20 the size is 12 and the baseline is at y + 14.2.
    const double baseline = y + h / 2 + 0.35 * size;
    const char *p = value;
    // Characters beyond the last cell are not drawn, and a shorter value leaves the remaining
    // cells empty.
    for (int32_t i = 0; i < cells && *p; i++) {
        const char *next = g_utf8_next_char(p);
        g_autofree char *glyph = (field->flags & FORM_FLAG_PASSWORD)
                                     ? g_strdup("\u2022")
                                     : g_strndup(p, (gsize)(next - p));
        show_centred(cr, glyph, x + (i + 0.5) * cell, baseline);
        p = next;
    }
    cairo_save(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.4);
    cairo_set_line_width(cr, 1);
    // Starts at 1 and stops before cells, so only inner boundaries get a line; a single cell gets
    // none.
    for (int32_t i = 1; i < cells; i++) {
        cairo_move_to(cr, x + i * cell, y);
        cairo_line_to(cr, x + i * cell, y + h);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

/* Line by line from the top, as many lines as reach at most half a line
 * below the field. */
static void draw_multiline_text(cairo_t *cr, DocView *view, const char *value, double x,
                                double y, double h)
{
    // Unlike the other text fields the size follows the zoom and not the field height, within
    // limits: 11 at scale 1, but 13 at scale 1.5, where 16.5 is cut.
    const double size = CLAMP(11.0 * view->scale, 8.0, 13.0);
    const double line_height = 1.25 * size;
    select_sans(cr, size, false);
    g_auto(GStrv) lines = g_strsplit(value, "\n", -1);
    for (int32_t i = 0; lines[i]; i++) {
        const double top = y + i * line_height;
        // With h = 40 and a line height of 13.75 the limit is 46.875: the third line ends at 41.25
        // and is drawn, the fourth would end at 55 and is not.
        if (top + line_height > y + h + line_height / 2)
            break;
        // Removes trailing white space in place, including the carriage return that a "\r\n" line
        // end leaves behind after the split.
        g_strchomp(lines[i]);
        cairo_move_to(cr, x + 2, top + size);
        cairo_show_text(cr, lines[i]);
    }
}

static void draw_single_line_text(cairo_t *cr, const FormWidget *field, const char *value,
                                  double x, double y, double w, double h)
{
    const double size = CLAMP(0.6 * h, 8.0, 14.0);
    select_sans(cr, size, false);
    g_autofree char *shown = (field->flags & FORM_FLAG_PASSWORD) ? masked_text(value, "*")
                                                                 : g_strdup(value);
    const double advance = text_advance(cr, shown);
    // Alignment 1 centres, 2 sets right, and any other value sets left. For w = 100 and an advance
    // of 40 the text starts at x + 30, x + 58 or x + 2. Nothing is clipped, so a longer text runs
    // over the field's edge.
    double left = x + 2;
    if (field->align == 1)
        left = x + (w - advance) / 2;
    else if (field->align == 2)
        left = x + w - 2 - advance;
    cairo_move_to(cr, left, y + h / 2 + 0.35 * size);
    cairo_show_text(cr, shown);
}

static void draw_field_text(cairo_t *cr, DocView *view, const FormWidget *field,
                            const char *value, double x, double y, double w, double h)
{
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The order matters: comb wins over multiline, but only with a usable cell count, since the
    // cell width is w / max_len. A value containing a newline is drawn in lines even if the field
    // lacks the multiline flag.
    if ((field->flags & FORM_FLAG_COMB) && field->max_len > 0)
        draw_comb_text(cr, field, value, x, y, w, h);
    else if ((field->flags & FORM_FLAG_MULTILINE) || strchr(value, '\n'))
        draw_multiline_text(cr, view, value, x, y, h);
    else
        draw_single_line_text(cr, field, value, x, y, w, h);
    cairo_restore(cr);
}

// Each pending edit is painted over what is already on the canvas: first a white rectangle hides
// the old content, then the new value goes on top. This has to run after the page itself is drawn.
void draw_form_values(cairo_t *cr, DocView *view, int32_t page)
{
    for (guint i = 0; view->form_edits && i < view->form_edits->len; i++) {
        const FormValue *edit = (const FormValue *)g_ptr_array_index(view->form_edits, i);
        double x, y, w, h;
        if (edit->page != page || field_in_editor(view, page, edit->field_index))
            continue;
        const FormWidget *field = field_on_canvas(view, page, edit->field_index, &x, &y, &w, &h);
        if (!field)
            continue;
        // An edit without a value still wipes the field, so a cleared field shows as blank.
        const char *value = edit->value ? edit->value : "";
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x, y, w, h);
        cairo_fill(cr);
        if (field->type == FORM_TYPE_CHECK_BOX) {
            if (field_is_on(field, value))
                draw_check_mark(cr, x, y, w, h);
        } else if (field->type == FORM_TYPE_RADIO_BUTTON) {
            if (field_is_on(field, value)) {
                cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
                // The fill above has emptied the path, so no line joins an earlier point to the
                // arc. In a field of 20 by 20 the dot has a radius of 5.6.
                cairo_arc(cr, x + w / 2, y + h / 2, 0.28 * fmin(w, h), 0, 2 * G_PI);
                cairo_fill(cr);
            }
        } else {
            draw_field_text(cr, view, field, value, x, y, w, h);
        }
    }
}

void draw_required_markers(cairo_t *cr, DocView *view, int32_t page)
{
    if (!doc_kind_supports(view->doc_kind, DOC_CAP_FORMS))
        return;
    const PageSlot *slot = &view->pages[page];
    for (int32_t i = 0; slot->form_widgets && i < slot->form_widget_count; i++) {
        const FormWidget *field = &slot->form_widgets[i];
        // Hidden fields and optional ones are passed over, as are push buttons and signature
        // fields even when flagged as required.
        if (field->hidden || !(field->flags & FORM_FLAG_REQUIRED) ||
            field->type == FORM_TYPE_PUSH_BUTTON || field->type == FORM_TYPE_SIGNATURE)
            continue;
        const char *value = forms_field_value(view, page);
        if (value && value[0] && strcmp(value, "Off") != 0)
            continue;
        double x, y, w, h;
        field_on_canvas(view, page, i, &x, &y, &w, &h);
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
        select_sans(cr, 12, true);
        // The star stands just outside the right edge, near the top, so it does not cover the
        // field's content.
        cairo_move_to(cr, x + w + 1, y + 10);
        cairo_show_text(cr, "*");
        cairo_restore(cr);
    }
}

/* A frame inside the field's rectangle, inset by half its line width. */
static void frame_field(cairo_t *cr, DocView *view, int32_t page, int32_t index, bool visible_only,
                        const double rgba[4], double line, double dash)
{
    double x, y, w, h;
    const FormWidget *field = field_on_canvas(view, page, index, &x, &y, &w, &h);
    if (!field || (visible_only && field->hidden))
        return;
    cairo_save(cr);
    cairo_set_source_rgba(cr, rgba[0], rgba[1], rgba[2], rgba[3]);
    cairo_set_line_width(cr, line);
    // A dash of 4 gives strokes of 4 with gaps of 2; zero leaves the line solid. The restore below
    // also resets the dash for later drawing.
    if (dash > 0) {
        const double dashes[2] = {dash, dash / 2};
        cairo_set_dash(cr, dashes, 2, 0);
    }
    // A stroke straddles its path, so the inset keeps all of it inside the field. With a line of 2
    // on a field 100 wide, the path is 98 wide and starts at x + 1.
    cairo_rectangle(cr, x + line / 2, y + line / 2, w - line, h - line);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void draw_hovered_form_field(cairo_t *cr, DocView *view, int32_t page)
{
    static constexpr double blue[4] = {0.2, 0.5, 1, 0.9};
    if (view->hover_form_page == page)
        frame_field(cr, view, page, view->hover_form_index, true, blue, 1.5, 0);
}

void draw_focused_form_field(cairo_t *cr, DocView *view, int32_t page)
{
    static constexpr double orange[4] = {0.95, 0.6, 0.1, 1.0};
    // The frame is left out while the field's editor is open.
    if (view->focused_form_page == page && !field_in_editor(view, page, view->focused_form_index))
        frame_field(cr, view, page, view->focused_form_index, true, orange, 2, 4);
}

void draw_alerted_form_field(cairo_t *cr, DocView *view, int32_t page)
{
    static constexpr double red[4] = {0.9, 0.15, 0.15, 1.0};
    // Passes false for visible_only, so unlike hover and focus an alert also frames a hidden
    // field.
    if (view->alert_form_page == page)
        frame_field(cr, view, page, view->alert_form_index, false, red, 2, 0);
}

/* ---- 3D models ---- */

/* "3D Model" with the item's state below it, in the item's rectangle. */
static void draw_model3d_placeholder(cairo_t *cr, const Model3DItem *item, double x, double y,
                                     double w, double h)
{
    cairo_set_source_rgb(cr, 0.25, 0.3, 0.4);
    select_sans(cr, 13, true);
    show_centred(cr, _("3D Model"), x + w / 2, y + h / 2 - 6);
    // An error takes precedence over a pending load.
    const char *state = item->error          ? item->error
                        : item->load_pending ? _("loading...")
                                             : _("content not available");
    select_sans(cr, 11, false);
    // Leaves 8 on each side. The size 11 font must already be selected, because the fitting
    // measures with the current font.
    g_autofree char *shown = draw_fit_text(cr, state, w - 16);
    show_centred(cr, shown, x + w / 2, y + h / 2 + 10);
    if (item->error) {
        cairo_set_source_rgb(cr, 0.45, 0.48, 0.56);
        select_sans(cr, 10, false);
        show_centred(cr, _("click for details"), x + w / 2, y + h / 2 + 26);
    }
}

void draw_model3d_placeholders(cairo_t *cr, DocView *view, int32_t page)
{
    if (!doc_kind_supports(view->doc_kind, DOC_CAP_MODEL3D))
        return;
    const PageSlot *slot = &view->pages[page];
    for (int32_t i = 0; slot->media && i < slot->media_count; i++) {
        const Model3DItem *item = &slot->media[i];
        const PageRect rect = {item->x0, item->y0, item->x1, item->y1};
        double x, y, w, h;
        docview_page_rect_to_canvas(view, page, &rect, &x, &y, &w, &h);
        cairo_save(cr);
        cairo_rectangle(cr, x, y, w, h);
        // Keeps the placeholder's text inside a small item. The restore at the end of each round
        // lifts the clip; otherwise the clips would intersect and later items would vanish.
        cairo_clip(cr);
        if (item->loaded && item->data) {
            /* The 3D module draws the model it holds; its frames are its
             * own, found by the item. */
            model3d_draw_begin(cr);
            if (model3d_has_frame(item))
                model3d_draw_frame(cr, 0, x, y, w, h);
            model3d_draw_end(cr);
        } else {
            draw_model3d_placeholder(cr, item, x, y, w, h);
        }
        cairo_restore(cr);
    }
}

/* ---- watermark ---- */

void draw_watermark(cairo_t *cr, DocView *view, int32_t page)
{
    const WatermarkSpec *spec = view->watermark;
    if (!spec || !spec->text || !spec->text[0] || !watermark_on_page(view))
        return;
    const PageSlot *slot = &view->pages[page];
    cairo_save(cr);
    if (spec->multi_line) {
        // Set before the translation and rotation, so the clip is the upright page rectangle and
        // copies of the text do not spill onto neighbouring pages.
        cairo_rectangle(cr, slot->x, slot->y, slot->disp_width, slot->disp_height);
        cairo_clip(cr);
    }
    cairo_translate(cr, slot->x + slot->disp_width / 2, slot->y + slot->disp_height / 2);
    // Moving the origin to the page centre first makes the text turn about that centre. Positive
    // cairo angles turn clockwise here because y points down; the minus sign makes a positive
    // spec->angle turn counter-clockwise, so 45 rises to the right.
    cairo_rotate(cr, -spec->angle * G_PI / 180);
    cairo_select_font_face(cr, watermark_font_family(spec->font_code), CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, view->scale * spec->size);
    cairo_set_source_rgba(cr, spec->r, spec->g, spec->b, spec->opacity);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, spec->text, &extents);
    if (spec->multi_line) {
        // The layout works in page points, so the measured advance is divided by the scale: 300
        // pixels at scale 1.5 are passed as 200. The callback gets the pixel width through line,
        // which lives on the stack and is valid only during the call.
        CanvasTextLine line = {cr, spec->text, view->scale, extents.x_advance};
        watermark_draw_lines(spec, extents.x_advance / view->scale, slot->width_pt,
                             slot->height_pt, canvas_show_text_cb, &line);
    } else {
        // Centres the ink box, not the advance, on the origin. With x_bearing 2, width 100,
        // y_bearing -30 and height 40 the text starts at (-52, 10), and its ink spans -50 to 50
        // and -20 to 20.
        cairo_move_to(cr, -(extents.x_bearing + extents.width / 2),
                      -(extents.y_bearing + extents.height / 2));
        cairo_show_text(cr, spec->text);
    }
    cairo_restore(cr);
}

/*
 * Builds the PDF operators that stamp a text across a page and hangs them on that page as one more
 * content stream. The text is converted to escaped CP1252 once, its width is measured from the
 * UTF-8 original, and a matrix puts the origin at the middle of the page as displayed. A
 * WatermarkLine carries the output buffer, width and escaped text to whichever path writes a line,
 * direct or through the callback. The page's resources are filled in first and its content array
 * is replaced last.
 */
#include "worker/watermark.h"

#include "worker/appear.h"

#include <string.h>

/* ---- hooks of the absent watermark module ---- */

void watermark_draw_lines(const WatermarkSpec *, double, double, double, WatermarkLineFn, void *)
{
}

int32_t watermark_page_in_range(const char *, int32_t)
{
    return 0;
}

/* ---- the writer ---- */

char *watermark_pdf_text(const char *utf8)
{
    g_autofree char *converted = nullptr;
    if (utf8)
        converted = g_convert_with_fallback(utf8, -1, "CP1252", "UTF-8", "?", nullptr, nullptr,
                                            nullptr);
    // Null input and a failed conversion both end up here as "?", so the loop has a string to
    // walk.
    const char *bytes = converted ? converted : "?";
    GString *out = g_string_sized_new(strlen(bytes) + 8);
    for (const char *p = bytes; *p; p++) {
        // A bare parenthesis or backslash would change where the PDF string ends or how it reads:
        // "a(b)" becomes "a\(b\)".
        if (*p == '(' || *p == ')' || *p == '\\')
            g_string_append_c(out, '\\');
        g_string_append_c(out, *p);
    }
    return g_string_free(out, FALSE);
}

/* The engine's base-14 font of a four-letter font code. */
static const char *base14_name(const char *font_code)
{
    static constexpr struct {
        const char *code, *font;
    } fonts[] = {{"HeBo", "Helvetica-Bold"}, {"TiRo", "Times-Roman"}, {"Cour", "Courier"}};
    // The limit of 8 reaches past the terminator of these codes, so only an exact match counts;
    // "HeBoX" falls through to Helvetica.
    for (const auto &f : fonts)
        if (strncmp(font_code, f.code, 8) == 0)
            return f.font;
    return "Helvetica";
}

/* The advance of the UTF-8 text in the font at size 1. */
static double text_advance(fz_context *ctx, fz_font *font, const char *utf8)
{
    // g_utf8_next_char trusts the lead byte, so a broken sequence could step over the terminator;
    // such text measures 0 instead.
    if (!utf8 || !g_utf8_validate(utf8, -1, nullptr))
        return 0;
    double width = 0;
    for (const char *p = utf8; *p; p = g_utf8_next_char(p))
        width += fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, (int)g_utf8_get_char(p)),
                                  0);
    return width;
}

// Borrows everything it points to, so it is valid only while watermark_apply runs.
struct WatermarkLine {
    fz_context *ctx;
    fz_buffer *buf;
    double length;
    const char *text; /* escaped */
};

static void append_line(const WatermarkLine *line, double x, double y)
{
    // Tm sets an absolute position inside its own BT ... ET, so one line's place never depends on
    // the line before.
    fz_append_printf(line->ctx, line->buf, "BT 1 0 0 1 %g %g Tm (%s) Tj ET\n", x, y, line->text);
}

void watermark_emit_line(double x, double y, void *line_ctx)
{
    // The x received is the middle of the line, while append_line wants its left end: x 100 with
    // length 42 starts at 79.
    const WatermarkLine *line = (const WatermarkLine *)line_ctx;
    append_line(line, x - line->length / 2, y);
}

/* The page's own /Resources, made from what it inherits when it has none. */
static pdf_obj *own_resources(fz_context *ctx, pdf_document *doc, pdf_obj *page_obj)
{
    pdf_obj *res = pdf_dict_get(ctx, page_obj, PDF_NAME(Resources));
    if (res)
        return res;
    // A page's own /Resources replaces the inherited one entirely, so the new dictionary must
    // start with the inherited entries or the old content would lose its fonts and images.
    pdf_obj *inherited = pdf_dict_get_inheritable(ctx, page_obj, PDF_NAME(Resources));
    res = inherited ? pdf_copy_dict(ctx, inherited) : pdf_new_dict(ctx, doc, 2);
    // The page takes over the reference; the caller gets a borrowed pointer.
    pdf_dict_put_drop(ctx, page_obj, PDF_NAME(Resources), res);
    return res;
}

void watermark_apply(fz_context *ctx, pdf_document *doc, pdf_page *page, const WatermarkSpec *spec)
{
    // These are assigned inside fz_try, which is built on setjmp; without volatile their values
    // could be indeterminate in fz_always after an error. Null marks what was not yet created.
    char *volatile text = nullptr;
    fz_font *volatile font = nullptr;
    fz_buffer *volatile content = nullptr;
    pdf_obj *volatile font_ref = nullptr;
    pdf_obj *volatile q_ref = nullptr;
    pdf_obj *volatile big_q_ref = nullptr;
    pdf_obj *volatile mark_ref = nullptr;
    fz_try(ctx)
    {
        text = watermark_pdf_text(spec->text);
        font = fz_new_base14_font(ctx, base14_name(spec->font_code));
        // Advances are for size 1, so 3.5 at size 12 gives 42. Empty or invalid text measures 0
        // and takes the font size as its length.
        double length = MAX(spec->size, text_advance(ctx, font, spec->text) * spec->size);

        fz_rect bounds = pdf_bound_page(ctx, page, FZ_MEDIA_BOX);
        float w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
        fz_matrix page_ctm;
        pdf_page_transform(ctx, page, nullptr, &page_ctm);
        // Applied in this order: rotate about the origin, move to the page centre with y upward,
        // flip to the engine's y-down page space, then go back to the PDF's user space. With h
        // 800, an unrotated point 100 above the centre goes from y 500 to 300. The inverse also
        // undoes the page's own rotation.
        fz_matrix m = fz_rotate((float)spec->angle);
        m = fz_concat(m, fz_translate(w / 2, h / 2));
        m = fz_concat(m, fz_make_matrix(1, 0, 0, -1, 0, h));
        m = fz_concat(m, fz_invert_matrix(page_ctm));

        content = fz_new_buffer(ctx, 4096);
        fz_append_printf(ctx, content,
                         "/Artifact <</Type /Pagination /Subtype /Watermark>> BDC\nq\n"
                         "%g %g %g %g %g %g cm\n",
                         m.a, m.b, m.c, m.d, m.e, m.f);
        fz_append_printf(ctx, content, "/PVWmGS gs\n%g %g %g rg\n/PVWmF %g Tf\n", spec->r,
                         spec->g, spec->b, spec->size);
        WatermarkLine line = {ctx, content, length, text};
        if (spec->multi_line)
            watermark_draw_lines(spec, length, w, h, watermark_emit_line, &line);
        else
            append_line(&line, -length / 2, -0.35 * spec->size);
        fz_append_string(ctx, content, "Q\nEMC\n");

        pdf_obj *res = own_resources(ctx, doc, page->obj);
        font_ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
        pdf_dict_putp(ctx, res, "Font/PVWmF", font_ref);
        pdf_obj *gs = pdf_new_dict(ctx, doc, 2);
        // The dictionary is handed over while still empty; the resources then own it, and gs stays
        // usable for the two opacity entries, fill and stroke.
        pdf_dict_putp_drop(ctx, res, "ExtGState/PVWmGS", gs);
        pdf_dict_put_real(ctx, gs, PDF_NAME(ca), spec->opacity);
        pdf_dict_put_real(ctx, gs, PDF_NAME(CA), spec->opacity);

        // The old content may leave its matrix or colours changed; this pair restores the initial
        // state before the mark is drawn.
        q_ref = appear_new_stream(ctx, doc, "q\n");
        big_q_ref = appear_new_stream(ctx, doc, "Q\n");
        mark_ref = pdf_add_stream(ctx, doc, content, nullptr, 0);

        pdf_obj *old = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
        // Contents may be an array, a single stream or missing. Two old streams give five entries:
        // q, both streams, Q and the mark.
        int old_count = pdf_is_array(ctx, old) ? pdf_array_len(ctx, old) : old ? 1 : 0;
        pdf_obj *contents = pdf_new_array(ctx, doc, old_count + 3);
        pdf_array_push(ctx, contents, q_ref);
        if (pdf_is_array(ctx, old)) {
            for (int i = 0; i < old_count; i++)
                pdf_array_push(ctx, contents, pdf_array_get(ctx, old, i));
        } else if (old) {
            pdf_array_push(ctx, contents, old);
        }
        pdf_array_push(ctx, contents, big_q_ref);
        pdf_array_push(ctx, contents, mark_ref);
        // Done last, so an error in an earlier step leaves the page's old Contents entry in place.
        pdf_dict_put_drop(ctx, page->obj, PDF_NAME(Contents), contents);
    }
    fz_always(ctx)
    {
        g_free(text);
        fz_drop_font(ctx, font);
        fz_drop_buffer(ctx, content);
        pdf_drop_obj(ctx, font_ref);
        pdf_drop_obj(ctx, q_ref);
        pdf_drop_obj(ctx, big_q_ref);
        pdf_drop_obj(ctx, mark_ref);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

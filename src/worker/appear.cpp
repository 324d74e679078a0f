/*
 * Writes the drawing operators of text-markup annotations and reads page content to count the q
 * operators it leaves open. For markup, each rectangle becomes path operators whose points pass
 * through one matrix and widen one shared box; that box, padded, then serves as both the
 * annotation's /Rect and the bounds of its appearance. The count works on lexer tokens without
 * running the content, and feeds q and Q to the two depth functions. Both jobs catch engine errors
 * themselves, while the path helpers and the stream maker let them propagate, so those need a try
 * frame around them.
 */
#include "worker/appear.h"

#include <float.h>
#include <string.h>

/* ---- path pieces ---- */

static void box_grow(double box[4], fz_point p)
{
    // The caller starts the box inverted (minimum at DBL_MAX, maximum at -DBL_MAX), so the first
    // point sets all four sides.
    box[0] = MIN(box[0], (double)p.x);
    box[1] = MIN(box[1], (double)p.y);
    box[2] = MAX(box[2], (double)p.x);
    box[3] = MAX(box[3], (double)p.y);
}

void appear_move_line(fz_context *ctx, fz_buffer *buf, fz_matrix m, double box[4], double x,
                      double y, char op)
{
    fz_point p = fz_transform_point(fz_make_point((float)x, (float)y), m);
    box_grow(box, p);
    fz_append_printf(ctx, buf, "%g %g %c\n", p.x, p.y, op);
}

void appear_curve_to(fz_context *ctx, fz_buffer *buf, fz_matrix m, double box[4], double x1,
                     double y1, double x2, double y2, double x3, double y3)
{
    fz_point a = fz_transform_point(fz_make_point((float)x1, (float)y1), m);
    fz_point b = fz_transform_point(fz_make_point((float)x2, (float)y2), m);
    fz_point c = fz_transform_point(fz_make_point((float)x3, (float)y3), m);
    // A cubic curve stays within the hull of its end and control points, so growing by the control
    // points covers it without solving for its extremes.
    box_grow(box, a);
    box_grow(box, b);
    box_grow(box, c);
    fz_append_printf(ctx, buf, "%g %g %g %g %g %g c\n", a.x, a.y, b.x, b.y, c.x, c.y);
}

/* ---- text-markup appearances ---- */

/* The path of one markup rectangle for the item's kind. */
static void markup_rect_path(fz_context *ctx, fz_buffer *buf, fz_matrix m, double box[4],
                             MarkupKind kind, const PageRect &r)
{
    double x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
    double h = y1 - y0, w = x1 - x0;
    switch (kind) {
    case MARKUP_UNDERLINE:
    case MARKUP_STRIKEOUT: {
        // With y down, y1 is the bottom edge: for y0 = 100 and y1 = 120 an underline lies at 118.4
        // and a strikeout at 110.
        double t = kind == MARKUP_UNDERLINE ? y1 - 0.08 * h : (y0 + y1) / 2;
        appear_move_line(ctx, buf, m, box, x0, t, 'm');
        appear_move_line(ctx, buf, m, box, x1, t, 'l');
        fz_append_string(ctx, buf, "S\n");
        break;
    }
    case MARKUP_SQUIGGLY: {
        double t = y1 - 0.08 * h;
        double a = MAX(0.1 * h, 1.0);
        double step = MAX(3 * a, 4.0) * 0.5;
        // Rounding down, with at least one segment, lets the zigzag end exactly at x1. For h = 20
        // and w = 30, a is 2, step is 3 and n is 10, so the points alternate 2 above and 2 below
        // t. A rectangle narrower than step gets a single slanted line.
        int n = (int)MAX(w / step, 1.0);
        appear_move_line(ctx, buf, m, box, x0, t, 'm');
        for (int j = 1; j <= n; j++)
            appear_move_line(ctx, buf, m, box, x0 + j * w / n, j % 2 ? t - a : t + a, 'l');
        fz_append_string(ctx, buf, "S\n");
        break;
    }
    case MARKUP_HIGHLIGHT:
    default: {
        // The corner radius is a tenth of the height, at most 2 and at most half of either side,
        // so opposite corners never overlap: h = 12 gives 1.2, h = 30 gives 2 if w is at least 4.
        // A negative size gives 0, hence square corners.
        double r_ = MAX(0.0, MIN(MIN(0.5 * h, 0.5 * w), MIN(0.1 * h, 2.0)));
        // Distance of the control points from the arc's ends that makes a cubic curve come close
        // to a quarter circle.
        double k = 0.5523 * r_;
        appear_move_line(ctx, buf, m, box, x0 + r_, y0, 'm');
        appear_move_line(ctx, buf, m, box, x1 - r_, y0, 'l');
        appear_curve_to(ctx, buf, m, box, x1 - r_ + k, y0, x1, y0 + r_ - k, x1, y0 + r_);
        appear_move_line(ctx, buf, m, box, x1, y1 - r_, 'l');
        appear_curve_to(ctx, buf, m, box, x1, y1 - r_ + k, x1 - r_ + k, y1, x1 - r_, y1);
        appear_move_line(ctx, buf, m, box, x0 + r_, y1, 'l');
        appear_curve_to(ctx, buf, m, box, x0 + r_ - k, y1, x0, y1 - r_ + k, x0, y1 - r_);
        appear_move_line(ctx, buf, m, box, x0, y0 + r_, 'l');
        appear_curve_to(ctx, buf, m, box, x0, y0 + r_ - k, x0 + r_ - k, y0, x0 + r_, y0);
        fz_append_string(ctx, buf, "f\n");
        break;
    }
    }
}

void appear_text_markup(fz_context *ctx, pdf_document *doc, pdf_page *page, pdf_annot *annot,
                        const MarkupItem *item)
{
    // Volatile because both are assigned inside the try frame and read after a possible longjmp
    // out of it.
    fz_buffer *volatile buf = nullptr;
    pdf_obj *volatile res = nullptr;
    fz_try(ctx)
    {
        fz_matrix page_ctm;
        pdf_page_transform(ctx, page, nullptr, &page_ctm);
        // page_ctm leads from PDF user space to page space; the item's rectangles are in page
        // space, so the content stream needs the inverse.
        fz_matrix m = fz_invert_matrix(page_ctm);
        double box[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
        buf = fz_new_buffer(ctx, 256);
        res = pdf_new_dict(ctx, doc, 1);
        float r = (float)item->r, g = (float)item->g, b = (float)item->b;
        bool highlight = item->kind == MARKUP_HIGHLIGHT;
        if (highlight) {
            pdf_obj *gs = pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 1);
            // The key must match the name in the "/H gs" operator below. Multiply blending keeps
            // dark text readable under the colour.
            pdf_obj *h = pdf_dict_puts_dict(ctx, gs, "H", 4);
            pdf_dict_put(ctx, h, PDF_NAME(Type), PDF_NAME(ExtGState));
            pdf_dict_put(ctx, h, PDF_NAME(BM), PDF_NAME(Multiply));
            pdf_dict_put_real(ctx, h, PDF_NAME(CA), 0.55);
            pdf_dict_put_real(ctx, h, PDF_NAME(ca), 0.55);
            fz_append_string(ctx, buf, "/H gs\n");
            fz_append_printf(ctx, buf, "%g %g %g rg\n", r, g, b);
        } else {
            // These kinds are stroked, so they set the stroke colour with RG; the highlight is
            // filled and uses rg.
            fz_append_printf(ctx, buf, "%g %g %g RG\n", r, g, b);
            fz_append_printf(ctx, buf, "%g w\n1 j\n", item->width);
        }
        if (!item->rects || item->rect_count <= 0)
            fz_throw(ctx, FZ_ERROR_ARGUMENT, "empty text markup appearance");
        for (int32_t i = 0; i < item->rect_count; i++)
            markup_rect_path(ctx, buf, m, box, item->kind, item->rects[i]);
        if (box[0] > box[2])
            fz_throw(ctx, FZ_ERROR_ARGUMENT, "empty text markup appearance");
        // The box holds only the path's points, and a stroke reaches half its width beyond them: a
        // width of 2 gives a margin of 1.5. A filled highlight needs just the half-point margin.
        float grow = highlight ? 0.5f : (float)(0.5 * item->width + 0.5);
        fz_rect rect = fz_make_rect((float)box[0] - grow, (float)box[1] - grow,
                                    (float)box[2] + grow, (float)box[3] + grow);
        // /Rect and the appearance's bounds are the same rectangle under an identity matrix, so a
        // viewer draws the stream unscaled and in place.
        pdf_dict_put_rect(ctx, pdf_annot_obj(ctx, annot), PDF_NAME(Rect), rect);
        pdf_set_annot_appearance(ctx, annot, "N", nullptr, fz_identity, rect, res, buf);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, res);
    }
    fz_catch(ctx) fz_report_error(ctx);
}

// The buffer is dropped on success and failure alike, and an error is passed on, so the caller
// must be inside a try frame of its own.
pdf_obj *appear_new_stream(fz_context *ctx, pdf_document *doc, const char *text)
{
    fz_buffer *buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)text, strlen(text));
    pdf_obj *volatile stream = nullptr;
    fz_try(ctx) stream = pdf_add_stream(ctx, doc, buf, nullptr, 0);
    fz_always(ctx) fz_drop_buffer(ctx, buf);
    fz_catch(ctx) fz_rethrow(ctx);
    return stream;
}

/* ---- graphics-state depth ---- */

void appear_on_save(int32_t *depth)
{
    (*depth)++;
}

void appear_on_restore(int32_t *depth)
{
    // A Q without an open q is ignored rather than counted below zero: "Q q" leaves 1 open, not 0.
    if (*depth > 0)
        (*depth)--;
}

static bool is_space(int c)
{
    // The six white-space bytes of PDF syntax, NUL included. EOF is not among them, so callers
    // test for it separately.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}

/* Skips the data of an inline image after its ID keyword: up to and with the
 * first EI that has white space before it and white space or the end after. */
static void skip_inline_image(fz_context *ctx, fz_stream *stm)
{
    fz_read_byte(ctx, stm); /* the white space that ends ID */
    // Starting with spaces lets an EI right at the start of the data end an empty image.
    int before = ' ', prev = ' ';
    for (int c = fz_read_byte(ctx, stm); c != EOF; c = fz_read_byte(ctx, stm)) {
        if (c == 'I' && prev == 'E' && is_space(before)) {
            // Peeking leaves the following byte to the lexer. The white space demanded on both
            // sides keeps most chance "EI" pairs in binary data from ending the image early.
            int next = fz_peek_byte(ctx, stm);
            if (next == EOF || is_space(next))
                return;
        }
        before = prev;
        prev = c;
    }
}

int32_t appear_unbalanced_q(fz_context *ctx, pdf_document *doc, pdf_page *page, pdf_obj *contents)
{
    (void)page; /* the count needs no resources: operators are read, not run */
    fz_stream *volatile stm = nullptr;
    pdf_lexbuf buf;
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    volatile int32_t depth = 0;
    fz_try(ctx)
    {
        // Several content streams are read as one, so a q in one stream is matched by a Q in a
        // later one.
        stm = pdf_open_contents_stream(ctx, doc, contents);
        int32_t open = 0;
        for (;;) {
            // The lexer returns strings and names as tokens of their own, so the q in "(q)" or
            // "/q" is not taken for an operator.
            pdf_token token = pdf_lex(ctx, stm, &buf);
            if (token == PDF_TOK_EOF)
                break;
            if (token == PDF_TOK_ERROR)
                fz_throw(ctx, FZ_ERROR_SYNTAX, "syntax error in page content");
            if (token != PDF_TOK_KEYWORD)
                continue;
            // For "q q Q" the count ends at 1. After ID the stream stands at raw image bytes,
            // which must be skipped before the next pdf_lex call, or they would be read as
            // operators or syntax errors.
            if (strcmp(buf.scratch, "q") == 0)
                appear_on_save(&open);
            else if (strcmp(buf.scratch, "Q") == 0)
                appear_on_restore(&open);
            else if (strcmp(buf.scratch, "ID") == 0)
                skip_inline_image(ctx, stm);
        }
        // Stored only once the whole content has been read, so a partial count never gets out.
        depth = open;
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &buf);
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        depth = 0;
    }
    return depth;
}

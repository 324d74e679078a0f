#include "worker/source_parse.h"

#include <limits.h>

/* The lexer's buffer grows from this size as long tokens need. */
constexpr int LEXBUF_SIZE = PDF_LEXBUF_SMALL;

namespace {

/* After a leading integer: "gen R" makes it a reference, the end of the
 * text leaves it an integer. Raises on anything else. */
pdf_obj *integer_or_reference(fz_context *ctx, pdf_document *doc, fz_stream *stm,
                              pdf_lexbuf *lb, int64_t first)
{
    pdf_token tok = pdf_lex(ctx, stm, lb);
    if (tok == PDF_TOK_EOF)
        return pdf_new_int(ctx, first);
    if (tok != PDF_TOK_INT)
        fz_throw(ctx, FZ_ERROR_SYNTAX, "unexpected text after the object");
    int64_t gen = lb->i;
    if (pdf_lex(ctx, stm, lb) != PDF_TOK_R)
        fz_throw(ctx, FZ_ERROR_SYNTAX, "unexpected text after the object");
    if (first <= 0 || first > INT_MAX || gen < 0 || gen > UINT16_MAX)
        fz_throw(ctx, FZ_ERROR_SYNTAX, "invalid object reference");
    if (pdf_lex(ctx, stm, lb) != PDF_TOK_EOF)
        fz_throw(ctx, FZ_ERROR_SYNTAX, "unexpected text after the object");
    return pdf_new_indirect(ctx, doc, (int)first, (int)gen);
}

} // namespace

pdf_obj *source_parse_object(fz_context *ctx, pdf_document *doc, const char *text, size_t len)
{
    fz_stream *volatile stm = nullptr;
    pdf_obj *volatile obj = nullptr;
    pdf_lexbuf lb;
    pdf_lexbuf_init(ctx, &lb, LEXBUF_SIZE);
    fz_try(ctx)
    {
        stm = fz_open_memory(ctx, (const unsigned char *)text, len);
        obj = pdf_parse_stm_obj(ctx, doc, stm, &lb);
        if (pdf_is_int(ctx, obj) && !pdf_is_indirect(ctx, obj)) {
            int64_t first = pdf_to_int64(ctx, obj);
            pdf_drop_obj(ctx, obj);
            obj = nullptr;
            obj = integer_or_reference(ctx, doc, stm, &lb, first);
        } else if (pdf_lex(ctx, stm, &lb) != PDF_TOK_EOF) {
            fz_throw(ctx, FZ_ERROR_SYNTAX, "unexpected text after the object");
        }
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &lb);
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, obj);
        fz_rethrow(ctx);
    }
    return obj;
}

bool source_edit_keeps_kind(fz_context *ctx, pdf_obj *old, pdf_obj *value)
{
    /* An object whose value is a reference is neither: the type tests
     * would look through it. */
    if (pdf_is_indirect(ctx, old))
        return true;
    if (pdf_is_dict(ctx, old))
        return !pdf_is_indirect(ctx, value) && pdf_is_dict(ctx, value);
    if (pdf_is_array(ctx, old))
        return !pdf_is_indirect(ctx, value) && pdf_is_array(ctx, value);
    return true;
}

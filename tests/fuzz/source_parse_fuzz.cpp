/* libFuzzer target: the parser of edited PDF object texts on arbitrary bytes
 * (built by scripts/fuzz_source with the address and undefined-behaviour
 * sanitizers). Whatever it accepts must print and parse back to the same
 * printed text, and keep its own kind. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "worker/source_parse.h"

namespace {

fz_context *ctx;
pdf_document *doc;

void quiet(void *, const char *)
{
}

/* The object printed as the source window shows it (fz_free). */
char *print(pdf_obj *obj, size_t *len)
{
    return pdf_sprint_obj(ctx, nullptr, 0, len, obj, 0, 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        abort();
    fz_set_error_callback(ctx, quiet, nullptr);
    fz_set_warning_callback(ctx, quiet, nullptr);
    doc = pdf_create_document(ctx);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* An exact-size copy, so that any read past the end is caught. */
    char *text = (char *)malloc(size ? size : 1);
    memcpy(text, data, size);
    pdf_obj *volatile obj = nullptr;
    pdf_obj *volatile again = nullptr;
    char *volatile first = nullptr;
    char *volatile second = nullptr;
    volatile bool accepted = false;
    fz_try(ctx)
    {
        obj = source_parse_object(ctx, doc, text, size);
        accepted = true;
        size_t len = 0, len2 = 0;
        first = print(obj, &len);
        again = source_parse_object(ctx, doc, first, len);
        second = print(again, &len2);
        if (len != len2 || memcmp(first, second, len) != 0)
            __builtin_trap();
        if (!source_edit_keeps_kind(ctx, obj, again))
            __builtin_trap();
    }
    fz_always(ctx)
    {
        fz_free(ctx, second);
        fz_free(ctx, first);
        pdf_drop_obj(ctx, again);
        pdf_drop_obj(ctx, obj);
    }
    fz_catch(ctx)
    {
        /* A text it accepted must parse again once printed. */
        if (accepted)
            __builtin_trap();
    }
    free(text);
    return 0;
}

/* The kind of a file as its content shows it, through a short-lived engine
 * context: the caller (the user interface, deciding what a file handed to it
 * is) has none of its own. */
#include <glib.h>
#include <mupdf/fitz.h>

#include "worker/doc_kind.h"

static void discard_message(void *, const char *)
{
}

DocKind doc_kind_of_content(const char *path)
{
    /* A regular file only: a pipe or a device could keep the read waiting. */
    if (!path || !g_file_test(path, G_FILE_TEST_IS_REGULAR))
        return DOC_KIND_OTHER;
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return DOC_KIND_OTHER;
    /* A file that is no document is an expected answer, not a fault. */
    fz_set_warning_callback(ctx, discard_message, nullptr);
    fz_set_error_callback(ctx, discard_message, nullptr);
    const fz_document_handler *volatile handler = nullptr;
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        handler = fz_recognize_document_content(ctx, path);
    }
    fz_catch(ctx)
    {
        fz_ignore_error(ctx);
        handler = nullptr;
    }
    DocKind kind = handler ? doc_kind_from_extensions(handler->extensions) : DOC_KIND_OTHER;
    fz_drop_context(ctx);
    return kind;
}

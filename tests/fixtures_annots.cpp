/*
 * Walks a PDF's pages and their annotations in a temporary engine context, handing each annotation
 * to the caller's function while its page is loaded.
 */
#include "fixtures_annots.h"

#include "fixtures.h"

void fixture_each_annot(const std::string &path,
                        const std::function<void(fz_context *, pdf_annot *, int)> &each)
{
    const char *file = path.c_str();
    const auto *call = &each;
    fixture_with_engine("reading " + path, [file, call](fz_context *ctx) {
        pdf_document *volatile doc = nullptr;
        pdf_page *volatile page = nullptr;
        fz_try(ctx)
        {
            doc = pdf_open_document(ctx, file);
            for (int p = 0; p < pdf_count_pages(ctx, doc); p++) {
                page = pdf_load_page(ctx, doc, p);
                for (pdf_annot *a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a))
                    (*call)(ctx, a, p);
                fz_drop_page(ctx, &page->super);
                // Cleared once dropped, so that fz_always does not drop the same page again when
                // loading the next one raises or the loop ends.
                page = nullptr;
            }
        }
        fz_always(ctx)
        {
            fz_drop_page(ctx, page ? &page->super : nullptr);
            pdf_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
}

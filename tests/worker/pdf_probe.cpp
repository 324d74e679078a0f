/*
 * Reads a file back with an engine context of its own and copies what it finds into a PdfProbe. An
 * engine error does not leave the function: it is reported, and the values gathered before it are
 * returned beside the defaults, so a file that opens but has an unreadable first page still gives
 * its page count.
 */
#include "worker/pdf_probe.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

PdfProbe pdf_probe(const std::string &path, const char *password)
{
    PdfProbe probe;
    fz_context *ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx)
        return probe;
    fz_register_document_handlers(ctx);
    const char *file = path.c_str();
    // volatile, since fz_try rests on setjmp: a plain local changed inside it may have lost its
    // value after an error.
    fz_document *volatile doc = nullptr;
    volatile bool opened = false, needs = false;
    volatile int rights = 0, pages = -1, annotations = -1;
    volatile bool repaired = false;
    fz_page *volatile page = nullptr;
    char encryption[128] = "";
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, file);
        opened = true;
        needs = fz_needs_password(ctx, doc);
        rights = fz_authenticate_password(ctx, doc, password ? password : "");
        if (rights) {
            pages = fz_count_pages(ctx, doc);
            fz_lookup_metadata(ctx, doc, FZ_META_ENCRYPTION, encryption, sizeof encryption);
            if (pages > 0) {
                page = fz_load_page(ctx, doc, 0);
                if (pdf_page *p = pdf_page_from_fz_page(ctx, page)) {
                    annotations = 0;
                    for (pdf_annot *a = pdf_first_annot(ctx, p); a; a = pdf_next_annot(ctx, a))
                        annotations = annotations + 1;
                }
            }
        }
        // Asked last, as the engine may also repair a file while loading its objects.
        pdf_document *pdf = pdf_specifics(ctx, doc);
        repaired = pdf && pdf_was_repaired(ctx, pdf);
    }
    fz_always(ctx)
    {
        fz_drop_page(ctx, page);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) fz_report_error(ctx);
    fz_drop_context(ctx);
    probe.opened = opened;
    probe.needs_password = needs;
    probe.rights = rights;
    probe.pages = pages;
    probe.encryption = encryption;
    probe.repaired = repaired;
    probe.annotations = annotations;
    return probe;
}

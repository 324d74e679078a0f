#include "fixtures.h"

#include <glib.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdexcept>

const std::string &fixture_dir(void)
{
    static std::string dir = [] {
        g_autofree char *tmp = g_dir_make_tmp("zuzodezur-fixtures-XXXXXX", NULL);
        return std::string(tmp);
    }();
    return dir;
}

std::string fixture_pdf(const std::string &name, int pages, double width, double height)
{
    std::string path = fixture_dir() + "/" + name;
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (!ctx)
        throw std::runtime_error("no engine context");
    pdf_document *volatile doc = NULL;
    fz_buffer *volatile contents = NULL;
    pdf_obj *volatile resources = NULL;
    pdf_obj *volatile page = NULL;
    volatile bool ok = true;
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        pdf_obj *font = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica");
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj *fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_dict_puts(ctx, fonts, "F1", font);
        pdf_drop_obj(ctx, font);
        for (int i = 0; i < pages; i++) {
            contents = fz_new_buffer(ctx, 64);
            fz_append_printf(ctx, contents, "BT /F1 24 Tf 72 %g Td (Page %d) Tj ET\n",
                             height - 96, i + 1);
            page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, (float)width, (float)height), 0,
                                resources, contents);
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            page = NULL;
            fz_drop_buffer(ctx, contents);
            contents = NULL;
        }
        pdf_save_document(ctx, doc, path.c_str(), NULL);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) ok = false;
    fz_drop_context(ctx);
    if (!ok)
        throw std::runtime_error("could not write " + path);
    return path;
}

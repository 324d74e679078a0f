#include "fixtures_text.h"

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdexcept>

#include "fixtures.h"

/* A ToUnicode map: printable ASCII as itself, except the remapped codes. */
static std::string to_unicode_cmap(const std::vector<FixtureUnicodeMap> &remap)
{
    std::string entries;
    int count = 0;
    char line[64];
    for (int code = 0x20; code <= 0x7E; code++) {
        std::string target;
        snprintf(line, sizeof line, "%04X", code);
        target = line;
        for (const auto &m : remap)
            if (m.code == code)
                target = m.utf16_hex;
        snprintf(line, sizeof line, "<%02X> <", code);
        entries += line + target + ">\n";
        count++;
    }
    snprintf(line, sizeof line, "%d beginbfchar\n", count);
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Fixture-UCS def\n/CMapType 2 def\n"
           "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" +
           std::string(line) + entries +
           "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

/* The text as a PDF literal string. */
static std::string pdf_literal(const std::string &text)
{
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + ")";
}

std::string fixture_text_pdf(const std::string &name,
                             const std::vector<std::vector<FixtureTextLine>> &pages,
                             double font_size, const std::vector<FixtureUnicodeMap> &remap,
                             double width, double height)
{
    std::string path = fixture_dir() + "/" + name;
    fz_context *ctx = fz_new_context(NULL, NULL, FZ_STORE_DEFAULT);
    if (!ctx)
        throw std::runtime_error("no engine context");
    pdf_document *volatile doc = NULL;
    fz_buffer *volatile contents = NULL;
    fz_buffer *volatile cmap = NULL;
    pdf_obj *volatile resources = NULL;
    pdf_obj *volatile font = NULL;
    pdf_obj *volatile page = NULL;
    volatile bool ok = true;
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        font = pdf_add_new_dict(ctx, doc, 5);
        pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica");
        pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        if (!remap.empty()) {
            std::string text = to_unicode_cmap(remap);
            cmap = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)text.data(),
                                                  text.size());
            pdf_obj *stream = pdf_add_stream(ctx, doc, cmap, NULL, 0);
            pdf_dict_put_drop(ctx, font, PDF_NAME(ToUnicode), stream);
        }
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj *fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
        pdf_dict_puts(ctx, fonts, "F1", font);
        for (const auto &lines : pages) {
            contents = fz_new_buffer(ctx, 256);
            if (lines.empty())
                fz_append_printf(ctx, contents, "0.5 g 72 72 200 100 re f\n");
            for (const auto &line : lines) {
                std::string literal = pdf_literal(line.text);
                fz_append_printf(ctx, contents, "BT /F1 %g Tf 1 0 0 1 %g %g Tm ", font_size,
                                 line.x, height - line.y);
                fz_append_data(ctx, contents, literal.data(), literal.size());
                fz_append_string(ctx, contents, " Tj ET\n");
            }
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
        fz_drop_buffer(ctx, cmap);
        pdf_drop_obj(ctx, font);
        pdf_drop_obj(ctx, resources);
        pdf_drop_document(ctx, doc);
    }
    fz_catch(ctx) ok = false;
    fz_drop_context(ctx);
    if (!ok)
        throw std::runtime_error("could not write " + path);
    return path;
}

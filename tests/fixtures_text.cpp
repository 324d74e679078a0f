/*
 * Writes small PDFs whose text, places and ToUnicode map the test chooses. fixture_text_pdf first
 * turns each page's lines into a content stream as plain strings, then builds one Helvetica font
 * inside the engine callback and shares it, through one resource dictionary, among all pages. The
 * map is made and attached only when some code is remapped.
 */
#include "fixtures_text.h"

#include <stdio.h>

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
        // Without a match the code maps to itself: 0x41 gives the entry "<41> <0041>". If a code
        // is listed twice, the last entry wins.
        for (const auto &m : remap)
            if (m.code == code)
                target = m.utf16_hex;
        snprintf(line, sizeof line, "<%02X> <", code);
        entries += line + target + ">\n";
        count++;
    }
    // The count must stand before the entries, so the loop runs first. It is 95 (0x20 to 0x7E),
    // within the 100 entries one bfchar block may hold.
    snprintf(line, sizeof line, "%d beginbfchar\n", count);
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Fixture-UCS def\n/CMapType 2 def\n"
           "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n" +
           std::string(line) + entries +
           "endbfchar\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

std::vector<FixtureTextLine> fixture_text_rows(const std::string &word, int per_row, int rows,
                                               double x, double y0, double step)
{
    // With "ab", per_row 3, rows 2, y0 100 and step 14, the lines are "ab ab ab " at y 100 and at
    // y 114; the trailing space stays.
    std::string row;
    for (int i = 0; i < per_row; i++)
        row += word + " ";
    std::vector<FixtureTextLine> lines;
    for (int i = 0; i < rows; i++)
        lines.push_back({x, y0 + step * i, row});
    return lines;
}

std::string fixture_text_pdf(const std::string &name,
                             const std::vector<std::vector<FixtureTextLine>> &pages,
                             double font_size, const std::vector<FixtureUnicodeMap> &remap,
                             double width, double height)
{
    std::string path = fixture_path(name);
    std::string cmap = remap.empty() ? "" : to_unicode_cmap(remap);
    std::vector<std::string> contents;
    for (const auto &lines : pages) {
        std::string page = lines.empty() ? "0.5 g 72 72 200 100 re f\n" : "";
        for (const auto &line : lines) {
            char head[96];
            // PDF measures y from the bottom of the page and the fixture from the top, so y 72 on
            // a page 792 high is written as 720.
            fz_snprintf(head, sizeof head, "BT /F1 %g Tf 1 0 0 1 %g %g Tm ", font_size, line.x,
                        height - line.y);
            page += head + fixture_pdf_literal(line.text) + " Tj ET\n";
        }
        contents.push_back(page);
    }
    fixture_engine_pdf(path, [&](fz_context *ctx, pdf_document *doc) {
        // Volatile, because fz_try leaves by longjmp on an error, and fz_always must still see the
        // values assigned inside the block. Those not reached stay null, which the drop functions
        // accept.
        fz_buffer *volatile cmap_buf = nullptr;
        pdf_obj *volatile resources = nullptr;
        pdf_obj *volatile font = nullptr;
        fz_try(ctx)
        {
            font = pdf_add_new_dict(ctx, doc, 5);
            pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
            pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica");
            pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
            if (!cmap.empty()) {
                cmap_buf = fz_new_buffer_from_copied_data(ctx, (const unsigned char *)cmap.data(),
                                                          cmap.size());
                pdf_obj *stream = pdf_add_stream(ctx, doc, cmap_buf, nullptr, 0);
                // The dictionary takes over the stream's reference here, so the stream is not
                // dropped below.
                pdf_dict_put_drop(ctx, font, PDF_NAME(ToUnicode), stream);
            }
            resources = pdf_new_dict(ctx, doc, 1);
            pdf_obj *fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
            pdf_dict_puts(ctx, fonts, "F1", font);
            for (const std::string &page : contents)
                fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, (float)width, (float)height),
                                        resources, page);
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, cmap_buf);
            pdf_drop_obj(ctx, font);
            pdf_drop_obj(ctx, resources);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return path;
}

/*
 * Builds sample PDFs for size tests: repetitive text, one oversized picture held losslessly or as
 * JPEG, an embedded font and an already compact file. A document is written once and found again
 * by its path on later calls. Pictures go from photo_pixmap through photo_pdf to add_figure_page.
 * Words and grain come from Lcg with fixed seeds, so they repeat from run to run. Engine errors
 * travel by longjmp, so each fz_try frame releases what it holds and rethrows.
 */
#include "fixtures_optimize.h"

#include <glib.h>
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <math.h>

#include <vector>

#include "fixtures.h"
#include "fixtures_text.h"

namespace {

constexpr int PHOTO_SIDE = 3000;
constexpr float FIGURE_SIDE = 288; /* points: 4 inches */

/* A deterministic stream of small numbers for word choice and sensor noise. */
struct Lcg {
    uint32_t state;
    uint32_t next()
    {
        // The product wraps modulo 2^32, which unsigned arithmetic allows. The low bits of such a
        // generator repeat after short periods, so 8 of them are dropped and callers get 24 bits.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

/* A picture with smooth shading, a few soft discs and a little grain, as a
 * camera would give: it neither compresses to nothing nor is pure noise. */
fz_pixmap *photo_pixmap(fz_context *ctx)
{
    // Three channels without alpha make 3 bytes a pixel, which the index x * 3 + c relies on. The
    // caller owns the pixmap and must drop it.
    fz_pixmap *pix = fz_new_pixmap(ctx, fz_device_rgb(ctx), PHOTO_SIDE, PHOTO_SIDE, nullptr, 0);
    unsigned char *s = fz_pixmap_samples(ctx, pix);
    ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    Lcg grain{7};
    const double discs[3][3] = {{900, 1100, 500}, {2100, 1900, 650}, {1500, 600, 300}};
    for (int y = 0; y < PHOTO_SIDE; y++) {
        unsigned char *row = s + y * stride;
        for (int x = 0; x < PHOTO_SIDE; x++) {
            double r = 120 + 80 * sin(x * 0.0021 + y * 0.0013);
            double g = 110 + 70 * cos(y * 0.0027 - x * 0.0008);
            double b = 100 + 60 * sin((x + y) * 0.0017);
            for (const auto &d : discs) {
                double dist = hypot(x - d[0], y - d[1]) / d[2];
                if (dist < 1) {
                    // Falls from 1 at the centre to 0 at the rim, so the disc has no hard edge:
                    // halfway out k is 0.75 and red gains 45.
                    double k = 1 - dist * dist;
                    r += 60 * k;
                    g -= 40 * k;
                    b += 30 * k;
                }
            }
            double channel[3] = {r, g, b};
            for (int c = 0; c < 3; c++) {
                int v = (int)channel[c] + (int)(grain.next() % 7) - 3;
                // Red can exceed 255 inside a disc, as in 120 + 80 + 60 = 260; cast without the
                // clamp, that would wrap to 4, a dark speck.
                row[x * 3 + c] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return pix;
}

/* A page drawing image as a figure of FIGURE_SIDE points; the image
 * reference passes to this function. */
void add_figure_page(fz_context *ctx, pdf_document *doc, fz_image *image)
{
    // Volatile since they are set inside fz_try and read in fz_always; after a longjmp, other
    // locals changed since setjmp have no defined value.
    pdf_obj *volatile ref = nullptr;
    pdf_obj *volatile resources = nullptr;
    fz_try(ctx)
    {
        ref = pdf_add_image(ctx, doc, image);
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj *xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "Im0", ref);
        char contents[128];
        // An image fills the unit square, so the matrix makes it 288 points wide and high. The
        // offset 162 is (612 - 288) / 2, which centres it across the page.
        fz_snprintf(contents, sizeof contents, "q %g 0 0 %g 162 300 cm /Im0 Do Q\n", FIGURE_SIDE,
                    FIGURE_SIDE);
        fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, 612, 792), resources, contents);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, resources);
        pdf_drop_obj(ctx, ref);
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* Writes a figure page of the photograph, kept as JPEG data of quality q, or
 * losslessly when q is 0. */
std::string photo_pdf(const char *name, int quality)
{
    std::string path = fixture_path(name);
    // Tests only that the file exists, so a name must stay with one quality, and a changed picture
    // shows only once the old file is deleted.
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return path;
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = opts.do_compress_images = 1;
    fixture_engine_pdf(
        path,
        [quality](fz_context *ctx, pdf_document *doc) {
            fz_pixmap *volatile pix = nullptr;
            fz_buffer *volatile jpeg = nullptr;
            fz_try(ctx)
            {
                pix = photo_pixmap(ctx);
                // Absent from fz_always because add_figure_page drops the image whether it
                // succeeds or fails; a drop here as well would be one too many.
                fz_image *image;
                if (quality > 0) {
                    jpeg = fz_new_buffer_from_pixmap_as_jpeg(ctx, pix, fz_default_color_params,
                                                             quality, 0);
                    image = fz_new_image_from_buffer(ctx, jpeg);
                } else {
                    image = fz_new_image_from_pixmap(ctx, pix, nullptr);
                }
                add_figure_page(ctx, doc, image);
            }
            fz_always(ctx)
            {
                fz_drop_buffer(ctx, jpeg);
                fz_drop_pixmap(ctx, pix);
            }
            fz_catch(ctx) fz_rethrow(ctx);
        },
        &opts);
    return path;
}

} // namespace

std::string fixture_opt_text_pdf()
{
    std::string path = fixture_path("opt-text.pdf");
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return path;
    static const char *const words[] = {
        "document", "viewer",  "page",   "render",  "quartz", "engine", "font",    "stream",
        "object",   "compact", "select", "outline", "zoom",   "search", "window",  "signature",
        "table",    "figure",  "river",  "mountain", "lamp",  "garden", "harbour", "letter",
    };
    Lcg pick{42};
    std::vector<std::vector<FixtureTextLine>> pages(40);
    for (auto &lines : pages) {
        for (int l = 0; l < 48; l++) {
            std::string text;
            // A word adds at most 10 characters with its space (signature), so a line ends up
            // between 80 and 89 characters long.
            while (text.size() < 80) {
                text += words[pick.next() % std::size(words)];
                text += ' ';
            }
            lines.push_back({54, 60.0 + 14 * l, text});
        }
    }
    fixture_text_pdf("opt-text.pdf", pages, 10);
    return path;
}

std::string fixture_opt_lossless_image_pdf()
{
    return photo_pdf("opt-lossless.pdf", 0);
}

std::string fixture_opt_jpeg_pdf()
{
    return photo_pdf("opt-jpeg.pdf", 100);
}

std::string fixture_opt_font_pdf()
{
    // Checked before the cached file, so a machine without the font gets the empty result even if
    // an earlier run left the PDF.
    if (!g_file_test(FIXTURE_OPT_FONT_FILE, G_FILE_TEST_EXISTS))
        return "";
    std::string path = fixture_path("opt-font.pdf");
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return path;
    fixture_engine_pdf(path, [](fz_context *ctx, pdf_document *doc) {
        fz_font *volatile font = nullptr;
        pdf_obj *volatile font_ref = nullptr;
        pdf_obj *volatile resources = nullptr;
        fz_try(ctx)
        {
            font = fz_new_font_from_file(ctx, nullptr, FIXTURE_OPT_FONT_FILE, 0, 0);
            font_ref = pdf_add_simple_font(ctx, doc, font, PDF_SIMPLE_ENCODING_LATIN);
            resources = pdf_new_dict(ctx, doc, 1);
            pdf_obj *fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
            pdf_dict_puts(ctx, fonts, "F1", font_ref);
            fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, 612, 792), resources,
                                    "BT /F1 36 Tf 72 650 Td (Optimize me) Tj ET\n");
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, resources);
            pdf_drop_obj(ctx, font_ref);
            fz_drop_font(ctx, font);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return path;
}

std::string fixture_opt_compact_pdf()
{
    std::string path = fixture_path("opt-compact.pdf");
    if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS))
        return path;
    std::string source = fixture_pdf("opt-compact-source.pdf", 3);
    fixture_with_engine(path, [&source, &path](fz_context *ctx) {
        pdf_document *volatile doc = nullptr;
        fz_try(ctx)
        {
            doc = pdf_open_document(ctx, source.c_str());
            pdf_write_options opts = pdf_default_write_options;
            // Level 4 drops unreachable objects and merges duplicates, comparing streams too.
            opts.do_garbage = 4;
            opts.do_compress = opts.do_compress_images = opts.do_compress_fonts = 1;
            opts.do_use_objstms = 1;
            opts.do_clean = 1;
            pdf_save_document(ctx, doc, path.c_str(), &opts);
        }
        fz_always(ctx) pdf_drop_document(ctx, doc);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return path;
}

/* The watermark writer: its PDF string text, and what it writes into a page
 * of a document made in memory. */
#include <gtest/gtest.h>

#include <math.h>
#include <sstream>
#include <string>

#include "fixtures.h"
#include "worker/watermark.h"

namespace {

// Characters CP1252 lacks become one "?" each, however many bytes they take: the three-byte one
// between x and y gives "x?y". Text that is not UTF-8 is replaced as a whole, so the good "a" is
// lost too, and null gives the same "?". The euro sign becomes the single byte 0x80.
TEST(WatermarkText, Cp1252BytesWithEscapes)
{
    struct Case {
        const char *name;
        const char *utf8;
        const char *expected;
    } cases[] = {
        {"plain", "DRAFT", "DRAFT"},
        {"parentheses and backslash", "a(b)c\\d", "a\\(b\\)c\\\\d"},
        {"euro sign", "5 \xe2\x82\xac", "5 \x80"},
        {"Latin-1 letter", "caf\xc3\xa9", "caf\xe9"},
        {"outside CP1252", "x\xe6\x97\xa5y", "x?y"},
        {"not UTF-8", "a\xff", "?"},
        {"no text", nullptr, "?"},
    };
    for (const Case &c : cases) {
        // Each result is a new string that the caller frees; g_autofree does so at the end of each
        // round.
        g_autofree char *text = watermark_pdf_text(c.utf8);
        EXPECT_STREQ(text, c.expected) << c.name;
    }
}

/* What watermark_apply wrote into a page with the given /Rotate. */
struct Stamped {
    bool applied = false;
    std::string content;      /* the watermark stream */
    std::string first, third; /* the streams around the old content */
    int contents_len = 0;
    bool old_content_second = false;
    bool has_font = false;
    // Not a possible opacity, so a value that was never read stands out.
    float gs_ca = -1;
    fz_matrix page_ctm;
    fz_rect bounds;
};

Stamped stamp_page(int rotate, const WatermarkSpec &spec)
{
    Stamped out;
    // Plain C strings, because the engine's errors leave the block by longjmp, which skips C++
    // destructors. They become std::string only after the engine is done.
    char *content = nullptr, *first = nullptr, *third = nullptr;
    fixture_with_engine("a watermark", [&](fz_context *ctx) {
        // Set inside fz_try and read in fz_always, so they must be volatile: after a longjmp the
        // value of an ordinary changed local is undefined.
        pdf_document *volatile doc = nullptr;
        pdf_page *volatile page = nullptr;
        fz_try(ctx)
        {
            doc = pdf_create_document(ctx);
            fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, 400, 600), nullptr,
                                    "0 0 1 rg 0 0 10 10 re f");
            pdf_obj *page_obj = pdf_lookup_page_obj(ctx, doc, 0);
            pdf_obj *old = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
            // Kept before the watermark is written, as the number is what identifies the old
            // stream in the new array.
            int old_num = pdf_to_num(ctx, old);
            // Must be set before the page is loaded, so that the loaded page is built with the
            // rotation.
            pdf_dict_put_int(ctx, page_obj, PDF_NAME(Rotate), rotate);
            page = pdf_load_page(ctx, doc, 0);
            watermark_apply(ctx, doc, page, &spec);
            out.applied = true;
            pdf_obj *contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
            out.contents_len = pdf_array_len(ctx, contents);
            out.old_content_second = pdf_to_num(ctx, pdf_array_get(ctx, contents, 1)) == old_num;
            // Copies a stream before dropping its buffer, since data points into the buffer's own
            // memory.
            auto grab = [&](int i) {
                fz_buffer *buf = pdf_load_stream(ctx, pdf_array_get(ctx, contents, i));
                unsigned char *data;
                size_t size = fz_buffer_storage(ctx, buf, &data);
                char *copy = g_strndup((const char *)data, size);
                fz_drop_buffer(ctx, buf);
                return copy;
            };
            first = grab(0);
            third = grab(2);
            content = grab(3);
            pdf_obj *res = pdf_dict_get(ctx, page->obj, PDF_NAME(Resources));
            out.has_font = pdf_is_dict(ctx, pdf_dict_getp(ctx, res, "Font/PVWmF"));
            out.gs_ca = pdf_dict_get_real(ctx, pdf_dict_getp(ctx, res, "ExtGState/PVWmGS"),
                                          PDF_NAME(ca));
            pdf_page_transform(ctx, page, nullptr, &out.page_ctm);
            out.bounds = pdf_bound_page(ctx, page, FZ_MEDIA_BOX);
        }
        fz_always(ctx)
        {
            // The page is null if loading failed, hence the test before its base is taken. It is
            // dropped before the document it belongs to.
            fz_drop_page(ctx, page ? &page->super : nullptr);
            pdf_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    out.content = content ? content : "";
    out.first = first ? first : "";
    out.third = third ? third : "";
    g_free(content);
    g_free(first);
    g_free(third);
    return out;
}

/* The six numbers of the first "cm" of a content stream. */
fz_matrix first_cm(const std::string &content)
{
    std::istringstream words(content);
    std::vector<std::string> seen;
    for (std::string w; words >> w;) {
        if (w == "cm" && seen.size() >= 6) {
            size_t n = seen.size();
            return fz_make_matrix(std::stof(seen[n - 6]), std::stof(seen[n - 5]),
                                  std::stof(seen[n - 4]), std::stof(seen[n - 3]),
                                  std::stof(seen[n - 2]), std::stof(seen[n - 1]));
        }
        seen.push_back(w);
    }
    return fz_identity;
}

TEST(WatermarkApply, CentredAndTurnedAsThePageIsSeen)
{
    // Fields not set below are zero, so with r = 1 the colour is written as "1 0 0 rg".
    WatermarkSpec spec{};
    spec.text = (char *)"(5\xe2\x82\xac)";
    g_strlcpy(spec.font_code, "HeBo", sizeof spec.font_code);
    spec.size = 40;
    spec.r = 1;
    spec.opacity = 0.25;
    spec.angle = 30;
    for (int rotate : {0, 90, 270}) {
        Stamped s = stamp_page(rotate, spec);
        ASSERT_TRUE(s.applied) << rotate;
        /* q, the old content, Q, then the watermark */
        EXPECT_EQ(s.contents_len, 4);
        EXPECT_TRUE(s.old_content_second);
        // The pair of q and Q undoes what the old content changes, here its blue fill colour,
        // before the watermark starts.
        EXPECT_EQ(s.first, "q\n");
        EXPECT_EQ(s.third, "Q\n");
        // rfind with position 0 tests only the start of the string, so this means "begins with".
        EXPECT_EQ(s.content.rfind("/Artifact <</Type /Pagination /Subtype /Watermark>> BDC\nq\n", 0),
                  0u);
        EXPECT_NE(s.content.find("(\\(5\x80\\)) Tj ET\nQ\nEMC\n"), std::string::npos)
            << s.content;
        EXPECT_NE(s.content.find("/PVWmGS gs\n1 0 0 rg\n/PVWmF 40 Tf\n"), std::string::npos);
        EXPECT_TRUE(s.has_font);
        EXPECT_FLOAT_EQ(s.gs_ca, 0.25f);

        /* On screen: the origin of the watermark's space at the visual centre,
         * its x axis turned 30 degrees counterclockwise (y grows downward). */
        fz_matrix to_screen = fz_concat(first_cm(s.content), s.page_ctm);
        fz_point origin = fz_transform_point(fz_make_point(0, 0), to_screen);
        fz_point along = fz_transform_point(fz_make_point(100, 0), to_screen);
        // The centre is that of the page as seen: (200, 300) unrotated, and (300, 200) when turned
        // by 90 or 270 degrees.
        EXPECT_NEAR(origin.x, (s.bounds.x0 + s.bounds.x1) / 2, 0.01) << rotate;
        EXPECT_NEAR(origin.y, (s.bounds.y0 + s.bounds.y1) / 2, 0.01) << rotate;
        // 100 units along the text must move 86.6 to the right and 50 up, which is -50 here,
        // whatever the rotation.
        EXPECT_NEAR(along.x - origin.x, 100 * cos(M_PI / 6), 0.01) << rotate;
        EXPECT_NEAR(along.y - origin.y, -100 * sin(M_PI / 6), 0.01) << rotate;
    }
}

} // namespace

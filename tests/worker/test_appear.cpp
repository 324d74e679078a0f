/* The page-content writers of annotation saving: text-markup appearances and
 * the count of graphics-state levels a page's content leaves open. Each test
 * works on a document made in memory in its own engine context. */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "worker/appear.h"

namespace {

// Builds tiny PDF pages, runs the appearance and level-counting functions on them, and checks the
// text and numbers that come back. MemoryPage owns the engine objects that both halves of the
// tests use. The markup tests go through markup_appearance, which returns the stream as text, and
// path_ops then turns that text into operators and operands to compare. The level tests go through
// open_levels, which passes the page's content as one stream or as an array. Engine errors are
// caught and reported inside the helpers, so a failure reaches a test as an empty or impossible
// result.
constexpr float page_height = 792;

/* A one-page document of 612 x 792 points in memory, with its page loaded. */
struct MemoryPage {
    fz_context *ctx = nullptr;
    pdf_document *doc = nullptr;
    pdf_page *page = nullptr;

    explicit MemoryPage(const std::string &contents = "")
    {
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_try(ctx)
        {
            doc = pdf_create_document(ctx);
            fixture_pdf_append_page(ctx, doc, fz_make_rect(0, 0, 612, page_height), nullptr,
                                    contents);
            page = pdf_load_page(ctx, doc, 0);
        }
        fz_catch(ctx) fz_report_error(ctx);
    }
    // The order matters: the page goes before its document, and the context last, because both
    // earlier drops need it. The null check avoids taking a member's address through a null page
    // when loading failed.
    ~MemoryPage()
    {
        fz_drop_page(ctx, page ? &page->super : nullptr);
        pdf_drop_document(ctx, doc);
        fz_drop_context(ctx);
    }
};

/* The decoded data of a stream object. */
std::string stream_text(fz_context *ctx, pdf_obj *stream)
{
    // Volatile because fz_try is built on setjmp: a plain local changed inside the block could
    // have an indeterminate value after an error jumps out.
    fz_buffer *volatile buf = nullptr;
    char *volatile copy = nullptr;
    volatile size_t size = 0;
    fz_try(ctx)
    {
        buf = pdf_load_stream(ctx, stream);
        unsigned char *data;
        size = fz_buffer_storage(ctx, buf, &data);
        // The bytes belong to the buffer, which is dropped in fz_always, so they are copied out
        // first. The std::string is built only after the block, where no engine error can jump
        // past its destructor.
        copy = (char *)g_memdup2(data, size);
    }
    fz_always(ctx) fz_drop_buffer(ctx, buf);
    fz_catch(ctx) fz_report_error(ctx);
    std::string text(copy ? copy : "", copy ? size : 0);
    g_free(copy);
    return text;
}

/* The content lines of a path: operator and operands. */
struct PathOp {
    char op;
    std::vector<double> args;
};

std::vector<PathOp> path_ops(const std::string &content)
{
    std::vector<PathOp> ops;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;)
            tokens.push_back(w);
        // The emptiness test must come first, since back() on an empty vector is undefined.
        // Colour, width and fill lines such as "1 .5 0 RG", "2 w" and "f" are skipped, while "100
        // 582.8 m" becomes 'm' with 100 and 582.8.
        if (tokens.empty() || tokens.back().size() != 1 || !strchr("mlc", tokens.back()[0]))
            continue;
        PathOp op{tokens.back()[0], {}};
        for (size_t i = 0; i + 1 < tokens.size(); i++)
            op.args.push_back(std::stod(tokens[i]));
        ops.push_back(op);
    }
    return ops;
}

struct MarkupAppearance {
    std::string content;
    fz_rect rect;
    int ap_num;
};

/* Creates a markup annotation of the kind and runs appear_text_markup. */
MarkupAppearance markup_appearance(MarkupKind kind, std::vector<PageRect> rects, double width = 1)
{
    MemoryPage mem;
    MarkupAppearance out{};
    // Zeroed, so the blue component stays 0 and the colour appears in the content as "1 .5 0".
    MarkupItem item{};
    item.kind = kind;
    item.r = 1;
    item.g = 0.5;
    item.width = width;
    item.rects = rects.data();
    item.rect_count = (int32_t)rects.size();
    fz_context *ctx = mem.ctx;
    pdf_annot *volatile annot = nullptr;
    fz_try(ctx)
    {
        // The engine's annotation is a highlight whatever kind is asked for; the kind under test
        // travels only in the item.
        annot = pdf_create_annot(ctx, mem.page, PDF_ANNOT_HIGHLIGHT);
        fz_quad q = fz_quad_from_rect(fz_make_rect(10, 10, 20, 20));
        pdf_set_annot_quad_points(ctx, annot, 1, &q);
        // Makes the engine draw its own appearance first, so there is one to keep when the item
        // has no rectangles.
        pdf_update_annot(ctx, annot);
        appear_text_markup(ctx, mem.doc, mem.page, annot, &item);
        pdf_obj *obj = pdf_annot_obj(ctx, annot);
        out.rect = pdf_dict_get_rect(ctx, obj, PDF_NAME(Rect));
        out.ap_num = pdf_to_num(ctx, pdf_dict_getp(ctx, obj, "AP/N"));
    }
    fz_always(ctx) pdf_drop_annot(ctx, annot);
    fz_catch(ctx) fz_report_error(ctx);
    pdf_obj *ap = nullptr;
    // The number is still 0 if an engine error came before it was read, and the content is then
    // returned empty.
    if (out.ap_num > 0)
        ap = pdf_new_indirect(ctx, mem.doc, out.ap_num, 0);
    out.content = ap ? stream_text(ctx, ap) : "";
    pdf_drop_obj(ctx, ap);
    return out;
}

TEST(MarkupAppearance, HighlightCornersFollowTheLineHeight)
{
    struct Case {
        // The expected radius is the smallest of a tenth of the height, 2, and half the width: for
        // 30 by 80 that is min(3, 2, 40) = 2, for 10 by 1 it is min(1, 2, 0.5) = 0.5.
        double height, width, radius;
    } cases[] = {
        {10, 40, 1}, /* a tenth of the height */
        {30, 80, 2}, /* the cap */
        {10, 1, 0.5}, /* half the width */
    };
    for (const Case &c : cases) {
        double x0 = 100, y0 = 200;
        MarkupAppearance ap =
            markup_appearance(MARKUP_HIGHLIGHT, {{x0, y0, x0 + c.width, y0 + c.height}});
        auto ops = path_ops(ap.content);
        // An assertion rather than an expectation, because the indexing below needs these entries
        // to exist.
        ASSERT_EQ(ops.size(), 9u) << c.height;
        EXPECT_EQ(ops[0].op, 'm');
        /* the first point is r right of the top-left corner, in PDF space */
        EXPECT_NEAR(ops[0].args[0], x0 + c.radius, 1e-3) << c.height;
        EXPECT_NEAR(ops[0].args[1], page_height - y0, 1e-3) << c.height;
        // A curve's operands are two control points and then the end point, so index 4 is the
        // end's x.
        EXPECT_NEAR(ops[2].args[4], x0 + c.width, 1e-3); /* the first curve ends on the side */
        EXPECT_NE(ap.content.find("/H gs\n1 .5 0 rg\n"), std::string::npos) << ap.content;
        EXPECT_NE(ap.content.find("f\n"), std::string::npos);
        /* the rectangle is the drawn box grown by half a point */
        EXPECT_NEAR(ap.rect.x0, x0 - 0.5, 1e-3);
        EXPECT_NEAR(ap.rect.x1, x0 + c.width + 0.5, 1e-3);
        // Page y grows downwards and PDF y upwards, so the box's bottom edge gives the smaller
        // value: 792 - 200 - 10 - 0.5 = 581.5 in the first case.
        EXPECT_NEAR(ap.rect.y0, page_height - y0 - c.height - 0.5, 1e-3);
        EXPECT_NEAR(ap.rect.y1, page_height - y0 + 0.5, 1e-3);
    }
}

TEST(MarkupAppearance, LinesOfUnderlineStrikeOutAndSquiggly)
{
    const PageRect line = {100, 200, 200, 210}; /* 100 wide, 10 high */
    struct Case {
        MarkupKind kind;
        double baseline; /* page space */
    } cases[] = {
        {MARKUP_UNDERLINE, 209.2},
        {MARKUP_STRIKEOUT, 205},
        {MARKUP_SQUIGGLY, 209.2},
    };
    for (const Case &c : cases) {
        MarkupAppearance ap = markup_appearance(c.kind, {line}, 2);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(ap.content.rfind("1 .5 0 RG\n2 w\n1 j\n", 0), 0u) << ap.content;
        auto ops = path_ops(ap.content);
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops[0].op, 'm');
        EXPECT_NEAR(ops[0].args[0], 100, 1e-3);
        EXPECT_NEAR(ops[0].args[1], page_height - c.baseline, 1e-3) << c.kind;
        /* grown by half the width and half a point */
        EXPECT_NEAR(ap.rect.x0, 100 - 1.5, 1e-3);
        if (c.kind != MARKUP_SQUIGGLY) {
            ASSERT_EQ(ops.size(), 2u);
            EXPECT_NEAR(ops[1].args[0], 200, 1e-3);
            EXPECT_NEAR(ops[1].args[1], page_height - c.baseline, 1e-3);
            continue;
        }
        /* a = 1, step = 2: 50 segments alternating 1 above and 1 below */
        ASSERT_EQ(ops.size(), 51u);
        for (int j = 1; j <= 50; j++) {
            EXPECT_NEAR(ops[j].args[0], 100 + j * 2, 1e-3) << j;
            // Subtracting moves up in page space: odd points lie at 792 - 208.2 = 583.8 and even
            // ones at 792 - 210.2 = 581.8.
            double page_y = j % 2 ? c.baseline - 1 : c.baseline + 1;
            EXPECT_NEAR(ops[j].args[1], page_height - page_y, 1e-3) << j;
        }
    }
}

TEST(MarkupAppearance, NothingToDrawKeepsTheEnginesAppearance)
{
    for (MarkupKind kind : {MARKUP_HIGHLIGHT, MARKUP_UNDERLINE}) {
        /* the engine drew its own colour around its quad (10..20) */
        MarkupAppearance engine = markup_appearance(kind, {});
        EXPECT_EQ(engine.content.find("1 .5 0"), std::string::npos) << engine.content;
        // Yellow is the engine's highlight colour, and it is expected for both kinds because the
        // annotation itself is a highlight each time.
        EXPECT_NE(engine.content.find("1 1 0 rg"), std::string::npos) << engine.content;
        EXPECT_LT(engine.rect.x1, 30);
    }
}

/* ---- open graphics-state levels ---- */

int32_t open_levels(const std::vector<std::string> &streams)
{
    MemoryPage mem(streams.empty() ? "" : streams[0]);
    fz_context *ctx = mem.ctx;
    // Stays -1 after an engine error, which no case expects, so a failure cannot pass for a count
    // of 0.
    volatile int32_t depth = -1;
    pdf_obj *volatile array = nullptr;
    fz_buffer *volatile buf = nullptr;
    fz_try(ctx)
    {
        pdf_obj *contents = pdf_dict_get(ctx, mem.page->obj, PDF_NAME(Contents));
        if (streams.size() > 1) {
            array = pdf_new_array(ctx, mem.doc, 2);
            // This push takes its own reference and leaves the page's untouched, while the push in
            // the loop gives away the reference to the new stream.
            pdf_array_push(ctx, array, contents);
            for (size_t i = 1; i < streams.size(); i++) {
                buf = fz_new_buffer_from_copied_data(
                    ctx, (const unsigned char *)streams[i].data(), streams[i].size());
                pdf_array_push_drop(ctx, array, pdf_add_stream(ctx, mem.doc, buf, nullptr, 0));
                fz_drop_buffer(ctx, buf);
                // Cleared so that an error in a later round does not make fz_always drop the same
                // buffer twice.
                buf = nullptr;
            }
            contents = array;
        }
        depth = appear_unbalanced_q(ctx, mem.doc, mem.page, contents);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buf);
        pdf_drop_obj(ctx, array);
    }
    fz_catch(ctx) fz_report_error(ctx);
    return depth;
}

TEST(UnbalancedQ, CountsLevelsLeftOpen)
{
    struct Case {
        const char *name;
        std::vector<std::string> streams;
        // A Q with nothing open is ignored rather than counted as -1, so "Q Q q" gives 1. In the
        // string case the escaped parenthesis keeps the string open over the second Q, and <51> is
        // the hex code of Q. The image is 2 by 1 at 8 bits of grey, so exactly the two bytes QQ
        // are data. Content that fails to parse gives 0, not the levels counted so far.
        int32_t expected;
    } cases[] = {
        {"two q, one Q", {"q 1 0 0 1 5 5 cm q 0 0 1 rg Q"}, 1},
        {"two Q, then one q", {"Q Q q"}, 1},
        {"two left open", {"q q 0 0 10 10 re f"}, 2},
        {"balanced", {"q Q q Q"}, 0},
        {"q and Q inside strings and comments", {"q (Q\\) Q) Tj % Q\n<51> Tj"}, 1},
        {"inline image data holding q and Q", {"q BI /W 2 /H 1 /CS /G /BPC 8 ID QQ EI q"}, 2},
        {"levels span the streams of an array", {"q q", "Q", "q"}, 2},
        {"content that does not parse", {"q q ] ) Q"}, 0},
        {"no content", {}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(open_levels(c.streams), c.expected) << c.name;
}

} // namespace

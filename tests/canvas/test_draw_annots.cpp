/* Annotation items, the rubber band and the selection outlines, drawn by the
 * canvas into an image and probed: one item of each kind, selected and not,
 * and a selection dragged over the next page. */
#include "annot_fixture.h"
#include "canvas/annot/item_selection.h"
#include "draw_fixture.h"

#include <cmath>

namespace {

constexpr Rgb BLACK = {0, 0, 0};
const Rgb SELECTION = {38, 115, 242}; /* (0.15, 0.45, 0.95) */

class AnnotDrawTest : public DrawOn<AnnotTest> {
protected:
    void SetUp() override
    {
        DrawOn<AnnotTest>::SetUp();
        uniform_pages(2, 200, 200);
        white_pages();
    }

    InkItem *coloured(int32_t i, double r, double g, double b)
    {
        ink(i)->r = r;
        ink(i)->g = g;
        ink(i)->b = b;
        return ink(i);
    }

    /* Whether the pixel is near the colour. */
    bool near(int x, int y, Rgb want, int tolerance = 40)
    {
        return count_near(x, y, x + 1, y + 1, want, tolerance) == 1;
    }
};

} // namespace

TEST_F(AnnotDrawTest, StrokesAndShapes)
{
    struct Case {
        const char *what;
        InkShape shape;
        std::vector<double> points;
        double width;
        float angle;
        std::vector<std::pair<int, int>> inked, clear;
    } cases[] = {
        {"freehand", SHAPE_FREEHAND, {20, 20, 100, 20, 100, 60}, 4, 0,
         {{60, 20}, {100, 40}, {60, 18}}, {{60, 24}, {60, 40}}},
        {"rectangle", SHAPE_SQUARE, {20, 40, 80, 80}, 2, 0, {{20, 60}, {50, 40}, {80, 60}},
         {{50, 60}, {15, 60}}},
        /* A square turned by 45 degrees: its corners on the axes through
         * its centre (50, 50). */
        {"turned rectangle", SHAPE_SQUARE, {30, 30, 70, 70}, 2, (float)(G_PI / 4),
         {{50, 22}, {78, 50}}, {{31, 31}, {50, 50}}},
        {"ellipse", SHAPE_CIRCLE, {100, 40, 180, 80}, 2, 0, {{100, 60}, {140, 40}, {180, 60}},
         {{140, 60}, {102, 42}, {178, 78}}},
        /* Turned a quarter: 40 wide and 80 high about (140, 60). */
        {"turned ellipse", SHAPE_CIRCLE, {100, 40, 180, 80}, 2, (float)(G_PI / 2),
         {{140, 20}, {120, 60}, {140, 100}}, {{100, 60}, {180, 60}}},
        {"line", SHAPE_LINE, {20, 100, 180, 140}, 2, 0, {{100, 120}}, {{100, 100}, {100, 140}}},
        /* A polyline is not closed, a polygon is. */
        {"polyline", SHAPE_POLYLINE, {20, 20, 180, 20, 180, 180}, 2, 0, {{100, 20}, {180, 100}},
         {{100, 100}}},
        {"polygon", SHAPE_POLYGON, {20, 20, 180, 20, 180, 180}, 2, 0, {{100, 20}, {100, 100}},
         {{60, 100}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        annot_free_all(&view);
        coloured(add_ink(0, c.shape, c.points, c.width, c.angle), 1, 0, 0);
        draw(200, 200);
        for (auto [x, y] : c.inked)
            EXPECT_TRUE(near(x, y, RED, 60)) << "inked at " << x << "," << y;
        for (auto [x, y] : c.clear)
            expect_pixel(x, y, WHITE, 0);
    }
}

TEST_F(AnnotDrawTest, ArrowHeadsAndHighlighterStrokes)
{
    /* An arrow of width 0.5 has the head of width 1: 8.8 long and 4.5
     * half-wide at scale 1; at width 2 both double. */
    struct {
        double width;
        int base_x;
    } arrows[] = {{0.5, 91}, {2, 82}};
    for (const auto &a : arrows) {
        SCOPED_TRACE(testing::Message() << "width " << a.width);
        annot_free_all(&view);
        add_ink(0, SHAPE_ARROW, {20, 100, 100, 100}, a.width);
        draw(200, 200);
        EXPECT_GT(count_inked(a.base_x - 1, 103, a.base_x + 2, 100 + 10), 0) << "the base";
        EXPECT_EQ(count_inked(a.base_x - 4, 103, a.base_x - 2, 112), 0) << "not past it";
        EXPECT_EQ(count_inked(20, 92, 80, 98), 0) << "the shaft is thin";
    }

    /* A highlighter stroke multiplies its colour at 0.55 over what lies
     * below it. */
    annot_free_all(&view);
    InkItem *marker = coloured(add_ink(0, SHAPE_FREEHAND, {20, 50, 180, 50}, 10), 1, 1, 0.2);
    marker->highlighter = 1;
    draw(200, 200);
    expect_pixel(100, 50, {255, 255, 143}, 2);
}

TEST_F(AnnotDrawTest, APolygonBeingEnteredShowsItsStartAndTheSegmentToThePointer)
{
    add_ink(0, SHAPE_POLYGON, {50, 50});
    view.vertex_mode = 1;
    view.preview_x = 150;
    view.preview_y = 50;
    draw(200, 200);
    EXPECT_GT(count_inked(48, 44, 53, 47), 0) << "the circle of 4 px about the first vertex";
    EXPECT_EQ(count_near(48, 47, 53, 49, BLACK, 100), 0) << "inside it";
    EXPECT_GT(count_inked(100, 48, 101, 52), 0) << "the segment to the pointer";
    view.vertex_mode = 0;
    draw(200, 200);
    EXPECT_EQ(count_inked(0, 0, 200, 200), 0) << "one point alone is not drawn";
}

TEST_F(AnnotDrawTest, TextMarkup)
{
    struct Case {
        const char *what;
        MarkupKind kind;
        PageRect rect;
        std::vector<std::pair<int, int>> inked, clear;
    } cases[] = {
        {"strikeout at the middle", MARKUP_STRIKEOUT, {20, 20, 180, 40}, {{100, 30}},
         {{100, 22}, {100, 37}}},
        {"underline near the bottom", MARKUP_UNDERLINE, {20, 20, 180, 45}, {{100, 43}},
         {{100, 30}, {100, 22}}},
        /* Amplitude 2, step 6: a zig-zag between 36 and 40 about 38. */
        {"squiggly", MARKUP_SQUIGGLY, {20, 20, 180, 40}, {{20, 38}}, {{100, 30}, {100, 45}}},
        /* 2 px wide: still one segment. */
        {"squiggly, narrow", MARKUP_SQUIGGLY, {100, 20, 102, 40}, {{101, 37}}, {{110, 37}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        annot_free_all(&view);
        int32_t m = add_markup(0, {c.rect});
        markup(m)->kind = c.kind;
        markup(m)->width = 1;
        draw(200, 200);
        for (auto [x, y] : c.inked)
            EXPECT_GT(count_inked(x - 1, y - 1, x + 2, y + 2), 0) << "at " << x << "," << y;
        for (auto [x, y] : c.clear)
            expect_pixel(x, y, WHITE, 0);
    }

    /* A highlight multiplies with rounded corners. */
    annot_free_all(&view);
    int32_t h = add_markup(0, {{20, 100, 180, 130}});
    markup(h)->r = 1;
    markup(h)->g = 1;
    markup(h)->b = 0.2;
    draw(200, 200);
    expect_pixel(100, 115, {255, 255, 143}, 2);
    EXPECT_GT(pixel(20, 100).b, 143 + 40) << "the corner's rounding";
    expect_pixel(21, 115, {255, 255, 143}, 2);
}

TEST(MarkupRadius, ATenthOfTheHeightUpToTwoPoints)
{
    struct {
        double w, h, scale, want;
    } cases[] = {
        {100, 10, 1, 1},    /* 10 points high: 1 point */
        {100, 30, 1, 2},    /* 30 points high: the 2-point maximum */
        {200, 20, 2, 2},    /* 10 points high at scale 2: 1 point, 2 px */
        {3, 30, 1, 1.5},    /* half the width */
        {100, 0, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(draw_markup_radius(c.w, c.h, c.scale), c.want) << c.w << "x" << c.h;
}

TEST_F(AnnotDrawTest, NotesFreeTextsAndImageStamps)
{
    /* A yellow note of 18 points: its frame, ground and bubble. */
    int32_t note = add_box(0, 20, 20, 38, 38, 0, BOX_NOTE);
    box(note)->r = 1;
    box(note)->g = 1;
    box(note)->b = 0;
    /* A blue free text. */
    int32_t text = add_box(0, 60, 20, 180, 60, 0, BOX_FREETEXT);
    g_free(box(text)->contents);
    box(text)->contents = g_strdup("Hello Hello Hello Hello Hello Hello");
    box(text)->b = 1;
    /* An image of 2 x 2 pixels: red, green above, blue, white below. */
    int32_t image = add_box(0, 20, 100, 60, 140, 0, BOX_IMAGE);
    StampImage *stamp = stamp_image_new(2, 2, nullptr);
    const uint32_t argb[4] = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu};
    for (int i = 0; i < 4; i++)
        *(uint32_t *)(stamp->pixels + (i / 2) * stamp->stride + (i % 2) * 4) = argb[i];
    box(image)->image = stamp;
    draw(200, 200);

    expect_pixel(20, 20, BLACK, 10);
    expect_pixel(23, 23, {255, 255, 0}, 2);
    expect_pixel(29, 28, BLACK, 2);

    EXPECT_GT(count_near(60, 20, 180, 60, BLUE, 120), 20);
    EXPECT_EQ(count_inked(60, 61, 200, 100), 0) << "text stays in its box";

    /* Scaled up with good filtering: near each pixel's colour in the
     * middle of its quarter. */
    expect_pixel(30, 110, RED, 20);
    expect_pixel(50, 110, GREEN, 20);
    expect_pixel(30, 130, BLUE, 20);
    expect_pixel(50, 130, WHITE, 20);

    /* Turned with the page: the image's top-left quadrant goes to the
     * top-right. */
    view.rotation = 1;
    docview_relayout(&view);
    white_pages();
    draw(200, 200);
    /* The box lies at x 200 - 140 .. 200 - 100, y 20 .. 60. */
    expect_pixel(70, 30, BLUE, 20);
    expect_pixel(90, 30, RED, 20);
    expect_pixel(90, 50, GREEN, 20);

    /* An empty free text, and the one open in its editor, draw nothing. */
    view.rotation = 0;
    docview_relayout(&view);
    white_pages();
    GtkWidget *editor = nullptr;
    view.editor = (GtkWidget *)&editor; /* only its presence counts */
    view.editor_box = text;
    draw(200, 200);
    EXPECT_EQ(count_inked(60, 20, 180, 60), 0);
    view.editor = nullptr;
    box(text)->contents[0] = 0;
    draw(200, 200);
    EXPECT_EQ(count_inked(60, 20, 180, 60), 0);
}

TEST_F(AnnotDrawTest, TheFilesUnchangedAnnotationsAreLeftToTheBitmap)
{
    int32_t stroke = add_ink(0, SHAPE_LINE, {20, 50, 180, 50}, 2);
    int32_t marked = add_markup(0, {{20, 100, 180, 110}});
    int32_t note = add_box(0, 20, 150, 38, 168, 0, BOX_NOTE);
    from_file(ink(stroke), 3);
    from_file(markup(marked), 4);
    from_file(box(note), 5);
    draw(200, 200);
    EXPECT_EQ(count_inked(0, 0, 200, 200), 0);
    ink(stroke)->modified = markup(marked)->modified = box(note)->modified = 1;
    draw(200, 200);
    EXPECT_GT(count_inked(0, 45, 200, 55), 0);
    EXPECT_GT(count_inked(0, 100, 200, 110), 0);
    EXPECT_GT(count_inked(0, 150, 200, 168), 0);
}

TEST_F(AnnotDrawTest, SelectionOutlinesAndHandles)
{
    struct Case {
        const char *what;
        AnnotKind kind;
        BoxSubtype subtype;
        bool handles;
    } cases[] = {
        {"stroke", ANNOT_INK, BOX_NOTE, true},
        {"free text", ANNOT_BOX, BOX_FREETEXT, true},
        {"image", ANNOT_BOX, BOX_IMAGE, true},
        {"note", ANNOT_BOX, BOX_NOTE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        annot_free_all(&view);
        selection_clear(&view);
        /* The item spans (60, 80) to (140, 120). */
        int32_t i = c.kind == ANNOT_INK ? add_ink(0, SHAPE_SQUARE, {60, 80, 140, 120}, 1)
                                        : add_box(0, 60, 80, 140, 120, 0, c.subtype);
        if (c.kind == ANNOT_BOX) {
            box(i)->contents[0] = 0;
            box(i)->r = box(i)->g = box(i)->b = 1;
        } else {
            coloured(i, 1, 1, 1);
        }
        draw(200, 200);
        EXPECT_EQ(count_inked(0, 0, 200, 60), 0) << "no rotate handle unselected";
        selection_set_single(&view, c.kind, i);
        draw(200, 200);
        /* The dashed outline starts at the top-left corner, 4 on, 3 off (the
         * first dash under the handle);
         * 1.5 px wide, it covers most of the row above the edge. */
        EXPECT_TRUE(near(69, 79, SELECTION, 80));
        expect_pixel(72, 79, WHITE, 0);
        /* A handle: a white square with a blue frame, 7 px about the corner;
         * the rotate handle 24 points above the top's middle, a circle of
         * radius 4.5. */
        EXPECT_EQ(near(56, 80, SELECTION, 60), c.handles) << "handle frame";
        EXPECT_EQ(near(100, 51, SELECTION, 60), c.handles) << "rotate handle frame";
        expect_pixel(100, 56, WHITE, c.handles ? 10 : 0);
        EXPECT_EQ(count_inked(98, 62, 102, 70) > 0, c.handles) << "the line up to it";
    }
}

TEST_F(AnnotDrawTest, OutlinesOfAGroupAndOfAMarkup)
{
    int32_t a = add_box(0, 20, 20, 60, 60, 0, BOX_NOTE);
    int32_t b = add_box(0, 100, 100, 140, 140, (float)(G_PI / 4), BOX_NOTE);
    selection_add(&view, ANNOT_BOX, a);
    selection_add(&view, ANNOT_BOX, b);
    draw(200, 200);
    /* The group's bounds, solid: from (20, 20) to the turned box's reach,
     * 120 +- 20 sqrt 2. */
    const int far = (int)(120 + 20 * std::sqrt(2.0));
    for (int x : {80, 90, 100})
        EXPECT_TRUE(near(x, 20, SELECTION, 80)) << "top of the group at " << x;
    EXPECT_GT(count_near(far - 1, 70, far + 2, 71, SELECTION, 80), 0) << "its right side";
    /* The turned box's own outline: its corner on the vertical through its
     * centre. */
    EXPECT_GT(count_near(119, 91, 122, 95, SELECTION, 100), 0);

    selection_clear(&view);
    int32_t m = add_markup(0, {{20, 150, 100, 170}, {20, 175, 60, 190}});
    selection_set_single(&view, ANNOT_MARKUP, m);
    draw(200, 200);
    EXPECT_GT(count_near(20, 176, 21, 188, SELECTION, 80), 0) << "second rectangle";
    EXPECT_GT(count_near(59, 176, 61, 188, SELECTION, 80), 0);
}

TEST_F(AnnotDrawTest, RubberBand)
{
    view.rubber_active = 1;
    view.rubber_page = 0;
    view.rubber_x0 = 150;
    view.rubber_y0 = 150;
    view.rubber_x1 = 50;
    view.rubber_y1 = 50;
    draw(200, 200);
    /* Filled at 0.12 over white, framed by a dash. */
    expect_pixel(100, 100, {228, 236, 254}, 2);
    /* A 1 px line on the edge covers two columns by half. */
    EXPECT_GT(count_near(49, 52, 51, 148, SELECTION, 125), 20);
    view.rubber_page = 1;
    draw(200, 200);
    expect_pixel(100, 100, WHITE, 0);
}

TEST_F(AnnotDrawTest, ASelectionMovedOverTheNextPageIsDrawnAboveIt)
{
    /* Page 1 starts at y 212. The selected note was dragged down from page
     * 0 so that it reaches 20 points into page 1. */
    int32_t note = add_box(0, 80, 200, 120, 232, 0, BOX_NOTE);
    box(note)->r = 1;
    box(note)->g = 0;
    box(note)->b = 0;
    selection_set_single(&view, ANNOT_BOX, note);
    view.drag_handle = HANDLE_MOVE;
    view.handle_drag_active = 1;
    draw(200, 420);
    expect_pixel(100, 205, RED, 2); /* in the gap */
    expect_pixel(100, 225, RED, 2); /* above page 1's bitmap */
    EXPECT_TRUE(near(82, 200, SELECTION, 80) || near(84, 200, SELECTION, 80)) << "its outline";

    /* Without the drag, page 1 is drawn over the part that lies on it. */
    view.handle_drag_active = 0;
    draw(200, 420);
    expect_pixel(100, 205, RED, 2);
    expect_pixel(100, 225, WHITE, 0);

    /* With page 0 out of the drawn range, the moved item is still drawn. */
    view.handle_drag_active = 1;
    draw(200, 420, 215, 420);
    expect_pixel(100, 225, RED, 2);
}

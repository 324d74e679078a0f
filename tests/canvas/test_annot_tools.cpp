/* The annotation tools on a view without a window: presses, drags and
 * releases at page points make strokes, shapes, polygons, notes and free
 * texts; the select tool clicks, toggles, bands, moves groups and drags
 * handles; the undo history gets one step per real change; the current style
 * goes to and from the selection; and items made by the tools survive a save
 * through the worker and a reopen. */
#include "annot_fixture.h"

#include <math.h>
#include <string.h>

#include <sstream>
#include <string>

#include "canvas/annot/history.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/style.h"
#include "canvas/annot/tools.h"
#include "canvas/annot/transform.h"
#include "canvas/pointer.h"
#include "canvas/save_request.h"
#include "fixtures.h"
#include "fixtures_annots.h"
#include "worker/worker_harness.h"

namespace {

// Drives the tools below the pointer layer. A place given in page points is turned into canvas
// coordinates, press() starts a gesture there, drag_to() reports motions and release() ends it;
// the tests then read the view's ink and box lists, its selection and its undo history.
class ToolsTest : public AnnotTest {
protected:
    // Where the last press fell, on the canvas. drag_to() measures from here, so it needs a
    // press() first.
    double press_cx = 0, press_cy = 0;

    void SetUp() override
    {
        AnnotTest::SetUp();
        // Three different values, so that a check of one channel also notices swapped channels.
        view.style_r = 0.1;
        view.style_g = 0.2;
        view.style_b = 0.3;
    }

    // The result depends on the current page layout and scale, so a point has to be converted
    // again after either changes.
    void canvas_point(int32_t page, double x, double y, double *cx, double *cy)
    {
        docview_page_point_to_canvas(&view, page, x, y, cx, cy);
    }

    void press(int32_t page, double x, double y, bool toggle = false)
    {
        canvas_point(page, x, y, &press_cx, &press_cy);
        docview_tool_press(&view, press_cx, press_cy, toggle);
    }

    // The tool is given the whole offset since the press, not the step since the last motion. The
    // page may differ from the pressed one, which is how an item is dragged across pages.
    void drag_to(int32_t page, double x, double y)
    {
        double cx, cy;
        canvas_point(page, x, y, &cx, &cy);
        docview_tool_drag(&view, cx - press_cx, cy - press_cy);
    }

    void release() { docview_end_tool_gesture(&view); }

    /* A whole gesture: press, a drag through each point, release. */
    void gesture(AnnotTool tool, int32_t page, std::vector<std::pair<double, double>> points,
                 bool toggle = false)
    {
        // Set for every gesture, since some tools switch the view to the select tool when they are
        // done. The list needs at least one point; with just one there is a press and a release
        // but no drag.
        view.tool = tool;
        press(page, points[0].first, points[0].second, toggle);
        for (size_t i = 1; i < points.size(); i++)
            drag_to(page, points[i].first, points[i].second);
        release();
    }

    // A press and a release at one place, without a motion between them.
    void click(AnnotTool tool, int32_t page, double x, double y, bool toggle = false)
    {
        gesture(tool, page, {{x, y}}, toggle);
    }

    // A copy, as x, y pairs in one row, so it stays valid when the stroke is changed or freed
    // later.
    std::vector<double> points(int32_t i)
    {
        const InkItem *it = ink(i);
        return std::vector<double>(it->points, it->points + 2 * it->point_count);
    }

    // A missing history counts as no steps.
    guint undo_steps() const { return view.undo ? view.undo->len : 0; }

    /* The lists as text, for comparing states. */
    std::string state()
    {
        // Numbers are written with the stream's default six significant digits, so smaller
        // differences don't show. Contents, the highlighter flag and the selection are left out,
        // so a change to those alone gives the same text.
        std::ostringstream out;
        for (guint i = 0; i < view.inks->len; i++) {
            const InkItem *it = ink((int32_t)i);
            out << "ink p" << it->page << " s" << it->shape << " w" << it->width << " a"
                << it->angle << " c" << it->r << "," << it->g << "," << it->b << ":";
            for (int32_t k = 0; k < 2 * it->point_count; k++)
                out << " " << it->points[k];
            out << "\n";
        }
        for (guint i = 0; i < view.boxes->len; i++) {
            const BoxItem *it = box((int32_t)i);
            out << "box p" << it->page << " t" << it->subtype << " " << it->x0 << "," << it->y0
                << "," << it->x1 << "," << it->y1 << " a" << it->angle << " c" << it->r << ","
                << it->g << "," << it->b << "\n";
        }
        // Part of the text, so an undo has to bring back the modified mark as well as the items.
        out << "modified " << view.annots_modified;
        return out.str();
    }
};

// A wrong size ends only this helper, before an index can run past the shorter list; the calling
// test goes on.
void expect_points(const std::vector<double> &got, const std::vector<double> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], 1e-6) << "coordinate " << i;
}

// The tolerance is a parameter for boxes whose place comes out of a rotation.
void expect_box(const BoxItem *box, PageRect want, double tolerance = 1e-6)
{
    EXPECT_NEAR(box->x0, want.x0, tolerance);
    EXPECT_NEAR(box->y0, want.y0, tolerance);
    EXPECT_NEAR(box->x1, want.x1, tolerance);
    EXPECT_NEAR(box->y1, want.y1, tolerance);
}

/* ---- drawing tools ---- */

TEST_F(ToolsTest, EachDrawingToolMakesItsStroke)
{
    struct Case {
        AnnotTool tool;
        InkShape shape;
        int32_t highlighter;
        double width;
        std::vector<double> points;
    };
    // Every tool gets the same press and two motions. Freehand strokes keep all three points,
    // while the shapes with two ends keep the press and let each motion replace the other end, so
    // (150, 120) is gone.
    const Case cases[] = {
        {TOOL_PEN, SHAPE_FREEHAND, 0, 1.0, {100, 100, 150, 120, 200, 150}},
        {TOOL_HIGHLIGHTER, SHAPE_FREEHAND, 1, 10.0, {100, 100, 150, 120, 200, 150}},
        {TOOL_SQUARE, SHAPE_SQUARE, 0, 1.0, {100, 100, 200, 150}},
        {TOOL_CIRCLE, SHAPE_CIRCLE, 0, 1.0, {100, 100, 200, 150}},
        {TOOL_LINE, SHAPE_LINE, 0, 1.0, {100, 100, 200, 150}},
        {TOOL_ARROW, SHAPE_ARROW, 0, 1.0, {100, 100, 200, 150}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        annot_free_all(&view);
        // Cleared in each turn, so that the 1 expected below comes from this stroke.
        view.annots_modified = 0;
        gesture(c.tool, 1, {{100, 100}, {150, 120}, {200, 150}});
        ASSERT_EQ(view.inks->len, 1u);
        const InkItem *it = ink(0);
        EXPECT_EQ(it->page, 1);
        EXPECT_EQ(it->shape, c.shape);
        EXPECT_EQ(it->highlighter, c.highlighter);
        EXPECT_DOUBLE_EQ(it->width, c.width);
        EXPECT_DOUBLE_EQ(it->g, 0.2);
        expect_points(points(0), c.points);
        EXPECT_EQ(view.annots_modified, 1);
        EXPECT_EQ(view.stroke_active, 0);
        // Drawing tools stay chosen after a stroke, unlike the note and free text tools, which
        // hand over to the select tool.
        EXPECT_EQ(view.tool, c.tool);
    }
}

TEST_F(ToolsTest, TheWidthIndexPicksTheLineWidth)
{
    // Indexes 0 to 4 are valid. 5 and -1 lie just outside on either side and give the width 1.0
    // instead of being used as an index.
    const std::pair<int32_t, double> cases[] = {{0, 0.5}, {3, 2.5}, {4, 4.0}, {5, 1.0},
                                                {-1, 1.0}};
    for (auto [index, width] : cases) {
        annot_free_all(&view);
        view.width_index = index;
        gesture(TOOL_LINE, 0, {{10, 10}, {60, 60}});
        ASSERT_EQ(view.inks->len, 1u);
        EXPECT_DOUBLE_EQ(ink(0)->width, width) << index;
    }
}

TEST_F(ToolsTest, AShapeTooSmallIsDroppedWithItsUndoStep)
{
    struct Case {
        AnnotTool tool;
        std::vector<std::pair<double, double>> drag;
        bool kept;
    };
    // A two-ended shape needs 2 points in at least one direction: 1.5 by 1.5 is dropped, 2 by 0 is
    // kept. A pen stroke needs a second point, so a plain click leaves nothing.
    const Case cases[] = {
        {TOOL_SQUARE, {{100, 100}, {101.5, 101.5}}, false},
        {TOOL_SQUARE, {{100, 100}, {102, 100}}, true},
        {TOOL_ARROW, {{100, 100}, {100, 102}}, true},
        {TOOL_PEN, {{100, 100}}, false},
        {TOOL_PEN, {{100, 100}, {100.3, 100.4}}, false}, /* too short a motion to count */
        {TOOL_PEN, {{100, 100}, {100.6, 100}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        annot_free_all(&view);
        // Emptied along with the items, so the number of steps below is this drag's alone. A
        // dropped shape must not leave a step that undoes nothing.
        annot_undo_clear(&view);
        gesture(c.tool, 0, c.drag);
        EXPECT_EQ(view.inks->len, c.kept ? 1u : 0u);
        EXPECT_EQ(undo_steps(), c.kept ? 1u : 0u);
    }
}

TEST_F(ToolsTest, FreehandSkipsMotionsUnderHalfAPoint)
{
    // Each motion is measured from the last point kept, one axis at a time. (100.4, 100.4) is
    // skipped although it is 0.57 away in a straight line; (100.6, 100.2) is kept for its 0.6 in
    // x; (100.9, 100.4) is only 0.3 and 0.2 from that one and is skipped.
    gesture(TOOL_PEN, 0, {{100, 100}, {100.4, 100.4}, {100.6, 100.2}, {100.9, 100.4}, {110, 110}});
    expect_points(points(0), {100, 100, 100.6, 100.2, 110, 110});
}

TEST_F(ToolsTest, StrokesAreHeldInsideTheirPage)
{
    // The page is 600 x 800, and each coordinate is held by itself: 700 becomes 600 and 900
    // becomes 800.
    gesture(TOOL_LINE, 0, {{500, 700}, {700, 900}});
    expect_points(points(0), {500, 700, 600, 800});
}

TEST_F(ToolsTest, APolygonClosesOnItsFirstVertexOnlyFromThreeVertices)
{
    // The first click starts the shape, and its release leaves vertex entry on, so later clicks
    // add to the same stroke.
    click(TOOL_POLYGON, 0, 100, 100);
    EXPECT_EQ(view.vertex_mode, 1);
    click(TOOL_POLYGON, 0, 200, 100);
    click(TOOL_POLYGON, 0, 103, 103); /* two vertices: near the first adds a third */
    EXPECT_EQ(view.vertex_mode, 1);
    EXPECT_EQ(ink(0)->point_count, 3);
    // The unfinished shape is already in the ink list, but the document doesn't count as changed
    // until it is closed.
    EXPECT_EQ(view.annots_modified, 0);
    click(TOOL_POLYGON, 0, 105, 95); /* within 8 points of the first: closed */
    EXPECT_EQ(view.vertex_mode, 0);
    ASSERT_EQ(view.inks->len, 1u);
    EXPECT_EQ(ink(0)->shape, SHAPE_POLYGON);
    // The closing click adds no vertex of its own; (105, 95) isn't among the points.
    expect_points(points(0), {100, 100, 200, 100, 103, 103});
    EXPECT_EQ(view.annots_modified, 1);
    // All the clicks together make one step.
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(ToolsTest, VertexEntryEndsOnTheLastVertexOrAFinish)
{
    struct Case {
        AnnotTool tool;
        int32_t vertices;
        bool keep;
        bool kept;
    };
    // A polyline needs two vertices and a polygon three; with fewer, the shape is dropped even
    // when asked to be kept. The last case has enough and is dropped because keep is false.
    const Case cases[] = {
        {TOOL_POLYLINE, 2, true, true},   {TOOL_POLYLINE, 1, true, false},
        {TOOL_POLYGON, 2, true, false},   {TOOL_POLYGON, 3, true, true},
        {TOOL_POLYGON, 3, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << " " << c.vertices << " " << c.keep);
        annot_free_all(&view);
        annot_undo_clear(&view);
        // Vertices at (100, 100), (150, 140) and (200, 100) are far more than the closing
        // tolerance apart, so no click ends the shape and the call below does it.
        for (int32_t i = 0; i < c.vertices; i++)
            click(c.tool, 0, 100 + 50 * i, 100 + 40 * (i % 2));
        docview_finish_stroke(&view, c.keep);
        EXPECT_EQ(view.vertex_mode, 0);
        EXPECT_EQ(view.inks->len, c.kept ? 1u : 0u);
        EXPECT_EQ(undo_steps(), c.kept ? 1u : 0u);
    }
    /* a press on the last vertex finishes a polyline */
    annot_free_all(&view);
    click(TOOL_POLYLINE, 0, 10, 10);
    click(TOOL_POLYLINE, 0, 60, 10);
    // 2 and 3 points from the last vertex, so it ends the line and isn't added to it.
    click(TOOL_POLYLINE, 0, 62, 13);
    EXPECT_EQ(view.vertex_mode, 0);
    expect_points(points(0), {10, 10, 60, 10});
    /* a press on another page adds nothing */
    annot_free_all(&view);
    click(TOOL_POLYLINE, 0, 10, 10);
    // The shape stays open on page 0 with its single vertex, so entry can go on there.
    click(TOOL_POLYLINE, 1, 60, 10);
    EXPECT_EQ(ink(0)->point_count, 1);
    EXPECT_EQ(view.vertex_mode, 1);
}

TEST_F(ToolsTest, TheClosingToleranceIsEightPixels)
{
    /* at scale 2 it is 4 points; at scale 0.01 or below 8 points */
    const std::tuple<float, double, bool> cases[] = {
        {2.0f, 3.5, true}, {2.0f, 4.5, false}, {1.0f, 7.5, true}, {0.01f, 7.5, true}};
    // The offset is applied to both axes, and 7.5 by 7.5 still closes though it is 10.6 points in
    // a straight line: the tolerance holds for each axis alone. At scale 0.01 a plain 8 / scale
    // would give 800 points, and the second click, 90 points off, would already fall on the first
    // vertex.
    for (auto [scale, offset, closes] : cases) {
        SCOPED_TRACE(testing::Message() << scale << " " << offset);
        // The pages are laid out again before the clicks, because the canvas points are computed
        // from the layout.
        uniform_pages(3, 600, 800, scale);
        annot_free_all(&view);
        click(TOOL_POLYLINE, 0, 10, 10);
        click(TOOL_POLYLINE, 0, 100, 100);
        click(TOOL_POLYLINE, 0, 100 + offset, 100 - offset);
        EXPECT_EQ(view.vertex_mode, closes ? 0 : 1);
    }
}

TEST_F(ToolsTest, ThePreviewFollowsThePointerInsideThePage)
{
    click(TOOL_POLYGON, 1, 100, 100);
    double cx, cy;
    canvas_point(1, 250, 300, &cx, &cy);
    // Stands for a motion without a button held, between two clicks. The preview point is kept in
    // page coordinates.
    docview_polyline_preview(&view, cx, cy);
    EXPECT_NEAR(view.preview_x, 250, 1e-9);
    EXPECT_NEAR(view.preview_y, 300, 1e-9);
    // 900 lies beyond the right edge, so the preview stops at 600.
    canvas_point(1, 900, 300, &cx, &cy);
    docview_polyline_preview(&view, cx, cy);
    EXPECT_NEAR(view.preview_x, 600, 1e-9);
}

TEST_F(ToolsTest, UndoWhileEnteringVerticesDropsTheShape)
{
    gesture(TOOL_PEN, 0, {{10, 10}, {50, 50}});
    click(TOOL_POLYGON, 0, 100, 100);
    click(TOOL_POLYGON, 0, 200, 100);
    // One undo takes away the open polygon with both its vertices and ends vertex entry. The
    // finished pen stroke stays until the next undo.
    EXPECT_TRUE(annot_undo(&view));
    EXPECT_EQ(view.vertex_mode, 0);
    ASSERT_EQ(view.inks->len, 1u);
    EXPECT_EQ(ink(0)->shape, SHAPE_FREEHAND);
    EXPECT_TRUE(annot_undo(&view));
    EXPECT_EQ(view.inks->len, 0u);
}

TEST_F(ToolsTest, ADrawingToolPressedOnAnItemSelectsIt)
{
    // Put into the list directly, not through a tool, so the history is still empty when it is
    // checked below.
    int32_t stroke = add_ink(0, SHAPE_FREEHAND, {100, 100, 200, 100}, 2);
    view.tool = TOOL_PEN;
    // 3 points beside a line whose half width is 1, so the hit test has some slack. The hit
    // selects the stroke and changes the tool, and the gesture draws nothing.
    press(0, 150, 103);
    release();
    EXPECT_EQ(view.inks->len, 1u);
    EXPECT_EQ(view.tool, TOOL_SELECT);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_INK, stroke}}));
    EXPECT_EQ(undo_steps(), 0u);
}

TEST_F(ToolsTest, NotesAndFreeTextsArePlacedAndSelected)
{
    struct Case {
        AnnotTool tool;
        BoxSubtype subtype;
        PageRect box;
    };
    // The press is the corner with the smallest coordinates, and the size is fixed: 18 x 18 for a
    // note, 180 x 60 for a free text.
    const Case cases[] = {{TOOL_NOTE, BOX_NOTE, {50, 60, 68, 78}},
                          {TOOL_FREETEXT, BOX_FREETEXT, {50, 60, 230, 120}}};
    for (const Case &c : cases) {
        annot_free_all(&view);
        click(c.tool, 2, 50, 60);
        ASSERT_EQ(view.boxes->len, 1u);
        EXPECT_EQ(box(0)->page, 2);
        EXPECT_EQ(box(0)->subtype, c.subtype);
        expect_box(box(0), c.box);
        EXPECT_STREQ(box(0)->contents, "");
        EXPECT_DOUBLE_EQ(box(0)->b, 0.3);
        // The new box is left selected under the select tool, so it can be edited at once and the
        // next press doesn't place another.
        EXPECT_EQ(view.tool, TOOL_SELECT);
        EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, 0}}));
        EXPECT_EQ(view.annots_modified, 1);
    }
}

TEST_F(ToolsTest, ANewFreeTextLeftEmptyGoesWithItsUndoStep)
{
    gesture(TOOL_PEN, 0, {{10, 10}, {50, 50}});
    // With the mark at 0, taking the empty text away again has to restore the 0 as well, since
    // state() includes it.
    view.annots_modified = 0; /* as after a save */
    const std::string before = state();
    click(TOOL_FREETEXT, 0, 100, 100);
    ASSERT_EQ(view.boxes->len, 1u);
    EXPECT_TRUE(freetext_remove_if_empty(&view, 0));
    EXPECT_EQ(state(), before);
    // The step left is the pen stroke's; the one from placing the text is gone.
    EXPECT_EQ(undo_steps(), 1u);

    click(TOOL_FREETEXT, 0, 100, 100);
    // The box owns its contents as a GLib string, so the old one is freed before it is replaced.
    g_free(box(0)->contents);
    box(0)->contents = g_strdup("words");
    EXPECT_FALSE(freetext_remove_if_empty(&view, 0));
    // Empty like the first text but of another subtype, so it is kept: an empty note is a valid
    // note.
    int32_t note = add_box(0, 300, 300, 318, 318, 0, BOX_NOTE);
    g_free(box(note)->contents);
    box(note)->contents = g_strdup("");
    EXPECT_FALSE(freetext_remove_if_empty(&view, note));
    EXPECT_EQ(view.boxes->len, 2u);
}

TEST_F(ToolsTest, TheEraserTakesTheNearestStrokeElseABox)
{
    add_ink(0, SHAPE_LINE, {100, 100, 200, 100}, 2);
    add_ink(0, SHAPE_LINE, {100, 104, 200, 104}, 2);
    add_box(0, 90, 90, 210, 120);
    // 0.5 points from the second line and 3.5 from the first. The place also lies inside the box,
    // which is spared because a stroke is in reach.
    click(TOOL_ERASER, 0, 150, 103.5); /* nearer the second line */
    ASSERT_EQ(view.inks->len, 1u);
    EXPECT_DOUBLE_EQ(ink(0)->points[1], 100);
    EXPECT_EQ(view.eraser_active, 1);
    // The tool gesture's end leaves this flag on; pointer_release() clears it, and these clicks
    // don't go through that.
    view.eraser_active = 0;
    click(TOOL_ERASER, 0, 150, 115); /* 14 points off the stroke: the box goes */
    EXPECT_EQ(view.boxes->len, 0u);
    EXPECT_EQ(view.inks->len, 1u);
    // Two presses, each with its own step.
    EXPECT_EQ(undo_steps(), 2u);
}

/* ---- the select tool ---- */

TEST_F(ToolsTest, AClickSelectsAndAClickOnNothingClears)
{
    add_ink(0, SHAPE_LINE, {100, 100, 200, 100}, 2);
    int32_t b = add_box(0, 300, 300, 400, 350);
    box(b)->r = 0.9;
    click(TOOL_SELECT, 0, 350, 320);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, b}}));
    EXPECT_DOUBLE_EQ(view.style_r, 0.1); /* the pointer layer picks the style */
    click(TOOL_SELECT, 0, 150, 101);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_INK, 0}}));
    // Nothing lies here, so the press clears the selection and its primary item.
    click(TOOL_SELECT, 0, 500, 700);
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(view.primary_kind, ANNOT_NONE);
    EXPECT_EQ(view.handle_drag_active, 0);
    EXPECT_EQ(undo_steps(), 0u);
}

TEST_F(ToolsTest, ShiftClickTogglesAndShiftDragBands)
{
    int32_t a = add_ink(0, SHAPE_LINE, {100, 100, 200, 100}, 2);
    int32_t b = add_box(0, 300, 300, 400, 350);
    int32_t c = add_box(0, 300, 500, 400, 550);
    // Toggled clicks build up a selection across strokes and boxes; a second one on the same item
    // takes it out again.
    click(TOOL_SELECT, 0, 150, 100, true);
    click(TOOL_SELECT, 0, 350, 320, true);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_INK, a}, {ANNOT_BOX, b}}));
    click(TOOL_SELECT, 0, 150, 100, true);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, b}}));

    // The band covers x 250 to 350 and y 450 to 600. It reaches only the left half of c, which is
    // enough to take it, and misses b, which ends at y 350. c is added to the selection and b
    // stays in it.
    gesture(TOOL_SELECT, 0, {{250, 450}, {350, 600}}, true);
    EXPECT_EQ(view.rubber_active, 0);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, b}, {ANNOT_BOX, c}}));
    /* without Shift the empty spot clears instead of banding */
    gesture(TOOL_SELECT, 0, {{250, 450}, {350, 600}});
    EXPECT_TRUE(selected().empty());
}

TEST_F(ToolsTest, AGroupMovesTogetherAndAClickKeepsThePressedMember)
{
    int32_t a = add_ink(0, SHAPE_LINE, {100, 100, 200, 100}, 2);
    int32_t b = add_box(0, 300, 300, 400, 350);
    selection_add(&view, ANNOT_INK, a);
    selection_add(&view, ANNOT_BOX, b);
    // The motions are offsets from the press, (10, 10) and then (30, 20), so the group ends up
    // moved by (30, 20), not by their sum (40, 30).
    gesture(TOOL_SELECT, 0, {{350, 320}, {360, 330}, {380, 340}});
    expect_points(points(a), {130, 120, 230, 120});
    expect_box(box(b), {330, 320, 430, 370});
    EXPECT_EQ(selected().size(), 2u);
    EXPECT_EQ(view.annots_modified, 1);
    // One step for the whole group and for all motions of the drag.
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_EQ(view.handle_drag_active, 0);

    // Without a drag the group shrinks to the pressed item. During a drag it has to stay whole, as
    // above, so a press on a member can't reduce the selection for good.
    click(TOOL_SELECT, 0, 150, 120);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_INK, a}}));
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(ToolsTest, AResizeHandleWorksInTheItemsTurnedFrame)
{
    /* a box of 100 x 40 turned a quarter: its right-middle handle lies below
     * the centre, and pulling it down by 20 widens the box by 20 to that
     * side: its centre moves down by 10 */
    int32_t b = add_box(0, 100, 100, 200, 140, (float)(M_PI / 2));
    selection_set_single(&view, ANNOT_BOX, b);
    // The centre is (150, 120). Unturned, the handle is 50 to the right of it; a quarter turn puts
    // it 50 below, at (150, 170). Pulled to 190, the box is 120 wide around (150, 130), which
    // gives x from 90 to 210 and y from 110 to 150.
    gesture(TOOL_SELECT, 0, {{150, 170}, {150, 180}, {150, 190}});
    // Looser than usual, because the quarter turn was given as a float.
    expect_box(box(b), {90, 110, 210, 150}, 1e-4);
    EXPECT_NEAR(box(b)->angle, M_PI / 2, 1e-6);
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(ToolsTest, TheRotateHandleTurnsAsOneUndoStep)
{
    int32_t i = add_ink(0, SHAPE_SQUARE, {100, 100, 200, 140}, 2);
    selection_set_single(&view, ANNOT_INK, i);
    /* the rotate handle is 24 points above the top edge's middle; a drag
     * round to the right of the centre turns by a quarter */
    gesture(TOOL_SELECT, 0, {{150, 76}, {180, 90}, {190, 110}, {194, 120}});
    EXPECT_NEAR(ink(i)->angle, M_PI / 2, 1e-5);
    // Turning changes the angle alone; the points stay those of the upright shape.
    expect_points(points(i), {100, 100, 200, 140});
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_EQ(view.annots_modified, 1);
    // Goes back to the start in one go, past all the motions between.
    EXPECT_TRUE(annot_undo(&view));
    EXPECT_FLOAT_EQ(ink(i)->angle, 0);
}

TEST_F(ToolsTest, TheRotateHandleWinsOverANearResizeHandle)
{
    /* a flat box: the top-middle handle lies 10 points below the rotate
     * handle */
    int32_t b = add_box(0, 100, 100, 200, 104);
    selection_set_single(&view, ANNOT_BOX, b);
    view.tool = TOOL_SELECT;
    press(0, 150, 86);
    // Read while the press is still held, before the release ends the gesture.
    EXPECT_EQ(view.drag_handle, HANDLE_ROTATE);
    release();
}

TEST_F(ToolsTest, AMovedItemIsCarriedOntoAnotherPageAndKeptInside)
{
    int32_t b = add_box(0, 500, 700, 580, 760);
    selection_set_single(&view, ANNOT_BOX, b);
    // Moves the box by (20, 30) to x 520 to 600 and y 730 to 790, right up against the page's
    // edge.
    gesture(TOOL_SELECT, 0, {{540, 730}, {560, 760}});
    view.tool = TOOL_SELECT;
    press(0, 560, 760);
    // The press was at the box's centre, so centring it on (590, 10) of page 1 would give x 550 to
    // 630 and y -20 to 40. It is pushed back inside to start at (520, 0), with its size of 80 x 60
    // unchanged.
    drag_to(1, 590, 10);
    release();
    EXPECT_EQ(box(b)->page, 1);
    expect_box(box(b), {520, 0, 600, 60}, 1e-6);
    // One for each of the two drags; changing the page adds no step of its own.
    EXPECT_EQ(undo_steps(), 2u);
}

TEST_F(ToolsTest, ANoteSelectedByItsPressAsksForItsPopup)
{
    add_box(0, 100, 100, 118, 118, 0, BOX_NOTE);
    add_box(0, 300, 300, 400, 350);
    // The first press that selects a note sets reclick already. The next click, on the other box,
    // has to set it back to 0.
    click(TOOL_SELECT, 0, 110, 110);
    EXPECT_EQ(view.reclick, 1);
    click(TOOL_SELECT, 0, 350, 320);
    EXPECT_EQ(view.reclick, 0); /* a free text needs a second click */
    click(TOOL_SELECT, 0, 350, 320);
    EXPECT_EQ(view.reclick, 1);
}

TEST_F(ToolsTest, ThePointerGesturesReachTheTools)
{
    int32_t b = add_box(0, 300, 300, 400, 350);
    box(b)->g = 0.7;
    view.tool = TOOL_SQUARE;
    double cx, cy;
    canvas_point(0, 100, 100, &cx, &cy);
    pointer_press(&view, cx, cy);
    // Offsets from the press, as with the tool calls: the shape ends at (100 + 50, 100 + 30).
    pointer_drag(&view, 50, 30);
    pointer_release(&view, 50, 30);
    ASSERT_EQ(view.inks->len, 1u);
    expect_points(points(0), {100, 100, 150, 130});

    /* a press of the select tool takes the style of what it selected */
    canvas_point(0, 350, 320, &cx, &cy);
    view.tool = TOOL_SELECT;
    pointer_press(&view, cx, cy);
    pointer_release(&view, 0, 0);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, b}}));
    // The style comes from the pointer layer: a press passed straight to docview_tool_press()
    // leaves it as it was.
    EXPECT_DOUBLE_EQ(view.style_g, 0.7);

    /* the end of an eraser drag only clears its flag */
    view.tool = TOOL_ERASER;
    // An empty place, so the press erases nothing and only the flag tells that an eraser drag is
    // on.
    canvas_point(0, 500, 700, &cx, &cy);
    pointer_press(&view, cx, cy);
    EXPECT_EQ(view.eraser_active, 1);
    pointer_release(&view, 0, 0);
    EXPECT_EQ(view.eraser_active, 0);
}

/* ---- undo ---- */

TEST_F(ToolsTest, PlainClicksRecordNoUndoStep)
{
    add_ink(0, SHAPE_SQUARE, {100, 100, 200, 140}, 2);
    int32_t b = add_box(0, 300, 300, 400, 350);
    add_box(0, 300, 500, 400, 550);
    struct Case {
        const char *what;
        double x, y;
        bool toggle;
    };
    // The order matters: each row starts from the selection the row before left behind. The two
    // handles exist because the box is selected, and the toggle joins the second box to the
    // stroke, which makes the stroke a member of a group in the row after.
    const Case cases[] = {
        {"select a box", 350, 320, false}, {"the same box again", 350, 320, false},
        {"its resize handle", 400, 350, false}, {"its rotate handle", 350, 276, false},
        {"a stroke", 150, 100, false},      {"a toggle", 350, 520, true},
        {"a member of the group", 150, 100, false}, {"nothing", 500, 700, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Makes sure the box is the one selected item, so that its corner at (400, 350) is pressed
        // as a handle.
        if (std::string(c.what) == "its resize handle")
            selection_set_single(&view, ANNOT_BOX, b);
        view.tool = TOOL_SELECT;
        press(0, c.x, c.y, c.toggle);
        // 1 point each way must not count as a drag, or a plain click on a handle would resize or
        // turn the box a little and leave a step.
        drag_to(0, c.x + 1, c.y - 1); /* a tremble within the click slop */
        release();
        EXPECT_EQ(undo_steps(), 0u);
        expect_box(box(b), {300, 300, 400, 350});
    }
    EXPECT_EQ(view.annots_modified, 0);
}

TEST_F(ToolsTest, ASeriesOfEditsUndoneAndRedoneGivesTheSameLists)
{
    // states[i] is the text after i edits, with the untouched view at 0.
    std::vector<std::string> states = {state()};
    auto step = [&](std::function<void()> edit) {
        edit();
        states.push_back(state());
    };
    step([&] { gesture(TOOL_PEN, 0, {{10, 10}, {40, 30}, {80, 20}}); });
    step([&] { gesture(TOOL_SQUARE, 0, {{100, 100}, {200, 140}}); });
    // Pressed on the square's top edge and moved by (20, 30), to x 120 to 220 and y 130 to 170.
    step([&] { gesture(TOOL_SELECT, 0, {{150, 100}, {170, 130}}); });     /* move */
    // Pulls the corner at (220, 170) by (30, 30), so the square now ends at (250, 200). This and
    // the next step rely on where the one before left the shape.
    step([&] { gesture(TOOL_SELECT, 0, {{220, 170}, {250, 200}}); });     /* resize */
    // The middle of the top edge is at (185, 130) and the rotate handle 24 above it, at 106.
    step([&] { gesture(TOOL_SELECT, 0, {{185, 106}, {260, 150}}); });     /* rotate */
    // Goes to the square, which is still selected from the drags before.
    step([&] {
        view.style_g = 0.8;
        view.width_index = 4;
        annot_apply_style(&view, true, true);
    });
    step([&] { click(TOOL_NOTE, 1, 50, 50); });
    step([&] {
        click(TOOL_POLYLINE, 1, 100, 300);
        click(TOOL_POLYLINE, 1, 200, 320);
        docview_finish_stroke(&view, true);
    });
    // One step per edit, also for the polyline with its two clicks and a finish.
    ASSERT_EQ(undo_steps(), states.size() - 1);
    // Without this, an edit that did nothing would let an undo that does nothing pass.
    for (size_t i = 1; i < states.size(); i++)
        ASSERT_NE(states[i], states[i - 1]) << "edit " << i << " changed nothing";

    for (size_t i = states.size() - 1; i > 0; i--) {
        ASSERT_TRUE(annot_undo(&view));
        EXPECT_EQ(state(), states[i - 1]) << "undo to " << i - 1;
    }
    // The history is used up, and a further undo reports that by returning false.
    EXPECT_FALSE(annot_undo(&view));
    // Starts from the empty lists the undos led back to and goes forward through the same texts.
    for (size_t i = 1; i < states.size(); i++) {
        ASSERT_TRUE(annot_redo(&view));
        EXPECT_EQ(state(), states[i]) << "redo to " << i;
    }
}

/* ---- style ---- */

TEST_F(ToolsTest, TheStyleGoesToTheSelectedItemsAsOneStep)
{
    int32_t pen = add_ink(0, SHAPE_FREEHAND, {10, 10, 50, 50}, 1);
    int32_t marker = add_ink(0, SHAPE_FREEHAND, {10, 60, 50, 60}, 10);
    // Makes the second stroke a highlighter's, whose width the style must leave alone.
    ink(marker)->highlighter = 1;
    int32_t b = add_box(0, 300, 300, 400, 350);
    // Marked as read from a file, so a change to it also has to set its modified flag and have its
    // page rendered again.
    from_file(box(b), 21);
    view.tool = TOOL_SELECT;
    selection_add(&view, ANNOT_INK, pen);
    selection_add(&view, ANNOT_INK, marker);
    selection_add(&view, ANNOT_BOX, b);
    view.width_index = 3;
    annot_apply_style(&view, true, true);
    // Index 3 is 2.5 points. The marker keeps its 10 and takes only the colour.
    EXPECT_DOUBLE_EQ(ink(pen)->width, 2.5);
    EXPECT_DOUBLE_EQ(ink(marker)->width, 10);
    for (double g : {ink(pen)->g, ink(marker)->g, box(b)->g})
        EXPECT_DOUBLE_EQ(g, 0.2);
    EXPECT_EQ(box(b)->modified, 1);
    EXPECT_EQ(rendered(), std::vector<int32_t>{0});
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_EQ(view.annots_modified, 1);

    // Every selected item has these values already, and a step here would make the user undo a
    // change that can't be seen.
    annot_apply_style(&view, true, true); /* nothing new: no step */
    EXPECT_EQ(undo_steps(), 1u);
    // With another tool chosen the style is meant for new strokes, so the items keep theirs even
    // though they are still in the selection.
    view.tool = TOOL_PEN;
    view.style_r = 0.7;
    annot_apply_style(&view, true, false);
    EXPECT_DOUBLE_EQ(ink(pen)->r, 0.1);
}

TEST_F(ToolsTest, ThePickedWidthIsTheNearestOfTheTable)
{
    // 3.3 lies between 2.5 and 4.0 and is 0.8 from the one and 0.7 from the other, so index 4 is
    // taken. 0.4 and 9.0 lie outside the table and get its first and last entry.
    const std::pair<double, int32_t> cases[] = {{0.4, 0}, {1.2, 1}, {2.0, 2}, {3.3, 4},
                                                {9.0, 4}};
    view.tool = TOOL_SELECT;
    for (auto [width, index] : cases) {
        annot_free_all(&view);
        add_ink(0, SHAPE_LINE, {10, 10, 50, 50}, width);
        ink(0)->b = 0.6;
        selection_set_single(&view, ANNOT_INK, 0);
        // Not a valid index, so the check below passes only if a width was really picked.
        view.width_index = -7;
        annot_pick_style(&view);
        EXPECT_EQ(view.width_index, index) << width;
        EXPECT_DOUBLE_EQ(view.style_b, 0.6);
    }
    /* a highlighter stroke gives only its colour */
    ink(0)->highlighter = 1;
    // The stroke left from the last turn is 9 points wide and would give index 4, so a 2 that
    // stays shows the width wasn't read.
    view.width_index = 2;
    annot_pick_style(&view);
    EXPECT_EQ(view.width_index, 2);
}

TEST_F(ToolsTest, LeavingTheSelectToolClearsTheSelectionAndKeepsAShape)
{
    int32_t b = add_box(0, 300, 300, 400, 350);
    click(TOOL_SELECT, 0, 350, 320);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, b}}));
    docview_set_tool(&view, TOOL_POLYLINE);
    EXPECT_TRUE(selected().empty());
    click(TOOL_POLYLINE, 0, 10, 10);
    click(TOOL_POLYLINE, 0, 60, 10);
    // Changing the tool finishes the open shape as docview_finish_stroke() does with keep set: two
    // vertices are enough for a polyline, so it stays.
    docview_set_tool(&view, TOOL_PEN);
    EXPECT_EQ(view.vertex_mode, 0);
    EXPECT_EQ(view.inks->len, 1u);
    EXPECT_EQ(view.tool, TOOL_PEN);
}

/* ---- through a file ---- */

/* An annotation of a saved file as the engine reads it back: the ink list's
 * first stroke, a line's ends or a polygon's vertices as points. */
struct AnnotBack {
    // Plain C members of fixed size: 32 numbers hold 16 points, and contents hold 63 bytes and the
    // end mark. The colour has room for four components, the most a PDF annotation colour can
    // have.
    int page, type;
    float colour[4];
    float border;
    fz_rect rect;
    int point_count;
    double points[32];
    char contents[64];
};

// Room for more than the ten items made below; any beyond this number are left out by read_back().
constexpr int MAX_BACK = 16;

/* The annotation type each stroke shape is saved as. */
constexpr int ink_types[] = {PDF_ANNOT_INK,  PDF_ANNOT_SQUARE,  PDF_ANNOT_CIRCLE,
                             PDF_ANNOT_LINE, PDF_ANNOT_LINE,    PDF_ANNOT_POLYGON,
                             PDF_ANNOT_POLY_LINE};

// Uses plain arrays and no object with a destructor, because MuPDF reports errors with longjmp,
// which would skip it.
void read_one(fz_context *ctx, pdf_annot *a, int page, AnnotBack *out)
{
    // What an annotation doesn't have, such as a border or points, then reads as zero.
    memset(out, 0, sizeof *out);
    out->page = page;
    out->type = pdf_annot_type(ctx, a);
    // MuPDF gives the rect itself only for some types; for the others the bounds stand in, and the
    // checks below compare their points instead.
    out->rect = pdf_annot_has_rect(ctx, a) ? pdf_annot_rect(ctx, a) : pdf_bound_annot(ctx, a);
    int n = 0;
    pdf_annot_color(ctx, a, &n, out->colour);
    if (pdf_annot_has_border(ctx, a))
        out->border = pdf_annot_border_width(ctx, a);
    fz_point p[16];
    int count = 0;
    if (out->type == PDF_ANNOT_INK && pdf_annot_ink_list_count(ctx, a) > 0) {
        // Held to the 16 places of p, which also fit the 32 numbers in the result.
        count = MIN(pdf_annot_ink_list_stroke_count(ctx, a, 0), 16);
        for (int i = 0; i < count; i++)
            p[i] = pdf_annot_ink_list_stroke_vertex(ctx, a, 0, i);
    } else if (out->type == PDF_ANNOT_LINE) {
        count = 2;
        pdf_annot_line(ctx, a, &p[0], &p[1]);
    } else if (out->type == PDF_ANNOT_POLYGON || out->type == PDF_ANNOT_POLY_LINE) {
        count = MIN(pdf_annot_vertex_count(ctx, a), 16);
        for (int i = 0; i < count; i++)
            p[i] = pdf_annot_vertex(ctx, a, i);
    }
    out->point_count = count;
    for (int i = 0; i < count; i++) {
        out->points[2 * i] = p[i].x;
        out->points[2 * i + 1] = p[i].y;
    }
    // Cuts longer text to the buffer and still ends it with a zero.
    g_strlcpy(out->contents, pdf_annot_contents(ctx, a), sizeof out->contents);
}

std::vector<AnnotBack> read_back(const std::string &path)
{
    // Full size from the start, so the slots the callback writes through a plain pointer don't
    // move. The unused ones are cut off at the end.
    std::vector<AnnotBack> reads(MAX_BACK);
    int count = 0;
    AnnotBack *slots = reads.data();
    int *n = &count;
    fixture_each_annot(path, [slots, n](fz_context *ctx, pdf_annot *a, int page) {
        // The slot is taken and counted in one go; once all are used, further annotations are
        // passed over.
        if (*n < MAX_BACK)
            read_one(ctx, a, page, &slots[(*n)++]);
    });
    reads.resize(count);
    return reads;
}

TEST_F(ToolsTest, ItemsMadeByTheToolsComeBackFromTheSavedFile)
{
    std::string path = fixture_path("tools-round-trip.pdf");
    // Written to a path of its own, so the save below changes this copy and not the fixture file.
    fixture_write_file(path, fixture_read_file(fixture_pdf("tools-base.pdf", 3, 600, 800)));
    // The items are made in page order, and the boxes come last on the last page. The file is read
    // back in that order, so the checks can match by index; an item added out of order would break
    // that.
    gesture(TOOL_PEN, 0, {{100, 100}, {130, 120}, {160, 110}});
    gesture(TOOL_HIGHLIGHTER, 0, {{100, 200}, {300, 200}});
    gesture(TOOL_SQUARE, 0, {{300, 100}, {400, 160}});
    gesture(TOOL_CIRCLE, 1, {{300, 300}, {360, 380}});
    gesture(TOOL_LINE, 1, {{50, 50}, {150, 90}});
    gesture(TOOL_ARROW, 1, {{50, 150}, {150, 190}});
    click(TOOL_POLYGON, 2, 100, 100);
    click(TOOL_POLYGON, 2, 200, 100);
    click(TOOL_POLYGON, 2, 150, 180);
    // Keeps the polygon without a closing click near its first vertex.
    docview_finish_stroke(&view, true);
    click(TOOL_POLYLINE, 2, 300, 300);
    click(TOOL_POLYLINE, 2, 350, 360);
    docview_finish_stroke(&view, true);
    click(TOOL_NOTE, 2, 400, 500);
    // The note is box 0 and the free text box 1, in the order they were placed.
    g_free(box(0)->contents);
    box(0)->contents = g_strdup("a note");
    click(TOOL_FREETEXT, 2, 100, 600);
    g_free(box(1)->contents);
    box(1)->contents = g_strdup("some words");
    ASSERT_EQ(view.inks->len, 8u);

    g_free(view.path);
    // The view gets a path of its own to free, and the save goes to the file just written.
    view.path = g_strdup(path.c_str());
    {
        // The worker lives in this block alone, so it is gone before the file is read again. The
        // open is queued ahead of the save, and quit comes before the results are looked at.
        WorkerHarness worker;
        worker.push_open(1, path);
        worker.push(docview_build_save_request(&view, SAVE_ANNOTATIONS));
        worker.quit();
        auto saves = worker.results_of(WORKER_RESULT_SAVE);
        ASSERT_EQ(saves.size(), 1u);
        ASSERT_EQ(saves[0]->error, nullptr) << saves[0]->error;
    }

    std::vector<AnnotBack> back = read_back(path);
    ASSERT_EQ(back.size(), view.inks->len + view.boxes->len);
    // The strokes come first in the file, so back[i] belongs to ink i.
    for (guint i = 0; i < view.inks->len; i++) {
        SCOPED_TRACE(i);
        const InkItem *want = ink((int32_t)i);
        const AnnotBack &got = back[i];
        EXPECT_EQ(got.page, want->page);
        EXPECT_EQ(got.type, ink_types[want->shape]);
        // Looser than for the lists in memory, as the values went through the file as text and
        // come back as floats.
        EXPECT_NEAR(got.border, want->width, 1e-3);
        EXPECT_NEAR(got.colour[1], want->g, 0.01);
        std::vector<double> shape_points = points((int32_t)i);
        // These two are saved as a rect, not as points. The stroke keeps its ends as they were
        // drawn, so the smaller and larger values are sorted out first.
        if (want->shape == SHAPE_SQUARE || want->shape == SHAPE_CIRCLE) {
            EXPECT_NEAR(got.rect.x0, fmin(shape_points[0], shape_points[2]), 0.01);
            EXPECT_NEAR(got.rect.y0, fmin(shape_points[1], shape_points[3]), 0.01);
            EXPECT_NEAR(got.rect.x1, fmax(shape_points[0], shape_points[2]), 0.01);
            EXPECT_NEAR(got.rect.y1, fmax(shape_points[1], shape_points[3]), 0.01);
            // read_one() fills in no points for these types, so the point checks below would fail.
            continue;
        }
        ASSERT_EQ(got.point_count, want->point_count);
        for (int32_t k = 0; k < 2 * want->point_count; k++)
            EXPECT_NEAR(got.points[k], shape_points[k], 0.01) << k;
    }
    for (guint i = 0; i < view.boxes->len; i++) {
        SCOPED_TRACE(i);
        const BoxItem *want = box((int32_t)i);
        // The boxes follow after all the strokes.
        const AnnotBack &got = back[view.inks->len + i];
        EXPECT_EQ(got.page, want->page);
        EXPECT_EQ(got.type, want->subtype == BOX_NOTE ? PDF_ANNOT_TEXT : PDF_ANNOT_FREE_TEXT);
        EXPECT_STREQ(got.contents, want->contents);
        EXPECT_NEAR(got.rect.x0, want->x0, 0.01);
        EXPECT_NEAR(got.rect.y0, want->y0, 0.01);
        EXPECT_NEAR(got.rect.x1, want->x1, 0.01);
        EXPECT_NEAR(got.rect.y1, want->y1, 0.01);
    }
}

} // namespace

/* Handles, resizing, turning and carrying of annotation items. */
#include "canvas/annot/transform.h"
#include "annot_fixture.h"
#include "canvas/annot/annot.h"
#include "canvas/annot/history.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/page_menu.h"

#include <cmath>

namespace {

// Checks the geometry of annotation handles in two layers. The first tests call plain functions
// with a box, an angle and a drag, and compare the result with numbers worked out by hand. The
// later ones use a fixture that imitates the press of a handle drag: it selects an item and keeps
// its bounds, angle and geometry in the view, and the resize calls then read that snapshot rather
// than the item's current state. The last group lays out several pages and checks where dragged
// items land on release. Page y grows downwards, so positive angles turn clockwise throughout.
constexpr double PI = G_PI;

struct Pt {
    double x, y;
};

} // namespace

TEST(AnnotHandles, PointsOfABoxTurnedOrNot)
{
    /* A box of 40 x 20 points centred on (30, 30). */
    struct Case {
        // Points run clockwise from the box's own top-left corner: even indexes are corners, odd
        // ones edge middles, and index 8 is the rotate handle, 24 beyond the top edge. The order
        // belongs to the item, so a turned box keeps its numbering while the places change. For a
        // quarter turn an offset (dx, dy) from the centre becomes (-dy, dx): the top-left (-20,
        // -10) becomes (10, -20), which is (40, 10) on the page.
        float angle;
        Pt want[ANNOT_HANDLE_POINTS];
    } cases[] = {
        {0.0f,
         {{10, 20}, {30, 20}, {50, 20}, {50, 30}, {50, 40}, {30, 40}, {10, 40}, {10, 30},
          {30, 20 - 24}}},
        /* A quarter turn clockwise: the box's top edge lies on the right. */
        {(float)(PI / 2),
         {{40, 10}, {40, 30}, {40, 50}, {30, 50}, {20, 50}, {20, 30}, {20, 10}, {30, 10},
          {30 + 10 + 24, 30}}},
        /* Half a turn: the rotate handle below the box. */
        {(float)PI,
         {{50, 40}, {30, 40}, {10, 40}, {10, 30}, {10, 20}, {30, 20}, {50, 20}, {50, 30},
          {30, 30 + 10 + 24}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.angle);
        double points[2 * ANNOT_HANDLE_POINTS];
        // Starts at a value no case expects, so a call that leaves the count unwritten fails.
        int32_t count = -1;
        annot_handle_points(10, 20, 50, 40, c.angle, true, true, points, &count);
        // Stops here on a wrong count, because the loop below uses it to index both arrays.
        ASSERT_EQ(count, 9);
        for (int i = 0; i < count; i++) {
            // The float nearest to a quarter turn is about 4e-8 off, which moves the rotate
            // handle, 34 from the centre, by about 1.5e-6. A tolerance of 1e-6 would therefore be
            // too tight.
            EXPECT_NEAR(points[2 * i], c.want[i].x, 1e-5) << "handle " << i;
            EXPECT_NEAR(points[2 * i + 1], c.want[i].y, 1e-5) << "handle " << i;
        }
    }

    /* Which points are written. */
    struct {
        // The rotate point has no fixed slot: it follows the eight handles when they are asked for
        // and is the first point when it is asked for alone, here at 20 - 24 = -4.
        bool handles, rotate;
        int32_t count;
        Pt first;
    } sets[] = {
        {false, false, 0, {0, 0}},
        {false, true, 1, {30, -4}},
        {true, false, 8, {10, 20}},
        {true, true, 9, {10, 20}},
    };
    for (const auto &set : sets) {
        double points[2 * ANNOT_HANDLE_POINTS] = {};
        int32_t count = -1;
        annot_handle_points(10, 20, 50, 40, 0.0f, set.handles, set.rotate, points, &count);
        EXPECT_EQ(count, set.count);
        // With a count of 0 there is no first point to compare, and the one in the table is only a
        // filler.
        if (count > 0) {
            EXPECT_NEAR(points[0], set.first.x, 1e-9);
            EXPECT_NEAR(points[1], set.first.y, 1e-9);
        }
    }
}

TEST(AnnotHandles, ResizeCursorFollowsTheItemAndThePage)
{
    // Neighbouring handles lie 45 degrees apart, so a turn of the item by 45 degrees counts as one
    // handle further and a page rotation step as two. Handle 0 at 45 degrees on a page with
    // rotation 3 acts as 0 + 1 + 6 = 7, a left edge, hence ew-resize. Opposite handles share a
    // cursor, and -45 degrees has to wrap from handle 0 to 7.
    struct {
        int32_t handle;
        double angle_degrees;
        int32_t rotation;
        const char *cursor;
    } cases[] = {
        {0, 0, 0, "nwse-resize"},  {4, 0, 0, "nwse-resize"}, {2, 0, 0, "nesw-resize"},
        {6, 0, 0, "nesw-resize"},  {1, 0, 0, "ns-resize"},   {5, 0, 0, "ns-resize"},
        {3, 0, 0, "ew-resize"},    {7, 0, 0, "ew-resize"},
        {0, 45, 0, "ns-resize"},   /* a corner of an item turned by 45 degrees */
        {1, 45, 0, "nesw-resize"}, {3, 90, 0, "ns-resize"},  {0, -45, 0, "ew-resize"},
        {0, 0, 1, "nesw-resize"},  /* the page turned by a quarter */
        {1, 0, 1, "ew-resize"},    {1, 0, 2, "ns-resize"},   {0, 45, 3, "ew-resize"},
        {HANDLE_ROTATE, 0, 0, "move"}, {HANDLE_MOVE, 0, 0, "move"}, {HANDLE_NONE, 0, 0, "move"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(annot_resize_cursor_name(c.handle, (float)(c.angle_degrees * PI / 180),
                                              c.rotation),
                     c.cursor)
            << "handle " << c.handle << " angle " << c.angle_degrees << " rotation "
            << c.rotation;
}

TEST(AnnotHandles, ResizeInTheItemsOwnFrame)
{
    /* A box of 40 x 20 points from (0, 0), centre (20, 10). */
    const PageRect start = {0, 0, 40, 20};
    // The drag is given in page directions and the wanted box is the unturned one, to be drawn
    // turned about its own centre. When a turned box grows, that centre has to move so that the
    // opposite edge stays on the page. For "turned, right edge" the width goes from 40 to 50 and
    // the fixed edge lies at y -10, so the centre moves from y 10 to 15 and the box becomes x -5
    // to 45, y 5 to 25.
    struct Case {
        const char *what;
        double angle_degrees;
        int32_t handle;
        double dx, dy;
        PageRect want;
    } cases[] = {
        {"bottom-right corner", 0, 4, 10, 5, {0, 0, 50, 25}},
        {"top-left corner", 0, 0, -5, -5, {-5, -5, 40, 20}},
        {"right edge ignores dy", 0, 3, 10, 30, {0, 0, 50, 20}},
        {"top edge ignores dx", 0, 1, 30, 4, {0, 4, 40, 20}},
        {"left edge past the right one", 0, 7, 100, 0, {36, 0, 40, 20}},
        {"bottom edge past the top one", 0, 5, 0, -50, {0, 0, 40, 4}},
        {"corner crushed both ways", 0, 2, -60, 30, {0, 16, 4, 20}},
        /* Turned by a quarter: the box's own x axis points down the page. */
        {"turned, right edge", 90, 3, 0, 10, {-5, 5, 45, 25}},
        {"turned, right edge ignores dx", 90, 3, 10, 0, {0, 0, 40, 20}},
        {"turned, top edge", 90, 1, -6, 0, {-3, 3, 37, 17}},
        {"turned, bottom-right corner", 90, 4, -4, 10, {-7, 3, 43, 27}},
        /* Half a turn: dragging the own right edge to the page's right
         * shortens the box, the edge on the page's left stays. */
        {"half turn, right edge", 180, 3, 10, 0, {10, 0, 40, 20}},
        {"half turn, held at 4", 180, 3, 60, 0, {36, 0, 40, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The offsets are totals since the press and are applied to the box as it was then, so the
        // result does not depend on the moves in between.
        PageRect got =
            annot_resize_box(&start, (float)(c.angle_degrees * PI / 180), c.handle, c.dx, c.dy);
        EXPECT_NEAR(got.x0, c.want.x0, 1e-5);
        EXPECT_NEAR(got.y0, c.want.y0, 1e-5);
        EXPECT_NEAR(got.x1, c.want.x1, 1e-5);
        EXPECT_NEAR(got.y1, c.want.y1, 1e-5);
    }
}

TEST(AnnotHandles, RotationAngleFromTheDrag)
{
    /* A box centred on (0, 0); the drag starts on its rotate handle above
     * the centre. */
    const PageRect start = {-10, -10, 10, 10};
    // The result is the angle at the press plus the difference between two directions seen from
    // the centre. With atan2 angles the press at (0, -34) is at -90 degrees and (-34, 0) at 180,
    // which makes 270 rather than -90. The distance from the centre plays no part.
    struct {
        double start_degrees;
        Pt to;
        double want_degrees;
    } cases[] = {
        {0, {34, 0}, 90},     /* to the right: a quarter turn clockwise */
        {0, {-34, 0}, 270},   /* to the left: the difference is not reduced */
        {0, {0, 34}, 180},    /* below */
        {0, {20, -20}, 45},
        {30, {34, 0}, 120},   /* from the angle at the press */
        {0, {0, -5}, 0},      /* nearer the centre on the same line: no turn */
    };
    for (const auto &c : cases)
        EXPECT_NEAR(annot_rotation_angle(&start, (float)(c.start_degrees * PI / 180), 0, -34,
                                         c.to.x, c.to.y) *
                        180 / PI,
                    c.want_degrees, 1e-4)
            << "to " << c.to.x << "," << c.to.y;
}

TEST(AnnotHandles, QuarterTurnsStayInOneTurn)
{
    // Each result is fed into the next call, so a rounding error would carry on from turn to turn.
    float angle = 0;
    const double want[] = {PI / 2, PI, 3 * PI / 2, 0};
    for (double w : want) {
        angle = annot_quarter_turn(angle);
        EXPECT_NEAR(angle, w, 1e-6);
    }
    // An exact comparison, since the near check above would also accept a tiny remainder, and then
    // an item turned full circle would not count as unturned.
    EXPECT_EQ(angle, 0.0f) << "four quarter turns come back to 0 exactly";
    // Angles outside one turn are brought back into it: -180 + 90 = -90 degrees comes out as 270,
    // and 630 + 90 = 720 degrees as 0.
    EXPECT_NEAR(annot_quarter_turn((float)-PI), 3 * PI / 2, 1e-6);
    EXPECT_EQ(annot_quarter_turn((float)(7 * PI / 2)), 0.0f);
    EXPECT_NEAR(annot_quarter_turn(0.25f), 0.25 + PI / 2, 1e-6);
}

/* ---- the selected items of a view ---- */

namespace {

// Holds the snapshot of a drag in the view's own fields, as the resize calls expect to find it.
// Tests call press() before annot_resize_to(), and again whenever the item's geometry at the press
// should be a new one.
class TransformTest : public AnnotTest {
protected:
    void TearDown() override
    {
        // The copies were allocated by press(). Clearing also sets the pointers to null, so none
        // of them dangles when the base class tears down, and a test that never pressed has
        // nothing to free.
        g_clear_pointer(&view.drag_orig_points, g_free);
        g_clear_pointer(&view.drag_orig_rects, g_free);
        AnnotTest::TearDown();
    }

    /* The press of a handle drag on the only selected item: its bounds,
     * angle and geometry at that moment. */
    void press(AnnotKind kind, int32_t index)
    {
        selection_set_single(&view, kind, index);
        double x0, y0, x1, y1;
        float angle;
        int32_t page;
        // A failed assertion leaves only this helper, not the test that called it. The bounds and
        // angle below are stored only if the item was found.
        ASSERT_TRUE(annot_item_bounds(&view, kind, index, &x0, &y0, &x1, &y1, &angle, &page));
        view.drag_start_bounds = {x0, y0, x1, y1};
        view.drag_start_angle = angle;
        // A test may press several times, so the previous copies are freed first. The counts go to
        // 0 with them, so that a box, which needs no copy beyond its bounds, leaves no stale count
        // behind.
        g_clear_pointer(&view.drag_orig_points, g_free);
        g_clear_pointer(&view.drag_orig_rects, g_free);
        view.drag_orig_point_count = view.drag_orig_rect_count = 0;
        if (kind == ANNOT_INK) {
            view.drag_orig_point_count = ink(index)->point_count;
            // A copy and not a pointer into the item, because a resize overwrites the item's
            // points while the mapping still has to start from the places they had at the press.
            // Each point is two doubles, x then y.
            view.drag_orig_points = (double *)g_memdup2(
                ink(index)->points, sizeof(double) * 2 * ink(index)->point_count);
        } else if (kind == ANNOT_MARKUP) {
            view.drag_orig_rect_count = markup(index)->rect_count;
            view.drag_orig_rects = (PageRect *)g_memdup2(
                markup(index)->rects, sizeof(PageRect) * markup(index)->rect_count);
        }
    }

    // Copies the coordinates out as x, y, x, y, so a stroke of n points gives 2n values and one
    // without points an empty vector.
    std::vector<double> points(int32_t i)
    {
        return std::vector<double>(ink(i)->points, ink(i)->points + 2 * ink(i)->point_count);
    }

    // Looks through the notifications recorded by the fake host for the annotation bit. One
    // notification can carry several bits, hence the mask rather than a comparison.
    bool told_annots()
    {
        for (uint32_t what : fake.changes)
            if (what & VIEW_CHANGED_ANNOTS)
                return true;
        return false;
    }
};

void expect_points(const std::vector<double> &got, const std::vector<double> &want)
{
    // Ends the helper on different lengths, since the loop reads both vectors by the same index.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], 1e-6) << "coordinate " << i;
}

// Compares the stored corners, which are those of the unturned box. A test that cares about the
// angle has to check it separately.
void expect_box(const BoxItem *box, PageRect want)
{
    EXPECT_NEAR(box->x0, want.x0, 1e-6);
    EXPECT_NEAR(box->y0, want.y0, 1e-6);
    EXPECT_NEAR(box->x1, want.x1, 1e-6);
    EXPECT_NEAR(box->y1, want.y1, 1e-6);
}

} // namespace

TEST_F(TransformTest, WhichItemsHaveHandles)
{
    int32_t stroke = add_ink(0, SHAPE_FREEHAND, {1, 1, 5, 5});
    int32_t text = add_box(0, 0, 0, 10, 10, 0, BOX_FREETEXT);
    int32_t image = add_box(0, 0, 0, 10, 10, 0, BOX_IMAGE);
    int32_t note = add_box(0, 0, 0, 10, 10, 0, BOX_NOTE);
    int32_t marked = add_markup(0, {{0, 0, 10, 10}});
    EXPECT_TRUE(annot_item_has_handles(&view, ANNOT_INK, stroke));
    EXPECT_TRUE(annot_item_has_handles(&view, ANNOT_BOX, text));
    EXPECT_TRUE(annot_item_has_handles(&view, ANNOT_BOX, image));
    EXPECT_FALSE(annot_item_has_handles(&view, ANNOT_BOX, note));
    EXPECT_FALSE(annot_item_has_handles(&view, ANNOT_MARKUP, marked));
    // Index 5 is past the single stroke added, so a stale index has to give false rather than a
    // read beyond the array.
    EXPECT_FALSE(annot_item_has_handles(&view, ANNOT_INK, 5));
    EXPECT_FALSE(annot_item_has_handles(&view, ANNOT_NONE, 0));
}

TEST_F(TransformTest, ResizeMapsTheGeometryAtThePressIntoTheNewBox)
{
    // Each coordinate keeps its relative place between the bounds at the press and the new ones.
    // In the first case x runs from 10 to 30 and y from 10 to 30, so (20, 30), half way across and
    // at the bottom, lands on (30, 70) in the new box. Without a width there is no relative place:
    // two points then spread to both edges, while three or more take the middle.
    struct Case {
        const char *what;
        InkShape shape;
        std::vector<double> points;
        PageRect to;
        std::vector<double> want;
    } cases[] = {
        {"a stroke keeps its places", SHAPE_FREEHAND, {10, 10, 20, 30, 30, 20}, {10, 10, 50, 70},
         {10, 10, 30, 70, 50, 40}},
        {"mirrored by a box given the wrong way round", SHAPE_LINE, {10, 10, 30, 30},
         {30, 10, 10, 30}, {30, 10, 10, 30}},
        {"a vertical line goes to the two edges", SHAPE_LINE, {20, 10, 20, 50}, {10, 10, 30, 50},
         {10, 10, 30, 50}},
        {"more points on one vertical go to the middle", SHAPE_FREEHAND, {20, 10, 20, 30, 20, 50},
         {10, 10, 30, 50}, {20, 10, 20, 30, 20, 50}},
        {"a horizontal line likewise", SHAPE_LINE, {10, 20, 50, 20}, {10, 0, 50, 40},
         {10, 0, 50, 40}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the lists so that each case starts with no other items and the view holds just
        // the stroke under test.
        annot_free_all(&view);
        int32_t i = add_ink(0, c.shape, c.points);
        press(ANNOT_INK, i);
        annot_resize_to(&view, c.to.x0, c.to.y0, c.to.x1, c.to.y1);
        expect_points(points(i), c.want);
    }

    /* Without a snapshot of as many points nothing moves. */
    annot_free_all(&view);
    int32_t i = add_ink(0, SHAPE_FREEHAND, {10, 10, 20, 20});
    press(ANNOT_INK, i);
    // The copy now claims one point while the stroke has two. Mapping by index would run past the
    // snapshot, so the resize must leave the stroke alone.
    view.drag_orig_point_count = 1;
    annot_resize_to(&view, 0, 0, 100, 100);
    expect_points(points(i), {10, 10, 20, 20});

    /* Markup: both edges of each rectangle; without a width every x edge
     * goes to the new left edge. */
    int32_t m = add_markup(0, {{10, 10, 30, 20}, {10, 20, 50, 30}});
    press(ANNOT_MARKUP, m);
    // The bounds of both rectangles together, x 10 to 50 and y 10 to 30, double in each direction.
    // The shared edge at y 20 therefore goes to 30 for both, and they still meet.
    annot_resize_to(&view, 10, 10, 90, 50);
    EXPECT_NEAR(markup(m)->rects[0].x1, 50, 1e-9);
    EXPECT_NEAR(markup(m)->rects[0].y1, 30, 1e-9);
    EXPECT_NEAR(markup(m)->rects[1].x1, 90, 1e-9);
    EXPECT_NEAR(markup(m)->rects[1].y0, 30, 1e-9);
    int32_t thin = add_markup(0, {{20, 10, 20, 30}});
    press(ANNOT_MARKUP, thin);
    // Both x edges lie at 20, so there is no width to scale. Unlike a line of two points, the
    // rectangle is not spread over the new box.
    annot_resize_to(&view, 40, 10, 60, 30);
    EXPECT_EQ(markup(thin)->rects[0].x0, 40);
    EXPECT_EQ(markup(thin)->rects[0].x1, 40);

    /* A box becomes the new box, normalised. */
    int32_t b = add_box(0, 10, 10, 30, 30);
    press(ANNOT_BOX, b);
    // Corners given the wrong way round are swapped for a box, whereas a stroke in the same
    // situation is mirrored.
    annot_resize_to(&view, 50, 60, 10, 20);
    expect_box(box(b), {10, 20, 50, 60});
}

TEST_F(TransformTest, ResizeOfATurnedBoxFromItsHandle)
{
    /* A box turned by a quarter: its own right edge lies at the bottom on
     * the page. Dragging that handle down 10 points makes it 10 wider, the
     * opposite edge staying. */
    int32_t b = add_box(0, 100, 100, 140, 120, (float)(PI / 2));
    press(ANNOT_BOX, b);
    // The handle's movement is first turned into a new unturned box, which is then applied to the
    // item. Here the width goes from 40 to 50 with the fixed edge at y 90, so the centre moves
    // from (120, 110) to (120, 115).
    PageRect to = annot_resize_box(&view.drag_start_bounds, view.drag_start_angle, 3, 0, 10);
    annot_resize_to(&view, to.x0, to.y0, to.x1, to.y1);
    expect_box(box(b), {95, 105, 145, 125});
    /* Its top edge (handle 1) lies on the page's right, at x 130, the
     * bottom edge at x 110: dragging the top one left by 30 would pass the
     * bottom one; the height is held at 4, the bottom edge staying, so the
     * turned box spans x 110 to 114 about the centre (112, 115). */
    press(ANNOT_BOX, b);
    // Starts from the bounds of the second press, which already hold the width of 50 from the
    // first drag. With the older bounds the box would jump back before it changed.
    to = annot_resize_box(&view.drag_start_bounds, view.drag_start_angle, 1, -30, 0);
    annot_resize_to(&view, to.x0, to.y0, to.x1, to.y1);
    expect_box(box(b), {112 - 25, 115 - 2, 112 + 25, 115 + 2});
}

TEST_F(TransformTest, OnlyARealResizeMarksTheFilesAnnotationChanged)
{
    // The limit lies somewhere between 0.005 and 0.02 points. A press and release with hardly any
    // movement must not replace the annotation from the file with an edited one.
    struct {
        double by;
        bool changed;
    } cases[] = {{0, false}, {0.005, false}, {0.02, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "by " << c.by);
        annot_free_all(&view);
        int32_t b = add_box(1, 10, 10, 30, 30);
        from_file(box(b), 12);
        press(ANNOT_BOX, b);
        annot_resize_to(&view, 10, 10, 30 + c.by, 30);
        EXPECT_EQ(box(b)->modified, c.changed);
        // Only a real change asks for the page again, because the picture of the page still
        // contains the file's copy of the annotation.
        EXPECT_EQ(rendered(), c.changed ? std::vector<int32_t>{1} : std::vector<int32_t>{});
    }
}

TEST_F(TransformTest, SetAngleStoresItAsItIs)
{
    int32_t stroke = add_ink(2, SHAPE_FREEHAND, {1, 1, 5, 5});
    from_file(ink(stroke), 9);
    int32_t b = add_box(0, 0, 0, 10, 10);
    selection_set_single(&view, ANNOT_INK, stroke);
    // 7.5 is more than a full turn of about 6.28 and the later -1.25 is negative. Both are kept
    // unreduced, unlike the result of a quarter turn.
    annot_set_angle(&view, 7.5f);
    EXPECT_EQ(ink(stroke)->angle, 7.5f);
    EXPECT_TRUE(ink(stroke)->modified);
    EXPECT_EQ(rendered(), std::vector<int32_t>{2});
    selection_set_single(&view, ANNOT_BOX, b);
    annot_set_angle(&view, -1.25f);
    EXPECT_EQ(box(b)->angle, -1.25f);
    // Setting the angle happens on every move of a drag, so it must not add undo states of its
    // own.
    EXPECT_EQ(view.undo->len, 0u) << "the drag's press keeps the one undo state";
}

TEST_F(TransformTest, WhatCanBeRotated)
{
    int32_t stroke = add_ink(0, SHAPE_FREEHAND, {1, 1, 5, 5});
    int32_t dot = add_ink(0, SHAPE_FREEHAND, {1, 1});
    int32_t empty = add_ink(0, SHAPE_FREEHAND, {});
    int32_t text = add_box(0, 0, 0, 10, 10, 0, BOX_FREETEXT);
    int32_t image = add_box(0, 0, 0, 10, 10, 0, BOX_IMAGE);
    int32_t note = add_box(0, 0, 0, 10, 10, 0, BOX_NOTE);
    int32_t m1 = add_markup(0, {{0, 0, 10, 10}});
    int32_t m2 = add_markup(0, {{0, 20, 10, 30}});
    // A single item needs an angle or points to turn, which a note, a markup and an empty stroke
    // do not offer. In a group a note is enough, because its place turns about the common centre
    // even though its angle does not. Markup never adds anything to turn.
    struct {
        const char *what;
        std::vector<AnnotSelPair> selection;
        bool can;
    } cases[] = {
        {"nothing", {}, false},
        {"a stroke", {{ANNOT_INK, stroke}}, true},
        {"a stroke of one point", {{ANNOT_INK, dot}}, true},
        {"a stroke without points", {{ANNOT_INK, empty}}, false},
        {"a free text", {{ANNOT_BOX, text}}, true},
        {"an image", {{ANNOT_BOX, image}}, true},
        {"a note", {{ANNOT_BOX, note}}, false},
        {"a markup", {{ANNOT_MARKUP, m1}}, false},
        {"a note among markups", {{ANNOT_MARKUP, m1}, {ANNOT_BOX, note}}, true},
        {"two markups", {{ANNOT_MARKUP, m1}, {ANNOT_MARKUP, m2}}, false},
    };
    for (const auto &c : cases) {
        // Adding extends the selection, so the pairs of the previous case have to go first.
        selection_clear(&view);
        for (const AnnotSelPair &pair : c.selection)
            selection_add(&view, pair.kind, pair.index);
        EXPECT_EQ(annot_can_rotate(&view), c.can) << c.what;
    }
}

TEST_F(TransformTest, QuarterTurnOfOneItem)
{
    // A rectangle of w x h turned by a further quarter covers the same area as one of h x w at the
    // old angle, so its corners are swapped round and the angle is kept. A freehand stroke instead
    // has its angle worked into its points: (0, 0) goes to (5, -5) by its own angle and to (10, 0)
    // by the quarter, and the angle becomes 0.
    struct Case {
        const char *what;
        InkShape shape;
        float angle;
        std::vector<double> points;
        std::vector<double> want;
        float want_angle;
    } cases[] = {
        /* About (20, 10): the rectangle 40 x 20 becomes 20 x 40, its angle
         * kept. */
        {"a rectangle", SHAPE_SQUARE, 0.3f, {0, 0, 40, 20}, {30, -10, 10, 30}, 0.3f},
        {"an ellipse", SHAPE_CIRCLE, 0.0f, {0, 0, 40, 20}, {30, -10, 10, 30}, 0.0f},
        /* Turned upright by its angle first (about (5, 0)), then a quarter
         * about the centre of that. */
        {"a turned stroke", SHAPE_FREEHAND, (float)(PI / 2), {0, 0, 10, 0}, {10, 0, 0, 0}, 0.0f},
        {"a line", SHAPE_LINE, 0.0f, {0, 0, 10, 0}, {5, -5, 5, 5}, 0.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        annot_free_all(&view);
        int32_t i = add_ink(0, c.shape, c.points, 1, c.angle);
        selection_set_single(&view, ANNOT_INK, i);
        // Pretends that a handle drag is under way. The turn has to end it, since the bounds kept
        // at the press no longer fit the turned item.
        view.drag_handle = 3;
        view.handle_drag_active = 1;
        annot_rotate_selection(&view);
        expect_points(points(i), c.want);
        EXPECT_NEAR(ink(i)->angle, c.want_angle, 1e-6);
        EXPECT_EQ(view.drag_handle, HANDLE_NONE);
        EXPECT_EQ(view.handle_drag_active, 0);
    }
    EXPECT_TRUE(view.annots_modified);
    EXPECT_TRUE(told_annots()) << "the tab title shows the change";

    /* A box turns its angle; four turns bring it back to 0 exactly. */
    int32_t b = add_box(0, 10, 10, 50, 30);
    from_file(box(b), 4);
    selection_set_single(&view, ANNOT_BOX, b);
    annot_rotate_selection(&view);
    // In contrast to a drawn rectangle, the corners of a box item stay and only its angle changes.
    expect_box(box(b), {10, 10, 50, 30});
    EXPECT_NEAR(box(b)->angle, PI / 2, 1e-6);
    EXPECT_TRUE(box(b)->modified);
    // Earlier turns in this test have already left undo states, so the three turns below are
    // counted from here.
    const guint steps = view.undo->len;
    for (int n = 0; n < 3; n++)
        annot_rotate_selection(&view);
    EXPECT_EQ(box(b)->angle, 0.0f);
    EXPECT_EQ(view.undo->len, steps + 3) << "one undo step a turn";

    /* A note does not turn. */
    int32_t note = add_box(0, 10, 10, 28, 28, 0, BOX_NOTE);
    selection_set_single(&view, ANNOT_BOX, note);
    annot_rotate_selection(&view);
    EXPECT_EQ(box(note)->angle, 0.0f);
}

TEST_F(TransformTest, QuarterTurnOfAGroupAboutItsCentre)
{
    /* A line from (0, 0) to (20, 0), a free text from (40, -10) to (60, 10)
     * and a note of 10 x 10 at (70, -5): the group's bounds run from (0, -10)
     * to (80, 10), centre (40, 0). */
    int32_t line = add_ink(0, SHAPE_LINE, {0, 0, 20, 0});
    int32_t shape = add_ink(0, SHAPE_SQUARE, {0, -10, 10, -5}, 1, 0.5f);
    int32_t text = add_box(0, 40, -10, 60, 10, 0, BOX_FREETEXT);
    int32_t note = add_box(0, 70, -5, 80, 5, 0, BOX_NOTE);
    int32_t marked = add_markup(0, {{0, 0, 10, 10}});
    for (auto pair : std::vector<AnnotSelPair>{{ANNOT_INK, line},
                                               {ANNOT_INK, shape},
                                               {ANNOT_BOX, text},
                                               {ANNOT_BOX, note},
                                               {ANNOT_MARKUP, marked}})
        selection_add(&view, pair.kind, pair.index);
    double x0, y0, x1, y1;
    int32_t page;
    // The centre is read from the view before the turn, since the bounds change with it. The
    // expected places below then follow from the same centre the rotation uses.
    ASSERT_TRUE(selection_group_bounds(&view, &x0, &y0, &x1, &y1, &page));
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // A quarter turn clockwise with y downwards: a point 10 to the right of the centre goes to 10
    // below it.
    auto turned = [&](double x, double y) {
        return std::vector<double>{cx - (y - cy), cy + (x - cx)};
    };
    std::vector<double> want_line = turned(0, 0), end = turned(20, 0);
    want_line.insert(want_line.end(), end.begin(), end.end());
    // The corners are turned as plain points, although the rectangle has an angle of 0.5. That
    // swaps its sides about the turned centre, which together with the kept angle gives the
    // quarter turn.
    std::vector<double> want_shape = turned(0, -10), corner = turned(10, -5);
    want_shape.insert(want_shape.end(), corner.begin(), corner.end());

    pagemenu_rotate(nullptr, &view); /* the page menu's row */
    EXPECT_EQ(view.undo->len, 1u) << "one undo step for the group";
    expect_points(points(line), want_line);
    expect_points(points(shape), want_shape);
    EXPECT_NEAR(ink(shape)->angle, 0.5, 1e-6) << "a rectangle keeps its angle";
    /* Boxes: the centre turns, the size stays; the note keeps its angle. */
    std::vector<double> text_centre = turned(50, 0), note_centre = turned(75, 0);
    // The text box is 20 x 20 about (50, 0), so its new corners lie 10 either side of the turned
    // centre.
    expect_box(box(text), {text_centre[0] - 10, text_centre[1] - 10, text_centre[0] + 10,
                           text_centre[1] + 10});
    EXPECT_NEAR(box(text)->angle, PI / 2, 1e-6);
    expect_box(box(note), {note_centre[0] - 5, note_centre[1] - 5, note_centre[0] + 5,
                           note_centre[1] + 5});
    EXPECT_EQ(box(note)->angle, 0.0f);
    EXPECT_EQ(markup(marked)->rects[0].x1, 10) << "markup stays";
    EXPECT_TRUE(view.annots_modified);

    // One undo has to restore the whole group, so both a stroke's points and a box's angle are
    // looked at afterwards.
    ASSERT_TRUE(annot_undo(&view));
    expect_points(points(line), {0, 0, 20, 0});
    EXPECT_EQ(box(text)->angle, 0.0f);
}

TEST_F(TransformTest, MovedItemsAreCarriedOntoThePageUnderThePointer)
{
    /* Three pages of 600 x 800 points at scale 1, 12 px apart. The drag
     * already moved the item in its own page's points; the release carries
     * it where it shows. */
    struct Case {
        const char *what;
        int32_t rotation;
        PageRect start;
        double pointer_x, pointer_y;
        // Says whether the call changed anything, not whether the page changed: pushing an item
        // back inside its own page counts as well.
        bool moved;
        int32_t page;
        // In points of the page the item ends on. Unturned, page 1 starts at y 812, so 850 becomes
        // 38. With a quarter turn the pages are 600 tall on the canvas and page 1 starts at 612.
        // The item's x runs down the canvas there, so 630 becomes 18 while y keeps its value. An
        // item wider than the page is placed at the left edge and sticks out on the right.
        PageRect want;
    } cases[] = {
        {"below its page onto the next", 0, {100, 850, 200, 900}, 150, 880, true, 1,
         {100, 38, 200, 88}},
        {"beside every page: the nearest, kept inside", 0, {550, 850, 650, 900}, 700, 880, true,
         1, {500, 38, 600, 88}},
        {"onto the next page but above its top", 0, {100, 780, 200, 830}, 150, 820, true, 1,
         {100, 0, 200, 50}},
        {"the pointer on its own page: left as the drag put it", 0, {550, 100, 650, 150}, 300,
         300, false, 0, {550, 100, 650, 150}},
        {"beside its own page: only kept inside", 0, {-30, 100, 20, 150}, -50, 120, true, 0,
         {0, 100, 50, 150}},
        {"beside its own page and inside it: nothing", 0, {10, 100, 60, 150}, -50, 120, false, 0,
         {10, 100, 60, 150}},
        {"turned by a quarter", 1, {630, 300, 680, 350}, 475, 650, true, 1, {18, 300, 68, 350}},
        {"turned by half", 2, {100, -60, 200, -30}, 450, 845, true, 1, {100, 752, 200, 782}},
        {"turned by three quarters", 3, {-60, 300, -30, 350}, 325, 645, true, 1,
         {552, 300, 582, 350}},
        {"wider than the page", 0, {-100, 850, 700, 900}, 300, 880, true, 1, {0, 38, 800, 88}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        annot_free_all(&view);
        selection_clear(&view);
        view.rotation = c.rotation;
        // The places of the pages depend on the rotation, so the layout has to be renewed before
        // the pointer can be matched to a page.
        docview_relayout(&view);
        int32_t b = add_box(0, c.start.x0, c.start.y0, c.start.x1, c.start.y1);
        selection_set_single(&view, ANNOT_BOX, b);
        // The pointer decides which page is the target, while the item's own place decides where
        // on that page it lands.
        view.drag_pos_x = c.pointer_x;
        view.drag_pos_y = c.pointer_y;
        EXPECT_EQ(selection_move_to_page(&view), c.moved);
        EXPECT_EQ(box(b)->page, c.page);
        expect_box(box(b), c.want);
    }
}

TEST_F(TransformTest, ACarriedGroupLeavesItsMarkupBehind)
{
    int32_t stroke = add_ink(0, SHAPE_FREEHAND, {100, 850, 120, 870});
    from_file(ink(stroke), 15);
    // Shares the file's number 15 with the stroke but is not selected. Strokes of one annotation
    // have to stay on one page, so this one must go along.
    int32_t sibling = add_ink(0, SHAPE_FREEHAND, {300, 300, 310, 310});
    from_file(ink(sibling), 15); /* another stroke of the same ink annotation */
    int32_t stranger = add_ink(0, SHAPE_FREEHAND, {300, 400, 310, 410});
    from_file(ink(stranger), 16);
    int32_t text = add_box(0, 150, 840, 170, 860);
    int32_t marked = add_markup(0, {{10, 10, 50, 20}});
    selection_add(&view, ANNOT_INK, stroke);
    selection_add(&view, ANNOT_BOX, text);
    selection_add(&view, ANNOT_MARKUP, marked); /* the primary */
    view.drag_pos_x = 150;
    view.drag_pos_y = 870;
    // The pointer at y 870 is on page 1, so the carried items shift by the page distance of 812
    // and keep their places relative to each other.
    ASSERT_TRUE(selection_move_to_page(&view));

    expect_points(points(stroke), {100, 38, 120, 58});
    expect_box(box(text), {150, 28, 170, 48});
    EXPECT_EQ(ink(stroke)->page, 1);
    EXPECT_EQ(box(text)->page, 1);
    EXPECT_TRUE(ink(stroke)->modified);
    // The sibling gets the same shift and is not pushed inside the page: it ends at y -512, where
    // it still shows at the same spot on the canvas.
    expect_points(points(sibling), {300, 300 - 812, 310, 310 - 812});
    EXPECT_EQ(ink(sibling)->page, 1);
    EXPECT_TRUE(ink(sibling)->modified);
    expect_points(points(stranger), {300, 400, 310, 410});
    EXPECT_EQ(ink(stranger)->page, 0);
    EXPECT_EQ(markup(marked)->page, 0);
    EXPECT_EQ(markup(marked)->rects[0].x0, 10);
    // The markup has stayed on page 0, so it drops out of the selection. It was the primary item,
    // and that role passes to the text, the last one left.
    EXPECT_EQ(selected(), (std::vector<std::pair<int32_t, int32_t>>{{ANNOT_INK, stroke},
                                                                    {ANNOT_BOX, text}}));
    EXPECT_EQ(primary(), (std::pair<int32_t, int32_t>{ANNOT_BOX, text}));
    std::vector<int32_t> pages = rendered();
    // Sorted because the order in which the two pages are asked for does not matter, only that
    // each is asked for once.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int32_t>{0, 1})) << "both pages without the file's copy";
}

TEST_F(TransformTest, PagesOffTheCanvasAreNoTarget)
{
    /* Single-page mode shows page 0; the others lie far below. */
    layout_mode(0, 0, 0);
    docview_relayout(&view);
    int32_t b = add_box(0, 100, 780, 200, 830);
    selection_set_single(&view, ANNOT_BOX, b);
    view.drag_pos_x = 150;
    view.drag_pos_y = 820;
    // The pointer at y 820 lies below the page's end at 800. With all pages shown, page 1 would be
    // near. Here the item stays on page 0 and is pushed up by 30 to end at its bottom edge.
    ASSERT_TRUE(selection_move_to_page(&view));
    EXPECT_EQ(box(b)->page, 0);
    expect_box(box(b), {100, 750, 200, 800});
}


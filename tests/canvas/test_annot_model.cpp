/* The annotation model of a view: distances, hit tests and bounds of each
 * item kind, turned and not; the multi-item selection with its clicks,
 * toggles, rubber band, group move and the renumbering after a deletion; and
 * the object numbers the engine must leave out. */
#include "annot_fixture.h"

#include <cmath>

#include "canvas/annot/annot.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"

namespace {

// In radians and cast to float, the type of the items' angle. The rounding is why turned results
// are compared with a tolerance further down.
constexpr float QUARTER = (float)(G_PI / 2);
// A distance cannot be negative and -1 is exact in a double, so the plain comparison in the loop
// cannot confuse this mark with an expected value.
constexpr double NO_DISTANCE = -1; /* only the hit is checked */

// The expected values come from 3-4-5 triangles: (-3, 4) projects before the first end, so the
// distance goes to (0, 0) and is sqrt(9 + 16) = 5. In the last row both ends coincide, so a
// projection divided by the squared length would divide by zero.
TEST(AnnotDistance, SegmentDistance)
{
    struct Case {
        double px, py, ax, ay, bx, by, expected;
    } cases[] = {
        {5, 3, 0, 0, 10, 0, 3},     /* above the middle */
        {-3, 4, 0, 0, 10, 0, 5},    /* past the first end */
        {13, 4, 0, 0, 10, 0, 5},    /* past the second end */
        {3, 4, 0, 0, 0, 0, 5},      /* a degenerate segment is its end */
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(seg_distance(c.px, c.py, c.ax, c.ay, c.bx, c.by), c.expected)
            << c.px << "," << c.py;
}

// The distance runs from the stroke's painted edge, not its centre line: half the width is taken
// off and the result stops at 0. A line of width 4 seen from 7 away gives 7 - 2 = 5, and a width
// of 20 seen from 3 away gives 0 rather than -7. Outlines are hollow, so the middle of a rectangle
// 50 high is 25 - 0.5 = 24.5 from its edge.
TEST(AnnotDistance, EachShapeTurnedAndNot)
{
    // Points are flat x, y pairs, two corners for rectangles and ellipses. The first two rows pin
    // the hit limit from both sides: 5 must hit and 6 must miss. An item with fewer than two
    // points answers 1e9, which no limit reaches.
    struct Case {
        const char *what;
        InkShape shape;
        std::vector<double> points;
        double width;
        float angle;
        double x, y;
        bool hit;
        double distance;
    } cases[] = {
        {"line, width 4, 7 away", SHAPE_LINE, {0, 0, 100, 0}, 4, 0, 50, 7, true, 5},
        {"line, width 4, 8 away", SHAPE_LINE, {0, 0, 100, 0}, 4, 0, 50, 8, false, 6},
        {"thick line on it", SHAPE_LINE, {0, 0, 100, 0}, 20, 0, 50, 3, true, 0},
        {"freehand bend", SHAPE_FREEHAND, {0, 0, 50, 50, 100, 0}, 1, 0, 75, 25, true, 0},
        {"arrow shaft", SHAPE_ARROW, {0, 0, 100, 0}, 1, 0, 30, 2, true, 1.5},
        {"polygon closing side", SHAPE_POLYGON, {0, 0, 100, 0, 100, 100}, 1, 0, 50, 50, true,
         0},
        {"polyline has none", SHAPE_POLYLINE, {0, 0, 100, 0, 100, 100}, 1, 0, 50, 50, false,
         NO_DISTANCE},
        {"two-point polygon stays open", SHAPE_POLYGON, {0, 0, 100, 0}, 1, 0, 50, 10, false,
         9.5},
        {"rectangle edge", SHAPE_SQUARE, {0, 0, 100, 50}, 1, 0, 0, 25, true, 0},
        {"rectangle inside", SHAPE_SQUARE, {0, 0, 100, 50}, 1, 0, 50, 25, false, 24.5},
        {"ellipse top", SHAPE_CIRCLE, {0, 0, 100, 50}, 1, 0, 50, 0, true, NO_DISTANCE},
        {"ellipse right end", SHAPE_CIRCLE, {0, 0, 100, 50}, 1, 0, 100, 25, true, NO_DISTANCE},
        {"ellipse centre", SHAPE_CIRCLE, {0, 0, 100, 50}, 1, 0, 50, 25, false, NO_DISTANCE},
        {"ellipse empty corner", SHAPE_CIRCLE, {0, 0, 100, 50}, 1, 0, 2, 2, false, NO_DISTANCE},
        {"ellipse diagonal", SHAPE_CIRCLE, {0, 0, 100, 50}, 1, 0, 25, 12.5, false, NO_DISTANCE},
        /* a quarter turn about the centre of the points' box */
        {"turned line where it lies", SHAPE_LINE, {100, 100, 300, 100}, 1, QUARTER, 200, 20,
         true, 0},
        {"turned line where it was", SHAPE_LINE, {100, 100, 300, 100}, 1, QUARTER, 120, 100,
         false, 79.5},
        {"turned ellipse's new side", SHAPE_CIRCLE, {0, 0, 100, 50}, 1, QUARTER, 75, 25, true,
         NO_DISTANCE},
        {"turned ellipse's old top", SHAPE_CIRCLE, {0, 0, 100, 50}, 1, QUARTER, 50, 0, false,
         NO_DISTANCE},
        {"turned rectangle's new edge", SHAPE_SQUARE, {0, 0, 100, 50}, 1, QUARTER, 25, 60,
         true, 0},
        {"single point", SHAPE_FREEHAND, {10, 10}, 1, 0, 10, 10, false, 1e9},
        {"no points", SHAPE_FREEHAND, {}, 1, 0, 0, 0, false, 1e9},
    };
    for (const Case &c : cases) {
        // Zeroing leaves the fields the loop does not set at zero or null, so no row depends on
        // the one before it.
        InkItem ink = {};
        ink.shape = c.shape;
        ink.width = c.width;
        ink.angle = c.angle;
        // The item only borrows the vector's storage, so it must not be freed. The cast is needed
        // because the field is not const; a row without points passes null with a count of 0.
        ink.points = c.points.empty() ? nullptr : const_cast<double *>(c.points.data());
        // Two doubles make one point: {10, 10} gives 1.
        ink.point_count = (int32_t)c.points.size() / 2;
        double d = inkitem_distance(&ink, c.x, c.y);
        // The comparison is strict, so a distance equal to the limit is a miss.
        EXPECT_EQ(d < ANNOT_HIT_DISTANCE, c.hit) << c.what << ": " << d;
        if (c.distance != NO_DISTANCE) {
            // A float quarter turn is not exact, so turned points land slightly off. For the line
            // turned about (200, 100), the point (120, 100) is 80 from its new centre line x =
            // 200, less 0.5 for half the width: 79.5.
            EXPECT_NEAR(d, c.distance, 1e-3) << c.what;
        }
    }
}

// Edges count as inside and the corners may come in either order. The turn is about the box's
// centre: 100..300 x 100..150 has its centre at (200, 125) and becomes 175..225 x 25..225, so
// (200, 40) enters and (120, 125) leaves.
TEST(AnnotDistance, BoxContainsPointTurnedAndNot)
{
    struct Case {
        const char *what;
        double x0, y0, x1, y1;
        float angle;
        double x, y;
        bool inside;
    } cases[] = {
        {"inside", 100, 100, 300, 150, 0, 200, 120, true},
        {"on the edge", 100, 100, 300, 150, 0, 300, 150, true},
        {"outside", 100, 100, 300, 150, 0, 301, 120, false},
        {"reversed corners", 300, 150, 100, 100, 0, 200, 120, true},
        {"turned: new extent", 100, 100, 300, 150, QUARTER, 200, 40, true},
        {"turned: old extent", 100, 100, 300, 150, QUARTER, 120, 125, false},
    };
    for (const Case &c : cases) {
        BoxItem box = {};
        box.x0 = c.x0;
        box.y0 = c.y0;
        box.x1 = c.x1;
        box.y1 = c.y1;
        box.angle = c.angle;
        EXPECT_EQ(boxitem_contains_point(&box, c.x, c.y), c.inside) << c.what;
    }
}

// Boxes take precedence even over a closer stroke: (200, 100) lies exactly on the first line, yet
// the box is returned. Among boxes the lower index wins, among strokes the smaller distance.
TEST_F(AnnotTest, HitTestTakesBoxesFirstThenTheNearestStroke)
{
    int32_t far_line = add_ink(0, SHAPE_LINE, {0, 100, 200, 100});
    int32_t near_line = add_ink(0, SHAPE_LINE, {0, 103, 200, 103});
    // It runs exactly through the first probe at y = 102, so a search that ignored the page would
    // return this stroke instead of the one at 103.
    add_ink(1, SHAPE_LINE, {0, 102, 200, 102}); /* another page */
    int32_t twin = add_ink(0, SHAPE_LINE, {0, 300, 200, 300});
    add_ink(0, SHAPE_LINE, {0, 300, 200, 300});
    int32_t box = add_box(0, 150, 90, 250, 120);
    add_box(0, 160, 95, 260, 125); /* overlaps: the first one wins */
    int32_t mark = add_markup(0, {{10, 500, 100, 520}, {10, 530, 60, 550}});

    // At y = 102 the lines at 100 and 103 are 2 and 1 away, so the second wins; at 100.5 they are
    // 0.5 and 2.5 away, so the first does.
    struct Case {
        double x, y;
        int32_t kind, index;
    } cases[] = {
        {50, 102, ANNOT_INK, near_line},
        {50, 100.5, ANNOT_INK, far_line},
        {50, 301, ANNOT_INK, twin}, /* equal distances: the earlier */
        {200, 100, ANNOT_BOX, box},
        {30, 540, ANNOT_NONE, -1},  /* markup is not hit here */
        {400, 700, ANNOT_NONE, -1},
    };
    for (const Case &c : cases) {
        // Starts as a real kind, so the rows that miss also prove that the call writes ANNOT_NONE.
        AnnotKind kind = ANNOT_BOX;
        EXPECT_EQ(annot_hit_test(&view, 0, c.x, c.y, &kind), c.index) << c.x << "," << c.y;
        EXPECT_EQ(kind, c.kind) << c.x << "," << c.y;
    }
    EXPECT_EQ(markup_item_at(&view, 0, 30, 540), mark);
    // The point lies within the box around both rectangles, 10..100 x 500..550, but the second one
    // ends at x = 60. Each rectangle is therefore tested by itself.
    EXPECT_EQ(markup_item_at(&view, 0, 80, 540), -1);
    EXPECT_EQ(markup_item_at(&view, 1, 30, 540), -1);
}

// Bounds are the smallest and largest stored coordinates, without the turn and without the
// stroke's width; the angle is handed back separately for the caller to apply. The stroke's x
// values 30, 10 and 50 give 10..50, and its y values 40, 90 and 60 give 40..90.
TEST_F(AnnotTest, BoundsOfEachKind)
{
    int32_t stroke = add_ink(1, SHAPE_FREEHAND, {30, 40, 10, 90, 50, 60}, 1, 0.5f);
    int32_t empty = add_ink(1, SHAPE_FREEHAND, {});
    int32_t mark = add_markup(2, {{10, 500, 100, 520}, {60, 530, 5, 550}});
    int32_t nomark = add_markup(2, {});
    int32_t box = add_box(0, 300, 200, 100, 150, 0.25f);

    // Swapped corners come back in order, both for the box and for the markup's second rectangle,
    // whose x runs from 60 down to 5. Items without points or rectangles, indices past the end and
    // ANNOT_NONE have no bounds.
    struct Case {
        AnnotKind kind;
        int32_t index;
        bool valid;
        PageRect bounds;
        float angle;
        int32_t page;
    } cases[] = {
        {ANNOT_INK, stroke, true, {10, 40, 50, 90}, 0.5f, 1},
        {ANNOT_INK, empty, false, {}, 0, -1},
        {ANNOT_MARKUP, mark, true, {5, 500, 100, 550}, 0, 2},
        {ANNOT_MARKUP, nomark, false, {}, 0, -1},
        {ANNOT_BOX, box, true, {100, 150, 300, 200}, 0.25f, 0},
        {ANNOT_BOX, 7, false, {}, 0, -1},
        {ANNOT_NONE, 0, false, {}, 0, -1},
    };
    for (const Case &c : cases) {
        double x0 = -1, y0 = -1, x1 = -1, y1 = -1;
        float angle = -1;
        int32_t page = -1;
        bool valid = annot_item_bounds(&view, c.kind, c.index, &x0, &y0, &x1, &y1, &angle, &page);
        EXPECT_EQ(valid, c.valid) << c.kind << "/" << c.index;
        // After a failure the outputs carry no promise, so they are not compared.
        if (!valid)
            continue;
        EXPECT_EQ(x0, c.bounds.x0);
        EXPECT_EQ(y0, c.bounds.y0);
        EXPECT_EQ(x1, c.bounds.x1);
        EXPECT_EQ(y1, c.bounds.y1);
        EXPECT_EQ(angle, c.angle);
        EXPECT_EQ(page, c.page);
    }
    EXPECT_EQ(annot_item_page(&view, ANNOT_MARKUP, mark), 2);
    EXPECT_EQ(annot_item_page(&view, ANNOT_MARKUP, 5), -1);
    // A number outside the known kinds must give -1 like a missing index, not read some array.
    EXPECT_EQ(annot_item_page(&view, (AnnotKind)9, 0), -1);

    /* The primary's bounds give a box's coordinates as stored. */
    selection_set_single(&view, ANNOT_BOX, box);
    double x0, y0, x1, y1;
    int32_t page;
    // An assertion that stops the test, since the coordinates would be read uninitialised if the
    // call failed.
    ASSERT_TRUE(annot_primary_bounds(&view, &x0, &y0, &x1, &y1, &page));
    // The order matters to callers: annot_item_bounds sorted the same box to 100, 150, 300, 200,
    // while here the first corner stays first.
    EXPECT_EQ((std::vector<double>{x0, y0, x1, y1}), (std::vector<double>{300, 200, 100, 150}));
    selection_set_single(&view, ANNOT_INK, empty);
    EXPECT_FALSE(annot_primary_bounds(&view, &x0, &y0, &x1, &y1, &page));
}

// The first pair decides the page and items of other pages are skipped. The union of 175..225 x
// 25..225 and 250..260 x 300..310 is 175..260 x 25..310; the box on page 1 would have pulled the
// minimum to 0.
TEST_F(AnnotTest, GroupBoundsTurnEachItemAndKeepToTheFirstPage)
{
    int32_t turned = add_box(0, 100, 100, 300, 150, QUARTER); /* turned: 175..225 x 25..225 */
    int32_t line = add_ink(0, SHAPE_LINE, {250, 300, 260, 310});
    int32_t elsewhere = add_box(1, 0, 0, 10, 10);
    selection_set_single(&view, ANNOT_BOX, turned);
    // Pairs are appended by hand because selection_add would replace the selection on meeting an
    // item of another page. Nothing reserves room here, so this relies on the spare places left by
    // the array's first growth.
    view.sel_pairs[view.sel_pair_count++] = {ANNOT_INK, line};
    view.sel_pairs[view.sel_pair_count++] = {ANNOT_BOX, elsewhere};
    double x0, y0, x1, y1;
    int32_t page;
    ASSERT_TRUE(selection_group_bounds(&view, &x0, &y0, &x1, &y1, &page));
    EXPECT_NEAR(x0, 175, 1e-4);
    EXPECT_NEAR(y0, 25, 1e-4);
    EXPECT_NEAR(x1, 260, 1e-4);
    EXPECT_NEAR(y1, 310, 1e-4);
    EXPECT_EQ(page, 0);

    selection_clear(&view);
    EXPECT_FALSE(selection_group_bounds(&view, &x0, &y0, &x1, &y1, &page));
}

// The result is a corner and a size, not two corners. The items span x from 100 to 400 and y from
// 180 to 300, which gives {100, 180, 300, 120}; the box's swapped corners are put in order first.
TEST_F(AnnotTest, ClipListBoundsSkipEntriesWithoutItems)
{
    add_ink(0, SHAPE_LINE, {100, 200, 150, 260}, 1, 1.0f); /* unrotated bounds count */
    add_markup(0, {{120, 180, 130, 190}});
    add_box(0, 400, 300, 300, 250);
    // The kind tells which of the three pointers is meant. The last entry names a kind but has no
    // item, so it must be passed over without being dereferenced.
    ClipEntry entries[] = {
        {ANNOT_INK, ink(0), nullptr, nullptr},
        {ANNOT_MARKUP, nullptr, markup(0), nullptr},
        {ANNOT_BOX, nullptr, nullptr, box(0)},
        {ANNOT_BOX, nullptr, nullptr, nullptr},
    };
    double x, y, w, h;
    ASSERT_TRUE(cliplist_bounds(entries, 4, &x, &y, &w, &h));
    EXPECT_EQ((std::vector<double>{x, y, w, h}), (std::vector<double>{100, 180, 300, 120}));
    // A list holding only the empty entry fails just like an empty list, so callers never get a
    // made-up rectangle.
    EXPECT_FALSE(cliplist_bounds(entries + 3, 1, &x, &y, &w, &h));
    EXPECT_FALSE(cliplist_bounds(nullptr, 0, &x, &y, &w, &h));
}

/* ---- selection ---- */

TEST_F(AnnotTest, ClickAddAndToggle)
{
    // Boxes 0 to 3 share page 0. Indices count through the whole view and not per page, so the box
    // on page 2 gets index 4.
    for (int i = 0; i < 4; i++)
        add_box(0, 10.0 * i, 0, 10.0 * i + 5, 5);
    int32_t other_page = add_box(2, 0, 0, 5, 5);

    selection_set_single(&view, ANNOT_BOX, 1);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, 1}}));
    selection_add(&view, ANNOT_BOX, 3);
    selection_add(&view, ANNOT_BOX, 0);
    // The list keeps the order of the clicks, and the newest pair is the primary.
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, 1}, {ANNOT_BOX, 3}, {ANNOT_BOX, 0}}));
    EXPECT_EQ(primary(), std::make_pair((int32_t)ANNOT_BOX, 0));

    /* a listed pair becomes the primary */
    selection_add(&view, ANNOT_BOX, 3);
    // Adding a listed pair again must not store it twice; otherwise one toggle would leave a copy
    // behind.
    EXPECT_EQ(view.sel_pair_count, 3);
    EXPECT_EQ(primary(), std::make_pair((int32_t)ANNOT_BOX, 3));

    /* toggling off the primary: the last remaining pair takes over */
    selection_toggle(&view, ANNOT_BOX, 3);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, 1}, {ANNOT_BOX, 0}}));
    EXPECT_EQ(primary(), std::make_pair((int32_t)ANNOT_BOX, 0));
    /* toggling off another pair leaves the primary */
    selection_toggle(&view, ANNOT_BOX, 1);
    EXPECT_EQ(primary(), std::make_pair((int32_t)ANNOT_BOX, 0));
    /* toggling a missing item does nothing; an unlisted one is added */
    selection_toggle(&view, ANNOT_BOX, 42);
    selection_toggle(&view, ANNOT_BOX, 2);
    // Index 42 does not exist and leaves no trace, while 2 is appended.
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, 0}, {ANNOT_BOX, 2}}));
    selection_toggle(&view, ANNOT_BOX, 0);
    selection_toggle(&view, ANNOT_BOX, 2);
    EXPECT_EQ(selection_count(&view), 0);
    // An emptied selection has both parts of the primary reset, so no stale index remains.
    EXPECT_EQ(primary(), std::make_pair((int32_t)ANNOT_NONE, -1));

    /* an item of another page replaces the selection */
    selection_set_single(&view, ANNOT_BOX, 0);
    selection_add(&view, ANNOT_BOX, 1);
    selection_add(&view, ANNOT_BOX, other_page);
    // A selection keeps to one page: the two boxes of page 0 are dropped, not mixed with the new
    // one.
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, other_page}}));
    // No box 99 exists, so the checked form must neither add it nor disturb what is selected.
    selection_add_checked(&view, ANNOT_BOX, 99);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, other_page}}));

    // Selecting nothing clears the selection whatever index comes with it.
    selection_set_single(&view, ANNOT_NONE, 3);
    EXPECT_EQ(selection_count(&view), 0);
}

// The primary fields can be set directly, without touching the list. The queries must then follow
// the primary: the stroke counts as selected and the listed box no longer does.
TEST_F(AnnotTest, PrimaryOutsideTheListBecomesTheList)
{
    add_box(0, 0, 0, 5, 5);
    int32_t stroke = add_ink(0, SHAPE_LINE, {0, 0, 5, 5});
    selection_set_single(&view, ANNOT_BOX, 0);
    view.primary_kind = ANNOT_INK;
    view.primary_index = stroke;
    EXPECT_TRUE(selection_contains(&view, ANNOT_INK, stroke));
    EXPECT_FALSE(selection_contains(&view, ANNOT_BOX, 0));
    EXPECT_TRUE(selection_has_kind(&view, ANNOT_INK));
    EXPECT_FALSE(selection_has_kind(&view, ANNOT_BOX));
    // With no primary the selection counts as empty, even though no call has cleared the pairs.
    view.primary_kind = ANNOT_NONE;
    EXPECT_EQ(selection_count(&view), 0);
}

// Capacity starts at 8 and doubles until the request fits: 40 takes 8, 16, 32, 64, and 33 starting
// from 16 takes 32, 64. It never shrinks, so asking for 4 with room for 16 keeps 16.
TEST_F(AnnotTest, PairArrayGrowsByDoubling)
{
    struct Case {
        int32_t capacity, n, expected;
    } cases[] = {{0, 1, 8}, {0, 8, 8}, {0, 9, 16}, {0, 40, 64}, {8, 9, 16}, {16, 33, 64},
                 {16, 4, 16}};
    for (const Case &c : cases) {
        // Pointer, count and capacity are reset together; a capacity left over from the last row
        // would make the next reserve skip its allocation.
        g_clear_pointer(&view.sel_pairs, g_free);
        view.sel_pair_count = 0;
        view.sel_pair_capacity = 0;
        if (c.capacity)
            selection_reserve(&view, c.capacity);
        selection_reserve(&view, c.n);
        EXPECT_EQ(view.sel_pair_capacity, c.expected) << c.capacity << " for " << c.n;
    }
    /* many pairs stay in place as the array grows under them */
    for (int i = 0; i < 40; i++)
        add_box(0, i, 0, i + 1, 1);
    selection_clear(&view);
    for (int i = 0; i < 40; i++)
        selection_add(&view, ANNOT_BOX, i);
    EXPECT_EQ(selection_count(&view), 40);
    // Forty pairs cross the growth steps at 8, 16 and 32, and the last one must still sit in the
    // last place.
    EXPECT_EQ(view.sel_pairs[39].index, 39);
}

// Only the selection is renumbered here; the items themselves stay in the view. Pairs of the
// deleted kind with a higher index drop by one, the deleted pair goes, and a lost primary passes
// to the last pair left. Deleting box 1 turns boxes 0, 2, 3 into 0, 1, 2, and the primary moves
// from 3 to 2 with them.
TEST_F(AnnotTest, FixAfterDeleteRenumbers)
{
    for (int i = 0; i < 4; i++)
        add_box(0, i, 0, i + 1, 1);
    add_ink(0, SHAPE_LINE, {0, 0, 1, 1});
    add_ink(0, SHAPE_LINE, {0, 0, 1, 1});

    // The third row deletes stroke 0: stroke 1 becomes 0 while box 3 stays 3, since each kind has
    // its own numbering.
    struct Case {
        const char *what;
        Pairs before;
        std::pair<int32_t, int32_t> primary_before;
        std::pair<int32_t, int32_t> deleted;
        Pairs after;
        std::pair<int32_t, int32_t> primary_after;
    } cases[] = {
        {"box 1 of 0, 2, 3",
         {{ANNOT_BOX, 0}, {ANNOT_BOX, 2}, {ANNOT_BOX, 3}},
         {ANNOT_BOX, 3},
         {ANNOT_BOX, 1},
         {{ANNOT_BOX, 0}, {ANNOT_BOX, 1}, {ANNOT_BOX, 2}},
         {ANNOT_BOX, 2}},
        {"the primary",
         {{ANNOT_BOX, 0}, {ANNOT_BOX, 2}, {ANNOT_INK, 1}},
         {ANNOT_BOX, 2},
         {ANNOT_BOX, 2},
         {{ANNOT_BOX, 0}, {ANNOT_INK, 1}},
         {ANNOT_INK, 1}},
        {"another kind keeps its indices",
         {{ANNOT_BOX, 3}, {ANNOT_INK, 1}},
         {ANNOT_BOX, 3},
         {ANNOT_INK, 0},
         {{ANNOT_BOX, 3}, {ANNOT_INK, 0}},
         {ANNOT_BOX, 3}},
        {"the last one",
         {{ANNOT_INK, 1}},
         {ANNOT_INK, 1},
         {ANNOT_INK, 1},
         {},
         {ANNOT_NONE, -1}},
    };
    for (const Case &c : cases) {
        selection_clear(&view);
        for (auto [kind, index] : c.before)
            selection_add(&view, (AnnotKind)kind, index);
        // The pair is already listed, so this adds no second copy and only makes it the primary.
        selection_add(&view, (AnnotKind)c.primary_before.first, c.primary_before.second);
        // Some handle other than HANDLE_NONE, to show whether the drag state is touched.
        view.drag_handle = 3;
        view.handle_drag_active = 1;
        selection_fix_after_delete(&view, (AnnotKind)c.deleted.first, c.deleted.second);
        EXPECT_EQ(selected(), c.after) << c.what;
        EXPECT_EQ(primary(), c.primary_after) << c.what;
        // A drag in progress outlives the renumbering as long as something stays selected; when
        // the last pair goes, the handle is reset.
        EXPECT_EQ(view.drag_handle, c.after.empty() ? HANDLE_NONE : 3) << c.what;
    }
}

// Clearing the selection must also end the drag, or a later move would work with offsets and saved
// coordinates of items no longer selected.
TEST_F(AnnotTest, ClearResetsTheDragState)
{
    add_box(0, 0, 0, 5, 5);
    selection_set_single(&view, ANNOT_BOX, 0);
    view.drag_handle = HANDLE_MOVE;
    view.group_dx = 3;
    view.click_without_move = 1;
    // Four doubles for the two points counted below, as each point takes an x and a y.
    view.drag_orig_points = g_new0(double, 4);
    view.drag_orig_point_count = 2;
    view.drag_orig_rects = g_new0(PageRect, 1);
    view.drag_orig_rect_count = 1;
    selection_clear(&view);
    EXPECT_EQ(selection_count(&view), 0);
    EXPECT_EQ(view.drag_handle, HANDLE_NONE);
    EXPECT_EQ(view.group_dx, 0);
    EXPECT_EQ(view.click_without_move, 0);
    // The saved copies must be gone and their pointers null, so that a later clear cannot free
    // them twice.
    EXPECT_EQ(view.drag_orig_points, nullptr);
    EXPECT_EQ(view.drag_orig_rects, nullptr);
}

// The order of selection decides, not the order of the items: the lower box is added after the
// upper one, so it wins at (75, 75), where both overlap.
TEST_F(AnnotTest, SelectionHitTriesTheLastPairFirst)
{
    int32_t lower = add_box(0, 0, 0, 100, 100);
    int32_t upper = add_box(0, 50, 50, 150, 150);
    int32_t stroke = add_ink(0, SHAPE_LINE, {0, 300, 100, 300});
    int32_t mark = add_markup(0, {{0, 400, 100, 420}});
    selection_set_single(&view, ANNOT_BOX, upper);
    selection_add(&view, ANNOT_BOX, lower);
    selection_add(&view, ANNOT_INK, stroke);
    selection_add(&view, ANNOT_MARKUP, mark);

    // The stroke is hit from 5 units away, so the same tolerance helps as in the plain hit test.
    // The selected markup is not hit, nor is anything on another page.
    struct Case {
        int32_t page;
        double x, y;
        bool hit;
        int32_t kind, index;
    } cases[] = {
        {0, 75, 75, true, ANNOT_BOX, lower},
        {0, 120, 120, true, ANNOT_BOX, upper},
        {0, 50, 305, true, ANNOT_INK, stroke},
        {0, 50, 410, false, 0, 0},
        {1, 75, 75, false, 0, 0},
    };
    for (const Case &c : cases) {
        AnnotKind kind = ANNOT_NONE;
        int32_t index = -1;
        EXPECT_EQ(selection_hit(&view, c.page, c.x, c.y, &kind, &index), c.hit) << c.x;
        // Kind and index are compared only after a hit, as a miss makes no promise about them.
        if (c.hit) {
            EXPECT_EQ(kind, c.kind);
            EXPECT_EQ(index, c.index);
        }
    }
}

TEST_F(AnnotTest, SortedAndDragPage)
{
    add_box(1, 0, 0, 5, 5);
    add_box(1, 0, 0, 5, 5);
    add_ink(1, SHAPE_LINE, {0, 0, 5, 5});
    selection_set_single(&view, ANNOT_BOX, 1);
    selection_add(&view, ANNOT_INK, 0);
    selection_add(&view, ANNOT_BOX, 0);
    int32_t count = 0;
    // The sorted pairs are a new array that the caller frees; the selection keeps its own order.
    g_autofree AnnotSelPair *sorted = selection_sorted(&view, &count);
    ASSERT_EQ(count, 3);
    // Kind comes first, then index: box 1, stroke 0, box 0 turns into stroke 0, box 0, box 1.
    EXPECT_EQ(sorted[0].kind, ANNOT_INK);
    EXPECT_EQ(sorted[1].index, 0);
    EXPECT_EQ(sorted[2].index, 1);

    // There is a drag page only while a handle is being dragged, and then it is the page of the
    // selection. An active rubber band overrides it, even with the handle state still set.
    EXPECT_EQ(selection_drag_page(&view), -1);
    view.handle_drag_active = 1;
    view.drag_handle = HANDLE_MOVE;
    EXPECT_EQ(selection_drag_page(&view), 1);
    view.rubber_active = 1;
    EXPECT_EQ(selection_drag_page(&view), -1);
}

// The band picks what it touches, not only what it encloses. Strokes are tested along their turned
// outline, widened by half the width, so the hollow inside of a rectangle selects nothing.
TEST_F(AnnotTest, RubberBand)
{
    /* a long stroke turned a quarter: it now runs from (300, 100) to (300, 500) */
    int32_t turned = add_ink(0, SHAPE_LINE, {100, 300, 500, 300}, 2, QUARTER);
    int32_t hollow = add_ink(0, SHAPE_SQUARE, {100, 600, 300, 780}, 2);
    int32_t ellipse = add_ink(0, SHAPE_CIRCLE, {400, 600, 500, 700}, 2);
    int32_t dot = add_ink(0, SHAPE_FREEHAND, {50, 50}, 4);
    int32_t poly = add_ink(0, SHAPE_POLYGON, {450, 10, 550, 10, 550, 90}, 1);
    int32_t turned_box = add_box(0, 0, 200, 200, 220, QUARTER); /* 90..110 x 110..310 */
    // Markup covering the page, and a box covering the next one, would show up in every row if the
    // band took them.
    add_markup(0, {{0, 0, 600, 800}});
    add_box(1, 0, 0, 600, 800);

    // Half the width decides two rows. The rectangle's top edge at 600 with width 2 reaches up to
    // 599, so a band ending at 599.5 touches it; the dot at 50 with width 4 reaches 52, exactly
    // where the band starts. The polygon's closing side passes through (500, 50), inside its band.
    struct Case {
        const char *what;
        double x0, y0, x1, y1;
        Pairs added;
    } cases[] = {
        {"middle of the turned stroke", 290, 280, 310, 320, {{ANNOT_INK, turned}}},
        {"where the stroke lay before turning", 120, 290, 150, 310, {}},
        {"inside the hollow rectangle", 150, 650, 250, 700, {}},
        {"across the rectangle's edge", 150, 590, 160, 610, {{ANNOT_INK, hollow}}},
        {"the rectangle's edge, within half the width", 150, 580, 160, 599.5,
         {{ANNOT_INK, hollow}}},
        {"the ellipse's box edge", 390, 640, 410, 660, {{ANNOT_INK, ellipse}}},
        {"a single point, grown by half the width", 52, 52, 60, 60, {{ANNOT_INK, dot}}},
        {"the polygon's closing side", 495, 40, 505, 50, {{ANNOT_INK, poly}}},
        {"the turned box's new extent", 95, 120, 105, 125, {{ANNOT_BOX, turned_box}}},
        {"the turned box's old extent", 150, 205, 190, 215, {}},
        {"dragged backwards", 310, 320, 290, 280, {{ANNOT_INK, turned}}},
    };
    for (const Case &c : cases) {
        selection_clear(&view);
        // The return value counts newly added pairs only; after the clear it equals the size of
        // the selection.
        int32_t n = selection_rubber_band(&view, 0, c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(n, (int32_t)c.added.size()) << c.what;
        EXPECT_EQ(selected(), c.added) << c.what;
    }

    /* items already selected count once; a selection on another page goes */
    selection_clear(&view);
    selection_set_single(&view, ANNOT_INK, turned);
    // Page 0 has five strokes and one box the band can take. One stroke is already selected, so 5
    // are added and 6 are selected.
    EXPECT_EQ(selection_rubber_band(&view, 0, 0, 0, 600, 800), 5);
    EXPECT_EQ(selection_count(&view), 6);
    selection_set_single(&view, ANNOT_BOX, 1);
    // Box 1 is on page 1, so the band on page 0 first drops it and then adds the dot.
    EXPECT_EQ(selection_rubber_band(&view, 0, 40, 40, 60, 60), 1);
    EXPECT_EQ(selected(), (Pairs{{ANNOT_INK, dot}}));
    // No page, as when a drag starts outside the pages, adds nothing.
    EXPECT_EQ(selection_rubber_band(&view, -1, 0, 0, 600, 800), 0);
}

// Both corners or all points shift by the same offset: the stroke's (10, 20) moves by (5, -2) to
// (15, 18). Markup stays where it is even while selected.
TEST_F(AnnotTest, GroupMoveMovesStrokesAndBoxesOnly)
{
    int32_t stroke = add_ink(0, SHAPE_LINE, {10, 20, 30, 40});
    int32_t file_box = add_box(0, 100, 100, 200, 150);
    from_file(box(file_box), 9);
    int32_t mark = add_markup(0, {{0, 0, 10, 10}});
    selection_set_single(&view, ANNOT_INK, stroke);
    selection_add(&view, ANNOT_BOX, file_box);
    selection_add(&view, ANNOT_MARKUP, mark);

    // A zero move must not mark the document as changed or notify anyone.
    selection_move_by(&view, 0, 0);
    EXPECT_EQ(view.annots_modified, 0);
    EXPECT_TRUE(fake.changes.empty());

    selection_move_by(&view, 5, -2);
    EXPECT_EQ((std::vector<double>(ink(stroke)->points, ink(stroke)->points + 4)),
              (std::vector<double>{15, 18, 35, 38}));
    EXPECT_EQ((std::vector<double>{box(file_box)->x0, box(file_box)->y0, box(file_box)->x1,
                                   box(file_box)->y1}),
              (std::vector<double>{105, 98, 205, 148}));
    EXPECT_EQ(markup(mark)->rects[0].x0, 0);
    /* the file's copy is rendered away at once, once */
    EXPECT_EQ(box(file_box)->modified, 1);
    // The modified flag is for items that came from the file, whose old picture has to disappear.
    // The stroke has no copy there, so its flag stays 0.
    EXPECT_EQ(ink(stroke)->modified, 0);
    EXPECT_EQ(rendered(), std::vector<int32_t>{0});
    selection_move_by(&view, 1, 1);
    // The box was already marked by the first move, so its old copy is hidden and a further step
    // of the drag needs no new page render.
    EXPECT_TRUE(rendered().empty());
    EXPECT_EQ(view.annots_modified, 1);
    // Reading the last element of an empty list would be undefined, so the test stops here if
    // nothing was reported.
    ASSERT_FALSE(fake.changes.empty());
    // Only this bit is tested, as one notification may carry several flags.
    EXPECT_TRUE(fake.changes.back() & VIEW_CHANGED_ANNOTS);
}

/* ---- annotations of the file ---- */

TEST_F(AnnotTest, HiddenObjectNumbers)
{
    // Object 12 is hidden for two reasons, as a modified item here and as a deleted one below, and
    // must still be listed once.
    from_file(ink(add_ink(0, SHAPE_FREEHAND, {0, 0, 1, 1})), 12);
    ink(0)->modified = 1;
    from_file(ink(add_ink(0, SHAPE_FREEHAND, {0, 0, 1, 1})), 15);
    // Two items may share one object number; 15 must appear once as well.
    from_file(ink(add_ink(0, SHAPE_FREEHAND, {0, 0, 1, 1})), 15);
    ink(1)->modified = ink(2)->modified = 1;
    from_file(ink(add_ink(0, SHAPE_FREEHAND, {0, 0, 1, 1})), 20); /* not modified */
    add_ink(0, SHAPE_FREEHAND, {0, 0, 1, 1});                    /* not the file's */
    annot_mark_deleted(&view, 12);
    annot_mark_deleted(&view, 12);
    annot_mark_deleted(&view, 0);
    // The repeated deletion of 12 is stored once and the number 0 is ignored.
    EXPECT_EQ(view.deleted_objnums->len, 1u);

    int32_t count = 0;
    g_autofree int32_t *hidden = annot_hidden_objnums(&view, &count);
    // Deleted 12 and modified 12, 15, 15 come down to two numbers. Object 20 is unmodified, so the
    // engine still draws it, and the last stroke has no object in the file to hide.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(hidden[0], 12);
    EXPECT_EQ(hidden[1], 15);

    /* a RENDER of the view carries them */
    docview_request_render_now(&view, 0);
    // The popped request belongs to the test, which frees it below.
    WorkerRequest *r = fake.pop();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hidden_count, 2);
    worker_request_free(r);
}

} // namespace

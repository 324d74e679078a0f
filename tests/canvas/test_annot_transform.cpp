/* Handles, resizing, turning and carrying of annotation items. */
#include "canvas/annot/transform.h"
#include "canvas_fixture.h"

#include <cmath>

namespace {

constexpr double PI = G_PI;

struct Pt {
    double x, y;
};

} // namespace

TEST(AnnotHandles, PointsOfABoxTurnedOrNot)
{
    /* A box of 40 x 20 points centred on (30, 30). */
    struct Case {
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
        int32_t count = -1;
        annot_handle_points(10, 20, 50, 40, c.angle, true, true, points, &count);
        ASSERT_EQ(count, 9);
        for (int i = 0; i < count; i++) {
            EXPECT_NEAR(points[2 * i], c.want[i].x, 1e-5) << "handle " << i;
            EXPECT_NEAR(points[2 * i + 1], c.want[i].y, 1e-5) << "handle " << i;
        }
    }

    /* Which points are written. */
    struct {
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
        if (count > 0) {
            EXPECT_NEAR(points[0], set.first.x, 1e-9);
            EXPECT_NEAR(points[1], set.first.y, 1e-9);
        }
    }
}

TEST(AnnotHandles, ResizeCursorFollowsTheItemAndThePage)
{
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
    float angle = 0;
    const double want[] = {PI / 2, PI, 3 * PI / 2, 0};
    for (double w : want) {
        angle = annot_quarter_turn(angle);
        EXPECT_NEAR(angle, w, 1e-6);
    }
    EXPECT_EQ(angle, 0.0f) << "four quarter turns come back to 0 exactly";
    EXPECT_NEAR(annot_quarter_turn((float)-PI), 3 * PI / 2, 1e-6);
    EXPECT_EQ(annot_quarter_turn((float)(7 * PI / 2)), 0.0f);
    EXPECT_NEAR(annot_quarter_turn(0.25f), 0.25 + PI / 2, 1e-6);
}

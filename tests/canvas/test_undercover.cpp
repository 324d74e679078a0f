/* Undercover's sharp spot: when there is one, and the part of the visible
 * area it keeps sharp (a circle round the pointer or a band across the area
 * at its height), as rectangles in the bin's coordinates. */
#include <gtest/gtest.h>

#include "canvas/undercover.h"

namespace {

struct ShownCase {
    const char *what;
    UndercoverSpotState state;
    bool shown;
};

TEST(UndercoverSpot, ShownWithThePointerInAnActiveWindowOrWhileAPopoverIsOpen)
{
    /* popover_open, pointer_inside, has_scrolled, window_active */
    const ShownCase cases[] = {
        {"pointer inside an active window", {false, true, true, true}, true},
        {"pointer outside", {false, false, true, true}, false},
        {"window inactive", {false, true, true, false}, false},
        {"popover open, pointer gone", {true, false, true, false}, true},
        {"popover open, pointer inside", {true, true, true, true}, true},
        {"no scrolled window to place the pointer in", {false, true, false, true}, false},
        {"popover open but no scrolled window", {true, true, false, true}, false},
    };
    for (const ShownCase &c : cases)
        EXPECT_EQ(undercover_spot_shown(&c.state), c.shown) << c.what;
}

struct ClipCase {
    const char *what;
    float x, y;
    bool band;
    bool hit;
    float cx, cy, cw, ch; /* the clip when hit */
};

TEST(UndercoverSpot, TheSpotIsClippedToTheVisibleArea)
{
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, 800, 600);
    const float r = UNDERCOVER_CIRCLE_RADIUS, h = UNDERCOVER_BAND_HEIGHT;
    const ClipCase cases[] = {
        {"circle in the middle", 400, 300, false, true, 400 - r, 300 - r, 2 * r, 2 * r},
        {"circle at the top-left corner", 10, 20, false, true, 0, 0, 10 + r, 20 + r},
        {"circle at the bottom-right edge", 790, 590, false, true, 790 - r, 590 - r, 10 + r,
         10 + r},
        {"circle just touching from the left", -r, 300, false, false, 0, 0, 0, 0},
        {"circle far below", 400, 600 + r + 5, false, false, 0, 0, 0, 0},
        {"circle half above", 400, -r / 2, false, true, 400 - r, 0, 2 * r, r / 2},
        {"band in the middle spans the width", 123, 300, true, true, 0, 300 - h / 2, 800, h},
        {"band ignores x outside the area", -500, 300, true, true, 0, 300 - h / 2, 800, h},
        {"band at the top", 400, 10, true, true, 0, 0, 800, 10 + h / 2},
        {"band at the bottom", 400, 590, true, true, 0, 590 - h / 2, 800, 10 + h / 2},
        {"band above the area", 400, -h, true, false, 0, 0, 0, 0},
    };
    for (const ClipCase &c : cases) {
        graphene_rect_t clip = GRAPHENE_RECT_INIT(-1, -1, -1, -1);
        bool hit = undercover_spot_clip(&area, c.x, c.y, c.band, &clip);
        EXPECT_EQ(hit, c.hit) << c.what;
        if (!hit || !c.hit)
            continue;
        EXPECT_FLOAT_EQ(clip.origin.x, c.cx) << c.what;
        EXPECT_FLOAT_EQ(clip.origin.y, c.cy) << c.what;
        EXPECT_FLOAT_EQ(clip.size.width, c.cw) << c.what;
        EXPECT_FLOAT_EQ(clip.size.height, c.ch) << c.what;
    }
}

/* An area that does not start at the bin's origin (a bin partly scrolled
 * out of its parent): the band follows the area's left edge and width. */
TEST(UndercoverSpot, TheBandFollowsAnAreaAwayFromTheOrigin)
{
    const graphene_rect_t area = GRAPHENE_RECT_INIT(50, 200, 300, 100);
    graphene_rect_t band = undercover_spot_rect(&area, 0, 250, true);
    EXPECT_FLOAT_EQ(band.origin.x, 50);
    EXPECT_FLOAT_EQ(band.size.width, 300);
    EXPECT_FLOAT_EQ(band.origin.y, 250 - UNDERCOVER_BAND_HEIGHT / 2);
    graphene_rect_t clip;
    ASSERT_TRUE(undercover_spot_clip(&area, 0, 250, true, &clip));
    EXPECT_FLOAT_EQ(clip.origin.y, 200);
    EXPECT_FLOAT_EQ(clip.size.height, 100);
    EXPECT_FALSE(undercover_spot_clip(&area, 0, 100, true, &clip)) << "band above the area";
    EXPECT_FALSE(undercover_spot_clip(&area, 400 + UNDERCOVER_CIRCLE_RADIUS, 250, false, &clip))
        << "circle right of the area";
}

} // namespace

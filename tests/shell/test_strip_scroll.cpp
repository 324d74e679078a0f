/* Whole-chip scrolling of the tab strip: where the strip comes to rest after
 * a move, a wheel step, and the room kept after the last chip. */
#include <gtest/gtest.h>

#include <iterator>

#include "shell/strip_scroll.h"

namespace {

/* Four chips 100 pixels wide, the first at 0. */
const double EDGES[] = {0, 100, 200, 300};
const int COUNT = (int)std::size(EDGES);

TEST(StripScroll, AMoveComesToRestAtAChipEdge)
{
    struct Case {
        double from, to, max, rest;
    } cases[] = {
        {0, 30, 250, 100},    /* right: the edge past the move */
        {0, 100, 250, 100},   /* already an edge */
        {0, 100.3, 250, 100}, /* within half a pixel of one */
        {200, 130, 250, 100}, /* left: the edge before it */
        {200, 60, 250, 0},
        {0, 210, 250, 250},   /* never past the end */
        {100, 260, 300, 300},
        {300, -5, 300, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strip_snap(EDGES, COUNT, c.from, c.to, c.max), c.rest)
            << c.from << " -> " << c.to << " (max " << c.max << ")";
}

TEST(StripScroll, AWheelStepMovesOneChip)
{
    EXPECT_EQ(strip_step(EDGES, COUNT, 0, 1, 300), 100);
    EXPECT_EQ(strip_step(EDGES, COUNT, 100, 1, 300), 200);
    EXPECT_EQ(strip_step(EDGES, COUNT, 300, 1, 300), 300);
    EXPECT_EQ(strip_step(EDGES, COUNT, 200, -1, 300), 100);
    EXPECT_EQ(strip_step(EDGES, COUNT, 150, -1, 300), 100);
    EXPECT_EQ(strip_step(EDGES, COUNT, 0, -1, 300), 0);
}

/* The room after the chips makes the last offset the edge of the first chip
 * that, with those after it, fits the strip. */
TEST(StripScroll, TheRoomAfterTheChipsEndsTheStripAtAnEdge)
{
    struct Case {
        double content, page, room;
    } cases[] = {
        {400, 400, 0},   /* they fit */
        {400, 500, 0},
        {400, 250, 50},  /* chips 2 and 3 fit: the end offset is 200 */
        {400, 300, 0},   /* the end offset is 100 already */
        {400, 120, 20},  /* only the last fits */
        {400, 80, 0},    /* not even the last: nothing to gain */
    };
    for (const Case &c : cases)
        EXPECT_EQ(strip_end_room(EDGES, COUNT, c.content, c.page), c.room)
            << c.content << " in " << c.page;
}

/* The current chip is brought whole into view by the least move, and the
 * strip still rests at a chip edge. */
TEST(StripScroll, TheCurrentChipComesWholeIntoViewAtAChipEdge)
{
    struct Case {
        const char *what;
        double value, page, max, start, end, rest;
    } cases[] = {
        {"in view: it stays", 0, 250, 150, 100, 200, 0},
        {"right of the strip: its end at the strip's end", 0, 200, 200, 300, 400, 200},
        {"left of the strip: its start at the strip's start", 200, 200, 200, 0, 100, 0},
        {"from between two chips, in view", 130, 200, 200, 200, 300, 100},
        {"from between two chips, out of view", 130, 200, 200, 300, 400, 200},
        {"the first edge past what must go", 0, 150, 250, 200, 300, 200},
        {"wider than the strip: its start", 0, 80, 320, 100, 200, 100},
        {"never past the end", 0, 150, 250, 300, 400, 250},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strip_reveal(EDGES, COUNT, c.value, c.page, c.max, c.start, c.end), c.rest)
            << c.what;
}

} // namespace

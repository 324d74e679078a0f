/*
 * Picks resting offsets for a strip from the edges of its chips, keeping no state. The step and
 * reveal functions both work through strip_snap, whose from and to give only the direction and the
 * target.
 */
#include "shell/strip_scroll.h"

/* Edges closer than this to an offset count as at it: allocations are whole
 * pixels, adjustments doubles. */
constexpr double NEAR = 0.5;

// The upper bound goes first so that 0 wins when max is negative: 30 with max -20 becomes -20,
// then 0.
static double clamp_offset(double value, double max)
{
    if (value > max)
        value = max;
    return value < 0 ? 0 : value;
}

double strip_snap(const double *edges, int count, double from, double to, double max)
{
    if (to > from) {
        for (int i = 0; i < count; i++)
            if (edges[i] >= to - NEAR)
                return clamp_offset(edges[i], max);
        return clamp_offset(max, max);
    }
    for (int i = count - 1; i >= 0; i--)
        if (edges[i] <= to + NEAR)
            return clamp_offset(edges[i], max);
    return 0;
}

double strip_step(const double *edges, int count, double value, int direction, double max)
{
    // One pixel of travel passes the NEAR tolerance, so the edge at value itself is skipped: from
    // 100 with edges 0, 100, 200 the target 101 gives 200.
    if (direction > 0)
        return strip_snap(edges, count, value, value + 2 * NEAR, max);
    return strip_snap(edges, count, value, value - 2 * NEAR, max);
}

double strip_end_room(const double *edges, int count, double content, double page)
{
    if (content <= page + NEAR)
        return 0;
    // Edges 0, 100, 200, 300 with content 400 and page 250: 200 is the first edge whose remainder
    // fits, so the room is 200 + 250 - 400 = 50.
    for (int i = 0; i < count; i++)
        if (content - edges[i] <= page + NEAR)
            return edges[i] + page - content;
    return 0;
}

double strip_reveal(const double *edges, int count, double value, double page, double max,
                    double start, double end)
{
    // Passing value + 1 as from forces the leftward branch, which finds the edge at or before
    // value.
    double rest = strip_snap(edges, count, value + 1, value, max);
    if (start < rest + NEAR || end - start > page)
        rest = start;
    else if (end > rest + page + NEAR)
        rest = strip_snap(edges, count, rest, end - page, max);
    return clamp_offset(rest, max);
}

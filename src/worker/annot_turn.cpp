/*
 * Turns points about a centre and works out bounding boxes, so that strokes, shapes and boxes turn
 * by one rule. annot_turn_point does the arithmetic for both annot_turn_box and
 * stroke_rotated_points; the caller passes the cosine and sine, so one pair serves many points. No
 * state is shared, and the one array made here belongs to the caller.
 */
#include "worker/annot_turn.h"

#include <glib.h>
#include <math.h>

void annot_turn_point(double cx, double cy, double c, double s, double x, double y, double *ox,
                      double *oy)
{
    *ox = cx + (x - cx) * c - (y - cy) * s;
    *oy = cy + (x - cx) * s + (y - cy) * c;
}

void annot_turn_centre(const double *points, int32_t count, double *cx, double *cy)
{
    *cx = *cy = 0;
    if (!points || count <= 0)
        return;
    double x0 = points[0], x1 = points[0], y0 = points[1], y1 = points[1];
    // The centre lies between the extremes and is not the mean of the points: (0, 0), (0, 0), (10,
    // 4) give (5, 2).
    for (int32_t i = 1; i < count; i++) {
        x0 = MIN(x0, points[2 * i]);
        x1 = MAX(x1, points[2 * i]);
        y0 = MIN(y0, points[2 * i + 1]);
        y1 = MAX(y1, points[2 * i + 1]);
    }
    *cx = (x0 + x1) / 2;
    *cy = (y0 + y1) / 2;
}

PageRect annot_turn_box(PageRect box, double angle)
{
    if (angle == 0)
        return box;
    double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    double c = cos(angle), s = sin(angle);
    const double corners[4][2] = {
        {box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
    // Inverted limits let the first corner set all four sides. Box (0, 0, 4, 2) at a quarter turn
    // has centre (2, 1) and gives (1, -1, 3, 3).
    PageRect out = {1e300, 1e300, -1e300, -1e300};
    for (const auto &corner : corners) {
        double x, y;
        annot_turn_point(cx, cy, c, s, corner[0], corner[1], &x, &y);
        out.x0 = MIN(out.x0, x);
        out.y0 = MIN(out.y0, y);
        out.x1 = MAX(out.x1, x);
        out.y1 = MAX(out.y1, y);
    }
    return out;
}

float *stroke_rotated_points(const InkItem *item)
{
    if (!item->points || item->point_count <= 0)
        return nullptr;
    int32_t n = item->point_count;
    float *out = g_new(float, 2 * (gsize)n);
    for (int32_t i = 0; i < 2 * n; i++)
        out[i] = (float)item->points[i];
    if (item->angle == 0)
        return out;
    double cx, cy;
    // The centre comes from the item's doubles, not from out, which the loop overwrites in place.
    annot_turn_centre(item->points, n, &cx, &cy);
    float c = cosf(item->angle), s = sinf(item->angle);
    for (int32_t i = 0; i < n; i++) {
        double x, y;
        annot_turn_point(cx, cy, c, s, out[2 * i], out[2 * i + 1], &x, &y);
        out[2 * i] = (float)x;
        out[2 * i + 1] = (float)y;
    }
    return out;
}

bool stroke_shape_rect(const InkItem *item, PageRect *rect)
{
    if (!item->points || item->point_count < 2)
        return false;
    const double *p = item->points;
    PageRect box = {MIN(p[0], p[2]), MIN(p[1], p[3]), MAX(p[0], p[2]), MAX(p[1], p[3])};
    *rect = annot_turn_box(box, item->angle);
    return true;
}

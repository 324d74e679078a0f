/* Turning annotation geometry by an item's angle. One rule for every item:
 * points turn about the centre of the item's bounding box. Pure functions,
 * any thread. */
#pragma once

#include <stdint.h>

#include "worker/records.h"

/* (x, y) turned by angle (radians) about (cx, cy) with c = cos, s = sin of
 * the angle: x' = cx + (x - cx)c - (y - cy)s, y' = cy + (x - cx)s + (y - cy)c.
 * In the y-down page space a positive angle turns clockwise on screen. */
void annot_turn_point(double cx, double cy, double c, double s, double x, double y, double *ox,
                      double *oy);

/* The centre of the bounding box of count x, y pairs (0, 0 without points). */
void annot_turn_centre(const double *points, int32_t count, double *cx, double *cy);

/* The bounding box of the box (x0, y0, x1, y1) whose four corners are turned
 * by angle about the box's centre; the box itself when the angle is 0. */
PageRect annot_turn_box(PageRect box, double angle);

/* The item's points in single precision, turned by its angle about the centre
 * of their bounding box (a NaN angle counts as not 0). A new array of
 * point_count x, y pairs for g_free; nullptr without points. */
float *stroke_rotated_points(const InkItem *item);

/* The rectangle of a Square or Circle item: the box of its first two points,
 * turned as annot_turn_box does; false with fewer than two points. */
bool stroke_shape_rect(const InkItem *item, PageRect *rect);

/* Transforms of the selected annotation items: the handles of a selected
 * item and their cursors, resizing in the item's own turned frame, turning
 * by a drag or by a quarter turn, and carrying moved items onto the page
 * under the pointer. Geometry is in page points of the unrotated page;
 * angles are radians, clockwise on screen, about the centre of the item's
 * unrotated bounds. Main thread only (the geometry functions are pure). */
#pragma once

#include <stdint.h>

#include "canvas/docview.h"

/* The eight resize handles and the rotate handle. */
constexpr int32_t ANNOT_RESIZE_HANDLES = 8;
constexpr int32_t ANNOT_HANDLE_POINTS = ANNOT_RESIZE_HANDLES + 1;
/* The rotate handle lies this far beyond the top edge, in page points. */
constexpr double ANNOT_ROTATE_HANDLE_GAP = 24.0;
/* A resize holds a box's width and height at least this, in page points. */
constexpr double ANNOT_MIN_SIDE = 4.0;

/* The handle positions of the box (x0, y0, x1, y1) turned by angle about its
 * centre: the eight resize handles in order (corners and edge middles
 * clockwise from the top-left corner) when with_handles, then the rotate
 * handle when with_rotate. points holds 2 * ANNOT_HANDLE_POINTS doubles; the
 * count written is 0, 1, 8 or 9. */
void annot_handle_points(double x0, double y0, double x1, double y1, float angle,
                         bool with_handles, bool with_rotate, double *points, int32_t *count);

/* The cursor name of a resize handle (0..7) of an item turned by angle in a
 * view turned by rotation quarter turns; "move" for any other handle. */
const char *annot_resize_cursor_name(int32_t handle, float angle, int32_t rotation);

/* The new unrotated box of an item whose handle (0..7) was dragged by
 * (dx, dy) page points from its bounds start turned by angle: the dragged
 * edges move in the item's own frame, the opposite ones stay, and no side
 * gets shorter than ANNOT_MIN_SIDE. */
PageRect annot_resize_box(const PageRect *start, float angle, int32_t handle, double dx,
                          double dy);

/* The angle of an item turned by a drag from the anchor to (x, y) about the
 * centre of its bounds start, from its angle at the press. */
float annot_rotation_angle(const PageRect *start, float start_angle, double anchor_x,
                           double anchor_y, double x, double y);

/* angle + a quarter turn, within [0, 2 pi); within 0.0001 of a whole turn
 * it is 0, so four quarter turns come back to 0 exactly. */
float annot_quarter_turn(float angle);

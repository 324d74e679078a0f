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

/* ---- the selected items of a view ---- */

/* Whether an item shows the resize and rotate handles when it is the only
 * one selected: any stroke or shape, a free text and an image stamp; not a
 * note or text markup. */
bool annot_item_has_handles(DocView *view, AnnotKind kind, int32_t index);

/* Maps the primary item's geometry at the press (drag_start_bounds with the
 * point or rectangle copies) into the new unrotated box (x0, y0, x1, y1): a
 * stroke's points and a markup's rectangles keep their places relative to
 * the box, a box becomes it (normalised). The item counts as changed only
 * when the box differs from drag_start_bounds by more than 0.01 points. */
void annot_resize_to(DocView *view, double x0, double y0, double x1, double y1);
/* Sets the primary stroke's or box's angle, as it is, and marks the item
 * changed. It keeps no undo state: the drag's press holds one. */
void annot_set_angle(DocView *view, float angle);

/* Whether "Rotate 90° clockwise" applies to the selection: several
 * items of which one is a stroke or a box, or one stroke with points, free
 * text or image stamp. */
bool annot_can_rotate(DocView *view);
/* A quarter turn clockwise of the only selected item: a rectangle or ellipse
 * turns its two corners about their centre and keeps its angle; another
 * stroke first takes its angle into its points; a box turns its angle. */
void annot_rotate_one(DocView *view);
/* A quarter turn clockwise of the selected items about the centre of their
 * group's bounds: strokes turn their points (rectangles and ellipses keep
 * their angle, others take it into their points first), boxes their centre
 * and, but for notes, their angle; markup stays. */
void annot_rotate_group(DocView *view);
/* The page menu's quarter turn: of the one item, or of the group, when
 * annot_can_rotate allows it. */
void annot_rotate_selection(DocView *view);

/* At the end of a move: the selected strokes and boxes go to the page under
 * the drag position (drag_pos_x, drag_pos_y), or the nearest page when the
 * position lies on none, and are kept inside it; markup stays behind and
 * leaves the selection. Nothing happens while the position lies on the
 * items' own page. True when anything moved. */
bool selection_move_to_page(DocView *view);

/* Hit tests and bounds of a view's annotation items, in page points of the
 * unrotated page. An item is addressed by its kind and its index in the
 * view's list of that kind. Main thread only (the distance functions are
 * pure). */
#pragma once

#include <stdint.h>

#include "canvas/annot/annot.h"
#include "worker/records.h"

struct DocView;

/* Below this distance in points a stroke counts as hit. */
constexpr double ANNOT_HIT_DISTANCE = 6.0;

/* Distance from (px, py) to the segment a-b; a degenerate segment is its
 * first end. */
double seg_distance(double px, double py, double ax, double ay, double bx, double by);
/* Distance from a page point to what the item draws, less half its line
 * width and at least 0: the rectangle's edges, the ellipse's outline, or the
 * path through the points (closed for a polygon). The point is first turned
 * back by the item's angle. 1e9 for an item of fewer than two points. */
double inkitem_distance(const InkItem *ink, double x, double y);
/* The point lies in the box (turned by its angle about its centre), edges
 * included. */
bool boxitem_contains_point(const BoxItem *box, double x, double y);

/* The ink item of the page nearest to the point, closer than
 * ANNOT_HIT_DISTANCE (the earlier on a tie), or -1. */
int32_t ink_nearest_at(DocView *view, int32_t page, double x, double y);
/* The first box of the page containing the point, or -1. */
int32_t boxitem_at(DocView *view, int32_t page, double x, double y);
/* The first markup of the page one of whose rectangles contains the point,
 * or -1. */
int32_t markup_item_at(DocView *view, int32_t page, double x, double y);
/* A box first, then a stroke; markup is not hit here. The index, with its
 * kind in *kind, or -1 with ANNOT_NONE. */
int32_t annot_hit_test(DocView *view, int32_t page, double x, double y, AnnotKind *kind);

/* The page of an item, or -1 for an invalid kind or index. */
int32_t annot_item_page(DocView *view, AnnotKind kind, int32_t index);
/* The unrotated bounds of an item with its angle and page: the points' box
 * for ink, the rectangles' box for markup (angle 0), the normalised box for a
 * box. False for an invalid item or one without points or rectangles. */
bool annot_item_bounds(DocView *view, AnnotKind kind, int32_t index, double *x0, double *y0,
                       double *x1, double *y1, float *angle, int32_t *page);
/* annot_item_bounds under the name the page drawing uses. */
bool annot_item_box(DocView *view, AnnotKind kind, int32_t index, double *x0, double *y0,
                    double *x1, double *y1, float *angle, int32_t *page);
/* The bounds of the primary selected item; a box's coordinates as stored. */
bool annot_primary_bounds(DocView *view, double *x0, double *y0, double *x1, double *y1,
                          int32_t *page);
/* The union of the axis-aligned boxes of the selected items' turned bounds,
 * on the page of the first item that has bounds (items of other pages are
 * skipped). False when no item counts. */
bool selection_group_bounds(DocView *view, double *x0, double *y0, double *x1, double *y1,
                            int32_t *page);
/* The union of the unrotated bounds of the entries' items as origin and
 * size; entries without an item are skipped. False when none counts. */
bool cliplist_bounds(const ClipEntry *entries, int32_t count, double *x, double *y, double *w,
                     double *h);

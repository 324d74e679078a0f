/* The multi-item selection of a view's annotations: (kind, index) pairs, all
 * on one page, with a primary item; the rubber band and the moving of the
 * selected group. Main thread only. */
#pragma once

#include <stdint.h>

#include "canvas/docview.h"

/* Grows the pair array to hold n pairs (8 first, or 16 for more, then
 * doubling). */
void selection_reserve(DocView *view, int32_t n);
/* A primary item missing from the list becomes the whole list; without a
 * primary the list is emptied. */
void selection_sync_primary(DocView *view);
int32_t selection_count(DocView *view);
bool selection_contains(DocView *view, AnnotKind kind, int32_t index);
bool selection_has_kind(DocView *view, AnnotKind kind);
/* The list and the primary become that one item, or are emptied for
 * ANNOT_NONE or a negative index. */
void selection_set_single(DocView *view, AnnotKind kind, int32_t index);
/* Adds an item and makes it the primary; an item of another page than the
 * primary's replaces the selection. */
void selection_add(DocView *view, AnnotKind kind, int32_t index);
/* selection_add for an existing item only. */
void selection_add_checked(DocView *view, AnnotKind kind, int32_t index);
/* A listed item leaves the selection (the last remaining pair becomes the
 * primary when it was the primary); an unlisted existing item is added. */
void selection_toggle(DocView *view, AnnotKind kind, int32_t index);
/* After (kind, index) was removed from its list: its pair goes, the later
 * indices of that kind move down, and the primary follows. */
void selection_fix_after_delete(DocView *view, AnnotKind kind, int32_t index);
/* Empties the selection and resets the drag state; redraws the page area. */
void selection_clear(DocView *view);
/* The selected item under a page point, tried from the last pair to the
 * first; markup is not tried. */
bool selection_hit(DocView *view, int32_t page, double x, double y, AnnotKind *kind,
                   int32_t *index);
/* Moves every selected stroke and box by (dx, dy); markup stays. */
void selection_move_by(DocView *view, double dx, double dy);
/* The page of the primary item while the selection is being moved, or -1. */
int32_t selection_drag_page(DocView *view);
/* The selected pairs sorted by kind, then index: a new array for g_free with
 * *count pairs, or nullptr with 0. */
AnnotSelPair *selection_sorted(DocView *view, int32_t *count);
/* Adds the strokes and boxes of the page the rectangle touches; answers how
 * many were added. */
int32_t selection_rubber_band(DocView *view, int32_t page, double x0, double y0, double x1,
                              double y1);

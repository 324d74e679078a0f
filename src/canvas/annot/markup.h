/* Text markup of a view: highlight, underline, strike-out and squiggly
 * underline made from the text selection, merged with touching markup of the
 * same style, toggled off, changed to another kind and cut away; the eraser's
 * press, drag and release. Everything rests on subtracting rectangles from a
 * markup's line rectangles. Page points of the unrotated page. Main thread
 * only (the rectangle subtraction is pure). */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "worker/records.h"

struct DocView;

/* The share of a line's height a cut must cover to cut it: text selections
 * cut at half the line, the eraser at a twentieth. */
constexpr double MARKUP_CUT_RATIO_SELECTION = 0.5;
constexpr double MARKUP_CUT_RATIO_ERASER = 0.05;
/* Every kind, for markup_remove_over's filter. */
constexpr int32_t MARKUP_ANY_KIND = -1;

/* Same kind, each colour component within 0.001 and, except for a
 * highlight, the width within 0.001. */
bool markup_same_style(const MarkupItem *markup, MarkupKind kind, double r, double g, double b,
                       double width);

/* Each rectangle minus the x ranges of the cuts that cover at least ratio of
 * the smaller of the two heights; the pieces keep their rectangle's top and
 * bottom, and pieces narrower than a point of a rectangle that was cut are
 * dropped. *out is a new array for g_free (nullptr when none remains); the
 * answer is its length. *changed (may be nullptr) tells whether any cut
 * applied. */
int32_t markup_subtract_rects(const PageRect *rects, int32_t count, const PageRect *cuts,
                              int32_t cut_count, double ratio, PageRect **out, bool *changed);

/* Cuts the markup of a page (of one kind, or MARKUP_ANY_KIND) by the cuts;
 * items left without a rectangle are deleted. The first change records an
 * undo step unless *undo_recorded (may be nullptr: one step per call) says
 * one was, and sets it. Answers the number of items changed. */
int32_t markup_remove_over(DocView *view, int32_t page, const PageRect *cuts, int32_t cut_count,
                           double ratio, int32_t kind_filter, int32_t *undo_recorded);

/* True when the view has a text selection that may be marked up: a
 * selection rectangle on a valid page, outside Protected Mode, on a
 * document that allows annotation editing. */
bool markup_can_make(DocView *view);
/* Marks up the text selection with the current colour and width: markup of
 * the same style that touches it is merged in, the same kind in another
 * style is cut away under it, and a selection wholly covered by the same
 * style loses that markup instead. False without a selection. */
bool markup_from_selection(DocView *view, MarkupKind kind);
/* Turns markup index into the kind (replacing the new kind's markup under
 * it); nothing for an invalid index or the same kind. */
void markup_change_kind(DocView *view, int32_t index, MarkupKind kind);

/* The markup under a text selection (the items of the selection's page the
 * selection would cut), or without one the markup of the page containing
 * the point, each once; indices (GArray of int32_t, may be nullptr) receives
 * them in list order. Answers how many. */
int32_t markup_hits_at(DocView *view, int32_t page, double x, double y, GArray *indices);
bool markup_any_at(DocView *view, int32_t page, double x, double y);
/* Clear formatting: cuts markup of every kind away under a text selection,
 * or without one deletes the markup containing the point. One undo step;
 * answers the number of items changed. */
int32_t markup_erase_at(DocView *view, int32_t page, double x, double y);

/* Half the side of the eraser's square in points: 6 screen pixels at the
 * view's zoom, never less than a point. */
double eraser_half_size(DocView *view);
/* Cuts the markup of the page under the eraser's squares along the segment,
 * one square per half-size step; a whole drag records one undo step (the
 * view's eraser flag). Answers the number of items changed. */
int32_t eraser_sweep(DocView *view, int32_t page, double x0, double y0, double x1, double y1);
/* The eraser tool's press at a page point (held inside the page): starts
 * the eraser drag on a valid page, then deletes the stroke near the point,
 * or else cuts the markup under it, or else deletes the box containing it. */
void eraser_press(DocView *view, int32_t page, double x, double y);
/* The eraser drag to a page point of the eraser's page: markup only. */
void eraser_drag(DocView *view, double x, double y);
/* The release: true when an eraser drag was running (it ends here). */
bool eraser_release(DocView *view);

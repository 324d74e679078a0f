/* The annotation clipboard of a view's owner (shared by all its views):
 * copying the selection, pasting a list of items at a page point, and
 * duplicating the selection beside itself. Main thread only. */
#pragma once

#include <stdint.h>

#include "canvas/annot/annot.h"

struct DocView;

/* How far a duplicate lands from its original, in points. */
constexpr double ANNOT_DUPLICATE_OFFSET = 12.0;

/* Frees every entry of a clipboard with its item copy, and the array. */
void annot_clipboard_clear(ClipEntry **entries, int32_t *count);
/* The selected items, in kind and index order, become the owner's
 * clipboard as copies that no longer stand for annotations of the file; an
 * empty selection leaves the clipboard empty. */
void annot_copy(DocView *view);
/* Adds copies of the entries' items to the page with the top-left corner of
 * their group at (x, y), as one undo step; the copies become the
 * selection. */
void annot_paste(DocView *view, const ClipEntry *entries, int32_t count, int32_t page, double x,
                 double y);
/* annot_paste of one item (the pointer of its kind). */
void annot_paste_one(DocView *view, AnnotKind kind, InkItem *ink, MarkupItem *markup,
                     BoxItem *box, int32_t page, double x, double y);
/* Pastes the owner's clipboard at a page point, when it holds anything. */
void annot_paste_at(DocView *view, int32_t page, double x, double y);
/* Pastes the owner's clipboard centred on the middle of the visible part of
 * the view, kept inside the page there. */
void annot_paste_in_view(DocView *view);
/* Copies the selected items of the primary item's page next to themselves
 * (12 points right and down, or left and up where the page ends); the
 * copies become the selection. False without a selection. */
bool annot_duplicate(DocView *view);

/* The page under the middle of the visible part of the view and that point
 * in page points; without a page there, the current page (held to the last)
 * and its centre. False for a view without pages. */
bool annot_view_centre(DocView *view, int32_t *page, double *x, double *y);

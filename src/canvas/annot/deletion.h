/* Deleting annotation items of a view: one item, or the whole selection as
 * one undo step. Main thread only. */
#pragma once

#include <stdint.h>

struct DocView;

/* Remove one item (the index must be valid) and fix the selection. An item
 * that stands for an annotation of the file records its object number as
 * deleted and has its page rendered again; for ink, the other strokes of
 * that annotation go too. Records no undo step. */
void annot_delete_markup(DocView *view, int32_t index);
void annot_delete_ink(DocView *view, int32_t index);
void annot_delete_box(DocView *view, int32_t index);
/* Deletes every selected item as one undo step (none for an empty
 * selection), then clears the selection. */
void annot_delete_selection(DocView *view);
/* annot_delete_selection when something is selected. */
void annot_delete_selected(DocView *view);

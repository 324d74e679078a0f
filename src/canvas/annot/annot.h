/* The annotation model of a view: freeing its items and history, and the
 * object numbers of the document's annotations the view draws itself.
 * Main thread only. */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "worker/records.h"

struct DocView;

/* Frees every ink, markup and box item of the view and empties the lists. */
void annot_free_all(DocView *view);
/* Empties the undo and redo histories. */
void annot_undo_clear(DocView *view);
/* The object numbers every RENDER of the view leaves out of the bitmap: edited
 * items that came from the file, then the deleted ones, each once. A new array
 * owned by the caller, or nullptr with *count 0. */
int32_t *annot_hidden_objnums(DocView *view, int32_t *count);

/* Deep copies of a list of owned items, by value, for undo snapshots and save
 * requests: an ink copy has its own points, a markup copy its own rectangles,
 * a box copy its own texts and one more reference to its stamp image. A new
 * array with *count items, or nullptr with *count 0 for an empty or missing
 * list. */
InkItem *annot_snapshot_ink(GPtrArray *list, int32_t *count);
MarkupItem *annot_snapshot_markups(GPtrArray *list, int32_t *count);
BoxItem *annot_snapshot_boxes(GPtrArray *list, int32_t *count);
/* The same for a view's pending form-field values (FormValue items), each
 * with its own value text. */
FormValue *annot_snapshot_extra(GPtrArray *list, int32_t *count);

/* The annotation model of a view: freeing its items and history, and the
 * object numbers of the document's annotations the view draws itself.
 * Main thread only. */
#pragma once

#include <stdint.h>

struct DocView;

/* Frees every ink, markup and box item of the view and empties the lists. */
void annot_free_all(DocView *view);
/* Empties the undo and redo histories. */
void annot_undo_clear(DocView *view);
/* The object numbers every RENDER of the view leaves out of the bitmap: edited
 * items that came from the file, then the deleted ones, each once. A new array
 * owned by the caller, or nullptr with *count 0. */
int32_t *annot_hidden_objnums(DocView *view, int32_t *count);

/* The annotation model of a view: its clipboard and undo records, freeing its
 * items and history, the bookkeeping of the document's own annotations (which
 * of them the view draws itself, which were deleted) and the marks of a
 * change. Main thread only. */
#pragma once

#include <glib.h>
#include <stdint.h>

#include "worker/records.h"

struct DocView;

/* One entry of the annotation clipboard: only the pointer of its kind is
 * set. The window's clipboard owns deep copies; a list built on the fly may
 * point at live items. */
struct ClipEntry {
    AnnotKind kind;
    InkItem *ink;
    MarkupItem *markup;
    BoxItem *box;
};

/* One undo or redo step: the view's lists, form-field values, change marks,
 * watermark and deleted object numbers, all as the snapshot's own copies. */
struct AnnotSnapshot {
    InkItem *inks;
    int32_t ink_count;
    MarkupItem *markups;
    int32_t markup_count;
    BoxItem *boxes;
    int32_t box_count;
    FormValue *form_edits;
    int32_t form_edit_count;
    int32_t annots_modified;
    int32_t forms_modified;
    WatermarkSpec *watermark;
    int32_t *deleted_objnums;
    int32_t deleted_count;
};

/* The list of items of a kind (nullptr for ANNOT_NONE or an unknown kind). */
GPtrArray *annot_list(DocView *view, AnnotKind kind);
/* True when (kind, index) names an existing item. */
bool annot_item_exists(DocView *view, AnnotKind kind, int32_t index);


/* Records the object number (>= 1) of a deleted annotation of the file, once. */
void annot_mark_deleted(DocView *view, int32_t objnum);
/* Before an item changes: an item that stands for an annotation of the file
 * is marked modified, and on that first change its page is rendered again at
 * once so that the engine leaves the file's copy out. */
void annot_touch_item(DocView *view, AnnotKind kind, int32_t index);
/* After a change: the annotations count as modified and the owner updates
 * the tab title. */
void annot_mark_changed(DocView *view);

/* Frees every ink, markup and box item of the view and empties the lists. */
void annot_free_all(DocView *view);
/* After the document was opened again in place: every item, the deleted
 * numbers, the selection and the history go. */
void annot_reset(DocView *view);
/* After the annotations were saved into the file's pages: as annot_reset,
 * and the watermark goes and nothing counts as modified any more. */
void annot_discard_edits(DocView *view);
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
/* A form-field value's copy with its own text, and the freeing of its text. */
void form_value_copy(FormValue *dst, const FormValue *src);
void form_value_clear(FormValue *value);
/* Frees the view's pending form-field values; the list stays, empty. */
void annot_free_form_values(DocView *view);

/*
 * Keeps the view's ink, markup and box items together with the object numbers that tie some of
 * them to annotations of the document. An edit marks such an item as modified and a deletion
 * records its number; annot_hidden_objnums merges both sources into one list. Resetting empties
 * the items, the deleted numbers, the selection and the history together, since selection pairs
 * are indices into the item lists. The snapshot functions turn arrays of item pointers into flat
 * arrays of deep copies that outlive the live items.
 */
#include "canvas/annot/annot.h"

#include <glib.h>

#include "canvas/annot/history.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/notepopup.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/modules.h"
#include "canvas/schedule.h"

/* Clears and frees every item of an array of owned items, which stays. */
template <typename Item>
static void free_items(GPtrArray *items, void (*clear)(Item *))
{
    if (!items)
        return;
    for (guint i = 0; i < items->len; i++) {
        Item *item = (Item *)g_ptr_array_index(items, i);
        clear(item);
        g_free(item);
    }
    // Only the length is reset, so the array can be filled again. Such an array must have no
    // element free function, because shrinking would call it on the pointers just freed.
    g_ptr_array_set_size(items, 0);
}

void annot_free_all(DocView *view)
{
    if (!view)
        return;
    free_items(view->inks, ink_item_clear);
    // The popup can be editing a box, which editor_box names by index, so it closes while the
    // boxes still exist.
    notepopup_close(view, 0);
    free_items(view->markups, markup_item_clear);
    free_items(view->boxes, box_item_clear);
}

// Expects a non-null view, which both callers check. Pending form-field values and the watermark
// are left alone here.
static void forget_all(DocView *view)
{
    annot_free_all(view);
    if (view->deleted_objnums)
        g_array_set_size(view->deleted_objnums, 0);
    selection_clear(view);
    annot_undo_clear(view);
}

void annot_reset(DocView *view)
{
    if (view)
        forget_all(view);
}

void annot_discard_edits(DocView *view)
{
    if (!view)
        return;
    forget_all(view);
    if (view->watermark)
        watermark_free(view->watermark);
    view->watermark = nullptr;
    // Cleared before the host is told, and directly, because annot_mark_changed would set it to 1.
    view->annots_modified = 0;
    view_host_changed(view->host, view, VIEW_CHANGED_ANNOTS);
    docview_queue_canvas_draw(view);
}

GPtrArray *annot_list(DocView *view, AnnotKind kind)
{
    if (!view)
        return nullptr;
    switch (kind) {
    case ANNOT_INK: return view->inks;
    case ANNOT_MARKUP: return view->markups;
    case ANNOT_BOX: return view->boxes;
    default: return nullptr;
    }
}

bool annot_item_exists(DocView *view, AnnotKind kind, int32_t index)
{
    GPtrArray *list = annot_list(view, kind);
    // A null view or an unknown kind yields a null list and so false. With three items, indices 0
    // to 2 pass.
    return list && index >= 0 && (guint)index < list->len;
}

template <typename Item> static void touch(DocView *view, Item *item)
{
    if (!item->from_document || item->modified)
        return;
    // Set before the render is requested, because annot_hidden_objnums lists the item only once
    // this flag is up.
    item->modified = 1;
    docview_request_render_now(view, item->page);
}

void annot_touch_item(DocView *view, AnnotKind kind, int32_t index)
{
    if (!annot_item_exists(view, kind, index))
        return;
    void *item = g_ptr_array_index(annot_list(view, kind), index);
    switch (kind) {
    case ANNOT_INK: touch(view, (InkItem *)item); break;
    case ANNOT_MARKUP: touch(view, (MarkupItem *)item); break;
    // Only boxes reach the default: annot_item_exists has already refused kinds without a list.
    default: touch(view, (BoxItem *)item); break;
    }
}

void annot_mark_changed(DocView *view)
{
    if (!view)
        return;
    view->annots_modified = 1;
    view_host_changed(view->host, view, VIEW_CHANGED_ANNOTS);
}

static void add_once(GArray *numbers, int32_t objnum)
{
    for (guint i = 0; i < numbers->len; i++)
        if (g_array_index(numbers, int32_t, i) == objnum)
            return;
    g_array_append_val(numbers, objnum);
}

void annot_mark_deleted(DocView *view, int32_t objnum)
{
    if (!view || objnum < 1)
        return;
    // Made on the first deletion; forget_all later empties it but keeps it.
    if (!view->deleted_objnums)
        view->deleted_objnums = g_array_new(FALSE, TRUE, sizeof(int32_t));
    add_once(view->deleted_objnums, objnum);
}

// Several ink strokes can share one object number, hence add_once. Two modified strokes of 12, a
// modified box of 15 and deleted numbers 12 and 20 give 12, 15, 20 and a count of 3.
int32_t *annot_hidden_objnums(DocView *view, int32_t *count)
{
    *count = 0;
    if (!view)
        return nullptr;
    GArray *numbers = g_array_new(FALSE, FALSE, sizeof(int32_t));
    for (guint i = 0; view->inks && i < view->inks->len; i++) {
        const InkItem *item = (const InkItem *)g_ptr_array_index(view->inks, i);
        if (item->from_document && item->modified && item->objnum > 0)
            add_once(numbers, item->objnum);
    }
    for (guint i = 0; view->markups && i < view->markups->len; i++) {
        const MarkupItem *item = (const MarkupItem *)g_ptr_array_index(view->markups, i);
        if (item->from_document && item->modified && item->objnum > 0)
            add_once(numbers, item->objnum);
    }
    for (guint i = 0; view->boxes && i < view->boxes->len; i++) {
        const BoxItem *item = (const BoxItem *)g_ptr_array_index(view->boxes, i);
        if (item->from_document && item->modified && item->objnum > 0)
            add_once(numbers, item->objnum);
    }
    for (guint i = 0; view->deleted_objnums && i < view->deleted_objnums->len; i++) {
        int32_t objnum = g_array_index(view->deleted_objnums, int32_t, i);
        if (objnum >= 1)
            add_once(numbers, objnum);
    }
    *count = (int32_t)numbers->len;
    if (numbers->len == 0) {
        g_array_unref(numbers);
        return nullptr;
    }
    // Frees only the GArray wrapper; the caller releases the returned numbers with g_free.
    return (int32_t *)g_array_free(numbers, FALSE);
}

/* Copies every item of a list into a new array of records by value. */
template <typename Item>
static Item *snapshot_items(GPtrArray *list, int32_t *count, void (*copy)(Item *, const Item *))
{
    *count = list ? (int32_t)list->len : 0;
    if (*count == 0)
        return nullptr;
    Item *copies = g_new0(Item, *count);
    // The records lie in one block, so its owner clears each record's contents and then frees the
    // block once, never a single record.
    for (int32_t i = 0; i < *count; i++)
        copy(&copies[i], (const Item *)g_ptr_array_index(list, i));
    return copies;
}

InkItem *annot_snapshot_ink(GPtrArray *list, int32_t *count)
{
    return snapshot_items(list, count, ink_item_copy);
}

MarkupItem *annot_snapshot_markups(GPtrArray *list, int32_t *count)
{
    return snapshot_items(list, count, markup_item_copy);
}

BoxItem *annot_snapshot_boxes(GPtrArray *list, int32_t *count)
{
    return snapshot_items(list, count, box_item_copy);
}

void form_value_copy(FormValue *dst, const FormValue *src)
{
    *dst = *src;
    // The struct assignment also copied the text pointer; without a string of its own, both
    // records would free the same one. A null text stays null.
    dst->value = g_strdup(src->value);
}

void form_value_clear(FormValue *value)
{
    g_clear_pointer(&value->value, g_free);
}

void annot_free_form_values(DocView *view)
{
    // Form-field values are freed separately from annot_free_all, so a reset of the annotations
    // keeps them.
    if (view)
        free_items(view->form_edits, form_value_clear);
}

FormValue *annot_snapshot_extra(GPtrArray *list, int32_t *count)
{
    return snapshot_items(list, count, form_value_copy);
}

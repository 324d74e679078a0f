/*
 * Keeps undo and redo as two stacks of complete copies of the annotation state, the newest at the
 * end. A step holds the state as it was before an edit, so annot_undo_push has to run before the
 * edit changes anything. Undo and redo share step_across, which copies the current state onto the
 * other stack and then puts the popped step back. The stacks are plain pointer arrays without a
 * free function, so code that takes a snapshot out must free it itself.
 */
#include "canvas/annot/history.h"

#include <glib.h>
#include <string.h>

#include "canvas/annot/item_selection.h"
#include "canvas/annot/notepopup.h"
#include "canvas/annot/tools.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/modules.h"
#include "canvas/schedule.h"

/* Clears every item of an array by value and frees the array. */
template <typename Item> static void free_array(Item *items, int32_t count, void (*clear)(Item *))
{
    // The items lie by value in one block, so clear releases what an item owns and the block goes
    // with the single g_free. A null array skips the loop whatever its count.
    for (int32_t i = 0; items && i < count; i++)
        clear(&items[i]);
    g_free(items);
}

AnnotSnapshot *annot_snapshot_take(DocView *view)
{
    AnnotSnapshot *snapshot = g_new0(AnnotSnapshot, 1);
    snapshot->inks = annot_snapshot_ink(view->inks, &snapshot->ink_count);
    snapshot->markups = annot_snapshot_markups(view->markups, &snapshot->markup_count);
    snapshot->boxes = annot_snapshot_boxes(view->boxes, &snapshot->box_count);
    snapshot->form_edits = annot_snapshot_extra(view->form_edits, &snapshot->form_edit_count);
    snapshot->annots_modified = view->annots_modified;
    snapshot->forms_modified = view->forms_modified;
    snapshot->watermark = view->watermark ? watermark_copy(view->watermark) : nullptr;
    // An empty list leaves the zeroed null and 0 from g_new0, which annot_snapshot_apply reads as
    // no deleted numbers.
    if (view->deleted_objnums && view->deleted_objnums->len > 0) {
        snapshot->deleted_count = (int32_t)view->deleted_objnums->len;
        snapshot->deleted_objnums = (int32_t *)g_memdup2(
            view->deleted_objnums->data, sizeof(int32_t) * snapshot->deleted_count);
    }
    return snapshot;
}

void annot_snapshot_free(AnnotSnapshot *snapshot)
{
    if (!snapshot)
        return;
    free_array(snapshot->inks, snapshot->ink_count, ink_item_clear);
    free_array(snapshot->markups, snapshot->markup_count, markup_item_clear);
    free_array(snapshot->boxes, snapshot->box_count, box_item_clear);
    free_array(snapshot->form_edits, snapshot->form_edit_count, form_value_clear);
    if (snapshot->watermark)
        watermark_free(snapshot->watermark);
    g_free(snapshot->deleted_objnums);
    g_free(snapshot);
}

/* Appends fresh copies of count items to a list of owned items. */
template <typename Item>
static void add_copies(GPtrArray *list, const Item *items, int32_t count,
                       void (*copy)(Item *, const Item *))
{
    // The lists hold pointers while a snapshot holds items by value, so each item gets an
    // allocation of its own. A missing list or array adds nothing.
    for (int32_t i = 0; list && items && i < count; i++) {
        Item *item = g_new0(Item, 1);
        copy(item, &items[i]);
        g_ptr_array_add(list, item);
    }
}

void annot_snapshot_apply(DocView *view, const AnnotSnapshot *snapshot)
{
    if (!view || !snapshot)
        return;
    // Read before the lists are replaced, for the comparison with the new state further down.
    int32_t before_count = 0;
    g_autofree int32_t *before = annot_hidden_objnums(view, &before_count);

    // The popup and the form editor are ended while the old items still exist. The selection goes
    // too, because its list indices would name other items after the replacement.
    notepopup_close(view, 0);
    if (view->form_editor)
        forms_commit_edit(view, 0);
    selection_clear(view);
    annot_free_all(view);
    annot_free_form_values(view);

    add_copies(view->inks, snapshot->inks, snapshot->ink_count, ink_item_copy);
    add_copies(view->markups, snapshot->markups, snapshot->markup_count, markup_item_copy);
    add_copies(view->boxes, snapshot->boxes, snapshot->box_count, box_item_copy);
    add_copies(view->form_edits, snapshot->form_edits, snapshot->form_edit_count,
               form_value_copy);

    if (view->watermark)
        watermark_free(view->watermark);
    // Copied rather than handed over, since the snapshot stays usable and frees its own watermark.
    view->watermark = snapshot->watermark ? watermark_copy(snapshot->watermark) : nullptr;
    if (!view->deleted_objnums)
        view->deleted_objnums = g_array_new(FALSE, TRUE, sizeof(int32_t));
    g_array_set_size(view->deleted_objnums, 0);
    if (snapshot->deleted_objnums && snapshot->deleted_count > 0)
        g_array_append_vals(view->deleted_objnums, snapshot->deleted_objnums,
                            snapshot->deleted_count);

    int32_t after_count = 0;
    g_autofree int32_t *after = annot_hidden_objnums(view, &after_count);
    // Rendered pages are dropped only when the hidden numbers differ. The comparison goes position
    // by position, so the same numbers in another order count as a change too.
    if (before_count != after_count ||
        (after_count > 0 && memcmp(before, after, sizeof(int32_t) * after_count) != 0))
        docview_invalidate_renders(view);

    // Copied from the snapshot rather than switched on, so going back to a state without changes
    // also takes the marks away.
    view->annots_modified = snapshot->annots_modified;
    view->forms_modified = snapshot->forms_modified;
    view_host_changed(view->host, view, VIEW_CHANGED_ANNOTS);
    docview_queue_canvas_draw(view);
}

/* Frees every snapshot of a history, which stays. */
static void free_steps(GPtrArray *steps)
{
    for (guint i = 0; steps && i < steps->len; i++)
        annot_snapshot_free((AnnotSnapshot *)g_ptr_array_index(steps, i));
    if (steps)
        g_ptr_array_set_size(steps, 0);
}

// The list must not be empty: len is unsigned, so len - 1 would wrap. The caller then owns the
// snapshot.
static AnnotSnapshot *take_newest(GPtrArray *steps)
{
    return (AnnotSnapshot *)g_ptr_array_steal_index(steps, steps->len - 1);
}

void annot_undo_push(DocView *view)
{
    if (!view)
        return;
    if (!view->undo)
        view->undo = g_ptr_array_new();
    if (!view->redo)
        view->redo = g_ptr_array_new();
    free_steps(view->redo);
    // Makes room before adding: with 50 steps held, the one at index 0 goes and the new one makes
    // 50 again.
    while (view->undo->len >= ANNOT_UNDO_LIMIT)
        annot_snapshot_free((AnnotSnapshot *)g_ptr_array_steal_index(view->undo, 0));
    g_ptr_array_add(view->undo, annot_snapshot_take(view));
    view_host_changed(view->host, view, VIEW_CHANGED_ANNOTS);
}

/* Moves one step from one history to the other: the current state goes onto
 * `to`, the newest step of `from` is put back. */
static bool step_across(DocView *view, GPtrArray *from, GPtrArray *&to)
{
    if (!from || from->len == 0)
        return false;
    // `to` refers to the view's own pointer, so an array made here stays with the view.
    if (!to)
        to = g_ptr_array_new();
    // The current state has to be copied before annot_snapshot_apply overwrites it.
    g_ptr_array_add(to, annot_snapshot_take(view));
    AnnotSnapshot *step = take_newest(from);
    annot_snapshot_apply(view, step);
    annot_snapshot_free(step);
    return true;
}

bool annot_undo(DocView *view)
{
    if (view && view->vertex_mode) {
        /* Undoing a polygon or polyline being entered drops it. */
        ink_finish(view, false);
        return true;
    }
    return view && step_across(view, view->undo, view->redo);
}

bool annot_redo(DocView *view)
{
    docview_finish_stroke(view, true);
    return view && step_across(view, view->redo, view->undo);
}

bool annot_undo_retract(DocView *view)
{
    if (!view || !view->undo || view->undo->len == 0)
        return false;
    // Nothing is copied to the redo side, and redo steps dropped when this step was pushed do not
    // come back.
    AnnotSnapshot *step = take_newest(view->undo);
    annot_snapshot_apply(view, step);
    annot_snapshot_free(step);
    return true;
}

void annot_undo_clear(DocView *view)
{
    if (!view)
        return;
    // Looked up before the steps are freed, as both lengths are 0 afterwards. The owner hears only
    // of a real change.
    bool had_steps = (view->undo && view->undo->len > 0) || (view->redo && view->redo->len > 0);
    free_steps(view->undo);
    free_steps(view->redo);
    if (had_steps)
        view_host_changed(view->host, view, VIEW_CHANGED_ANNOTS);
}

void annot_history_free(DocView *view)
{
    if (!view)
        return;
    // The snapshots go first, because releasing the arrays would free only the pointers to them.
    free_steps(view->undo);
    free_steps(view->redo);
    g_clear_pointer(&view->undo, g_ptr_array_unref);
    g_clear_pointer(&view->redo, g_ptr_array_unref);
}

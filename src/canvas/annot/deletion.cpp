#include "canvas/annot/deletion.h"

#include <glib.h>

#include <type_traits>

#include "canvas/annot/annot.h"
#include "canvas/annot/history.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/notepopup.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/schedule.h"

/* Removes and frees item index of its list and fixes the selection;
 * answers the object number of the file's annotation it stood for (0 none)
 * and its page. */
template <typename Item>
static int32_t remove_item(DocView *view, AnnotKind kind, int32_t index, void (*clear)(Item *),
                           int32_t *page)
{
    GPtrArray *list = annot_list(view, kind);
    Item *item = (Item *)g_ptr_array_steal_index(list, (guint)index);
    int32_t objnum = item->from_document && item->objnum > 0 ? item->objnum : 0;
    *page = item->page;
    clear(item);
    g_free(item);
    selection_fix_after_delete(view, kind, index);
    return objnum;
}

/* The file's copy of a deleted annotation leaves the page at once. */
static void forget_file_annotation(DocView *view, int32_t objnum, int32_t page)
{
    if (objnum <= 0)
        return;
    annot_mark_deleted(view, objnum);
    docview_request_render_now(view, page);
}

/* Deletes one item; for ink, the other strokes of the same annotation of
 * the file go with it. */
template <typename Item>
static void delete_one(DocView *view, AnnotKind kind, int32_t index, void (*clear)(Item *))
{
    if (!annot_item_exists(view, kind, index))
        return;
    int32_t page;
    int32_t objnum = remove_item(view, kind, index, clear, &page);
    forget_file_annotation(view, objnum, page);
    if constexpr (std::is_same_v<Item, InkItem>) {
        for (guint i = objnum > 0 ? view->inks->len : 0; i-- > 0;) {
            const InkItem *other = (const InkItem *)g_ptr_array_index(view->inks, i);
            if (other->from_document && other->objnum == objnum)
                remove_item(view, ANNOT_INK, (int32_t)i, clear, &page);
        }
    }
    annot_mark_changed(view);
}

void annot_delete_markup(DocView *view, int32_t index)
{
    delete_one(view, ANNOT_MARKUP, index, markup_item_clear);
}

void annot_delete_ink(DocView *view, int32_t index)
{
    delete_one(view, ANNOT_INK, index, ink_item_clear);
}

void annot_delete_box(DocView *view, int32_t index)
{
    if (view && view->editor && view->editor_box == index)
        notepopup_close(view, 0);
    else if (view && view->editor && view->editor_box > index && index >= 0)
        view->editor_box--; /* the edited box moves down the list */
    delete_one(view, ANNOT_BOX, index, box_item_clear);
}

/* Highest indices go first so that the other pairs keep naming their
 * items. */
static int32_t highest_pair(const DocView *view)
{
    int32_t best = 0;
    for (int32_t i = 1; i < view->sel_pair_count; i++)
        if (view->sel_pairs[i].index > view->sel_pairs[best].index)
            best = i;
    return best;
}

void annot_delete_selection(DocView *view)
{
    int32_t count = selection_count(view);
    if (count == 0)
        return;
    annot_undo_push(view);
    for (int32_t round = 0; view->sel_pair_count > 0 && round < count + 64; round++) {
        int32_t at = highest_pair(view);
        AnnotSelPair pair = view->sel_pairs[at];
        if (!annot_item_exists(view, pair.kind, pair.index)) {
            for (int32_t j = at + 1; j < view->sel_pair_count; j++)
                view->sel_pairs[j - 1] = view->sel_pairs[j];
            view->sel_pair_count--;
            continue;
        }
        if (pair.kind == ANNOT_INK)
            annot_delete_ink(view, pair.index);
        else if (pair.kind == ANNOT_MARKUP)
            annot_delete_markup(view, pair.index);
        else
            annot_delete_box(view, pair.index);
    }
    selection_clear(view);
}

void annot_delete_selected(DocView *view)
{
    if (selection_count(view) > 0)
        annot_delete_selection(view);
}

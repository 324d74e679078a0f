/*
 * Copies, pastes and duplicates annotation items by way of ClipEntry lists. annot_copy fills the
 * owner's clipboard with detached deep copies, and the paste functions all end in annot_paste,
 * which measures the group, works out one shift and adds a fresh copy of each usable entry. The
 * clipboard therefore stays intact and can be pasted repeatedly. annot_duplicate bypasses it and
 * hands annot_paste entries that point at the live items, which works because pasting only reads
 * them.
 */
#include "canvas/annot/clipboard.h"

#include <glib.h>

#include "canvas/annot/history.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/selection.h"

/* ---- entries ---- */

/* Drops what tied a copy to an annotation of the file. */
template <typename Item> static void detach(Item *item)
{
    // If the copy kept these, editing it would put the original's number into
    // annot_hidden_objnums, and deleting it would record the original as deleted.
    item->from_document = 0;
    item->modified = 0;
    item->objnum = 0;
}

// Frees the items as well as their contents, so it is only for entries that own them. The entries
// built in annot_duplicate and annot_paste_one borrow their items and must not come here.
static void entry_clear(ClipEntry *entry)
{
    if (entry->ink) {
        ink_item_clear(entry->ink);
        g_free(entry->ink);
    }
    if (entry->markup) {
        markup_item_clear(entry->markup);
        g_free(entry->markup);
    }
    if (entry->box) {
        box_item_clear(entry->box);
        g_free(entry->box);
    }
    *entry = {};
}

void annot_clipboard_clear(ClipEntry **entries, int32_t *count)
{
    if (!entries || !count)
        return;
    // A null array with a leftover count is tolerated: the loop does not run and the count still
    // becomes 0.
    for (int32_t i = 0; *entries && i < *count; i++)
        entry_clear(&(*entries)[i]);
    g_clear_pointer(entries, g_free);
    *count = 0;
}

/* A detached deep copy of an item. */
template <typename Item> static Item *item_copy(const Item *src, void (*copy)(Item *, const Item *))
{
    Item *item = g_new0(Item, 1);
    copy(item, src);
    // Detaching follows the copy, which would otherwise bring the source's values back.
    detach(item);
    return item;
}

/* A detached deep copy of an item of any kind. */
static void *any_item_copy(AnnotKind kind, const void *item)
{
    if (kind == ANNOT_INK)
        return item_copy((const InkItem *)item, ink_item_copy);
    if (kind == ANNOT_MARKUP)
        return item_copy((const MarkupItem *)item, markup_item_copy);
    // Every kind other than ink and markup is taken for a box, so the caller must have checked the
    // kind.
    return item_copy((const BoxItem *)item, box_item_copy);
}

/* An entry of the kind that points at item. */
static ClipEntry entry_for(AnnotKind kind, void *item)
{
    ClipEntry entry = {kind, nullptr, nullptr, nullptr};
    if (kind == ANNOT_INK)
        entry.ink = (InkItem *)item;
    else if (kind == ANNOT_MARKUP)
        entry.markup = (MarkupItem *)item;
    else
        entry.box = (BoxItem *)item;
    return entry;
}

void annot_copy(DocView *view)
{
    if (!view || !view->host || !view->host->clipboard || !view->host->clipboard_count)
        return;
    ClipEntry **clipboard = view->host->clipboard;
    int32_t *clipboard_count = view->host->clipboard_count;
    // The old content goes before the selection is looked at, so each early return below leaves an
    // empty clipboard rather than a stale one.
    annot_clipboard_clear(clipboard, clipboard_count);
    int32_t count = 0;
    g_autofree AnnotSelPair *pairs = selection_sorted(view, &count);
    if (count == 0)
        return;
    ClipEntry *entries = g_new0(ClipEntry, count);
    int32_t made = 0;
    for (int32_t i = 0; i < count; i++) {
        AnnotSelPair pair = pairs[i];
        // Pairs that no longer name an item are skipped. made counts separately from i, which
        // keeps the entries packed at the front of the array.
        if (!annot_item_exists(view, pair.kind, pair.index))
            continue;
        const void *item = g_ptr_array_index(annot_list(view, pair.kind), pair.index);
        entries[made++] = entry_for(pair.kind, any_item_copy(pair.kind, item));
    }
    if (made == 0) {
        g_free(entries);
        return;
    }
    *clipboard = entries;
    *clipboard_count = made;
}

/* ---- paste ---- */

/* Appends a detached copy to its list, on the page and moved by (dx, dy),
 * and adds it to the selection. */
static void paste_ink(DocView *view, const InkItem *src, int32_t page, double dx, double dy)
{
    InkItem *ink = item_copy(src, ink_item_copy);
    ink->page = page;
    // Points are stored as x, y, x, y, so point i sits at 2i and 2i + 1; a stroke of three points
    // uses indices 0 to 5.
    for (int32_t i = 0; ink->points && i < ink->point_count; i++) {
        ink->points[2 * i] += dx;
        ink->points[2 * i + 1] += dy;
    }
    g_ptr_array_add(view->inks, ink);
    // The copy was just appended, so its index is the new length minus one.
    selection_add(view, ANNOT_INK, (int32_t)view->inks->len - 1);
}

static void paste_markup(DocView *view, const MarkupItem *src, int32_t page, double dx,
                         double dy)
{
    MarkupItem *markup = item_copy(src, markup_item_copy);
    markup->page = page;
    for (int32_t i = 0; markup->rects && i < markup->rect_count; i++) {
        PageRect *r = &markup->rects[i];
        *r = {r->x0 + dx, r->y0 + dy, r->x1 + dx, r->y1 + dy};
    }
    g_ptr_array_add(view->markups, markup);
    selection_add(view, ANNOT_MARKUP, (int32_t)view->markups->len - 1);
}

static void paste_box(DocView *view, const BoxItem *src, int32_t page, double dx, double dy)
{
    BoxItem *box = item_copy(src, box_item_copy);
    box->page = page;
    // Both corners move by the same amount, which keeps the size of the box.
    box->x0 += dx;
    box->x1 += dx;
    box->y0 += dy;
    box->y1 += dy;
    g_ptr_array_add(view->boxes, box);
    selection_add(view, ANNOT_BOX, (int32_t)view->boxes->len - 1);
}

void annot_paste(DocView *view, const ClipEntry *entries, int32_t count, int32_t page, double x,
                 double y)
{
    double gx, gy, gw, gh;
    // The bounds are taken before anything changes, so a list that cannot be measured leaves the
    // history and the selection untouched.
    if (!view || !entries || count <= 0 || !docview_page_valid(view, page) ||
        !cliplist_bounds(entries, count, &gx, &gy, &gw, &gh))
        return;
    annot_undo_push(view);
    // Must precede the loop, where each paste helper adds its copy to the selection.
    selection_clear(view);
    // One shift serves the whole group, so the items keep their relative positions. A group at
    // (100, 40) pasted at (130, 90) moves every item by 30 and 50.
    double dx = x - gx, dy = y - gy;
    int32_t added = 0;
    for (int32_t i = 0; i < count; i++) {
        const ClipEntry *e = &entries[i];
        // An entry whose pointer does not match its kind is skipped and not counted.
        if (e->kind == ANNOT_INK && e->ink)
            paste_ink(view, e->ink, page, dx, dy);
        else if (e->kind == ANNOT_MARKUP && e->markup)
            paste_markup(view, e->markup, page, dx, dy);
        else if (e->kind == ANNOT_BOX && e->box)
            paste_box(view, e->box, page, dx, dy);
        else
            continue;
        added++;
    }
    if (added == 0)
        return;
    view->drag_handle = HANDLE_NONE;
    annot_mark_changed(view);
    docview_queue_canvas_draw(view);
}

void annot_paste_one(DocView *view, AnnotKind kind, InkItem *ink, MarkupItem *markup,
                     BoxItem *box, int32_t page, double x, double y)
{
    // The entry only borrows the caller's item. annot_paste adds a copy, so the caller still owns
    // what it passed in.
    ClipEntry entry = {kind, ink, markup, box};
    annot_paste(view, &entry, 1, page, x, y);
}

/* The owner's clipboard, or nullptr with *count 0 when it is empty. */
static const ClipEntry *owner_clipboard(DocView *view, int32_t *count)
{
    *count = 0;
    if (!view || !view->host || !view->host->clipboard || !*view->host->clipboard ||
        !view->host->clipboard_count)
        return nullptr;
    *count = *view->host->clipboard_count;
    return *count > 0 ? *view->host->clipboard : nullptr;
}

void annot_paste_at(DocView *view, int32_t page, double x, double y)
{
    int32_t count;
    if (const ClipEntry *entries = owner_clipboard(view, &count))
        annot_paste(view, entries, count, page, x, y);
}

// The results are written only when it returns true. The first choice is the page under the middle
// of the scrolled widget, the second the centre of the current page.
bool annot_view_centre(DocView *view, int32_t *page, double *x, double *y)
{
    if (!view || !view->pages || view->page_count <= 0)
        return false;
    double cx = 0, cy = 0;
    if (view->scrolled)
        docview_widget_to_canvas(view, gtk_widget_get_width(GTK_WIDGET(view->scrolled)) / 2.0,
                                 gtk_widget_get_height(GTK_WIDGET(view->scrolled)) / 2.0, &cx,
                                 &cy);
    int32_t p = view->scrolled ? docview_page_at_point(view, cx, cy) : -1;
    if (docview_page_valid(view, p)) {
        const PageSlot *slot = &view->pages[p];
        // The middle must lie within the page as displayed. When it falls in a gap or beside the
        // page, the fallback below applies.
        if (cx >= slot->x && cx <= slot->x + slot->disp_width && cy >= slot->y &&
            cy <= slot->y + slot->disp_height) {
            *page = p;
            docview_canvas_to_page(view, p, cx, cy, x, y);
            return true;
        }
    }
    *page = CLAMP(docview_current_page(view), 0, view->page_count - 1);
    *x = view->pages[*page].width_pt / 2;
    *y = view->pages[*page].height_pt / 2;
    return true;
}

void annot_paste_in_view(DocView *view)
{
    int32_t count;
    const ClipEntry *entries = owner_clipboard(view, &count);
    double gx, gy, gw, gh, x, y;
    int32_t page;
    // The order matters: the later calls fill the size, page and point used below, and the loaded
    // check relies on owner_clipboard having refused a null view.
    if (!entries || !view->loaded || !cliplist_bounds(entries, count, &gx, &gy, &gw, &gh) ||
        !annot_view_centre(view, &page, &x, &y))
        return;
    const PageSlot *slot = &view->pages[page];
    // On a page 600 wide, a group 200 wide centred on 550 would start at 450 and is held to 400. A
    // group 700 wide has the limit -100, and the outer MAX puts it at 0, so an oversized group
    // overhangs only on the right or at the bottom.
    double left = MAX(MIN(slot->width_pt - gw, x - gw / 2), 0.0);
    double top = MAX(MIN(slot->height_pt - gh, y - gh / 2), 0.0);
    annot_paste(view, entries, count, page, left, top);
}

/* ---- duplicate ---- */

/* The new origin along one axis: after the group when it fits, else
 * before it, else where it is. */
static double duplicate_origin(double origin, double size, double page_size)
{
    // On a page of 600, origin 100 with size 50 ends at 162 after the move and becomes 112. Origin
    // 545 would end at 607 and goes back to 533. Origin 5 with size 590 fits neither way, as -7 is
    // negative, and stays 5.
    double moved = origin + size + ANNOT_DUPLICATE_OFFSET <= page_size
                       ? origin + ANNOT_DUPLICATE_OFFSET
                       : origin - ANNOT_DUPLICATE_OFFSET;
    return moved < 0 ? origin : moved;
}

bool annot_duplicate(DocView *view)
{
    if (selection_count(view) == 0)
        return false;
    // The primary item decides the page; selected items on other pages are left out of the
    // duplicate.
    int32_t page = annot_item_page(view, view->primary_kind, view->primary_index);
    if (!docview_page_valid(view, page))
        return false;
    int32_t count = 0;
    g_autofree AnnotSelPair *pairs = selection_sorted(view, &count);
    // Automatic freeing releases just the array, which is right because its entries point at items
    // the view owns.
    g_autofree ClipEntry *entries = g_new0(ClipEntry, count);
    int32_t listed = 0;
    for (int32_t i = 0; i < count; i++) {
        AnnotSelPair pair = pairs[i];
        if (annot_item_page(view, pair.kind, pair.index) != page)
            continue;
        // These pointers survive the appending in annot_paste: a growing list moves its slots, not
        // the items they point at.
        entries[listed++] =
            entry_for(pair.kind, g_ptr_array_index(annot_list(view, pair.kind), pair.index));
    }
    double x, y, w, h;
    if (!cliplist_bounds(entries, listed, &x, &y, &w, &h))
        return false;
    const PageSlot *slot = &view->pages[page];
    // Each axis is decided on its own, so a group at the bottom of a page can move right and up.
    annot_paste(view, entries, listed, page, duplicate_origin(x, w, slot->width_pt),
                duplicate_origin(y, h, slot->height_pt));
    return true;
}

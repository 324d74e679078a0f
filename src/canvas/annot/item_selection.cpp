/*
 * Keeps the selection as an ordered list of kind and index pairs, together with a primary item
 * that should be one of them. The primary decides: selection_sync_primary runs before the list is
 * used in most functions here and rebuilds it when the two disagree. Adding an item makes it
 * primary, and an item of another page starts a new selection. The pairs are positions in the
 * view's lists, so deleting an item must be followed by selection_fix_after_delete, and replacing
 * the lists calls for selection_clear.
 */
#include "canvas/annot/item_selection.h"

#include <glib.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/hit_test.h"
#include "canvas/canvas_private.h"
#include "worker/annot_turn.h"

// Room for the first few pairs; larger sizes come from doubling it.
constexpr int32_t FIRST_CAPACITY = 8;

// Grows the pair array by doubling, which keeps repeated adding cheap: from nothing, 5 pairs get
// room for 8, 9 get 16, and 40 go through 16 and 32 to 64. The array never shrinks, and the pair
// count is left alone.
void selection_reserve(DocView *view, int32_t n)
{
    if (!view || n <= view->sel_pair_capacity)
        return;
    int32_t capacity = view->sel_pair_capacity;
    if (capacity == 0)
        capacity = n <= FIRST_CAPACITY ? FIRST_CAPACITY : 2 * FIRST_CAPACITY;
    while (capacity < n)
        capacity *= 2;
    view->sel_pairs = g_renew(AnnotSelPair, view->sel_pairs, capacity);
    view->sel_pair_capacity = capacity;
}

static int32_t pair_position(const DocView *view, AnnotKind kind, int32_t index)
{
    for (int32_t i = 0; i < view->sel_pair_count; i++)
        if (view->sel_pairs[i].kind == kind && view->sel_pairs[i].index == index)
            return i;
    return -1;
}

static void set_primary(DocView *view, AnnotKind kind, int32_t index)
{
    view->primary_kind = kind;
    view->primary_index = index;
}

// Does not look for duplicates. Callers have either emptied the list or checked with pair_position
// first.
static void append_pair(DocView *view, AnnotKind kind, int32_t index)
{
    selection_reserve(view, view->sel_pair_count + 1);
    view->sel_pairs[view->sel_pair_count++] = {kind, index};
}

// Without a primary the list is emptied, and with a primary that is in the list nothing happens. A
// primary missing from the list becomes the only pair, so code that sets just the primary fields
// still ends up with a matching selection.
void selection_sync_primary(DocView *view)
{
    if (!view)
        return;
    if (view->primary_kind == ANNOT_NONE || view->primary_index < 0) {
        view->sel_pair_count = 0;
        return;
    }
    if (pair_position(view, view->primary_kind, view->primary_index) >= 0)
        return;
    view->sel_pair_count = 0;
    append_pair(view, view->primary_kind, view->primary_index);
}

int32_t selection_count(DocView *view)
{
    if (!view)
        return 0;
    selection_sync_primary(view);
    return view->sel_pair_count;
}

bool selection_contains(DocView *view, AnnotKind kind, int32_t index)
{
    if (!view)
        return false;
    selection_sync_primary(view);
    return pair_position(view, kind, index) >= 0;
}

bool selection_has_kind(DocView *view, AnnotKind kind)
{
    if (!view)
        return false;
    selection_sync_primary(view);
    for (int32_t i = 0; i < view->sel_pair_count; i++)
        if (view->sel_pairs[i].kind == kind)
            return true;
    return false;
}

void selection_set_single(DocView *view, AnnotKind kind, int32_t index)
{
    if (!view)
        return;
    // Emptied first, so that the new pair lands at position 0. The array keeps its capacity.
    view->sel_pair_count = 0;
    // Any invalid request is stored in the one form ANNOT_NONE with -1, which means nothing is
    // selected.
    if (kind == ANNOT_NONE || index < 0) {
        set_primary(view, ANNOT_NONE, -1);
        return;
    }
    append_pair(view, kind, index);
    set_primary(view, kind, index);
}

void selection_add(DocView *view, AnnotKind kind, int32_t index)
{
    if (!view)
        return;
    selection_sync_primary(view);
    // The page of the primary stands for the whole selection, which works because additions are
    // held to that page. An item from elsewhere replaces the selection instead of joining it.
    if (view->sel_pair_count > 0 &&
        annot_item_page(view, view->primary_kind, view->primary_index) !=
            annot_item_page(view, kind, index)) {
        selection_set_single(view, kind, index);
        return;
    }
    if (kind == ANNOT_NONE || index < 0)
        return;
    // An item that is already selected keeps its place in the list but still becomes the primary.
    if (pair_position(view, kind, index) < 0)
        append_pair(view, kind, index);
    set_primary(view, kind, index);
}

void selection_add_checked(DocView *view, AnnotKind kind, int32_t index)
{
    if (annot_item_exists(view, kind, index))
        selection_add(view, kind, index);
}

/* Removes the pair at position i, keeping the order of the others. */
static void remove_pair(DocView *view, int32_t i)
{
    for (int32_t j = i + 1; j < view->sel_pair_count; j++)
        view->sel_pairs[j - 1] = view->sel_pairs[j];
    view->sel_pair_count--;
}

// Needs at least one pair. The last pair is the most recently added of those left.
static void primary_to_last(DocView *view)
{
    AnnotSelPair last = view->sel_pairs[view->sel_pair_count - 1];
    set_primary(view, last.kind, last.index);
}

void selection_toggle(DocView *view, AnnotKind kind, int32_t index)
{
    if (!annot_item_exists(view, kind, index))
        return;
    selection_sync_primary(view);
    int32_t at = pair_position(view, kind, index);
    if (at < 0) {
        selection_add(view, kind, index);
        return;
    }
    remove_pair(view, at);
    // The primary has to leave together with its pair. Otherwise the next selection_sync_primary
    // would not find it in the list and would select the removed item again, alone.
    if (view->sel_pair_count == 0)
        set_primary(view, ANNOT_NONE, -1);
    else if (view->primary_kind == kind && view->primary_index == index)
        primary_to_last(view);
}

// To be called once the item has left its list, when the later items of that kind have moved down
// by one. With strokes 2, 5 and 7 selected, deleting 5 leaves 2 and 6; a primary of 7 becomes 6,
// and a primary of 5 moves to the last pair, also 6.
void selection_fix_after_delete(DocView *view, AnnotKind kind, int32_t index)
{
    if (!view || (view->sel_pair_count == 0 && view->primary_kind == ANNOT_NONE))
        return;
    bool was_primary = view->primary_kind == kind && view->primary_index == index;
    int32_t kept = 0;
    for (int32_t i = 0; i < view->sel_pair_count; i++) {
        // A copy of the pair is adjusted and written back at `kept`, which never runs ahead of i,
        // so no unread pair is overwritten.
        AnnotSelPair pair = view->sel_pairs[i];
        if (pair.kind == kind && pair.index == index)
            continue;
        if (pair.kind == kind && pair.index > index)
            pair.index--;
        view->sel_pairs[kept++] = pair;
    }
    view->sel_pair_count = kept;
    // With nothing left to drag, a handle drag in progress ends as well.
    if (kept == 0) {
        set_primary(view, ANNOT_NONE, -1);
        view->drag_handle = HANDLE_NONE;
        view->handle_drag_active = 0;
    } else if (was_primary) {
        // The pairs have been shifted already, so the primary taken from them needs no decrement
        // of its own.
        primary_to_last(view);
    } else if (view->primary_kind == kind && view->primary_index > index) {
        view->primary_index--;
    }
}

// Also drops the state of a drag, including the copies of the original points and rectangles. The
// pair array itself is kept for the next selection.
void selection_clear(DocView *view)
{
    if (!view)
        return;
    set_primary(view, ANNOT_NONE, -1);
    view->drag_handle = HANDLE_NONE;
    view->group_dx = view->group_dy = 0;
    view->sel_pair_count = 0;
    view->click_without_move = 0;
    g_clear_pointer(&view->drag_orig_points, g_free);
    view->drag_orig_point_count = 0;
    g_clear_pointer(&view->drag_orig_rects, g_free);
    view->drag_orig_rect_count = 0;
    docview_queue_canvas_draw(view);
}

bool selection_hit(DocView *view, int32_t page, double x, double y, AnnotKind *kind,
                   int32_t *index)
{
    if (!view)
        return false;
    selection_sync_primary(view);
    // Runs from the newest pair to the oldest, so where selected items overlap the latest one
    // wins, even if another is nearer. Markup has no branch below and is not hit.
    for (int32_t i = view->sel_pair_count - 1; i >= 0; i--) {
        AnnotSelPair pair = view->sel_pairs[i];
        if (!annot_item_exists(view, pair.kind, pair.index))
            continue;
        bool hit = false;
        if (pair.kind == ANNOT_INK) {
            const InkItem *ink = (const InkItem *)g_ptr_array_index(view->inks, pair.index);
            hit = ink->page == page && inkitem_distance(ink, x, y) < ANNOT_HIT_DISTANCE;
        } else if (pair.kind == ANNOT_BOX) {
            const BoxItem *box = (const BoxItem *)g_ptr_array_index(view->boxes, pair.index);
            hit = box->page == page && boxitem_contains_point(box, x, y);
        }
        if (hit) {
            *kind = pair.kind;
            *index = pair.index;
            return true;
        }
    }
    return false;
}

void selection_move_by(DocView *view, double dx, double dy)
{
    if (!view || (dx == 0 && dy == 0))
        return;
    selection_sync_primary(view);
    bool moved = false;
    for (int32_t i = 0; i < view->sel_pair_count; i++) {
        AnnotSelPair pair = view->sel_pairs[i];
        // Markup stays where it is, and so does a pair whose item no longer exists.
        if (pair.kind == ANNOT_MARKUP || !annot_item_exists(view, pair.kind, pair.index))
            continue;
        annot_touch_item(view, pair.kind, pair.index);
        if (pair.kind == ANNOT_INK) {
            InkItem *ink = (InkItem *)g_ptr_array_index(view->inks, pair.index);
            // Points are stored as x, y pairs. Shifting them all by the same amount moves the
            // centre of rotation along, so the angle can stay.
            for (int32_t p = 0; ink->points && p < ink->point_count; p++) {
                ink->points[2 * p] += dx;
                ink->points[2 * p + 1] += dy;
            }
        } else {
            BoxItem *box = (BoxItem *)g_ptr_array_index(view->boxes, pair.index);
            box->x0 += dx;
            box->x1 += dx;
            box->y0 += dy;
            box->y1 += dy;
        }
        moved = true;
    }
    // A selection of markup alone leaves the document unmarked.
    if (moved)
        annot_mark_changed(view);
}

int32_t selection_drag_page(DocView *view)
{
    // selection_count also syncs the list with the primary, whose page then answers for all the
    // items being moved.
    if (!view || !view->handle_drag_active || view->drag_handle != HANDLE_MOVE ||
        view->rubber_active || selection_count(view) == 0)
        return -1;
    return annot_item_page(view, view->primary_kind, view->primary_index);
}

// Orders by kind, then by rising index. Pairs are unique, so it does not matter that qsort may
// reorder equal elements.
static int compare_pairs(const void *a, const void *b)
{
    const AnnotSelPair *p = (const AnnotSelPair *)a, *q = (const AnnotSelPair *)b;
    if (p->kind != q->kind)
        return p->kind < q->kind ? -1 : 1;
    return p->index < q->index ? -1 : p->index > q->index;
}

// Returns a copy to be freed with g_free, or nullptr with a count of 0. The caller can change the
// selection while walking it. Going through it backwards to delete items keeps the remaining
// indices valid, as a removal only shifts higher ones of the same kind.
AnnotSelPair *selection_sorted(DocView *view, int32_t *count)
{
    *count = selection_count(view);
    if (*count == 0)
        return nullptr;
    AnnotSelPair *pairs = g_new(AnnotSelPair, *count);
    memcpy(pairs, view->sel_pairs, sizeof(AnnotSelPair) * *count);
    qsort(pairs, *count, sizeof(AnnotSelPair), compare_pairs);
    return pairs;
}

/* ---- rubber band ---- */

/* Liang-Barsky: some part of the segment lies in the rectangle. */
static bool segment_crosses(double x0, double y0, double x1, double y1, PageRect r)
{
    // Each i stands for one edge of the rectangle: p tells how fast the segment moves outwards
    // across it, q how far inside it starts. From (-5,5) to (15,5) against 0..10, the left edge
    // gives t0 = -5 / -20 = 0.25 and the right edge t1 = 15 / 20 = 0.75, so the part between them
    // lies inside.
    double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - r.x0, r.x1 - x0, y0 - r.y0, r.y1 - y0};
    double t0 = 0, t1 = 1;
    for (int32_t i = 0; i < 4; i++) {
        // The segment runs parallel to this edge, so it is either outside for its whole length or
        // not limited by the edge. This also covers a segment of no length.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double t = q[i] / p[i];
        // A negative p means the segment is entering across this edge and can only raise the
        // start; a positive one means it is leaving and can only lower the end.
        if (p[i] < 0)
            t0 = MAX(t0, t);
        else
            t1 = MIN(t1, t);
        if (t0 > t1)
            return false;
    }
    return true;
}

/* Whether a stroke, as drawn, touches the rectangle grown by half its line
 * width. */
static bool ink_in_band(const InkItem *ink, PageRect band)
{
    // Growing the band by half the line width lets the tests below treat the stroke as a line
    // without thickness.
    double grow = ink->width / 2;
    PageRect r = {band.x0 - grow, band.y0 - grow, band.x1 + grow, band.y1 + grow};
    int32_t n = ink->point_count;
    g_autofree float *pts = stroke_rotated_points(ink);
    if (!pts)
        return false;
    // A single point has no segment to test, and the corners below need a second point.
    if (n == 1)
        return pts[0] >= r.x0 && pts[0] <= r.x1 && pts[1] >= r.y0 && pts[1] <= r.y1;
    if (ink->shape == SHAPE_SQUARE || ink->shape == SHAPE_CIRCLE) {
        /* The edges of the shape's box as drawn: its corners turned about the
         * centre of the points' box. */
        const double *p = ink->points;
        double corners[4][2] = {{p[0], p[1]}, {p[2], p[1]}, {p[2], p[3]}, {p[0], p[3]}};
        if (ink->angle != 0) {
            double cx, cy;
            annot_turn_centre(p, n, &cx, &cy);
            float c = cosf(ink->angle), s = sinf(ink->angle);
            for (auto &corner : corners)
                annot_turn_point(cx, cy, c, s, corner[0], corner[1], &corner[0], &corner[1]);
        }
        // An ellipse is tested by the edges of its box too, so a band that touches just a corner
        // of that box selects it. A band lying wholly inside the shape touches no edge and does
        // not.
        for (int32_t i = 0; i < 4; i++) {
            const double *a = corners[i], *b = corners[(i + 1) % 4];
            if (segment_crosses(a[0], a[1], b[0], b[1], r))
                return true;
        }
        return false;
    }
    for (int32_t i = 0; i + 1 < n; i++)
        if (segment_crosses(pts[2 * i], pts[2 * i + 1], pts[2 * i + 2], pts[2 * i + 3], r))
            return true;
    // The closing edge of a polygon, which the loop over neighbouring points leaves out.
    return ink->shape == SHAPE_POLYGON && n > 2 &&
           segment_crosses(pts[2 * n - 2], pts[2 * n - 1], pts[0], pts[1], r);
}

static bool box_in_band(const BoxItem *box, PageRect band)
{
    PageRect unturned = {MIN(box->x0, box->x1), MIN(box->y0, box->y1), MAX(box->x0, box->x1),
                         MAX(box->y0, box->y1)};
    // Compares the band with the upright box around the turned one, so a band close to a turned
    // corner can select the box without touching it. Shared edges count as overlap.
    PageRect b = annot_turn_box(unturned, box->angle);
    return b.x0 <= band.x1 && b.x1 >= band.x0 && b.y0 <= band.y1 && b.y1 >= band.y0;
}

int32_t selection_rubber_band(DocView *view, int32_t page, double x0, double y0, double x1,
                              double y1)
{
    if (!view || page < 0)
        return 0;
    selection_sync_primary(view);
    // A selection on another page is dropped even when the band catches nothing.
    if (view->sel_pair_count > 0 &&
        annot_item_page(view, view->primary_kind, view->primary_index) != page) {
        view->sel_pair_count = 0;
        set_primary(view, ANNOT_NONE, -1);
    }
    // The band may be drawn in any direction, so its corners are sorted first.
    PageRect band = {MIN(x0, x1), MIN(y0, y1), MAX(x0, x1), MAX(y0, y1)};
    int32_t added = 0;
    for (guint i = 0; view->inks && i < view->inks->len; i++) {
        const InkItem *ink = (const InkItem *)g_ptr_array_index(view->inks, i);
        // Items selected before are passed over, so they are not counted as added and do not take
        // over as primary.
        if (ink->page != page || !ink->points || ink->point_count < 1 ||
            pair_position(view, ANNOT_INK, (int32_t)i) >= 0 || !ink_in_band(ink, band))
            continue;
        selection_add(view, ANNOT_INK, (int32_t)i);
        added++;
    }
    // Boxes come after the strokes, so when the band catches both, the last box caught ends up as
    // the primary.
    for (guint i = 0; view->boxes && i < view->boxes->len; i++) {
        const BoxItem *box = (const BoxItem *)g_ptr_array_index(view->boxes, i);
        if (box->page != page || pair_position(view, ANNOT_BOX, (int32_t)i) >= 0 ||
            !box_in_band(box, band))
            continue;
        selection_add(view, ANNOT_BOX, (int32_t)i);
        added++;
    }
    return added;
}

/*
 * Edits text markup by cutting x ranges out of line rectangles: marking, toggling, merging,
 * changing kind and erasing under a selection or the eraser all go through markup_subtract_rects.
 * markup_remove_over applies such a cut to the items of view->markups and carries an undo flag, so
 * that several cuts can share one step. Lists that lose items are walked from the end, and a new
 * item is appended after the cutting, so it is not cut itself. Between press, drag and release the
 * eraser keeps its page, last point and undo flag in the view.
 */
#include "canvas/annot/markup.h"

#include <glib.h>
#include <math.h>
#include <string.h>

#include <vector>

#include "canvas/annot/annot.h"
#include "canvas/annot/deletion.h"
#include "canvas/annot/history.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/style.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/schedule.h"
#include "worker/doc_kind.h"

/* Colours and widths closer than this are the same. */
constexpr double STYLE_EPSILON = 0.001;
/* A piece of a cut rectangle narrower than this (points) is dropped. */
constexpr double MIN_PIECE_WIDTH = 1.0;
/* How far (points) a selection reaches sideways to touch a markup. */
constexpr double MERGE_REACH = 1.5;
/* The eraser's half-size in screen pixels, and in points at least. */
constexpr double ERASER_HALF_PIXELS = 6.0;
constexpr double ERASER_HALF_MIN = 1.0;

// Does no range check: callers pass an index below markups->len or one that annot_item_exists has
// confirmed. The list keeps the item.
static MarkupItem *markup_at(DocView *view, guint index)
{
    return (MarkupItem *)g_ptr_array_index(view->markups, index);
}

bool markup_same_style(const MarkupItem *markup, MarkupKind kind, double r, double g, double b,
                       double width)
{
    if (!markup || markup->kind != kind)
        return false;
    // The tolerance holds for each component alone: 0.5 and 0.5005 match, 0.5 and 0.502 do not.
    if (fabs(markup->r - r) > STYLE_EPSILON || fabs(markup->g - g) > STYLE_EPSILON ||
        fabs(markup->b - b) > STYLE_EPSILON)
        return false;
    // Width plays no part for a highlight, so highlights made at different line widths still merge
    // and toggle as one style.
    return kind == MARKUP_HIGHLIGHT || fabs(markup->width - width) <= STYLE_EPSILON;
}

/* ---- subtracting rectangles ---- */

struct Interval {
    // An x range with from <= to; it starts from a normalised rectangle, and cutting keeps that
    // order.
    double from, to;
};

/* The cut takes enough of the rectangle's height to apply. */
static bool cut_applies(PageRect rect, PageRect cut, double ratio)
{
    // A line from y 0 to 12 and a cut from 5 to 17 overlap by 7; the smaller height is 12, and 7 /
    // 12 = 0.58 passes a ratio of 0.5. Measuring against the smaller height lets a cut much lower
    // than the line still apply.
    double overlap = MIN(rect.y1, cut.y1) - MAX(rect.y0, cut.y0);
    double smaller = MIN(rect.y1 - rect.y0, cut.y1 - cut.y0);
    // Testing smaller > 0 first keeps a rectangle without height out of the division.
    return overlap > 0 && smaller > 0 && overlap / smaller >= ratio;
}

/* Removes [from, to] from every interval it meets; true when it met one. */
static bool cut_intervals(std::vector<Interval> &intervals, double from, double to)
{
    std::vector<Interval> kept;
    bool met = false;
    for (const Interval &piece : intervals) {
        // Ranges that merely share an edge do not meet, so a cut ending exactly where a piece
        // begins leaves it whole and reports nothing.
        if (to <= piece.from || from >= piece.to) {
            kept.push_back(piece);
            continue;
        }
        met = true;
        // Up to two pieces survive: [10, 50] cut by [20, 30] leaves [10, 20] and [30, 50]. A cut
        // that covers the whole piece leaves neither.
        if (from > piece.from)
            kept.push_back({piece.from, from});
        if (to < piece.to)
            kept.push_back({to, piece.to});
    }
    intervals.swap(kept);
    return met;
}

int32_t markup_subtract_rects(const PageRect *rects, int32_t count, const PageRect *cuts,
                              int32_t cut_count, double ratio, PageRect **out, bool *changed)
{
    *out = nullptr;
    // The outputs are set before any early return, so a caller can free *out and read *changed
    // even for empty input.
    if (changed)
        *changed = false;
    if (!rects || count <= 0)
        return 0;
    GArray *pieces = g_array_new(FALSE, FALSE, sizeof(PageRect));
    std::vector<Interval> intervals;
    for (int32_t i = 0; i < count; i++) {
        PageRect rect = page_rect_normalised(rects[i]);
        // Each rectangle starts as one interval over its full width, and every cut then works on
        // what the earlier cuts left. Overlapping cuts therefore do no harm.
        intervals.assign(1, {rect.x0, rect.x1});
        bool cut = false;
        for (int32_t c = 0; cuts && c < cut_count; c++) {
            PageRect by = page_rect_normalised(cuts[c]);
            if (cut_applies(rect, by, ratio) && cut_intervals(intervals, by.x0, by.x1))
                cut = true;
        }
        for (const Interval &piece : intervals) {
            // The width limit concerns cut rectangles only; a narrow rectangle that no cut met
            // must come back as it was, or untouched markup would lose parts.
            if (cut && piece.to - piece.from < MIN_PIECE_WIDTH)
                continue;
            PageRect kept = {piece.from, rect.y0, piece.to, rect.y1};
            g_array_append_val(pieces, kept);
        }
        if (cut && changed)
            *changed = true;
    }
    int32_t n = (int32_t)pieces->len;
    // With nothing left the array is freed here and *out stays nullptr, so callers can take 0 to
    // mean that there is nothing to own.
    if (n == 0) {
        g_array_unref(pieces);
        return 0;
    }
    *out = (PageRect *)g_array_free(pieces, FALSE);
    return n;
}

/* The rectangles would be cut at this ratio. */
static bool rects_cut_by(const PageRect *rects, int32_t count, const PageRect *cuts,
                         int32_t cut_count, double ratio)
{
    PageRect *rest = nullptr;
    bool changed = false;
    markup_subtract_rects(rects, count, cuts, cut_count, ratio, &rest, &changed);
    g_free(rest);
    return changed;
}

/* ---- changing the markup of a page ---- */

/* A change to markup ends a selection that holds markup. */
static void drop_markup_selection(DocView *view)
{
    if (selection_has_kind(view, ANNOT_MARKUP))
        selection_clear(view);
}

/* After markup changed: the marks of a change and a redraw. */
static void markup_changed(DocView *view)
{
    drop_markup_selection(view);
    annot_mark_changed(view);
    docview_queue_canvas_draw(view);
}

int32_t markup_remove_over(DocView *view, int32_t page, const PageRect *cuts, int32_t cut_count,
                           double ratio, int32_t kind_filter, int32_t *undo_recorded)
{
    if (!view || !view->markups || view->markups->len == 0)
        return 0;
    int32_t own_flag = 0;
    int32_t *recorded = undo_recorded ? undo_recorded : &own_flag;
    int32_t changed_items = 0;
    // Backwards, because annot_delete_markup shortens the list: the indices still to be visited
    // stay right.
    for (guint i = view->markups->len; i-- > 0;) {
        MarkupItem *markup = markup_at(view, i);
        if (markup->page != page || (kind_filter >= 0 && markup->kind != kind_filter))
            continue;
        PageRect *rest = nullptr;
        bool changed = false;
        int32_t n = markup_subtract_rects(markup->rects, markup->rect_count, cuts, cut_count,
                                          ratio, &rest, &changed);
        // Without a cut the result is just a copy of the item's rectangles; the item keeps its own
        // array and is not marked as touched.
        if (!changed) {
            g_free(rest);
            continue;
        }
        // The step is recorded before the item is altered, and only once a cut is known to apply,
        // so a cut that meets nothing leaves no empty undo step.
        if (!*recorded) {
            annot_undo_push(view);
            *recorded = 1;
        }
        changed_items++;
        // Nothing to free on this path, since rest is nullptr when no piece is left.
        if (n == 0) {
            annot_delete_markup(view, (int32_t)i);
            continue;
        }
        // The item takes over the new array, so rest must not be freed afterwards.
        g_free(markup->rects);
        markup->rects = rest;
        markup->rect_count = n;
        annot_touch_item(view, ANNOT_MARKUP, (int32_t)i);
    }
    if (changed_items > 0) {
        drop_markup_selection(view);
        annot_mark_changed(view);
        docview_request_render_now(view, page);
        docview_queue_canvas_draw(view);
    }
    return changed_items;
}

/* ---- markup from the selection ---- */

static bool has_text_selection(const DocView *view)
{
    return view && view->sel_page >= 0 && view->sel_rects && view->sel_rect_count > 0;
}

bool markup_can_make(DocView *view)
{
    return has_text_selection(view) && view->sel_page < view->page_count &&
           !view->protected_mode && doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS);
}

static void append_rects(GArray *list, const PageRect *rects, int32_t count)
{
    if (rects && count > 0)
        g_array_append_vals(list, rects, (guint)count);
}

/* A new markup item at the end of the view's list, owning rects. */
static void markup_append(DocView *view, int32_t page, MarkupKind kind, double r, double g,
                          double b, double width, PageRect *rects, int32_t count)
{
    // Takes ownership of rects, which must come from GLib's allocator because markup_remove_over
    // later releases it with g_free. Fields not set here start at zero.
    MarkupItem *markup = g_new0(MarkupItem, 1);
    markup->page = page;
    markup->kind = kind;
    markup->r = r;
    markup->g = g;
    markup->b = b;
    markup->width = width;
    markup->rects = rects;
    markup->rect_count = count;
    g_ptr_array_add(view->markups, markup);
}

/* The selection lies wholly on markup of the style. */
static bool selection_covered(DocView *view, MarkupKind kind, double width)
{
    // Collects the rectangles of all matching items on the page first, so a selection that spans
    // several neighbouring items can still count as covered.
    GArray *styled = g_array_new(FALSE, FALSE, sizeof(PageRect));
    for (guint i = 0; i < view->markups->len; i++) {
        const MarkupItem *markup = markup_at(view, i);
        if (markup->page == view->sel_page &&
            markup_same_style(markup, kind, view->style_r, view->style_g, view->style_b, width))
            append_rects(styled, markup->rects, markup->rect_count);
    }
    bool covered = false;
    if (styled->len > 0) {
        PageRect *rest = nullptr;
        bool changed = false;
        int32_t n = markup_subtract_rects(view->sel_rects, view->sel_rect_count,
                                          (const PageRect *)styled->data, (int32_t)styled->len,
                                          MARKUP_CUT_RATIO_SELECTION, &rest, &changed);
        g_free(rest);
        // Covered means that subtracting the markup leaves nothing of the selection. Slivers under
        // a point are dropped: a selection from x 100 to 200 over markup from 100 to 199.5 is
        // covered.
        covered = changed && n == 0;
    }
    g_array_unref(styled);
    return covered;
}

bool markup_from_selection(DocView *view, MarkupKind kind)
{
    if (!has_text_selection(view) || !view->markups)
        return false;
    int32_t page = view->sel_page;
    const PageRect *sel = view->sel_rects;
    int32_t sel_count = view->sel_rect_count;
    double width = annot_line_width(view->width_index);

    if (selection_covered(view, kind, width)) {
        int32_t recorded = 0;
        // The filter is the kind alone, so markup of that kind in other colours under the
        // selection is cut too. The flag starts at 0, which lets the removal record its own undo
        // step.
        markup_remove_over(view, page, sel, sel_count, MARKUP_CUT_RATIO_SELECTION, kind,
                           &recorded);
        return true;
    }

    annot_undo_push(view);
    GArray *rects = g_array_new(FALSE, FALSE, sizeof(PageRect));
    append_rects(rects, sel, sel_count);
    // The widened copies serve only to find neighbours. With markup at x 100 to 150 and a
    // selection from 151 to 200, the reach begins at 149.5 and meets the markup, so both end up in
    // one item. Top and bottom stay, so the lines above and below are not drawn in by this.
    std::vector<PageRect> reach(sel_count);
    for (int32_t i = 0; i < sel_count; i++) {
        reach[i] = page_rect_normalised(sel[i]);
        reach[i].x0 -= MERGE_REACH;
        reach[i].x1 += MERGE_REACH;
    }
    for (guint i = view->markups->len; i-- > 0;) {
        const MarkupItem *markup = markup_at(view, i);
        if (markup->page != page ||
            !markup_same_style(markup, kind, view->style_r, view->style_g, view->style_b,
                               width) ||
            !rects_cut_by(markup->rects, markup->rect_count, reach.data(), sel_count,
                          MARKUP_CUT_RATIO_SELECTION))
            continue;
        // Cuts with the true selection, not the widened one: the selection is already in rects,
        // and only the parts of the old item outside it are added. An item that is merely near
        // comes back whole.
        PageRect *rest = nullptr;
        int32_t n = markup_subtract_rects(markup->rects, markup->rect_count, sel, sel_count,
                                          MARKUP_CUT_RATIO_SELECTION, &rest, nullptr);
        append_rects(rects, rest, n);
        g_free(rest);
        annot_delete_markup(view, (int32_t)i);
    }
    // The undo step was pushed above; a flag of 1 keeps this cut of the same kind in other styles
    // from adding a second one.
    int32_t recorded = 1;
    markup_remove_over(view, page, sel, sel_count, MARKUP_CUT_RATIO_SELECTION, kind, &recorded);

    // Read the length before g_array_free gives up the array and hands its data to the new item.
    int32_t count = (int32_t)rects->len;
    markup_append(view, page, kind, view->style_r, view->style_g, view->style_b, width,
                  (PageRect *)g_array_free(rects, FALSE), count);
    markup_changed(view);
    return true;
}

void markup_change_kind(DocView *view, int32_t index, MarkupKind kind)
{
    if (!annot_item_exists(view, ANNOT_MARKUP, index))
        return;
    const MarkupItem *old = markup_at(view, (guint)index);
    if (old->kind == kind)
        return;
    // Everything needed from the old item is copied before it is deleted; old must not be used
    // after annot_delete_markup.
    annot_undo_push(view);
    int32_t page = old->page;
    double r = old->r, g = old->g, b = old->b, width = old->width;
    int32_t count = old->rect_count;
    PageRect *rects = count > 0 ? g_new(PageRect, count) : nullptr;
    if (count > 0)
        memcpy(rects, old->rects, sizeof(PageRect) * (size_t)count);
    annot_delete_markup(view, index);
    int32_t recorded = 1;
    // rects serves as the cut here and passes to the new item on the next line, so the order
    // matters. An item without rectangles passes nullptr and 0, which cuts nothing.
    markup_remove_over(view, page, rects, count, MARKUP_CUT_RATIO_SELECTION, kind, &recorded);
    markup_append(view, page, kind, r, g, b, width, rects, count);
    markup_changed(view);
}

/* ---- hit tests and clearing ---- */

int32_t markup_hits_at(DocView *view, int32_t page, double x, double y, GArray *indices)
{
    if (!view || !view->markups)
        return 0;
    bool by_selection = has_text_selection(view);
    // A text selection overrides both the page and the point given by the caller.
    if (by_selection)
        page = view->sel_page;
    int32_t count = 0;
    for (guint i = 0; i < view->markups->len; i++) {
        const MarkupItem *markup = markup_at(view, i);
        if (markup->page != page || !markup->rects)
            continue;
        bool hit = false;
        if (by_selection) {
            hit = rects_cut_by(markup->rects, markup->rect_count, view->sel_rects,
                               view->sel_rect_count, MARKUP_CUT_RATIO_SELECTION);
        } else {
            // Stops at the first rectangle that contains the point, so an item counts once however
            // many of its lines overlap there.
            for (int32_t r = 0; r < markup->rect_count && !hit; r++)
                hit = page_rect_contains(markup->rects[r], x, y);
        }
        if (!hit)
            continue;
        count++;
        if (indices) {
            int32_t index = (int32_t)i;
            g_array_append_val(indices, index);
        }
    }
    return count;
}

bool markup_any_at(DocView *view, int32_t page, double x, double y)
{
    return markup_hits_at(view, page, x, y, nullptr) > 0;
}

int32_t markup_erase_at(DocView *view, int32_t page, double x, double y)
{
    if (!view)
        return 0;
    // Here only the part under the selection goes; without a selection, whole items are deleted.
    if (has_text_selection(view))
        return markup_remove_over(view, view->sel_page, view->sel_rects, view->sel_rect_count,
                                  MARKUP_CUT_RATIO_SELECTION, MARKUP_ANY_KIND, nullptr);
    g_autoptr(GArray) hits = g_array_new(FALSE, FALSE, sizeof(int32_t));
    int32_t count = markup_hits_at(view, page, x, y, hits);
    if (count == 0)
        return 0;
    annot_undo_push(view);
    // markup_hits_at gives ascending indices, so deleting from the last one keeps the earlier ones
    // valid.
    for (guint i = hits->len; i-- > 0;)
        annot_delete_markup(view, g_array_index(hits, int32_t, i));
    drop_markup_selection(view);
    docview_queue_canvas_draw(view);
    return count;
}

/* ---- the eraser ---- */

double eraser_half_size(DocView *view)
{
    // Guards the division against a scale near zero. Otherwise scale 2 gives 6 / 2 = 3 points, and
    // scale 8 gives 0.75, raised to 1.
    if (!view || view->scale <= 0.01)
        return ERASER_HALF_PIXELS;
    return MAX(ERASER_HALF_PIXELS / view->scale, ERASER_HALF_MIN);
}

int32_t eraser_sweep(DocView *view, int32_t page, double x0, double y0, double x1, double y1)
{
    if (!view || !view->markups || view->markups->len == 0)
        return 0;
    double d = eraser_half_size(view);
    // A 20-point segment with a half-size of 3 needs ceil(6.67) = 7 steps: 8 squares, 2.86 apart
    // and 6 wide, which overlap and leave no gap.
    double steps = ceil(hypot(x1 - x0, y1 - y0) / d);
    // At least one step, so a press without movement does not divide by zero below; it yields two
    // equal squares, and the second finds nothing more to cut.
    int32_t n = steps >= 1 ? (int32_t)steps : 1;
    std::vector<PageRect> squares((size_t)n + 1);
    for (int32_t i = 0; i <= n; i++) {
        double t = (double)i / n;
        double cx = x0 + (x1 - x0) * t, cy = y0 + (y1 - y0) * t;
        squares[i] = {cx - d, cy - d, cx + d, cy + d};
    }
    // The flag lives in the view, so the sweeps of one drag share the undo step of the first that
    // cuts something.
    return markup_remove_over(view, page, squares.data(), n + 1, MARKUP_CUT_RATIO_ERASER,
                              MARKUP_ANY_KIND, &view->eraser_undo_pushed);
}

void eraser_press(DocView *view, int32_t page, double x, double y)
{
    if (!view)
        return;
    view->tool_page = page;
    view->eraser_last_x = x;
    view->eraser_last_y = y;
    // Reset for each press, or cuts of this drag would join the undo step of an earlier one.
    view->eraser_undo_pushed = 0;
    view->eraser_active = page >= 0 && page < view->page_count;
    int32_t ink = ink_nearest_at(view, page, x, y);
    if (ink >= 0) {
        annot_undo_push(view);
        // Reached only without a stroke near the point; the box is tried only when the sweep,
        // which already cuts, changed no markup.
        annot_delete_ink(view, ink);
    } else if (eraser_sweep(view, page, x, y, x, y) == 0) {
        int32_t box = boxitem_at(view, page, x, y);
        if (box >= 0) {
            annot_undo_push(view);
            annot_delete_box(view, box);
        }
    }
    docview_queue_canvas_draw(view);
}

void eraser_drag(DocView *view, double x, double y)
{
    if (!view || !view->eraser_active)
        return;
    // Sweeps from the last point rather than testing the new one alone, so a fast movement between
    // two events leaves no uncut stretch.
    eraser_sweep(view, view->tool_page, view->eraser_last_x, view->eraser_last_y, x, y);
    view->eraser_last_x = x;
    view->eraser_last_y = y;
}

bool eraser_release(DocView *view)
{
    if (!view || !view->eraser_active)
        return false;
    view->eraser_active = 0;
    return true;
}

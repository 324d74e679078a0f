/*
 * Carries the view's current colour and line width to the selected items, and takes them back from
 * the primary item. Both directions go through one helper that yields pointers into an item's own
 * fields, so strokes, markup and boxes are handled alike. Widths are stored on items in points but
 * on the view as a table index, so the two lookups convert between them.
 */
#include "canvas/annot/style.h"

#include <math.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/history.h"
#include "canvas/annot/item_selection.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"

double annot_line_width(int32_t width_index)
{
    if (width_index < 0 || width_index >= ANNOT_LINE_WIDTH_COUNT)
        width_index = 1;
    return ANNOT_LINE_WIDTHS[width_index];
}

int32_t annot_width_index_for(double width)
{
    // The strict comparison keeps the earlier entry on a tie: 2.0 is 0.5 away from both 1.5 and
    // 2.5, so index 2 stays.
    int32_t best = 0;
    for (int32_t i = 1; i < ANNOT_LINE_WIDTH_COUNT; i++)
        if (fabs(ANNOT_LINE_WIDTHS[i] - width) < fabs(ANNOT_LINE_WIDTHS[best] - width))
            best = i;
    return best;
}

/* The colour and, where the item has a line width of its own that the tools
 * set, that width of an item. */
struct ItemStyle {
    // These point into the live item, so writing through them changes it and they must not outlive
    // it.
    double *r, *g, *b;
    double *width; /* nullptr: the item keeps its width */
};

// Fills style only when it returns true; callers must not read it otherwise.
static bool item_style(DocView *view, AnnotKind kind, int32_t index, ItemStyle *style)
{
    if (!annot_item_exists(view, kind, index))
        return false;
    void *item = g_ptr_array_index(annot_list(view, kind), index);
    switch (kind) {
    case ANNOT_INK: {
        InkItem *ink = (InkItem *)item;
        *style = {&ink->r, &ink->g, &ink->b, ink->highlighter ? nullptr : &ink->width};
        return true;
    }
    case ANNOT_MARKUP: {
        MarkupItem *markup = (MarkupItem *)item;
        *style = {&markup->r, &markup->g, &markup->b,
                  markup->kind == MARKUP_HIGHLIGHT ? nullptr : &markup->width};
        return true;
    }
    case ANNOT_BOX: {
        BoxItem *box = (BoxItem *)item;
        *style = {&box->r, &box->g, &box->b, nullptr};
        return true;
    }
    default: return false;
    }
}

void annot_apply_style(DocView *view, bool colour, bool width)
{
    if (!view || view->tool != TOOL_SELECT)
        return;
    const double line = annot_line_width(view->width_index);
    bool changed = false;
    for (int32_t i = 0; i < selection_count(view); i++) {
        const AnnotSelPair pair = view->sel_pairs[i];
        ItemStyle style;
        if (!item_style(view, pair.kind, pair.index, &style))
            continue;
        // Exact comparison is enough, since an item styled here earlier holds a copy of the same
        // values.
        const bool new_colour = colour && (*style.r != view->style_r ||
                                           *style.g != view->style_g ||
                                           *style.b != view->style_b);
        const bool new_width = width && style.width && *style.width != line;
        if (!new_colour && !new_width)
            continue;
        // Pushed once, before the first write, so one undo restores all the items. A selection
        // that already matches records nothing.
        if (!changed)
            annot_undo_push(view);
        changed = true;
        // Called while the item still has its old values. The pointers in style are used after it,
        // so the item must stay in place.
        annot_touch_item(view, pair.kind, pair.index);
        if (new_colour) {
            *style.r = view->style_r;
            *style.g = view->style_g;
            *style.b = view->style_b;
        }
        if (new_width)
            *style.width = line;
    }
    if (!changed)
        return;
    annot_mark_changed(view);
    docview_queue_canvas_draw(view);
}

void annot_pick_style(DocView *view)
{
    ItemStyle style;
    if (!view || view->tool != TOOL_SELECT ||
        !item_style(view, view->primary_kind, view->primary_index, &style))
        return;
    view->style_r = *style.r;
    view->style_g = *style.g;
    view->style_b = *style.b;
    // The index is only the nearest match: an item 3.0 wide selects index 3, which is 2.5, and
    // keeps its own width. A negative width leaves the index alone.
    if (style.width && *style.width >= 0)
        view->width_index = annot_width_index_for(*style.width);
    /* The owner's bars show the current style. */
    view_host_changed(view->host, view, VIEW_CHANGED_ANNOTS);
}

void docview_apply_style(DocView *view, bool colour, bool width)
{
    if (view && view->loaded && doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS))
        annot_apply_style(view, colour, width);
}

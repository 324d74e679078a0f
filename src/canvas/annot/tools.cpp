#include "canvas/annot/tools.h"

#include <glib.h>
#include <math.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/deletion.h"
#include "canvas/annot/history.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/markup.h"
#include "canvas/annot/style.h"
#include "canvas/annot/tools_private.h"
#include "canvas/annot/transform.h"
#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "canvas/pointer.h"
#include "canvas/selection.h"

/* A two-point shape that spans less than this in both directions is dropped
 * on release, in page points. */
constexpr double TWO_POINT_MIN_SPAN = 2.0;
/* A freehand stroke gains a point only for a motion at least this long in
 * one direction, in page points. */
constexpr double FREEHAND_MIN_STEP = 0.5;

/* ---- the strokes being drawn ---- */

static bool annotatable(const DocView *view)
{
    return doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS) != 0;
}

static InkItem *last_ink(DocView *view)
{
    if (!view->inks || view->inks->len == 0)
        return nullptr;
    return (InkItem *)g_ptr_array_index(view->inks, view->inks->len - 1);
}

static bool two_point_shape(InkShape shape)
{
    return shape == SHAPE_SQUARE || shape == SHAPE_CIRCLE || shape == SHAPE_LINE ||
           shape == SHAPE_ARROW;
}

static bool vertex_shape(InkShape shape)
{
    return shape == SHAPE_POLYGON || shape == SHAPE_POLYLINE;
}

/* Appends a point, doubling the point array when it is full. */
static void ink_append_point(InkItem *ink, double x, double y)
{
    if (ink->point_count >= ink->point_capacity) {
        ink->point_capacity =
            ink->point_capacity > 0 ? 2 * ink->point_capacity : TOOL_FIRST_POINT_CAPACITY;
        ink->points = g_renew(double, ink->points, 2 * (gsize)ink->point_capacity);
    }
    ink->points[2 * ink->point_count] = x;
    ink->points[2 * ink->point_count + 1] = y;
    ink->point_count++;
}

/* The newest undo step, or nullptr. */
static const AnnotSnapshot *newest_step(const DocView *view)
{
    if (!view->undo || view->undo->len == 0)
        return nullptr;
    return (const AnnotSnapshot *)g_ptr_array_index(view->undo, view->undo->len - 1);
}

/* Removes the stroke just drawn; the undo step its press recorded goes with
 * it while it is still the newest, so a stroke that was never kept leaves
 * no trace in the history. */
static void drop_new_ink(DocView *view)
{
    InkItem *ink = (InkItem *)g_ptr_array_steal_index(view->inks, view->inks->len - 1);
    ink_item_clear(ink);
    g_free(ink);
    const AnnotSnapshot *step = newest_step(view);
    if (step && step->ink_count == (int32_t)view->inks->len)
        annot_undo_retract(view, false);
}

/* Release of a freehand stroke or two-point shape: kept when it has a
 * length, else dropped. */
static void finish_drawn_stroke(DocView *view)
{
    view->stroke_active = 0;
    InkItem *ink = last_ink(view);
    if (!ink)
        return;
    bool keep;
    if (two_point_shape(ink->shape) && ink->point_count >= 2)
        keep = !(fabs(ink->points[2] - ink->points[0]) < TWO_POINT_MIN_SPAN &&
                 fabs(ink->points[3] - ink->points[1]) < TWO_POINT_MIN_SPAN);
    else
        keep = ink->point_count >= 2;
    if (keep)
        annot_mark_changed(view);
    else
        drop_new_ink(view);
    docview_queue_canvas_draw(view);
}

void ink_finish(DocView *view, bool keep)
{
    if (!view)
        return;
    view->vertex_mode = 0;
    view->stroke_active = 0;
    InkItem *ink = last_ink(view);
    if (ink && vertex_shape(ink->shape) && !ink->from_document) {
        const int32_t needed = ink->shape == SHAPE_POLYGON ? 3 : 2;
        if (keep && ink->point_count >= needed)
            annot_mark_changed(view);
        else
            drop_new_ink(view);
    }
    docview_queue_canvas_draw(view);
}

void docview_finish_stroke(DocView *view, bool keep)
{
    if (view && view->vertex_mode)
        ink_finish(view, keep);
}

void docview_polyline_preview(DocView *view, double x, double y)
{
    if (!view || !view->vertex_mode)
        return;
    InkItem *ink = last_ink(view);
    if (!ink)
        return;
    docview_canvas_to_page_clamped(view, ink->page, x, y, &view->preview_x, &view->preview_y);
    docview_queue_canvas_draw(view);
}

/* ---- presses of the drawing tools ---- */

/* A press while a polygon or polyline is entered: a press on its last
 * vertex, or on the first vertex of a polygon of three or more, finishes
 * it; any other press on its page adds a vertex. */
static void vertex_press(DocView *view, int32_t page, double x, double y)
{
    view->stroke_active = 0;
    InkItem *ink = last_ink(view);
    const double tolerance =
        view->scale > 0.01 ? TOOL_VERTEX_CLOSE_PIXELS / view->scale : TOOL_VERTEX_CLOSE_PIXELS;
    if (page != ink->page)
        return;
    const int32_t n = ink->point_count;
    auto near = [&](int32_t i) {
        return fabs(x - ink->points[2 * i]) < tolerance &&
               fabs(y - ink->points[2 * i + 1]) < tolerance;
    };
    if ((n > 0 && near(n - 1)) || (ink->shape == SHAPE_POLYGON && n > 2 && near(0))) {
        ink_finish(view, true);
        return;
    }
    ink_append_point(ink, x, y);
    docview_queue_canvas_draw(view);
}

/* A press of a drawing tool: on an item it selects the item under the select
 * tool; elsewhere a new stroke starts. */
static void draw_press(DocView *view, int32_t page, double x, double y)
{
    AnnotKind kind;
    const int32_t hit = annot_hit_test(view, page, x, y, &kind);
    if (hit >= 0) {
        view->stroke_active = 0;
        selection_set_single(view, kind, hit);
        view->tool = TOOL_SELECT;
        docview_queue_canvas_draw(view);
        return;
    }
    if (!docview_page_valid(view, page))
        return;
    annot_undo_push(view);
    InkItem *ink = g_new0(InkItem, 1);
    ink->page = page;
    ink->highlighter = view->tool == TOOL_HIGHLIGHTER;
    ink->r = view->style_r;
    ink->g = view->style_g;
    ink->b = view->style_b;
    ink->shape = view->tool >= TOOL_SQUARE && view->tool <= TOOL_POLYLINE
                     ? (InkShape)(view->tool - 3)
                     : SHAPE_FREEHAND;
    ink->width = ink->highlighter ? ANNOT_HIGHLIGHTER_WIDTH : annot_line_width(view->width_index);
    ink_append_point(ink, x, y);
    if (two_point_shape(ink->shape))
        ink_append_point(ink, x, y);
    g_ptr_array_add(view->inks, ink);
    if (vertex_shape(ink->shape)) {
        view->vertex_mode = 1;
        view->stroke_active = 0;
        view->preview_x = x;
        view->preview_y = y;
    } else {
        view->stroke_active = 1;
    }
    docview_queue_canvas_draw(view);
}

/* A note or free-text box placed at the press; it becomes the only selected
 * item under the select tool. */
static void place_box(DocView *view, int32_t page, double x, double y)
{
    view->stroke_active = 0;
    if (!docview_page_valid(view, page))
        return;
    annot_undo_push(view);
    BoxItem *box = g_new0(BoxItem, 1);
    box->page = page;
    const bool note = view->tool == TOOL_NOTE;
    box->subtype = note ? BOX_NOTE : BOX_FREETEXT;
    box->x0 = x;
    box->y0 = y;
    box->x1 = x + (note ? TOOL_NOTE_SIDE : TOOL_FREETEXT_WIDTH);
    box->y1 = y + (note ? TOOL_NOTE_SIDE : TOOL_FREETEXT_HEIGHT);
    box->r = view->style_r;
    box->g = view->style_g;
    box->b = view->style_b;
    box->contents = g_strdup("");
    g_ptr_array_add(view->boxes, box);
    annot_mark_changed(view);
    view->tool = TOOL_SELECT;
    selection_set_single(view, ANNOT_BOX, (int32_t)view->boxes->len - 1);
    docview_queue_canvas_draw(view);
}

/* ---- the gesture entry points ---- */

void docview_set_tool(DocView *view, AnnotTool tool)
{
    if (!view || tool < TOOL_NONE || tool > TOOL_SELECT ||
        (tool != TOOL_NONE && !annotatable(view)))
        return;
    docview_finish_stroke(view, true);
    if (view->tool == TOOL_SELECT && tool != TOOL_SELECT)
        selection_clear(view);
    view->tool = tool;
    docview_refresh_cursor(view);
    docview_queue_canvas_draw(view);
}

void docview_tool_press(DocView *view, double x, double y, bool toggle)
{
    if (!view || !view->pages || view->tool <= TOOL_NONE || view->tool > TOOL_SELECT ||
        !annotatable(view))
        return;
    view->press_x = x;
    view->press_y = y;
    const int32_t page = docview_page_at_point(view, x, y);
    double px, py;
    docview_canvas_to_page_clamped(view, page, x, y, &px, &py);
    switch (view->tool) {
    case TOOL_SELECT: tools_select_press(view, page, x, y, toggle); return;
    case TOOL_ERASER: eraser_press(view, page, px, py); return;
    case TOOL_NOTE:
    case TOOL_FREETEXT: place_box(view, page, px, py); return;
    default: break;
    }
    if (view->vertex_mode && last_ink(view))
        vertex_press(view, page, px, py);
    else
        draw_press(view, page, px, py);
}

/* A freehand stroke follows the pointer; a two-point shape moves its second
 * point. */
static void stroke_drag(DocView *view, double x, double y)
{
    InkItem *ink = last_ink(view);
    if (!ink || ink->point_count < 1)
        return;
    double px, py;
    docview_canvas_to_page_clamped(view, ink->page, x, y, &px, &py);
    if (two_point_shape(ink->shape)) {
        if (ink->point_count < 2)
            return;
        ink->points[2] = px;
        ink->points[3] = py;
    } else {
        const double *last = &ink->points[2 * (ink->point_count - 1)];
        if (fabs(px - last[0]) < FREEHAND_MIN_STEP && fabs(py - last[1]) < FREEHAND_MIN_STEP)
            return;
        ink_append_point(ink, px, py);
    }
    docview_queue_canvas_draw(view);
}

void docview_tool_drag(DocView *view, double dx, double dy)
{
    if (!view || !view->pages)
        return;
    const double x = view->press_x + dx, y = view->press_y + dy;
    if (view->eraser_active) {
        double px, py;
        docview_canvas_to_page_clamped(view, view->tool_page, x, y, &px, &py);
        eraser_drag(view, px, py);
    } else if (view->rubber_active) {
        docview_canvas_to_page(view, view->rubber_page, x, y, &view->rubber_x1, &view->rubber_y1);
        docview_queue_canvas_draw(view);
    } else if (view->handle_drag_active) {
        tools_handle_drag(view, dx, dy);
        docview_queue_canvas_draw(view);
    } else if (view->stroke_active) {
        stroke_drag(view, x, y);
    }
}

void docview_end_tool_gesture(DocView *view)
{
    if (!view)
        return;
    if (view->rubber_active) {
        view->rubber_active = 0;
        if (selection_rubber_band(view, view->rubber_page, view->rubber_x0, view->rubber_y0,
                                  view->rubber_x1, view->rubber_y1) > 0)
            annot_pick_style(view);
        docview_queue_canvas_draw(view);
        return;
    }
    if (!view->handle_drag_active) {
        if (view->stroke_active)
            finish_drawn_stroke(view);
        return;
    }
    tools_handle_release(view);
}

void docview_end_tool_gesture_once(DocView *view)
{
    if (!eraser_release(view))
        docview_end_tool_gesture(view);
}

/* ---- free text closed empty ---- */

bool freetext_remove_if_empty(DocView *view, int32_t index)
{
    if (!annot_item_exists(view, ANNOT_BOX, index))
        return false;
    const BoxItem *box = (const BoxItem *)g_ptr_array_index(view->boxes, index);
    if (box->subtype != BOX_FREETEXT || box->from_document || box->objnum > 0 ||
        (box->contents && *box->contents) || box->rich_contents)
        return false;
    /* Only the box placed last, right after its undo step, is new: putting
     * that step back also gives back the state of the change marks. An older
     * empty box stays, as the user left it. */
    const AnnotSnapshot *step = newest_step(view);
    if (!step || index != (int32_t)view->boxes->len - 1 || step->box_count != index ||
        step->ink_count != (int32_t)view->inks->len ||
        step->markup_count != (int32_t)view->markups->len)
        return false;
    annot_undo_retract(view, true);
    docview_queue_canvas_draw(view);
    return true;
}

/* The select tool: click, Shift-click, rubber band, group move, and the
 * move, resize and rotation drags of one item through its handles. */
#include <glib.h>
#include <math.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/history.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/style.h"
#include "canvas/annot/tools.h"
#include "canvas/annot/tools_private.h"
#include "canvas/annot/transform.h"
#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "canvas/pointer.h"
#include "canvas/selection.h"
#include "worker/annot_turn.h"

/* A bound or angle that moved less than this counts as unchanged. */
constexpr double BOUNDS_EPSILON = 0.01;
// Angles are in radians, as on_item_box hands them to cos and sin, so this is about 0.06 degrees.
constexpr double ANGLE_EPSILON = 0.001;

/* The primary item's unrotated bounds (a box's as stored), angle and
 * page. */
static bool primary_geometry(DocView *view, PageRect *bounds, float *angle, int32_t *page)
{
    // When this lookup fails, angle is left unwritten, so callers may read it only after a true
    // result.
    if (!annot_primary_bounds(view, &bounds->x0, &bounds->y0, &bounds->x1, &bounds->y1, page))
        return false;
    // The second lookup is made for the angle alone; its bounds and page go to locals and are
    // dropped.
    double x0, y0, x1, y1;
    int32_t item_page;
    *angle = 0;
    return annot_item_bounds(view, view->primary_kind, view->primary_index, &x0, &y0, &x1, &y1,
                             angle, &item_page);
}

static double squared_distance(double ax, double ay, double bx, double by)
{
    // Left squared, so callers compare with a squared radius and need no square root.
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

/* Starts a move, resize or rotation drag of the primary item. */
static void grab(DocView *view, int32_t handle, const PageRect &bounds, float angle,
                 double anchor_x, double anchor_y)
{
    view->drag_handle = handle;
    view->handle_drag_active = 1;
    // The drag is worked out from this start state and the total pointer offset, not from the last
    // step, so rounding does not pile up over many motion events.
    view->drag_start_bounds = bounds;
    view->drag_start_angle = angle;
    view->drag_anchor_x = anchor_x;
    view->drag_anchor_y = anchor_y;
    // Copies the item's points or rectangles and marks an undo step as due; the step is pushed
    // only once the pointer leaves the click slop.
    annot_transform_begin(view);
}

/* The handle of the only selected item under canvas point (x, y): the
 * rotate handle first, then the resize handles in order; HANDLE_NONE. */
static int32_t handle_at(DocView *view, int32_t page, const PageRect &b, float angle, double x,
                         double y)
{
    // An item without handles can still be moved, because on_item_box is tried after this.
    if (!annot_item_has_handles(view, view->primary_kind, view->primary_index))
        return HANDLE_NONE;
    double points[2 * ANNOT_HANDLE_POINTS];
    int32_t count;
    annot_handle_points(b.x0, b.y0, b.x1, b.y1, angle, true, true, points, &count);
    double canvas[2 * ANNOT_HANDLE_POINTS];
    // The handles are compared in canvas coordinates, so the grab radius stays the same number of
    // pixels whatever the page's scale.
    for (int32_t i = 0; i < count; i++)
        docview_page_point_to_canvas(view, page, points[2 * i], points[2 * i + 1],
                                     &canvas[2 * i], &canvas[2 * i + 1]);
    // The rotate handle is the point after the resize handles, present only when count is full.
    // Testing it first lets it win where it overlaps a resize handle.
    if (count == ANNOT_HANDLE_POINTS &&
        squared_distance(x, y, canvas[2 * ANNOT_RESIZE_HANDLES],
                         canvas[2 * ANNOT_RESIZE_HANDLES + 1]) <=
            TOOL_ROTATE_GRAB_PIXELS * TOOL_ROTATE_GRAB_PIXELS)
        return HANDLE_ROTATE;
    // The index returned is itself the handle number that tools_handle_drag passes to
    // annot_resize_box. The first handle within reach wins, not the nearest.
    for (int32_t i = 0; i < ANNOT_RESIZE_HANDLES && i < count; i++)
        if (squared_distance(x, y, canvas[2 * i], canvas[2 * i + 1]) <=
            TOOL_HANDLE_GRAB_PIXELS * TOOL_HANDLE_GRAB_PIXELS)
            return i;
    return HANDLE_NONE;
}

/* Whether canvas point (x, y), page point (px, py) of the item's page, lies
 * on the only selected item's box or near its outline. */
static bool on_item_box(DocView *view, int32_t page, const PageRect &b, float angle, double x,
                        double y, double px, double py)
{
    // The box is stored unrotated, so the point is turned back by the angle about the centre and
    // then tested against the plain rectangle. For a box from (0, 0) to (100, 20) at a quarter
    // turn, the point (50, 50) lies 40 below the centre (50, 10); turned back it lies 40 to one
    // side at height 10, which is inside.
    const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
    double qx = px, qy = py;
    if (fabs(angle) > ANGLE_EPSILON)
        annot_turn_point(cx, cy, cos(-angle), sin(-angle), px, py, &qx, &qy);
    if (pointer_rect_contains(b.x0, b.y0, b.x1, b.y1, qx, qy))
        return true;
    /* The outline as drawn: turned for an item with handles. */
    double corners[8] = {b.x0, b.y0, b.x1, b.y0, b.x1, b.y1, b.x0, b.y1};
    if (annot_item_has_handles(view, view->primary_kind, view->primary_index)) {
        double points[2 * ANNOT_HANDLE_POINTS];
        int32_t count;
        annot_handle_points(b.x0, b.y0, b.x1, b.y1, angle, true, false, points, &count);
        // The corners are every second handle point: corner 1 is point 2, read from points[4] and
        // points[5].
        for (int32_t i = 0; i < 4; i++) {
            corners[2 * i] = points[4 * i];
            corners[2 * i + 1] = points[4 * i + 1];
        }
    }
    // From here on corners holds canvas points instead of page points, so the distance below is in
    // pixels.
    for (int32_t i = 0; i < 4; i++)
        docview_page_point_to_canvas(view, page, corners[2 * i], corners[2 * i + 1],
                                     &corners[2 * i], &corners[2 * i + 1]);
    double nearest = G_MAXDOUBLE;
    for (int32_t i = 0; i < 4; i++) {
        // The last side wraps round, joining corner 3 to corner 0.
        const int32_t j = (i + 1) % 4;
        nearest = fmin(nearest, seg_distance(x, y, corners[2 * i], corners[2 * i + 1],
                                             corners[2 * j], corners[2 * j + 1]));
    }
    return nearest <= TOOL_OUTLINE_GRAB_PIXELS;
}

/* What canvas point (x, y) lies on when one stroke or box is selected, with
 * the item's bounds, angle and page. */
static int32_t single_handle_at(DocView *view, double x, double y, PageRect *b, float *angle,
                                int32_t *page)
{
    // Early returns like this one leave the bounds, angle and page unwritten. Markup is turned
    // away here and is dragged only through the hit test in tools_select_press.
    if (selection_count(view) != 1 ||
        (view->primary_kind != ANNOT_INK && view->primary_kind != ANNOT_BOX))
        return HANDLE_NONE;
    if (!primary_geometry(view, b, angle, page) || !docview_page_valid(view, *page))
        return HANDLE_NONE;
    // Handles come before the body; otherwise a press on a handle that lies on the outline would
    // count as a move.
    const int32_t handle = handle_at(view, *page, *b, *angle, x, y);
    if (handle != HANDLE_NONE)
        return handle;
    double px, py;
    docview_canvas_to_page(view, *page, x, y, &px, &py);
    return on_item_box(view, *page, *b, *angle, x, y, px, py) ? HANDLE_MOVE : HANDLE_NONE;
}

int32_t docview_select_handle_at(DocView *view, double x, double y, float *angle)
{
    PageRect b;
    // Starts at 0 because single_handle_at can return before it writes an angle.
    float item_angle = 0;
    int32_t page;
    const int32_t handle = single_handle_at(view, x, y, &b, &item_angle, &page);
    if (angle)
        *angle = item_angle;
    return handle;
}

/* A press on the only selected stroke or box: a handle or the item itself
 * starts a drag. False when the press missed it. */
static bool press_on_single(DocView *view, double x, double y)
{
    PageRect b;
    float angle;
    int32_t page;
    const int32_t handle = single_handle_at(view, x, y, &b, &angle, &page);
    if (handle == HANDLE_NONE)
        return false;
    double px, py;
    // The anchor is taken in points of the item's own page, which tools_handle_drag also uses, and
    // not of the page passed to tools_select_press.
    docview_canvas_to_page(view, page, x, y, &px, &py);
    if (handle == HANDLE_MOVE)
        view->reclick = 1;
    grab(view, handle, b, angle, px, py);
    docview_queue_canvas_draw(view);
    return true;
}

void tools_select_press(DocView *view, int32_t page, double x, double y, bool toggle)
{
    // Clears what an earlier gesture may have left. A stale transform_undo_due, for one, would
    // make the next drag push an undo step of its own.
    view->stroke_active = 0;
    view->drag_handle = HANDLE_NONE;
    view->handle_drag_active = 0;
    view->reclick = 0;
    view->transform_undo_due = 0;
    double px, py;
    docview_canvas_to_page(view, page, x, y, &px, &py);
    view->click_without_move = 0;
    view->group_dx = view->group_dy = 0;
    view->drag_anchor_x = px;
    view->drag_anchor_y = py;

    AnnotKind kind;
    // A toggling press returns without setting a drag handle, so it changes the selection or
    // starts a rubber band of zero size at the press point.
    if (toggle) {
        const int32_t hit = annot_hit_test(view, page, px, py, &kind);
        if (hit >= 0) {
            selection_toggle(view, kind, hit);
            annot_pick_style(view);
        } else if (docview_page_valid(view, page)) {
            view->rubber_active = 1;
            view->rubber_page = page;
            view->rubber_x0 = view->rubber_x1 = px;
            view->rubber_y0 = view->rubber_y1 = py;
        }
        docview_queue_canvas_draw(view);
        return;
    }

    int32_t index;
    PageRect group;
    int32_t group_page;
    // A press on a member keeps the whole group, since a drag may follow; release_group narrows it
    // if none does. A press elsewhere falls through to the hit test and replaces the selection.
    if (selection_count(view) > 1 && selection_hit(view, page, px, py, &kind, &index) &&
        selection_group_bounds(view, &group.x0, &group.y0, &group.x1, &group.y1, &group_page)) {
        // The pressed member becomes the primary item so that release_group knows which one to
        // keep after a click.
        view->primary_kind = kind;
        view->primary_index = index;
        view->drag_start_bounds = group;
        view->drag_start_angle = 0;
        // A group moves by offsets and needs no copies, so old ones are dropped and the undo step
        // is marked due here, without grab.
        annot_transform_end(view);
        view->transform_undo_due = 1;
        view->drag_handle = HANDLE_MOVE;
        view->handle_drag_active = 1;
        view->click_without_move = 1;
        docview_queue_canvas_draw(view);
        return;
    }

    // Tried before the hit test, so a handle reaching outside the item, or a selected item lying
    // under another, still takes the press.
    if (press_on_single(view, x, y))
        return;

    const int32_t hit = annot_hit_test(view, page, px, py, &kind);
    if (hit < 0) {
        selection_clear(view);
        view->handle_drag_active = 0;
        return;
    }
    // Must come before primary_geometry, which reads the primary item set here.
    selection_set_single(view, kind, hit);
    PageRect b;
    float angle;
    int32_t item_page;
    if (primary_geometry(view, &b, &angle, &item_page))
        grab(view, HANDLE_MOVE, b, angle, px, py);
    if (kind == ANNOT_BOX &&
        ((const BoxItem *)g_ptr_array_index(view->boxes, hit))->subtype == BOX_NOTE)
        view->reclick = 1;
    docview_queue_canvas_draw(view);
}

/* ---- the drag ---- */

void tools_handle_drag(DocView *view, double dx, double dy)
{
    const double x = view->press_x + dx, y = view->press_y + dy;
    view->drag_pos_x = x;
    view->drag_pos_y = y;
    // The undo step is pushed once, before the first change, so it holds the state from before the
    // drag. With the flag cleared, later motion back inside the slop still moves the item.
    if (view->transform_undo_due) {
        /* Within the click slop nothing moves yet: a click changes nothing
         * and records no undo step. */
        if (pointer_is_click(dx, dy))
            return;
        view->transform_undo_due = 0;
        annot_undo_push(view);
    }
    /* A group moves in the page points of its page, one item in those of
     * the item's page. */
    const bool group = view->drag_handle == HANDLE_MOVE && selection_count(view) > 1;
    // Only the page is used below; the call also ends the drag step when there are no bounds to be
    // had.
    PageRect bounds;
    int32_t page;
    if (group ? !selection_group_bounds(view, &bounds.x0, &bounds.y0, &bounds.x1, &bounds.y1,
                                        &page)
              : !annot_primary_bounds(view, &bounds.x0, &bounds.y0, &bounds.x1, &bounds.y1,
                                      &page))
        return;
    double px, py;
    docview_canvas_to_page(view, page, x, y, &px, &py);
    const double mx = px - view->drag_anchor_x, my = py - view->drag_anchor_y;
    if (group) {
        // Only the part not yet applied is added: with offsets of 5 and then 8 points, the second
        // event moves the group by 3.
        selection_move_by(view, mx - view->group_dx, my - view->group_dy);
        view->group_dx = mx;
        view->group_dy = my;
        return;
    }
    const PageRect &start = view->drag_start_bounds;
    if (view->drag_handle == HANDLE_MOVE) {
        annot_resize_to(view, start.x0 + mx, start.y0 + my, start.x1 + mx, start.y1 + my);
    } else if (view->drag_handle == HANDLE_ROTATE) {
        annot_set_angle(view, annot_rotation_angle(&start, view->drag_start_angle,
                                                   view->drag_anchor_x, view->drag_anchor_y, px,
                                                   py));
    } else if (view->drag_handle >= 0 && view->drag_handle < ANNOT_RESIZE_HANDLES) {
        const PageRect box =
            annot_resize_box(&start, view->drag_start_angle, view->drag_handle, mx, my);
        annot_resize_to(view, box.x0, box.y0, box.x1, box.y1);
    }
}

/* ---- the release ---- */

static void release_group(DocView *view)
{
    view->drag_handle = HANDLE_NONE;
    view->handle_drag_active = 0;
    // These hold the total offset applied, so a press that stayed within the slop leaves both at 0
    // and takes the click branch.
    if (fabs(view->group_dx) > BOUNDS_EPSILON || fabs(view->group_dy) > BOUNDS_EPSILON) {
        selection_move_to_page(view);
        annot_mark_changed(view);
    } else if (view->click_without_move) {
        /* A click on a member of the group keeps that member alone. */
        selection_set_single(view, view->primary_kind, view->primary_index);
        annot_pick_style(view);
    }
    view->click_without_move = 0;
    view->group_dx = view->group_dy = 0;
    annot_transform_end(view);
    docview_queue_canvas_draw(view);
}

static void release_single(DocView *view)
{
    view->handle_drag_active = 0;
    // Kept before the field is reset, because the page change below depends on it.
    const int32_t handle = view->drag_handle;
    view->drag_handle = HANDLE_NONE;
    PageRect now;
    float angle;
    int32_t page;
    const PageRect &start = view->drag_start_bounds;
    // When the item has no geometry the test stops at the first term, so the unset bounds and
    // angle are not read.
    const bool changed =
        primary_geometry(view, &now, &angle, &page) &&
        (fabs(now.x0 - start.x0) > BOUNDS_EPSILON || fabs(now.y0 - start.y0) > BOUNDS_EPSILON ||
         fabs(now.x1 - start.x1) > BOUNDS_EPSILON || fabs(now.y1 - start.y1) > BOUNDS_EPSILON ||
         fabs(angle - view->drag_start_angle) > ANGLE_EPSILON);
    if (changed) {
        annot_mark_changed(view);
        if (view->primary_kind == ANNOT_BOX) {
            BoxItem *box = (BoxItem *)g_ptr_array_index(view->boxes, view->primary_index);
            // Resizing past the opposite side can leave the edges swapped. All four are worked out
            // before any is stored: x0 = 120 and x1 = 80 become 80 and 120, whereas storing x0
            // first would leave 80 in both.
            const PageRect r = {fmin(box->x0, box->x1), fmin(box->y0, box->y1),
                                fmax(box->x0, box->x1), fmax(box->y0, box->y1)};
            box->x0 = r.x0;
            box->y0 = r.y0;
            box->x1 = r.x1;
            box->y1 = r.y1;
            annot_touch_item(view, ANNOT_BOX, view->primary_index);
        }
        if (handle == HANDLE_MOVE)
            selection_move_to_page(view);
    }
    annot_transform_end(view);
    docview_queue_canvas_draw(view);
}

void tools_handle_release(DocView *view)
{
    // A click that stayed within the slop still has its undo step due; it is dropped here.
    view->transform_undo_due = 0;
    if (view->drag_handle == HANDLE_MOVE && selection_count(view) > 1)
        release_group(view);
    else
        release_single(view);
}

/* ---- snapshots of the dragged item ---- */

void annot_transform_begin(DocView *view)
{
    if (!view)
        return;
    // Frees the copies of an earlier drag before new pointers overwrite them.
    annot_transform_end(view);
    view->transform_undo_due = 1;
    if (view->primary_kind == ANNOT_INK &&
        annot_item_exists(view, ANNOT_INK, view->primary_index)) {
        const InkItem *ink = (const InkItem *)g_ptr_array_index(view->inks, view->primary_index);
        if (ink->points && ink->point_count > 0) {
            // Each point is two doubles, so 3 points copy 6 values. The view owns the copy until
            // annot_transform_end; an empty stroke leaves the pointer null and the count 0.
            view->drag_orig_points = (double *)g_memdup2(
                ink->points, sizeof(double) * 2 * (gsize)ink->point_count);
            view->drag_orig_point_count = ink->point_count;
        }
    } else if (view->primary_kind == ANNOT_MARKUP &&
               annot_item_exists(view, ANNOT_MARKUP, view->primary_index)) {
        const MarkupItem *markup =
            (const MarkupItem *)g_ptr_array_index(view->markups, view->primary_index);
        if (markup->rects && markup->rect_count > 0) {
            view->drag_orig_rects = (PageRect *)g_memdup2(
                markup->rects, sizeof(PageRect) * (gsize)markup->rect_count);
            view->drag_orig_rect_count = markup->rect_count;
        }
    }
}

void annot_transform_end(DocView *view)
{
    if (!view)
        return;
    // The pointers are nulled as they are freed, so calling this again with nothing held does no
    // harm. It leaves transform_undo_due alone.
    g_clear_pointer(&view->drag_orig_points, g_free);
    view->drag_orig_point_count = 0;
    g_clear_pointer(&view->drag_orig_rects, g_free);
    view->drag_orig_rect_count = 0;
}

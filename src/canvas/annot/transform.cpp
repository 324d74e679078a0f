#include "canvas/annot/transform.h"

#include <math.h>

#include <vector>

#include "canvas/annot/annot.h"
#include "canvas/annot/history.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "worker/annot_turn.h"

/* ---- handles ---- */

/* The resize handles as unit positions on the box, relative to its centre,
 * in half widths and half heights of its own turned frame. */
static constexpr int8_t HANDLE_UNITS[ANNOT_RESIZE_HANDLES][2] = {
    {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

void annot_handle_points(double x0, double y0, double x1, double y1, float angle,
                         bool with_handles, bool with_rotate, double *points, int32_t *count)
{
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const double hw = (x1 - x0) / 2, hh = (y1 - y0) / 2;
    const float s = sinf(angle), c = cosf(angle);
    int32_t n = 0;
    if (with_handles) {
        for (const auto &unit : HANDLE_UNITS) {
            points[2 * n] = cx + unit[0] * hw * c - unit[1] * hh * s;
            points[2 * n + 1] = cy + unit[0] * hw * s + unit[1] * hh * c;
            n++;
        }
    }
    if (with_rotate) {
        points[2 * n] = cx + (hh + ANNOT_ROTATE_HANDLE_GAP) * s;
        points[2 * n + 1] = cy - (hh + ANNOT_ROTATE_HANDLE_GAP) * c;
        n++;
    }
    *count = n;
}

const char *annot_resize_cursor_name(int32_t handle, float angle, int32_t rotation)
{
    if (handle < 0 || handle >= ANNOT_RESIZE_HANDLES)
        return "move";
    /* The direction from the centre to the handle on screen, as a line (so
     * modulo a half turn). */
    double theta = rotation * G_PI / 2 + (45.0 * handle + 225.0) * G_PI / 180 + angle;
    theta = fmod(theta, G_PI);
    if (theta < 0)
        theta += G_PI;
    if (theta < G_PI / 8 || theta >= 7 * G_PI / 8)
        return "ew-resize";
    if (theta < 3 * G_PI / 8)
        return "nwse-resize";
    if (theta < 5 * G_PI / 8)
        return "ns-resize";
    return "nesw-resize";
}

/* ---- resizing and turning by a drag ---- */

PageRect annot_resize_box(const PageRect *start, float angle, int32_t handle, double dx,
                          double dy)
{
    const double cx = (start->x0 + start->x1) / 2, cy = (start->y0 + start->y1) / 2;
    const double w = start->x1 - start->x0, h = start->y1 - start->y0;
    const double c = cos(angle), s = sin(angle);
    /* The pointer's displacement in the box's own frame. */
    const double u = dx * c + dy * s;
    const double v = dy * c - dx * s;
    double left = -w / 2, right = w / 2, top = -h / 2, bottom = h / 2;
    const bool moves_left = handle == 0 || handle == 6 || handle == 7;
    const bool moves_right = handle == 2 || handle == 3 || handle == 4;
    const bool moves_top = handle == 0 || handle == 1 || handle == 2;
    const bool moves_bottom = handle == 4 || handle == 5 || handle == 6;
    if (moves_left)
        left = fmin(left + u, right - ANNOT_MIN_SIDE);
    if (moves_right)
        right = fmax(right + u, left + ANNOT_MIN_SIDE);
    if (moves_top)
        top = fmin(top + v, bottom - ANNOT_MIN_SIDE);
    if (moves_bottom)
        bottom = fmax(bottom + v, top + ANNOT_MIN_SIDE);
    /* The new centre, turned back into the page. */
    double ncx, ncy;
    annot_turn_point(cx, cy, c, s, cx + (left + right) / 2, cy + (top + bottom) / 2, &ncx, &ncy);
    const double nhw = (right - left) / 2, nhh = (bottom - top) / 2;
    return {ncx - nhw, ncy - nhh, ncx + nhw, ncy + nhh};
}

float annot_rotation_angle(const PageRect *start, float start_angle, double anchor_x,
                           double anchor_y, double x, double y)
{
    const double cx = (start->x0 + start->x1) / 2, cy = (start->y0 + start->y1) / 2;
    const double turn = atan2(y - cy, x - cx) - atan2(anchor_y - cy, anchor_x - cx);
    return start_angle + (float)turn;
}

float annot_quarter_turn(float angle)
{
    double turned = fmod((double)angle + G_PI / 2, 2 * G_PI);
    if (turned < 0)
        turned += 2 * G_PI;
    if (turned < 0.0001 || fabs(turned - 2 * G_PI) < 0.0001)
        turned = 0;
    return (float)turned;
}

/* ---- the items of a view ---- */

static InkItem *ink_at(DocView *view, int32_t index)
{
    return annot_item_exists(view, ANNOT_INK, index)
               ? (InkItem *)g_ptr_array_index(view->inks, index)
               : nullptr;
}

static BoxItem *box_at(DocView *view, int32_t index)
{
    return annot_item_exists(view, ANNOT_BOX, index)
               ? (BoxItem *)g_ptr_array_index(view->boxes, index)
               : nullptr;
}

static bool box_turns(const BoxItem *box)
{
    return box->subtype == BOX_FREETEXT || box->subtype == BOX_IMAGE;
}

bool annot_item_has_handles(DocView *view, AnnotKind kind, int32_t index)
{
    if (kind == ANNOT_INK)
        return ink_at(view, index) != nullptr;
    const BoxItem *box = kind == ANNOT_BOX ? box_at(view, index) : nullptr;
    return box && box_turns(box);
}

/* ---- resizing and turning the primary item ---- */

/* A coordinate of the start bounds [start, start + extent] mapped into
 * [to0, to1]. A start extent of (about) nothing has no places to keep: the
 * two points of a line go to the two ends, any other number to the middle. */
static double map_point_coord(double value, double start, double extent, double to0, double to1,
                              int32_t i, int32_t count)
{
    if (extent > 0.0001)
        return (value - start) / extent * (to1 - to0) + to0;
    if (count == 2)
        return i == 0 ? to0 : to1;
    return (to0 + to1) / 2;
}

/* The same for an edge of a markup rectangle; without an extent every edge
 * goes to the start of the new range. */
static double map_edge(double value, double start, double extent, double to0, double to1)
{
    return extent > 0.0001 ? (value - start) / extent * (to1 - to0) + to0 : to0;
}

void annot_resize_to(DocView *view, double x0, double y0, double x1, double y1)
{
    if (!view || !annot_item_exists(view, view->primary_kind, view->primary_index))
        return;
    const AnnotKind kind = view->primary_kind;
    const int32_t index = view->primary_index;
    const PageRect start = view->drag_start_bounds;
    const double w = start.x1 - start.x0, h = start.y1 - start.y0;
    const bool changed = fabs(x0 - start.x0) > 0.01 || fabs(y0 - start.y0) > 0.01 ||
                         fabs(x1 - start.x1) > 0.01 || fabs(y1 - start.y1) > 0.01;
    if (kind == ANNOT_INK) {
        InkItem *ink = ink_at(view, index);
        const int32_t n = ink->point_count;
        if (!view->drag_orig_points || view->drag_orig_point_count != n || !ink->points)
            return;
        if (changed)
            annot_touch_item(view, kind, index);
        const double *orig = view->drag_orig_points;
        for (int32_t i = 0; i < n; i++) {
            ink->points[2 * i] = map_point_coord(orig[2 * i], start.x0, w, x0, x1, i, n);
            ink->points[2 * i + 1] = map_point_coord(orig[2 * i + 1], start.y0, h, y0, y1, i, n);
        }
    } else if (kind == ANNOT_MARKUP) {
        MarkupItem *markup = (MarkupItem *)g_ptr_array_index(view->markups, index);
        if (!view->drag_orig_rects || view->drag_orig_rect_count != markup->rect_count ||
            !markup->rects)
            return;
        if (changed)
            annot_touch_item(view, kind, index);
        for (int32_t i = 0; i < markup->rect_count; i++) {
            const PageRect &o = view->drag_orig_rects[i];
            markup->rects[i] = {map_edge(o.x0, start.x0, w, x0, x1),
                                map_edge(o.y0, start.y0, h, y0, y1),
                                map_edge(o.x1, start.x0, w, x0, x1),
                                map_edge(o.y1, start.y0, h, y0, y1)};
        }
    } else {
        if (changed)
            annot_touch_item(view, kind, index);
        BoxItem *box = box_at(view, index);
        box->x0 = fmin(x0, x1);
        box->y0 = fmin(y0, y1);
        box->x1 = fmax(x0, x1);
        box->y1 = fmax(y0, y1);
    }
}

void annot_set_angle(DocView *view, float angle)
{
    if (!view)
        return;
    if (InkItem *ink = view->primary_kind == ANNOT_INK ? ink_at(view, view->primary_index)
                                                       : nullptr)
        ink->angle = angle;
    else if (BoxItem *box = view->primary_kind == ANNOT_BOX ? box_at(view, view->primary_index)
                                                            : nullptr)
        box->angle = angle;
    else
        return;
    annot_touch_item(view, view->primary_kind, view->primary_index);
}

/* ---- quarter turns ---- */

bool annot_can_rotate(DocView *view)
{
    const int32_t count = selection_count(view);
    if (count > 1) {
        for (int32_t i = 0; i < count; i++) {
            const AnnotSelPair pair = view->sel_pairs[i];
            if ((pair.kind == ANNOT_INK || pair.kind == ANNOT_BOX) &&
                annot_item_exists(view, pair.kind, pair.index))
                return true;
        }
        return false;
    }
    if (count == 0)
        return false;
    if (view->primary_kind == ANNOT_INK) {
        const InkItem *ink = ink_at(view, view->primary_index);
        return ink && ink->points && ink->point_count >= 1;
    }
    const BoxItem *box = view->primary_kind == ANNOT_BOX ? box_at(view, view->primary_index)
                                                         : nullptr;
    return box && box_turns(box);
}

/* The turn of a quarter clockwise, as cosine and sine. */
constexpr double QUARTER_COS = 0, QUARTER_SIN = 1;

static void turn_points(double *points, int32_t count, double cx, double cy, double c, double s)
{
    for (int32_t i = 0; points && i < count; i++)
        annot_turn_point(cx, cy, c, s, points[2 * i], points[2 * i + 1], &points[2 * i],
                         &points[2 * i + 1]);
}

/* A rectangle or an ellipse is drawn from its two corners and keeps its
 * angle through a quarter turn; any other stroke takes its angle into its
 * points first. */
static void fold_angle_unless_shape(InkItem *ink)
{
    if (ink->shape == SHAPE_SQUARE || ink->shape == SHAPE_CIRCLE || ink->angle == 0 ||
        !ink->points)
        return;
    double cx, cy;
    annot_turn_centre(ink->points, ink->point_count, &cx, &cy);
    turn_points(ink->points, ink->point_count, cx, cy, cos((double)ink->angle),
                sin((double)ink->angle));
    ink->angle = 0;
}

/* After a turn: the annotations count as changed, no handle is held, and
 * the canvas shows the turned items. */
static void finish_turn(DocView *view)
{
    annot_mark_changed(view);
    view->drag_handle = HANDLE_NONE;
    view->handle_drag_active = 0;
    docview_queue_canvas_draw(view);
}

void annot_rotate_one(DocView *view)
{
    if (!view)
        return;
    const AnnotKind kind = view->primary_kind;
    const int32_t index = view->primary_index;
    if (InkItem *ink = kind == ANNOT_INK ? ink_at(view, index) : nullptr) {
        if (!ink->points || ink->point_count < 1)
            return;
        annot_undo_push(view);
        annot_touch_item(view, kind, index);
        fold_angle_unless_shape(ink);
        double cx, cy;
        annot_turn_centre(ink->points, ink->point_count, &cx, &cy);
        turn_points(ink->points, ink->point_count, cx, cy, QUARTER_COS, QUARTER_SIN);
    } else if (BoxItem *box = kind == ANNOT_BOX ? box_at(view, index) : nullptr) {
        annot_undo_push(view);
        annot_touch_item(view, kind, index);
        box->angle = annot_quarter_turn(box->angle);
    } else {
        return;
    }
    finish_turn(view);
}

void annot_rotate_group(DocView *view)
{
    double gx0, gy0, gx1, gy1;
    int32_t page;
    if (!view || !selection_group_bounds(view, &gx0, &gy0, &gx1, &gy1, &page) ||
        (!selection_has_kind(view, ANNOT_INK) && !selection_has_kind(view, ANNOT_BOX)))
        return;
    annot_undo_push(view);
    const double cx = (gx0 + gx1) / 2, cy = (gy0 + gy1) / 2;
    for (int32_t i = 0; i < view->sel_pair_count; i++) {
        const AnnotSelPair pair = view->sel_pairs[i];
        if (InkItem *ink = pair.kind == ANNOT_INK ? ink_at(view, pair.index) : nullptr) {
            annot_touch_item(view, pair.kind, pair.index);
            fold_angle_unless_shape(ink);
            turn_points(ink->points, ink->point_count, cx, cy, QUARTER_COS, QUARTER_SIN);
        } else if (BoxItem *box = pair.kind == ANNOT_BOX ? box_at(view, pair.index) : nullptr) {
            annot_touch_item(view, pair.kind, pair.index);
            /* The box's centre turns; its width and height stay. */
            const double bx = (box->x0 + box->x1) / 2, by = (box->y0 + box->y1) / 2;
            double nx, ny;
            annot_turn_point(cx, cy, QUARTER_COS, QUARTER_SIN, bx, by, &nx, &ny);
            box->x0 += nx - bx;
            box->x1 += nx - bx;
            box->y0 += ny - by;
            box->y1 += ny - by;
            if (box_turns(box))
                box->angle = annot_quarter_turn(box->angle);
        }
    }
    finish_turn(view);
}

void annot_rotate_selection(DocView *view)
{
    if (!annot_can_rotate(view))
        return;
    if (selection_count(view) == 1)
        annot_rotate_one(view);
    else
        annot_rotate_group(view);
}

/* ---- carrying moved items onto another page ---- */

/* The shift that brings [lo, hi] inside [0, extent]: its start to 0 when it
 * is wider or starts before 0, else its end to extent when it passes it. */
static double shift_inside(double lo, double hi, double extent)
{
    if (hi - lo > extent || lo < 0)
        return -lo;
    if (hi > extent)
        return extent - hi;
    return 0;
}

/* Pages placed this far down are off the canvas (single-page mode). */
constexpr double OFF_CANVAS_FROM_Y = 1e8;

/* The page whose canvas rectangle holds (x, y), else the nearest one (the
 * first of equal distances); pages off the canvas are skipped. *inside tells
 * which. -1 when no page is on the canvas. */
static int32_t page_for_drop(DocView *view, double x, double y, bool *inside)
{
    int32_t best = -1;
    double best_d2 = 0;
    for (int32_t p = 0; p < view->page_count; p++) {
        const PageSlot &slot = view->pages[p];
        if (slot.y >= OFF_CANVAS_FROM_Y)
            continue;
        const double dx = fmax(fmax(slot.x - x, 0.0), x - (slot.x + slot.disp_width));
        const double dy = fmax(fmax(slot.y - y, 0.0), y - (slot.y + slot.disp_height));
        const double d2 = dx * dx + dy * dy;
        if (best < 0 || d2 < best_d2) {
            best = p;
            best_d2 = d2;
        }
    }
    *inside = best >= 0 && best_d2 == 0;
    return best;
}

/* The displacement in page points that keeps an item of page from in its
 * place on the canvas once it belongs to page to: the canvas offset of from's
 * origin from to's top-left corner, turned back into to's points. */
static void carry_offset(DocView *view, int32_t from, int32_t to, double *dx, double *dy)
{
    double ox, oy;
    docview_page_point_to_canvas(view, from, 0, 0, &ox, &oy);
    const PageSlot &target = view->pages[to];
    page_unrot_point(view->rotation, target.width_pt, target.height_pt,
                     (ox - target.x) / view->scale, (oy - target.y) / view->scale, dx, dy);
}

static void move_ink(InkItem *ink, double dx, double dy, int32_t page)
{
    for (int32_t i = 0; ink->points && i < ink->point_count; i++) {
        ink->points[2 * i] += dx;
        ink->points[2 * i + 1] += dy;
    }
    ink->page = page;
    if (ink->from_document)
        ink->modified = 1;
}

bool selection_move_to_page(DocView *view)
{
    if (!view || !view->pages || view->page_count <= 0 || view->scale <= 0 ||
        selection_count(view) == 0)
        return false;

    /* The strokes and boxes of the first item's page, with the union of
     * their turned bounds. */
    std::vector<AnnotSelPair> carried;
    int32_t from = -1;
    PageRect all = {};
    for (int32_t i = 0; i < view->sel_pair_count; i++) {
        const AnnotSelPair pair = view->sel_pairs[i];
        double x0, y0, x1, y1;
        float angle;
        int32_t page;
        if ((pair.kind != ANNOT_INK && pair.kind != ANNOT_BOX) ||
            !annot_item_bounds(view, pair.kind, pair.index, &x0, &y0, &x1, &y1, &angle, &page))
            continue;
        if (from < 0)
            from = page;
        if (page != from)
            continue;
        const PageRect turned = annot_turn_box({x0, y0, x1, y1}, angle);
        if (carried.empty())
            all = turned;
        all = {fmin(all.x0, turned.x0), fmin(all.y0, turned.y0), fmax(all.x1, turned.x1),
               fmax(all.y1, turned.y1)};
        carried.push_back(pair);
    }
    if (carried.empty() || from < 0 || from >= view->page_count)
        return false;

    bool inside = false;
    const int32_t to = page_for_drop(view, view->drag_pos_x, view->drag_pos_y, &inside);
    if (to < 0 || (inside && to == from))
        return false;
    double dx = 0, dy = 0;
    if (to != from)
        carry_offset(view, from, to, &dx, &dy);
    const PageSlot &target = view->pages[to];
    dx += shift_inside(all.x0 + dx, all.x1 + dx, target.width_pt);
    dy += shift_inside(all.y0 + dy, all.y1 + dy, target.height_pt);
    if (to == from && fabs(dx) < 1e-9 && fabs(dy) < 1e-9)
        return false;

    bool of_document = false;
    for (const AnnotSelPair &pair : carried) {
        if (pair.kind == ANNOT_BOX) {
            BoxItem *box = box_at(view, pair.index);
            box->x0 += dx;
            box->x1 += dx;
            box->y0 += dy;
            box->y1 += dy;
            box->page = to;
            if (box->from_document)
                box->modified = of_document = true;
            continue;
        }
        InkItem *ink = ink_at(view, pair.index);
        move_ink(ink, dx, dy, to);
        of_document |= ink->from_document != 0;
        if (!ink->from_document || ink->objnum <= 0 || to == from)
            continue;
        /* The other strokes of the same ink annotation go with it. */
        for (guint j = 0; j < view->inks->len; j++) {
            InkItem *other = (InkItem *)g_ptr_array_index(view->inks, j);
            if (other->page == from && other->objnum == ink->objnum &&
                !selection_contains(view, ANNOT_INK, (int32_t)j))
                move_ink(other, dx, dy, to);
        }
    }

    /* Markup stays on its page and leaves the selection. */
    for (int32_t i = view->sel_pair_count - 1; i >= 0; i--)
        if (view->sel_pairs[i].kind == ANNOT_MARKUP)
            selection_toggle(view, ANNOT_MARKUP, view->sel_pairs[i].index);

    if (of_document) {
        docview_request_render_now(view, from);
        if (to != from)
            docview_request_render_now(view, to);
    }
    docview_queue_canvas_draw(view);
    return true;
}

/*
 * Finds the item under a page point and the area that items cover. Strokes are hit by distance to
 * what they draw, boxes and markup by containment. For a turned stroke or box the point is turned
 * back by the item's angle, so the stored coordinates can be used as they are. The bounds
 * functions build on one unrotated rectangle and angle for each item, and only
 * selection_group_bounds applies that angle. Items are addressed by list index, so the results
 * hold only until the lists change.
 */
#include "canvas/annot/hit_test.h"

#include <glib.h>
#include <math.h>

#include "canvas/annot/item_selection.h"
#include "canvas/docview.h"
#include "worker/annot_turn.h"

/* Below this an angle counts as none. */
constexpr double ANGLE_EPSILON = 0.001;
/* The segments of the polygon that stands for an ellipse's outline; the gap
 * to the true curve stays under a hundredth of the larger radius. */
constexpr int32_t ELLIPSE_SEGMENTS = 96;
// Serves both as the start value of the minimum searches and as the answer for an item without a
// drawable path. It lies far above ANNOT_HIT_DISTANCE, so such an item is not hit.
constexpr double FAR_AWAY = 1e9;

// Projects the point onto the line through a and b and clamps the foot to the segment. For the
// segment (0,0)-(10,0), the point (5,3) gives t = 0.5 and distance 3, while (14,3) gives t = 1.4,
// clamped to 1, and distance 5 from the end.
double seg_distance(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double length2 = dx * dx + dy * dy;
    // Both ends coincide here, and the division below would be by zero.
    if (length2 <= 0)
        return hypot(px - ax, py - ay);
    double t = CLAMP(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0);
    return hypot(px - (ax + t * dx), py - (ay + t * dy));
}

/* Distance to the outline of the ellipse inscribed in the box of a and b. */
static double ellipse_distance(double px, double py, double ax, double ay, double bx, double by)
{
    double cx = (ax + bx) / 2, cy = (ay + by) / 2;
    double rx = fabs(bx - ax) / 2, ry = fabs(by - ay) / 2;
    double best = FAR_AWAY;
    // The polygon starts at angle 0, the rightmost point of the ellipse. The loop includes
    // ELLIPSE_SEGMENTS itself, so its last edge comes back to this point and closes the outline.
    double x0 = cx + rx, y0 = cy;
    for (int32_t i = 1; i <= ELLIPSE_SEGMENTS; i++) {
        double t = 2 * G_PI * i / ELLIPSE_SEGMENTS;
        double x1 = cx + rx * cos(t), y1 = cy + ry * sin(t);
        best = MIN(best, seg_distance(px, py, x0, y0, x1, y1));
        x0 = x1;
        y0 = y1;
    }
    return best;
}

double inkitem_distance(const InkItem *ink, double x, double y)
{
    if (!ink || !ink->points || ink->point_count < 1)
        return FAR_AWAY;
    const double *p = ink->points;
    int32_t n = ink->point_count;
    // Turning the point by the negative angle about the item's centre gives the same distance as
    // turning the whole path, with one point to compute instead of n.
    if (fabs(ink->angle) > ANGLE_EPSILON) {
        double cx, cy;
        annot_turn_centre(p, n, &cx, &cy);
        annot_turn_point(cx, cy, cosf(-ink->angle), sinf(-ink->angle), x, y, &x, &y);
    }
    if (n < 2)
        return FAR_AWAY;
    double half = ink->width / 2;
    double best = FAR_AWAY;
    // Measures from the edge of the line instead of its middle: with a width of 4, a point 5 away
    // from the path is at distance 3, and one on the line itself is at 0.
    auto take = [&](double d) { best = MIN(best, MAX(d - half, 0.0)); };
    // The first two points are opposite corners, in any order. Only the four edges count, so a
    // point deep inside a large rectangle is far from it.
    if (ink->shape == SHAPE_SQUARE) {
        double x0 = p[0], y0 = p[1], x1 = p[2], y1 = p[3];
        take(seg_distance(x, y, x0, y0, x1, y0));
        take(seg_distance(x, y, x1, y0, x1, y1));
        take(seg_distance(x, y, x1, y1, x0, y1));
        take(seg_distance(x, y, x0, y1, x0, y0));
        return best;
    }
    if (ink->shape == SHAPE_CIRCLE) {
        take(ellipse_distance(x, y, p[0], p[1], p[2], p[3]));
        return best;
    }
    for (int32_t i = 0; i + 1 < n; i++)
        take(seg_distance(x, y, p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3]));
    // Adds the edge from the last point back to the first. With two points it would only repeat
    // the segment already measured.
    if (ink->shape == SHAPE_POLYGON && n > 2)
        take(seg_distance(x, y, p[2 * n - 2], p[2 * n - 1], p[0], p[1]));
    return best;
}

// The stored corners may come in either order, but rect_contains needs the smaller coordinate
// first.
static PageRect box_rect(const BoxItem *box)
{
    return {MIN(box->x0, box->x1), MIN(box->y0, box->y1), MAX(box->x0, box->x1),
            MAX(box->y0, box->y1)};
}

static bool rect_contains(PageRect r, double x, double y)
{
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

static PageRect normalised(PageRect r)
{
    return {MIN(r.x0, r.x1), MIN(r.y0, r.y1), MAX(r.x0, r.x1), MAX(r.y0, r.y1)};
}

bool boxitem_contains_point(const BoxItem *box, double x, double y)
{
    if (!box)
        return false;
    // Take a 20 by 10 box centred on the origin and turned a quarter: the point (0,8) is turned
    // back onto the x axis, 8 from the centre, and so lies inside the half width of 10.
    if (fabs(box->angle) > ANGLE_EPSILON) {
        double cx = (box->x0 + box->x1) / 2, cy = (box->y0 + box->y1) / 2;
        annot_turn_point(cx, cy, cos(-box->angle), sin(-box->angle), x, y, &x, &y);
    }
    return rect_contains(box_rect(box), x, y);
}

template <typename Item> static Item *item_at(GPtrArray *list, guint i)
{
    return (Item *)g_ptr_array_index(list, i);
}

int32_t ink_nearest_at(DocView *view, int32_t page, double x, double y)
{
    int32_t found = -1;
    // Starting from the limit makes one strict comparison do two jobs: a stroke at exactly 6.0 is
    // no hit, and a later stroke at the same distance does not replace an earlier one.
    double best = ANNOT_HIT_DISTANCE;
    for (guint i = 0; view && view->inks && i < view->inks->len; i++) {
        const InkItem *ink = item_at<InkItem>(view->inks, i);
        if (ink->page != page)
            continue;
        double d = inkitem_distance(ink, x, y);
        if (d < best) {
            best = d;
            found = (int32_t)i;
        }
    }
    return found;
}

int32_t boxitem_at(DocView *view, int32_t page, double x, double y)
{
    for (guint i = 0; view && view->boxes && i < view->boxes->len; i++) {
        const BoxItem *box = item_at<BoxItem>(view->boxes, i);
        if (box->page == page && boxitem_contains_point(box, x, y))
            return (int32_t)i;
    }
    return -1;
}

int32_t markup_item_at(DocView *view, int32_t page, double x, double y)
{
    for (guint i = 0; view && view->markups && i < view->markups->len; i++) {
        const MarkupItem *markup = item_at<MarkupItem>(view->markups, i);
        if (markup->page != page || !markup->rects)
            continue;
        // A markup item can have several rectangles, and the gaps between them do not count as
        // part of it.
        for (int32_t r = 0; r < markup->rect_count; r++)
            if (rect_contains(normalised(markup->rects[r]), x, y))
                return (int32_t)i;
    }
    return -1;
}

int32_t annot_hit_test(DocView *view, int32_t page, double x, double y, AnnotKind *kind)
{
    // Any box under the point wins, even when a stroke passes closer to it, because the two
    // results are not compared.
    int32_t index = boxitem_at(view, page, x, y);
    if (index >= 0) {
        *kind = ANNOT_BOX;
        return index;
    }
    index = ink_nearest_at(view, page, x, y);
    if (index >= 0) {
        *kind = ANNOT_INK;
        return index;
    }
    *kind = ANNOT_NONE;
    return -1;
}

int32_t annot_item_page(DocView *view, AnnotKind kind, int32_t index)
{
    // This check has to come before the list access, since g_ptr_array_index does not check its
    // index.
    if (!annot_item_exists(view, kind, index))
        return -1;
    GPtrArray *list = annot_list(view, kind);
    switch (kind) {
    case ANNOT_INK: return item_at<InkItem>(list, index)->page;
    case ANNOT_MARKUP: return item_at<MarkupItem>(list, index)->page;
    default: return item_at<BoxItem>(list, index)->page;
    }
}

/* The unrotated bounds of one item with its angle; false without points or
 * rectangles. */
static bool ink_bounds(const InkItem *ink, PageRect *r, float *angle)
{
    if (!ink->points || ink->point_count < 1)
        return false;
    // Starts from the first point, so a single point gives a rectangle of no size, which still
    // counts as bounds. The line width is not included.
    const double *p = ink->points;
    *r = {p[0], p[1], p[0], p[1]};
    for (int32_t i = 1; i < ink->point_count; i++)
        *r = {MIN(r->x0, p[2 * i]), MIN(r->y0, p[2 * i + 1]), MAX(r->x1, p[2 * i]),
              MAX(r->y1, p[2 * i + 1])};
    *angle = ink->angle;
    return true;
}

static bool markup_bounds(const MarkupItem *markup, PageRect *r, float *angle)
{
    if (!markup->rects || markup->rect_count < 1)
        return false;
    *r = normalised(markup->rects[0]);
    for (int32_t i = 1; i < markup->rect_count; i++) {
        PageRect n = normalised(markup->rects[i]);
        *r = {MIN(r->x0, n.x0), MIN(r->y0, n.y0), MAX(r->x1, n.x1), MAX(r->y1, n.y1)};
    }
    *angle = 0;
    return true;
}

static bool box_bounds(const BoxItem *box, PageRect *r, float *angle)
{
    *r = box_rect(box);
    *angle = box->angle;
    return true;
}

// Picks the bounds function by kind. On false, r and angle may be unset, so callers must not read
// them.
static bool item_bounds(DocView *view, AnnotKind kind, int32_t index, PageRect *r, float *angle)
{
    if (!annot_item_exists(view, kind, index))
        return false;
    GPtrArray *list = annot_list(view, kind);
    switch (kind) {
    case ANNOT_INK: return ink_bounds(item_at<InkItem>(list, index), r, angle);
    case ANNOT_MARKUP: return markup_bounds(item_at<MarkupItem>(list, index), r, angle);
    default: return box_bounds(item_at<BoxItem>(list, index), r, angle);
    }
}

bool annot_item_bounds(DocView *view, AnnotKind kind, int32_t index, double *x0, double *y0,
                       double *x1, double *y1, float *angle, int32_t *page)
{
    PageRect r;
    float a;
    // On failure the function leaves before writing any of the caller's outputs.
    if (!item_bounds(view, kind, index, &r, &a))
        return false;
    *x0 = r.x0;
    *y0 = r.y0;
    *x1 = r.x1;
    *y1 = r.y1;
    *angle = a;
    *page = annot_item_page(view, kind, index);
    return true;
}

bool annot_item_box(DocView *view, AnnotKind kind, int32_t index, double *x0, double *y0,
                    double *x1, double *y1, float *angle, int32_t *page)
{
    return annot_item_bounds(view, kind, index, x0, y0, x1, y1, angle, page);
}

bool annot_primary_bounds(DocView *view, double *x0, double *y0, double *x1, double *y1,
                          int32_t *page)
{
    if (!view || !annot_item_exists(view, view->primary_kind, view->primary_index))
        return false;
    PageRect r;
    float angle;
    // The corners are passed on unsorted, so x0 may be greater than x1 here, unlike in
    // annot_item_bounds.
    if (view->primary_kind == ANNOT_BOX) {
        const BoxItem *box = item_at<BoxItem>(view->boxes, view->primary_index);
        r = {box->x0, box->y0, box->x1, box->y1};
    } else if (!item_bounds(view, view->primary_kind, view->primary_index, &r, &angle)) {
        return false;
    }
    *x0 = r.x0;
    *y0 = r.y0;
    *x1 = r.x1;
    *y1 = r.y1;
    *page = annot_item_page(view, view->primary_kind, view->primary_index);
    return true;
}

static void rect_union(PageRect *into, bool *any, PageRect r)
{
    // The first rectangle is taken as it is. A union with the zeroed start value would pull in the
    // page origin: x from 100 to 200 would become 0 to 200.
    if (!*any)
        *into = r;
    else
        *into = {MIN(into->x0, r.x0), MIN(into->y0, r.y0), MAX(into->x1, r.x1),
                 MAX(into->y1, r.y1)};
    *any = true;
}

bool selection_group_bounds(DocView *view, double *x0, double *y0, double *x1, double *y1,
                            int32_t *page)
{
    if (!view)
        return false;
    // Brings the pair list in line with the primary item before it is walked.
    selection_sync_primary(view);
    PageRect group = {};
    bool any = false;
    int32_t group_page = -1;
    for (int32_t i = 0; i < view->sel_pair_count; i++) {
        AnnotSelPair pair = view->sel_pairs[i];
        PageRect r;
        float angle;
        if (!item_bounds(view, pair.kind, pair.index, &r, &angle))
            continue;
        int32_t item_page = annot_item_page(view, pair.kind, pair.index);
        // The first item with bounds fixes the page, since coordinates of different pages cannot
        // be joined in one rectangle.
        if (!any)
            group_page = item_page;
        else if (item_page != group_page)
            continue;
        // Each item is turned by its own angle before joining, because the unrotated rectangle of
        // a turned item need not cover it.
        rect_union(&group, &any, annot_turn_box(r, angle));
    }
    if (!any)
        return false;
    *x0 = group.x0;
    *y0 = group.y0;
    *x1 = group.x1;
    *y1 = group.y1;
    *page = group_page;
    return true;
}

bool cliplist_bounds(const ClipEntry *entries, int32_t count, double *x, double *y, double *w,
                     double *h)
{
    PageRect all = {};
    bool any = false;
    for (int32_t i = 0; entries && i < count; i++) {
        const ClipEntry *e = &entries[i];
        PageRect r;
        float angle;
        // An entry counts only if the pointer for its kind is set and that item has bounds. The
        // angle is fetched but not used, so turned items count with their unrotated size.
        bool valid = (e->kind == ANNOT_INK && e->ink && ink_bounds(e->ink, &r, &angle)) ||
                     (e->kind == ANNOT_MARKUP && e->markup &&
                      markup_bounds(e->markup, &r, &angle)) ||
                     (e->kind == ANNOT_BOX && e->box && box_bounds(e->box, &r, &angle));
        if (valid)
            rect_union(&all, &any, r);
    }
    if (!any)
        return false;
    *x = all.x0;
    *y = all.y0;
    *w = all.x1 - all.x0;
    *h = all.y1 - all.y0;
    return true;
}

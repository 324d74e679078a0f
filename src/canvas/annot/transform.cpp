#include "canvas/annot/transform.h"

#include <math.h>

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

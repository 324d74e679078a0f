/* The scale of a view: its limits and steps, the fit modes, the anchor kept
 * across a zoom, rotation and the layout modes. Main thread only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/docview.h"

constexpr float ZOOM_MIN_SCALE = 0.1f;
constexpr float ZOOM_MAX_SCALE = 85.333336f;
/* The largest side of one page bitmap in device pixels: a page larger than
 * that at its zoom keeps a softer bitmap of the whole page and a sharp one of
 * what is shown of it. */
constexpr double ZOOM_MAX_PAGE_PIXELS = 4000.0;
/* The most device pixels of the softer whole bitmap of such a page (12 MB):
 * it shows only until the sharp part of what moves into view arrives, and
 * each page prefetched around it holds one. */
constexpr double ZOOM_SOFT_PAGE_AREA = 3.0e6;
/* The scale zoom out falls back to when no step is smaller: 10 % (a scale
 * already below it stays). */
constexpr float ZOOM_STEP_OUT_FLOOR = 0.13333334f;
/* Margins of the fit modes around the page (or pair), in pixels. */
constexpr double ZOOM_FIT_MARGIN = 24.0;
/* Settle delays: wheel zoom, and the re-fit after the last width change. */
constexpr int ZOOM_SETTLE_MS = 150;
constexpr int ZOOM_REFIT_SETTLE_MS = 200;
/* Tries of the horizontal centring after fit width, one per frame. */
constexpr int ZOOM_CENTER_TRIES = 5;

/* ---- pure arithmetic ---- */

/* The scale limits every zoom path applies: 0.1 .. 85.333336, whatever the
 * size of the pages. A scale that is not finite becomes the lower limit. */
float zoom_clamp_scale(float scale);

/* The zoom shown for a scale, in per cent, rounded (scale 4/3 is 100). */
int32_t zoom_percent(float scale);

/* The zoom steps, in per cent, ascending. */
extern const int32_t zoom_steps[];
extern const int32_t zoom_step_count;

/* The scale of the next step up / down from scale (before the limits). */
float zoom_step_in(float scale);
float zoom_step_out(float scale);
/* One step in (or out) from scale within the limits: never below (above)
 * scale, which is kept when the limits leave no room to move that way. */
float zoom_step_within(float scale, bool in);

/* The fit-width scale of page for a view width in pixels (in dual mode, the
 * scale at which every pair fits, the widest one filling the width), before
 * the limits (a view smaller than the margins gives the
 * smallest scale). 0 when the width is below 1 pixel or the page is invalid
 * or empty. */
float docview_fit_width_scale_for(DocView *view, int32_t page, double view_width);
/* The fit-page scale of page (its pair in dual mode) for a view size, before
 * the limits; 0 when the size is not positive or the page is invalid. */
float docview_fit_page_scale_for(DocView *view, int32_t page, double view_width,
                                 double view_height);

/* A document point held across a zoom: a page and a point on it in pixels of
 * the turned page at scale 1 (it may lie beside the page, in a gap). */
struct ZoomAnchor {
    int32_t page;
    double x, y;
};

/* The anchor under a canvas point at the view's current scale and layout;
 * page -1 when the view has no pages. */
ZoomAnchor zoom_anchor_at(DocView *view, double canvas_x, double canvas_y);
/* Where the anchor lies on the canvas in the view's current layout. */
void zoom_anchor_position(DocView *view, const ZoomAnchor *anchor, double *canvas_x,
                          double *canvas_y);

/* Sets the scale without a new render generation (old bitmaps are drawn
 * stretched) and lays the pages out again; the canvas point (cx, cy) of the
 * old layout moves to (*new_cx, *new_cy). The scale is taken as given. */
void docview_rescale_about(DocView *view, float scale, double cx, double cy, double *new_cx,
                           double *new_cy);

/* The offset from the turned page's top, in points, of the unrotated line y
 * of a w x h page: the line's topmost point after the turn. */
double zoom_target_offset(int32_t rotation, double w, double h, double y);

/* The eased-scroll factor for a frame at time now after one at last
 * (microseconds): exp(-d / 0.08) for d seconds, one 60-Hz frame when last is
 * unknown or the step is not in (0, 0.5]. */
double zoom_ease_factor(int64_t now, int64_t last);

/* Parses a page number typed by the user ("12", " 7 ", "3rd"): 1 and the
 * page index when digits were read and the number is 1..page_count. */
int32_t zoom_parse_page_number(const char *text, int32_t page_count, int32_t *page);

/* ---- zoom ---- */

/* The zoom core: applies the limits; a new render generation, a relayout with
 * the same point of the anchor page at the top, the scheduling pass. */
void docview_set_scale(DocView *view, float scale);
/* docview_set_scale for a loaded view. */
void docview_zoom_to(DocView *view, float scale);
/* One zoom step up / down; leave fit-width mode. */
void docview_zoom_in(DocView *view);
void docview_zoom_out(DocView *view);
/* Fit-width mode: the anchor page (pair) fills the width, centred. */
void docview_fit_width(DocView *view);
/* The live re-fit while the width changes: the new scale without a new
 * render generation, the anchor point kept at the top. */
void docview_refit_width(DocView *view);
/* The fit-width scale of page for the scrolled window's width, before the
 * limits: 1 and *scale on success. */
int32_t docview_fit_width_scale(DocView *view, int32_t page, float *scale);
/* Fits the whole anchor page (or pair) into the view. */
void docview_fit_page(DocView *view);
/* Ctrl+wheel zoom by dy wheel steps about the widget point (ax, ay) of the
 * canvas; the settle timeout re-renders later. */
void docview_wheel_zoom(DocView *view, double dy, double ax, double ay);
gboolean docview_fit_width_timeout(gpointer view);
gboolean docview_zoom_settle_timeout(gpointer view);
/* A view whose document has just come starts once its page area has a
 * width, in front or behind: at fit width the fit is made for that width,
 * and the current page is centred in it. Nothing while the area has no
 * width yet: its first width calls this again. */
void docview_start_if_sized(DocView *view);
/* "notify::page-size" of the horizontal / vertical adjustment. */
void docview_on_hpage_size(GtkAdjustment *adjustment, GParamSpec *pspec, gpointer view);
void docview_on_vpage_size(GtkAdjustment *adjustment, GParamSpec *pspec, gpointer view);

/* ---- rotation and layout modes ---- */

void docview_set_rotation(DocView *view, int32_t rotation);
void docview_rotate_left(DocView *view);
void docview_rotate_right(DocView *view);
void docview_rotate_to(DocView *view, int32_t rotation);
void docview_set_continuous(DocView *view, int32_t on);
void docview_set_dual(DocView *view, int32_t on);

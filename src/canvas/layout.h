/* Page layout, the maps between page points and canvas pixels, the page at a
 * position, and the scheduling of RENDER requests. Main thread only. */
#pragma once

#include <stdint.h>

#include "canvas/docview.h"
#include "worker/requests.h"

#define LAYOUT_PAGE_GAP 12.0
#define LAYOUT_MAX_CANVAS_HEIGHT 8000000.0
#define LAYOUT_OFF_CANVAS_Y 1e9

/* ---- rotation maps (pure); w, h are the unrotated page size ---- */
void page_rot_point(int32_t rotation, double w, double h, double x, double y, double *dx,
                    double *dy);
void page_unrot_point(int32_t rotation, double w, double h, double dx, double dy, double *x,
                      double *y);
void page_rot_size(int32_t rotation, double w, double h, double *rw, double *rh);
void page_rot_rect(int32_t rotation, double w, double h, double x0, double y0, double x1,
                   double y1, double *rx0, double *ry0, double *rx1, double *ry1);

/* The canvas rectangle (x, y, width, height) of a rectangle of a page. */
void docview_page_rect_to_canvas(DocView *view, int32_t page, const PageRect *rect, double *x,
                                 double *y, double *width, double *height);

/* The scrolled window's adjustments, NULL while the view has none. */
GtkAdjustment *docview_vadjustment(DocView *view);
GtkAdjustment *docview_hadjustment(DocView *view);

/* ---- layout ---- */
void docview_relayout(DocView *view);
void docview_place_overlays(DocView *view);
void docview_place_overlays_if_pages(DocView *view);
int32_t docview_page_at_y(DocView *view, double y);
int32_t docview_page_at_point(DocView *view, double x, double y);
int32_t docview_current_page(DocView *view);

/* ---- render scheduling ---- */

/* The pages before and after the visible ones to prefetch, from the display
 * height of the first visible page. */
void layout_prefetch_counts(double first_page_height, int32_t *before, int32_t *after);

void docview_request_render(DocView *view, int32_t page, int32_t urgent);
void docview_request_render_now(DocView *view, int32_t page);
void docview_request_visible(DocView *view);
/* "value-changed" of the vertical adjustment: the scheduling pass and a
 * redraw. */
void docview_on_vscroll(GtkAdjustment *adjustment, gpointer view);
void docview_invalidate_renders(DocView *view);
void docview_evict_surfaces(DocView *view, int32_t first, int32_t last);
void docview_evict_outside(DocView *view, int32_t first, int32_t last);
int64_t docview_surface_bytes(DocView *view);

/* Stores a render result's pixels in its page slot (the dispatcher checks the
 * document, page range, generation and error first). Takes the pixels over. */
void docview_apply_render(DocView *view, int32_t page, guint8 *pixels, int32_t width,
                          int32_t height, int32_t stride);

/* The whole render sequence for one result of the view's document: clears the
 * page's request marks, drops a stale generation, reports an error ("Unable to
 * render page %d: %s"), refuses a result whose page, size or stride do not
 * fit, and otherwise stores the pixels (moved out of the result) and
 * schedules further pages. Answers 1 when a bitmap was stored. */
int32_t docview_take_render_result(DocView *view, WorkerResult *result);

/* The zoom shown for a scale, in per cent (scale 4/3 is 100). */
int32_t layout_zoom_percent(float scale);
/* The number of decimal digits of n (at least 1). */
int32_t layout_decimal_digits(int32_t n);

/* Page layout, the maps between page points and canvas pixels and the page
 * at a position. Main thread only. */
#pragma once

#include <stdint.h>

#include "canvas/docview.h"

constexpr double LAYOUT_PAGE_GAP = 12.0;
constexpr double LAYOUT_MAX_CANVAS_HEIGHT = 8000000.0;
constexpr double LAYOUT_OFF_CANVAS_Y = 1e9;

/* ---- rotation maps (pure); w, h are the unrotated page size ---- */
void page_rot_point(int32_t rotation, double w, double h, double x, double y, double *dx,
                    double *dy);
void page_unrot_point(int32_t rotation, double w, double h, double dx, double dy, double *x,
                      double *y);
void page_rot_size(int32_t rotation, double w, double h, double *rw, double *rh);
void page_rot_rect(int32_t rotation, double w, double h, double x0, double y0, double x1,
                   double y1, double *rx0, double *ry0, double *rx1, double *ry1);

/* The canvas point of a point of a page (for a valid page; else 0, 0). */
void docview_page_point_to_canvas(DocView *view, int32_t page, double x, double y, double *cx,
                                  double *cy);
/* The canvas rectangle (x, y, width, height) of a rectangle of a page. */
void docview_page_rect_to_canvas(DocView *view, int32_t page, const PageRect *rect, double *x,
                                 double *y, double *width, double *height);

/* The scrolled window's adjustments, nullptr while the view has none. */
GtkAdjustment *docview_vadjustment(DocView *view);
GtkAdjustment *docview_hadjustment(DocView *view);

/* ---- layout ---- */
void docview_relayout(DocView *view);
void docview_place_overlays(DocView *view);
void docview_place_overlays_if_pages(DocView *view);
int32_t docview_page_at_y(DocView *view, double y);
int32_t docview_page_at_point(DocView *view, double x, double y);
int32_t docview_current_page(DocView *view);

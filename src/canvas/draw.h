/* Drawing of the page canvas and the search-hit strip. */
#pragma once

#include <cairo.h>
#include <gtk/gtk.h>

#include "canvas/docview.h"

/* Draws the pages that meet the clip of cr (in canvas coordinates, before
 * the scroll offset is applied by the caller) with all their layers. */
void canvas_draw(GtkDrawingArea *area, cairo_t *cr, int width, int height, gpointer view);
void canvas_draw_hit_strip(GtkDrawingArea *area, cairo_t *cr, int width, int height,
                           gpointer view);

/* The colour of a signature box by its status, first match wins: altered red,
 * unverifiable grey, disallowed or unanalysed changes orange, any other
 * problem amber, OK green. */
void draw_signature_color(const SignatureResult *signature, double rgb[3]);
/* Whether a page bitmap of the given pixel size, made for device_scale
 * device pixels per canvas pixel, is painted pixel for pixel over a display
 * size (both in the bitmap's frame, the display size in canvas pixels): the
 * worker renders the page box rounded outwards, so a bitmap of the current
 * scale is within one device pixel of the display size either way. Any other
 * bitmap (an older scale) is stretched onto the display size. */
bool draw_bitmap_unscaled(int bitmap_width, int bitmap_height, double device_scale,
                          double display_width, double display_height);
/* The corner radius of a selection rectangle: the setting, limited to half
 * its width and half its height. */
double draw_selection_radius(double radius, double width, double height);

/* Adds the closed path of a box of a page (top-left, top-right, bottom-right,
 * bottom-left corner) turned by angle (radians) about its centre, on the
 * canvas. */
void canvas_path_rotated_box(cairo_t *cr, DocView *view, int32_t page, double x0, double y0,
                             double x1, double y1, float angle);

/* One line of text of a multi-line watermark, for canvas_show_text_cb: the
 * context with its font set, the text, the view's scale and the text's width
 * on the canvas. */
struct CanvasTextLine {
    cairo_t *cr;
    const char *text;
    double scale;
    double width;
};
/* Shows the line's text centred on (x, y) of the watermark's own space
 * (points, y upwards). */
void canvas_show_text_cb(double x, double y, void *line);

/* text as it fits max_width in the context's font: whole characters dropped
 * from its end and "..." put after them, until it fits ("..." alone when
 * nothing does). A new string. */
char *draw_fit_text(cairo_t *cr, const char *text, double max_width);

/* The corner radius of a highlight drawn as a w x h pixel rectangle at a
 * scale: a tenth of its height in points, at most 2 points and half its
 * width and height, in pixels. */
double draw_markup_radius(double width, double height, double scale);

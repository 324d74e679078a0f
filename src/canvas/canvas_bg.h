/* The canvas background: the area behind the pages of a tab, painted with
 * nothing (the theme's background), a plain colour or a picture from a file
 * (cover, tile or centre, optionally drifting with the scrolling). The
 * picture is decoded once for all tabs on a GTask thread; a generation
 * counter drops loads that a newer choice has overtaken. The settings and the
 * decoded picture are reached through the ViewHost. Main thread only, but for
 * canvasbg_decode and the geometry. */
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/view_host.h"

/* What lies behind the pages, as the settings store it. */
enum CanvasBgKind : int32_t { CANVAS_BG_THEME = 0, CANVAS_BG_COLOR = 1, CANVAS_BG_PICTURE = 2 };
/* How a picture fills the area. */
enum CanvasBgFit : int32_t { CANVAS_BG_FILL = 0, CANVAS_BG_TILE = 1, CANVAS_BG_CENTER = 2 };

/* A decoded picture is at most this many pixels on its larger side. */
inline constexpr int CANVAS_BG_MAX_SIDE = 3840;
/* Tiles drift at this share of the scrolling speed. */
inline constexpr double CANVAS_BG_TILE_DRIFT = 0.15;

/* ---- geometry (pure) ---- */

/* The parallax of one scroll direction of a view `size` pixels long: with the
 * scroll range r = upper - lower - page_size, the picture is larger than the
 * view by the slack floor(min(0.25 x size, 0.15 x r)) and moves from 0 to the
 * slack as value goes from lower to the end of the range. Returns the offset;
 * 0 and no slack without a scroll range. */
double canvasbg_parallax(double value, double lower, double upper, double page_size, double size,
                         double *slack);
/* The same for an adjustment (nullptr: none). */
double canvasbg_parallax_offset(GtkAdjustment *adjustment, double size, double *slack);

/* The scale and top-left corner that make a picture of pic_width x
 * pic_height cover an area of width x height, centred on it. */
struct CanvasBgPlacement {
    double scale, x, y;
};
CanvasBgPlacement canvasbg_cover(double width, double height, int pic_width, int pic_height);

/* Along one direction, in device pixels (scale device pixels per logical
 * one): where a centred picture of pic_size starts over a view of size plus
 * slack logical pixels moved by the parallax offset, and where the tiles
 * start for a scroll value (0 without parallax) drifting at
 * CANVAS_BG_TILE_DRIFT. */
double canvasbg_center_origin(double size, double slack, double offset, int scale, int pic_size);
double canvasbg_tile_origin(double scroll, int scale, int pic_size);

/* The size a decoded picture of width x height is kept at: the same when its
 * larger side is at most CANVAS_BG_MAX_SIDE, else scaled down to that side,
 * each side at least 1. Returns whether it changed. */
bool canvasbg_limited_size(int width, int height, int *out_width, int *out_height);

/* Whether a finished load of task_generation is stored: only the newest
 * load, and none while the owner shuts down. */
bool canvasbg_load_wanted(int32_t task_generation, int32_t current_generation, bool quitting);

/* ---- decoding (any thread) ---- */

/* The picture turned upright from its EXIF orientation (1..8; any other
 * value is taken as 1): a new reference. */
GdkPixbuf *canvasbg_orient(GdkPixbuf *pixbuf, uint32_t orientation);
/* An ARGB32 image surface of the pixbuf, colour premultiplied by alpha;
 * nullptr when it cannot be made. */
cairo_surface_t *canvasbg_surface_from_pixbuf(const GdkPixbuf *pixbuf);
/* Reads the picture at a UTF-8 path, upright, limited to CANVAS_BG_MAX_SIDE:
 * an owned surface, or nullptr (logged) when it cannot be read. The work of
 * a load's thread. */
cairo_surface_t *canvasbg_decode(const char *path);

/* ---- the shared picture ---- */

/* The decoded picture of the current setting, starting its load when the
 * picture path differs from the one loaded last; nullptr until it is there
 * or when it failed (the same path is not tried again). */
cairo_surface_t *canvasbg_ensure_image(const ViewHost *host);
/* Drops the decoded picture and the path loaded last, so that the next draw
 * loads the current one; a load still running is stale from then on. */
void canvasbg_reset_image(const ViewHost *host);
/* Queues a redraw of every view's background area. */
void canvasbg_redraw_all(const ViewHost *host);

/* Test seam: before_decode runs on a load's thread before it decodes path;
 * completed on the main thread when a load has finished (stored: it became
 * the picture). Set while no load runs; nullptr restores none. */
struct CanvasBgLoadHooks {
    void (*before_decode)(const char *path);
    void (*completed)(int32_t generation, bool stored);
};
void canvasbg_set_load_hooks(const CanvasBgLoadHooks *hooks);

/* ---- painting ---- */

/* The cover-scaled picture of an area, kept while the picture's generation,
 * the covered size and the scale stay the same. */
struct CanvasBgFill {
    cairo_surface_t *surface; /* ARGB32 with a device scale; owned */
    int32_t generation;
    int32_t width, height;    /* logical pixels */
    int32_t scale;
};
void canvasbg_fill_free(CanvasBgFill *fill);

/* One draw of an area: its logical size and scale factor, and with parallax
 * the offsets and slacks of canvasbg_parallax and the adjustments' values
 * (all 0 without parallax). */
struct CanvasBgFrame {
    int width, height, scale;
    double offset_x, offset_y;
    double slack_x, slack_y;
    double scroll_x, scroll_y;
};
/* Paints the background of the host's settings for a frame; fill is the
 * area's cover cache. */
void canvasbg_paint(cairo_t *cr, const ViewHost *host, const CanvasBgFrame *frame,
                    CanvasBgFill *fill);

/* ---- the area ---- */

/* The background area of a tab: a drawing area that expands both ways, takes
 * no input and follows the scrolled window's adjustments for the parallax.
 * The shell lays the scrolled window over it. */
GtkWidget *canvasbg_new(const ViewHost *host, GtkScrolledWindow *scrolled);
/* The area's draw function; data is the host. */
void canvasbg_draw(GtkDrawingArea *area, cairo_t *cr, int width, int height, gpointer data);
/* Redraws the area when the picture moves with the scrolling. */
void canvasbg_on_adjustment_changed(GtkAdjustment *adjustment, gpointer area);

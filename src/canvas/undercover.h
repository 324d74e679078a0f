/* Undercover privacy mode: the bin around a view's page canvas that, while
 * the view's Undercover is on, shows the visible area darkened and blurred
 * except for a sharp spot at the pointer (a circle round it or a band across
 * the view at its height). The spot geometry is pure and tested without a
 * display. Main thread only. */
#pragma once

#include <graphene.h>
#include <gtk/gtk.h>
#include <stdint.h>

struct DocView;

/* ---- the spot (pure) ---- */

/* The sharp circle's radius and the sharp band's height, in pixels. */
constexpr float UNDERCOVER_CIRCLE_RADIUS = 124.0f;
constexpr float UNDERCOVER_BAND_HEIGHT = 140.0f;

/* What the bin knows when it draws, for undercover_spot_shown. */
struct UndercoverSpotState {
    bool popover_open;   /* the page menu or another popover of the view is shown */
    bool pointer_inside; /* the pointer is over the page area */
    bool has_scrolled;   /* the view has its scrolled window */
    bool window_active;  /* the window holding the bin is the active one */
};

/* Whether a sharp spot is drawn: at the last pointer position while a
 * popover is open, otherwise only with the pointer inside an active window;
 * never without a scrolled window to place the pointer in. */
bool undercover_spot_shown(const UndercoverSpotState *state);

/* The spot's rectangle for the pointer at (x, y): for the band the area's
 * full width, UNDERCOVER_BAND_HEIGHT high and centred on y; for the circle
 * the square it is inscribed in. */
graphene_rect_t undercover_spot_rect(const graphene_rect_t *area, float x, float y, bool band);

/* The part of the spot inside the area, into *clip; false when the spot
 * misses the area (then nothing sharp is drawn). */
bool undercover_spot_clip(const graphene_rect_t *area, float x, float y, bool band,
                          graphene_rect_t *clip);

/* ---- the bin ---- */

/* A final GtkWidget type named "UndercoverBin" with GtkBinLayout; its record
 * is the module's own. */
struct UndercoverBin;
GType undercover_bin_get_type(void);

/* A bin drawing view around child (the page canvas, which fills it). It
 * passes the scrolled window's adjustments on to the child, so it goes into
 * the view's scrolled window in the child's place; it watches the view's
 * scrolled window's adjustments and sets view->undercover_bin as a weak
 * pointer. */
GtkWidget *undercover_bin_new(DocView *view, GtkWidget *child);
/* Forgets the bin's view (called when the view is freed); the bin then draws
 * its child plainly. */
void undercover_bin_detach(UndercoverBin *bin);

/* Queues a redraw of the view's bin, when there is one. */
void docview_undercover_queue_draw(DocView *view);
/* Redraws the view's bin when the popover closes: while it was open the
 * spot stayed where the pointer was. */
void docview_undercover_watch_popover(GtkWidget *popover, DocView *view);

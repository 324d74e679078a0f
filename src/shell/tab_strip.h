/* The scrolling of the tab strip: it rests only where a chip begins (see
 * strip_scroll.h), moves a chip at a time under the wheel, keeps room after
 * the last chip so that the far end is such a place too, and after each
 * layout (a tab added or removed, the strip resized) shows the current tab's
 * chip whole. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

/* The wheel and the resting places for scrolled, the scrolled window around
 * app->tab_box. */
void tab_strip_scrolling_init(AppWindow *app, GtkWidget *scrolled);

/* Brings the current tab's chip whole into view, now and again after the
 * next layout (a chip just added has no place before it). */
void tab_strip_show_current(AppWindow *app);

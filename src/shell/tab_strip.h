/* The scrolling of the tab strip: it rests only where a chip begins (see
 * strip_scroll.h), moves a chip at a time under the wheel, and keeps room
 * after the last chip so that the far end is such a place too. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

/* The wheel and the resting places for scrolled, the scrolled window around
 * app->tab_box. */
void tab_strip_scrolling_init(AppWindow *app, GtkWidget *scrolled);

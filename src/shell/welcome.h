/* The welcome background: while no document is open the main window shows
 * the text art of shell/wave.h, animated by a 100 ms timer that runs only
 * while it is shown, with two buttons that switch between its picture and
 * wave styles; the About window shows the same drawing as a preview. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

/* Shows the background, its buttons and its timer when no tab is open;
 * hides them and stops the timer otherwise. */
void app_update_welcome(AppWindow *app);
/* Stops the animation timer (the window goes away). */
void app_stop_welcome(AppWindow *app);

/* The animation timer's tick. */
gboolean wave_tick(gpointer app);
/* The draw function of the background and of the preview. */
void wave_draw(GtkDrawingArea *area, cairo_t *cr, int width, int height, gpointer app);
/* "clicked" of the two style buttons: each switches to the other style. */
void wave_prev_background(GtkButton *button, gpointer app);
void wave_next_background(GtkButton *button, gpointer app);

/* A drawing area of wave_draw, expanding both ways, with the classes
 * "mono-data" and style_class ("wave-bg" for the background). */
GtkWidget *wave_area_new(AppWindow *app, const char *style_class);
/* The preview for the About window. */
GtkWidget *wave_preview_new(AppWindow *app);

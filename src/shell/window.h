/* The main window: header row and status row, the error bar, the outline pane,
 * the content overlay with the welcome area and the document notebook, the
 * bars box that slides in above the document, fullscreen with a status bar
 * that hides itself and returns, and files dropped on the window. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct ValueAnim;

/* Builds the window once (it carries the record as object data "app"); the
 * caller presents it. */
void app_build_window(AppWindow *app);

/* Starts the slide of the bars box towards the current tab's bar mode. */
void app_update_findbar_slide(AppWindow *app);
/* Keeps the document still when the bars box or the fullscreen status bar
 * changes the space above or below it. */
void app_sync_findbar_offset(AppWindow *app);
/* Before fullscreen: a polygon being entered is finished, the open bar closed
 * and a shown outline hidden. */
void app_leave_fullscreen_tools(AppWindow *app);
/* "notify::fullscreened" of the window. */
void app_on_fullscreen_changed(GObject *window, GParamSpec *pspec, gpointer app);

/* ---- the window's default size ---- */

/* Half the first monitor's width and 85 % of its height; 900 x 1000 without
 * a monitor (monitor nullptr). */
void window_default_size_for(const GdkRectangle *monitor, int *width, int *height);
void window_default_size(GtkWindow *window, int *width, int *height);
/* Geometry of the first monitor of the widget's display; FALSE when the
 * display lists none. */
gboolean first_monitor_geometry(GtkWidget *widget, GdkRectangle *out);

/* ---- slides (pure) ---- */

/* Duration of a slide in microseconds. */
constexpr gint64 VALUE_ANIM_US = 240000;

/* The slide's timing curve cubic-bezier(0.2, 0, 0, 1) at time fraction t
 * (0..1), solved for the curve parameter by bisection. */
double value_anim_ease(double t);
/* Advances the value for frame_time (microseconds, monotonic); FALSE once it
 * has reached its target. */
gboolean value_anim_step(ValueAnim *anim, gint64 frame_time);
/* Starts a slide from the current value to target at now. */
void value_anim_start(ValueAnim *anim, double target, gint64 now);

/* Where a slid child sits: the bars box comes down from above the top edge,
 * the fullscreen status bar up from below the bottom edge. */
int slide_top_y(double value, int height);
int slide_bottom_y(double value, int height, int overlay_height);

/* The vertical adjustment after the space above the document grew by delta
 * pixels (shrank when negative): the upper bound grows with it and the value
 * moves with it, clamped to [0, max(0, upper - page size)]. */
void findbar_offset_adjust(double value, double upper, double page_size, double delta,
                           double *new_value, double *new_upper);

/* What a pointer move does to the fullscreen status bar. */
enum StatusPointerAction : int32_t {
    STATUS_POINTER_NOTHING = 0,
    STATUS_POINTER_KEEP = 1,        /* over the bar: cancel the autohide */
    STATUS_POINTER_START_TIMER = 2, /* above the bar: hide it after a while */
    STATUS_POINTER_REVEAL = 3,      /* at the bottom edge: show it */
};
/* y: pointer position in the window, window_height, the bar's height, and
 * whether the bar is shown (its slide target is above 0). */
StatusPointerAction status_pointer_action(double y, int window_height, int bar_height,
                                          gboolean shown);

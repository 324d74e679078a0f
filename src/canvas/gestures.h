/* The gesture controllers of a view's canvas: Ctrl+wheel zoom, pinch, the
 * middle-button pan, the pointer-enter pass and the width watch. Main thread
 * only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/docview.h"

/* Adds to the view's canvas the Ctrl+wheel controller, the pinch gesture, the
 * middle-button pan, the pointer-enter pass and the width watch. The
 * handlers reach the view through the canvas, so they do nothing once the
 * canvas is detached from it. */
void docview_attach_zoom_controllers(DocView *view);

gboolean docview_on_scroll(GtkEventControllerScroll *controller, double dx, double dy,
                           gpointer canvas);
void docview_pinch_begin(GtkGesture *gesture, GdkEventSequence *sequence, gpointer canvas);
void docview_pinch_changed(GtkGestureZoom *gesture, double factor, gpointer canvas);
void docview_pinch_end(GtkGesture *gesture, GdkEventSequence *sequence, gpointer canvas);
void docview_pan_begin(GtkGestureDrag *gesture, double x, double y, gpointer canvas);
void docview_pan_update(GtkGestureDrag *gesture, double dx, double dy, gpointer canvas);
void docview_pan_end(GtkGestureDrag *gesture, double dx, double dy, gpointer canvas);
void docview_on_pointer_enter(GtkEventControllerMotion *controller, double x, double y,
                              gpointer canvas);

/* Ctrl+wheel zoom by dy wheel steps about the widget point (ax, ay) of the
 * canvas; the settle timeout re-renders later. */
void docview_wheel_zoom(DocView *view, double dy, double ax, double ay);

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


/* Zoom, navigation and panning of a view. Main thread only. */
#pragma once

#include <stdint.h>

#include "canvas/docview.h"

#define ZOOM_MIN_SCALE 0.1f
#define ZOOM_MAX_SCALE 85.333336f
#define ZOOM_MAX_PAGE_PIXELS 4000.0

/* The scale limits every zoom path applies: 0.1 .. 85.333336, then at most
 * 4000 / max_page_side (the cap wins over the lower limit). A scale that is
 * not finite becomes the lower limit. */
float zoom_clamp_scale(float scale, double max_page_side);

/* The zoom core: applies the limits; a new render generation, a relayout with
 * the same point of the anchor page at the top, the scheduling pass. */
void docview_set_scale(DocView *view, float scale);
/* docview_set_scale for a loaded view. */
void docview_zoom_to(DocView *view, float scale);
/* Scrolls so that the point y (unrotated page points) of page is at the top
 * of the view; in single-page mode shows that page's row first. */
void docview_goto(DocView *view, int32_t page, double y);
/* Fits the whole anchor page (or pair) into the view. */
void docview_fit_page(DocView *view);
/* Scrolls to y. */
void docview_smooth_scroll_to(DocView *view, double y);

/* The scheduling of RENDER requests for the pages around the visible ones,
 * the page bitmaps a view keeps, and the render results it takes. Main
 * thread only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/docview.h"
#include "worker/requests.h"

/* The pages before and after the visible ones to prefetch, from the display
 * height of the first visible page. */
void schedule_prefetch_counts(double first_page_height, int32_t *before, int32_t *after);

void docview_request_render(DocView *view, int32_t page, int32_t urgent);
void docview_request_render_now(DocView *view, int32_t page);
void docview_request_visible(DocView *view);
/* "value-changed" of the vertical adjustment: the scheduling pass and a
 * redraw. */
void docview_on_vscroll(GtkAdjustment *adjustment, gpointer view);
void docview_invalidate_renders(DocView *view);
void docview_evict_surfaces(DocView *view, int32_t first, int32_t last);
void docview_evict_outside(DocView *view, int32_t first, int32_t last);
int64_t docview_surface_bytes(DocView *view);

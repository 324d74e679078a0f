/* Moving through a view: going to a page or a point, stepping pages, the page
 * number typed by the user, horizontal centring and eased scrolling. Main
 * thread only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/docview.h"

/* Scrolls so that the unrotated line y (page points) of page is at the top of
 * the view, mapped through the view's rotation; in single-page mode shows
 * that page's row first. */
void docview_goto(DocView *view, int32_t page, double y);
/* Scrolls so that the point offset (points below the turned page's top) of
 * page is at the top of the view; in single-page mode shows that page's row
 * first. */
void docview_goto_offset(DocView *view, int32_t page, double offset);
/* The vertical value that puts the point offset (points below the turned
 * page's top, see zoom_target_offset) of page at the top of the view. */
double docview_goto_value(DocView *view, int32_t page, double offset);
/* Scrolls to value, where page or a point of it shows. When the view comes
 * to rest with an earlier page at its top (the last pages are shorter than
 * the view, a page before is taller than the whole layout below it, or the
 * point shows below the top), page is held as the current page until the
 * view scrolls elsewhere, so that the counter and the next page move follow
 * the move. */
void docview_scroll_to_page_value(DocView *view, int32_t page, double value);
void docview_prev_page(DocView *view);
void docview_next_page(DocView *view);
/* Single-page mode: n rows forward (negative: back). */
void docview_flip_pages(DocView *view, int32_t n);
void docview_scroll_to_page(DocView *view, int32_t page);
/* Centres page (its pair in dual mode) horizontally: 1 when the adjustment
 * holds the wanted value. */
int32_t docview_center_horizontally(DocView *view, int32_t page);

/* Eased vertical scroll to y. */
void docview_smooth_scroll_to(DocView *view, double y);

/* Text selection of a view: the page points under the pointer, SELECT
 * requests while a selection is made (at most one per 20 ms), word selection,
 * and COPY of the selected text. The worker answers; the dispatcher stores the
 * rectangles (dropping stale answers) and puts copied text on the clipboard.
 * Main thread only. */
#pragma once

#include <stdint.h>

struct DocView;

/* The least time between two SELECT requests of a drag, in microseconds. */
constexpr int64_t SELECT_THROTTLE_US = 20000;

/* The monotonic clock the throttle reads, in microseconds; nullptr restores
 * g_get_monotonic_time. For tests. */
typedef int64_t (*SelectClock)(void);
void docview_select_set_clock(SelectClock clock);

/* Drops the selection (sel_page -1) and the pressed link, 3D item and form
 * field, and redraws the canvas. */
void docview_text_selection_clear(DocView *view);

/* A canvas position as a point of page (unrotated page points). */
void docview_canvas_to_page(DocView *view, int32_t page, double x, double y, double *page_x,
                            double *page_y);
/* The same with the position first held inside the page as shown. */
void docview_canvas_to_page_clamped(DocView *view, int32_t page, double x, double y,
                                    double *page_x, double *page_y);

/* Starts a selection of the word at a canvas position: a SELECT with snapping.
 * Nothing starts on a page whose text lines are known when none of them holds
 * the point. */
void docview_select_begin(DocView *view, double x, double y);
/* Sends the selection as it is now; unless forced, not within 20 ms of the
 * last request. */
void docview_select_update(DocView *view, int32_t force);
/* Asks the worker for the selected text (nothing without a selection). */
void docview_copy_text(DocView *view);

/* ---- the browse gesture, in canvas coordinates ----
 * The press clears the selection and every press mark first, so whoever also
 * records a link, 3D item or form field under the press does so after it. */

/* Press: the selection starts and ends at the point on the page under it; a
 * drag is armed where the document kind allows selecting. */
void docview_selection_press(DocView *view, double x, double y);
/* Drag to (x, y): the end follows, held inside the selection's page. */
void docview_selection_drag(DocView *view, double x, double y);
/* Release at (x, y). After a drag of 3 pixels or more the final selection is
 * sent and 0 is answered; after a click the selection is cleared and 1 is
 * answered (the caller then handles links and the rest of the click). */
int32_t docview_selection_release(DocView *view, double x, double y);


/* Search hits of a view: starting and clearing a search, the local search of
 * note contents and form values, keeping each page's hits in reading order,
 * and moving between hits. Main thread only. */
#pragma once

#include <stdint.h>

#include "worker/records.h"

struct DocView;

/* Reading order of two hits: ascending y0, then ascending x0; a NaN
 * coordinate sorts after every number. qsort form. */
int search_hit_compare(const void *a, const void *b);

/* For a loaded view of a kind that can be searched and a non-empty text:
 * clears the old search, stores the text, takes a new search id, runs the
 * local search and queues a SEARCH request with the view's options. */
void docview_search_start(DocView *view, const char *text);
/* Drops every hit and the text and resets the counters. The search id moves
 * on too, so the results of a search still running are ignored. */
void docview_search_clear(DocView *view);
/* Matches the contents of notes and the values of form fields (with their
 * options on) and stores those hits at once. */
void docview_search_local(DocView *view, const char *text);
/* Takes the array over. A page without hits keeps the array as it is; a page
 * with hits gets the two merged in reading order. An invalid page or a count
 * below 1 frees the array. */
void docview_search_add_hits(DocView *view, int32_t page, PageRect *rects, int32_t count);
/* Makes hit index of page current and scrolls it a third down the view (the
 * hit taken through the view's rotation). */
void docview_search_goto_hit(DocView *view, int32_t page, int32_t index);
/* The scroll value that puts the top of the hit, as shown, a third of
 * view_height down the view (never below 0). */
double docview_search_hit_scroll_y(DocView *view, int32_t page, int32_t index,
                                   double view_height);
/* Moves to the next (+1) or previous (-1) hit, wrapping around the document. */
void docview_search_step(DocView *view, int32_t direction);

/* The same three for callers that may hold no view. */
void docview_search_start_checked(DocView *view, const char *text);
void docview_search_clear_checked(DocView *view);
void docview_search_step_checked(DocView *view, int32_t direction);

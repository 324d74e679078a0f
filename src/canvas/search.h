/* Search hits of a view: starting and clearing a search, the local search of
 * note contents and form values, keeping each page's hits in reading order,
 * and moving between hits. Main thread only. */
#pragma once

#include <stdint.h>

#include "worker/records.h"

struct DocView;
struct PageSlot;

/* Reading order of two hits by their boxes: ascending y0, then ascending x0;
 * a NaN coordinate sorts after every number. qsort form, on SearchHit. */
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
/* Takes both arrays over: count hits and the piece_count pieces of those
 * that run over several lines (first_piece counting from the start of
 * pieces). A page without hits keeps the arrays as they are; a page with hits
 * gets the hits merged in reading order. An invalid page or a count below 1
 * frees the arrays. */
void docview_search_add_hits(DocView *view, int32_t page, SearchHit *hits, int32_t count,
                             PageRect *pieces, int32_t piece_count);
/* The rectangles that show hit index of a page: its pieces, or its box alone
 * (count 1); null (count 0) for an index beyond the page's hits. */
const PageRect *docview_search_hit_pieces(const PageSlot *slot, int32_t index, int32_t *count);
/* Frees a page's hits and their pieces. */
void docview_search_drop_page_hits(PageSlot *slot);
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

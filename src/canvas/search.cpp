/*
 * Keeps the search hits of a document view page by page and moves between them. Each page slot
 * owns an array of hits and an array of rectangles, the pieces, which the hits refer to by index.
 * A search clears the old hits, matches notes and form values on the spot, then submits a worker
 * request that carries the view's search_serial. Batches of hits go through
 * docview_search_add_hits, which merges them into what a page already holds. Stepping walks these
 * arrays from search_current_page and search_current_index; a merge sorts the page again, so a
 * hit's index holds only until then.
 */
#include "canvas/search.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/modules.h"
#include "canvas/navigate.h"
#include "worker/search_pattern.h"

static void queue_redraws(DocView *view)
{
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
    if (view->hit_strip)
        gtk_widget_queue_draw(view->hit_strip);
}

static bool has_pages(const DocView *view)
{
    return view && view->pages && view->page_count > 0;
}

// The page must be valid, which the callers check first. A missing array counts as no hits
// whatever the stored count says, so an index below the result can be read.
static int32_t hit_count(const DocView *view, int32_t page)
{
    return view->pages[page].search_hits ? view->pages[page].search_hit_count : 0;
}

/* ---- order and storage ---- */

/* A NaN sorts after every number and equal to another NaN: the order must
 * stay consistent for qsort, whatever rectangles the worker sends. */
static int compare_coordinate(double a, double b)
{
    if (isnan(a) || isnan(b))
        return isnan(a) - isnan(b);
    if (a == b)
        return 0;
    return a < b ? -1 : 1;
}

int search_hit_compare(const void *a, const void *b)
{
    const PageRect *ra = &((const SearchHit *)a)->box;
    const PageRect *rb = &((const SearchHit *)b)->box;
    // Two hits on one line, both with y0 10 and with x0 50 and 20, tie on y and are ordered by x,
    // the one at 20 first. Equal corners give 0, and qsort leaves the order of such hits open.
    int by_y = compare_coordinate(ra->y0, rb->y0);
    return by_y != 0 ? by_y : compare_coordinate(ra->x0, rb->x0);
}

/* Hits whose pieces lie outside the array of pieces keep their box alone. */
static void keep_pieces_inside(SearchHit *hits, int32_t count, int32_t piece_count)
{
    for (int32_t i = 0; i < count; i++) {
        SearchHit *hit = &hits[i];
        // The upper bound is written as a subtraction so that a huge first_piece cannot overflow a
        // sum. With 5 pieces, a hit of 2 may start at 0 to 3. Afterwards a hit has either no
        // pieces or at least two, all inside the array.
        if (hit->piece_count < 2 || hit->first_piece < 0 ||
            hit->first_piece > piece_count - hit->piece_count)
            hit->first_piece = hit->piece_count = 0;
    }
}

/* Appends count elements of size bytes to an owned array of old_count. */
static void *append_owned(void *old, int32_t old_count, const void *add, int32_t count,
                          size_t size)
{
    // The old pointer is dead after this call, so callers store the result in its place. A null
    // old array works as an empty one, and GLib ends the program when memory runs out, so there is
    // no failure to handle.
    void *out = g_realloc_n(old, (gsize)old_count + count, size);
    // With nothing to add, add may be null, which memcpy must not be given.
    if (count > 0)
        memcpy((char *)out + size * old_count, add, size * count);
    return out;
}

void docview_search_add_hits(DocView *view, int32_t page, SearchHit *hits, int32_t count,
                             PageRect *pieces, int32_t piece_count)
{
    // Ownership has passed to this function even when it refuses the hits, so both arrays are
    // freed here and the caller must not touch them again.
    if (!has_pages(view) || page < 0 || page >= view->page_count || count < 1 || !hits) {
        g_free(hits);
        g_free(pieces);
        return;
    }
    // Without an array the count is taken as 0, so every hit that claims pieces falls back to its
    // box in the next step.
    piece_count = pieces ? MAX(piece_count, 0) : 0;
    keep_pieces_inside(hits, count, piece_count);
    PageSlot *slot = &view->pages[page];
    if (hit_count(view, page) < 1) {
        // Pieces can be left in the slot although it has no hits; they are freed before the new
        // arrays replace them.
        docview_search_drop_page_hits(slot);
        slot->search_hits = hits;
        slot->search_hit_count = count;
        slot->search_hit_pieces = pieces;
        slot->search_hit_piece_count = piece_count;
        return;
    }
    /* The new pieces follow the old ones. */
    int32_t old_pieces = slot->search_hit_piece_count;
    // Indices are shifted before the hits are copied into the slot. With 4 old pieces, a new hit
    // starting at piece 0 ends up at 4. Hits shown by their box alone keep 0.
    for (int32_t i = 0; i < count; i++)
        if (hits[i].piece_count > 0)
            hits[i].first_piece += old_pieces;
    slot->search_hit_pieces = (PageRect *)append_owned(slot->search_hit_pieces, old_pieces,
                                                       pieces, piece_count, sizeof(PageRect));
    slot->search_hit_piece_count = old_pieces + piece_count;
    int32_t old_count = slot->search_hit_count;
    slot->search_hits = (SearchHit *)append_owned(slot->search_hits, old_count, hits, count,
                                                  sizeof(SearchHit));
    slot->search_hit_count = old_count + count;
    // Sorting moves the hits but not the pieces. Since each hit finds its pieces by index, not by
    // pointer, the links survive both the sort and the reallocation.
    qsort(slot->search_hits, (size_t)slot->search_hit_count, sizeof(SearchHit),
          search_hit_compare);
    g_free(hits);
    g_free(pieces);
}

const PageRect *docview_search_hit_pieces(const PageSlot *slot, int32_t index, int32_t *count)
{
    *count = 0;
    if (!slot->search_hits || index < 0 || index >= slot->search_hit_count)
        return nullptr;
    const SearchHit *hit = &slot->search_hits[index];
    if (hit->piece_count < 2) {
        *count = 1;
        return &hit->box;
    }
    *count = hit->piece_count;
    // The range needs no check here because docview_search_add_hits has already reset hits that
    // reach outside the pieces. The pointer belongs to the slot and is valid until hits are added
    // to or dropped from the page.
    return &slot->search_hit_pieces[hit->first_piece];
}

void docview_search_drop_page_hits(PageSlot *slot)
{
    // Pointers and counts are reset together, so a second call does nothing and later lookups find
    // an empty page.
    g_clear_pointer(&slot->search_hits, g_free);
    slot->search_hit_count = 0;
    g_clear_pointer(&slot->search_hit_pieces, g_free);
    slot->search_hit_piece_count = 0;
}

/* ---- starting and clearing ---- */

void docview_search_clear(DocView *view)
{
    if (!view)
        return;
    for (int32_t p = 0; view->pages && p < view->page_count; p++)
        docview_search_drop_page_hits(&view->pages[p]);
    g_clear_pointer(&view->search_text, g_free);
    view->search_local_hits = 0;
    view->search_total = 0;
    view->search_capped = 0;
    view->search_refused_pages = 0;
    view->search_done = 0;
    // With no current hit, the next step starts from the page being viewed.
    view->search_current_page = -1;
    view->search_current_index = 0;
    /* A search the worker is still running must not add its hits back. */
    view->search_serial++;
    queue_redraws(view);
    // The host is told last, when the hits, text and counters it may read are already reset.
    view_host_changed(view->host, view, VIEW_CHANGED_SEARCH_CLEARED);
}

void docview_search_start(DocView *view, const char *text)
{
    if (!view || !view->loaded || !text || !text[0] ||
        !doc_kind_supports(view->doc_kind, DOC_CAP_SEARCH))
        return;
    // The text passed in must not be the view's own search_text, because this call frees that
    // string before it is copied. Clearing must also come before the local search, whose matches
    // are added to the total reset here.
    docview_search_clear(view);
    view->search_text = g_strdup(text);
    // The clear has raised the number once already: from 7 it goes to 8 there and to 9 here, and 9
    // is what the request carries.
    view->search_serial++;
    docview_search_local(view, text);
    WorkerRequest *request = worker_request_new(SEARCH, view->doc_id);
    // The request gets its own copy, so clearing the view's text later leaves the request intact.
    request->search_text = g_strdup(text);
    request->search_id = view->search_serial;
    request->search_options = view->search_options;
    /* A regular expression is never wrapped as a word. */
    if (request->search_options.use_regex)
        request->search_options.whole_word = 0;
    view_host_submit(view->host, request, false);
}

/* ---- the local search ---- */

static void local_add(GArray **lists, int32_t page_count, int32_t page, double x0, double y0,
                      double x1, double y1)
{
    // Items placed on a page the view does not have are dropped, which keeps the index into lists
    // in range.
    if (page < 0 || page >= page_count)
        return;
    // A list is made at its page's first match, so a null entry means no match and a list is never
    // empty.
    if (!lists[page])
        lists[page] = g_array_new(FALSE, FALSE, sizeof(SearchHit));
    SearchHit hit = {{x0, y0, x1, y1}, 0, 0};
    g_array_append_val(lists[page], hit);
}

static bool local_matches(const GRegex *regex, const char *text)
{
    // Empty text is refused before matching, since a pattern that can match nothing at all would
    // otherwise hit every empty note.
    return text && text[0] && g_regex_match(regex, text, (GRegexMatchFlags)0, nullptr);
}

static void local_match_notes(DocView *view, const GRegex *regex, GArray **lists)
{
    for (guint i = 0; view->boxes && i < view->boxes->len; i++) {
        const BoxItem *box = (const BoxItem *)g_ptr_array_index(view->boxes, i);
        if (box->subtype == BOX_IMAGE || !local_matches(regex, box->contents))
            continue;
        // A note gives one hit with its whole box, however often the text occurs in it.
        local_add(lists, view->page_count, box->page, box->x0, box->y0, box->x1, box->y1);
    }
}

static void local_match_forms(DocView *view, const GRegex *regex, GArray **lists)
{
    for (int32_t p = 0; p < view->page_count; p++) {
        const PageSlot *slot = &view->pages[p];
        for (int32_t i = 0; slot->form_widgets && i < slot->form_widget_count; i++) {
            const FormWidget *field = &slot->form_widgets[i];
            // Password fields are passed over, so no hit gives away what a hidden value contains.
            if ((field->type != 2 && field->type != 5 && field->type != 6) ||
                (field->flags & FORM_FLAG_PASSWORD))
                continue;
            if (local_matches(regex, forms_field_value(view, p)))
                local_add(lists, view->page_count, p, field->x0, field->y0, field->x1,
                          field->y1);
        }
    }
}

void docview_search_local(DocView *view, const char *text)
{
    if (!has_pages(view) || !text || !text[0])
        return;
    const SearchOptions &options = view->search_options;
    if (!options.notes && !options.forms)
        return;
    g_autoptr(GRegex) regex = search_regex_new(text, &options, nullptr);
    if (!regex)
        return;
    // The automatic free covers just the array of pointers; the lists themselves are taken apart
    // one by one in the loop below.
    g_autofree GArray **lists = g_new0(GArray *, view->page_count);
    if (options.notes)
        local_match_notes(view, regex, lists);
    if (options.forms)
        local_match_forms(view, regex, lists);

    int32_t matches = 0;
    for (int32_t p = 0; p < view->page_count; p++) {
        if (!lists[p])
            continue;
        // The length has to be read before g_array_free, which destroys the list and hands back
        // its bare elements. Those elements then belong to docview_search_add_hits.
        int32_t count = (int32_t)lists[p]->len;
        matches += count;
        SearchHit *hits = (SearchHit *)(void *)g_array_free(lists[p], FALSE);
        docview_search_add_hits(view, p, hits, count, nullptr, 0);
    }
    // Matches are added to the total, while the local count is replaced. A second call without a
    // clear in between would add the same hits again.
    view->search_total += matches;
    view->search_local_hits = matches;
}

/* ---- moving between hits ---- */

double docview_search_hit_scroll_y(DocView *view, int32_t page, int32_t index,
                                   double view_height)
{
    if (!has_pages(view) || page < 0 || page >= view->page_count || index < 0 ||
        index >= hit_count(view, page))
        return 0;
    /* The hit's top as shown: on a turned page that is another edge. */
    double x, y, width, height;
    docview_page_rect_to_canvas(view, page, &view->pages[page].search_hits[index].box, &x, &y,
                                &width, &height);
    // In a view 600 high, a hit at 900 gives 700, leaving 200 above it; a hit at 150 gives 0.
    return fmax(0.0, y - view_height / 3.0);
}

void docview_search_goto_hit(DocView *view, int32_t page, int32_t index)
{
    if (!has_pages(view) || page < 0 || page >= view->page_count)
        return;
    if (index < 0 || index >= hit_count(view, page))
        return;
    view->search_current_page = page;
    view->search_current_index = index;
    // When pages are not laid out continuously, the hit's page is turned to first, so that its
    // position is worked out afterwards. Without an adjustment the hit still becomes current and
    // the host is still told.
    if (!view->continuous)
        docview_goto(view, page, 0);
    GtkAdjustment *vadj = docview_vadjustment(view);
    if (vadj)
        docview_scroll_to_page_value(
            view, page,
            docview_search_hit_scroll_y(view, page, index, gtk_adjustment_get_page_size(vadj)));
    queue_redraws(view);
    view_host_changed(view->host, view, VIEW_CHANGED_SEARCH);
}

void docview_search_step(DocView *view, int32_t direction)
{
    if (!has_pages(view) || view->search_total == 0 || direction == 0)
        return;
    const int32_t d = direction > 0 ? 1 : -1;
    const int32_t n = view->page_count;
    int32_t page, index;
    if (view->search_current_page >= 0 && view->search_current_page < n) {
        page = view->search_current_page;
        index = view->search_current_index;
    } else {
        page = CLAMP(docview_current_page(view), 0, n - 1);
        // The index starts just outside the page's hits, so one step lands on the first hit going
        // forward or the last going back.
        index = d > 0 ? -1 : hit_count(view, page);
    }
    if (index + d >= 0 && index + d < hit_count(view, page)) {
        docview_search_goto_hit(view, page, index + d);
        return;
    }
    for (int32_t step = 0; step < n; step++) {
        // Adding n keeps the value from going negative: from page 0 of 5, a step back gives (0 - 1
        // + 5) % 5 = 4. The n-th round returns to the starting page, so a document with a single
        // hit finds that hit again.
        page = (page + d + n) % n;
        int32_t count = hit_count(view, page);
        if (count > 0) {
            docview_search_goto_hit(view, page, d > 0 ? 0 : count - 1);
            return;
        }
    }
}

/* ---- forms for callers without a view ---- */

void docview_search_start_checked(DocView *view, const char *text)
{
    if (view)
        docview_search_start(view, text);
}

void docview_search_clear_checked(DocView *view)
{
    if (view)
        docview_search_clear(view);
}

void docview_search_step_checked(DocView *view, int32_t direction)
{
    if (view)
        docview_search_step(view, direction);
}

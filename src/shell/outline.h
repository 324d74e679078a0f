/* The outline panel: the current tab's outline as an indented tree with
 * guide lines, left of the document, with the number of search hits under
 * each entry while a search is active. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "worker/records.h"

struct AppWindow;
struct DocView;

/* Width of one level of indentation of a row, in pixels. */
constexpr int OUTLINE_INDENT = 14;

/* The data of one row's guide drawing area; owned by the area. */
struct OutlineGuides {
    int32_t depth;           /* >= 1: top-level rows have no guides */
    int32_t is_last;         /* the row is the last child of its parent */
    int32_t *ancestors_last; /* depth - 1 flags: is_last of the ancestors at depth 1 .. depth - 1 */
};
void outline_guides_free(gpointer guides);

/* ---- pure parts ---- */

/* Appends every entry of the trees to out (OutlineItem*), each followed by
 * its descendants. */
void outline_panel_flatten(OutlineItem **items, int32_t count, GPtrArray *out);
/* The hits under each entry of a flattened outline: an entry on page p counts
 * the pages from p up to the page before the next entry with a page (at least
 * p itself, at most the last page); entries without a page count 0.
 * page_hits holds page_count numbers; counts receives n numbers. */
void outline_hit_counts(OutlineItem *const *flat, int32_t n, const int32_t *page_hits,
                        int32_t page_count, int64_t *counts);
/* The last page of entry index of a flattened outline when it is activated:
 * the page before the first later entry with a page, else the last page; never
 * before the entry's own page. */
int32_t outline_entry_last_page(OutlineItem *const *flat, int32_t n, int32_t index,
                                int32_t page_count);

/* ---- the panel ---- */

/* Builds the panel (hidden) and fills the outline fields of the record. */
GtkWidget *outline_panel_new(AppWindow *app);
/* Connects the outline toggle's "toggled"; once per toggle. */
void outline_connect_toggle(AppWindow *app);
/* Rebuilds the rows from the current tab's outline. */
void outline_rebuild(AppWindow *app);
/* One entry's row with its children; ancestors: GArray of int32_t. */
GtkWidget *outline_row_new(AppWindow *app, OutlineItem *item, int32_t depth, int32_t is_last,
                           GArray *ancestors);
/* Shows the hit counts of the current tab's search beside the entries. */
void outline_update_counts(AppWindow *app);

/* Sets the outline toggle and the panel from the current tab. */
void app_sync_outline_toggle(AppWindow *app);
/* Refreshes the search-hit counts shown beside the outline entries. */
void app_refresh_outline_counts(AppWindow *app);

/* Shows or hides the panel; while it is hidden the paned around it takes no
 * presses for its handle. */
void outline_panel_set_shown(AppWindow *app, gboolean shown);

/* Handlers. */
void outline_toggle_toggled(GtkToggleButton *toggle, gpointer app);
void outline_on_close_clicked(GtkButton *button, gpointer app);
void outline_on_expander_clicked(GtkButton *button, gpointer app);
void outline_on_entry_clicked(GtkButton *button, gpointer app);
void outline_draw_guides(GtkDrawingArea *area, cairo_t *cr, int width, int height,
                         gpointer guides);

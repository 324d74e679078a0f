/* The find bar: the search entry and its options above the document, driving
 * the current tab's search, with the previous/next buttons and the result
 * label. The search state itself is the tab's (canvas/search.h); the bar is
 * filled from the tab whenever the tab or its search changes. */
#pragma once

#include <gtk/gtk.h>
#include <stddef.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* Size of the result label's text. */
constexpr size_t FINDBAR_LABEL_SIZE = 128;

/* ---- pure parts ---- */

/* The result label for a view's search: empty without a view or a search
 * text; "searching..." or "no results" while nothing was found; "%d results"
 * without a current hit; otherwise "n / total", followed by "..." while the
 * search runs. A search that stopped at its limit reads "more than %d
 * results", or "n / more than total". Pages whose text was too large to
 * search whole follow in parentheses: "(%d pages too large to search)". */
void findbar_label_text(DocView *view, char *buf, size_t size);

/* What pressing Enter with text does to a tab whose search text is current. */
enum FindbarAction : int32_t {
    FINDBAR_NOTHING = 0, /* empty text */
    FINDBAR_START = 1,   /* a new search with text */
    FINDBAR_STEP = 2,    /* the same text again: the next hit */
};
FindbarAction findbar_activate_action(const char *current, const char *text);

/* ---- the bar ---- */

/* Builds the bar (a priority bar, hidden) and fills the find-bar fields of
 * the record. */
GtkWidget *findbar_new(AppWindow *app);

/* The bar's row in the bar modes: availability, refresh, open and close. */
gboolean findbar_available(AppWindow *app, DocView *view);
void findbar_sync(AppWindow *app);
void findbar_on_open(AppWindow *app);
void findbar_on_close(AppWindow *app);

/* Refreshes the result label from view's search (when view is the one the
 * bar shows, the current tab). */
void findbar_update_label(AppWindow *app, DocView *view);
/* Refreshes the find bar's result label from the current tab's search. */
void findbar_update_label_current(AppWindow *app);

/* Enter in the entry: a new search, or the next hit of the same one. */
void findbar_activate(AppWindow *app, const char *text);
/* Runs view's search again with its text and the options now set. */
void findbar_restart_search(AppWindow *app, DocView *view);
/* Moves to the next (+1) or previous (-1) hit of the current tab. */
void findbar_step(AppWindow *app, int32_t direction);

/* The options; ignored while the bar is being filled from a tab. */
void findbar_set_case(AppWindow *app, gboolean on);
void findbar_set_whole_word(AppWindow *app, gboolean on);
void findbar_set_regex(AppWindow *app, gboolean on);
void findbar_set_notes(AppWindow *app, gboolean on);
void findbar_set_forms(AppWindow *app, gboolean on);

/* Opening and closing the bar through the bar modes. */
void findbar_open(AppWindow *app);
void findbar_close(AppWindow *app);
void findbar_toggle(AppWindow *app);
/* The toolbar's search toggle ("clicked"; user data: the record). */
void findbar_toggle_clicked(GtkButton *button, gpointer app);

/*
 * Keeps a window with one grid row per open tab up to date. Opening it builds the grid, attaches
 * the state to the window, fills the rows once and starts a timer that calls perf_refresh again
 * and again. Each refresh matches the rows to the tabs by document id: it drops the rows of closed
 * tabs, moves and updates the known ones and adds the new. The timer works on the state owned by
 * the window, so it is removed when the window is destroyed.
 */
#include "shell/dialogs/perf_window.h"

#include <algorithm>
#include <vector>

#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/dialogs/perf_rows.h"
#include "shell/dialogs/props_dialog.h"
#include "shell/menus.h"
#include "shell/platform/platform.h"
#include "shell/tabs.h"

namespace {

constexpr char STATE_KEY[] = "perf-state";
constexpr char SCROLLER_KEY[] = "scroller";
constexpr char TIMER_KEY[] = "refresh-timer";
constexpr int COLUMNS = 5;
constexpr int FIRST_ROW = 2; /* below the headings and the separator */
constexpr int NAME_WIDTH_CHARS = 32;

/* The widgets of one tab's row. They live as long as the tab, so that a
 * refresh under the pointer leaves hover, focus and a press on the close
 * button where they are. */
struct TabRow {
    // Ties the row to its tab across refreshes; the tab's position can change, its id is what
    // perf_refresh searches for.
    int32_t doc_id;
    GtkWidget *name, *memory, *pages, *zoom, *close;
};

// Owned by the window as object data and deleted by state_free. The widget pointers are borrowed
// from the grid, so a removed widget must also leave this record.
struct PerfState {
    AppWindow *app;
    GtkGrid *grid;
    GtkWidget *none; /* "No tabs open.", while there are none */
    // In the order the rows were added, which need not be the order of the tabs; the line in the
    // grid is set by row_move.
    std::vector<TabRow> rows;
};

void add_heading(GtkGrid *grid, int column, const char *text)
{
    GtkWidget *label = gtk_label_new(nullptr);
    g_autofree char *markup = g_markup_printf_escaped("<b>%s</b>", text);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(grid, label, column, 0, 1, 1);
}

GtkWidget *cell_new(GtkGrid *grid, int column, int row)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(grid, label, column, row, 1, 1);
    return label;
}

/* Text and tooltip are set only when they change: an unchanged row is left
 * alone. */
void label_update(GtkWidget *label, const char *text)
{
    if (g_strcmp0(gtk_label_get_label(GTK_LABEL(label)), text) != 0)
        gtk_label_set_text(GTK_LABEL(label), text);
}

void tooltip_update(GtkWidget *widget, const char *text)
{
    const char *now = gtk_widget_get_tooltip_text(widget);
    if (g_strcmp0(now, text) != 0)
        gtk_widget_set_tooltip_text(widget, text);
}

void on_close_tab(GtkButton *button, gpointer window)
{
    // The button is matched by pointer and leads to a document id, so a tab that has already gone
    // is simply not found.
    auto *state = (PerfState *)g_object_get_data(G_OBJECT(window), STATE_KEY);
    for (const TabRow &row : state->rows)
        if (row.close == GTK_WIDGET(button)) {
            if (DocView *view = app_view_by_id(state->app, row.doc_id))
                app_confirm_close_tab(state->app, view);
            // Leaving the loop right after the match matters, as the refresh below can erase
            // elements of the vector being walked.
            break;
        }
    perf_refresh(window);
}

TabRow row_new(GtkGrid *grid, int32_t doc_id, int position, GtkWidget *window)
{
    TabRow row = {};
    row.doc_id = doc_id;
    row.name = cell_new(grid, 0, position);
    // A long name loses its middle, so its beginning and its extension stay readable.
    gtk_label_set_ellipsize(GTK_LABEL(row.name), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(row.name), NAME_WIDTH_CHARS);
    row.memory = cell_new(grid, 1, position);
    row.pages = cell_new(grid, 2, position);
    row.zoom = cell_new(grid, 3, position);
    row.close = ui_close_button(_("Close this tab"));
    g_signal_connect(row.close, "clicked", G_CALLBACK(on_close_tab), window);
    gtk_grid_attach(grid, row.close, 4, position, 1, 1);
    return row;
}

/* Moves a row's widgets to another line of the grid (tabs reordered). */
void row_move(GtkGrid *grid, const TabRow &row, int position)
{
    // The line of a cell is held by the grid's layout manager, not by the cell, so a row moves
    // without its widgets being removed and attached again. Cells already in place are skipped.
    GtkLayoutManager *layout = gtk_widget_get_layout_manager(GTK_WIDGET(grid));
    for (GtkWidget *cell : {row.name, row.memory, row.pages, row.zoom, row.close}) {
        auto *child = GTK_GRID_LAYOUT_CHILD(gtk_layout_manager_get_layout_child(layout, cell));
        if (gtk_grid_layout_child_get_row(child) != position)
            gtk_grid_layout_child_set_row(child, position);
    }
}

void row_remove(GtkGrid *grid, const TabRow &row)
{
    // The grid holds the references that keep these cells alive, so the row's pointers must not be
    // used after this; perf_refresh erases the row in the same step.
    for (GtkWidget *cell : {row.name, row.memory, row.pages, row.zoom, row.close})
        gtk_grid_remove(grid, cell);
}

void row_update(const TabRow &row, DocView *view)
{
    // The labels and the tooltip copy their text, so the strings can be freed at the end.
    PerfRow values = {};
    perf_row_fill(&values, view);
    label_update(row.name, values.name);
    tooltip_update(row.name, values.path);
    label_update(row.memory, values.memory);
    label_update(row.pages, values.pages);
    label_update(row.zoom, values.zoom);
    perf_row_clear(&values);
}

/* The grid of the tabs: headings, then one row a tab or a note for none. */
GtkWidget *perf_grid_new(PerfState *state)
{
    GtkWidget *widget = gtk_grid_new();
    GtkGrid *grid = GTK_GRID(widget);
    gtk_grid_set_row_spacing(grid, 6);
    gtk_grid_set_column_spacing(grid, 24);
    add_heading(grid, 0, _("Document"));
    add_heading(grid, 1, _("Memory"));
    add_heading(grid, 2, _("Rendered pages"));
    add_heading(grid, 3, "Zoom");
    gtk_grid_attach(grid, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, 1, COLUMNS, 1);
    state->grid = grid;
    return widget;
}

/* The note in place of the rows while no tab is open. */
void none_update(PerfState *state, bool no_tabs)
{
    // The pointer records whether the note is shown, so repeated refreshes neither add a second
    // one nor remove a missing one.
    if (no_tabs && !state->none) {
        state->none = gtk_label_new(_("No tabs open."));
        gtk_widget_add_css_class(state->none, "dim-label");
        gtk_widget_set_margin_top(state->none, 8);
        gtk_grid_attach(state->grid, state->none, 0, FIRST_ROW, COLUMNS, 1);
    } else if (!no_tabs && state->none) {
        gtk_grid_remove(state->grid, state->none);
        state->none = nullptr;
    }
}

void on_destroy(GtkWidget *window, gpointer)
{
    // A timer left running would call perf_refresh with a window that no longer exists.
    guint timer = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), TIMER_KEY));
    if (timer)
        g_source_remove(timer);
    // The id is forgotten, so a second destroy signal does not remove a source twice.
    g_object_set_data(G_OBJECT(window), TIMER_KEY, nullptr);
}

void state_free(gpointer state)
{
    delete (PerfState *)state;
}

} // namespace

// Serves as the timer's callback as well as a direct call; the returned value keeps the timer
// going.
gboolean perf_refresh(gpointer window)
{
    auto *state = (PerfState *)g_object_get_data(G_OBJECT(window), STATE_KEY);
    GPtrArray *tabs = state->app->tabs;
    guint tab_count = tabs ? tabs->len : 0;
    // Comes before the rows because the note occupies the line of the first tab.
    none_update(state, tab_count == 0);
    /* The rows of closed tabs go; the others keep their widgets. */
    std::erase_if(state->rows, [&](const TabRow &row) {
        if (app_view_by_id(state->app, row.doc_id))
            return false;
        row_remove(state->grid, row);
        return true;
    });
    for (guint i = 0; i < tab_count; i++) {
        auto *view = (DocView *)tabs->pdata[i];
        int position = FIRST_ROW + (int)i;
        auto found = std::find_if(state->rows.begin(), state->rows.end(),
                                  [&](const TabRow &row) { return row.doc_id == view->doc_id; });
        if (found != state->rows.end()) {
            row_move(state->grid, *found, position);
            row_update(*found, view);
            continue;
        }
        // Adding can reallocate the vector, which makes found invalid; the new row is therefore
        // reached through back().
        state->rows.push_back(row_new(state->grid, view->doc_id, position, GTK_WIDGET(window)));
        row_update(state->rows.back(), view);
    }
    return G_SOURCE_CONTINUE;
}

GtkWindow *perf_window_open(AppWindow *app)
{
    if (!app->window)
        return nullptr;
    GtkWindow *window = dialog_window_new_full(app->window, _("Performance"), FALSE, TRUE);
    auto *state = new PerfState{app, nullptr, nullptr, {}};
    /* The window takes the size of its rows, up to the scroller's limit. */
    GtkWidget *scroller = props_scroller_new(perf_grid_new(state));
    gtk_widget_set_margin_top(scroller, 16);
    gtk_widget_set_margin_end(scroller, 16);
    gtk_widget_set_margin_bottom(scroller, 16);
    gtk_widget_set_margin_start(scroller, 16);
    gtk_window_set_child(window, scroller);
    // Must come before the first refresh, which finds the state through the window.
    g_object_set_data_full(G_OBJECT(window), STATE_KEY, state, state_free);
    g_object_set_data(G_OBJECT(window), SCROLLER_KEY, scroller);
    // Fills the grid before the window is presented, so it opens with its rows and their size, not
    // empty until the first tick.
    perf_refresh(window);

    guint timer = g_timeout_add(PERF_REFRESH_MS, perf_refresh, window);
    // Kept for on_destroy, the only place that stops the timer.
    g_object_set_data(G_OBJECT(window), TIMER_KEY, GUINT_TO_POINTER(timer));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    gtk_window_present(window);
    return window;
}

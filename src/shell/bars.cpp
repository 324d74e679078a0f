/*
 * Switches the exclusive bars of a tab and brings the toolbar toggles and bar widgets into line
 * with the tab's mode. The bar_machine functions hold the logic and touch widgets only through the
 * callbacks of the BarMachine they are given; the app_ functions run them on the application's own
 * machine. Requested changes pass through bar_machine_set, while bar_machine_refresh closes a bar
 * that is no longer available and then updates the rows. Both store the new mode in the view
 * before they call a close hook, so a hook that reads the mode finds the new one.
 */
#include "shell/bars.h"

#include "shell/app.h"
#include "shell/findbar.h"
#include "shell/protect.h"
#include "shell/window.h"

/* ---- the two rows ---- */

static gboolean search_bar_available(AppWindow *app, DocView *view)
{
    return findbar_available(app, view);
}

static void search_bar_refresh(AppWindow *app)
{
    findbar_sync(app);
}

static void search_bar_on_open(AppWindow *app)
{
    findbar_on_open(app);
}

/* Closing the bar ends the tab's search: its hits go with it. */
static void search_bar_on_close(AppWindow *app)
{
    findbar_on_close(app);
}

// The widgets are named by their offset in AppWindow, so the table can be constant although the
// widgets are created later; app_field turns an offset back into a widget.
const BarSpec bar_specs[2] = {
    {BAR_SEARCH, "Cerca", offsetof(AppWindow, find_bar), offsetof(AppWindow, search_toggle),
     search_bar_available, search_bar_refresh, search_bar_on_open, search_bar_on_close},
    {BAR_PROTECT, "Proteggi", offsetof(AppWindow, protect_bar_widget),
     offsetof(AppWindow, protect_toggle), protectbar_available, protectbar_refresh_hook,
     protectbar_on_open, protectbar_on_close},
};

const char *bar_mode_name(int32_t mode)
{
    for (const BarSpec &row : bar_specs)
        if (row.mode == mode)
            return row.name;
    return "nessuna";
}

/* ---- the mode logic ---- */

static const BarSpec *machine_row(const BarMachine *m, int32_t mode)
{
    // A mode without a row, such as BAR_NONE, ends in null, which callers take as having no hook
    // to run.
    for (int32_t i = 0; i < m->n_rows; i++)
        if (m->rows[i].mode == mode)
            return &m->rows[i];
    return nullptr;
}

BarMode bar_machine_current_mode(const BarMachine *m, AppWindow *app)
{
    DocView *view = m->current(app);
    return view ? docview_bar_mode(view) : BAR_NONE;
}

gboolean bar_machine_available(const BarMachine *m, AppWindow *app, int32_t mode)
{
    DocView *view = m->current(app);
    const BarSpec *row = machine_row(m, mode);
    return view && row && row->available(app, view);
}

void bar_machine_refresh(const BarMachine *m, AppWindow *app)
{
    DocView *view = m->current(app);
    int32_t mode = view ? docview_bar_mode(view) : BAR_NONE;
    if (view && mode != BAR_NONE) {
        const BarSpec *row = machine_row(m, mode);
        if (!row || !row->available(app, view)) {
            // The open bar does not suit the document any more: the mode is dropped and its close
            // hook run before the loop, which then shows the toggles as inactive.
            docview_set_bar_mode(view, BAR_NONE);
            if (row)
                row->on_close(app);
            mode = BAR_NONE;
        }
    }
    for (int32_t i = 0; i < m->n_rows; i++) {
        const BarSpec *row = &m->rows[i];
        gboolean available = view && row->available(app, view);
        row->refresh(app);
        // With the search bar open, its row gets 1 and the protect row 0. With no bar open the
        // rows get -1: visibility is left alone and the slide after the loop handles the closing.
        int32_t show_bar = mode != BAR_NONE ? row->mode == mode : -1;
        m->apply_row(app, row, available, row->mode == mode, show_bar);
    }
    m->slide(app);
}

static void refresh_unless_quitting(const BarMachine *m, AppWindow *app)
{
    if (!app->quitting)
        bar_machine_refresh(m, app);
}

// The order matters: the mode is stored, the old bar closed, the widgets refreshed, and only then
// is the new bar's open hook run, when its widget is already set visible. While quitting the
// refresh is left out but the hooks still run.
void bar_machine_set(const BarMachine *m, AppWindow *app, int32_t mode)
{
    DocView *view = m->current(app);
    // Setting the mode that is already there runs no hook.
    if (!view || docview_bar_mode(view) == mode) {
        refresh_unless_quitting(m, app);
        return;
    }
    const BarSpec *old_row = machine_row(m, docview_bar_mode(view));
    docview_set_bar_mode(view, (BarMode)mode);
    if (old_row)
        old_row->on_close(app);
    refresh_unless_quitting(m, app);
    const BarSpec *new_row = machine_row(m, mode);
    if (new_row)
        new_row->on_open(app);
}

/* Opening the bar that is open runs its open step again: the find bar takes
 * the focus back wherever it went. */
void bar_machine_open(const BarMachine *m, AppWindow *app, int32_t mode)
{
    const BarSpec *row = machine_row(m, mode);
    if (!row)
        return;
    if (!bar_machine_available(m, app, mode)) {
        // A toggle button flips itself when clicked; the refresh sets it back when the bar cannot
        // open.
        refresh_unless_quitting(m, app);
        return;
    }
    // This must be read before the mode is set. Afterwards the modes would be equal for a newly
    // opened bar too, and its open hook would run twice.
    gboolean was_open = bar_machine_current_mode(m, app) == mode;
    bar_machine_set(m, app, mode);
    if (was_open)
        row->on_open(app);
}

// Closing a bar that is not the open one leaves the other bar as it is.
void bar_machine_close(const BarMachine *m, AppWindow *app, int32_t mode)
{
    if (mode == bar_machine_current_mode(m, app))
        bar_machine_set(m, app, BAR_NONE);
    else
        refresh_unless_quitting(m, app);
}

void bar_machine_toggle(const BarMachine *m, AppWindow *app, int32_t mode)
{
    if (mode == bar_machine_current_mode(m, app))
        bar_machine_set(m, app, BAR_NONE);
    else
        bar_machine_open(m, app, mode);
}

/* ---- on the application's widgets ---- */

static GtkWidget *app_field(AppWindow *app, size_t offset)
{
    // The offset is in bytes, hence the char pointer; it must name a field that holds a GtkWidget
    // pointer.
    return *(GtkWidget **)((char *)app + offset);
}

/* The toggles' active state always comes from here, never from the click
 * that toggled them. */
static void apply_row_widgets(AppWindow *app, const BarSpec *row, gboolean sensitive,
                              gboolean active, int32_t show_bar)
{
    GtkWidget *toggle = app_field(app, row->toggle_field);
    if (toggle) {
        gtk_widget_set_sensitive(toggle, sensitive);
        if (GTK_IS_TOGGLE_BUTTON(toggle) &&
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != active)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), active);
    }
    GtkWidget *bar = app_field(app, row->bar_field);
    if (bar && show_bar >= 0)
        gtk_widget_set_visible(bar, show_bar);
}

// The count must match the length of bar_specs, since the logic loops over it.
static const BarMachine app_machine = {
    bar_specs, 2, app_current_view, apply_row_widgets, app_update_findbar_slide,
};

BarMode app_current_bar_mode(AppWindow *app)
{
    return bar_machine_current_mode(&app_machine, app);
}

gboolean app_bar_available(AppWindow *app, int32_t mode)
{
    return bar_machine_available(&app_machine, app, mode);
}

void app_bar_refresh(AppWindow *app)
{
    bar_machine_refresh(&app_machine, app);
}

void app_bar_refresh_unless_quitting(AppWindow *app)
{
    if (app && !app->quitting)
        bar_machine_refresh(&app_machine, app);
}

void app_bar_set(AppWindow *app, BarMode mode)
{
    bar_machine_set(&app_machine, app, mode);
}

void app_bar_open(AppWindow *app, BarMode mode)
{
    g_debug("user interaction: open bar %s", bar_mode_name(mode));
    bar_machine_open(&app_machine, app, mode);
}

void app_bar_close(AppWindow *app, BarMode mode)
{
    bar_machine_close(&app_machine, app, mode);
}

void app_bar_toggle(AppWindow *app, BarMode mode)
{
    bar_machine_toggle(&app_machine, app, mode);
}

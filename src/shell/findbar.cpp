/*
 * Ties the search entry, its toggles and the result label to the current tab's search. The search
 * itself lives in the DocView: findbar_sync copies it into the widgets, and a signal handler
 * passes the user's input on to a findbar_ function that changes the view. Starting a search also
 * rewrites the label. The widgets are kept in AppWindow, filled in by findbar_new and set to null
 * when the row is destroyed. While findbar_sync sets the toggles, findbar_sync_busy keeps their
 * signals from being taken for clicks.
 */
#include "shell/findbar.h"

#include <string.h>

#include <initializer_list>

#include "canvas/docview.h"
#include "canvas/search.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/loading.h"
#include "shell/menus.h"
#include "shell/widgets/priority_bar.h"

/* ---- pure parts ---- */

/* What the search found so far, as the label counts it. */
static void label_counts(DocView *view, char *buf, size_t size)
{
    int32_t total = docview_search_total(view);
    int32_t done = docview_search_done(view);
    // Zero hits mean one of two things, told apart by done: a finished search found nothing, a
    // running one has not found anything yet. Returning here keeps a zero total out of the formats
    // below.
    if (total <= 0) {
        g_snprintf(buf, size, "%s", done ? _("no results") : _("searching..."));
        return;
    }
    /* A search that stopped at its limit found more than it counts. The
     * counts are grouped in thousands as the locale writes numbers ("'"). */
    bool capped = docview_search_capped(view);
    int32_t page = docview_search_current_page(view);
    // A negative page means that no hit is current, so there is no position to give and just the
    // total is named.
    if (page < 0) {
        g_snprintf(buf, size, capped ? _("more than %'d results") : _("%'d results"), total);
        return;
    }
    // The index counts from 0 within the current page, so the position in the whole document is
    // the index plus one plus the hits of the pages before. With 3 hits on page 0, 2 on page 1 and
    // index 1 on page 2, n is 2 + 3 + 2 = 7. The sum is 64 bits wide because page counts added up
    // may pass the int32_t range.
    int64_t n = (int64_t)docview_search_current_index(view) + 1;
    for (int32_t p = 0; p < page; p++)
        n += docview_page_hit_count(view, p);
    // The capped format takes a plain int, so n is cut to G_MAXINT before the cast; the other
    // format prints all 64 bits. In that one the dots after the total say that it may still grow.
    if (capped)
        g_snprintf(buf, size, _("%'d / more than %'d"), (int)MIN(n, (int64_t)G_MAXINT), total);
    else
        g_snprintf(buf, size, "%'" G_GINT64_FORMAT " / %'d%s", n, total, done ? "" : "...");
}

void findbar_label_text(DocView *view, char *buf, size_t size)
{
    if (!buf || size == 0)
        return;
    // Done before the early return below, so that a view without a search leaves an empty string
    // and not what the buffer held before.
    buf[0] = '\0';
    const char *text = docview_search_text(view);
    if (!view || !text || !text[0])
        return;
    label_counts(view, buf, size);
    /* The matches on pages whose text the engine's memory could not hold
     * are missing from the counts: the label says how many such pages. */
    int32_t refused = docview_search_refused_pages(view);
    if (refused > 0) {
        // The counts are copied out first because g_snprintf must not read from the buffer it is
        // writing. ngettext chooses the singular or plural form by the number of pages. Text
        // longer than size is cut at the end of the buffer.
        g_autofree char *counts = g_strdup(buf);
        g_autofree char *note = g_strdup_printf(
            ngettext("%'d page too large to search", "%'d pages too large to search",
                     (unsigned long)refused),
            refused);
        g_snprintf(buf, size, "%s (%s)", counts, note);
    }
}

// Empty text is tested first, so it does nothing even when current is empty too. The comparison is
// exact: after a search for "cat", "cat" steps and "Cat" starts a new search, whether or not case
// matters to the search. A null current means there is nothing to step through, so that starts one
// as well.
FindbarAction findbar_activate_action(const char *current, const char *text)
{
    if (!text || !text[0])
        return FINDBAR_NOTHING;
    if (current && strcmp(current, text) == 0)
        return FINDBAR_STEP;
    return FINDBAR_START;
}

/* ---- the label and the sync with the tab ---- */

static void loading_hide_unless_opening(AppWindow *app)
{
    // A negative loading_doc_id means that no document is being opened. Without the test, a change
    // in the find bar would take away the loading display of a document still on its way.
    if (app->loading_doc_id < 0)
        loading_hide(app);
}

void findbar_update_label(AppWindow *app, DocView *view)
{
    // Once the bar is destroyed these pointers are null, so a call that comes late does nothing.
    if (!app || !app->find_bar || !app->result_label)
        return;
    // A local buffer is enough, as the GTK label keeps its own copy of the text.
    char text[FINDBAR_LABEL_SIZE];
    findbar_label_text(view, text, sizeof text);
    gtk_label_set_text(GTK_LABEL(app->result_label), text);
}

void findbar_update_label_current(AppWindow *app)
{
    if (app)
        findbar_update_label(app, app_current_view(app));
}

// Leaves a toggle alone when it already shows the option. The !! turns any nonzero option into 1,
// so that it compares equal to the TRUE of an active toggle.
static void toggle_show(GtkWidget *toggle, int32_t on)
{
    if (toggle && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != (gboolean)!!on)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), on != 0);
}

gboolean findbar_available(AppWindow *, DocView *view)
{
    // The rule is asked first, and docview_can_search just for a view that passed it. The answer
    // depends on the view alone, not on the window.
    return sensitivity_rule_holds(SENSITIVE_WITH_PAGES, view) && docview_can_search(view);
}

void findbar_sync(AppWindow *app)
{
    if (!app || !app->find_bar)
        return;
    DocView *view = app_current_view(app);
    if (app->search_entry) {
        const char *text = docview_search_text(view);
        if (!text)
            text = "";
        // Setting the text replaces the whole content and loses the cursor and selection, so it is
        // done just when the two differ. Text typed but not yet searched gives way to the tab's:
        // with "dog" typed over a search for "cat", the entry shows "cat" again.
        if (strcmp(gtk_editable_get_text(GTK_EDITABLE(app->search_entry)), text) != 0)
            gtk_editable_set_text(GTK_EDITABLE(app->search_entry), text);
        gtk_widget_set_sensitive(app->search_entry, findbar_available(app, view));
    }

    // Setting a toggle runs its "toggled" handler at once, inside the call. While this flag is set
    // option_target returns no view, so showing a tab's options neither stores them again nor
    // restarts its search. The flag must be cleared on every way out: a return added before the
    // reset would leave the toggles without effect.
    app->findbar_sync_busy = 1;
    toggle_show(app->case_toggle, docview_search_case(view));
    toggle_show(app->whole_word_toggle, docview_search_whole_word(view));
    toggle_show(app->regex_toggle, docview_search_regex(view));
    toggle_show(app->notes_toggle, docview_search_notes(view));
    toggle_show(app->forms_toggle, docview_search_forms(view));

    // With a regular expression, case and whole word cannot be changed, though their toggles still
    // show the stored values. The form toggle is hidden, not greyed out, for documents without
    // form fields.
    gboolean plain = !docview_search_regex(view);
    if (app->case_toggle)
        gtk_widget_set_sensitive(app->case_toggle, plain);
    if (app->whole_word_toggle)
        gtk_widget_set_sensitive(app->whole_word_toggle, plain);
    if (app->forms_toggle)
        gtk_widget_set_visible(app->forms_toggle, docview_has_forms(view));
    app->findbar_sync_busy = 0;

    findbar_update_label(app, view);
    loading_hide_unless_opening(app);
}

/* The focus goes to the search entry with its text selected, so that what is
 * typed next replaces it. */
void findbar_on_open(AppWindow *app)
{
    if (!app || !app->search_entry)
        return;
    gtk_widget_grab_focus(app->search_entry);
    // An end of -1 stands for the end of the text, whatever its length.
    gtk_editable_select_region(GTK_EDITABLE(app->search_entry), 0, -1);
}

void findbar_on_close(AppWindow *app)
{
    if (!app)
        return;
    // The search is cleared before the label is refreshed, because the label is worked out from
    // the view; the other way round it would still show the old counts.
    docview_search_clear_checked(app_current_view(app));
    findbar_update_label_current(app);
    loading_hide_unless_opening(app);
}

/* ---- searching and stepping ---- */

void findbar_activate(AppWindow *app, const char *text)
{
    DocView *view = app ? app_current_view(app) : nullptr;
    if (!view)
        return;
    // The view's own search text decides between a new search and a step, so pressing Enter twice
    // on the same text first searches and then moves to the next hit.
    switch (findbar_activate_action(docview_search_text(view), text)) {
    case FINDBAR_NOTHING:
        return;
    case FINDBAR_START:
        g_debug("user interaction: search");
        docview_search_start_checked(view, text);
        break;
    case FINDBAR_STEP:
        docview_search_step_checked(view, +1);
        break;
    }
    // Reached after a start and after a step. Empty text has returned above, which leaves a search
    // already there and its label as they were.
    findbar_update_label(app, view);
}

// Starts the search directly, since findbar_activate would find the same text in the view and step
// to the next hit instead. A view without a search text is left alone.
void findbar_restart_search(AppWindow *app, DocView *view)
{
    const char *text = docview_search_text(view);
    if (!text || !text[0])
        return;
    /* Starting a search frees the view's old text first. */
    g_autofree char *copy = g_strdup(text);
    docview_search_start_checked(view, copy);
    findbar_update_label(app, view);
}

void findbar_step(AppWindow *app, int32_t direction)
{
    if (app)
        docview_search_step_checked(app_current_view(app), direction);
}

/* ---- options ---- */

static DocView *option_target(AppWindow *app)
{
    // Gives the view that an option change is meant for. The null result during a sync is what
    // makes option_store drop changes that came from code.
    if (!app || app->findbar_sync_busy)
        return nullptr;
    return app_current_view(app);
}

// The hits depend on the options, so a tab with a search runs it again. Without one, the stored
// option just waits for the next search.
static void option_changed(AppWindow *app, DocView *view)
{
    if (docview_search_text(view))
        findbar_restart_search(app, view);
}

/* Stores one search option in the current tab; the regular-expression
 * option also changes which other toggles apply. */
static void option_store(AppWindow *app, void (*store)(DocView *, int32_t), gboolean on)
{
    DocView *view = option_target(app);
    if (!view)
        return;
    store(view, on ? 1 : 0);
    // The store function doubles as the mark of which option changed. The sync comes after the
    // store because it reads the regular-expression option back from the view to set the other
    // toggles, and it has cleared the busy flag again when it returns.
    if (store == docview_set_search_regex)
        findbar_sync(app);
    // Comes last, so that the new search runs with the option stored above.
    option_changed(app, view);
}

// The five setters differ just in the store function they hand over; the checks and the new search
// are in option_store.
void findbar_set_case(AppWindow *app, gboolean on)
{
    option_store(app, docview_set_search_case, on);
}

void findbar_set_whole_word(AppWindow *app, gboolean on)
{
    option_store(app, docview_set_search_whole_word, on);
}

void findbar_set_regex(AppWindow *app, gboolean on)
{
    option_store(app, docview_set_search_regex, on);
}

void findbar_set_notes(AppWindow *app, gboolean on)
{
    option_store(app, docview_set_search_notes, on);
}

void findbar_set_forms(AppWindow *app, gboolean on)
{
    option_store(app, docview_set_search_forms, on);
}

/* ---- opening and closing ---- */

void findbar_open(AppWindow *app)
{
    // Opening, closing and toggling go through the shared bar modes instead of showing the row
    // directly. findbar_on_open and findbar_on_close do this bar's own share.
    app_bar_open(app, BAR_SEARCH);
}

void findbar_close(AppWindow *app)
{
    app_bar_close(app, BAR_SEARCH);
}

void findbar_toggle(AppWindow *app)
{
    app_bar_toggle(app, BAR_SEARCH);
}

void findbar_toggle_clicked(GtkButton *, gpointer app)
{
    findbar_toggle((AppWindow *)app);
}

/* ---- handlers ---- */

static void findbar_on_activate(GtkSearchEntry *entry, gpointer app)
{
    findbar_activate((AppWindow *)app, gtk_editable_get_text(GTK_EDITABLE(entry)));
}

// Serves the entry's "stop-search" (Escape) as well as the close button's "clicked": both signals
// pass the widget and the user data, so one signature fits.
static void findbar_on_stop(GtkWidget *, gpointer app)
{
    findbar_close((AppWindow *)app);
}

static void findbar_on_next(GtkButton *, gpointer app)
{
    findbar_step((AppWindow *)app, +1);
}

static void findbar_on_prev(GtkButton *, gpointer app)
{
    findbar_step((AppWindow *)app, -1);
}

/* Steps through the hits of the search the entry shows; on another text it
 * starts that search like Enter. */
static void findbar_entry_step(AppWindow *app, int32_t direction)
{
    const char *text = gtk_editable_get_text(GTK_EDITABLE(app->search_entry));
    // The step is made here and not in findbar_activate, which can step forward alone. With "cat"
    // searched and still in the entry, -1 goes to the previous hit; with "dog" typed instead,
    // either direction starts a search for "dog".
    if (findbar_activate_action(docview_search_text(app_current_view(app)), text) == FINDBAR_STEP)
        findbar_step(app, direction);
    else
        findbar_activate(app, text);
}

/* Ctrl+G and Ctrl+Shift+G in the entry. */
static void findbar_on_next_match(GtkSearchEntry *, gpointer app)
{
    findbar_entry_step((AppWindow *)app, +1);
}

static void findbar_on_previous_match(GtkSearchEntry *, gpointer app)
{
    findbar_entry_step((AppWindow *)app, -1);
}

/* Shift+Enter steps back. */
static gboolean findbar_on_entry_key(GtkEventControllerKey *, guint keyval, guint,
                                     GdkModifierType state, gpointer data)
{
    // The mask drops bits such as Caps Lock, and what is left must be exactly Shift.
    // Ctrl+Shift+Enter leaves two bits, differs from GDK_SHIFT_MASK and is passed on.
    if ((keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter) ||
        (state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK)) != GDK_SHIFT_MASK)
        return FALSE;
    findbar_entry_step((AppWindow *)data, -1);
    // TRUE ends the key press here, so the entry does not handle the same Enter as well.
    return TRUE;
}

static gboolean toggle_state(GtkToggleButton *toggle)
{
    return gtk_toggle_button_get_active(toggle);
}

// The toggle handlers run for clicks and for changes made by findbar_sync alike; option_target
// tells them apart.
static void findbar_on_case_toggled(GtkToggleButton *toggle, gpointer app)
{
    findbar_set_case((AppWindow *)app, toggle_state(toggle));
}

static void findbar_on_whole_word_toggled(GtkToggleButton *toggle, gpointer app)
{
    findbar_set_whole_word((AppWindow *)app, toggle_state(toggle));
}

static void findbar_on_regex_toggled(GtkToggleButton *toggle, gpointer app)
{
    findbar_set_regex((AppWindow *)app, toggle_state(toggle));
}

static void findbar_on_notes_toggled(GtkToggleButton *toggle, gpointer app)
{
    findbar_set_notes((AppWindow *)app, toggle_state(toggle));
}

static void findbar_on_forms_toggled(GtkToggleButton *toggle, gpointer app)
{
    findbar_set_forms((AppWindow *)app, toggle_state(toggle));
}

/* ---- building ---- */

static GtkWidget *flag_toggle(GtkWidget *toggle, const char *tooltip, GCallback handler,
                              AppWindow *app)
{
    // Returns the toggle it was given, so that a caller can create it, set it up and store it in
    // one expression.
    gtk_widget_add_css_class(toggle, "flat");
    gtk_widget_add_css_class(toggle, "search-flag-btn");
    gtk_widget_set_tooltip_text(toggle, tooltip);
    g_signal_connect(toggle, "toggled", handler, app);
    return toggle;
}

static GtkWidget *flag_toggle_centered(GtkWidget *toggle, const char *tooltip,
                                       GCallback handler, AppWindow *app)
{
    gtk_widget_set_valign(toggle, GTK_ALIGN_CENTER);
    return flag_toggle(toggle, tooltip, handler, app);
}

/* The entry and its option toggles; the toggles are kept in the app record. */
static GtkWidget *search_entry_new(AppWindow *app)
{
    GtkWidget *entry = gtk_search_entry_new();
    gtk_widget_set_size_request(entry, 200, -1);
    gtk_widget_set_valign(entry, GTK_ALIGN_CENTER);
    g_object_set(entry, "placeholder-text", _("Search..."), nullptr);
    // Enter starts the search, not typing: the entry's "search-changed" signal is left
    // unconnected.
    g_signal_connect(entry, "activate", G_CALLBACK(findbar_on_activate), app);
    g_signal_connect(entry, "stop-search", G_CALLBACK(findbar_on_stop), app);
    g_signal_connect(entry, "next-match", G_CALLBACK(findbar_on_next_match), app);
    g_signal_connect(entry, "previous-match", G_CALLBACK(findbar_on_previous_match), app);
    GtkEventController *keys = gtk_event_controller_key_new();
    // The entry holds an inner text widget that has the focus while typing. In the capture phase
    // this controller sees Shift+Enter before that widget can use it.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(findbar_on_entry_key), app);
    // The entry takes over the controller, so there is no reference to drop here.
    gtk_widget_add_controller(entry, keys);
    app->search_entry = entry;

    app->case_toggle =
        flag_toggle_centered(gtk_toggle_button_new_with_label("Aa"), _("Case sensitive"),
                             G_CALLBACK(findbar_on_case_toggled), app);
    // The underline needs markup, which a button's plain label does not read, so this toggle gets
    // a label of its own as its child.
    GtkWidget *whole = gtk_toggle_button_new();
    GtkWidget *whole_label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(whole_label), "<u>ab</u>");
    gtk_button_set_child(GTK_BUTTON(whole), whole_label);
    app->whole_word_toggle = flag_toggle_centered(whole, _("Whole word"),
                                                  G_CALLBACK(findbar_on_whole_word_toggled), app);
    app->regex_toggle =
        flag_toggle_centered(gtk_toggle_button_new_with_label(".*"), _("Regular expression"),
                             G_CALLBACK(findbar_on_regex_toggled), app);
    app->notes_toggle = flag_toggle(gtk_toggle_button_new_with_label(_("Notes")),
                                    _("Also search the text of notes and text boxes"),
                                    G_CALLBACK(findbar_on_notes_toggled), app);
    app->forms_toggle = flag_toggle(gtk_toggle_button_new_with_label(_("Forms")),
                                    _("Also search the values of form fields"),
                                    G_CALLBACK(findbar_on_forms_toggled), app);
    /* Shown by the sync for the kinds that have form fields. */
    gtk_widget_set_visible(app->forms_toggle, FALSE);
    return entry;
}

static GtkWidget *result_label_new(AppWindow *app)
{
    GtkWidget *label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_add_css_class(label, "dim-label");
    gtk_widget_add_css_class(label, "mono-data");
    gtk_widget_set_margin_start(label, 4);
    app->result_label = label;
    return label;
}

/* The record's widgets die with the bar. */
static void findbar_on_destroy(GtkWidget *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    // With find_bar null, findbar_sync and findbar_update_label return early and touch no widget
    // that is gone.
    app->find_bar = app->search_entry = app->result_label = nullptr;
    app->case_toggle = app->whole_word_toggle = app->regex_toggle = nullptr;
    app->notes_toggle = app->forms_toggle = nullptr;
}

/* How long the bar's parts stay when the window narrows: the note and form
 * options give way first, then the text options; the entry, the stepping
 * buttons, the result and the close button always stay. */
enum FindbarPriority : int32_t {
    FINDBAR_PRIORITY_EXTRA_OPTIONS = 1,
    FINDBAR_PRIORITY_TEXT_OPTIONS = 2,
    FINDBAR_PRIORITY_ALWAYS = PRIORITY_NEVER_HIDE,
};

GtkWidget *findbar_new(AppWindow *app)
{
    GtkWidget *row = priority_bar_new(2);
    PriorityBar *bar = PRIORITY_BAR(row);
    gtk_widget_add_css_class(row, "toolbar-bar");
    gtk_widget_set_margin_start(row, 4);
    gtk_widget_set_margin_end(row, 4);

    // Has to come before the loops below: search_entry_new creates the toggles they read from the
    // record.
    priority_bar_add(bar, search_entry_new(app), PRIORITY_START, FINDBAR_PRIORITY_ALWAYS);
    for (GtkWidget *toggle : {app->case_toggle, app->whole_word_toggle, app->regex_toggle})
        priority_bar_add(bar, toggle, PRIORITY_START, FINDBAR_PRIORITY_TEXT_OPTIONS);
    // Shares the priority of the note and form options, so that it gives way with them and no
    // separator is left with nothing behind it.
    priority_bar_add(bar, gtk_separator_new(GTK_ORIENTATION_VERTICAL), PRIORITY_START,
                     FINDBAR_PRIORITY_EXTRA_OPTIONS);
    for (GtkWidget *toggle : {app->notes_toggle, app->forms_toggle})
        priority_bar_add(bar, toggle, PRIORITY_START, FINDBAR_PRIORITY_EXTRA_OPTIONS);
    priority_bar_add(bar, gtk_separator_new(GTK_ORIENTATION_VERTICAL), PRIORITY_START,
                     FINDBAR_PRIORITY_ALWAYS);

    GtkWidget *prev = ui_icon_button_centered("search-prev", _("Previous result (Ctrl+Shift+G)"));
    g_signal_connect(prev, "clicked", G_CALLBACK(findbar_on_prev), app);
    GtkWidget *next = ui_icon_button_centered("search-next", _("Next result (Ctrl+G)"));
    g_signal_connect(next, "clicked", G_CALLBACK(findbar_on_next), app);
    GtkWidget *close = ui_close_button(_("Close search (Esc)"));
    g_signal_connect(close, "clicked", G_CALLBACK(findbar_on_stop), app);
    priority_bar_add(bar, prev, PRIORITY_START, FINDBAR_PRIORITY_ALWAYS);
    priority_bar_add(bar, next, PRIORITY_START, FINDBAR_PRIORITY_ALWAYS);
    priority_bar_add(bar, result_label_new(app), PRIORITY_START, FINDBAR_PRIORITY_ALWAYS);
    priority_bar_add(bar, close, PRIORITY_END, FINDBAR_PRIORITY_ALWAYS);

    gtk_widget_set_visible(row, FALSE);
    g_signal_connect(row, "destroy", G_CALLBACK(findbar_on_destroy), app);
    // Set last, when the entry, toggles and label that findbar_sync works on are in place.
    app->find_bar = row;
    return row;
}

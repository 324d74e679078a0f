/*
 * Lists the keyboard and mouse commands in a fixed table and shows them in a two-column window,
 * leaving out rows whose capabilities no document kind has. The filter looks at the kinds of
 * document, not at the one that is open, so the list is the same whichever tab is in front. The
 * table describes keys and binds none, so a binding changed elsewhere needs its row changed by
 * hand.
 */
#include "shell/shortcuts.h"

#include "common/text.h"
#include "shell/app.h"
#include "shell/platform/platform.h"
#include "worker/doc_kind.h"

namespace {

constexpr uint32_t NEEDS_ANNOTATIONS = 1u << DOC_CAP_ANNOTATIONS;
constexpr uint32_t NEEDS_SELECT = 1u << DOC_CAP_SELECT;
constexpr uint32_t NEEDS_SEARCH = 1u << DOC_CAP_SEARCH;
constexpr uint32_t NEEDS_FORMS = 1u << DOC_CAP_FORMS;

} // namespace

// N_ marks a string for translation without translating it; the lookup is done with _() when the
// window is built, because a static table cannot follow the language set at run time. Of joined
// bits one is enough: Ctrl+S is listed if some kind supports annotations or forms.
const ShortcutEntry shortcut_entries[] = {
    {"Ctrl+Z", N_("Undo the last action"), NEEDS_ANNOTATIONS},
    {"Ctrl+Shift+Z / Ctrl+Y", N_("Redo the last undone action"), NEEDS_ANNOTATIONS},
    {"Ctrl+O", N_("Open a document in a new tab"), 0},
    {"Ctrl+S", N_("Save changes"), NEEDS_ANNOTATIONS | NEEDS_FORMS},
    {"Ctrl+W", N_("Close the current tab"), 0},
    {"Q", N_("Close the current tab"), 0},
    {"A", N_("Close other tabs"), 0},
    {"T", N_("Close all tabs"), 0},
    {"N", N_("Move the tab to a new window"), 0},
    {"Ctrl+Tab", N_("Next tab"), 0},
    {"Ctrl+Shift+Tab", N_("Previous tab"), 0},
    {"Ctrl+F", N_("Search the document"), NEEDS_SEARCH},
    {"Ctrl+G", N_("Next search result"), NEEDS_SEARCH},
    {"Ctrl+Shift+G", N_("Previous search result"), NEEDS_SEARCH},
    {"Ctrl+C", N_("Copy the selected text"), NEEDS_SELECT},
    {"Ctrl+H", N_("Highlight the selected text"), NEEDS_ANNOTATIONS},
    {"Ctrl+U", N_("Underline the selected text"), NEEDS_ANNOTATIONS},
    {"Ctrl+Shift+X / Ctrl+K", N_("Strike through the selected text"), NEEDS_ANNOTATIONS},
    {"Ctrl+Shift+U", N_("Squiggly underline the selected text"), NEEDS_ANNOTATIONS},
    {"Ctrl+Shift+N", N_("Turn Undercover on/off"), 0},
    {N_("Space"), N_("Undercover: switch between circle and band"), 0},
    {N_("Page Up / Page Down"), N_("Previous / next page"), 0},
    {"+ / -", N_("Zoom in / out"), 0},
    {N_("Ctrl+wheel"), N_("Zoom in / out"), 0},
    {N_("Middle button"), N_("Drag to scroll (pan)"), 0},
    {"Tab / Shift+Tab", N_("Next / previous form field"), NEEDS_FORMS},
    {N_("Enter / Space"), N_("Activate the selected form field"), NEEDS_FORMS},
    {"Esc", N_("Exit fullscreen"), 0},
};
const size_t shortcut_entry_count = G_N_ELEMENTS(shortcut_entries);

bool shortcut_entry_offered(const ShortcutEntry *entry)
{
    if (entry->needs == 0)
        return true;
    // DOC_CAP_FORMS and DOC_KIND_OTHER are taken as the last values of their enums. A capability
    // numbered higher would not be tested here, and a row needing just that one would stay hidden.
    for (int32_t capability = 0; capability <= DOC_CAP_FORMS; capability++) {
        if (!(entry->needs & (1u << capability)))
            continue;
        for (int32_t kind = 0; kind <= DOC_KIND_OTHER; kind++)
            if (doc_kind_supports(kind, capability))
                return true;
    }
    return false;
}

GtkWindow *shortcuts_window_show(AppWindow *app)
{
    GtkWindow *window = dialog_window_new(app->window, _("Keyboard Shortcuts"));
    gtk_window_set_default_size(window, 520, 440);

    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 24);
    gtk_widget_set_margin_top(grid, 16);
    gtk_widget_set_margin_end(grid, 16);
    gtk_widget_set_margin_bottom(grid, 16);
    gtk_widget_set_margin_start(grid, 16);
    // Counts the shown rows apart from i, so a skipped entry uses up no grid row: with the first
    // two left out, Ctrl+O takes row 0.
    int row = 0;
    for (size_t i = 0; i < shortcut_entry_count; i++) {
        if (!shortcut_entry_offered(&shortcut_entries[i]))
            continue;
        // Key texts without N_, such as Ctrl+Z, go through _() as well and come back unchanged
        // when there is no translation.
        GtkWidget *keys = gtk_label_new(_(shortcut_entries[i].keys));
        gtk_widget_add_css_class(keys, "mono-data");
        gtk_widget_set_halign(keys, GTK_ALIGN_START);
        gtk_widget_set_valign(keys, GTK_ALIGN_START);
        GtkWidget *description = gtk_label_new(_(shortcut_entries[i].description));
        gtk_label_set_wrap(GTK_LABEL(description), TRUE);
        gtk_label_set_xalign(GTK_LABEL(description), 0.0f);
        gtk_widget_set_hexpand(description, TRUE);
        gtk_grid_attach(GTK_GRID(grid), keys, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), description, 1, row, 1, 1);
        row++;
    }
    GtkWidget *scrolled = gtk_scrolled_window_new();
    // Without horizontal scrolling the descriptions wrap to the window's width and only the height
    // scrolls.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), grid);
    gtk_window_set_child(window, scrolled);
    gtk_window_present(window);
    return window;
}

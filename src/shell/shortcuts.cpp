#include "shell/shortcuts.h"

#include "common/text.h"
#include "shell/app.h"
#include "shell/platform/platform.h"

const ShortcutEntry shortcut_entries[] = {
    {"Ctrl+Z", N_("Undo the last action")},
    {"Ctrl+Shift+Z / Ctrl+Y", N_("Redo the last undone action")},
    {"Ctrl+O", N_("Open a document in a new tab")},
    {"Ctrl+S", N_("Save changes")},
    {"Ctrl+W", N_("Close the current tab")},
    {"Q", N_("Close the current tab")},
    {"A", N_("Close other tabs")},
    {"T", N_("Close all tabs")},
    {"N", N_("Move the tab to a new window")},
    {"Ctrl+Tab", N_("Next tab")},
    {"Ctrl+Shift+Tab", N_("Previous tab")},
    {"Ctrl+F", N_("Search the document")},
    {"Ctrl+G", N_("Next search result")},
    {"Ctrl+Shift+G", N_("Previous search result")},
    {"Ctrl+C", N_("Copy the selected text")},
    {"Ctrl+H", N_("Highlight the selected text")},
    {"Ctrl+U", N_("Underline the selected text")},
    {"Ctrl+Shift+X / Ctrl+K", N_("Strike through the selected text")},
    {"Ctrl+Shift+U", N_("Squiggly underline the selected text")},
    {"Ctrl+Shift+N", N_("Turn Undercover on/off")},
    {"Spazio", N_("Undercover: switch between circle and band")},
    {"Pag\u2191 / Pag\u2193", N_("Previous / next page")},
    {"+ / -", N_("Zoom in / out")},
    {"Ctrl+rotella", N_("Zoom in / out")},
    {"Rotella premuta", N_("Drag to scroll (pan)")},
    {"Tab / Shift+Tab", N_("Next / previous form field")},
    {"Invio / Spazio", N_("Activate the selected form field")},
    {"Esc", N_("Exit fullscreen")},
};
const size_t shortcut_entry_count = G_N_ELEMENTS(shortcut_entries);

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
    for (size_t i = 0; i < shortcut_entry_count; i++) {
        GtkWidget *keys = gtk_label_new(shortcut_entries[i].keys);
        gtk_widget_add_css_class(keys, "mono-data");
        gtk_widget_set_halign(keys, GTK_ALIGN_START);
        gtk_widget_set_valign(keys, GTK_ALIGN_START);
        GtkWidget *description = gtk_label_new(_(shortcut_entries[i].description));
        gtk_label_set_wrap(GTK_LABEL(description), TRUE);
        gtk_label_set_xalign(GTK_LABEL(description), 0.0f);
        gtk_widget_set_hexpand(description, TRUE);
        gtk_grid_attach(GTK_GRID(grid), keys, 0, (int)i, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), description, 1, (int)i, 1, 1);
    }
    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), grid);
    gtk_window_set_child(window, scrolled);
    gtk_window_present(window);
    return window;
}

/* The Keyboard Shortcuts window. */
#pragma once

#include <gtk/gtk.h>
#include <stddef.h>

struct AppWindow;

/* One row of the window: the key text as it stands and its description
 * (translated when shown). */
struct ShortcutEntry {
    const char *keys;
    const char *description;
};
extern const ShortcutEntry shortcut_entries[];
extern const size_t shortcut_entry_count;

/* The window over the main window (the main menu's command); returns it. */
GtkWindow *shortcuts_window_show(AppWindow *app);

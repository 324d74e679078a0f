/* The Keyboard Shortcuts window. */
#pragma once

#include <gtk/gtk.h>
#include <stddef.h>
#include <stdint.h>

struct AppWindow;

/* One row of the window: the key text as it stands, its description
 * (translated when shown) and the capabilities (bits 1 << DocCapability)
 * of which a document must offer one for the keys to do anything; 0 for
 * keys that always work. */
struct ShortcutEntry {
    const char *keys;
    const char *description;
    uint32_t needs;
};
extern const ShortcutEntry shortcut_entries[];
extern const size_t shortcut_entry_count;

/* Whether this edition offers what the entry's keys do: some document kind
 * has one of the capabilities it needs. */
bool shortcut_entry_offered(const ShortcutEntry *entry);

/* The window over the main window (the main menu's command); returns it. */
GtkWindow *shortcuts_window_show(AppWindow *app);

/* The main window's keyboard: one table row per shortcut, read top to bottom;
 * the first row whose key, modifiers and conditions hold names the window
 * command it activates (commands.h). The lookup is pure (tested without a
 * display). */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;

/* A row's answer besides a command: the key is consumed without effect. */
inline constexpr const char KEYS_TAKEN[] = "";

/* What the rows may ask of the moment a key arrives (bits). */
enum KeyContextFlag : uint32_t {
    KEY_CTX_TAB = 1u << 0,        /* there is a current tab */
    KEY_CTX_VERTEX = 1u << 1,     /* polygon or polyline vertex entry */
    KEY_CTX_FULLSCREEN = 1u << 2, /* the main window is fullscreen */
    KEY_CTX_FORM_FOCUS = 1u << 3, /* a form field has the keyboard focus */
    KEY_CTX_MARKUP = 1u << 4,     /* a markup can be made from the selection */
};

/* The detailed command name of a key value with a modifier state in a
 * context ("close-tab(-1)"), KEYS_TAKEN, or nullptr when the key passes on. */
const char *keys_action_for(guint keyval, GdkModifierType state, uint32_t context);

/* Whether the window takes a key before the focused widget: the keys a
 * scrolled window binds itself (a screen up or down), which the table gives
 * to page commands. */
bool keys_taken_first(guint keyval);

/* Whether the window takes a key before the focused widget whatever has the
 * focus, text fields included: Ctrl+Tab and Ctrl+Shift+Tab, which GTK's own
 * focus movement would take otherwise. */
bool keys_taken_from_any_focus(guint keyval, GdkModifierType state);

/* Whether the window's focus is in an editable field or a text view, where
 * keys type text. */
bool keys_focus_takes_text(GtkWidget *window);

/* The main window's capture-phase dispatcher: the keys_taken_from_any_focus
 * ones go to the table, the keys_taken_first ones unless the focus is
 * editable text. */
gboolean mainwin_on_key_captured(GtkEventControllerKey *controller, guint keyval, guint keycode,
                                 GdkModifierType state, gpointer app);

/* The main window's key dispatcher (bubble phase): activates the row's
 * command; a disabled command (nothing to undo, no markup possible) leaves
 * the key unconsumed. */
gboolean mainwin_on_key_pressed(GtkEventControllerKey *controller, guint keyval, guint keycode,
                                GdkModifierType state, gpointer app);

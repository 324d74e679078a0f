/*
 * Turns key presses into commands through one table of rows. mainwin_on_key_captured picks out the
 * few keys that must not wait for the focused widget and passes them to mainwin_on_key_pressed,
 * which does the work for the others too. There keys_context gathers the state of the window and
 * tab into flags, keys_action_for finds the first row that fits key, modifiers and flags, and
 * commands_activate runs its action. The boolean results tell GTK whether the key was used up.
 */
#include "shell/keys.h"

#include "canvas/annot/markup.h"
#include "canvas/docview.h"
#include "shell/app.h"
#include "shell/commands.h"

/* ---- the table ---- */

/* Which modifiers a row wants. "No command modifier" means none of Control,
 * Alt and Super; Shift may be held unless the rule says otherwise. */
enum KeyMods : int32_t {
    MODS_ANY,
    MODS_NO_COMMAND,
    // This rule and those after it look at Control and Shift alone, so Alt or Super held as well
    // does not stop a match.
    MODS_CTRL,          /* Control, Shift either way */
    MODS_CTRL_SHIFT,
    MODS_CTRL_NO_SHIFT,
    MODS_NO_CTRL,       /* no Control, Shift either way */
    MODS_NO_CTRL_SHIFT,
    MODS_NO_CTRL_NO_SHIFT,
};

/* Whether a letter matches in upper or lower case too. */
enum KeyCase : int32_t { CASE_EXACT = 0, CASE_EITHER = 1 };

// A CASE_EITHER row must hold the lower-case keyval, because the pressed key is lowered before
// comparing. CASE_EXACT also shuts out Shift for a letter: Ctrl+Shift+F arrives as an upper-case F
// and misses the "find" row, although MODS_CTRL would allow Shift.
struct KeyRow {
    guint keyval;
    KeyCase letter_case;
    KeyMods mods;
    uint32_t need;      /* context flags that must hold */
    uint32_t forbid;    /* context flags that must not */
    const char *action; /* detailed command name, or KEYS_TAKEN */
};

/* The context conditions of the rows. */
constexpr uint32_t NO_FLAGS = 0;
constexpr uint32_t ON_TAB = KEY_CTX_TAB;
// A row that needs joined flags needs them all at once, not one of them.
constexpr uint32_t ON_TAB_MARKUP = KEY_CTX_TAB | KEY_CTX_MARKUP;
constexpr uint32_t ON_TAB_VERTEX = KEY_CTX_TAB | KEY_CTX_VERTEX;
constexpr uint32_t ON_TAB_FORM = KEY_CTX_TAB | KEY_CTX_FORM_FOCUS;
constexpr uint32_t IN_FULLSCREEN = KEY_CTX_FULLSCREEN;
constexpr uint32_t IN_VERTEX = KEY_CTX_VERTEX;

// The first row that fits wins, so order counts where conditions overlap. Return finishes a shape
// before it can activate a form field, and Escape in fullscreen with a field focused leaves
// fullscreen and keeps the field's focus. Going back with Tab has rows under two keyvals, since
// Shift+Tab often arrives as ISO_Left_Tab.
static const KeyRow key_rows[] = {
    /* single letters on a tab */
    {GDK_KEY_q, CASE_EITHER, MODS_NO_COMMAND, ON_TAB, NO_FLAGS, "close-tab(-1)"},
    {GDK_KEY_a, CASE_EITHER, MODS_NO_COMMAND, ON_TAB, NO_FLAGS, "close-other-tabs(-1)"},
    {GDK_KEY_t, CASE_EITHER, MODS_NO_COMMAND, ON_TAB, NO_FLAGS, "close-all-tabs(-1)"},
    {GDK_KEY_n, CASE_EITHER, MODS_NO_COMMAND, ON_TAB, NO_FLAGS, "move-to-new-window(-1)"},

    /* Ctrl shortcuts */
    {GDK_KEY_Tab, CASE_EXACT, MODS_CTRL_SHIFT, NO_FLAGS, NO_FLAGS, "switch-tab(-1)"},
    {GDK_KEY_Tab, CASE_EXACT, MODS_CTRL_NO_SHIFT, NO_FLAGS, NO_FLAGS, "switch-tab(1)"},
    {GDK_KEY_ISO_Left_Tab, CASE_EXACT, MODS_CTRL, NO_FLAGS, NO_FLAGS, "switch-tab(-1)"},
    {GDK_KEY_c, CASE_EITHER, MODS_CTRL, NO_FLAGS, NO_FLAGS, "copy"},
    {GDK_KEY_s, CASE_EITHER, MODS_CTRL, NO_FLAGS, NO_FLAGS, "save"},
    {GDK_KEY_z, CASE_EITHER, MODS_CTRL_SHIFT, ON_TAB, NO_FLAGS, "redo"},
    {GDK_KEY_z, CASE_EITHER, MODS_CTRL_NO_SHIFT, ON_TAB, NO_FLAGS, "undo"},
    {GDK_KEY_y, CASE_EITHER, MODS_CTRL, ON_TAB, NO_FLAGS, "redo"},
    {GDK_KEY_g, CASE_EITHER, MODS_CTRL_SHIFT, ON_TAB, NO_FLAGS, "search-step(-1)"},
    {GDK_KEY_g, CASE_EITHER, MODS_CTRL_NO_SHIFT, ON_TAB, NO_FLAGS, "search-step(1)"},
    {GDK_KEY_h, CASE_EITHER, MODS_CTRL, ON_TAB_MARKUP, NO_FLAGS, "markup('highlight')"},
    {GDK_KEY_u, CASE_EITHER, MODS_CTRL_SHIFT, ON_TAB_MARKUP, NO_FLAGS, "markup('squiggly')"},
    {GDK_KEY_u, CASE_EITHER, MODS_CTRL_NO_SHIFT, ON_TAB_MARKUP, NO_FLAGS, "markup('underline')"},
    {GDK_KEY_k, CASE_EITHER, MODS_CTRL, ON_TAB_MARKUP, NO_FLAGS, "markup('strikeout')"},
    {GDK_KEY_x, CASE_EITHER, MODS_CTRL_SHIFT, ON_TAB_MARKUP, NO_FLAGS, "markup('strikeout')"},
    {GDK_KEY_f, CASE_EXACT, MODS_CTRL, NO_FLAGS, NO_FLAGS, "find"},
    {GDK_KEY_o, CASE_EXACT, MODS_CTRL, NO_FLAGS, NO_FLAGS, "open"},
    {GDK_KEY_w, CASE_EXACT, MODS_CTRL, NO_FLAGS, NO_FLAGS, "close-tab(-1)"},
    /* without a tab Ctrl+C, Ctrl+S and Ctrl+w find nothing to act on;
     * Ctrl+g is taken as well */
    {GDK_KEY_g, CASE_EXACT, MODS_CTRL, NO_FLAGS, ON_TAB, KEYS_TAKEN},

    /* vertex entry, fullscreen and the focused form field */
    {GDK_KEY_Return, CASE_EXACT, MODS_ANY, ON_TAB_VERTEX, NO_FLAGS, "finish-shape(true)"},
    {GDK_KEY_KP_Enter, CASE_EXACT, MODS_ANY, ON_TAB_VERTEX, NO_FLAGS, "finish-shape(true)"},
    {GDK_KEY_Escape, CASE_EXACT, MODS_ANY, ON_TAB_VERTEX, NO_FLAGS, "finish-shape(false)"},
    {GDK_KEY_Escape, CASE_EXACT, MODS_ANY, IN_FULLSCREEN, IN_VERTEX, "leave-fullscreen"},
    {GDK_KEY_Escape, CASE_EXACT, MODS_ANY, ON_TAB_FORM, IN_VERTEX, "clear-form-focus"},

    /* moving between form fields */
    {GDK_KEY_Tab, CASE_EXACT, MODS_NO_CTRL_SHIFT, ON_TAB, NO_FLAGS, "form-focus(-1)"},
    {GDK_KEY_Tab, CASE_EXACT, MODS_NO_CTRL_NO_SHIFT, ON_TAB, NO_FLAGS, "form-focus(1)"},
    {GDK_KEY_ISO_Left_Tab, CASE_EXACT, MODS_NO_CTRL, ON_TAB, NO_FLAGS, "form-focus(-1)"},
    {GDK_KEY_Return, CASE_EXACT, MODS_ANY, ON_TAB_FORM, NO_FLAGS, "form-activate"},
    {GDK_KEY_KP_Enter, CASE_EXACT, MODS_ANY, ON_TAB_FORM, NO_FLAGS, "form-activate"},
    {GDK_KEY_space, CASE_EXACT, MODS_ANY, ON_TAB_FORM, NO_FLAGS, "form-activate"},

    /* zoom and pages, with or without Ctrl */
    {GDK_KEY_equal, CASE_EXACT, MODS_ANY, ON_TAB, NO_FLAGS, "zoom-in"},
    {GDK_KEY_plus, CASE_EXACT, MODS_ANY, ON_TAB, NO_FLAGS, "zoom-in"},
    {GDK_KEY_minus, CASE_EXACT, MODS_ANY, ON_TAB, NO_FLAGS, "zoom-out"},
    {GDK_KEY_Page_Up, CASE_EXACT, MODS_ANY, ON_TAB, NO_FLAGS, "prev-page"},
    {GDK_KEY_Page_Down, CASE_EXACT, MODS_ANY, ON_TAB, NO_FLAGS, "next-page"},
};

static gboolean mods_match(KeyMods mods, GdkModifierType state)
{
    gboolean ctrl = (state & GDK_CONTROL_MASK) != 0;
    gboolean shift = (state & GDK_SHIFT_MASK) != 0;
    // Shift is left out on purpose of the mask, so a single letter still matches with Shift held.
    gboolean command = (state & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) != 0;
    switch (mods) {
    case MODS_ANY:
        return TRUE;
    case MODS_NO_COMMAND:
        return !command;
    case MODS_CTRL:
        return ctrl;
    case MODS_CTRL_SHIFT:
        return ctrl && shift;
    case MODS_CTRL_NO_SHIFT:
        return ctrl && !shift;
    case MODS_NO_CTRL:
        return !ctrl;
    case MODS_NO_CTRL_SHIFT:
        return !ctrl && shift;
    case MODS_NO_CTRL_NO_SHIFT:
        return !ctrl && !shift;
    }
    // Every KeyMods value has returned above; a value outside the enum matches nothing.
    return FALSE;
}

static gboolean key_matches(const KeyRow *row, guint keyval)
{
    if (row->letter_case == CASE_EITHER)
        return gdk_keyval_to_lower(keyval) == row->keyval;
    return keyval == row->keyval;
}

const char *keys_action_for(guint keyval, GdkModifierType state, uint32_t context)
{
    for (const KeyRow &row : key_rows) {
        // All needed bits must be set, while a single forbidden one rules the row out. Ctrl+H on a
        // tab that cannot make markup has KEY_CTX_TAB but not KEY_CTX_MARKUP, so the masked
        // context differs from need and the row is skipped.
        if ((context & row.need) != row.need || (context & row.forbid) != 0)
            continue;
        if (key_matches(&row, keyval) && mods_match(row.mods, state))
            return row.action;
    }
    // No row wants the key. This differs from a KEYS_TAKEN row, which uses the key up without a
    // command.
    return nullptr;
}

bool keys_taken_first(guint keyval)
{
    return keyval == GDK_KEY_Page_Up || keyval == GDK_KEY_Page_Down;
}

bool keys_taken_from_any_focus(guint keyval, GdkModifierType state)
{
    // Both keyvals are tested so that Ctrl+Shift+Tab is caught in either form.
    return (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab) &&
           (state & GDK_CONTROL_MASK) != 0;
}

/* ---- the context ---- */

/* The context flags of the window and its current tab (view may be nullptr). */
static uint32_t keys_context(AppWindow *app, DocView *view)
{
    uint32_t context = 0;
    if (app->window && gtk_window_is_fullscreen(app->window))
        context |= KEY_CTX_FULLSCREEN;
    // Without a view no tab flag is set, which turns off each row that needs ON_TAB; the
    // fullscreen flag is already in.
    if (!view)
        return context;
    context |= KEY_CTX_TAB;
    if (view->vertex_mode)
        context |= KEY_CTX_VERTEX;
    // Page 0 and field 0 are valid, so a negative number in either one means that no field has the
    // focus.
    if (view->focused_form_page >= 0 && view->focused_form_index >= 0)
        context |= KEY_CTX_FORM_FOCUS;
    if (markup_can_make(view))
        context |= KEY_CTX_MARKUP;
    return context;
}

/* ---- dispatching ---- */

bool keys_focus_takes_text(GtkWidget *window)
{
    GtkWidget *focus = window && GTK_IS_ROOT(window) ? gtk_root_get_focus(GTK_ROOT(window))
                                                     : nullptr;
    // An entry with the focus hands it to its inner text widget, which is an editable too, so this
    // test covers both.
    return focus && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus));
}

gboolean mainwin_on_key_pressed(GtkEventControllerKey *controller, guint keyval, guint,
                                GdkModifierType state, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    const char *action = keys_action_for(keyval, state, keys_context(app, app_current_view(app)));
    // A null action lets the key go on to other handlers, while an empty one stops it here with
    // nothing run.
    if (!action)
        return FALSE;
    if (!*action)
        return TRUE;
    // Comes before the activation, so that the action is run against commands updated for the
    // window as it is now.
    commands_update(app);
    return commands_activate(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)),
                             action);
}

gboolean mainwin_on_key_captured(GtkEventControllerKey *controller, guint keyval, guint keycode,
                                 GdkModifierType state, gpointer data)
{
    // Tested before the focus is looked at, so Ctrl+Tab switches tabs even while the user is
    // typing in an entry.
    if (keys_taken_from_any_focus(keyval, state))
        return mainwin_on_key_pressed(controller, keyval, keycode, state, data);
    if (!keys_taken_first(keyval))
        return FALSE;
    // Page Up and Page Down stay with a focused text widget. With the focus elsewhere they go to
    // the table, where on a tab they become "prev-page" and "next-page".
    if (keys_focus_takes_text(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller))))
        return FALSE;
    return mainwin_on_key_pressed(controller, keyval, keycode, state, data);
}

#include "shell/keys.h"

#include "canvas/docview.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "worker/doc_kind.h"

/* ---- the table ---- */

/* Which modifiers a row wants. "No command modifier" means none of Control,
 * Alt and Super; Shift may be held unless the rule says otherwise. */
enum KeyMods : int32_t {
    MODS_ANY,
    MODS_NO_COMMAND,
    MODS_CTRL,          /* Control, Shift either way */
    MODS_CTRL_SHIFT,
    MODS_CTRL_NO_SHIFT,
    MODS_NO_CTRL,       /* no Control, Shift either way */
    MODS_NO_CTRL_SHIFT,
    MODS_NO_CTRL_NO_SHIFT,
};

struct KeyRow {
    guint keyval;
    int32_t either_case; /* a letter matches in upper or lower case */
    KeyMods mods;
    uint32_t need;       /* context flags that must hold */
    uint32_t forbid;     /* context flags that must not */
    const char *action; /* detailed command name, KEYS_TAKEN */
};

#define TAB KEY_CTX_TAB
#define VERTEX KEY_CTX_VERTEX
#define FULLSCREEN KEY_CTX_FULLSCREEN
#define FORM KEY_CTX_FORM_FOCUS
#define MARKUP KEY_CTX_MARKUP

static const KeyRow key_rows[] = {
    /* single letters on a tab */
    {GDK_KEY_q, 1, MODS_NO_COMMAND, TAB, 0, "close-tab(-1)"},
    {GDK_KEY_a, 1, MODS_NO_COMMAND, TAB, 0, "close-other-tabs(-1)"},
    {GDK_KEY_t, 1, MODS_NO_COMMAND, TAB, 0, "close-all-tabs(-1)"},
    {GDK_KEY_n, 1, MODS_NO_COMMAND, TAB, 0, "move-to-new-window(-1)"},

    /* Ctrl shortcuts */
    {GDK_KEY_Tab, 0, MODS_CTRL_SHIFT, 0, 0, "switch-tab(-1)"},
    {GDK_KEY_Tab, 0, MODS_CTRL_NO_SHIFT, 0, 0, "switch-tab(1)"},
    {GDK_KEY_ISO_Left_Tab, 0, MODS_CTRL, 0, 0, "switch-tab(-1)"},
    {GDK_KEY_c, 1, MODS_CTRL, 0, 0, "copy"},
    {GDK_KEY_s, 1, MODS_CTRL, 0, 0, "save"},
    {GDK_KEY_z, 1, MODS_CTRL_SHIFT, TAB, 0, "redo"},
    {GDK_KEY_z, 1, MODS_CTRL_NO_SHIFT, TAB, 0, "undo"},
    {GDK_KEY_y, 1, MODS_CTRL, TAB, 0, "redo"},
    {GDK_KEY_g, 1, MODS_CTRL_SHIFT, TAB, 0, "search-step(-1)"},
    {GDK_KEY_g, 1, MODS_CTRL_NO_SHIFT, TAB, 0, "search-step(1)"},
    {GDK_KEY_h, 1, MODS_CTRL, TAB | MARKUP, 0, "markup('highlight')"},
    {GDK_KEY_u, 1, MODS_CTRL_SHIFT, TAB | MARKUP, 0, "markup('squiggly')"},
    {GDK_KEY_u, 1, MODS_CTRL_NO_SHIFT, TAB | MARKUP, 0, "markup('underline')"},
    {GDK_KEY_k, 1, MODS_CTRL, TAB | MARKUP, 0, "markup('strikeout')"},
    {GDK_KEY_x, 1, MODS_CTRL_SHIFT, TAB | MARKUP, 0, "markup('strikeout')"},
    {GDK_KEY_f, 0, MODS_CTRL, 0, 0, "find"},
    {GDK_KEY_o, 0, MODS_CTRL, 0, 0, "open"},
    {GDK_KEY_w, 0, MODS_CTRL, 0, 0, "close-tab(-1)"},
    /* without a tab Ctrl+C, Ctrl+S and Ctrl+w find nothing to act on;
     * Ctrl+g is taken as well */
    {GDK_KEY_g, 0, MODS_CTRL, 0, TAB, KEYS_TAKEN},

    /* vertex entry, fullscreen and the focused form field */
    {GDK_KEY_Return, 0, MODS_ANY, TAB | VERTEX, 0, "finish-shape(true)"},
    {GDK_KEY_KP_Enter, 0, MODS_ANY, TAB | VERTEX, 0, "finish-shape(true)"},
    {GDK_KEY_Escape, 0, MODS_ANY, TAB | VERTEX, 0, "finish-shape(false)"},
    {GDK_KEY_Escape, 0, MODS_ANY, FULLSCREEN, VERTEX, "leave-fullscreen"},
    {GDK_KEY_Escape, 0, MODS_ANY, TAB | FORM, VERTEX, "clear-form-focus"},

    /* moving between form fields */
    {GDK_KEY_Tab, 0, MODS_NO_CTRL_SHIFT, TAB, 0, "form-focus(-1)"},
    {GDK_KEY_Tab, 0, MODS_NO_CTRL_NO_SHIFT, TAB, 0, "form-focus(1)"},
    {GDK_KEY_ISO_Left_Tab, 0, MODS_NO_CTRL, TAB, 0, "form-focus(-1)"},
    {GDK_KEY_Return, 0, MODS_ANY, TAB | FORM, 0, "form-activate"},
    {GDK_KEY_KP_Enter, 0, MODS_ANY, TAB | FORM, 0, "form-activate"},
    {GDK_KEY_space, 0, MODS_ANY, TAB | FORM, 0, "form-activate"},

    /* zoom and pages, with or without Ctrl */
    {GDK_KEY_equal, 0, MODS_ANY, TAB, 0, "zoom-in"},
    {GDK_KEY_plus, 0, MODS_ANY, TAB, 0, "zoom-in"},
    {GDK_KEY_minus, 0, MODS_ANY, TAB, 0, "zoom-out"},
    {GDK_KEY_Page_Up, 0, MODS_ANY, TAB, 0, "prev-page"},
    {GDK_KEY_Page_Down, 0, MODS_ANY, TAB, 0, "next-page"},
};

#undef TAB
#undef VERTEX
#undef FULLSCREEN
#undef FORM
#undef MARKUP

static gboolean mods_match(KeyMods mods, GdkModifierType state)
{
    gboolean ctrl = (state & GDK_CONTROL_MASK) != 0;
    gboolean shift = (state & GDK_SHIFT_MASK) != 0;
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
    return FALSE;
}

static gboolean key_matches(const KeyRow *row, guint keyval)
{
    if (row->either_case)
        return gdk_keyval_to_lower(keyval) == row->keyval;
    return keyval == row->keyval;
}

const char *keys_action_for(guint keyval, GdkModifierType state, uint32_t context)
{
    for (const KeyRow &row : key_rows) {
        if ((context & row.need) != row.need || (context & row.forbid) != 0)
            continue;
        if (key_matches(&row, keyval) && mods_match(row.mods, state))
            return row.action;
    }
    return nullptr;
}

/* ---- the context ---- */

static gboolean markup_possible(DocView *view)
{
    return view->sel_page >= 0 && view->sel_page < view->page_count &&
           view->sel_rect_count > 0 && !view->protected_mode &&
           doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS);
}

uint32_t keys_context(AppWindow *app, DocView *view)
{
    uint32_t context = 0;
    if (app->window && gtk_window_is_fullscreen(app->window))
        context |= KEY_CTX_FULLSCREEN;
    if (!view)
        return context;
    context |= KEY_CTX_TAB;
    if (view->vertex_mode)
        context |= KEY_CTX_VERTEX;
    if (view->focused_form_page >= 0 && view->focused_form_index >= 0)
        context |= KEY_CTX_FORM_FOCUS;
    if (markup_possible(view))
        context |= KEY_CTX_MARKUP;
    return context;
}

/* ---- dispatching ---- */

gboolean mainwin_on_key_pressed(GtkEventControllerKey *controller, guint keyval, guint,
                                GdkModifierType state, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    const char *action = keys_action_for(keyval, state, keys_context(app, app_current_view(app)));
    if (!action)
        return FALSE;
    if (!*action)
        return TRUE;
    commands_update(app);
    return commands_activate(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller)),
                             action);
}

#include "shell/keys.h"

#include "canvas/docview.h"
#include "canvas/search.h"
#include "canvas/selection.h"
#include "canvas/zoom.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/findbar.h"
#include "canvas/modules.h"
#include "canvas/navigate.h"
#include "shell/tabs.h"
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
    KeyAction action;
};

#define TAB KEY_CTX_TAB
#define VERTEX KEY_CTX_VERTEX
#define FULLSCREEN KEY_CTX_FULLSCREEN
#define FORM KEY_CTX_FORM_FOCUS
#define MARKUP KEY_CTX_MARKUP

static const KeyRow key_rows[] = {
    /* single letters on a tab */
    {GDK_KEY_q, 1, MODS_NO_COMMAND, TAB, 0, KEY_CLOSE_TAB},
    {GDK_KEY_a, 1, MODS_NO_COMMAND, TAB, 0, KEY_CLOSE_OTHER_TABS},
    {GDK_KEY_t, 1, MODS_NO_COMMAND, TAB, 0, KEY_CLOSE_ALL_TABS},
    {GDK_KEY_n, 1, MODS_NO_COMMAND, TAB, 0, KEY_MOVE_TO_NEW_WINDOW},

    /* Ctrl shortcuts */
    {GDK_KEY_Tab, 0, MODS_CTRL_SHIFT, 0, 0, KEY_PREV_TAB},
    {GDK_KEY_Tab, 0, MODS_CTRL_NO_SHIFT, 0, 0, KEY_NEXT_TAB},
    {GDK_KEY_ISO_Left_Tab, 0, MODS_CTRL, 0, 0, KEY_PREV_TAB},
    {GDK_KEY_c, 1, MODS_CTRL, TAB, 0, KEY_COPY},
    {GDK_KEY_s, 1, MODS_CTRL, TAB, 0, KEY_SAVE},
    {GDK_KEY_z, 1, MODS_CTRL_SHIFT, TAB, 0, KEY_REDO},
    {GDK_KEY_z, 1, MODS_CTRL_NO_SHIFT, TAB, 0, KEY_UNDO},
    {GDK_KEY_y, 1, MODS_CTRL, TAB, 0, KEY_REDO},
    {GDK_KEY_g, 1, MODS_CTRL_SHIFT, TAB, 0, KEY_SEARCH_PREV},
    {GDK_KEY_g, 1, MODS_CTRL_NO_SHIFT, TAB, 0, KEY_SEARCH_NEXT},
    {GDK_KEY_h, 1, MODS_CTRL, TAB | MARKUP, 0, KEY_HIGHLIGHT},
    {GDK_KEY_u, 1, MODS_CTRL_SHIFT, TAB | MARKUP, 0, KEY_SQUIGGLY},
    {GDK_KEY_u, 1, MODS_CTRL_NO_SHIFT, TAB | MARKUP, 0, KEY_UNDERLINE},
    {GDK_KEY_k, 1, MODS_CTRL, TAB | MARKUP, 0, KEY_STRIKEOUT},
    {GDK_KEY_x, 1, MODS_CTRL_SHIFT, TAB | MARKUP, 0, KEY_STRIKEOUT},
    {GDK_KEY_f, 0, MODS_CTRL, 0, 0, KEY_FIND},
    {GDK_KEY_o, 0, MODS_CTRL, 0, 0, KEY_OPEN},
    {GDK_KEY_w, 0, MODS_CTRL, TAB, 0, KEY_CLOSE_TAB},
    /* the same keys without a tab: taken, nothing happens */
    {GDK_KEY_c, 1, MODS_CTRL, 0, TAB, KEY_SWALLOW},
    {GDK_KEY_s, 1, MODS_CTRL, 0, TAB, KEY_SWALLOW},
    {GDK_KEY_g, 0, MODS_CTRL, 0, TAB, KEY_SWALLOW},
    {GDK_KEY_w, 0, MODS_CTRL, 0, TAB, KEY_SWALLOW},

    /* vertex entry, fullscreen and the focused form field */
    {GDK_KEY_Return, 0, MODS_ANY, TAB | VERTEX, 0, KEY_FINISH_SHAPE},
    {GDK_KEY_KP_Enter, 0, MODS_ANY, TAB | VERTEX, 0, KEY_FINISH_SHAPE},
    {GDK_KEY_Escape, 0, MODS_ANY, TAB | VERTEX, 0, KEY_CANCEL_SHAPE},
    {GDK_KEY_Escape, 0, MODS_ANY, FULLSCREEN, VERTEX, KEY_LEAVE_FULLSCREEN},
    {GDK_KEY_Escape, 0, MODS_ANY, TAB | FORM, VERTEX, KEY_CLEAR_FORM_FOCUS},

    /* moving between form fields */
    {GDK_KEY_Tab, 0, MODS_NO_CTRL_SHIFT, TAB, 0, KEY_FORM_PREV},
    {GDK_KEY_Tab, 0, MODS_NO_CTRL_NO_SHIFT, TAB, 0, KEY_FORM_NEXT},
    {GDK_KEY_ISO_Left_Tab, 0, MODS_NO_CTRL, TAB, 0, KEY_FORM_PREV},
    {GDK_KEY_Return, 0, MODS_ANY, TAB | FORM, 0, KEY_FORM_ACTIVATE},
    {GDK_KEY_KP_Enter, 0, MODS_ANY, TAB | FORM, 0, KEY_FORM_ACTIVATE},
    {GDK_KEY_space, 0, MODS_ANY, TAB | FORM, 0, KEY_FORM_ACTIVATE},

    /* zoom and pages, with or without Ctrl */
    {GDK_KEY_equal, 0, MODS_ANY, TAB, 0, KEY_ZOOM_IN},
    {GDK_KEY_plus, 0, MODS_ANY, TAB, 0, KEY_ZOOM_IN},
    {GDK_KEY_minus, 0, MODS_ANY, TAB, 0, KEY_ZOOM_OUT},
    {GDK_KEY_Page_Up, 0, MODS_ANY, TAB, 0, KEY_PREV_PAGE},
    {GDK_KEY_Page_Down, 0, MODS_ANY, TAB, 0, KEY_NEXT_PAGE},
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

KeyAction keys_action_for(guint keyval, GdkModifierType state, uint32_t context)
{
    for (const KeyRow &row : key_rows) {
        if ((context & row.need) != row.need || (context & row.forbid) != 0)
            continue;
        if (key_matches(&row, keyval) && mods_match(row.mods, state))
            return row.action;
    }
    return KEY_NONE;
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

/* ---- annotation editing ----
 * The annotation history, the markup from a selection and vertex entry belong
 * to the editing module, which this edition's capability lookup keeps off
 * (so vertex entry and markups are never reachable). Until that module is
 * built these stand-ins answer as an empty history does. */

static gboolean editing_module_undo(DocView *)
{
    return FALSE;
}

static gboolean editing_module_redo(DocView *)
{
    return FALSE;
}

static gboolean editing_module_markup_from_selection(DocView *, MarkupKind)
{
    return FALSE;
}

static void editing_module_finish_stroke(DocView *view, gboolean commit)
{
    (void)commit;
    view->vertex_mode = 0;
}

/* ---- performing ---- */

static void popdown(GtkWidget *popover)
{
    if (popover && gtk_widget_get_visible(popover))
        gtk_popover_popdown(GTK_POPOVER(popover));
}

static void switch_notebook_page(AppWindow *app, int direction)
{
    if (!app->notebook)
        return;
    if (direction > 0)
        gtk_notebook_next_page(app->notebook);
    else
        gtk_notebook_prev_page(app->notebook);
}

static gboolean make_markup(DocView *view, MarkupKind kind)
{
    popdown(view->context_popover);
    if (!editing_module_markup_from_selection(view, kind))
        return FALSE;
    docview_text_selection_clear(view);
    return TRUE;
}

static void clear_form_focus(DocView *view)
{
    view->focused_form_page = -1;
    view->focused_form_index = -1;
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

static void move_to_new_window(AppWindow *app, DocView *view)
{
    if (view->path && *view->path && app_open_new_window(app, view->path, NULL, 1))
        app_confirm_close_tab(app, view);
}

gboolean keys_perform(AppWindow *app, DocView *view, KeyAction action)
{
    switch (action) {
    case KEY_NONE:
        return FALSE;
    case KEY_SWALLOW:
        return TRUE;
    case KEY_NEXT_TAB:
        switch_notebook_page(app, +1);
        return TRUE;
    case KEY_PREV_TAB:
        switch_notebook_page(app, -1);
        return TRUE;
    case KEY_FIND:
        commands_open_findbar(app);
        return TRUE;
    case KEY_OPEN:
        app_show_open_dialog(app);
        return TRUE;
    case KEY_LEAVE_FULLSCREEN:
        if (app->window)
            gtk_window_unfullscreen(app->window);
        return TRUE;
    default:
        break;
    }
    if (!view)
        return FALSE;

    switch (action) {
    case KEY_CLOSE_TAB:
    case KEY_CLOSE_OTHER_TABS:
    case KEY_CLOSE_ALL_TABS:
    case KEY_MOVE_TO_NEW_WINDOW:
        popdown(view->tab_menu);
        if (action == KEY_CLOSE_TAB)
            app_confirm_close_tab(app, view);
        else if (action == KEY_CLOSE_OTHER_TABS)
            app_close_other_tabs(app, view);
        else if (action == KEY_CLOSE_ALL_TABS)
            app_close_other_tabs(app, NULL);
        else
            move_to_new_window(app, view);
        return TRUE;
    case KEY_COPY:
        docview_copy_text(view);
        return TRUE;
    case KEY_SAVE:
        if (view->annots_modified || view->forms_modified)
            commands_confirm_save(app, view, 1);
        return TRUE;
    case KEY_UNDO:
        return editing_module_undo(view);
    case KEY_REDO:
        return editing_module_redo(view);
    case KEY_SEARCH_NEXT:
        docview_search_step(view, +1);
        return TRUE;
    case KEY_SEARCH_PREV:
        docview_search_step(view, -1);
        return TRUE;
    case KEY_HIGHLIGHT:
        return make_markup(view, MARKUP_HIGHLIGHT);
    case KEY_UNDERLINE:
        return make_markup(view, MARKUP_UNDERLINE);
    case KEY_SQUIGGLY:
        return make_markup(view, MARKUP_SQUIGGLY);
    case KEY_STRIKEOUT:
        return make_markup(view, MARKUP_STRIKEOUT);
    case KEY_FINISH_SHAPE:
        editing_module_finish_stroke(view, TRUE);
        return TRUE;
    case KEY_CANCEL_SHAPE:
        editing_module_finish_stroke(view, FALSE);
        return TRUE;
    case KEY_CLEAR_FORM_FOCUS:
        clear_form_focus(view);
        return TRUE;
    case KEY_FORM_NEXT:
        forms_focus_next(view, +1);
        return TRUE;
    case KEY_FORM_PREV:
        forms_focus_next(view, -1);
        return TRUE;
    case KEY_FORM_ACTIVATE:
        forms_activate_field(view);
        return TRUE;
    case KEY_ZOOM_IN:
        docview_zoom_in(view);
        return TRUE;
    case KEY_ZOOM_OUT:
        docview_zoom_out(view);
        return TRUE;
    case KEY_PREV_PAGE:
        docview_prev_page(view);
        return TRUE;
    case KEY_NEXT_PAGE:
        docview_next_page(view);
        return TRUE;
    default:
        return FALSE;
    }
}

gboolean mainwin_on_key_pressed(GtkEventControllerKey *, guint keyval, guint,
                                GdkModifierType state, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    DocView *view = app_current_view(app);
    KeyAction action = keys_action_for(keyval, state, keys_context(app, view));
    return keys_perform(app, view, action);
}

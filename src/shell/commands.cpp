/*
 * Turns the window's commands into GActions, so that menus, keys and buttons can reach the same
 * handlers by name. commands_install adds the table of entries to the window with the AppWindow as
 * user data, and a handler finds its tab from that, either the current one or the one named by the
 * action's target. Small templates build the handlers that merely call one function.
 * commands_update must be called again when the state behind the enabled flags changes, such as
 * the history, the selection or the tab. Buttons go through commands_activate, which finds the
 * actions from the widget's window.
 */
#include "shell/commands.h"

#include <string.h>

#include <initializer_list>

#include "canvas/annot/history.h"
#include "canvas/annot/markup.h"
#include "canvas/annot/tools.h"
#include "canvas/docview.h"
#include "canvas/modules.h"
#include "canvas/navigate.h"
#include "canvas/search.h"
#include "canvas/selection.h"
#include "canvas/zoom.h"
#include "shell/about.h"
#include "shell/app.h"
#include "shell/dialogs/optimize_dialog.h"
#include "shell/dialogs/perf_window.h"
#include "shell/findbar.h"
#include "shell/menus.h"
#include "shell/open.h"
#include "shell/platform/gtk_compat.h"
#include "shell/print.h"
#include "shell/save.h"
#include "shell/settings_window.h"
#include "shell/shortcuts.h"
#include "shell/source_window.h"
#include "shell/tabs.h"
#include "worker/doc_kind.h"
#include "worker/requests.h"

/* The window's action group, kept as object data of the window. */
constexpr char COMMANDS_KEY[] = "window-commands";

static AppWindow *app_of(gpointer data)
{
    return (AppWindow *)data;
}

// Gives null for a tab whose document has not been loaded yet as well as for no tab, so callers
// need a single test.
static DocView *loaded_view(AppWindow *app)
{
    DocView *view = app_current_view(app);
    return view && view->loaded ? view : nullptr;
}

/* The tab a target names (COMMANDS_CURRENT_TAB or a document id). */
static DocView *target_view(AppWindow *app, GVariant *target)
{
    int32_t doc_id = target ? g_variant_get_int32(target) : COMMANDS_CURRENT_TAB;
    return doc_id == COMMANDS_CURRENT_TAB ? app_current_view(app) : app_view_by_id(app, doc_id);
}

/* The actions on a whole tab close its context menu first. */
static DocView *tab_for_action(AppWindow *app, GVariant *target)
{
    DocView *view = target_view(app, target);
    if (view && view->tab_menu)
        gtk_popover_popdown(GTK_POPOVER(view->tab_menu));
    return view;
}

/* ---- annotation editing ----
 * Undo and redo walk the view's annotation history. */

static gboolean view_can_undo(DocView *view)
{
    // The history array may be missing, which counts the same as an empty one.
    return view->undo && view->undo->len > 0;
}

static gboolean view_can_redo(DocView *view)
{
    return view->redo && view->redo->len > 0;
}

static void view_undo(DocView *view)
{
    annot_undo(view);
}

static void view_redo(DocView *view)
{
    annot_redo(view);
}

/* ---- the folder hand-off ---- */

/* The folder's URI is the user data; it opens with the default handler
 * (without a parent window) when the file manager does not answer. */
static void folder_on_show_items(GObject *bus, GAsyncResult *result, gpointer data)
{
    // The string was handed over by folder_show_file, so this callback owns it and frees it on
    // success and on failure.
    g_autofree char *folder_uri = (char *)data;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
        g_debug("file manager did not show the file: %s", error->message);
        compat_launch_uri(nullptr, folder_uri);
    }
}

/* Open Containing Folder: the file manager shows the file, or the folder
 * opens with the default handler. */
static void folder_show_file(const char *path)
{
    if (!path || !*path)
        return;
    g_autoptr(GFile) file = g_file_new_for_path(path);
    g_autoptr(GFile) folder = g_file_get_parent(file);
    // The root directory has no parent, so there is no folder to open.
    if (!folder)
        return;
    g_autofree char *file_uri = g_file_get_uri(file);
    g_autofree char *folder_uri = g_file_get_uri(folder);
    // This waits for the session bus. Without one the file manager cannot be asked, and the folder
    // opens directly.
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        compat_launch_uri(nullptr, folder_uri);
        return;
    }
    // The ^as format reads strings up to a null pointer, so the array must end with one.
    const char *uris[] = {file_uri, nullptr};
    // The call returns at once and the answer comes later in folder_on_show_items. Stealing the
    // pointer sets folder_uri to null, so the automatic free at the end of this function does not
    // destroy the string the callback still needs. A timeout of -1 means the default of the D-Bus
    // library.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, folder_on_show_items, g_steal_pointer(&folder_uri));
}

/* An action on the window record (what act returns is not needed). */
template <auto act>
static void on_app(GSimpleAction *, GVariant *, gpointer data)
{
    // The function is a template argument of deduced type, so functions with different return
    // types fit. Each instance has the signature an action callback needs, and data is the
    // AppWindow given in commands_install.
    act(app_of(data));
}

/* File "Open..." and the windows of the main menu. */
constexpr auto filemenu_on_open = on_app<app_show_open_dialog>;
constexpr auto menu_on_settings = on_app<settings_window_open>;
constexpr auto about_window_open = on_app<about_window_show>;
constexpr auto shortcuts_window_open = on_app<shortcuts_window_show>;

/* An action on the current tab's view, without arguments. */
template <void (*act)(DocView *)>
static void on_view(GSimpleAction *, GVariant *, gpointer data)
{
    if (DocView *view = app_current_view(app_of(data)))
        act(view);
}

/* The same with an int32 target (a direction). */
template <void (*act)(DocView *, int32_t)>
static void on_view_step(GSimpleAction *, GVariant *target, gpointer data)
{
    // The target can be read without a test because such actions are declared with the type "i" in
    // the table, and GSimpleAction refuses to activate with a missing or differently typed
    // parameter.
    if (DocView *view = app_current_view(app_of(data)))
        act(view, g_variant_get_int32(target));
}

/* The page and zoom buttons of the status row and their keys, and the
 * rotations of the main menu. */
constexpr auto statusbar_on_prev_page = on_view<docview_prev_page>;
constexpr auto statusbar_on_next_page = on_view<docview_next_page>;
constexpr auto statusbar_on_zoom_in = on_view<docview_zoom_in>;
constexpr auto statusbar_on_zoom_out = on_view<docview_zoom_out>;
constexpr auto statusbar_on_fit_width = on_view<docview_fit_width>;
constexpr auto statusbar_on_fit_page = on_view<docview_fit_page>;
constexpr auto menu_on_rotate_left = on_view<docview_rotate_left>;
constexpr auto menu_on_rotate_right = on_view<docview_rotate_right>;

/* A mode of the view with a check row in the menu: the row shows the new
 * state. */
template <void (*set)(DocView *, int32_t), int32_t DocView::*mode, GtkWidget *AppWindow::*row>
static void on_check_row(GSimpleAction *, GVariant *, gpointer data)
{
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (!view)
        return;
    set(view, !(view->*mode));
    // The mode is read again after the setter has run, so the row shows what the view ended up
    // with and not what was asked for.
    if (app->*row)
        menu_check_item_set(app->*row, view->*mode);
}

constexpr auto menu_on_continuous =
    on_check_row<docview_set_continuous, &DocView::continuous, &AppWindow::menu_continuous>;
constexpr auto menu_on_dual = on_check_row<docview_set_dual, &DocView::dual, &AppWindow::menu_dual>;

/* ---- tabs and windows ---- */

static void filemenu_on_new_window(GSimpleAction *, GVariant *, gpointer data)
{
    app_open_new_window(app_of(data), nullptr, nullptr, 0);
}

static void filemenu_on_close_tab(GSimpleAction *, GVariant *target, gpointer data)
{
    AppWindow *app = app_of(data);
    if (DocView *view = tab_for_action(app, target))
        app_confirm_close_tab(app, view);
}

static void commands_on_close_other_tabs(GSimpleAction *, GVariant *target, gpointer data)
{
    AppWindow *app = app_of(data);
    if (DocView *view = tab_for_action(app, target))
        app_close_other_tabs(app, view);
}

static void commands_on_close_all_tabs(GSimpleAction *, GVariant *target, gpointer data)
{
    AppWindow *app = app_of(data);
    // The tab only has to exist and have its menu closed. Null takes the place of the tab to keep,
    // so no tab is spared.
    if (tab_for_action(app, target))
        app_close_other_tabs(app, nullptr);
}

static void menu_on_move_to_new_window(GSimpleAction *, GVariant *target, gpointer data)
{
    AppWindow *app = app_of(data);
    app_move_tab_to_new_window(app, tab_for_action(app, target));
}

/* Ctrl+Tab and Ctrl+Shift+Tab: the target is the direction; the last tab
 * goes on to the first and the first back to the last. */
static void commands_on_switch_tab(GSimpleAction *, GVariant *target, gpointer data)
{
    AppWindow *app = app_of(data);
    if (!app->notebook)
        return;
    int count = gtk_notebook_get_n_pages(app->notebook);
    // With fewer than two tabs there is nowhere to go, and with none the remainder below would
    // divide by zero.
    if (count < 2)
        return;
    // The target is reduced to its sign: 5 moves one tab forward, and zero or a negative value one
    // tab back.
    int step = g_variant_get_int32(target) > 0 ? 1 : -1;
    int current = gtk_notebook_get_current_page(app->notebook);
    // Adding the count keeps the left side from going negative, where the C++ remainder would be
    // negative too. With 3 tabs, back from the first is (0 - 1 + 3) % 3 = 2, and forward from the
    // last is (2 + 1 + 3) % 3 = 0.
    gtk_notebook_set_current_page(app->notebook, (current + step + count) % count);
}

/* No close-request runs, so window.ini is not written. */
static void filemenu_on_quit(GSimpleAction *, GVariant *, gpointer data)
{
    // The application quits here only when the call returns false. Otherwise this handler does
    // nothing more, and the application goes on running for now.
    if (!app_confirm_close_window(app_of(data), 1))
        g_application_quit(g_application_get_default());
}

static void menu_on_fullscreen(GSimpleAction *, GVariant *, gpointer data)
{
    AppWindow *app = app_of(data);
    if (!app->window)
        return;
    if (gtk_window_is_fullscreen(app->window))
        gtk_window_unfullscreen(app->window);
    else
        gtk_window_fullscreen(app->window);
}

static void commands_on_leave_fullscreen(GSimpleAction *, GVariant *, gpointer data)
{
    AppWindow *app = app_of(data);
    if (app->window)
        gtk_window_unfullscreen(app->window);
}

/* ---- the document ---- */

/* Ctrl+S saves only when the tab has unsaved changes. */
static void commands_on_save(GSimpleAction *, GVariant *, gpointer data)
{
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (view && (view->annots_modified || view->forms_modified))
        app_confirm_save(app, view, 1);
}

static void filemenu_on_save_as(GSimpleAction *, GVariant *, gpointer data)
{
    AppWindow *app = app_of(data);
    DocView *view = loaded_view(app);
    if (view && view->path)
        app_save_as(app, view);
}

static void app_print(GSimpleAction *, GVariant *, gpointer data)
{
    AppWindow *app = app_of(data);
    if (DocView *view = loaded_view(app))
        print_document(app, view);
}

static void app_open_containing_folder(GSimpleAction *, GVariant *, gpointer data)
{
    DocView *view = app_current_view(app_of(data));
    // Only the path is needed, so this works for a tab that is still loading too, unlike saving a
    // copy or printing.
    if (view && view->path)
        folder_show_file(view->path);
}

/* The METADATA result opens the properties window. */
static void menu_on_properties(GSimpleAction *, GVariant *, gpointer data)
{
    AppWindow *app = app_of(data);
    if (DocView *view = loaded_view(app))
        app_queue_push(app, worker_request_new(METADATA, view->doc_id));
}

static void menu_on_open_source(GSimpleAction *, GVariant *, gpointer data)
{
    srcview_open_checked(app_of(data));
}

static void menu_on_optimize(GSimpleAction *, GVariant *, gpointer data)
{
    AppWindow *app = app_of(data);
    optimize_dialog_open(app, loaded_view(app));
}

static void menu_on_performance(GSimpleAction *, GVariant *, gpointer data)
{
    perf_window_open(app_of(data));
}

/* ---- the current tab's page ---- */

struct MarkupName {
    const char *name;
    MarkupKind kind;
};

// The names are what callers write as the target, as in markup::highlight. Renaming one here means
// changing the callers that use it.
static const MarkupName markup_names[] = {
    {"highlight", MARKUP_HIGHLIGHT},
    {"underline", MARKUP_UNDERLINE},
    {"strikeout", MARKUP_STRIKEOUT},
    {"squiggly", MARKUP_SQUIGGLY},
};

/* A markup of the selection; the target names its kind. */
static void commands_on_markup(GSimpleAction *, GVariant *target, gpointer data)
{
    DocView *view = app_current_view(app_of(data));
    // The enabled state dates from the last commands_update and the selection may have changed
    // since, so it is tested again.
    if (!view || !markup_can_make(view))
        return;
    const char *name = g_variant_get_string(target, nullptr);
    for (const MarkupName &markup : markup_names) {
        if (strcmp(markup.name, name) != 0)
            continue;
        // The context menu may be the place the command came from; it is closed before the markup
        // is made.
        if (view->context_popover && gtk_widget_get_visible(view->context_popover))
            gtk_popover_popdown(GTK_POPOVER(view->context_popover));
        // The selection is cleared only when the markup was made; after a failure it stays. A name
        // that is not in the table does nothing.
        if (markup_from_selection(view, markup.kind))
            docview_text_selection_clear(view);
    }
}

/* The target tells whether the shape is kept. */
static void commands_on_finish_shape(GSimpleAction *, GVariant *target, gpointer data)
{
    if (DocView *view = app_current_view(app_of(data)))
        docview_finish_stroke(view, g_variant_get_boolean(target));
}

static void commands_on_clear_form_focus(GSimpleAction *, GVariant *, gpointer data)
{
    DocView *view = app_current_view(app_of(data));
    if (!view)
        return;
    // Page and index together name one form field, so both are reset, and -1 stands for none. The
    // redraw lets the canvas show the change.
    view->focused_form_page = -1;
    view->focused_form_index = -1;
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

/* ---- the table ---- */

static const GActionEntry command_entries[] = {
    {"open", filemenu_on_open, nullptr, nullptr, nullptr, {}},
    {"new-window", filemenu_on_new_window, nullptr, nullptr, nullptr, {}},
    {"close-tab", filemenu_on_close_tab, "i", nullptr, nullptr, {}},
    {"close-other-tabs", commands_on_close_other_tabs, "i", nullptr, nullptr, {}},
    {"close-all-tabs", commands_on_close_all_tabs, "i", nullptr, nullptr, {}},
    {"move-to-new-window", menu_on_move_to_new_window, "i", nullptr, nullptr, {}},
    {"switch-tab", commands_on_switch_tab, "i", nullptr, nullptr, {}},
    {"quit", filemenu_on_quit, nullptr, nullptr, nullptr, {}},
    {"fullscreen", menu_on_fullscreen, nullptr, nullptr, nullptr, {}},
    {"leave-fullscreen", commands_on_leave_fullscreen, nullptr, nullptr, nullptr, {}},
    {"save", commands_on_save, nullptr, nullptr, nullptr, {}},
    {"save-as", filemenu_on_save_as, nullptr, nullptr, nullptr, {}},
    {"print", app_print, nullptr, nullptr, nullptr, {}},
    {"open-folder", app_open_containing_folder, nullptr, nullptr, nullptr, {}},
    {"continuous", menu_on_continuous, nullptr, nullptr, nullptr, {}},
    {"dual", menu_on_dual, nullptr, nullptr, nullptr, {}},
    {"rotate-left", menu_on_rotate_left, nullptr, nullptr, nullptr, {}},
    {"rotate-right", menu_on_rotate_right, nullptr, nullptr, nullptr, {}},
    {"properties", menu_on_properties, nullptr, nullptr, nullptr, {}},
    {"pdf-source", menu_on_open_source, nullptr, nullptr, nullptr, {}},
    {"optimize", menu_on_optimize, nullptr, nullptr, nullptr, {}},
    {"settings", menu_on_settings, nullptr, nullptr, nullptr, {}},
    {"performance", menu_on_performance, nullptr, nullptr, nullptr, {}},
    {"shortcuts", shortcuts_window_open, nullptr, nullptr, nullptr, {}},
    {"about", about_window_open, nullptr, nullptr, nullptr, {}},
    {"find", on_app<findbar_open>, nullptr, nullptr, nullptr, {}},
    {"copy", on_view<docview_copy_text>, nullptr, nullptr, nullptr, {}},
    {"undo", on_view<view_undo>, nullptr, nullptr, nullptr, {}},
    {"redo", on_view<view_redo>, nullptr, nullptr, nullptr, {}},
    {"search-step", on_view_step<docview_search_step>, "i", nullptr, nullptr, {}},
    {"markup", commands_on_markup, "s", nullptr, nullptr, {}},
    {"finish-shape", commands_on_finish_shape, "b", nullptr, nullptr, {}},
    {"clear-form-focus", commands_on_clear_form_focus, nullptr, nullptr, nullptr, {}},
    {"form-focus", on_view_step<forms_focus_next>, "i", nullptr, nullptr, {}},
    {"form-activate", on_view<forms_activate_field>, nullptr, nullptr, nullptr, {}},
    {"prev-page", statusbar_on_prev_page, nullptr, nullptr, nullptr, {}},
    {"next-page", statusbar_on_next_page, nullptr, nullptr, nullptr, {}},
    {"zoom-in", statusbar_on_zoom_in, nullptr, nullptr, nullptr, {}},
    {"zoom-out", statusbar_on_zoom_out, nullptr, nullptr, nullptr, {}},
    {"fit-width", statusbar_on_fit_width, nullptr, nullptr, nullptr, {}},
    {"fit-page", statusbar_on_fit_page, nullptr, nullptr, nullptr, {}},
};

// Any widget inside the window will do, since the group is kept on the root. The result is null
// for a widget not yet placed in a window and for a window that commands_install has not handled.
static GActionGroup *commands_group(GtkWidget *widget)
{
    GtkRoot *root = widget ? gtk_widget_get_root(widget) : nullptr;
    return root ? (GActionGroup *)g_object_get_data(G_OBJECT(root), COMMANDS_KEY) : nullptr;
}

// Both kinds of object that commands_install stores are action maps as well as action groups, so
// the cast holds. A name without an action is ignored.
static void set_enabled(GActionGroup *group, const char *name, gboolean enabled)
{
    GAction *action = g_action_map_lookup_action(G_ACTION_MAP(group), name);
    if (action)
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
}

// Must be called after app->window is set, since the update at the end finds the actions through
// that field and does nothing without it. The app pointer becomes the user data of the callbacks,
// so it has to stay valid while the actions can be activated.
void commands_install(AppWindow *app, GtkWindow *window)
{
    GActionMap *map;
    // An application window is an action map itself and offers its actions under the prefix "win".
    // Other windows get a group of their own under the same prefix, so action names are the same
    // in both cases.
    if (G_IS_ACTION_MAP(window)) {
        map = G_ACTION_MAP(window);
        // The window is stored as its own data without a reference: holding one would keep the
        // window alive for ever.
        g_object_set_data(G_OBJECT(window), COMMANDS_KEY, map);
    } else {
        GSimpleActionGroup *group = g_simple_action_group_new();
        gtk_widget_insert_action_group(GTK_WIDGET(window), "win", G_ACTION_GROUP(group));
        // Inserting the group takes a reference of its own. The one from its creation passes to
        // the object data and is released when the window is finalised.
        g_object_set_data_full(G_OBJECT(window), COMMANDS_KEY, group, g_object_unref);
        map = G_ACTION_MAP(group);
    }
    g_action_map_add_action_entries(map, command_entries, G_N_ELEMENTS(command_entries), app);
    // New actions start out enabled, so the ones that depend on a document must be set right away.
    commands_update(app);
}

// Sets only the actions whose availability follows the current tab's state. The others stay
// enabled, and their handlers return without effect when there is no suitable tab.
void commands_update(AppWindow *app)
{
    GActionGroup *group = commands_group(app->window ? GTK_WIDGET(app->window) : nullptr);
    if (!group)
        return;
    DocView *view = app_current_view(app);
    set_enabled(group, "undo", view && view_can_undo(view));
    set_enabled(group, "redo", view && view_can_redo(view));
    set_enabled(group, "markup", view && markup_can_make(view));
    /* A document without pages has nothing to zoom or fit. */
    gboolean pages = sensitivity_rule_holds(SENSITIVE_WITH_PAGES, view);
    for (const char *name : {"zoom-in", "zoom-out", "fit-width", "fit-page"})
        set_enabled(group, name, pages);
}

// Takes the name without the "win." prefix, with its target written in: close-tab(3) gives the
// name close-tab and the int32 3, markup::highlight a string target. TRUE means that the action
// was activated, not that its handler found something to do.
gboolean commands_activate(GtkWidget *widget, const char *detailed)
{
    GActionGroup *group = commands_group(widget);
    g_autofree char *name = nullptr;
    g_autoptr(GVariant) target = nullptr;
    if (!group || !detailed || !g_action_parse_detailed_name(detailed, &name, &target, nullptr))
        return FALSE;
    // Activating an unknown or disabled action would pass silently; testing first lets the caller
    // learn that nothing happened.
    if (!g_action_group_has_action(group, name) ||
        !g_action_group_get_action_enabled(group, name))
        return FALSE;
    g_action_group_activate_action(group, name, target);
    return TRUE;
}

// Checks a detailed name against the table alone, so it needs no window and runs nothing.
gboolean commands_known(const char *detailed)
{
    g_autofree char *name = nullptr;
    g_autoptr(GVariant) target = nullptr;
    if (!detailed || !g_action_parse_detailed_name(detailed, &name, &target, nullptr))
        return FALSE;
    for (const GActionEntry &entry : command_entries) {
        if (strcmp(entry.name, name) != 0)
            continue;
        // The target must fit the entry exactly: copy is known but copy(1) is not, while
        // switch-tab(1) is known and switch-tab without a target is not.
        if (!entry.parameter_type)
            return target == nullptr;
        return target && g_variant_is_of_type(target, G_VARIANT_TYPE(entry.parameter_type));
    }
    return FALSE;
}

static void commands_on_clicked(GtkButton *button, gpointer)
{
    // The menu holding the button is closed before the command runs, so a window or dialog the
    // command opens does not appear beside an open menu.
    menu_popdown_from(GTK_WIDGET(button));
    commands_activate(GTK_WIDGET(button),
                      (const char *)g_object_get_data(G_OBJECT(button), "command"));
}

// The actions are looked up at the click and not here, so a button can be connected before it is
// placed in a window.
void commands_connect_button(GtkWidget *button, const char *detailed)
{
    // The button keeps its own copy of the name, freed along with it, so the caller's string may
    // be temporary.
    g_object_set_data_full(G_OBJECT(button), "command", g_strdup(detailed), g_free);
    g_signal_connect(button, "clicked", G_CALLBACK(commands_on_clicked), nullptr);
}

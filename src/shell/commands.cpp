#include "shell/commands.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/zoom.h"
#include "common/text.h"
#include "shell/findbar.h"
#include "shell/about.h"
#include "shell/app.h"
#include "canvas/modules.h"
#include "canvas/navigate.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"
#include "shell/print.h"
#include "shell/settings_window.h"
#include "shell/shortcuts.h"
#include "shell/tabs.h"
#include "worker/doc_kind.h"
#include "worker/requests.h"

#define ERROR_TEXT_SIZE 512

static AppWindow *app_of(gpointer data)
{
    return (AppWindow *)data;
}

static DocView *loaded_view(AppWindow *app)
{
    DocView *view = app_current_view(app);
    return view && view->loaded ? view : NULL;
}

/* Formats into a fixed buffer, cut at a UTF-8 character boundary. */
G_GNUC_PRINTF(3, 4)
static void format_capped(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    g_autofree char *text = g_strdup_vprintf(format, args);
    va_end(args);
    text_copy_capped(buf, size, text);
}

/* Windows and dialogs that later parts of the program bring (the PDF source
 * window, Optimize, Performance): until they exist their commands only log. */
static void window_not_built(const char *command)
{
    g_debug("user interaction: %s (window not built yet)", command);
}

/* ---- the Save command ----
 * The save module turns pending annotation and form edits into a save
 * request. This edition has none of those edits (its capability lookup keeps
 * editing off), and the module is not built yet: a view that reports unsaved
 * changes gets the error bar's "Save failed" instead of a request. */

static gboolean view_has_pending_edits(DocView *view)
{
    return (view->inks && view->inks->len > 0) || (view->markups && view->markups->len > 0) ||
           (view->boxes && view->boxes->len > 0) ||
           (view->form_edits && view->form_edits->len > 0) || view->watermark ||
           (view->deleted_objnums && view->deleted_objnums->len > 0);
}

static void save_module_request_save(AppWindow *app, DocView *view)
{
    if (!view->loaded || !view_has_pending_edits(view))
        return;
    app_show_error(app, _("Save failed"));
}

void commands_confirm_save(AppWindow *app, DocView *view, int32_t show_saved)
{
    if (!view)
        return;
    if (show_saved)
        app_expect_saved(app, view->doc_id);
    save_module_request_save(app, view);
}

/* ---- Save As ---- */

const char *saveas_extension(const char *path)
{
    const char *base = path_base_name(path);
    const char *dot = strrchr(base, '.');
    if (!dot || dot == base || dot[1] == '\0')
        return NULL;
    return dot;
}

char *saveas_keep_extension(const char *document_path, const char *chosen)
{
    const char *extension = saveas_extension(document_path);
    if (!extension)
        return g_strdup(chosen);
    size_t chosen_len = strlen(chosen), ext_len = strlen(extension);
    if (chosen_len > ext_len && g_ascii_strcasecmp(chosen + chosen_len - ext_len, extension) == 0)
        return g_strdup(chosen);
    return g_strconcat(chosen, extension, NULL);
}

/* The canonical form of a path that may not exist yet: its folder resolved,
 * the base name kept. */
static char *canonical_or_planned(const char *path)
{
    char *canonical = win_canonical_path(path);
    if (canonical) {
        char *copy = g_strdup(canonical);
        free(canonical);
        return copy;
    }
    g_autofree char *absolute = g_canonicalize_filename(path, NULL);
    g_autofree char *folder = g_path_get_dirname(absolute);
    g_autofree char *base = g_path_get_basename(absolute);
    char *real_folder = win_canonical_path(folder);
    if (!real_folder)
        return g_strdup(absolute);
    char *joined = g_build_filename(real_folder, base, NULL);
    free(real_folder);
    return joined;
}

gboolean saveas_same_file(const char *a, const char *b)
{
    if (!a || !b)
        return FALSE;
    struct stat sa, sb;
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    g_autofree char *ca = canonical_or_planned(a);
    g_autofree char *cb = canonical_or_planned(b);
    return strcmp(ca, cb) == 0;
}

struct SaveAsClosure {
    AppWindow *app;
    int32_t doc_id;
    char *path;
    int32_t has_edits;
    InkItem *inks;
    int32_t ink_count;
    MarkupItem *markups;
    int32_t markup_count;
    BoxItem *boxes;
    int32_t box_count;
    FormValue *form_values;
    int32_t form_value_count;
    WatermarkSpec *watermark;
    int32_t current_page;
    int32_t *deleted;
    int32_t deleted_count;
};

static InkItem *copy_inks(GPtrArray *list, int32_t *count)
{
    *count = list ? (int32_t)list->len : 0;
    if (*count == 0)
        return NULL;
    InkItem *copies = g_new0(InkItem, *count);
    for (int32_t i = 0; i < *count; i++) {
        const InkItem *item = (const InkItem *)list->pdata[i];
        ink_item_copy(&copies[i], item);
    }
    return copies;
}

static MarkupItem *copy_markups(GPtrArray *list, int32_t *count)
{
    *count = list ? (int32_t)list->len : 0;
    if (*count == 0)
        return NULL;
    MarkupItem *copies = g_new0(MarkupItem, *count);
    for (int32_t i = 0; i < *count; i++) {
        const MarkupItem *item = (const MarkupItem *)list->pdata[i];
        markup_item_copy(&copies[i], item);
    }
    return copies;
}

static BoxItem *copy_boxes(GPtrArray *list, int32_t *count)
{
    *count = list ? (int32_t)list->len : 0;
    if (*count == 0)
        return NULL;
    BoxItem *copies = g_new0(BoxItem, *count);
    for (int32_t i = 0; i < *count; i++) {
        const BoxItem *item = (const BoxItem *)list->pdata[i];
        box_item_copy(&copies[i], item);
    }
    return copies;
}

/* The form module keeps its pending values as FormValue records. */
static FormValue *copy_form_values(GPtrArray *list, int32_t *count)
{
    *count = list ? (int32_t)list->len : 0;
    if (*count == 0)
        return NULL;
    FormValue *copies = g_new0(FormValue, *count);
    for (int32_t i = 0; i < *count; i++) {
        const FormValue *value = (const FormValue *)list->pdata[i];
        copies[i] = *value;
        copies[i].value = g_strdup(value->value);
    }
    return copies;
}

SaveAsClosure *saveas_closure_new(AppWindow *app, DocView *view)
{
    forms_commit_edit(view, 1);
    SaveAsClosure *closure = g_new0(SaveAsClosure, 1);
    closure->app = app;
    closure->doc_id = view->doc_id;
    closure->path = g_strdup(view->path);
    gboolean annotations = doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS);
    gboolean forms = doc_kind_supports(view->doc_kind, DOC_CAP_FORMS);
    gboolean form_values = forms && view->form_edits && view->form_edits->len > 0;
    if (annotations) {
        gboolean deleted = view->deleted_objnums && view->deleted_objnums->len > 0;
        if (deleted) {
            closure->deleted_count = (int32_t)view->deleted_objnums->len;
            closure->deleted = (int32_t *)g_memdup2(view->deleted_objnums->data,
                                                    sizeof(int32_t) * closure->deleted_count);
            closure->has_edits = 1;
        } else {
            closure->has_edits = (view->inks && view->inks->len > 0) ||
                                 (view->markups && view->markups->len > 0) ||
                                 (view->boxes && view->boxes->len > 0) || view->watermark ||
                                 form_values;
        }
        if (view->watermark) {
            closure->watermark = watermark_copy(view->watermark);
            closure->current_page = docview_current_page(view);
        }
        closure->inks = copy_inks(view->inks, &closure->ink_count);
        closure->markups = copy_markups(view->markups, &closure->markup_count);
        closure->boxes = copy_boxes(view->boxes, &closure->box_count);
    } else if (form_values) {
        closure->has_edits = 1;
    }
    if (form_values)
        closure->form_values = copy_form_values(view->form_edits, &closure->form_value_count);
    return closure;
}

static void saveas_closure_free(SaveAsClosure *closure)
{
    if (!closure)
        return;
    g_free(closure->path);
    for (int32_t i = 0; i < closure->ink_count; i++)
        ink_item_clear(&closure->inks[i]);
    g_free(closure->inks);
    for (int32_t i = 0; i < closure->markup_count; i++)
        markup_item_clear(&closure->markups[i]);
    g_free(closure->markups);
    for (int32_t i = 0; i < closure->box_count; i++)
        box_item_clear(&closure->boxes[i]);
    g_free(closure->boxes);
    for (int32_t i = 0; i < closure->form_value_count; i++)
        g_free(closure->form_values[i].value);
    g_free(closure->form_values);
    if (closure->watermark)
        watermark_free(closure->watermark);
    g_free(closure->deleted);
    g_free(closure);
}

static void saveas_show_dialog(SaveAsClosure *closure, const char *preset);

static void saveas_on_files(GListModel *files, gpointer data)
{
    SaveAsClosure *closure = (SaveAsClosure *)data;
    g_autofree char *chosen = NULL;
    if (files && g_list_model_get_n_items(files) > 0) {
        GFile *file = (GFile *)g_list_model_get_item(files, 0);
        chosen = g_file_get_path(file);
        g_object_unref(file);
    }
    saveas_on_choice(closure, chosen);
}

static void saveas_show_dialog(SaveAsClosure *closure, const char *preset)
{
    g_autofree char *name = g_path_get_basename(preset);
    g_autofree char *folder_path = g_path_get_dirname(preset);
    g_autoptr(GFile) folder = g_file_new_for_path(folder_path);
    CompatFileRequest request = {};
    request.mode = COMPAT_FILE_SAVE;
    request.title = _("Save As");
    request.initial_name = name;
    request.initial_folder = folder;
    compat_file_dialog_show(closure->app->window, &request, saveas_on_files, closure);
}

struct CopyCall {
    AppWindow *app;
};

static void saveas_copy_done(GObject *source, GAsyncResult *result, gpointer data)
{
    CopyCall *call = (CopyCall *)data;
    GError *error = NULL;
    if (!g_file_copy_finish(G_FILE(source), result, &error)) {
        char text[ERROR_TEXT_SIZE];
        format_capped(text, sizeof text, _("Could not save as: %s"), error->message);
        app_show_error(call->app, text);
        g_error_free(error);
    }
    g_free(call);
}

static void saveas_copy_file(AppWindow *app, const char *from, const char *to)
{
    g_autoptr(GFile) source = g_file_new_for_path(from);
    g_autoptr(GFile) target = g_file_new_for_path(to);
    CopyCall *call = g_new0(CopyCall, 1);
    call->app = app;
    g_file_copy_async(source, target, G_FILE_COPY_OVERWRITE, G_PRIORITY_DEFAULT, NULL, NULL,
                      NULL, saveas_copy_done, call);
}

/* The closure's copies move into the request. */
static void saveas_push_request(SaveAsClosure *closure, const char *target)
{
    WorkerRequest *request = worker_request_new(SAVE_ANNOTATIONS, closure->doc_id);
    request->path = g_strdup(target);
    request->save_as = 1;
    request->inks = closure->inks;
    request->ink_count = closure->ink_count;
    request->markups = closure->markups;
    request->markup_count = closure->markup_count;
    request->boxes = closure->boxes;
    request->box_count = closure->box_count;
    request->form_values = closure->form_values;
    request->form_value_count = closure->form_value_count;
    request->watermark = closure->watermark;
    request->current_page = closure->current_page;
    request->deleted_objnums = closure->deleted;
    request->deleted_count = closure->deleted_count;
    request->allow_rewrite = closure->app->safe_rewrite_on_save_failure;
    closure->inks = NULL;
    closure->markups = NULL;
    closure->boxes = NULL;
    closure->form_values = NULL;
    closure->watermark = NULL;
    closure->deleted = NULL;
    closure->ink_count = closure->markup_count = closure->box_count = 0;
    closure->form_value_count = closure->deleted_count = 0;
    app_queue_push(closure->app, request);
}

SaveAsOutcome saveas_on_choice(SaveAsClosure *closure, const char *chosen)
{
    if (!chosen || !*chosen) {
        saveas_closure_free(closure);
        return SAVEAS_CANCELLED;
    }
    g_autofree char *target = saveas_keep_extension(closure->path, chosen);
    if (strcmp(target, chosen) != 0 && g_file_test(target, G_FILE_TEST_EXISTS)) {
        /* The user confirms replacing the extended name in the dialog. */
        saveas_show_dialog(closure, target);
        return SAVEAS_ASK_AGAIN;
    }
    AppWindow *app = closure->app;
    SaveAsOutcome outcome;
    if (saveas_same_file(target, closure->path)) {
        DocView *view = app_view_by_id(app, closure->doc_id);
        if (view)
            commands_confirm_save(app, view, 0);
        outcome = SAVEAS_IN_PLACE;
    } else if (!closure->has_edits) {
        saveas_copy_file(app, closure->path, target);
        outcome = SAVEAS_COPY;
    } else {
        saveas_push_request(closure, target);
        outcome = SAVEAS_REQUEST;
    }
    saveas_closure_free(closure);
    return outcome;
}

void app_save_as(AppWindow *app, DocView *view)
{
    if (!view || !view->path)
        return;
    SaveAsClosure *closure = saveas_closure_new(app, view);
    saveas_show_dialog(closure, view->path);
}

void app_save_as_view(AppWindow *app, DocView *view)
{
    if (view && view->loaded && view->path)
        app_save_as(app, view);
}

/* ---- the Open dialog ---- */

static const char *const all_patterns[] = {"*.pdf", "*.epub", "*.xps", "*.oxps",
                                           "*.cbz", "*.fb2",  "*.svg", NULL};

void app_open_dialog_chosen(AppWindow *app, const char *path)
{
    g_debug("user interaction: file chosen in dialog: %s", path);
    DocView *open = app_view_by_path(app, path);
    if (open) {
        int index = app_view_index(app, open);
        if (index >= 0 && app->notebook)
            gtk_notebook_set_current_page(app->notebook, index);
        return;
    }
    app_open_document(app, path);
}

static void open_dialog_done(GListModel *files, gpointer data)
{
    AppWindow *app = app_of(data);
    g_autofree char *path = NULL;
    if (files && g_list_model_get_n_items(files) > 0) {
        GFile *file = (GFile *)g_list_model_get_item(files, 0);
        path = g_file_get_path(file);
        g_object_unref(file);
    }
    if (!path) {
        g_debug("user interaction: open dialog cancelled");
        return;
    }
    app_open_dialog_chosen(app, path);
}

void app_show_open_dialog(AppWindow *app)
{
    g_debug("user interaction: click 'Open'");
    static const char *const pdf[] = {"*.pdf", NULL};
    static const char *const epub[] = {"*.epub", NULL};
    static const char *const cbz[] = {"*.cbz", NULL};
    static const char *const xps[] = {"*.xps", "*.oxps", NULL};
    static const char *const fb2[] = {"*.fb2", NULL};
    static const char *const svg[] = {"*.svg", NULL};
    GtkFileFilter *filters[] = {
        compat_file_filter_new(_("All supported documents"), all_patterns),
        compat_file_filter_new("PDF", pdf),
        compat_file_filter_new("EPUB", epub),
        compat_file_filter_new(_("Comics (CBZ)"), cbz),
        compat_file_filter_new("XPS", xps),
        compat_file_filter_new("FictionBook (FB2)", fb2),
        compat_file_filter_new("SVG", svg),
        NULL,
    };
    CompatFileRequest request = {};
    request.mode = COMPAT_FILE_OPEN;
    request.title = _("Open document");
    request.filters = filters;
    request.default_filter = filters[0];
    compat_file_dialog_show(app->window, &request, open_dialog_done, app);
    for (GtkFileFilter **filter = filters; *filter; filter++)
        g_object_unref(*filter);
}

/* ---- the find bar ---- */

void commands_open_findbar(AppWindow *app)
{
    findbar_open(app);
}

/* ---- the folder hand-off ---- */

/* The folder's URI is the user data; it opens with the default handler
 * (without a parent window) when the file manager does not answer. */
static void folder_on_show_items(GObject *bus, GAsyncResult *result, gpointer data)
{
    char *folder_uri = (char *)data;
    GError *error = NULL;
    GVariant *reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        g_debug("file manager did not show the file: %s", error->message);
        g_error_free(error);
        compat_launch_uri(NULL, folder_uri);
    }
    g_free(folder_uri);
}

void commands_show_in_folder(const char *path)
{
    if (!path || !*path)
        return;
    g_autoptr(GFile) file = g_file_new_for_path(path);
    g_autoptr(GFile) folder = g_file_get_parent(file);
    if (!folder)
        return;
    g_autofree char *file_uri = g_file_get_uri(file);
    char *folder_uri = g_file_get_uri(folder);
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, NULL);
    if (!bus) {
        compat_launch_uri(NULL, folder_uri);
        g_free(folder_uri);
        return;
    }
    const char *uris[] = {file_uri, NULL};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), NULL, G_DBUS_CALL_FLAGS_NONE, -1,
                           NULL, folder_on_show_items, folder_uri);
    g_object_unref(bus);
}

void menu_popdown_from(GtkWidget *widget)
{
    GtkWidget *popover = widget ? gtk_widget_get_ancestor(widget, GTK_TYPE_POPOVER) : NULL;
    if (popover)
        gtk_popover_popdown(GTK_POPOVER(popover));
}

void menu_check_item_set(GtkWidget *row, gboolean state)
{
    GtkWidget *icon = (GtkWidget *)g_object_get_data(G_OBJECT(row), "check-icon");
    GtkWidget *indicator = (GtkWidget *)g_object_get_data(G_OBJECT(row), "check-indicator");
    if (icon)
        gtk_widget_set_opacity(icon, state ? 1.0 : 0.0);
    if (indicator) {
        if (state)
            gtk_widget_add_css_class(indicator, "checked");
        else
            gtk_widget_remove_css_class(indicator, "checked");
    }
}

/* ---- header row and error bar ---- */

void header_on_new_tab(GtkButton *, gpointer data)
{
    app_show_open_dialog(app_of(data));
}

void header_on_save(GtkButton *, gpointer data)
{
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (view)
        commands_confirm_save(app, view, 1);
}

void errorbar_on_close(GtkButton *, gpointer data)
{
    app_hide_error(app_of(data));
}

/* ---- File menu ---- */

void filemenu_on_open(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    header_on_new_tab(button, data);
}

void filemenu_on_new_window(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    app_open_new_window(app_of(data), NULL, NULL, 0);
}

void filemenu_on_save_as(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = loaded_view(app);
    if (view && view->path)
        app_save_as(app, view);
}

void filemenu_on_close_tab(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (view)
        app_confirm_close_tab(app, view);
}

/* No close-request runs, so window.ini is not written. */
void filemenu_on_quit(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    if (!app_confirm_close_window(app_of(data), 1))
        g_application_quit(g_application_get_default());
}

void menu_stack_on_closed(GtkPopover *, gpointer stack)
{
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "main");
}

gboolean menu_stack_on_key(GtkEventControllerKey *, guint keyval, guint, GdkModifierType,
                           gpointer stack)
{
    if (keyval != GDK_KEY_Escape)
        return FALSE;
    const char *page = gtk_stack_get_visible_child_name(GTK_STACK(stack));
    if (!page || g_strcmp0(page, "main") == 0)
        return FALSE;
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "main");
    return TRUE;
}

/* ---- main menu ---- */

void app_print(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = loaded_view(app);
    if (view)
        print_document(app, view);
}

void menu_on_fullscreen(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    if (!app->window)
        return;
    if (gtk_window_is_fullscreen(app->window))
        gtk_window_unfullscreen(app->window);
    else
        gtk_window_fullscreen(app->window);
}

void app_open_containing_folder(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    DocView *view = app_current_view(app_of(data));
    if (view && view->path)
        commands_show_in_folder(view->path);
}

/* The check row shows the view's new state. */
void menu_on_continuous(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (!view)
        return;
    docview_set_continuous(view, !view->continuous);
    menu_check_item_set(app->menu_continuous, view->continuous);
}

void menu_on_dual(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = app_current_view(app);
    if (!view)
        return;
    docview_set_dual(view, !view->dual);
    menu_check_item_set(app->menu_dual, view->dual);
}

void menu_on_rotate_left(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    DocView *view = app_current_view(app_of(data));
    if (view)
        docview_rotate_left(view);
}

void menu_on_rotate_right(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    DocView *view = app_current_view(app_of(data));
    if (view)
        docview_rotate_right(view);
}

/* The METADATA result opens the properties window. */
void menu_on_properties(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    AppWindow *app = app_of(data);
    DocView *view = loaded_view(app);
    if (view)
        app_queue_push(app, worker_request_new(METADATA, view->doc_id));
}

void menu_on_open_source(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    window_not_built("PDF source window");
}

void menu_on_optimize(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    window_not_built("optimize dialog");
}

void menu_on_settings(GtkButton *button, gpointer data)
{
    menu_popdown_from(GTK_WIDGET(button));
    settings_window_open(app_of(data));
}

void menu_on_performance(GtkButton *button, gpointer)
{
    menu_popdown_from(GTK_WIDGET(button));
    window_not_built("performance window");
}


/* ---- status row ---- */

static DocView *current(gpointer data)
{
    return app_current_view(app_of(data));
}

void statusbar_on_prev_page(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_prev_page(view);
}

void statusbar_on_next_page(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_next_page(view);
}

void statusbar_on_zoom_out(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_zoom_out(view);
}

void statusbar_on_zoom_in(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_zoom_in(view);
}

void statusbar_on_fit_width(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_fit_width(view);
}

void statusbar_on_fit_page(GtkButton *, gpointer data)
{
    if (DocView *view = current(data))
        docview_fit_page(view);
}

void page_entry_on_pressed(GtkGestureClick *, int, double, double, gpointer data)
{
    AppWindow *app = app_of(data);
    if (app_current_view(app) && app->page_entry && GTK_IS_EDITABLE_LABEL(app->page_entry))
        gtk_editable_label_start_editing(GTK_EDITABLE_LABEL(app->page_entry));
}

void page_entry_on_commit(GObject *label, GParamSpec *, gpointer data)
{
    AppWindow *app = app_of(data);
    if (gtk_editable_label_get_editing(GTK_EDITABLE_LABEL(label)))
        return;
    DocView *view = app_current_view(app);
    if (view && view->loaded) {
        const char *text = gtk_editable_get_text(GTK_EDITABLE(label));
        char *end = NULL;
        long number = strtol(text, &end, 10);
        if (end != text && number >= 1 && number <= view->page_count)
            docview_goto(view, (int32_t)(number - 1), 0);
    }
    app_update_page_labels(app);
}

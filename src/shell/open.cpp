#include "shell/open.h"

#include <string.h>

#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/errorbar.h"
#include "shell/platform/gtk_compat.h"
#include "shell/tabs.h"
#include "worker/doc_kind.h"

static const char *const supported_patterns[] = {"*.pdf", "*.epub", "*.xps", "*.oxps",
                                                 "*.cbz", "*.fb2",  "*.svg", nullptr};

int32_t path_is_supported(const char *path)
{
    if (!path)
        return 0;
    const char *dot = strrchr(path, '.');
    if (!dot)
        return 0;
    for (const char *const *pattern = supported_patterns; *pattern; pattern++) {
        if (g_ascii_strcasecmp(dot, *pattern + 1) == 0)
            return 1;
    }
    return 0;
}

static gboolean path_listed(GPtrArray *paths, const char *path)
{
    g_autofree char *wanted = g_canonicalize_filename(path, nullptr);
    for (guint i = 0; i < paths->len; i++) {
        g_autofree char *have = g_canonicalize_filename((const char *)paths->pdata[i], nullptr);
        if (strcmp(have, wanted) == 0)
            return TRUE;
    }
    return FALSE;
}

/* Opens a file again in its tab, whose open failed (the file may have been
 * mended since): the tab comes to the front without the old error. */
static void open_again(AppWindow *app, DocView *view)
{
    app_show_tab(app, view);
    view->open_failed = 0;
    app_hide_doc_error(app, view->doc_id);
    app_request_open(app, view, nullptr);
}

/* The error bar's word on paths of a list that are not documents, shown at
 * once when the list opens nothing new, else once its last document has
 * opened (so that the open's own word does not hide it). */
static void tell_not_documents(AppWindow *app, const GString *names, DocView *last)
{
    if (names->len == 0)
        return;
    g_autofree char *text = g_strdup_printf(_("Not a document: %s"), names->str);
    if (!last) {
        app_show_error(app, text);
        return;
    }
    g_free(app->open_notice);
    app->open_notice = g_steal_pointer(&text);
    app->open_notice_doc = last->doc_id;
}

void app_batch_admit(AppWindow *app, int32_t count)
{
    if (app->batch_total > 0 && app->batch_total > app->batch_done) {
        app->batch_total += count;
    } else if (count >= 2) {
        app->batch_total = count;
        app->batch_done = 0;
        if (app->batch_doc_ids)
            g_array_set_size(app->batch_doc_ids, 0);
    }
}

/* A document of a batch is listed, for its place in the loading text. */
static void batch_note(AppWindow *app, DocView *view)
{
    if (view && app->batch_total > 1 && app->batch_doc_ids)
        g_array_append_val(app->batch_doc_ids, view->doc_id);
}

/* A path app_open_paths opens as a document (when no tab has it yet): one
 * named as a document, or a file whose name does not say but whose content
 * does (a side file, a download saved without an extension). */
static bool path_opens_as_document(const char *path)
{
    if (!path || g_file_test(path, G_FILE_TEST_IS_DIR))
        return false;
    return path_is_supported(path) || doc_kind_of_content(path) != DOC_KIND_OTHER;
}

void app_open_ahead(AppWindow *app, GFile **files, int n_files)
{
    if (app->open_ahead_path || (app->tabs && app->tabs->len > 0))
        return;
    for (int i = 0; i < n_files; i++) {
        g_autofree char *path = files[i] ? g_file_get_path(files[i]) : nullptr;
        if (!path_opens_as_document(path))
            continue;
        /* app_open_paths gives the first document the next id, and the
         * destination asked for on the command line. */
        app_queue_open(app, app->next_doc_id, path, nullptr, app->goto_dest);
        app->open_ahead_doc_id = app->next_doc_id;
        app->open_ahead_path = g_steal_pointer(&path);
        return;
    }
}

void app_open_paths(AppWindow *app, char **paths, int n_paths)
{
    DocView *already_open = nullptr;
    g_autoptr(GPtrArray) fresh = g_ptr_array_new_with_free_func(g_free);
    g_autoptr(GPtrArray) failed = g_ptr_array_new(); /* tabs whose open failed */
    g_autoptr(GString) not_documents = g_string_new(nullptr);
    for (int i = 0; i < n_paths; i++) {
        const char *path = paths[i];
        if (!path)
            continue;
        if (!path_opens_as_document(path)) {
            g_autofree char *name = g_filename_display_basename(path);
            g_string_append_printf(not_documents, "%s%s", not_documents->len ? ", " : "", name);
            continue;
        }
        DocView *view = app_view_by_path(app, path);
        if (view && view->open_failed) {
            if (!g_ptr_array_find(failed, view, nullptr))
                g_ptr_array_add(failed, view);
        } else if (view) {
            already_open = view;
        } else if (!path_listed(fresh, path)) {
            g_ptr_array_add(fresh, g_strdup(path));
        }
    }

    if (fresh->len == 0 && failed->len == 0) {
        app_show_tab(app, already_open);
        tell_not_documents(app, not_documents, nullptr);
        return;
    }

    app_batch_admit(app, (int32_t)(fresh->len + failed->len));
    DocView *view = nullptr;
    for (guint i = 0; i < failed->len; i++) {
        view = (DocView *)failed->pdata[i];
        open_again(app, view);
        batch_note(app, view);
    }
    for (guint i = 0; i < fresh->len; i++) {
        const char *path = (const char *)fresh->pdata[i];
        if (i == 0 && app->goto_dest) {
            view = app_open_document_at_dest(app, path, app->goto_dest);
            g_clear_pointer(&app->goto_dest, g_free);
        } else {
            view = app_open_document(app, path);
        }
        batch_note(app, view);
    }
    tell_not_documents(app, not_documents, view);
}

/* ---- files handed over or dropped ---- */

void app_open_files(AppWindow *app, GFile **files, int n_files)
{
    g_autoptr(GPtrArray) paths = g_ptr_array_new_with_free_func(g_free);
    for (int i = 0; i < n_files; i++)
        g_ptr_array_add(paths, files[i] ? g_file_get_path(files[i]) : nullptr);
    app_open_paths(app, (char **)paths->pdata, (int)paths->len);
}

void app_open_file_list(AppWindow *app, const GSList *files)
{
    g_autoptr(GPtrArray) array = g_ptr_array_new();
    for (const GSList *l = files; l; l = l->next)
        g_ptr_array_add(array, l->data);
    app_open_files(app, (GFile **)array->pdata, (int)array->len);
}

void app_open_file(AppWindow *app, GFile *file)
{
    app_open_files(app, &file, 1);
}

/* ---- the Open dialog ---- */

/* The dialog's choice opens whatever its extension (a name typed by hand
 * included: the worker decides), or brings the tab that already shows it to
 * the front, opening it again there when its open failed. */
void app_open_dialog_done(GListModel *files, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    g_autofree char *path = compat_files_first_path(files);
    if (!path) {
        g_debug("user interaction: open dialog cancelled");
        return;
    }
    g_debug("user interaction: file chosen in dialog: %s", path);
    DocView *open = app_view_by_path(app, path);
    if (open && !open->open_failed) {
        app_show_tab(app, open);
        return;
    }
    app_batch_admit(app, 1);
    if (open)
        open_again(app, open);
    else
        open = app_open_document(app, path);
    batch_note(app, open);
}

void app_show_open_dialog(AppWindow *app)
{
    g_debug("user interaction: click 'Open'");
    static const char *const pdf[] = {"*.pdf", nullptr};
    static const char *const epub[] = {"*.epub", nullptr};
    static const char *const cbz[] = {"*.cbz", nullptr};
    static const char *const xps[] = {"*.xps", "*.oxps", nullptr};
    static const char *const fb2[] = {"*.fb2", nullptr};
    static const char *const svg[] = {"*.svg", nullptr};
    GtkFileFilter *filters[] = {
        compat_file_filter_new(_("All supported documents"), supported_patterns),
        compat_file_filter_new("PDF", pdf),
        compat_file_filter_new("EPUB", epub),
        compat_file_filter_new(_("Comics (CBZ)"), cbz),
        compat_file_filter_new("XPS", xps),
        compat_file_filter_new("FictionBook (FB2)", fb2),
        compat_file_filter_new("SVG", svg),
        nullptr,
    };
    CompatFileRequest request = {};
    request.mode = COMPAT_FILE_OPEN;
    request.title = _("Open document");
    request.filters = filters;
    request.default_filter = filters[0];
    compat_file_dialog_show(app->window, &request, app_open_dialog_done, app);
    for (GtkFileFilter **filter = filters; *filter; filter++)
        g_object_unref(*filter);
}

#include "shell/dispatch.h"

#include <errno.h>
#include <gtk/gtk.h>

#include "canvas/docview.h"
#include "canvas/docview_take.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "common/file_backups.h"
#include "common/file_write.h"
#include "common/pixel_buffer.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/dialogs/exif_dialog.h"
#include "shell/dialogs/optimize_dialog.h"
#include "shell/dialogs/props_dialog.h"
#include "shell/dialogs/result_dialogs.h"
#include "shell/errorbar.h"
#include "shell/findbar.h"
#include "shell/loading.h"
#include "shell/menus.h"
#include "canvas/modules.h"
#include "canvas/navigate.h"
#include "shell/outline.h"
#include "shell/protect.h"
#include "shell/save.h"
#include "shell/source_window.h"
#include "shell/tabs.h"

namespace {

/* Applies one result; view is nullptr for the kinds that need no tab. */
using ResultHandler = void (*)(AppWindow *app, DocView *view, WorkerResult *result);

/* Whether a kind is applied to the document view of its tab. */
enum RouteScope : int32_t { ROUTE_APP, ROUTE_VIEW };

struct Route {
    WorkerResultKind kind;
    RouteScope scope;
    ResultHandler handle;
};

void show_dest_missing(AppWindow *app, int32_t doc_id)
{
    app_show_doc_error(app, doc_id,
                       _("The linked document does not contain the destination specified by "
                         "the link"));
}

/* An open the loading label counts has finished. A reopen (after a save, a
 * repair or an optimisation in place) is not one of them; it arrives before
 * the result of the operation that caused it. */
void open_finished(AppWindow *app, const WorkerResult *result)
{
    if (!result->reopened)
        app_open_progress_step(app, result->doc_id);
}

} // namespace

/* The pages part of the open's notice (name: the file's name for display);
 * nullptr when all pages were read. */
static char *pages_notice(int32_t page_count, const int32_t *unreadable, int32_t unreadable_count,
                          const char *name)
{
    constexpr int32_t LISTED_PAGES = 10;
    if (page_count <= 0)
        return g_strdup_printf(_("%s has no pages"), name);
    if (!unreadable || unreadable_count <= 0)
        return nullptr;
    g_autoptr(GString) pages = g_string_new(nullptr);
    for (int32_t i = 0; i < MIN(unreadable_count, LISTED_PAGES); i++)
        g_string_append_printf(pages, "%s%d", i > 0 ? ", " : "", unreadable[i] + 1);
    if (unreadable_count > LISTED_PAGES)
        g_string_append(pages, ", …");
    return g_strdup_printf(_("Pages that could not be read: %s"), pages->str);
}

char *dispatch_open_notice(int32_t page_count, const int32_t *unreadable,
                           int32_t unreadable_count, bool repaired, const char *file_name)
{
    g_autofree char *name = g_filename_display_name(file_name ? file_name : "");
    g_autofree char *pages = pages_notice(page_count, unreadable, unreadable_count, name);
    if (!repaired)
        return g_steal_pointer(&pages);
    g_autofree char *damaged =
        g_strdup_printf(_("%s was damaged and has been repaired: pages may be missing or wrong"),
                        name);
    return pages ? g_strconcat(damaged, "\n", pages, nullptr) : g_steal_pointer(&damaged);
}

namespace {

/* The name of the file at path as the user reads it (owned). */
char *display_base(const char *path)
{
    g_autofree char *base = g_path_get_basename(path);
    return g_filename_display_name(base);
}

} // namespace

char *dispatch_left_files_notice(const char *document_path, const char *const *left_files)
{
    if (!left_files || !*left_files)
        return nullptr;
    g_autofree char *name = display_base(document_path ? document_path : "");
    g_autofree char *folder = document_path ? g_path_get_dirname(document_path) : nullptr;
    g_autoptr(GString) left = g_string_new(nullptr);
    guint count = 0;
    bool elsewhere = false;
    for (const char *const *side = left_files; *side; side++, count++) {
        g_autofree char *side_folder = g_path_get_dirname(*side);
        /* A backup in another folder (a save under another name of the
         * file) is named with its folder. */
        bool here = folder && strcmp(side_folder, folder) == 0;
        elsewhere = elsewhere || !here;
        g_autofree char *shown = here ? display_base(*side) : g_filename_display_name(*side);
        g_string_append_printf(left, "%s%s", count ? ", " : "", shown);
        /* Each named with the document it was made for. */
        g_autofree char *document = nullptr;
        g_autofree char *kind = nullptr;
        if (file_side_parts(*side, &document, &kind)) {
            g_autofree char *of = display_base(document);
            if (strcmp(kind, "bak") == 0)
                g_string_append_printf(left, _(" (the former content of %s)"), of);
            else
                g_string_append_printf(left, _(" (an unfinished version of %s)"), of);
        }
    }
    if (elsewhere)
        return g_strdup_printf(_("An earlier save of %s was interrupted and left %s: it holds a "
                                 "former or unfinished version of the document"),
                               name, left->str);
    return g_strdup_printf(ngettext("An earlier save was interrupted and left %s in the folder "
                                    "of %s: it holds a former or unfinished version of a "
                                    "document",
                                    "Earlier saves were interrupted and left %s in the folder "
                                    "of %s: they hold former or unfinished versions of "
                                    "documents",
                                    count),
                           left->str, name);
}

char *dispatch_unfinished_append_notice(const char *file_name, int64_t former_size)
{
    if (former_size <= 0)
        return nullptr;
    g_autofree char *name = g_filename_display_name(file_name ? file_name : "");
    return g_strdup_printf(_("An earlier save of %s was interrupted while it added to the end of "
                             "the file: the document may be incomplete or wrong. Put Back "
                             "returns the file to what it was before that save"),
                           name);
}

char *dispatch_kept_backup_notice(const char *file_name, const char *backup)
{
    if (!backup || !*backup)
        return nullptr;
    g_autofree char *name = g_filename_display_name(file_name ? file_name : "");
    g_autofree char *kept = g_filename_display_name(backup);
    return g_strdup_printf(_("An earlier save of %s was interrupted while it wrote the file: the "
                             "document may be incomplete or wrong. Its former content is kept "
                             "in %s; Put Back returns the file to it"),
                           name, kept);
}

char *dispatch_remove_left_files(const char *const *left_files)
{
    g_autoptr(GString) kept = g_string_new(nullptr);
    for (const char *const *side = left_files; side && *side; side++) {
        g_autofree char *base = display_base(*side);
        g_autofree char *why = nullptr;
        /* Named for removal before its file came to need it. */
        if (file_backup_needed(*side)) {
            g_autofree char *document = nullptr;
            file_side_parts(*side, &document, nullptr);
            g_autofree char *of = display_base(document);
            why = g_strdup_printf(_("it holds the former content of %s, which an interrupted "
                                    "save left unfinished"),
                                  of);
        } else if (int err = file_remove_side(*side); err != 0 && err != ENOENT) {
            why = g_strdup(err == EINVAL  ? _("it is no longer a file this program left")
                           : err == EBUSY ? _("it is in use: a save is writing it, or it is "
                                              "open as a document")
                                          : g_strerror(err));
        }
        if (!why)
            continue;
        if (kept->len)
            g_string_append(kept, "; ");
        g_string_append_printf(kept, _("%s could not be removed: %s"), base, why);
    }
    return kept->len ? g_strdup(kept->str) : nullptr;
}

void dispatch_open_error(char *text, size_t capacity, int32_t failure, const char *error,
                         const char *file_name)
{
    g_autofree char *name = g_filename_display_name(file_name ? file_name : "");
    switch (failure) {
    case OPEN_FAILURE_NOT_PDF:
        text_format_capped(text, capacity, _("%s is not a PDF document, or it is empty"), name);
        break;
    case OPEN_FAILURE_CERTIFICATE:
        text_format_capped(text, capacity,
                           _("%s is encrypted for specific certificate holders, which this "
                             "program cannot open"),
                           name);
        break;
    default:
        text_format_capped(text, capacity, _("Unable to open file: %s"), error ? error : "");
        break;
    }
}

namespace {

/* The notice an open of several paths left for the last of its documents;
 * nullptr for any other document. */
char *take_open_notice(AppWindow *app, int32_t doc_id)
{
    if (!app->open_notice || app->open_notice_doc != doc_id)
        return nullptr;
    return g_steal_pointer(&app->open_notice);
}

/* The texts given that are not null, one a line; null when there is none. */
char *join_lines(const char *const *texts, size_t count)
{
    g_autoptr(GString) joined = g_string_new(nullptr);
    for (size_t i = 0; i < count; i++) {
        if (!texts[i] || !*texts[i])
            continue;
        if (joined->len)
            g_string_append_c(joined, '\n');
        g_string_append(joined, texts[i]);
    }
    return joined->len ? g_strdup(joined->str) : nullptr;
}

/* The bar's buttons an open's message comes with: Remove for side files
 * left, Put Back for an update that did not finish. */
void offer_open_actions(AppWindow *app, const WorkerResult *result)
{
    errorbar_offer_side_removal(app, result->doc_id, result->left_files);
    if (result->unfinished_append > 0 || result->kept_backup)
        errorbar_offer_put_back(app, result->doc_id);
}

/* The file of the view was cut back by Put Back: the other tabs of it read
 * a file that is no longer there as they knew it. */
void follow_cut_back(AppWindow *app, const DocView *view, const WorkerResult *result)
{
    if (result->cut_back)
        app_reopen_views_of_file(app, view);
}

/* ---- handlers of the kinds that change a view ---- */

void on_open(AppWindow *app, DocView *view, WorkerResult *result)
{
    open_finished(app, result);
    g_autofree char *left_notice = take_open_notice(app, result->doc_id);
    DocOpenTaken taken =
        docview_take_open(view, result, (OpenZoom)app->open_zoom, app->default_width);
    follow_cut_back(app, view, result);
    /* What earlier saves left: a cut-back asked for that failed, an update
     * that did not finish, side files. */
    g_autofree char *unfinished =
        dispatch_unfinished_append_notice(result->file_name, result->unfinished_append);
    g_autofree char *kept = dispatch_kept_backup_notice(result->file_name, result->kept_backup);
    g_autofree char *left = nullptr;
    {
        g_autofree char *sides = dispatch_left_files_notice(view->path, result->left_files);
        const char *parts[] = {result->warning, kept, unfinished, sides};
        left = join_lines(parts, G_N_ELEMENTS(parts));
    }
    if (taken.outcome == DOC_TAKEN_FAILED) {
        char text[ERROR_TEXT_SIZE];
        dispatch_open_error(text, sizeof text, result->open_failure, result->error,
                            result->file_name);
        g_autofree char *both = left ? g_strconcat(text, "\n", left, nullptr) : nullptr;
        app_show_doc_error(app, result->doc_id, both ? both : text);
        offer_open_actions(app, result);
        app_update_sensitivity(app);
        return;
    }
    app_hide_doc_error(app, result->doc_id);
    if (taken.outcome == DOC_TAKEN_NEEDS_PASSWORD) {
        app_update_sensitivity(app);
        pwdlg_show_for_document(app, view, result->wrong_password, result->password_refusal);
        return;
    }
    g_autofree char *notice =
        dispatch_open_notice(view->page_count, result->unreadable_pages, result->unreadable_count,
                             result->repaired, result->file_name);
    if (notice && left) {
        char *both = g_strconcat(notice, "\n", left, nullptr);
        g_free(notice);
        notice = both;
    }
    if (notice || left)
        app_show_doc_error(app, result->doc_id, notice ? notice : left);
    offer_open_actions(app, result);
    if (taken.dest_missing)
        show_dest_missing(app, result->doc_id);
    /* about paths that opened no tab: the window's */
    if (left_notice)
        app_show_error(app, left_notice);
    app_bar_refresh_unless_quitting(app);
    app_update_sensitivity(app);
    app_sync_outline_toggle(app);
    app_refresh_title(app);

    if (app->verify_signatures_on_open && view->doc_kind == DOC_KIND_PDF) {
        WorkerRequest *request = worker_request_new(VERIFY_SIGNATURES, view->doc_id);
        request->trust_dir = app_trusted_roots_dir();
        app_queue_push(app, request);
    }
}

void on_render(AppWindow *app, DocView *view, WorkerResult *result)
{
    switch (docview_take_render(view, result)) {
    case DOC_TAKEN_FAILED: {
        char text[ERROR_TEXT_SIZE];
        g_snprintf(text, sizeof text, _("Unable to render page %d: %s"), result->page + 1,
                   result->error);
        app_show_doc_error(app, result->doc_id, text, ERROR_RENDER);
        break;
    }
    case DOC_TAKEN_APPLIED:
        app_hide_doc_error_from(app, result->doc_id, ERROR_RENDER);
        break;
    default:
        break;
    }
}

void on_search_hits(AppWindow *app, DocView *view, WorkerResult *result)
{
    DocTaken taken = docview_take_search_hits(view, result);
    if (taken == DOC_TAKEN_APPLIED) {
        findbar_update_label_current(app);
        app_refresh_outline_counts(app);
    } else if (taken == DOC_TAKEN_FINISHED) {
        bool current = app_current_view(app) == view;
        if (app->loading_doc_id == -1 && current)
            loading_hide(app);
        if (result->error && current && app->result_label)
            gtk_label_set_text(GTK_LABEL(app->result_label), result->error);
        else
            findbar_update_label_current(app);
    }
}

/* A selection or copy whose page's text the engine's memory could not hold
 * says so in the error bar; one that read its text takes that away. */
void show_text_refusal(AppWindow *app, const WorkerResult *result)
{
    if (result->too_large && result->error)
        app_show_doc_error(app, result->doc_id, result->error, ERROR_TEXT);
    else
        app_hide_doc_error_from(app, result->doc_id, ERROR_TEXT);
}

void on_select(AppWindow *app, DocView *view, WorkerResult *result)
{
    if (docview_take_select(view, result) == DOC_TAKEN_APPLIED)
        show_text_refusal(app, result);
}

void on_text_rects(AppWindow *, DocView *view, WorkerResult *result)
{
    docview_take_text_rects(view, result);
}

void on_image_rects(AppWindow *, DocView *view, WorkerResult *result)
{
    docview_take_image_rects(view, result);
}

void on_dest(AppWindow *app, DocView *view, WorkerResult *result)
{
    if (docview_take_dest(view, result) == DOC_TAKEN_DEST_MISSING)
        show_dest_missing(app, result->doc_id);
}

void on_signatures(AppWindow *app, DocView *view, WorkerResult *result)
{
    bool current = app_current_view(app) == view;
    if (docview_take_signatures(view, result, current) == DOC_TAKEN_OPEN_PROTECT_BAR)
        app_bar_open(app, BAR_PROTECT);
    app_bar_refresh_unless_quitting(app);
}

void on_save(AppWindow *app, DocView *view, WorkerResult *result)
{
    DocTaken taken = docview_take_save(view, result, watermark_free);
    if (taken == DOC_TAKEN_FAILED) {
        char text[ERROR_TEXT_SIZE];
        g_snprintf(text, sizeof text, "%s: %s",
                   result->flatten ? _("Embed annotations failed") : _("Save failed"),
                   result->error);
        /* The changes are still unsaved: a tab saved from behind (a close
         * that asked to save it) comes to the front to say so. */
        app_show_tab(app, view);
        app_show_doc_error(app, result->doc_id, text);
        if (result->offer_save_as)
            app_save_as_view(app, view);
    }
    /* "Saved!" only for a plain save in place. */
    app_on_saved(app, result->doc_id, taken == DOC_TAKEN_APPLIED && !result->flatten);
    /* A tab close or a quit may wait for this save (may free the view). */
    if (!result->save_as && !result->flatten)
        tabs_on_save_result(app, result->doc_id, result->error == nullptr);
}

void on_model3d(AppWindow *, DocView *view, WorkerResult *result)
{
    static constexpr DocModelHooks hooks = {model3d_item_updated, model3d_load_entry_new,
                                            model3d_load_entry_free};
    docview_take_model3d(view, result, &hooks);
}

void on_form_event(AppWindow *app, DocView *view, WorkerResult *result)
{
    docview_take_form_event(view, result, forms_apply_event);
    if (result->form_alert)
        result_dialog_alert(app, result->form_alert, nullptr);
}

/* ---- handlers of the kinds that concern the window ---- */

void on_open_progress(AppWindow *app, DocView *, WorkerResult *result)
{
    loading_show_open_progress(app, result->doc_id, result->percent);
}

void on_search_progress(AppWindow *app, DocView *view, WorkerResult *result)
{
    if (app_current_view(app) != view || result->search_id != view->search_serial ||
        view->search_done || app->loading_doc_id != -1)
        return;
    loading_show_search(app, result->search_percent, result->pages_done, result->page_total);
}

void on_copy(AppWindow *app, DocView *, WorkerResult *result)
{
    show_text_refusal(app, result);
    result_dialog_copy_text(app, result->text);
}

void on_image(AppWindow *app, DocView *view, WorkerResult *result)
{
    result_dialog_image(app, view ? view->path : nullptr, result);
}

void on_exif(AppWindow *app, DocView *, WorkerResult *result)
{
    exif_dialog_show(app, result->error, result->exif_labels, result->exif_values,
                     result->exif_count);
}

void on_metadata(AppWindow *app, DocView *view, WorkerResult *result)
{
    props_dialog_show(app, view, result->meta_labels, result->meta_values, result->meta_count);
}

void on_password(AppWindow *app, DocView *, WorkerResult *result)
{
    protect_result_show(app, result->doc_id, result->removed, result->target_path,
                        result->error, result->offer_save_as);
}

void on_owner_password(AppWindow *app, DocView *, WorkerResult *result)
{
    protect_owner_checked(app, result->doc_id, result->owner_matched, result->error);
}

void on_optimize(AppWindow *app, DocView *, WorkerResult *result)
{
    if (!optimize_dialog_take_result(app, result))
        result_dialog_optimize(app, result);
}

void on_source_progress(AppWindow *app, DocView *, WorkerResult *result)
{
    srcview_on_progress(app, result);
}

void on_source(AppWindow *app, DocView *, WorkerResult *result)
{
    srcview_on_extracted(app, result);
}

void on_source_saved(AppWindow *app, DocView *, WorkerResult *result)
{
    srcview_on_saved(app, result);
}

/* ---- the routing table ---- */

/* One row a kind, in the order of WorkerResultKind. The source window's
 * kinds look for no tab, nor does the owner password's answer, which also
 * lets the bar forget the password of a tab that has closed; every other
 * kind is dropped once its tab has closed. */
constexpr Route routes[] = {
    {WORKER_RESULT_OPEN, ROUTE_VIEW, on_open},
    {WORKER_RESULT_OPEN_PROGRESS, ROUTE_VIEW, on_open_progress},
    {WORKER_RESULT_RENDER, ROUTE_VIEW, on_render},
    {WORKER_RESULT_SEARCH_HITS, ROUTE_VIEW, on_search_hits},
    {WORKER_RESULT_SEARCH_PROGRESS, ROUTE_VIEW, on_search_progress},
    {WORKER_RESULT_SELECT, ROUTE_VIEW, on_select},
    {WORKER_RESULT_TEXT_RECTS, ROUTE_VIEW, on_text_rects},
    {WORKER_RESULT_COPY, ROUTE_VIEW, on_copy},
    {WORKER_RESULT_IMAGE_RECTS, ROUTE_VIEW, on_image_rects},
    {WORKER_RESULT_IMAGE, ROUTE_VIEW, on_image},
    {WORKER_RESULT_EXIF, ROUTE_VIEW, on_exif},
    {WORKER_RESULT_METADATA, ROUTE_VIEW, on_metadata},
    {WORKER_RESULT_SAVE, ROUTE_VIEW, on_save},
    {WORKER_RESULT_MODEL3D, ROUTE_VIEW, on_model3d},
    {WORKER_RESULT_FORM_EVENT, ROUTE_VIEW, on_form_event},
    {WORKER_RESULT_PASSWORD, ROUTE_VIEW, on_password},
    {WORKER_RESULT_SOURCE_PROGRESS, ROUTE_APP, on_source_progress},
    {WORKER_RESULT_SOURCE, ROUTE_APP, on_source},
    {WORKER_RESULT_SOURCE_SAVED, ROUTE_APP, on_source_saved},
    {WORKER_RESULT_DEST, ROUTE_VIEW, on_dest},
    {WORKER_RESULT_SIGNATURES, ROUTE_VIEW, on_signatures},
    {WORKER_RESULT_OPTIMIZE, ROUTE_VIEW, on_optimize},
    {WORKER_RESULT_OWNER_PASSWORD, ROUTE_APP, on_owner_password},
};

constexpr bool routes_in_kind_order()
{
    for (size_t i = 0; i < G_N_ELEMENTS(routes); i++) {
        if (routes[i].kind != (WorkerResultKind)i || !routes[i].handle)
            return false;
    }
    return true;
}
static_assert(routes_in_kind_order(), "one route a result kind, in the order of the kinds");

const Route *route_of(WorkerResultKind kind)
{
    size_t index = (size_t)kind;
    return index < G_N_ELEMENTS(routes) ? &routes[index] : nullptr;
}

/* A print render: the print code waits for it in the print slot, whether or
 * not the document's tab is still open. */
void take_print_render(AppWindow *app, WorkerResult *result)
{
    g_free(app->print_error);
    app->print_error = (char *)g_steal_pointer(&result->error);
    /* The worker stops a print render only when its tab closes (or the
     * program quits, when nothing waits for it). */
    if (result->cancelled && !app->print_error)
        app->print_error = g_strdup(_("Document not open"));
    pixel_buffer_free(app->print_pixels);
    app->print_pixels = (guint8 *)g_steal_pointer(&result->pixels);
    app->print_width = result->width;
    app->print_height = result->height;
    app->print_stride = result->stride;
    app->print_ready = 1;
}

/* A result whose tab was closed while the worker worked: only the loading
 * label's bookkeeping is kept. */
void drop_for_closed_tab(AppWindow *app, const WorkerResult *result)
{
    if (result->kind == WORKER_RESULT_OPEN)
        open_finished(app, result);
    else
        loading_forget(app, result->doc_id);
}

void route(AppWindow *app, WorkerResult *result)
{
    const Route *route = route_of(result->kind);
    if (!route)
        return;
    if (result->kind == WORKER_RESULT_RENDER && result->generation == -1) {
        take_print_render(app, result);
        return;
    }
    /* A Save As's "Saving" text goes with its answer, also when its tab
     * closed meanwhile. */
    if (result->kind == WORKER_RESULT_SAVE && result->save_as && app->loading_doc_id == -1)
        loading_hide(app);
    DocView *view = route->scope == ROUTE_APP ? nullptr : app_view_by_id(app, result->doc_id);
    if (route->scope == ROUTE_APP || view)
        route->handle(app, view, result);
    else
        drop_for_closed_tab(app, result);
    /* A write that took but left something to tell says so once it is
     * shown as done. */
    if (result->warning && !result->error)
        app_show_doc_error(app, result->doc_id, result->warning);
}

} // namespace

void dispatch_result(AppWindow *app, WorkerResult *result)
{
    if (!result)
        return;
    if (app)
        route(app, result);
    worker_result_free(result);
}

/* Results are taken before the toolkit lays out and draws its next frame
 * (and after input): a page that arrives while a frame is being drawn is in
 * the next one, and a document opened while the window was being built is
 * laid out before its first frame, not one frame later. */
void app_post_result(WorkerResult *result, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    g_async_queue_push(app->result_queue, result);
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, worker_dispatch_result, app, nullptr);
}

gboolean worker_dispatch_result(gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    /* Empty when app_take_ready_results took it first, or after shut-down. */
    if (app->result_queue)
        dispatch_result(app, (WorkerResult *)g_async_queue_try_pop(app->result_queue));
    return G_SOURCE_REMOVE;
}

/* What can be taken before the window shows: an opening document's progress,
 * the document opened and its pages. A password prompt or an error waits
 * for the window on screen. */
static bool taken_before_showing(const WorkerResult *result)
{
    if (result->kind == WORKER_RESULT_OPEN)
        return !result->error && !result->needs_password;
    return result->kind == WORKER_RESULT_OPEN_PROGRESS || result->kind == WORKER_RESULT_RENDER;
}

/* Whether a view has nothing more to bring before its first frame: its
 * document opened and the page it shows drawn, or no view at all. */
static bool first_page_ready(DocView *view)
{
    if (!view)
        return true;
    if (!view->loaded || !view->pages)
        return false;
    return !docview_page_waits_for_bitmap(view, docview_current_page(view));
}

void app_take_ready_results(AppWindow *app, DocView *shown, gint64 wait_us)
{
    if (!app->result_queue)
        return;
    const gint64 deadline = g_get_monotonic_time() + wait_us;
    for (;;) {
        auto *result = (WorkerResult *)g_async_queue_try_pop(app->result_queue);
        if (!result) {
            const gint64 left = deadline - g_get_monotonic_time();
            if (left <= 0 || first_page_ready(shown))
                return;
            result = (WorkerResult *)g_async_queue_timeout_pop(app->result_queue, (guint64)left);
            if (!result)
                return;
        }
        if (!taken_before_showing(result)) {
            g_async_queue_push_front(app->result_queue, result);
            return;
        }
        dispatch_result(app, result);
    }
}

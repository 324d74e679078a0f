/*
 * Collects a view's pending edits into worker requests and queues them, for saving in place, for
 * flattening and for Save As. A save through app_confirm_save puts a question first when the view
 * carries a watermark. Save As takes its snapshot into a SaveAsClosure before the dialog opens;
 * saveas_on_choice then sends it, drops it or shows the dialog again. Both dialogs answer later,
 * so their closures hold the document id rather than the view, which is looked up again when it is
 * needed.
 */
#include "shell/save.h"

#include <stdlib.h>
#include <string.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/tools.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/modules.h"
#include "canvas/save_request.h"
#include "common/file_identity.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/loading.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"
#include "shell/tabs.h"
#include "worker/doc_kind.h"
#include "worker/requests.h"

/* ---- the Save command ---- */

const char *save_watermark_notice(void)
{
    return _("Saving writes the watermark permanently into the page content. After that it "
             "can no longer be edited or removed.");
}

gboolean app_request_save(AppWindow *app, DocView *view)
{
    // Comes before the pending check, so that a stroke still being drawn is counted and goes into
    // the request.
    docview_finish_stroke(view, true);
    if (!view || !docview_has_pending_edits(view))
        return FALSE;
    app_queue_push(app, docview_build_save_request(view, SAVE_ANNOTATIONS));
    return TRUE;
}

gboolean app_save_view(AppWindow *app, DocView *view)
{
    return view && view->loaded && app_request_save(app, view);
}

void app_request_flatten(AppWindow *app, DocView *view)
{
    if (!view || !view->loaded)
        return;
    // The request is built from what the view holds, so the stroke has to be finished first.
    docview_finish_stroke(view, true);
    app_queue_push(app, docview_build_save_request(view, FLATTEN_ANNOTATIONS));
}

/* The Save command once nothing is left to ask. */
static void save_now(AppWindow *app, DocView *view, int32_t show_saved)
{
    // Registered before the request is queued, so that the expectation is in place when the answer
    // arrives.
    if (show_saved)
        app_expect_saved(app, view->doc_id);
    if (view->loaded)
        app_request_save(app, view);
}

/* The watermark question, closed over the document id: a tab closed while it
 * is asked saves nothing. */
struct FlattenPrompt {
    AppWindow *app;
    int32_t doc_id;
    int32_t show_saved;
};

enum : int { FLATTEN_PROMPT_CANCEL = 0, FLATTEN_PROMPT_SAVE = 1 };

void app_flatten_prompt_response(int response, gpointer data)
{
    // Takes the closure back from the dialog: it is freed on each way out, Cancel included.
    g_autofree FlattenPrompt *prompt = (FlattenPrompt *)data;
    if (response != FLATTEN_PROMPT_SAVE)
        return;
    DocView *view = app_view_by_id(prompt->app, prompt->doc_id);
    if (view)
        save_now(prompt->app, view, prompt->show_saved);
}

void app_confirm_save(AppWindow *app, DocView *view, int32_t show_saved)
{
    if (!view)
        return;
    // Without a watermark nothing needs confirming, and no closure is allocated.
    if (!view->watermark) {
        save_now(app, view, show_saved);
        return;
    }
    FlattenPrompt *prompt = g_new0(FlattenPrompt, 1);
    prompt->app = app;
    prompt->doc_id = view->doc_id;
    prompt->show_saved = show_saved;
    // A button's position is its response number, 0 for Cancel and 1 for saving, as in the
    // FLATTEN_PROMPT values. Reordering the list without them would swap the answers.
    const char *buttons[] = {_("Cancel"), _("Save and flatten"), nullptr};
    compat_alert_show(app->window, _("Flatten the watermark into the pages?"),
                      save_watermark_notice(), buttons, FLATTEN_PROMPT_CANCEL,
                      FLATTEN_PROMPT_CANCEL, app_flatten_prompt_response, prompt);
}

/* ---- Save As ---- */

/* The extension of path's base name: from its last "." when that is not the
 * base name's first character and something follows; nullptr without one. */
static const char *saveas_extension(const char *path)
{
    const char *base = path_base_name(path);
    const char *dot = strrchr(base, '.');
    // "a.tar.gz" gives ".gz", while ".hidden", "report." and "README" give nullptr.
    if (!dot || dot == base || dot[1] == '\0')
        return nullptr;
    return dot;
}

char *saveas_keep_extension(const char *document_path, const char *chosen)
{
    const char *extension = saveas_extension(document_path);
    if (!extension)
        return g_strdup(chosen);
    size_t chosen_len = strlen(chosen), ext_len = strlen(extension);
    // Compares the tail of the name. With ".pdf", "/d/b.PDF" is 8 characters long, its last 4
    // match and it stays as it is; "/d/b" becomes "/d/b.pdf".
    if (chosen_len > ext_len && g_ascii_strcasecmp(chosen + chosen_len - ext_len, extension) == 0)
        return g_strdup(chosen);
    return g_strconcat(chosen, extension, nullptr);
}

gboolean saveas_same_file(const char *a, const char *b)
{
    return file_same(a, b);
}

/* The pending edits travel as a SAVE_ANNOTATIONS request made when the dialog
 * opens; the answer gives it its target or drops it. */
struct SaveAsClosure {
    AppWindow *app;
    int32_t doc_id;
    char *path;
    int32_t has_edits;
    WorkerRequest *request;
};

static gboolean list_filled(GPtrArray *list)
{
    return list && list->len > 0;
}

SaveAsClosure *saveas_closure_new(AppWindow *app, DocView *view)
{
    // Comes before the lists are read, so that a form edit it commits is found in form_edits
    // below.
    forms_commit_edit(view, 1);
    SaveAsClosure *closure = g_new0(SaveAsClosure, 1);
    closure->app = app;
    closure->doc_id = view->doc_id;
    closure->path = g_strdup(view->path);
    WorkerRequest *request = worker_request_new(SAVE_ANNOTATIONS, view->doc_id);
    // The closure owns the request until saveas_push_request takes it out.
    closure->request = request;
    gboolean annotations = doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS);
    gboolean forms = doc_kind_supports(view->doc_kind, DOC_CAP_FORMS);
    gboolean form_values = forms && list_filled(view->form_edits);
    if (annotations) {
        if (view->deleted_objnums && view->deleted_objnums->len > 0) {
            request->deleted_count = (int32_t)view->deleted_objnums->len;
            // A copy of its own, because the view can change or close while the dialog is open.
            // Three deleted objects take 12 bytes.
            request->deleted_objnums = (int32_t *)g_memdup2(
                view->deleted_objnums->data, sizeof(int32_t) * request->deleted_count);
            closure->has_edits = 1;
        } else {
            // has_edits decides between SAVEAS_COPY and SAVEAS_REQUEST later, so a new kind of
            // edit has to be counted here as well as copied into the request.
            closure->has_edits = list_filled(view->inks) || list_filled(view->markups) ||
                                 list_filled(view->boxes) || view->watermark || form_values;
        }
        if (view->watermark) {
            request->watermark = watermark_copy(view->watermark);
            request->current_page = docview_current_page(view);
        }
        // The three lists are snapshots too: edits made after the dialog opens are not part of
        // this save.
        request->inks = annot_snapshot_ink(view->inks, &request->ink_count);
        request->markups = annot_snapshot_markups(view->markups, &request->markup_count);
        request->boxes = annot_snapshot_boxes(view->boxes, &request->box_count);
    } else if (form_values) {
        // A document kind with forms but no annotations: its form values are the one kind of edit
        // that counts.
        closure->has_edits = 1;
    }
    if (form_values)
        request->form_values = annot_snapshot_extra(view->form_edits, &request->form_value_count);
    return closure;
}

static void saveas_closure_free(SaveAsClosure *closure)
{
    if (!closure)
        return;
    g_free(closure->path);
    worker_request_free(closure->request);
    g_free(closure);
}

static void saveas_show_dialog(SaveAsClosure *closure, const char *preset);

static void saveas_on_files(GListModel *files, gpointer data)
{
    SaveAsClosure *closure = (SaveAsClosure *)data;
    g_autofree char *chosen = compat_files_first_path(files);
    saveas_on_choice(closure, chosen);
}

static void saveas_show_dialog(SaveAsClosure *closure, const char *preset)
{
    g_autofree char *name = g_path_get_basename(preset);
    compat_save_dialog_beside(closure->app->window, _("Save As"), name, preset, saveas_on_files,
                              closure);
}

/* The request goes out for the chosen file: with the edits, or without any,
 * in which case the worker copies the file as it is once it is known to be
 * the file that was opened. */
static void saveas_push_request(SaveAsClosure *closure, const char *target)
{
    WorkerRequest *request = closure->request;
    // Ownership passes to the queue, so the saveas_closure_free that follows must not find the
    // request here and free it.
    closure->request = nullptr;
    request->path = g_strdup(target);
    request->save_as = 1;
    request->allow_rewrite = closure->app->safe_rewrite_on_save_failure;
    app_queue_push(closure->app, request);
    /* A large file takes a while: the status row says that it is written
     * until the answer comes. */
    g_autofree char *name = g_filename_display_basename(target);
    g_autofree char *text = g_strdup_printf(_("Saving %s..."), name);
    loading_show(closure->app, text);
}

SaveAsOutcome saveas_on_choice(SaveAsClosure *closure, const char *chosen)
{
    if (!chosen || !*chosen) {
        saveas_closure_free(closure);
        return SAVEAS_CANCELLED;
    }
    g_autofree char *target = saveas_keep_extension(closure->path, chosen);
    // The two differ when the extension was appended, and the dialog has then not asked about the
    // name really written. For "a.pdf" and the answer "/d/b", an existing "/d/b.pdf" is shown
    // again; once "/d/b.pdf" itself is chosen the names are equal and the save goes on.
    if (strcmp(target, chosen) != 0 && g_file_test(target, G_FILE_TEST_EXISTS)) {
        /* The user confirms replacing the extended name in the dialog. */
        saveas_show_dialog(closure, target);
        return SAVEAS_ASK_AGAIN;
    }
    AppWindow *app = closure->app;
    SaveAsOutcome outcome;
    // The document's own file takes the ordinary Save path, with the watermark question and the
    // edits the view holds now. The snapshot in the closure is dropped.
    if (saveas_same_file(target, closure->path)) {
        DocView *view = app_view_by_id(app, closure->doc_id);
        if (view)
            app_confirm_save(app, view, 0);
        outcome = SAVEAS_IN_PLACE;
    } else if (!closure->has_edits) {
        saveas_push_request(closure, target);
        outcome = SAVEAS_COPY;
    } else {
        saveas_push_request(closure, target);
        outcome = SAVEAS_REQUEST;
    }
    // Reached by the three outcomes that end the dialog; the cancelled path has freed the closure
    // already, and the ask-again path still needs it.
    saveas_closure_free(closure);
    return outcome;
}

void app_save_as(AppWindow *app, DocView *view)
{
    if (!view || !view->path)
        return;
    SaveAsClosure *closure = saveas_closure_new(app, view);
    // From here the closure belongs to the dialog and comes back through saveas_on_files.
    saveas_show_dialog(closure, view->path);
}

void app_save_as_view(AppWindow *app, DocView *view)
{
    if (view && view->loaded && view->path)
        app_save_as(app, view);
}

/*
 * Gathers a view's unsaved changes into one worker request that holds its own copies, and tells
 * from the same view fields whether there are any; handing the request on is left to the caller.
 */
#include "canvas/save_request.h"

#include <glib.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/notepopup.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/modules.h"

// A list that is null counts as empty.
static bool list_filled(const GPtrArray *list)
{
    return list && list->len > 0;
}

bool docview_has_pending_edits(const DocView *view)
{
    // The deleted numbers are tested apart because they are not a GPtrArray, which list_filled
    // takes.
    return list_filled(view->inks) || list_filled(view->markups) || list_filled(view->boxes) ||
           list_filled(view->form_edits) || view->watermark ||
           (view->deleted_objnums && view->deleted_objnums->len > 0);
}

WorkerRequest *docview_build_save_request(DocView *view, WorkerRequestKind kind)
{
    notepopup_close(view, 1);
    // Must come before the snapshots: a value committed after form_edits is copied would miss this
    // request.
    forms_commit_edit(view, 1);
    WorkerRequest *request = worker_request_new(kind, view->doc_id);
    request->path = g_strdup(view->path);
    request->inks = annot_snapshot_ink(view->inks, &request->ink_count);
    request->markups = annot_snapshot_markups(view->markups, &request->markup_count);
    request->boxes = annot_snapshot_boxes(view->boxes, &request->box_count);
    request->form_values = annot_snapshot_extra(view->form_edits, &request->form_value_count);
    if (view->watermark)
        request->watermark = watermark_copy(view->watermark);
    if (view->deleted_objnums && view->deleted_objnums->len > 0) {
        request->deleted_count = (int32_t)view->deleted_objnums->len;
        // The size is in bytes: three deleted numbers copy 12.
        request->deleted_objnums = (int32_t *)g_memdup2(
            view->deleted_objnums->data, sizeof(int32_t) * view->deleted_objnums->len);
    }
    request->current_page = docview_current_page(view);
    // Without a host there is no setting to read, and rewriting stays off.
    const int32_t *rewrite = view->host ? view->host->settings.safe_rewrite_on_save_failure
                                        : nullptr;
    request->allow_rewrite = rewrite ? *rewrite : 0;
    return request;
}

/* What a save of a view writes: its pending annotation and form edits, its
 * watermark and the annotations it deleted, copied into one request for the
 * worker. Main thread only. */
#pragma once

#include "worker/requests.h"

struct DocView;

/* Whether the view has anything a save would write: an ink item, markup,
 * box or pending form value, a watermark, or a deleted annotation. */
bool docview_has_pending_edits(const DocView *view);

/* A new SAVE_ANNOTATIONS or FLATTEN_ANNOTATIONS request for the view's
 * document, after committing a form field being edited: deep copies of the
 * lists, the watermark, the deleted object numbers, the current page and
 * whether the file may be rewritten whole when updating it fails. Edits made
 * afterwards are not in it. */
WorkerRequest *docview_build_save_request(DocView *view, WorkerRequestKind kind);

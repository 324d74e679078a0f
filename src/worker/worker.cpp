#include "worker/worker_private.h"

#include "common/text.h"

/* Worker state: touched by the worker thread only. */
static fz_context *engine_ctx;
static GHashTable *doc_table;    /* doc id -> fz_document* */
static GHashTable *folder_table; /* doc id -> owned canonical folder */

static const char *engine_version = FZ_VERSION;
static WorkerResultSink result_sink;
static gpointer result_sink_data;

constexpr size_t engine_store_bytes = 256u << 20;

void worker_set_engine_version(const char *version)
{
    engine_version = version ? version : FZ_VERSION;
}

fz_context *worker_ctx(void)
{
    return engine_ctx;
}

void worker_post_result(WorkerResult *result)
{
    if (result_sink)
        result_sink(result, result_sink_data);
    else
        worker_result_free(result);
}

/* ---- document and folder tables ---- */

fz_document *worker_doc_lookup(int32_t doc_id)
{
    if (!doc_table)
        return nullptr;
    return (fz_document *)g_hash_table_lookup(doc_table, GINT_TO_POINTER(doc_id));
}

void worker_doc_insert(int32_t doc_id, fz_document *doc)
{
    fz_document *old = worker_doc_lookup(doc_id);
    if (old && old != doc)
        fz_drop_document(engine_ctx, old);
    g_hash_table_insert(doc_table, GINT_TO_POINTER(doc_id), doc);
}

void worker_doc_folder_update(int32_t doc_id, const char *path)
{
    if (!folder_table)
        folder_table = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
    char *folder = nullptr;
    if (path && *path) {
        g_autofree char *dir = g_path_get_dirname(path);
        folder = g_canonicalize_filename(dir, nullptr);
    }
    if (folder)
        g_hash_table_insert(folder_table, GINT_TO_POINTER(doc_id), folder);
    else
        g_hash_table_remove(folder_table, GINT_TO_POINTER(doc_id));
}

char *worker_doc_folder(int32_t doc_id)
{
    if (!folder_table)
        return nullptr;
    return g_strdup((const char *)g_hash_table_lookup(folder_table, GINT_TO_POINTER(doc_id)));
}

void worker_handle_close(int32_t doc_id)
{
    fz_document *doc = worker_doc_lookup(doc_id);
    if (!doc)
        return;
    g_hash_table_remove(doc_table, GINT_TO_POINTER(doc_id));
    if (folder_table)
        g_hash_table_remove(folder_table, GINT_TO_POINTER(doc_id));
    fz_drop_document(engine_ctx, doc);
}

/* ---- routing ---- */

namespace {

/* What a request gets when its document is not open. */
enum class NotOpenAnswer {
    nothing,        /* no result at all */
    empty,          /* the empty result of its kind */
    not_open,       /* the empty result with "Document not open" */
    no_longer_open, /* the empty result with "document no longer open" */
};

/* A handler of a kind served on an open document; doc is never null. */
using DocHandler = void (*)(const WorkerRequest *request, fz_document *doc);

struct KindRoute {
    WorkerResultKind result;     /* the kind of its answers */
    DocHandler handler;          /* null: the kind is answered as not open */
    NotOpenAnswer not_open;
    bool engine_error;           /* without an engine its answer carries an error */
};

void serve_open(const WorkerRequest *r, fz_document *)
{
    worker_handle_open(r->doc_id, r->path, r->password, 0, r->dest);
}

void serve_close(const WorkerRequest *r, fz_document *)
{
    worker_handle_close(r->doc_id);
}

using enum NotOpenAnswer;

/* Indexed by request kind; OPEN and CLOSE do not need an open document. */
constexpr KindRoute routes[QUIT] = {
    /* OPEN */ {WORKER_RESULT_OPEN, serve_open, nothing, true},
    /* RENDER */ {WORKER_RESULT_RENDER, worker_handle_render, not_open, true},
    /* SEARCH */ {WORKER_RESULT_SEARCH_HITS, worker_handle_search, nothing, true},
    /* SELECT */ {WORKER_RESULT_SELECT, worker_handle_select, empty, false},
    /* TEXT_RECTS */ {WORKER_RESULT_TEXT_RECTS, worker_handle_text_rects, empty, false},
    /* COPY */ {WORKER_RESULT_COPY, worker_handle_copy, empty, true},
    /* IMAGE_RECTS */ {WORKER_RESULT_IMAGE_RECTS, worker_handle_image_rects, empty, false},
    /* EXTRACT_IMAGE */ {WORKER_RESULT_IMAGE, worker_handle_extract_image, empty, true},
    /* EXTRACT_EXIF */ {WORKER_RESULT_EXIF, worker_handle_extract_exif, empty, true},
    /* METADATA */ {WORKER_RESULT_METADATA, worker_handle_metadata, empty, true},
    /* SAVE_ANNOTATIONS */ {WORKER_RESULT_SAVE, nullptr, no_longer_open, true},
    /* FLATTEN_ANNOTATIONS */ {WORKER_RESULT_SAVE, nullptr, no_longer_open, true},
    /* FORM_JS_EVENT: not served */ {WORKER_RESULT_FORM_EVENT, nullptr, nothing, false},
    /* SET_PASSWORD */ {WORKER_RESULT_PASSWORD, nullptr, no_longer_open, true},
    /* EXTRACT_SOURCE */ {WORKER_RESULT_SOURCE, nullptr, no_longer_open, true},
    /* SAVE_SOURCE */ {WORKER_RESULT_SOURCE_SAVED, nullptr, no_longer_open, true},
    /* RESOLVE_DEST */ {WORKER_RESULT_DEST, worker_handle_resolve_dest, empty, false},
    /* VERIFY_SIGNATURES */
    {WORKER_RESULT_SIGNATURES, worker_handle_verify_signatures, empty, false},
    /* OPTIMIZE */ {WORKER_RESULT_OPTIMIZE, nullptr, no_longer_open, true},
    /* CLOSE */ {WORKER_RESULT_OPEN, serve_close, nothing, false},
};

/* The result a request gets when it cannot be served: its result kind with the
 * request's page, serial or index echoed. */
WorkerResult *empty_answer(const WorkerRequest *request, WorkerResultKind kind)
{
    WorkerResult *result = worker_result_new(kind, request->doc_id);
    result->page = request->kind == SEARCH ? -1 : request->page; /* -1: end of the search */
    result->generation = request->generation;
    result->select_serial = request->select_serial;
    result->image_index = request->image_index;
    result->to_clipboard = request->to_clipboard;
    result->search_id = request->search_id;
    result->save_as = request->save_as;
    result->flatten = request->kind == FLATTEN_ANNOTATIONS;
    if (request->kind == OPEN && request->path)
        result->file_name = g_path_get_basename(request->path);
    return result;
}

void post_not_open(const WorkerRequest *request, const KindRoute &route)
{
    if (route.not_open == nothing)
        return;
    WorkerResult *result = empty_answer(request, route.result);
    if (route.not_open == not_open)
        result->error = g_strdup(_("Document not open"));
    else if (route.not_open == no_longer_open)
        result->error = g_strdup(_("document no longer open"));
    worker_post_result(result);
}

/* Without an engine every request still gets its answer, so that nothing in
 * the interface waits forever: an error where the kind can carry one. */
void post_engine_unavailable(const WorkerRequest *request, const KindRoute &route)
{
    WorkerResult *result = empty_answer(request, route.result);
    if (route.engine_error)
        result->error = g_strdup(_("The document engine could not be started"));
    worker_post_result(result);
}

void serve(const WorkerRequest *r)
{
    if (r->kind < 0 || r->kind >= QUIT || r->kind == FORM_JS_EVENT)
        return;
    const KindRoute &route = routes[r->kind];
    if (!engine_ctx) {
        if (r->kind != CLOSE)
            post_engine_unavailable(r, route);
        return;
    }
    if (r->kind == OPEN || r->kind == CLOSE) {
        route.handler(r, nullptr);
        return;
    }
    fz_document *doc = route.handler ? worker_doc_lookup(r->doc_id) : nullptr;
    if (doc)
        route.handler(r, doc);
    else
        post_not_open(r, route);
}

} // namespace

static void drop_documents(void)
{
    GHashTableIter iter;
    gpointer value;
    g_hash_table_iter_init(&iter, doc_table);
    while (g_hash_table_iter_next(&iter, nullptr, &value))
        fz_drop_document(engine_ctx, (fz_document *)value);
    g_clear_pointer(&doc_table, g_hash_table_destroy);
}

gpointer worker_thread_main(gpointer data)
{
    GAsyncQueue *queue = (GAsyncQueue *)data;

    engine_ctx = fz_new_context_imp(nullptr, nullptr, engine_store_bytes, engine_version);
    if (engine_ctx)
        fz_register_document_handlers(engine_ctx);
    else
        g_warning("the document engine could not be started");
    doc_table = g_hash_table_new(g_direct_hash, g_direct_equal);

    for (;;) {
        WorkerRequest *request = (WorkerRequest *)g_async_queue_pop(queue);
        if (!request)
            continue;
        if (request->kind == QUIT) {
            worker_request_free(request);
            break;
        }
        serve(request);
        worker_request_free(request);
    }

    /* QUIT: every document still open, then the engine. */
    drop_documents();
    if (engine_ctx)
        fz_drop_context(engine_ctx);
    engine_ctx = nullptr;
    return nullptr;
}

GThread *worker_start(GAsyncQueue *queue, WorkerResultSink sink, gpointer sink_data)
{
    result_sink = sink;
    result_sink_data = sink_data;
    return g_thread_new("doc-worker", worker_thread_main, queue);
}

void worker_start_detached(GAsyncQueue *queue, WorkerResultSink sink, gpointer sink_data)
{
    g_thread_unref(worker_start(queue, sink, sink_data));
}

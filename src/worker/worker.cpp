#include "worker/worker_private.h"

#include "common/text.h"

/* Worker state: touched by the worker thread only. */
static fz_context *engine_ctx;
static GHashTable *doc_table;    /* doc id -> fz_document* */
static GHashTable *folder_table; /* doc id -> owned canonical folder */

static const char *engine_version = FZ_VERSION;
static WorkerResultSink result_sink;
static gpointer result_sink_data;

#define ENGINE_STORE_BYTES (256u << 20)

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
        return NULL;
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
        folder_table = g_hash_table_new_full(g_direct_hash, g_direct_equal, NULL, g_free);
    char *folder = NULL;
    if (path && *path) {
        g_autofree char *dir = g_path_get_dirname(path);
        folder = g_canonicalize_filename(dir, NULL);
    }
    if (folder)
        g_hash_table_insert(folder_table, GINT_TO_POINTER(doc_id), folder);
    else
        g_hash_table_remove(folder_table, GINT_TO_POINTER(doc_id));
}

char *worker_doc_folder(int32_t doc_id)
{
    if (!folder_table)
        return NULL;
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

/* ---- answers without a document ---- */

/* The result a request gets when it cannot be served: its result kind with the
 * request's page, serial or index echoed, or NULL for kinds that post nothing. */
static WorkerResult *empty_answer(const WorkerRequest *request)
{
    static const struct {
        WorkerRequestKind request;
        WorkerResultKind result;
    } kinds[] = {
        {OPEN, WORKER_RESULT_OPEN},
        {RENDER, WORKER_RESULT_RENDER},
        {SEARCH, WORKER_RESULT_SEARCH_HITS},
        {SELECT, WORKER_RESULT_SELECT},
        {TEXT_RECTS, WORKER_RESULT_TEXT_RECTS},
        {COPY, WORKER_RESULT_COPY},
        {IMAGE_RECTS, WORKER_RESULT_IMAGE_RECTS},
        {EXTRACT_IMAGE, WORKER_RESULT_IMAGE},
        {EXTRACT_EXIF, WORKER_RESULT_EXIF},
        {METADATA, WORKER_RESULT_METADATA},
        {SAVE_ANNOTATIONS, WORKER_RESULT_SAVE},
        {FLATTEN_ANNOTATIONS, WORKER_RESULT_SAVE},
        {SET_PASSWORD, WORKER_RESULT_PASSWORD},
        {EXTRACT_SOURCE, WORKER_RESULT_SOURCE},
        {SAVE_SOURCE, WORKER_RESULT_SOURCE_SAVED},
        {RESOLVE_DEST, WORKER_RESULT_DEST},
        {VERIFY_SIGNATURES, WORKER_RESULT_SIGNATURES},
        {OPTIMIZE, WORKER_RESULT_OPTIMIZE},
    };
    for (const auto &k : kinds) {
        if (k.request != request->kind)
            continue;
        WorkerResult *result = worker_result_new(k.result, request->doc_id);
        result->page = request->page;
        result->generation = request->generation;
        result->select_serial = request->select_serial;
        result->image_index = request->image_index;
        result->to_clipboard = request->to_clipboard;
        result->search_id = request->search_id;
        result->save_as = request->save_as;
        result->flatten = request->kind == FLATTEN_ANNOTATIONS;
        if (request->kind == OPEN && request->path) {
            result->file_name = g_path_get_basename(request->path);
        }
        if (request->kind == SEARCH)
            result->page = -1; /* end of the search */
        return result;
    }
    return NULL;
}

void worker_post_not_open(const WorkerRequest *request)
{
    if (request->kind == SEARCH)
        return;
    WorkerResult *result = empty_answer(request);
    if (!result)
        return;
    switch (request->kind) {
    case RENDER:
        result->error = g_strdup(_("Document not open"));
        break;
    case SAVE_ANNOTATIONS:
    case FLATTEN_ANNOTATIONS:
    case EXTRACT_SOURCE:
    case SAVE_SOURCE:
    case OPTIMIZE:
    case SET_PASSWORD:
        result->error = g_strdup(_("document no longer open"));
        break;
    default:
        break;
    }
    worker_post_result(result);
}

/* Without an engine every request still gets its answer, so that nothing in
 * the interface waits forever: an error where the kind can carry one. */
static void post_engine_unavailable(const WorkerRequest *request)
{
    WorkerResult *result = empty_answer(request);
    if (!result)
        return;
    switch (request->kind) {
    case SELECT:
    case TEXT_RECTS:
    case IMAGE_RECTS:
    case RESOLVE_DEST:
    case VERIFY_SIGNATURES:
        break;
    default:
        result->error = g_strdup(_("The document engine could not be started"));
        break;
    }
    worker_post_result(result);
}

/* ---- the loop ---- */

static void serve(const WorkerRequest *r)
{
    if (!engine_ctx) {
        if (r->kind != CLOSE)
            post_engine_unavailable(r);
        return;
    }
    switch (r->kind) {
    case OPEN:
        worker_handle_open(r->doc_id, r->path, r->password, 0, r->dest);
        break;
    case RENDER:
        worker_handle_render(r->doc_id, r->page, r->zoom, r->rotation, r->generation,
                             r->hidden_objnums, r->hidden_count);
        break;
    case SEARCH:
        worker_handle_search(r->doc_id, r->search_text, r->search_id, &r->search_options);
        break;
    case SELECT:
        worker_handle_select(r->doc_id, r->page, r->x0, r->y0, r->x1, r->y1, r->select_serial,
                             r->snap);
        break;
    case TEXT_RECTS:
        worker_handle_text_rects(r->doc_id, r->page);
        break;
    case COPY:
        worker_handle_copy(r->doc_id, r->page, r->x0, r->y0, r->x1, r->y1);
        break;
    case IMAGE_RECTS:
        worker_handle_image_rects(r->doc_id, r->page);
        break;
    case EXTRACT_IMAGE:
        worker_handle_extract_image(r->doc_id, r->page, r->image_index, r->to_clipboard);
        break;
    case EXTRACT_EXIF:
        worker_handle_extract_exif(r);
        break;
    case METADATA:
        worker_handle_metadata(r);
        break;
    case RESOLVE_DEST:
        worker_handle_resolve_dest(r->doc_id, r->dest);
        break;
    case VERIFY_SIGNATURES:
        /* A document that is not open gets the common answer, which echoes
         * the request's fields. */
        if (worker_doc_lookup(r->doc_id))
            worker_handle_verify_signatures(r->doc_id, r->trust_dir, 0);
        else
            worker_post_not_open(r);
        break;
    case CLOSE:
        worker_handle_close(r->doc_id);
        break;
    default:
        /* Kinds whose handlers this build does not carry yet answer as for a
         * document that is not open. */
        worker_post_not_open(r);
        break;
    }
}

static void drop_documents(void)
{
    GHashTableIter iter;
    gpointer value;
    g_hash_table_iter_init(&iter, doc_table);
    while (g_hash_table_iter_next(&iter, NULL, &value))
        fz_drop_document(engine_ctx, (fz_document *)value);
    g_clear_pointer(&doc_table, g_hash_table_destroy);
}

gpointer worker_thread_main(gpointer data)
{
    GAsyncQueue *queue = (GAsyncQueue *)data;

    engine_ctx = fz_new_context_imp(NULL, NULL, ENGINE_STORE_BYTES, engine_version);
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
        if (request->kind >= 0 && request->kind < QUIT && request->kind != FORM_JS_EVENT)
            serve(request);
        worker_request_free(request);
    }

    /* QUIT: every document still open, then the engine. */
    drop_documents();
    if (engine_ctx)
        fz_drop_context(engine_ctx);
    engine_ctx = NULL;
    return NULL;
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

#include "worker/worker_private.h"

#include "common/open_docs.h"
#include "common/text.h"
#include "worker/engine_budget.h"
#include "worker/engine_log.h"
#include "worker/optimize.h"

/* Worker state. Each lane has its engine context; the tables are shared by
 * the lanes under docs_lock, and a document's entry is touched only by the
 * lane that holds the document. */
static thread_local fz_context *engine_ctx;
static GMutex docs_lock;
static GHashTable *doc_table;    /* doc id -> owned WorkerDoc (its document held apart) */
static GHashTable *folder_table; /* doc id -> owned canonical folder */
static GHashTable *held;         /* doc id -> 1 + the lane that serves it now */
static GHashTable *deferred;     /* doc id -> owned GQueue of its requests waiting for it */
static int lanes_live;           /* lanes that have not yet taken their QUIT */
static gint64 busy_since[WORKER_LANES]; /* when each lane took its request; 0: idle */
static bool lanes_quit;                 /* a QUIT was taken: every lane takes from the queue */
static GCond lanes_changed;
/* Writes taken out of the queue and not yet done (served, or waiting for
 * their document's lane), and whether the quit has stopped waiting for
 * writes: both under the queue's own lock, so that a write is always seen
 * either in the queue or here, and none begins once the process may end. */
static int writes_taken;
static bool writes_closed;
static void (*taken_hook)(const WorkerRequest *request);
static gint worker_ended;        /* the worker has ended after its QUIT */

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
    if (!worker_pass_answer(result)) {
        worker_result_free(result);
        return;
    }
    if (result_sink)
        result_sink(result, result_sink_data);
    else
        worker_result_free(result);
}

/* ---- document and folder tables ---- */

static void doc_entry_free(gpointer data)
{
    WorkerDoc *entry = (WorkerDoc *)data;
    open_docs_remove(entry->registered);
    g_free(entry->path);
    g_free(entry);
}

static WorkerDoc *doc_entry(int32_t doc_id)
{
    g_mutex_lock(&docs_lock);
    auto *entry = doc_table ? (WorkerDoc *)g_hash_table_lookup(doc_table, GINT_TO_POINTER(doc_id))
                            : nullptr;
    g_mutex_unlock(&docs_lock);
    return entry;
}

const WorkerDoc *worker_doc_entry(int32_t doc_id)
{
    return doc_entry(doc_id);
}

fz_document *worker_doc_lookup(int32_t doc_id)
{
    const WorkerDoc *entry = worker_doc_entry(doc_id);
    return entry ? entry->doc : nullptr;
}

void worker_doc_insert(int32_t doc_id, fz_document *doc, const char *path, int32_t restricted,
                       const FileStamp &stamp, bool repaired)
{
    fz_document *old = worker_doc_lookup(doc_id);
    if (old && old != doc)
        fz_drop_document(engine_ctx, old);
    WorkerDoc *entry = g_new0(WorkerDoc, 1);
    entry->doc = doc;
    entry->path = g_strdup(path);
    entry->restricted = restricted;
    entry->stamp = stamp;
    entry->repaired = repaired;
    entry->registered = open_docs_add(path);
    g_mutex_lock(&docs_lock);
    g_hash_table_insert(doc_table, GINT_TO_POINTER(doc_id), entry);
    g_mutex_unlock(&docs_lock);
}

void worker_doc_set_stamp(int32_t doc_id, const FileStamp &stamp)
{
    WorkerDoc *entry = doc_entry(doc_id);
    if (entry)
        entry->stamp = stamp;
}

void worker_doc_remove(int32_t doc_id)
{
    g_mutex_lock(&docs_lock);
    if (doc_table)
        g_hash_table_remove(doc_table, GINT_TO_POINTER(doc_id));
    g_mutex_unlock(&docs_lock);
}

void worker_doc_folder_update(int32_t doc_id, const char *path)
{
    char *folder = nullptr;
    if (path && *path) {
        g_autofree char *dir = g_path_get_dirname(path);
        folder = g_canonicalize_filename(dir, nullptr);
    }
    g_mutex_lock(&docs_lock);
    if (!folder_table)
        folder_table = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
    if (folder)
        g_hash_table_insert(folder_table, GINT_TO_POINTER(doc_id), folder);
    else
        g_hash_table_remove(folder_table, GINT_TO_POINTER(doc_id));
    g_mutex_unlock(&docs_lock);
}

static void doc_folder_forget(int32_t doc_id)
{
    g_mutex_lock(&docs_lock);
    if (folder_table)
        g_hash_table_remove(folder_table, GINT_TO_POINTER(doc_id));
    g_mutex_unlock(&docs_lock);
}

char *worker_doc_folder(int32_t doc_id)
{
    g_mutex_lock(&docs_lock);
    char *folder = folder_table ? g_strdup((const char *)g_hash_table_lookup(
                                      folder_table, GINT_TO_POINTER(doc_id)))
                                : nullptr;
    g_mutex_unlock(&docs_lock);
    return folder;
}

void worker_handle_close(int32_t doc_id)
{
    const WorkerDoc *entry = worker_doc_entry(doc_id);
    /* A document that failed to open may have printed messages too. */
    if (!entry) {
        engine_log_close_document(doc_id, nullptr);
        return;
    }
    fz_document *doc = entry->doc;
    g_autofree char *path = g_strdup(entry->path);
    worker_doc_remove(doc_id);
    doc_folder_forget(doc_id);
    fz_drop_document(engine_ctx, doc);
    engine_log_close_document(doc_id, path);
}

/* ---- routing ---- */

namespace {

/* When a kind is served. */
enum class Served {
    never,         /* dropped unanswered */
    always,        /* its handler runs without a document */
    when_open,     /* its handler runs on the request's open document */
};

/* What a request gets when its document is not open. */
enum class NotOpenAnswer {
    nothing,        /* no result at all */
    empty,          /* the empty result of its kind */
    not_open,       /* the empty result with "Document not open" */
    no_longer_open, /* the empty result with "document no longer open" */
};

/* What a request gets when the engine could not be started. */
enum class NoEngineAnswer {
    nothing, /* no result at all */
    empty,   /* the empty result of its kind */
    error,   /* the empty result with an error */
};

/* A handler; doc is the open document for kinds served when open, else null. */
using KindHandler = void (*)(const WorkerRequest *request, fz_document *doc);

struct KindRoute {
    WorkerRequestKind kind;
    WorkerResultKind result; /* the kind of its answers */
    Served served;
    KindHandler handler; /* null: the kind is always answered as not open */
    NotOpenAnswer not_open;
    NoEngineAnswer no_engine;
};

void serve_open(const WorkerRequest *r, fz_document *)
{
    if (r->cut_back)
        return worker_handle_cut_back(r);
    worker_handle_open(r->doc_id, r->path, r->password, r->reopen ? 1 : 0, r->dest);
}

void serve_close(const WorkerRequest *r, fz_document *)
{
    worker_handle_close(r->doc_id);
    worker_passes_closed(r->doc_id);
}

constexpr Served always = Served::always;
constexpr Served when_open = Served::when_open;
constexpr NoEngineAnswer no_engine_empty = NoEngineAnswer::empty;
constexpr NoEngineAnswer no_engine_error = NoEngineAnswer::error;
using enum NotOpenAnswer;

/* Indexed by request kind; each row names its kind, checked below. */
constexpr KindRoute routes[QUIT] = {
    {OPEN, WORKER_RESULT_OPEN, always, serve_open, nothing, no_engine_error},
    {RENDER, WORKER_RESULT_RENDER, when_open, worker_handle_render, not_open, no_engine_error},
    {SEARCH, WORKER_RESULT_SEARCH_HITS, when_open, worker_handle_search, nothing, no_engine_error},
    {SELECT, WORKER_RESULT_SELECT, when_open, worker_handle_select, empty, no_engine_empty},
    {TEXT_RECTS, WORKER_RESULT_TEXT_RECTS, when_open,
     worker_handle_text_rects, empty, no_engine_empty},
    {COPY, WORKER_RESULT_COPY, when_open, worker_handle_copy, empty, no_engine_error},
    {IMAGE_RECTS, WORKER_RESULT_IMAGE_RECTS, when_open,
     worker_handle_image_rects, empty, no_engine_empty},
    {EXTRACT_IMAGE, WORKER_RESULT_IMAGE, when_open,
     worker_handle_extract_image, empty, no_engine_error},
    {EXTRACT_EXIF, WORKER_RESULT_EXIF, when_open,
     worker_handle_extract_exif, empty, no_engine_error},
    {METADATA, WORKER_RESULT_METADATA, when_open, worker_handle_metadata, empty, no_engine_error},
    {SAVE_ANNOTATIONS, WORKER_RESULT_SAVE, when_open,
     worker_handle_save_annotations, no_longer_open, no_engine_error},
    {FLATTEN_ANNOTATIONS, WORKER_RESULT_SAVE, when_open,
     worker_handle_save_annotations, no_longer_open, no_engine_error},
    {FORM_JS_EVENT, WORKER_RESULT_FORM_EVENT, Served::never,
     nullptr, nothing, NoEngineAnswer::nothing},
    {SET_PASSWORD, WORKER_RESULT_PASSWORD, when_open,
     worker_handle_set_password, no_longer_open, no_engine_error},
    {EXTRACT_SOURCE, WORKER_RESULT_SOURCE, when_open,
     worker_handle_extract_source, no_longer_open, no_engine_error},
    {SAVE_SOURCE, WORKER_RESULT_SOURCE_SAVED, when_open,
     worker_handle_save_source, no_longer_open, no_engine_error},
    {RESOLVE_DEST, WORKER_RESULT_DEST, when_open,
     worker_handle_resolve_dest, empty, no_engine_empty},
    {VERIFY_SIGNATURES, WORKER_RESULT_SIGNATURES, when_open,
     worker_handle_verify_signatures, empty, no_engine_empty},
    {OPTIMIZE, WORKER_RESULT_OPTIMIZE, when_open,
     worker_handle_optimize, no_longer_open, no_engine_error},
    {CHECK_OWNER_PASSWORD, WORKER_RESULT_OWNER_PASSWORD, when_open,
     worker_handle_check_owner_password, no_longer_open, no_engine_error},
    {CLOSE, WORKER_RESULT_OPEN, always, serve_close, nothing, NoEngineAnswer::nothing},
};

constexpr bool routes_in_kind_order()
{
    for (int32_t i = 0; i < QUIT; i++)
        if (routes[i].kind != i)
            return false;
    return true;
}
static_assert(routes_in_kind_order(), "one route per request kind, in kind order");

/* Handlers set in place of their route's by tests; null where none is. */
KindHandler handler_overrides[QUIT];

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
    if (request->kind == SET_PASSWORD)
        worker_password_result_fill(result, request);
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
    if (route.no_engine == NoEngineAnswer::nothing)
        return;
    WorkerResult *result = empty_answer(request, route.result);
    if (route.no_engine == NoEngineAnswer::error)
        result->error = g_strdup(_("The document engine could not be started"));
    worker_post_result(result);
}

/* Serves one request; true when it was queued again instead (a pass that
 * gave way to other documents' requests), so that it is not freed. */
bool serve(WorkerRequest *r, GAsyncQueue *queue)
{
    if (r->kind < 0 || r->kind >= QUIT)
        return false;
    engine_log_set_document(r->doc_id);
    const KindRoute &route = routes[r->kind];
    KindHandler handler = handler_overrides[r->kind] ? handler_overrides[r->kind] : route.handler;
    if (route.served == Served::never)
        return false;
    if (!engine_ctx) {
        post_engine_unavailable(r, route);
        return false;
    }
    if (route.served == always) {
        handler(r, nullptr);
        return false;
    }
    fz_document *doc = handler ? worker_doc_lookup(r->doc_id) : nullptr;
    if (!doc) {
        post_not_open(r, route);
        return false;
    }
    WorkerPassStart start = worker_pass_begin(r);
    if (start == WorkerPassStart::refused) {
        /* Not wanted any more: answered at once, without the engine. */
        WorkerResult *result = empty_answer(r, route.result);
        result->cancelled = 1;
        worker_post_result(result);
        return false;
    }
    handler(r, doc);
    if (start == WorkerPassStart::not_a_pass || worker_pass_end() != WorkerPassEnd::yielded)
        return false;
    r->yields++;
    if (r->kind == SEARCH)
        worker_pass_resume_point(r);
    g_async_queue_push(queue, r);
    return true;
}

} // namespace

void worker_set_kind_handler(WorkerRequestKind kind,
                             void (*handler)(const WorkerRequest *request, fz_document *doc))
{
    if (kind >= 0 && kind < QUIT)
        handler_overrides[kind] = handler;
}

static void drop_documents(void)
{
    GHashTableIter iter;
    gpointer key, value;
    g_hash_table_iter_init(&iter, doc_table);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
        fz_drop_document(engine_ctx, ((WorkerDoc *)value)->doc);
        engine_log_close_document(GPOINTER_TO_INT(key), ((WorkerDoc *)value)->path);
    }
    g_clear_pointer(&doc_table, g_hash_table_destroy);
}

/* ---- the lanes ---- */

constexpr int32_t no_doc = G_MININT32;

static void deferred_free(gpointer data)
{
    g_queue_free_full((GQueue *)data, (GDestroyNotify)worker_request_free);
}

/* How long the lanes before a lane must have been busy with one request
 * (maybe stuck in one engine call) before it takes from the queue: quick
 * requests are served in the order they came, by the first lane alone. */
constexpr gint64 standby_after_us = 500 * 1000;

/* Waits, under docs_lock, until the lane may take from the queue: the first
 * always; another once each lane before it has been busy for longer than
 * standby_after_us, or a QUIT was taken. */
static void wait_for_turn(int lane)
{
    for (;;) {
        gint64 now = g_get_monotonic_time();
        gint64 due = 0;
        bool idle = false;
        for (int i = 0; i < lane && !idle; i++) {
            idle = busy_since[i] == 0;
            due = MAX(due, busy_since[i] + standby_after_us);
        }
        if (lane == 0 || lanes_quit || (!idle && due <= now))
            return;
        if (idle)
            g_cond_wait(&lanes_changed, &docs_lock);
        else
            g_cond_wait_until(&lanes_changed, &docs_lock, due);
    }
}

static void set_busy(int lane, bool busy)
{
    g_mutex_lock(&docs_lock);
    busy_since[lane] = busy ? g_get_monotonic_time() : 0;
    g_cond_broadcast(&lanes_changed);
    g_mutex_unlock(&docs_lock);
}

/* Takes the request's document for the lane; false when another lane serves
 * it: the request then waits for that lane, in its order. */
static bool claim(WorkerRequest *r, int lane, int32_t *holding)
{
    g_mutex_lock(&docs_lock);
    gpointer key = GINT_TO_POINTER(r->doc_id);
    int owner = GPOINTER_TO_INT(g_hash_table_lookup(held, key)) - 1;
    bool mine = owner < 0 || owner == lane;
    if (mine) {
        g_hash_table_insert(held, key, GINT_TO_POINTER(lane + 1));
        *holding = r->doc_id;
    } else {
        auto *waiting = (GQueue *)g_hash_table_lookup(deferred, key);
        if (!waiting) {
            waiting = g_queue_new();
            g_hash_table_insert(deferred, key, waiting);
        }
        g_queue_push_tail(waiting, r);
    }
    g_mutex_unlock(&docs_lock);
    return mine;
}

/* The next request for a lane: one of the document it holds that waited for
 * it, else (letting the document go) the next of the queue when its turn
 * has come, its document taken; null when none came meanwhile or its
 * document's lane will serve it. One lane at a time takes from the queue and
 * claims, so that a document's requests are claimed in their order. */
static WorkerRequest *next_request(GAsyncQueue *queue, int lane, int32_t *holding)
{
    constexpr guint64 standby_poll_us = 50 * 1000;
    WorkerRequest *r = nullptr;
    g_mutex_lock(&docs_lock);
    if (*holding != no_doc) {
        gpointer key = GINT_TO_POINTER(*holding);
        auto *waiting = (GQueue *)g_hash_table_lookup(deferred, key);
        r = waiting ? (WorkerRequest *)g_queue_pop_head(waiting) : nullptr;
        if (!r) {
            g_hash_table_remove(deferred, key);
            g_hash_table_remove(held, key);
            *holding = no_doc;
        }
    }
    if (!r)
        wait_for_turn(lane);
    g_mutex_unlock(&docs_lock);
    if (r)
        return r;
    static GMutex taking;
    g_mutex_lock(&taking);
    /* A lane that stands by looks again whether its turn lasts. */
    g_async_queue_lock(queue);
    r = (WorkerRequest *)(lane > 0 ? g_async_queue_timeout_pop_unlocked(queue, standby_poll_us)
                                   : g_async_queue_pop_unlocked(queue));
    if (r && worker_request_writes(r->kind)) {
        if (writes_closed)
            g_clear_pointer(&r, worker_request_free);
        else
            writes_taken++;
    }
    g_async_queue_unlock(queue);
    if (r && taken_hook)
        taken_hook(r);
    if (r && r->kind != QUIT && !claim(r, lane, holding))
        r = nullptr;
    g_mutex_unlock(&taking);
    return r;
}

/* A write taken by next_request is done. */
static void write_done(GAsyncQueue *queue)
{
    g_async_queue_lock(queue);
    writes_taken--;
    g_async_queue_unlock(queue);
}

void worker_set_taken_hook(void (*hook)(const WorkerRequest *request))
{
    taken_hook = hook;
}

/* Serves the queue on this thread as lane number lane with ctx until a QUIT,
 * which goes on to the lanes still serving. */
static void lane_run(GAsyncQueue *queue, fz_context *ctx, int lane)
{
    engine_ctx = ctx;
    worker_pass_lane_enter(lane);
    if (ctx)
        engine_log_install(ctx);
    int32_t holding = no_doc;
    for (;;) {
        WorkerRequest *request = next_request(queue, lane, &holding);
        if (!request)
            continue;
        if (request->kind == QUIT) {
            worker_request_free(request);
            g_mutex_lock(&docs_lock);
            bool others = --lanes_live > 0;
            lanes_quit = true;
            g_cond_broadcast(&lanes_changed);
            g_mutex_unlock(&docs_lock);
            if (others)
                g_async_queue_push(queue, worker_request_new(QUIT, -1));
            break;
        }
        bool write = worker_request_writes(request->kind);
        set_busy(lane, true);
        if (!serve(request, queue))
            worker_request_free(request);
        set_busy(lane, false);
        if (write)
            write_done(queue);
    }
    engine_ctx = nullptr;
}

namespace {

struct LaneStart {
    GAsyncQueue *queue;
    fz_context *ctx; /* owned: dropped when the lane ends */
    int lane;
};

gpointer extra_lane_main(gpointer data)
{
    auto *start = (LaneStart *)data;
    lane_run(start->queue, start->ctx, start->lane);
    fz_drop_context(start->ctx);
    g_free(start);
    return nullptr;
}

} // namespace

gpointer worker_thread_main(gpointer data)
{
    GAsyncQueue *queue = (GAsyncQueue *)data;
    g_atomic_int_set(&worker_ended, 0);
    g_async_queue_lock(queue);
    writes_taken = 0;
    writes_closed = false;
    g_async_queue_unlock(queue);

    fz_context *ctx = engine_budget_new_context(engine_store_bytes, engine_version);
    if (ctx)
        fz_register_document_handlers(ctx);
    else
        g_warning("the document engine could not be started");
    doc_table = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, doc_entry_free);
    held = g_hash_table_new(g_direct_hash, g_direct_equal);
    deferred = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, deferred_free);
    worker_passes_start(queue);

    /* The other lanes, on clones of the context; without an engine the
     * first lane alone answers that there is none. */
    GThread *extra[WORKER_LANES] = {};
    lanes_live = 1;
    lanes_quit = false;
    for (gint64 &since : busy_since)
        since = 0;
    for (int lane = 1; ctx && lane < WORKER_LANES; lane++) {
        fz_context *clone = fz_clone_context(ctx);
        if (!clone)
            break;
        LaneStart *start = g_new(LaneStart, 1);
        *start = {queue, clone, lane};
        g_mutex_lock(&docs_lock);
        lanes_live++;
        g_mutex_unlock(&docs_lock);
        extra[lane] = g_thread_new("doc-worker-lane", extra_lane_main, start);
    }

    lane_run(queue, ctx, 0);
    for (GThread *thread : extra)
        if (thread)
            g_thread_join(thread);
    worker_passes_stop();
    /* A pass that gave way just before the quit came back behind it. */
    while (auto *left = (WorkerRequest *)g_async_queue_try_pop(queue))
        worker_request_free(left);

    /* QUIT: every document still open, then the engine. */
    engine_ctx = ctx;
    drop_documents();
    g_clear_pointer(&held, g_hash_table_destroy);
    g_clear_pointer(&deferred, g_hash_table_destroy);
    if (ctx)
        fz_drop_context(ctx);
    engine_ctx = nullptr;
    g_atomic_int_set(&worker_ended, 1);
    return nullptr;
}

bool worker_request_writes(int32_t kind)
{
    switch (kind) {
    case SAVE_ANNOTATIONS:
    case FLATTEN_ANNOTATIONS:
    case SET_PASSWORD:
    case SAVE_SOURCE:
    case OPTIMIZE:
        return true;
    default:
        return false;
    }
}

/* Whether a write is being served or waits, in the queue or for its lane;
 * when none does, no write begins from now on. The count and the queue are
 * read under the queue's lock, which a lane holds from taking a request to
 * counting it. */
static bool writes_pending(GAsyncQueue *queue)
{
    g_async_queue_lock(queue);
    bool found = writes_taken > 0 ||
                 worker_queue_holds_unlocked(queue, [](const WorkerRequest *r) {
                     return worker_request_writes(r->kind);
                 });
    if (!found)
        writes_closed = true;
    g_async_queue_unlock(queue);
    return found;
}

bool worker_finish(GThread *thread, GAsyncQueue *queue, gint64 patience_us)
{
    constexpr gint64 poll_us = 10 * 1000;
    const gint64 give_up = g_get_monotonic_time() + patience_us;
    while (!g_atomic_int_get(&worker_ended)) {
        if (g_get_monotonic_time() >= give_up && !writes_pending(queue)) {
            g_thread_unref(thread);
            return false;
        }
        g_usleep(poll_us);
    }
    g_thread_join(thread);
    return true;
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

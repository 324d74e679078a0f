/* Engine passes over a page and their abort cookies: the pass in progress on
 * each engine thread (lane), what the user interface may stop (a document
 * being closed, renders no longer wanted, the quit) and the time slice that
 * makes a long pass give way to the requests of other documents: a pass that
 * runs past its slice while a request of another document waits is stopped
 * and queued again at the back, its slice doubled. The lanes keep driving
 * the engine; a watch thread only looks at the clock and the queue and raises
 * the abort flags. */
#include "worker/worker_private.h"

namespace {

/* Why the pass in progress was stopped. */
enum class Stop {
    none,
    cancelled, /* no longer wanted: its answer says so */
    yielded,   /* for another document's requests: it is queued again, unanswered */
};

/* The pages of a document still wanted drawn, at a generation. */
struct RenderWish {
    int32_t first, last;
    int32_t generation;
};

/* The pass of one lane. */
struct Lane {
    bool running;          /* a pass is in progress */
    uint64_t serial;       /* counts passes, so that the watch acts on the one it looked at */
    WorkerRequest current; /* the request in progress: kind, document, page, generation only */
    fz_cookie cookie;      /* the engine reads abort without the lock, as it is made to */
    Stop stop;
    gint64 started;     /* monotonic time of the pass's start */
    int32_t done_pages; /* a search: the pages answered so far, from the first */
    int32_t done_hits;  /* and the hits they had */
    gint64 slice;       /* how long it may keep others waiting, microseconds */
};

/* Shared between the lanes, the watch thread and the user interface; every
 * field under lock. */
GMutex lock;
GCond changed;
Lane lanes[WORKER_LANES];
bool quitting;              /* every pass stops, from now until the next start */
GHashTable *closing;        /* document ids whose passes stop until their CLOSE */
GHashTable *wishes;         /* document id -> owned RenderWish */
GAsyncQueue *watched_queue; /* the worker's queue, for the watch */
bool watch_ends;
GThread *watch;

/* The lane of this thread; a thread that is none (a test driving the
 * handlers itself) has the first. */
thread_local Lane *own_lane;

Lane &me()
{
    return own_lane ? *own_lane : lanes[0];
}

/* The first slice, doubled each time a request gives way, so that of two
 * pages of two documents that each take long, each gets further every turn
 * until it is drawn whole (the cap only keeps the shift in range). */
constexpr gint64 first_slice_us = 400 * 1000;
constexpr int32_t max_slice_doublings = 24;
/* How often the watch looks while a pass runs past its slice. */
constexpr gint64 watch_period_us = 50 * 1000;

/* An engine pass over one page, run under the cookie. Each may give way: it
 * can be served again later as if it had not run, or, for a search, from the
 * page it came to. */
bool is_page_pass(WorkerRequestKind kind)
{
    switch (kind) {
    case RENDER:
    case SEARCH:
    case SELECT:
    case TEXT_RECTS:
    case COPY:
    case IMAGE_RECTS:
    case EXTRACT_IMAGE:
    case EXTRACT_EXIF:
        return true;
    default:
        return false;
    }
}

/* Whether a render is no longer wanted by its document's view. Under lock. */
bool render_unwanted(const WorkerRequest *r)
{
    if (r->kind != RENDER || r->generation == -1 || !wishes)
        return false;
    auto *wish = (const RenderWish *)g_hash_table_lookup(wishes, GINT_TO_POINTER(r->doc_id));
    if (!wish)
        return false;
    if (r->generation < wish->generation)
        return true;
    return r->generation == wish->generation && (r->page < wish->first || r->page > wish->last);
}

/* Whether a request of this document may not run, or its pass go on. Under
 * lock. */
bool stopped_for(const WorkerRequest *r)
{
    return quitting ||
           (closing && g_hash_table_contains(closing, GINT_TO_POINTER(r->doc_id))) ||
           render_unwanted(r);
}

/* Asks the engine to stop the lane's pass. The engine reads the flag on the
 * lane's thread without the lock, as it is made to: the one access that races
 * by design, kept in this function so that ThreadSanitizer's suppressions
 * (tests/tsan.supp) can name it alone. Under lock. */
[[gnu::noinline]] void raise_cookie_abort(Lane &lane)
{
    lane.cookie.abort = 1;
}

/* Stops the pass in progress on each lane that matches. Under lock. */
template <typename Match>
void stop_current_if(Match matches)
{
    for (Lane &lane : lanes) {
        if (lane.running && matches(lane.current) && lane.stop == Stop::none) {
            lane.stop = Stop::cancelled;
            raise_cookie_abort(lane);
        }
    }
}

/* Whether the queue holds a request of another document than doc_id. */
bool others_waiting(GAsyncQueue *queue, int32_t doc_id)
{
    return worker_queue_holds(queue, [doc_id](const WorkerRequest *r) {
        return r->kind >= 0 && r->kind < QUIT && r->doc_id != doc_id;
    });
}

/* Whether a lane's pass may give way and has run past its slice. Under
 * lock; *due is lowered to when the watch is to look at the lane again. */
bool overdue(const Lane &lane, gint64 now, gint64 *due)
{
    if (!lane.running || lane.stop != Stop::none || !is_page_pass(lane.current.kind))
        return false;
    gint64 end = lane.started + lane.slice;
    *due = MIN(*due, MAX(end, now + watch_period_us));
    return now >= end;
}

/* The watch thread: while a pass that may give way runs past its slice, looks
 * at the queue; when another document's request waits there, stops the pass,
 * which its lane then queues again at the back. */
gpointer watch_main(gpointer)
{
    g_mutex_lock(&lock);
    while (!watch_ends) {
        gint64 now = g_get_monotonic_time();
        gint64 due = G_MAXINT64;
        for (Lane &lane : lanes) {
            if (!overdue(lane, now, &due))
                continue;
            uint64_t looked_at = lane.serial;
            int32_t doc_id = lane.current.doc_id;
            GAsyncQueue *queue = watched_queue;
            g_mutex_unlock(&lock);
            bool waiting = queue && others_waiting(queue, doc_id);
            g_mutex_lock(&lock);
            if (waiting && lane.running && lane.serial == looked_at && lane.stop == Stop::none) {
                lane.stop = Stop::yielded;
                raise_cookie_abort(lane);
            }
        }
        if (watch_ends)
            break;
        if (due == G_MAXINT64)
            g_cond_wait(&changed, &lock);
        else
            g_cond_wait_until(&changed, &lock, due);
    }
    g_mutex_unlock(&lock);
    return nullptr;
}

} // namespace

/* ---- the user interface's side ---- */

void worker_abort_document(int32_t doc_id)
{
    g_mutex_lock(&lock);
    if (!closing)
        closing = g_hash_table_new(g_direct_hash, g_direct_equal);
    g_hash_table_add(closing, GINT_TO_POINTER(doc_id));
    stop_current_if([&](const WorkerRequest &r) { return r.doc_id == doc_id; });
    g_mutex_unlock(&lock);
}

void worker_want_renders(int32_t doc_id, int32_t first, int32_t last, int32_t generation)
{
    g_mutex_lock(&lock);
    if (!wishes)
        wishes = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, g_free);
    RenderWish *wish = g_new(RenderWish, 1);
    *wish = {first, last, generation};
    g_hash_table_insert(wishes, GINT_TO_POINTER(doc_id), wish);
    stop_current_if([](const WorkerRequest &r) { return render_unwanted(&r); });
    g_mutex_unlock(&lock);
}

void worker_abort_all(void)
{
    g_mutex_lock(&lock);
    quitting = true;
    stop_current_if([](const WorkerRequest &) { return true; });
    g_mutex_unlock(&lock);
}

/* ---- the worker's side ---- */

void worker_passes_start(GAsyncQueue *queue)
{
    g_mutex_lock(&lock);
    quitting = false;
    for (Lane &lane : lanes)
        lane.running = false;
    watch_ends = false;
    watched_queue = queue;
    if (closing)
        g_hash_table_remove_all(closing);
    if (wishes)
        g_hash_table_remove_all(wishes);
    g_mutex_unlock(&lock);
    watch = g_thread_new("doc-worker-watch", watch_main, nullptr);
}

void worker_passes_stop(void)
{
    g_mutex_lock(&lock);
    watch_ends = true;
    watched_queue = nullptr;
    g_cond_broadcast(&changed);
    g_mutex_unlock(&lock);
    if (watch)
        g_thread_join(watch);
    watch = nullptr;
}

void worker_pass_lane_enter(int index)
{
    own_lane = &lanes[CLAMP(index, 0, WORKER_LANES - 1)];
}

void worker_passes_closed(int32_t doc_id)
{
    g_mutex_lock(&lock);
    if (closing)
        g_hash_table_remove(closing, GINT_TO_POINTER(doc_id));
    if (wishes)
        g_hash_table_remove(wishes, GINT_TO_POINTER(doc_id));
    g_mutex_unlock(&lock);
}

WorkerPassStart worker_pass_begin(const WorkerRequest *request)
{
    if (!is_page_pass(request->kind))
        return WorkerPassStart::not_a_pass;
    g_mutex_lock(&lock);
    bool refused = stopped_for(request);
    if (!refused) {
        Lane &lane = me();
        lane.running = true;
        lane.serial++;
        lane.current = {};
        lane.current.kind = request->kind;
        lane.current.doc_id = request->doc_id;
        lane.current.page = request->page;
        lane.current.generation = request->generation;
        lane.cookie = {};
        lane.stop = Stop::none;
        lane.done_pages = request->resume_page;
        lane.done_hits = request->resume_hits;
        lane.started = g_get_monotonic_time();
        lane.slice = first_slice_us << MIN(request->yields, max_slice_doublings);
        g_cond_broadcast(&changed);
    }
    g_mutex_unlock(&lock);
    return refused ? WorkerPassStart::refused : WorkerPassStart::started;
}

void worker_pass_resume_point(WorkerRequest *request)
{
    g_mutex_lock(&lock);
    request->resume_page = me().done_pages;
    request->resume_hits = me().done_hits;
    g_mutex_unlock(&lock);
}

WorkerPassEnd worker_pass_end(void)
{
    g_mutex_lock(&lock);
    Lane &lane = me();
    Stop was = lane.running ? lane.stop : Stop::none;
    lane.running = false;
    lane.current = {};
    g_cond_broadcast(&changed);
    g_mutex_unlock(&lock);
    if (was == Stop::yielded)
        return WorkerPassEnd::yielded;
    return was == Stop::cancelled ? WorkerPassEnd::cancelled : WorkerPassEnd::finished;
}

fz_cookie *worker_cookie(void)
{
    Lane &lane = me();
    return lane.running ? &lane.cookie : nullptr;
}

bool worker_pass_stopped(void)
{
    g_mutex_lock(&lock);
    bool stopped = me().running && me().stop != Stop::none;
    g_mutex_unlock(&lock);
    return stopped;
}

void worker_throw_if_stopped(fz_context *ctx)
{
    if (worker_pass_stopped())
        fz_throw(ctx, FZ_ERROR_ABORT, "stopped");
}

bool worker_pass_answer(WorkerResult *result)
{
    g_mutex_lock(&lock);
    Lane &lane = me();
    Stop was = lane.running ? lane.stop : Stop::none;
    /* How far a search has answered: where it goes on should it give way. */
    if (lane.running && was == Stop::none && result->kind == WORKER_RESULT_SEARCH_HITS &&
        result->page >= 0) {
        lane.done_pages = MAX(lane.done_pages, result->page + 1);
        lane.done_hits += result->hit_count;
    } else if (lane.running && was == Stop::none &&
               result->kind == WORKER_RESULT_SEARCH_PROGRESS) {
        lane.done_pages = MAX(lane.done_pages, result->pages_done);
    }
    g_mutex_unlock(&lock);
    if (was == Stop::yielded)
        return false;
    if (was == Stop::cancelled) {
        result->cancelled = 1;
        g_clear_pointer(&result->error, g_free);
    }
    return true;
}

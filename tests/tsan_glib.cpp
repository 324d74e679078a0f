/* GLib's locks and queues as ThreadSanitizer sees them. GLib is not
 * instrumented, and its mutexes, condition waits, queues and one-time
 * initialisation synchronise through futexes and atomics of its own, which
 * the sanitizer does not see: every access made under a GMutex or handed over
 * through a GAsyncQueue would look like a race. The test binaries of the
 * -DSANITIZE=thread build link the calls of our code to GLib through these
 * wrappers (-Wl,--wrap), which tell the sanitizer where one thread's work
 * becomes visible to another. */
#include <glib.h>
#include <sanitizer/tsan_interface.h>

extern "C" {

/* The sanitizer's own, not in its header. */
void __tsan_ignore_thread_begin(void);
void __tsan_ignore_thread_end(void);

void __real_g_mutex_lock(GMutex *mutex);
void __real_g_mutex_unlock(GMutex *mutex);
gboolean __real_g_mutex_trylock(GMutex *mutex);
void __real_g_cond_wait(GCond *cond, GMutex *mutex);
gboolean __real_g_cond_wait_until(GCond *cond, GMutex *mutex, gint64 end_time);
void __real_g_async_queue_lock(GAsyncQueue *queue);
void __real_g_async_queue_unlock(GAsyncQueue *queue);
void __real_g_async_queue_push(GAsyncQueue *queue, gpointer data);
void __real_g_async_queue_push_unlocked(GAsyncQueue *queue, gpointer data);
gpointer __real_g_async_queue_pop(GAsyncQueue *queue);
gpointer __real_g_async_queue_timeout_pop(GAsyncQueue *queue, guint64 timeout);
gpointer __real_g_async_queue_try_pop(GAsyncQueue *queue);
gpointer __real_g_async_queue_try_pop_unlocked(GAsyncQueue *queue);
gboolean __real_g_once_init_enter(volatile void *location);
void __real_g_once_init_leave(volatile void *location, gsize result);

} // extern "C"

template <typename Pop>
gpointer popped(GAsyncQueue *queue, Pop pop)
{
    __tsan_ignore_thread_begin();
    gpointer data = pop();
    __tsan_ignore_thread_end();
    if (data)
        __tsan_acquire(queue);
    return data;
}

extern "C" {

void __wrap_g_mutex_lock(GMutex *mutex)
{
    __real_g_mutex_lock(mutex);
    __tsan_acquire(mutex);
}

void __wrap_g_mutex_unlock(GMutex *mutex)
{
    __tsan_release(mutex);
    __real_g_mutex_unlock(mutex);
}

gboolean __wrap_g_mutex_trylock(GMutex *mutex)
{
    gboolean taken = __real_g_mutex_trylock(mutex);
    if (taken)
        __tsan_acquire(mutex);
    return taken;
}

/* The wait lets the mutex go and takes it again. */
void __wrap_g_cond_wait(GCond *cond, GMutex *mutex)
{
    __tsan_release(mutex);
    __real_g_cond_wait(cond, mutex);
    __tsan_acquire(mutex);
}

gboolean __wrap_g_cond_wait_until(GCond *cond, GMutex *mutex, gint64 end_time)
{
    __tsan_release(mutex);
    gboolean signalled = __real_g_cond_wait_until(cond, mutex, end_time);
    __tsan_acquire(mutex);
    return signalled;
}

/* What one thread pushed is seen whole by the thread that pops it, and what
 * one did while holding the queue's lock by the next that takes it. The
 * queue's own links, made by the pushing thread and freed by the popping one,
 * are the queue's business: what GLib does with them inside a push or a pop
 * is not looked at. */
void __wrap_g_async_queue_lock(GAsyncQueue *queue)
{
    __real_g_async_queue_lock(queue);
    __tsan_acquire(queue);
}

void __wrap_g_async_queue_unlock(GAsyncQueue *queue)
{
    __tsan_release(queue);
    __real_g_async_queue_unlock(queue);
}

void __wrap_g_async_queue_push(GAsyncQueue *queue, gpointer data)
{
    __tsan_release(queue);
    __tsan_ignore_thread_begin();
    __real_g_async_queue_push(queue, data);
    __tsan_ignore_thread_end();
}

void __wrap_g_async_queue_push_unlocked(GAsyncQueue *queue, gpointer data)
{
    __tsan_release(queue);
    __tsan_ignore_thread_begin();
    __real_g_async_queue_push_unlocked(queue, data);
    __tsan_ignore_thread_end();
}

gpointer __wrap_g_async_queue_pop(GAsyncQueue *queue)
{
    return popped(queue, [&] { return __real_g_async_queue_pop(queue); });
}

gpointer __wrap_g_async_queue_timeout_pop(GAsyncQueue *queue, guint64 timeout)
{
    return popped(queue, [&] { return __real_g_async_queue_timeout_pop(queue, timeout); });
}

gpointer __wrap_g_async_queue_try_pop(GAsyncQueue *queue)
{
    return popped(queue, [&] { return __real_g_async_queue_try_pop(queue); });
}

gpointer __wrap_g_async_queue_try_pop_unlocked(GAsyncQueue *queue)
{
    return popped(queue, [&] { return __real_g_async_queue_try_pop_unlocked(queue); });
}

/* The value stored by the initialising thread is read with an atomic load
 * by the others (g_once_init_enter's fast path), which acquires what the
 * release below published; the slow path waits inside GLib. */
gboolean __wrap_g_once_init_enter(volatile void *location)
{
    gboolean first = __real_g_once_init_enter(location);
    if (!first)
        __tsan_acquire((void *)location);
    return first;
}

void __wrap_g_once_init_leave(volatile void *location, gsize result)
{
    __tsan_release((void *)location);
    __real_g_once_init_leave(location, result);
}

} // extern "C"

#include "worker/engine_budget.h"

#include <atomic>
#include <glib.h>
#include <stdlib.h>

/* Why a gibibyte. Measured with the engine's store at its 256 MiB: the
 * PDF manuals on a Debian machine held at most 8 MiB drawn at 200 % (24 MiB
 * at 400 %), this program's test documents at most 98 MiB, an EPUB of 8 MB
 * of text 109 MiB while being laid out, and the heaviest page of a real
 * kind, an A4 colour scan at 600 dpi (a 104 MB image), 236 MiB at 100 % and
 * 303 MiB at 400 %. A gibibyte leaves more than three times that, for two
 * such pages drawn at once on the two engine threads, and is a small part
 * of any machine's memory; it is below the 1.25 GB bitmap of a 100,000 x
 * 100,000 one-bit image, which a few bytes of JBIG2 or Flate data can ask
 * for, so that such a page is refused when its bitmap is allocated instead
 * of being decoded for minutes. The JPEG 2000 decoder built into the engine
 * allocates here too, four bytes a sample for the whole image: an A4 colour
 * page at 600 dpi takes about 0.5 GiB, and one at 1,000 dpi, which needs
 * 1.4 GiB, is refused. */

namespace {

std::atomic<size_t> live_bytes{0};
std::atomic<size_t> peak_bytes{0};
std::atomic<size_t> limit_bytes{ENGINE_BUDGET_BYTES};

/* This thread's refusals, and the size of the last one: the engine asks for
 * the same size again after emptying its store, and a success then makes up
 * for the refusal. */
thread_local int refusals;
thread_local size_t refused_size;

/* Each block starts with its size, padded to keep the caller's alignment. */
struct alignas(alignof(max_align_t)) BlockHead {
    size_t size;
};

/* Counts n more bytes; false, counting nothing, when they pass the budget. */
bool take(size_t n)
{
    size_t now = live_bytes.fetch_add(n, std::memory_order_relaxed) + n;
    if (now > limit_bytes.load(std::memory_order_relaxed) || now < n) {
        live_bytes.fetch_sub(n, std::memory_order_relaxed);
        refusals++;
        refused_size = n;
        return false;
    }
    size_t peak = peak_bytes.load(std::memory_order_relaxed);
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now))
    {
    }
    if (refused_size == n && refusals > 0)
        refusals--;
    refused_size = 0;
    return true;
}

void give(size_t n)
{
    live_bytes.fetch_sub(n, std::memory_order_relaxed);
}

void *budget_malloc(void *, size_t size)
{
    if (size > SIZE_MAX - sizeof(BlockHead) || !take(size))
        return nullptr;
    auto *head = (BlockHead *)malloc(sizeof(BlockHead) + size);
    if (!head) {
        give(size);
        return nullptr;
    }
    head->size = size;
    return head + 1;
}

void budget_free(void *, void *ptr)
{
    if (!ptr)
        return;
    BlockHead *head = (BlockHead *)ptr - 1;
    give(head->size);
    free(head);
}

void *budget_realloc(void *user, void *old, size_t size)
{
    if (!old)
        return budget_malloc(user, size);
    if (size == 0) {
        budget_free(user, old);
        return nullptr;
    }
    BlockHead *head = (BlockHead *)old - 1;
    size_t was = head->size;
    if (size > SIZE_MAX - sizeof(BlockHead) || (size > was && !take(size - was)))
        return nullptr;
    auto *moved = (BlockHead *)realloc(head, sizeof(BlockHead) + size);
    if (!moved) {
        if (size > was)
            give(size - was);
        return nullptr;
    }
    if (size < was)
        give(was - size);
    moved->size = size;
    return moved + 1;
}

fz_alloc_context budget_alloc = {nullptr, budget_malloc, budget_realloc, budget_free};

/* The engine's locks, shared by a context and its clones. */
GMutex engine_locks[FZ_LOCK_MAX];

void lock_engine(void *, int lock)
{
    g_mutex_lock(&engine_locks[lock]);
}

void unlock_engine(void *, int lock)
{
    g_mutex_unlock(&engine_locks[lock]);
}

fz_locks_context locks = {nullptr, lock_engine, unlock_engine};

} // namespace

fz_context *engine_budget_new_context(size_t store_bytes, const char *version)
{
    return fz_new_context_imp(&budget_alloc, &locks, store_bytes, version);
}

size_t engine_budget_live(void)
{
    return live_bytes.load();
}

size_t engine_budget_peak(void)
{
    return peak_bytes.load();
}

void engine_budget_reset_peak(void)
{
    peak_bytes.store(live_bytes.load());
}

int engine_budget_take_refusals(void)
{
    int n = refusals;
    refusals = 0;
    refused_size = 0;
    return n;
}

void engine_budget_set_limit(size_t bytes)
{
    limit_bytes.store(bytes ? bytes : ENGINE_BUDGET_BYTES);
}

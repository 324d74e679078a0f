#include "worker/engine_budget.h"

#include <atomic>
#include <glib.h>
#include <stdlib.h>

/* Why a gibibyte: drawing every PDF and EPUB on a Debian machine at 200 %
 * (the manuals, papers and books under /usr/share) and this program's test
 * documents, the engine held 280 MiB at the most, its store of decoded
 * images and fonts (256 MiB at the most) included; a page of a real file
 * rarely needs more than a few tens of mebibytes beside it. A gibibyte lets
 * a scanned page four times larger than any of those draw, and stays a
 * small part of the memory of any machine the program runs on, while a
 * bitmap of 100,000 × 100,000 pixels (1.2 GB at one bit a pixel) is refused
 * when it is allocated. */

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

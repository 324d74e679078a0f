/* The document engine's memory budget and locks. Every engine context made
 * here allocates through one counter of the bytes it holds live: beyond the
 * budget an allocation fails, so that a page whose streams decode to a
 * bitmap of gigabytes fails at once instead of taking the machine's memory.
 * The contexts carry the engine's locks, so that contexts cloned from them
 * may run on other threads. */
#pragma once

#include <mupdf/fitz.h>
#include <stddef.h>

/* The budget: three times what the heaviest page measured needed, and less
 * than the bitmap of a decode bomb (see the source for the figures). */
constexpr size_t ENGINE_BUDGET_BYTES = (size_t)1 << 30;

/* A new engine context on the budget, with the engine's locks, a store of
 * store_bytes and the version text given; null when it cannot be made. */
fz_context *engine_budget_new_context(size_t store_bytes, const char *version);

/* The bytes the engine holds now, in all its contexts. */
size_t engine_budget_live(void);
/* The most it held at once since the last reset. */
size_t engine_budget_peak(void);
void engine_budget_reset_peak(void);

/* Allocations the budget refused on this thread since the last
 * engine_budget_take_refusals, less those the engine then made after all
 * (it empties its store and asks again); the count is reset. */
int engine_budget_take_refusals(void);

/* Test seam: the budget from now on (0 restores ENGINE_BUDGET_BYTES). */
void engine_budget_set_limit(size_t bytes);

#include "common/pixel_buffer.h"

#include <glib.h>
#include <sys/mman.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <unistd.h>

/* The mapping's length sits in front of the pixels; the header keeps them
 * aligned for the vector code of the toolkit's compositing. */
constexpr size_t PIXEL_BUFFER_HEADER = 64;

/* At most this many spares, however small. */
constexpr int MAX_SPARES = 8;
/* The size of a huge page on the machines the program runs on. */
constexpr size_t HUGE_PAGE = 2 * 1024 * 1024;
/* Spares untouched for this long go back to the system. */
constexpr gint64 SPARE_IDLE_US = G_USEC_PER_SEC;

namespace {

struct Spare {
    uint8_t *base;
    size_t length;
};

/* The spares, oldest first, and what goes with them; under spare_lock. */
GMutex spare_lock;
Spare spares[MAX_SPARES];
int spare_count;
size_t spare_bytes;
size_t spare_limit;
gint64 spare_last_use;
bool spare_timer_armed;

size_t round_up(size_t size, size_t unit)
{
    return (size + unit - 1) / unit * unit;
}

/* The length of the mapping for a buffer of size bytes: whole pages, and
 * whole huge pages where that adds at most a quarter. */
size_t mapping_length(size_t size)
{
    size_t length = round_up(size + PIXEL_BUFFER_HEADER, (size_t)sysconf(_SC_PAGESIZE));
    size_t huge = round_up(length, HUGE_PAGE);
    return huge - length <= length / 4 ? huge : length;
}

/* A fresh mapping of length bytes, or null. A length of whole huge pages is
 * placed on a huge-page boundary and asks for huge pages: the first writer
 * then takes one fault per 2 MiB instead of one per 4 KiB, which is most of
 * the cost of a fresh bitmap where faults are dear (in virtual machines
 * above all). */
uint8_t *map_fresh(size_t length)
{
    const int prot = PROT_READ | PROT_WRITE, flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (length % HUGE_PAGE != 0) {
        void *mapped = mmap(nullptr, length, prot, flags, -1, 0);
        return mapped == MAP_FAILED ? nullptr : (uint8_t *)mapped;
    }
    void *mapped = mmap(nullptr, length + HUGE_PAGE, prot, flags, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    uint8_t *start = (uint8_t *)mapped;
    uint8_t *aligned = (uint8_t *)round_up((uintptr_t)start, HUGE_PAGE);
    if (aligned > start)
        munmap(start, (size_t)(aligned - start));
    size_t tail = (size_t)(start + length + HUGE_PAGE - (aligned + length));
    if (tail > 0)
        munmap(aligned + length, tail);
    madvise(aligned, length, MADV_HUGEPAGE);
    return aligned;
}

/* Takes the spare at index i out of the list; under the lock. */
Spare spare_take(int i)
{
    Spare out = spares[i];
    for (int j = i + 1; j < spare_count; j++)
        spares[j - 1] = spares[j];
    spare_count--;
    spare_bytes -= out.length;
    return out;
}

/* Takes out the oldest spares until they hold at most limit bytes and
 * leave room for room_for more of them, into out (at most MAX_SPARES);
 * returns how many. Under the lock; the caller unmaps them after it. */
int spares_shed(size_t limit, int room_for, Spare *out)
{
    int n = 0;
    while (spare_count > 0 && (spare_bytes > limit || spare_count + room_for > MAX_SPARES))
        out[n++] = spare_take(0);
    return n;
}

void unmap_all(const Spare *list, int count)
{
    for (int i = 0; i < count; i++)
        munmap(list[i].base, list[i].length);
}

/* Unmaps the oldest spares until they hold at most limit bytes. */
void spares_trim(size_t limit)
{
    Spare shed[MAX_SPARES];
    g_mutex_lock(&spare_lock);
    int n = spares_shed(limit, 0, shed);
    g_mutex_unlock(&spare_lock);
    unmap_all(shed, n);
}

gboolean spare_idle_check(gpointer);

/* Arms the idle check for delay_us from now unless it is armed; under the
 * lock. */
void spare_timer_arm(gint64 delay_us)
{
    if (spare_timer_armed)
        return;
    spare_timer_armed = true;
    g_timeout_add((guint)((delay_us + 999) / 1000), spare_idle_check, nullptr);
}

gboolean spare_idle_check(gpointer)
{
    Spare shed[MAX_SPARES];
    int n = 0;
    g_mutex_lock(&spare_lock);
    spare_timer_armed = false;
    gint64 idle = g_get_monotonic_time() - spare_last_use;
    if (idle >= SPARE_IDLE_US)
        n = spares_shed(0, 0, shed);
    else if (spare_count > 0)
        spare_timer_arm(SPARE_IDLE_US - idle);
    g_mutex_unlock(&spare_lock);
    unmap_all(shed, n);
#ifdef __GLIBC__
    /* Paging through has ended: the free space it left in the heaps (the
     * engine's display lists and glyphs, the toolkit's frames) goes back to
     * the system with the spares. */
    if (n > 0)
        malloc_trim(0);
#endif
    return G_SOURCE_REMOVE;
}

/* The smallest spare of at least length bytes and at most an eighth more,
 * taken out of the list; base null when none fits. */
Spare spare_find(size_t length)
{
    Spare found = {nullptr, 0};
    g_mutex_lock(&spare_lock);
    int best = -1;
    for (int i = 0; i < spare_count; i++)
        if (spares[i].length >= length && spares[i].length - length <= length / 8 &&
            (best < 0 || spares[i].length < spares[best].length))
            best = i;
    if (best >= 0) {
        found = spare_take(best);
        spare_last_use = g_get_monotonic_time();
    }
    g_mutex_unlock(&spare_lock);
    return found;
}

/* Keeps a mapping as a spare when it fits under the limit; false when it
 * does not, leaving it to the caller. */
bool spare_keep(uint8_t *base, size_t length)
{
    Spare shed[MAX_SPARES];
    int n = 0;
    bool kept = false;
    g_mutex_lock(&spare_lock);
    if (length <= spare_limit) {
        n = spares_shed(spare_limit - length, 1, shed);
        spares[spare_count++] = {base, length};
        spare_bytes += length;
        spare_last_use = g_get_monotonic_time();
        spare_timer_arm(SPARE_IDLE_US);
        kept = true;
    }
    g_mutex_unlock(&spare_lock);
    unmap_all(shed, n);
    return kept;
}

} // namespace

uint8_t *pixel_buffer_new(size_t size)
{
    if (size == 0 || size > SIZE_MAX / 2)
        return nullptr;
    size_t length = mapping_length(size);
    uint8_t *base = spare_find(length).base;
    if (!base) {
        base = map_fresh(length);
        if (!base)
            return nullptr;
        *(size_t *)base = length;
    }
    return base + PIXEL_BUFFER_HEADER;
}

void pixel_buffer_free(void *buffer)
{
    if (!buffer)
        return;
    uint8_t *base = (uint8_t *)buffer - PIXEL_BUFFER_HEADER;
    size_t length = *(size_t *)base;
    if (!spare_keep(base, length))
        munmap(base, length);
}

size_t pixel_buffer_spare_limit(void)
{
    g_mutex_lock(&spare_lock);
    size_t limit = spare_limit;
    g_mutex_unlock(&spare_lock);
    return limit;
}

void pixel_buffer_set_spare_limit(size_t bytes)
{
    g_mutex_lock(&spare_lock);
    spare_limit = bytes;
    g_mutex_unlock(&spare_lock);
    spares_trim(bytes);
}

size_t pixel_buffer_spare_bytes(void)
{
    g_mutex_lock(&spare_lock);
    size_t bytes = spare_bytes;
    g_mutex_unlock(&spare_lock);
    return bytes;
}

void pixel_buffer_drop_spares(void)
{
    spares_trim(0);
}

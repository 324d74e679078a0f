#include "common/pixel_buffer.h"

#include <sys/mman.h>

/* The mapping's length sits in front of the pixels; the header keeps them
 * aligned for the vector code of the toolkit's compositing. */
constexpr size_t PIXEL_BUFFER_HEADER = 64;

uint8_t *pixel_buffer_new(size_t size)
{
    if (size == 0 || size > SIZE_MAX - PIXEL_BUFFER_HEADER)
        return nullptr;
    size_t length = size + PIXEL_BUFFER_HEADER;
    void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    *(size_t *)base = length;
    return (uint8_t *)base + PIXEL_BUFFER_HEADER;
}

void pixel_buffer_free(void *buffer)
{
    if (!buffer)
        return;
    uint8_t *base = (uint8_t *)buffer - PIXEL_BUFFER_HEADER;
    munmap(base, *(size_t *)base);
}

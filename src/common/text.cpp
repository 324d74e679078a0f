/*
 * Cuts UTF-8 text to a byte or character limit without splitting a character, and wipes secret
 * strings before freeing them. Formatting into a fixed buffer builds on the capped copy, which
 * takes its cut from the prefix length.
 */
#include "common/text.h"

#include <stdarg.h>
#include <string.h>

size_t text_utf8_prefix_len(const char *text, size_t len, size_t max_bytes)
{
    if (len <= max_bytes)
        return len;
    // The byte at cut is the first one dropped: "aé" (3 bytes) with max_bytes 2 steps back to 1.
    size_t cut = max_bytes;
    /* Step back over continuation bytes (10xxxxxx) to the start of the
     * character that straddles the cut. */
    while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80)
        cut--;
    return cut;
}

char *text_shorten_middle(const char *text, size_t max_chars)
{
    size_t length = (size_t)g_utf8_strlen(text, -1);
    if (length <= max_chars)
        return g_strdup(text);
    // One character goes to the ellipsis: max_chars 8 keeps 4 at the head and 3 at the tail.
    size_t kept = max_chars - 1;
    size_t tail = kept / 2, head = kept - tail;
    const char *head_end = g_utf8_offset_to_pointer(text, (glong)head);
    const char *tail_start = g_utf8_offset_to_pointer(text, (glong)(length - tail));
    return g_strdup_printf("%.*s…%s", (int)(head_end - text), text, tail_start);
}

void text_copy_capped(char *dst, size_t capacity, const char *src)
{
    if (!dst || capacity == 0)
        return;
    if (!src) {
        dst[0] = '\0';
        return;
    }
    size_t n = text_utf8_prefix_len(src, strlen(src), capacity - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

void text_format_capped(char *dst, size_t capacity, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    g_autofree char *text = g_strdup_vprintf(format, args);
    va_end(args);
    text_copy_capped(dst, capacity, text);
}

void text_secret_free(char *secret)
{
    if (!secret)
        return;
    // Unlike a plain memset before a free, this wipe is not optimized away.
    explicit_bzero(secret, strlen(secret));
    g_free(secret);
}

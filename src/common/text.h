/* Small text helpers shared by every subsystem. */
#pragma once

#include <glib.h>
#include <libintl.h>
#include <stddef.h>

#define GETTEXT_DOMAIN "zuzodezur"
#define _(text) gettext(text)
#define N_(text) (text)

/* Capacities of the fixed text buffers, in bytes with the terminating NUL:
 * error messages, loading progress and search progress. */
constexpr size_t ERROR_TEXT_SIZE = 512;
constexpr size_t LOADING_TEXT_SIZE = 128;
constexpr size_t SEARCH_TEXT_SIZE = 64;

/* Copies src into the fixed buffer dst of the given capacity, NUL-terminated.
 * A text that does not fit is cut at a UTF-8 character boundary, never inside
 * a character. A NULL src gives the empty text. */
void text_copy_capped(char *dst, size_t capacity, const char *src);

/* The printf-style text of format and its arguments, copied into dst as
 * text_copy_capped does. */
G_GNUC_PRINTF(3, 4)
void text_format_capped(char *dst, size_t capacity, const char *format, ...);

/* Length of the longest prefix of text (of byte length len) that fits in
 * max_bytes and ends on a UTF-8 character boundary. */
size_t text_utf8_prefix_len(const char *text, size_t len, size_t max_bytes);

/* text shortened to at most max_chars characters by putting "…" in place
 * of its middle: its start and its end (a file name's extension) stay
 * (g_free). max_chars is at least 3. */
char *text_shorten_middle(const char *text, size_t max_chars);

/* Wipes a secret (a password) and frees it with g_free; NULL is fine. */
void text_secret_free(char *secret);

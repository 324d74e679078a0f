/* EXTRACT_SOURCE and SAVE_SOURCE: every object of a PDF printed into one text
 * with the lines each object spans, and edited object texts put back into
 * the document and saved in place. The pure rules the handlers use. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Decoded streams above this size are never shown in the text. */
constexpr size_t SOURCE_STREAM_SHOWN_MAX = 2u * 1024 * 1024;
/* A walk of more objects than this reports its progress every this many. */
constexpr int32_t SOURCE_PROGRESS_STEP = 500;

/* Whether a decoded stream is shown as text: 1 to SOURCE_STREAM_SHOWN_MAX
 * bytes, no zero byte, and at least 95 % of its bytes printable (tab, line
 * feed, carriage return, 0x20 to 0x7E). */
bool source_stream_shown(const unsigned char *data, size_t len);

/* The percent to report after object n of a cross-reference of length
 * xref_len, or -1 where no progress is due: only for walks longer than one
 * step, at every step's multiple, and only when it differs from last. */
int32_t source_progress_percent(int32_t n, int32_t xref_len, int32_t last);

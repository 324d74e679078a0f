/* The engine's warnings and the errors reported through it, printed on
 * stderr once per document: a broken file can give the same message for
 * every object it lacks at every page it is asked for. Messages that differ
 * only in their numbers count as one; each document prints at most
 * ENGINE_LOG_SHOWN of them. The rest go to the debug log (G_MESSAGES_DEBUG=all
 * shows them), and closing the document prints how many there were. Engine
 * threads only: each has its own context and current document. */
#pragma once

#include <mupdf/fitz.h>
#include <stdint.h>

/* Distinct messages a document prints at the most. */
constexpr int ENGINE_LOG_SHOWN = 20;

/* Routes the messages of ctx, this thread's context, through the log. */
void engine_log_install(fz_context *ctx);
/* The document this thread's messages from now on are about (-1: none). */
void engine_log_set_document(int32_t doc_id);
/* Prints how many messages about the document were held back, if any,
 * naming it by the file name of path, and forgets what it printed. */
void engine_log_close_document(int32_t doc_id, const char *path);
/* Test seam: where printed lines go, without their newline, instead of
 * stderr; null restores stderr. */
void engine_log_set_printer(void (*print)(const char *line));

#include "worker/engine_log.h"

#include <glib.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* What a document has printed and held back. */
struct DocLog {
    GHashTable *shown; /* shapes of the messages printed (owned keys) */
    int64_t held_back;
};

/* Each engine thread has its context and its document; the documents'
 * logs are shared, under the lock. */
thread_local fz_context *log_ctx;
thread_local int32_t current_doc = -1;
GMutex logs_lock;
GHashTable *logs; /* doc id -> owned DocLog */
void (*printer)(const char *line);

void doc_log_free(gpointer data)
{
    DocLog *log = (DocLog *)data;
    g_hash_table_destroy(log->shown);
    g_free(log);
}

DocLog *doc_log(int32_t doc_id)
{
    if (!logs)
        logs = g_hash_table_new_full(g_direct_hash, g_direct_equal, nullptr, doc_log_free);
    DocLog *log = (DocLog *)g_hash_table_lookup(logs, GINT_TO_POINTER(doc_id));
    if (!log) {
        log = g_new0(DocLog, 1);
        log->shown = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, nullptr);
        g_hash_table_insert(logs, GINT_TO_POINTER(doc_id), log);
    }
    return log;
}

void print_line(const char *line)
{
    if (printer) {
        printer(line);
    } else {
        fputs(line, stderr);
        fputc('\n', stderr);
    }
}

/* The line with each run of digits as one '#': messages about different
 * objects, pages or offsets share it. */
char *line_shape(const char *line)
{
    GString *shape = g_string_sized_new(strlen(line));
    bool in_number = false;
    for (const char *c = line; *c; c++) {
        bool digit = g_ascii_isdigit(*c);
        if (!digit)
            g_string_append_c(shape, *c);
        else if (!in_number)
            g_string_append_c(shape, '#');
        in_number = digit;
    }
    return g_string_free(shape, FALSE);
}

void hold_back(DocLog *log, int64_t count, const char *line)
{
    log->held_back += count;
    if (!g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, nullptr))
        g_debug("engine, document %d: %s", current_doc, line);
}

/* Prints a line the current document has not printed the like of, within
 * its allowance, and holds back the rest. */
void take(const char *line)
{
    g_mutex_lock(&logs_lock);
    DocLog *log = doc_log(current_doc);
    char *shape = line_shape(line);
    if (g_hash_table_size(log->shown) < (guint)ENGINE_LOG_SHOWN &&
        !g_hash_table_contains(log->shown, shape)) {
        g_hash_table_add(log->shown, shape);
        print_line(line);
    } else {
        g_free(shape);
        hold_back(log, 1, line);
    }
    g_mutex_unlock(&logs_lock);
}

/* The engine passes a warning on only when it differs from the one before;
 * a run of the same is told afterwards as "... repeated N times...", N
 * counting the one passed on. */
constexpr char REPEATED[] = "... repeated ";

void on_warning(void *, const char *message)
{
    if (g_str_has_prefix(message, REPEATED)) {
        int64_t times = g_ascii_strtoll(message + strlen(REPEATED), nullptr, 10);
        g_mutex_lock(&logs_lock);
        hold_back(doc_log(current_doc), MAX(times - 1, 0), message);
        g_mutex_unlock(&logs_lock);
        return;
    }
    g_autofree char *line = g_strconcat("warning: ", message, nullptr);
    take(line);
}

/* Reported errors come with their kind in front ("format error: ..."). */
void on_error(void *, const char *message)
{
    take(message);
}

/* Has the engine tell a pending run of repeats, so that it counts for the
 * document it came from. */
void flush_repeats(void)
{
    if (log_ctx)
        fz_flush_warnings(log_ctx);
}

} // namespace

void engine_log_install(fz_context *ctx)
{
    log_ctx = ctx;
    fz_set_warning_callback(ctx, on_warning, nullptr);
    fz_set_error_callback(ctx, on_error, nullptr);
}

void engine_log_set_document(int32_t doc_id)
{
    if (doc_id == current_doc)
        return;
    flush_repeats();
    current_doc = doc_id;
}

void engine_log_close_document(int32_t doc_id, const char *path)
{
    int32_t was = current_doc;
    engine_log_set_document(doc_id);
    flush_repeats();
    g_mutex_lock(&logs_lock);
    DocLog *log = logs ? (DocLog *)g_hash_table_lookup(logs, GINT_TO_POINTER(doc_id)) : nullptr;
    if (log && log->held_back > 0) {
        g_autofree char *name = g_path_get_basename(path && *path ? path : "document");
        g_autofree char *line = g_strdup_printf(
            "%s: %" PRId64 " more engine messages not shown (G_MESSAGES_DEBUG=all shows them)",
            name, log->held_back);
        print_line(line);
    }
    if (logs)
        g_hash_table_remove(logs, GINT_TO_POINTER(doc_id));
    g_mutex_unlock(&logs_lock);
    current_doc = was == doc_id ? -1 : was;
}

void engine_log_set_printer(void (*print)(const char *line))
{
    printer = print;
}

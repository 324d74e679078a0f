#include "worker/source.h"

#include <string.h>

#include "common/file_identity.h"
#include "common/text.h"
#include "worker/engine_call.h"
#include "worker/source_check.h"
#include "worker/source_parse.h"
#include "worker/worker_private.h"

/* Every comment this program writes into the text starts with this. */
constexpr char NOTE[] = "% [zuzodezur] ";

bool source_stream_shown(const unsigned char *data, size_t len)
{
    if (!data || len == 0 || len > SOURCE_STREAM_SHOWN_MAX)
        return false;
    size_t printable = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = data[i];
        if (c == 0)
            return false;
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E))
            printable++;
    }
    return printable * 100 >= len * 95;
}

int32_t source_progress_percent(int32_t n, int32_t xref_len, int32_t last)
{
    if (xref_len <= SOURCE_PROGRESS_STEP || n % SOURCE_PROGRESS_STEP != 0)
        return -1;
    int32_t percent = (int32_t)((int64_t)n * 100 / xref_len);
    return percent == last ? -1 : percent;
}

namespace {

/* The streams the file's structure rests on: an object stream holds other
 * objects and a cross-reference stream locates them. The engine writes them
 * when it saves; a source save never does. */
enum class Structure { none, object_stream, xref_stream };

/* What object n, whose value is obj, is to the file's structure. Raises
 * like the engine. */
Structure structure_of(fz_context *ctx, pdf_document *pdf, int32_t n, pdf_obj *obj)
{
    /* An object whose value is a reference is no stream: the dictionary
     * lookup would look through it. */
    if (pdf_is_indirect(ctx, obj) || !pdf_is_dict(ctx, obj) ||
        !pdf_obj_num_is_stream(ctx, pdf, n))
        return Structure::none;
    pdf_obj *type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(ObjStm)))
        return Structure::object_stream;
    if (pdf_name_eq(ctx, type, PDF_NAME(XRef)))
        return Structure::xref_stream;
    return Structure::none;
}

/* Where one object lies in the text, as byte offsets. */
struct SpanOffsets {
    int32_t objnum;
    gsize start, stream, end;
    int32_t is_stream, read_only;
};

/* Appends text made valid UTF-8, with a line feed when it lacks one. */
void append_valid_line(GString *out, const char *text, gssize len)
{
    /* Called inside the walk's engine frame: no owning wrapper here. */
    char *valid = g_utf8_make_valid(text, len);
    g_string_append(out, valid);
    g_free(valid);
    if (out->len == 0 || out->str[out->len - 1] != '\n')
        g_string_append_c(out, '\n');
}

/* The value of object n as the engine prints it, or the read-only note.
 * Returns whether it printed. */
bool append_value(fz_context *ctx, GString *out, pdf_obj *obj, int32_t n)
{
    char *volatile printed = nullptr;
    volatile size_t len = 0;
    char *volatile failure = nullptr;
    fz_try(ctx)
    {
        size_t length = 0;
        printed = pdf_sprint_obj(ctx, nullptr, 0, &length, obj, 0, 1);
        len = length;
    }
    fz_catch(ctx)
    {
        failure = g_strdup(fz_caught_message(ctx));
        fz_report_error(ctx);
    }
    if (failure) {
        g_string_append(out, NOTE);
        g_string_append_printf(out, _("unable to show object %d (%s) - read-only, excluded from "
                                      "saving\n"),
                               n, failure);
        g_free(failure);
        return false;
    }
    append_valid_line(out, printed, (gssize)len);
    fz_free(ctx, printed);
    return true;
}

/* The stream part of object n: its decoded data, or the note that it is not
 * shown. */
void append_stream(fz_context *ctx, pdf_document *pdf, GString *out, int32_t n)
{
    fz_buffer *volatile buf = nullptr;
    fz_try(ctx) buf = pdf_load_stream_number(ctx, pdf, n);
    fz_catch(ctx) fz_report_error(ctx);
    unsigned char *data = nullptr;
    size_t len = buf ? fz_buffer_storage(ctx, buf, &data) : 0;
    g_string_append(out, "stream\n");
    if (source_stream_shown(data, len)) {
        append_valid_line(out, (const char *)data, (gssize)len);
    } else {
        g_string_append(out, NOTE);
        g_string_append_printf(out, _("binary or non-text content not shown (%zu bytes) - "
                                      "read-only\n"),
                               len);
    }
    g_string_append(out, "endstream\n");
    fz_drop_buffer(ctx, buf);
}

/* Object n as one block of the text with its span; nothing for an object
 * that does not load or is null. Raises only where the walk itself fails. */
void append_object(fz_context *ctx, pdf_document *pdf, GString *out, GArray *spans, int32_t n)
{
    pdf_obj *volatile obj = nullptr;
    fz_try(ctx) obj = pdf_load_object(ctx, pdf, n);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        obj = nullptr;
    }
    if (!obj || pdf_is_null(ctx, obj)) {
        pdf_drop_obj(ctx, obj);
        return;
    }
    SpanOffsets span = {};
    span.objnum = n;
    span.start = out->len;
    span.is_stream = engine_call_or(ctx, 0, [&] { return pdf_obj_num_is_stream(ctx, pdf, n); })
                         ? 1
                         : 0;
    g_string_append_printf(out, "%d 0 obj\n", n);
    Structure structure = engine_call_or(ctx, Structure::none,
                                         [&] { return structure_of(ctx, pdf, n, obj); });
    if (structure != Structure::none) {
        g_string_append(out, NOTE);
        g_string_append(out, structure == Structure::object_stream
                                 ? _("object stream, written only by the engine - read-only\n")
                                 : _("cross-reference stream, written only by the engine - "
                                     "read-only\n"));
    }
    span.read_only = append_value(ctx, out, obj, n) && structure == Structure::none ? 0 : 1;
    span.stream = out->len;
    if (span.is_stream)
        append_stream(ctx, pdf, out, n);
    g_string_append(out, "endobj\n\n");
    span.end = out->len;
    g_array_append_val(spans, span);
    pdf_drop_obj(ctx, obj);
}

/* The spans with the lines of their offsets, counted in one pass over the
 * text (the offsets only grow). */
SourceSpan *spans_to_lines(const GString *text, const GArray *offsets)
{
    SourceSpan *spans = g_new0(SourceSpan, offsets->len);
    int32_t line = 0;
    gsize at = 0;
    auto line_of = [&](gsize offset) {
        for (; at < offset && at < text->len; at++)
            if (text->str[at] == '\n')
                line++;
        return line;
    };
    for (guint i = 0; i < offsets->len; i++) {
        const SpanOffsets &o = g_array_index(offsets, SpanOffsets, i);
        spans[i].objnum = o.objnum;
        spans[i].start_line = line_of(o.start);
        spans[i].stream_line = line_of(o.stream);
        spans[i].end_line = line_of(o.end);
        spans[i].is_stream = o.is_stream;
        spans[i].read_only = o.read_only;
    }
    return spans;
}

void post_progress(int32_t doc_id, int32_t percent)
{
    WorkerResult *progress = worker_result_new(WORKER_RESULT_SOURCE_PROGRESS, doc_id);
    progress->source_percent = percent;
    worker_post_result(progress);
}

} // namespace

void worker_handle_extract_source(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(WORKER_RESULT_SOURCE, request->doc_id);
    pdf_document *pdf = pdf_specifics(ctx, doc);
    if (!pdf) {
        result->error = g_strdup(_("this format has no PDF source to show"));
        worker_post_result(result);
        return;
    }

    GString *text = g_string_new(nullptr);
    GArray *offsets = g_array_new(FALSE, FALSE, sizeof(SpanOffsets));
    char *volatile error = nullptr;
    volatile int32_t xref_len = 0;
    fz_try(ctx)
    {
        xref_len = pdf_xref_len(ctx, pdf);
        int32_t last = -1;
        for (int32_t n = 1; n < xref_len; n++) {
            int32_t percent = source_progress_percent(n, xref_len, last);
            if (percent >= 0) {
                post_progress(request->doc_id, percent);
                last = percent;
            }
            append_object(ctx, pdf, text, offsets, n);
        }
    }
    fz_catch(ctx)
    {
        error = g_strdup(fz_caught_message(ctx));
        fz_report_error(ctx);
    }

    if (error) {
        result->error = error;
    } else {
        if (offsets->len == 0) {
            g_string_append(text, NOTE);
            g_string_append_printf(text, _("no readable PDF object in this document "
                                           "(xref_len=%d).\n"),
                                   (int)xref_len);
        } else {
            result->spans = spans_to_lines(text, offsets);
            result->span_count = (int32_t)offsets->len;
        }
        result->source_text = g_string_free(text, FALSE);
        text = nullptr;
    }
    if (text)
        g_string_free(text, TRUE);
    g_array_unref(offsets);
    worker_post_result(result);
}

namespace {

/* Whether value is what old, the value of an object of the document,
 * already is. The comparison does not follow references: "7 0 R" equals
 * only the same reference. Integers compare by value (the engine's own
 * comparison subtracts them through 32 bits); arrays and dictionaries entry
 * by entry, in order, so that a stream's dictionary compares as a plain
 * one, /Length as written in it. Raises like the engine. */
bool same_value(fz_context *ctx, pdf_obj *old, pdf_obj *value)
{
    bool old_ref = pdf_is_indirect(ctx, old), value_ref = pdf_is_indirect(ctx, value);
    if (old_ref || value_ref)
        return old_ref && value_ref && pdf_objcmp(ctx, old, value) == 0;
    if (pdf_is_int(ctx, old) || pdf_is_int(ctx, value))
        return pdf_is_int(ctx, old) && pdf_is_int(ctx, value) &&
               pdf_to_int64(ctx, old) == pdf_to_int64(ctx, value);
    if (pdf_is_array(ctx, old) || pdf_is_array(ctx, value)) {
        int n = pdf_array_len(ctx, old);
        if (!pdf_is_array(ctx, old) || !pdf_is_array(ctx, value) || n != pdf_array_len(ctx, value))
            return false;
        for (int i = 0; i < n; i++)
            if (!same_value(ctx, pdf_array_get(ctx, old, i), pdf_array_get(ctx, value, i)))
                return false;
        return true;
    }
    if (pdf_is_dict(ctx, old) || pdf_is_dict(ctx, value)) {
        int n = pdf_dict_len(ctx, old);
        if (!pdf_is_dict(ctx, old) || !pdf_is_dict(ctx, value) || n != pdf_dict_len(ctx, value))
            return false;
        for (int i = 0; i < n; i++)
            if (pdf_objcmp(ctx, pdf_dict_get_key(ctx, old, i), pdf_dict_get_key(ctx, value, i)) ||
                !same_value(ctx, pdf_dict_get_val(ctx, old, i), pdf_dict_get_val(ctx, value, i)))
                return false;
        return true;
    }
    return pdf_objcmp(ctx, old, value) == 0;
}

/* Why parse_edits refused an edit. */
enum class Refusal { none, not_valid, object_stream, xref_stream, flawed };

/* The longest part of a refused value a message quotes, in bytes. */
constexpr size_t QUOTED_MAX = 40;

/* The edit parse_edits refused: its object, why, and for a flawed value
 * what the engine would not keep, quoted from the text (owned), and the line
 * of the text it starts on (from 1). */
struct Refused {
    int32_t objnum;
    Refusal why;
    SourceFlaw flaw;
    char *quoted;
    int32_t line;
};

/* The bytes of text from start, at most QUOTED_MAX of them cut at a
 * character, "…" marking a cut. */
char *quote_value(const char *text, size_t start, size_t len)
{
    size_t kept = text_utf8_prefix_len(text + start, len, QUOTED_MAX);
    g_autofree char *part = g_strndup(text + start, kept);
    return g_strconcat(part, kept < len ? "…" : "", nullptr);
}

/* The message of a refused edit; it goes out with the object's number, which
 * it does not repeat. */
char *refusal_message(const Refused &refused)
{
    const char *quoted = refused.quoted ? refused.quoted : "";
    switch (refused.why) {
    case Refusal::object_stream:
        return g_strdup(_("it is an object stream, which holds other objects and is written "
                          "only by the engine - no changes saved"));
    case Refusal::xref_stream:
        return g_strdup(_("it is a cross-reference stream, which is written only by the "
                          "engine - no changes saved"));
    case Refusal::flawed:
        switch (refused.flaw) {
        case SourceFlaw::number_range:
            return g_strdup_printf(_("number out of range (%s) - no changes saved"), quoted);
        case SourceFlaw::malformed_number:
            return g_strdup_printf(_("malformed number (%s) - no changes saved"), quoted);
        case SourceFlaw::reference_range:
            return g_strdup_printf(_("object number out of range (%s) - no changes saved"),
                                   quoted);
        case SourceFlaw::long_name:
            return g_strdup_printf(_("name longer than %d bytes (%s) - no changes saved"),
                                   (int)SOURCE_NAME_MAX, quoted);
        case SourceFlaw::too_deep:
            return g_strdup_printf(_("nested too deeply (more than %d levels of arrays and "
                                     "dictionaries) - no changes saved"),
                                   (int)SOURCE_NESTING_MAX);
        case SourceFlaw::unknown_word:
            return g_strdup_printf(_("unknown word (%s), which would be saved as null - no "
                                     "changes saved"),
                                   quoted);
        case SourceFlaw::malformed_reference:
            return g_strdup_printf(_("malformed reference (%s): a reference is two whole "
                                     "numbers and R; this would be saved as null - no changes "
                                     "saved"),
                                   quoted);
        case SourceFlaw::value_without_key:
            return g_strdup_printf(_("value without a key (%s): a dictionary holds a name "
                                     "before each value - no changes saved"),
                                   quoted);
        case SourceFlaw::key_without_value:
            return g_strdup_printf(_("key without a value (%s) - no changes saved"), quoted);
        case SourceFlaw::duplicate_key:
            return g_strdup_printf(_("key given twice (%s): only one value would be kept - no "
                                     "changes saved"),
                                   quoted);
        case SourceFlaw::stray:
            return g_strdup_printf(_("unexpected text (%s), which would be dropped or saved as "
                                     "null - no changes saved"),
                                   quoted);
        case SourceFlaw::unclosed:
            return g_strdup_printf(_("not closed (%s) - no changes saved"), quoted);
        case SourceFlaw::bad_hex:
            return g_strdup_printf(_("hex string with a character that is not a hex digit (%s), "
                                     "which would be saved as 0 - no changes saved"),
                                   quoted);
        case SourceFlaw::trailing:
            return g_strdup_printf(_("text after the object's value (%s) - no changes saved"),
                                   quoted);
        case SourceFlaw::none:
            break;
        }
        break;
    case Refusal::none:
    case Refusal::not_valid:
        break;
    }
    return g_strdup(_("not a valid PDF dictionary/array - no changes saved"));
}

/* Parses every edit before anything changes: the objects to put in edit
 * order, null for an edit that leaves its object as it is; or null with the
 * first edit refused in *refused. An edit is refused when its text holds a
 * value the engine would not keep as typed (source_check_text), when it is
 * not exactly one object, when its number names no object of the document,
 * when it would turn a dictionary or an array into something else, or when
 * it would change an object or cross-reference stream. */
pdf_obj **parse_edits(fz_context *ctx, pdf_document *pdf, const SourceEdit *edits, int32_t count,
                      Refused *refused)
{
    pdf_obj **parsed = g_new0(pdf_obj *, count > 0 ? count : 1);
    int32_t xref_len = engine_call_or(ctx, 0, [&] { return pdf_xref_len(ctx, pdf); });
    for (int32_t i = 0; i < count; i++) {
        const SourceEdit *edit = &edits[i];
        const char *text = edit->text ? edit->text : "";
        pdf_obj *volatile old = nullptr;
        pdf_obj *volatile value = nullptr;
        volatile Refusal refusal = Refusal::not_valid;
        SourceFlawAt flaw = source_check_text(text, strlen(text), xref_len);
        if (flaw.flaw != SourceFlaw::none) {
            refusal = Refusal::flawed;
        } else if (edit->objnum > 0 && edit->objnum < xref_len) {
            fz_try(ctx)
            {
                value = source_parse_object(ctx, pdf, text, strlen(text));
                old = pdf_load_object(ctx, pdf, edit->objnum);
                Structure structure = structure_of(ctx, pdf, edit->objnum, old);
                if (same_value(ctx, old, value)) {
                    pdf_drop_obj(ctx, value);
                    value = nullptr;
                    refusal = Refusal::none;
                } else if (structure == Structure::object_stream) {
                    refusal = Refusal::object_stream;
                } else if (structure == Structure::xref_stream) {
                    refusal = Refusal::xref_stream;
                } else if (source_edit_keeps_kind(ctx, old, value)) {
                    refusal = Refusal::none;
                }
            }
            fz_always(ctx) pdf_drop_obj(ctx, old);
            fz_catch(ctx) fz_report_error(ctx);
        }
        if (refusal != Refusal::none) {
            pdf_drop_obj(ctx, value);
            for (int32_t j = 0; j < i; j++)
                pdf_drop_obj(ctx, parsed[j]);
            g_free(parsed);
            refused->objnum = edit->objnum;
            refused->why = refusal;
            refused->flaw = flaw.flaw;
            if (refusal == Refusal::flawed) {
                refused->quoted = quote_value(text, flaw.start, flaw.len);
                refused->line = (int32_t)MIN(source_line_at(text, flaw.start), (size_t)INT32_MAX);
            }
            return nullptr;
        }
        parsed[i] = value;
    }
    return parsed;
}

/* Puts value in the place of object num. The engine's update leaves a
 * stream object without its data, so the data (as stored, still encoded)
 * is attached again under the new dictionary. Raises like the engine. */
void replace_object(fz_context *ctx, pdf_document *pdf, int num, pdf_obj *value)
{
    fz_buffer *volatile data = nullptr;
    pdf_obj *volatile ref = nullptr;
    fz_try(ctx)
    {
        if (pdf_obj_num_is_stream(ctx, pdf, num))
            data = pdf_load_raw_stream_number(ctx, pdf, num);
        pdf_update_object(ctx, pdf, num, value);
        if (data) {
            ref = pdf_new_indirect(ctx, pdf, num, 0);
            pdf_update_stream(ctx, pdf, ref, data, 1);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, ref);
        fz_drop_buffer(ctx, data);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void drop_parsed(fz_context *ctx, pdf_obj **parsed, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        pdf_drop_obj(ctx, parsed[i]);
    g_free(parsed);
}

/* Puts the parsed values (each dropped, parsed freed) into the document;
 * why the engine refused one (owned), else null. */
char *apply_edits(fz_context *ctx, pdf_document *pdf, const SourceEdit *edits, int32_t count,
                  pdf_obj **parsed)
{
    char *failure = engine_call_failure(ctx, [&] {
        for (int32_t i = 0; i < count; i++)
            if (parsed[i])
                replace_object(ctx, pdf, edits[i].objnum, parsed[i]);
    });
    drop_parsed(ctx, parsed, count);
    return failure;
}

/* The edited document written in full into a separate file, which takes the
 * output's name only once it is complete; the document's own file is left
 * as it is, and the document is read again from it (its memory holds the
 * edits). */
void save_source_copy(const WorkerRequest *request, fz_document *doc, pdf_document *pdf,
                      pdf_obj **parsed, int32_t count, WorkerResult *result)
{
    fz_context *ctx = worker_ctx();
    const char *output = request->output_path;
    result->output_path = g_strdup(output);
    g_autofree char *path = g_strdup(worker_doc_entry(request->doc_id)->path);
    /* The engine reads what the edits left alone from the file it opened. */
    if (!worker_own_file_readable(request->doc_id, result)) {
        drop_parsed(ctx, parsed, count);
        return;
    }
    result->error = apply_edits(ctx, pdf, request->source_edits, count, parsed);
    if (!result->error) {
        result->error = worker_save_copy(ctx, pdf, output, path);
        result->saved = result->error ? 0 : 1;
    }
    worker_reopen(request->doc_id, path, doc);
}

} // namespace

void worker_handle_save_source(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(WORKER_RESULT_SOURCE_SAVED, request->doc_id);
    pdf_document *pdf = pdf_specifics(ctx, doc);
    if (!pdf) {
        result->error = g_strdup(_("this format does not support saving the source"));
        worker_post_result(result);
        return;
    }

    int32_t count = request->source_edits ? request->source_edit_count : 0;
    Refused refused = {-1, Refusal::none, SourceFlaw::none, nullptr, 0};
    pdf_obj **parsed = parse_edits(ctx, pdf, request->source_edits, count, &refused);
    if (!parsed) {
        result->bad_objnum = refused.objnum;
        result->bad_line = refused.line;
        result->error = refusal_message(refused);
        g_free(refused.quoted);
        worker_post_result(result);
        return;
    }

    const WorkerDoc *own = worker_doc_entry(request->doc_id);
    const char *output = request->output_path;
    if (own && output && *output && !file_same(output, own->path)) {
        save_source_copy(request, doc, pdf, parsed, count, result);
        worker_post_result(result);
        return;
    }

    int32_t changed = 0;
    for (int32_t i = 0; i < count; i++)
        changed += parsed[i] ? 1 : 0;
    /* Nothing is written to a file that is no longer the one the document
     * was read from. */
    if (changed > 0 && !worker_own_file_writable(request->doc_id, result)) {
        drop_parsed(ctx, parsed, count);
        worker_post_result(result);
        return;
    }

    /* The document holds what it took; the rest goes before a rewrite may
     * drop the document. */
    result->error = apply_edits(ctx, pdf, request->source_edits, count, parsed);
    /* Every edit left its object as it was: nothing to write. */
    if (changed == 0) {
        worker_post_result(result);
        return;
    }

    g_autofree char *path = g_strdup(request->path ? request->path
                                                   : worker_doc_entry(request->doc_id)->path);
    const WorkerDoc *entry = worker_doc_entry(request->doc_id);
    bool repaired_on_open = entry && entry->repaired;
    if (result->error) {
        /* Some edits went in, some did not: the document is read again from
         * its file, so that a later save writes them all. */
        worker_reopen(request->doc_id, path, doc);
    } else if (repaired_on_open && request->allow_rewrite) {
        /* The document is reopened from the new file; doc and pdf go. */
        worker_rewrite_in_full(request->doc_id, path, doc, pdf, result);
        result->saved = result->error ? 0 : 1;
    } else if (repaired_on_open) {
        result->error = g_strdup(_("this PDF has a damaged structure, repaired on open, and "
                                   "cannot be updated in place with an incremental source "
                                   "save."));
        result->offer_save_as = 1;
        worker_reopen(request->doc_id, path, doc);
    } else {
        bool repaired = false;
        result->error = worker_save_incremental(ctx, pdf, request->doc_id, path, &repaired);
        result->saved = result->error ? 0 : 1;
        result->offer_save_as = result->error ? 1 : 0;
        /* On success the engine appends a later update at the file's size
         * as it was when opened: only a document read again from the updated
         * file can take another one. On failure the document is read again
         * from its untouched file, so that the edits are not taken for saved
         * by the next save. */
        worker_reopen(request->doc_id, path, doc);
    }
    worker_post_result(result);
}

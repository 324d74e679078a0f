/*
 * Validates the signature fields of a PDF and posts a result record for each one it reaches. The
 * request handler loads the trust stores, then a run collects validation evidence and verified
 * document timestamps before it walks the signatures, because the check of each signature draws on
 * both. sigval_validate_field merges digest, byte ranges, later changes, certificate, timestamps
 * and revocation into one verdict. A SigValidator carries what the fields share: limits, visited
 * objects, page budget, evidence and the output array.
 */
#include "worker/sig_validation/driver.h"
#include "worker/sig_validation/ossl_ptr.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include <glib.h>

extern "C" {
#include <mupdf/helpers/pkcs7-openssl.h>
}

#include "common/text.h"
#include "worker/requests.h"
#include "worker/sig_validation/change_analysis.h"
#include "worker/sig_validation/revocation.h"
#include "worker/sig_validation/signer.h"
#include "worker/sig_validation/timestamp.h"
#include "worker/sig_validation/trust_store.h"
#include "worker/engine_call.h"
#include "worker/worker_private.h"

namespace {

/* ---- engine glue: each function is one error frame and holds no C++
 * object with a destructor ---- */

/* pdf_dict_get_inheritable, null when the engine raises (a cycle of
 * parents). */
pdf_obj *inheritable(fz_context *ctx, pdf_obj *obj, pdf_obj *key)
{
    return engine_call_or(ctx, static_cast<pdf_obj *>(nullptr),
                          [&] { return pdf_dict_get_inheritable(ctx, obj, key); });
}

// Null when the document has no form; the walks then see an array of length 0 and do nothing.
pdf_obj *field_list(fz_context *ctx, pdf_document *doc)
{
    return engine_call_or(ctx, static_cast<pdf_obj *>(nullptr),
                          [&] {
                              return pdf_dict_getp(ctx, pdf_trailer(ctx, doc),
                                                   "Root/AcroForm/Fields");
                          });
}

pdf_obj *catalog_dss(fz_context *ctx, pdf_document *doc)
{
    return engine_call_or(ctx, static_cast<pdf_obj *>(nullptr),
                          [&] { return pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/DSS"); });
}

// FT may sit on a parent field, so a kid without its own FT is still recognised. A failed lookup
// gives null, which equals no name.
bool is_sig_type(fz_context *ctx, pdf_obj *field)
{
    return pdf_name_eq(ctx, inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig));
}

/* The value dictionary (inherited V) or null. */
pdf_obj *field_value(fz_context *ctx, pdf_obj *field)
{
    // The reference is borrowed from the document, as with other MuPDF dictionary lookups, so
    // callers must not drop it.
    pdf_obj *v = inheritable(ctx, field, PDF_NAME(V));
    return pdf_is_dict(ctx, v) ? v : nullptr;
}

// A missing Type answers false here but true in value_is_signature, so no value satisfies both:
// walk_b and walk_c pick disjoint sets of fields.
bool value_is_doc_timestamp(fz_context *ctx, pdf_obj *value)
{
    pdf_obj *type = value ? pdf_dict_get(ctx, value, PDF_NAME(Type)) : nullptr;
    return pdf_is_name(ctx, type) && strcmp(pdf_to_name(ctx, type), "DocTimeStamp") == 0;
}

/* Signed in the engine's sense: a value dictionary whose Type is absent or
 * Sig. */
bool value_is_signature(fz_context *ctx, pdf_obj *value)
{
    if (!value)
        return false;
    pdf_obj *type = pdf_dict_get(ctx, value, PDF_NAME(Type));
    return !type || pdf_name_eq(ctx, type, PDF_NAME(Sig));
}

/* The field's byte ranges into ranges[0 .. 8); returns their number (which
 * may exceed 8: then nothing is written), or -1 when the engine raises. */
int read_byte_ranges(fz_context *ctx, pdf_document *doc, pdf_obj *field, fz_range *ranges)
{
    // Volatile because it changes between the engine's setjmp and a possible longjmp; an ordinary
    // local would have an indeterminate value in the catch block.
    volatile int n = -1;
    fz_try(ctx)
    {
        // The first call only counts. The second one writes, and runs only when the count fits the
        // caller's array.
        n = pdf_signature_byte_range(ctx, doc, field, nullptr);
        if (n >= 1 && n <= SIGVAL_MAX_RANGES)
            pdf_signature_byte_range(ctx, doc, field, ranges);
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        n = -1;
    }
    return n;
}

/* The field value's /ByteRange as written, without the engine's checks, into
 * ranges[0 .. 8); returns the number of pairs, or 0 when it is not up to 8
 * pairs of non-negative integers. */
int declared_byte_ranges(fz_context *ctx, pdf_obj *field, fz_range *ranges)
{
    pdf_obj *array = pdf_dict_get(ctx, field_value(ctx, field), PDF_NAME(ByteRange));
    int n = pdf_array_len(ctx, array);
    // [0 100 300 50] has n = 4 and yields the pairs (0, 100) and (300, 50). A missing or non-array
    // value has length 0 and ends here as well.
    if (n < 2 || n % 2 != 0 || n / 2 > SIGVAL_MAX_RANGES)
        return 0;
    // All numbers are checked before the first write, so a refused array leaves ranges untouched.
    for (int i = 0; i < n; i++) {
        pdf_obj *number = pdf_array_get(ctx, array, i);
        if (!pdf_is_int(ctx, number) || pdf_to_int64(ctx, number) < 0)
            return 0;
    }
    for (int i = 0; i < n / 2; i++) {
        ranges[i].offset = pdf_to_int64(ctx, pdf_array_get(ctx, array, 2 * i));
        ranges[i].length = pdf_to_int64(ctx, pdf_array_get(ctx, array, 2 * i + 1));
    }
    return n / 2;
}

/* Whether the bytes between two ranges are one hex string "<…>": the only
 * bytes a signature may leave out are its own contents. */
bool gap_is_hex_string(fz_context *ctx, pdf_document *doc, int64_t offset, int64_t length)
{
    // The shortest string is "<>". The upper limit allows two hex digits for each byte of
    // contents, plus 64 bytes for the delimiters and some white space.
    if (length < 2 || length > 2 * (int64_t)SIGVAL_MAX_CONTENTS + 64)
        return false;
    fz_buffer *buf = mdp_read_file_range(ctx, doc, offset, length);
    if (!buf)
        return false;
    unsigned char *data = nullptr;
    size_t len = fz_buffer_storage(ctx, buf, &data);
    // A short read fails the length comparison first, so data is indexed only when all the bytes
    // are there. The loop below then skips the two delimiters.
    bool ok = (int64_t)len == length && data[0] == '<' && data[len - 1] == '>';
    for (size_t i = 1; ok && i + 1 < len; i++)
        ok = g_ascii_isxdigit(data[i]) || data[i] == ' ' || data[i] == '\t' || data[i] == '\r' ||
             data[i] == '\n';
    fz_drop_buffer(ctx, buf);
    return ok;
}

/* What the engine says of one signed field: its digest check, byte range,
 * changes since signing and contents. Plain data only: it is written inside
 * the engine's error frame through a pointer. */
struct FieldFacts {
    // Cast straight from the engine's digest result, so the SIGVAL_DIGEST_ constants have to agree
    // with the engine's values.
    int32_t digest_state;
    // May exceed SIGVAL_MAX_RANGES, in which case ranges was not filled; test it before reading
    // the array, as ranges_sound does.
    int32_t range_count;
    fz_range ranges[SIGVAL_MAX_RANGES];
    int32_t sha1;
    int32_t detached; /* SubFilter adbe.pkcs7.detached or ETSI.CAdES.detached */
    // Not set by read_field_facts; sigval_validate_field fills it in afterwards.
    int64_t signed_length;
    char *contents; /* engine allocation, freed with fz_free */
    size_t contents_len;
};

/* Reads the field's name, signatory and facts in one engine frame (the widget
 * search has its own frames); false when the engine raised. What was written
 * before the error stays in rec and facts. */
bool read_field_facts(fz_context *ctx, pdf_document *doc, pdf_pkcs7_verifier *verifier,
                      pdf_obj *field, SignatureResult *rec, FieldFacts *facts)
{
    volatile bool ok = true;
    // Both pointers are volatile so that the cleanup in fz_always sees their latest values after
    // an error.
    char *volatile name = nullptr;
    pdf_pkcs7_distinguished_name *volatile dn = nullptr;
    fz_try(ctx)
    {
        name = pdf_load_field_name(ctx, field);
        text_copy_capped(rec->field_name, sizeof rec->field_name, name);

        dn = pdf_signature_get_signatory(ctx, verifier, doc, field);
        if (dn) {
            text_copy_capped(rec->signer_cn, sizeof rec->signer_cn, dn->cn);
            text_copy_capped(rec->signer_org, sizeof rec->signer_org, dn->o);
            text_copy_capped(rec->signer_country, sizeof rec->signer_country, dn->c);
        }
        pdf_signature_drop_distinguished_name(ctx, dn);
        // Cleared because fz_always drops dn again; without this the name would be released twice.
        dn = nullptr;

        facts->digest_state = (int32_t)pdf_check_digest(ctx, verifier, doc, field);
        pdf_obj *value = pdf_dict_get_inheritable(ctx, field, PDF_NAME(V));
        pdf_obj *sub_filter = pdf_dict_get(ctx, value, PDF_NAME(SubFilter));
        if (pdf_is_name(ctx, sub_filter) &&
            strcmp(pdf_to_name(ctx, sub_filter), "adbe.pkcs7.sha1") == 0) {
            facts->sha1 = 1;
            // The engine's answer is discarded for this SubFilter, and the sha1 flag later keeps
            // cms_digest_state from being asked, so the signature ends as unverifiable.
            facts->digest_state = SIGVAL_DIGEST_UNKNOWN;
        }
        facts->detached = pdf_is_name(ctx, sub_filter) &&
                          (strcmp(pdf_to_name(ctx, sub_filter), "adbe.pkcs7.detached") == 0 ||
                           strcmp(pdf_to_name(ctx, sub_filter), "ETSI.CAdES.detached") == 0);
        int n = pdf_signature_byte_range(ctx, doc, field, nullptr);
        facts->range_count = n;
        if (n >= 1 && n <= SIGVAL_MAX_RANGES)
            pdf_signature_byte_range(ctx, doc, field, facts->ranges);

        rec->incremental_change =
            pdf_signature_incremental_change_since_signing(ctx, doc, field) != 0 ? 1 : 0;

        // The engine writes to a local first and facts receives the pointer only after the call
        // succeeds. If the call raises, facts->contents keeps the null its caller put there, which
        // can be freed like any other value.
        char *contents = nullptr;
        facts->contents_len = pdf_signature_contents(ctx, doc, field, &contents);
        facts->contents = contents;
    }
    fz_always(ctx)
    {
        fz_free(ctx, name);
        pdf_signature_drop_distinguished_name(ctx, dn);
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        ok = false;
    }
    return ok;
}

// Null when the engine raises; the run then skips the signature walk and returns no records.
pdf_pkcs7_verifier *new_verifier(fz_context *ctx)
{
    return engine_call_or(ctx, static_cast<pdf_pkcs7_verifier *>(nullptr),
                          [&] { return pkcs7_openssl_new_verifier(ctx); });
}

int lookup_page_number(fz_context *ctx, pdf_document *doc, pdf_obj *page)
{
    return engine_call_or(ctx, -1, [&] { return pdf_lookup_page_number(ctx, doc, page); });
}

// The -1 for an error makes the page loop in sigval_find_widget run zero times.
int count_pages(fz_context *ctx, pdf_document *doc)
{
    return engine_call_or(ctx, -1, [&] { return pdf_count_pages(ctx, doc); });
}

/* Loads page `index` and looks for a widget whose object number is `num` or
 * one of `kids`. On a hit fills the record and answers true. */
bool examine_page(fz_context *ctx, pdf_document *doc, int index, int num, const int *kids,
                  size_t kid_count, SignatureResult *rec)
{
    volatile bool hit = false;
    pdf_page *volatile page = nullptr;
    fz_try(ctx)
    {
        page = pdf_load_page(ctx, doc, index);
        for (pdf_annot *w = pdf_first_widget(ctx, page); w && !hit; w = pdf_next_widget(ctx, w)) {
            int wnum = pdf_to_num(ctx, pdf_annot_obj(ctx, w));
            // Direct objects have number 0 and would match a field or kid that is a direct object
            // too.
            if (wnum <= 0)
                continue;
            bool match = wnum == num;
            for (size_t k = 0; !match && k < kid_count; k++)
                match = kids[k] == wnum;
            if (!match)
                continue;
            fz_rect r = pdf_bound_widget(ctx, w);
            rec->rect[0] = r.x0;
            rec->rect[1] = r.y0;
            rec->rect[2] = r.x1;
            rec->rect[3] = r.y1;
            rec->page = index;
            // A widget needs at least 2 units in both directions to count as visible: 1.5 by 40
            // does not. An invisible widget is still a hit, so its page and rectangle are
            // recorded.
            int visible = (r.x1 - r.x0) >= 2.0f && (r.y1 - r.y0) >= 2.0f;
            if (pdf_annot_flags(ctx, w) & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW))
                visible = 0;
            rec->visible = visible;
            hit = true;
        }
    }
    fz_always(ctx)
        fz_drop_page(ctx, (fz_page *)page);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        hit = false;
    }
    return hit;
}

/* Reads a stream whole; null on error. */
fz_buffer *load_stream(fz_context *ctx, pdf_obj *stream)
{
    fz_buffer *volatile buf = nullptr;
    fz_try(ctx)
    {
        // An object that is not a stream gives null without raising an error.
        if (pdf_is_stream(ctx, stream))
            buf = pdf_load_stream(ctx, stream);
    }
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        buf = nullptr;
    }
    return buf;
}

/* Contents and covered bytes of a document timestamp; false on an engine
 * error. */
bool read_timestamp_bytes(fz_context *ctx, pdf_document *doc, pdf_obj *field, char **token,
                          size_t *token_len, fz_buffer **covered)
{
    // Works for any signature field, and cms_digest_state relies on it too. The outputs are set
    // one by one, so after a failure the token may already be allocated; the caller must start
    // with null pointers and free both whatever the answer.
    volatile bool ok = true;
    fz_stream *volatile stm = nullptr;
    fz_try(ctx)
    {
        char *contents = nullptr;
        *token_len = pdf_signature_contents(ctx, doc, field, &contents);
        *token = contents;
        // This stream delivers just the bytes inside the field's byte ranges, one range after the
        // other, which is what the signature's digest is computed over.
        stm = pdf_signature_hash_bytes(ctx, doc, field);
        *covered = fz_read_all(ctx, stm, 0);
    }
    fz_always(ctx)
        fz_drop_stream(ctx, stm);
    fz_catch(ctx)
    {
        fz_report_error(ctx);
        ok = false;
    }
    return ok;
}

// Copies the bytes and leaves the buffer to the caller. A null buffer gives an empty vector.
std::vector<uint8_t> buffer_bytes(fz_context *ctx, fz_buffer *buf)
{
    unsigned char *data = nullptr;
    size_t len = buf ? fz_buffer_storage(ctx, buf, &data) : 0;
    return std::vector<uint8_t>(data, data + len);
}

/* ---- the walks ---- */

struct WalkAState {
    // Counts visits over the whole walk, not per branch, so a very wide tree is bounded as well as
    // a deep one.
    int32_t visits = 0;
    std::set<int> visited;
};

// Depth-first search that stops at the first signed field. Any value dictionary counts, whatever
// its Type, so a document holding only document timestamps answers true.
bool walk_a(fz_context *ctx, pdf_obj *field, int depth, WalkAState *st)
{
    if (!field || depth >= SIGVAL_MAX_DEPTH)
        return false;
    if (++st->visits > SIGVAL_MAX_VISITS)
        return false;
    if (!pdf_is_dict(ctx, field))
        return false;
    int num = pdf_to_num(ctx, field);
    // Meeting an object number twice means a cycle or a shared kid. Direct objects have no number
    // to remember and are bounded by the depth and visit limits alone.
    if (num > 0 && !st->visited.insert(num).second)
        return false;
    if (is_sig_type(ctx, field) && field_value(ctx, field))
        return true;
    pdf_obj *kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; i++)
        if (walk_a(ctx, pdf_array_get(ctx, kids, i), depth + 1, st))
            return true;
    return false;
}

// The pointers are borrowed from the caller of the walk; only the visit count belongs to this
// state, and it is separate from the one in SigValidator.
struct WalkBState {
    fz_context *ctx;
    pdf_document *doc;
    X509_STORE *tsa_store;
    std::vector<DocTimestamp> *out;
    int32_t visits = 0;
};

// Collects only the timestamps whose token verifies against the given store. There is no visited
// set: depth and visit limits end a cycle, and a timestamp met twice cannot change the earliest
// time that sigval_validate_field looks for.
void walk_b(pdf_obj *field, int depth, WalkBState *st)
{
    fz_context *ctx = st->ctx;
    if (!field || depth >= SIGVAL_MAX_DEPTH)
        return;
    if (++st->visits > SIGVAL_MAX_VISITS)
        return;
    if (!pdf_is_dict(ctx, field))
        return;
    if (st->out->size() >= SIGVAL_MAX_DOC_TIMESTAMPS)
        return;
    if (is_sig_type(ctx, field) && value_is_doc_timestamp(ctx, field_value(ctx, field))) {
        std::vector<uint8_t> token, covered;
        int64_t signed_length = 0;
        if (!sigval_doc_timestamp_data(ctx, st->doc, field, &token, &covered, &signed_length))
            return;
        TimestampCheck check = tsp_verify_token(token.data(), token.size(), covered.data(),
                                                covered.size(), st->tsa_store);
        // The length is kept with the time because a timestamp vouches only for signatures that
        // lie within the bytes it covers. A token that fails is left out, and the field's kids are
        // not searched in either case.
        if (check.valid)
            st->out->push_back(DocTimestamp{signed_length, check.gen_time});
        return;
    }
    pdf_obj *kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; i++)
        walk_b(pdf_array_get(ctx, kids, i), depth + 1, st);
}

void walk_c(SigValidator *v, pdf_obj *field, int depth)
{
    fz_context *ctx = v->ctx;
    if (!field || depth >= SIGVAL_MAX_DEPTH)
        return;
    // This test before each field is what keeps sigval_validate_field, which writes at
    // results[count] without looking, inside the array.
    if (v->count >= v->capacity || v->count >= SIGNATURE_MAX_RESULTS)
        return;
    if (++v->visits > SIGVAL_MAX_VISITS)
        return;
    if (!pdf_is_dict(ctx, field))
        return;
    int num = pdf_to_num(ctx, field);
    if (num > 0 && !v->visited.insert(num).second)
        return;
    if (is_sig_type(ctx, field) && value_is_signature(ctx, field_value(ctx, field))) {
        // The walk does not go below a signed field: its kids inherit the same V and would each
        // give another record for one signature.
        sigval_validate_field(v, field);
        return;
    }
    pdf_obj *kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; i++)
        walk_c(v, pdf_array_get(ctx, kids, i), depth + 1);
}

/* The DSS arrays into the run's evidence. */
void read_dss(fz_context *ctx, pdf_document *doc, RevocationEvidence *ev)
{
    pdf_obj *dss = catalog_dss(ctx, doc);
    if (!pdf_is_dict(ctx, dss))
        return;
    // The loop index selects both the key and the evidence routine, so the order here must match
    // the branches below.
    static const char *const keys[] = {"Certs", "OCSPs", "CRLs"};
    for (int k = 0; k < 3; k++) {
        pdf_obj *array = pdf_dict_gets(ctx, dss, keys[k]);
        int n = std::min(pdf_array_len(ctx, array), SIGVAL_MAX_DSS_ENTRIES);
        for (int i = 0; i < n; i++) {
            std::vector<uint8_t> bytes = sigval_stream_bytes(ctx, pdf_array_get(ctx, array, i));
            // An entry that is unreadable or empty is skipped, and the remaining ones are still
            // used.
            if (bytes.empty())
                continue;
            if (k == 0)
                evidence_add_cert(ev, bytes.data(), bytes.size());
            else if (k == 1)
                evidence_add_ocsp(ev, bytes.data(), bytes.size());
            else
                evidence_add_crl(ev, bytes.data(), bytes.size());
        }
    }
}


// The offset just past the range: offset 300 and length 50 give 350.
int64_t range_end(const fz_range &r)
{
    return r.offset + (int64_t)r.length;
}

/* Whether an end-of-file marker lies within [offset, end): the revision that
 * began before `offset` ends inside those bytes. Read in pieces that overlap
 * by the marker's length less one. */
bool eof_marker_within(fz_context *ctx, pdf_document *doc, int64_t offset, int64_t end)
{
    constexpr int64_t PIECE = 64 * 1024;
    static const char MARKER[] = "%%EOF";
    constexpr int64_t MARKER_LEN = sizeof MARKER - 1;
    // Pieces of 65536 bytes advance by 65532. A marker starting at byte 65533 is cut by the end of
    // the first piece, but the second starts at 65532 and holds it whole.
    for (int64_t at = offset; at + MARKER_LEN <= end; at += PIECE - (MARKER_LEN - 1)) {
        fz_buffer *buf = mdp_read_file_range(ctx, doc, at, std::min(PIECE, end - at));
        if (!buf)
            return false;
        unsigned char *data = nullptr;
        size_t len = fz_buffer_storage(ctx, buf, &data);
        bool found = len >= (size_t)MARKER_LEN
                     && std::search(data, data + len, MARKER, MARKER + MARKER_LEN) != data + len;
        fz_drop_buffer(ctx, buf);
        if (found)
            return true;
        // Fewer bytes than requested means there is nothing further to read, so the search ends.
        if ((int64_t)len < std::min(PIECE, end - at))
            return false;
    }
    return false;
}

/* Whether the ranges are in order, do not overlap, start at the file's first
 * byte, end within it, leave out nothing but hex strings and reach the end of the revision
 * that holds the signature. A single range cannot leave out the signature's
 * own contents, so it never covers that revision; more ranges than are read
 * cannot be checked. */
bool ranges_sound(fz_context *ctx, pdf_document *doc, const FieldFacts &f)
{
    int n = f.range_count;
    if (n < 2 || n > SIGVAL_MAX_RANGES)
        return false;
    // Has to come before the gap test, so that no gap length is negative. Ranges that touch pass
    // here but fail below, since a gap of 0 bytes cannot hold a hex string.
    for (int i = 1; i < n; i++)
        if (f.ranges[i].offset < range_end(f.ranges[i - 1]))
            return false;
    if (f.ranges[0].offset != 0 || range_end(f.ranges[n - 1]) > doc->file_size)
        return false;
    for (int i = 1; i < n; i++) {
        // With ranges (0, 100) and (300, 50), the 200 bytes from 100 up to 300 must be one hex
        // string.
        int64_t gap_start = range_end(f.ranges[i - 1]);
        if (!gap_is_hex_string(ctx, doc, gap_start, f.ranges[i].offset - gap_start))
            return false;
    }
    // Only the last range is searched: the signature's revision has to end after the signature's
    // contents, so a marker in an earlier range proves nothing.
    return eof_marker_within(ctx, doc, f.ranges[n - 1].offset, range_end(f.ranges[n - 1]));
}

/* The digest state of the field's signature read as CMS: the engine's reader
 * knows only PKCS#7 signers named by issuer and serial number, and gives
 * extendable-output digests the wrong length. */
int32_t cms_digest_state(fz_context *ctx, pdf_document *doc, pdf_obj *field,
                         SigUnverifiedReason *unknown_reason)
{
    // Contents and covered bytes are read afresh into memory here, so the cost grows with the
    // signed length; the caller asks only when the engine did not report an intact digest.
    std::vector<uint8_t> contents, covered;
    int64_t signed_length = 0;
    *unknown_reason = SIG_REASON_UNREADABLE;
    if (!sigval_doc_timestamp_data(ctx, doc, field, &contents, &covered, &signed_length))
        return SIGVAL_DIGEST_UNKNOWN;
    // Only Intact and Changed give a definite state. Mismatch and Unsupported both end as unknown
    // and differ in the reason alone; other results keep the reason set above. The reason means
    // something only when the state is unknown.
    switch (sigval_cms_signed_digest(contents.data(), contents.size(), covered.data(),
                                     covered.size())) {
    case SignedDigest::Intact:
        return SIGVAL_DIGEST_INTACT;
    case SignedDigest::Changed:
        return SIGVAL_DIGEST_CHANGED;
    case SignedDigest::Mismatch:
        *unknown_reason = SIG_REASON_VALUE;
        return SIGVAL_DIGEST_UNKNOWN;
    case SignedDigest::Unsupported:
        *unknown_reason = SIG_REASON_ALGORITHM;
        return SIGVAL_DIGEST_UNKNOWN;
    default:
        return SIGVAL_DIGEST_UNKNOWN;
    }
}

} // namespace

/* ---- public engine helpers ---- */

int64_t sigval_signed_length(fz_context *ctx, pdf_document *doc, pdf_obj *field)
{
    // Filled only when the count fits, so the count has to be tested before the array is read.
    fz_range ranges[SIGVAL_MAX_RANGES];
    int n = read_byte_ranges(ctx, doc, field, ranges);
    if (n < 1 || n > SIGVAL_MAX_RANGES)
        return 0;
    // Takes the largest end, not that of the last range, because the order of the ranges is not
    // checked here. (0, 100) and (300, 50) give 350; 0 stands for no usable length.
    int64_t end = 0;
    for (int i = 0; i < n; i++)
        end = std::max(end, range_end(ranges[i]));
    return end;
}

// An engine error, an object that is not a stream and an empty stream all give an empty vector.
std::vector<uint8_t> sigval_stream_bytes(fz_context *ctx, pdf_obj *stream)
{
    fz_buffer *buf = load_stream(ctx, stream);
    if (!buf)
        return {};
    std::vector<uint8_t> bytes = buffer_bytes(ctx, buf);
    fz_drop_buffer(ctx, buf);
    return bytes;
}

// The caller owns the verifier and releases it with pdf_drop_verifier.
pdf_pkcs7_verifier *sigval_new_verifier(fz_context *ctx)
{
    return new_verifier(ctx);
}

// Writes the three outputs only on success; on failure they keep what the caller put there. Also
// serves ordinary signatures, for which the token is the signature's contents.
bool sigval_doc_timestamp_data(fz_context *ctx, pdf_document *doc, pdf_obj *field,
                               std::vector<uint8_t> *token, std::vector<uint8_t> *covered,
                               int64_t *signed_length)
{
    char *raw_token = nullptr;
    size_t token_len = 0;
    fz_buffer *raw_covered = nullptr;
    bool ok = read_timestamp_bytes(ctx, doc, field, &raw_token, &token_len, &raw_covered);
    int64_t length = ok ? sigval_signed_length(ctx, doc, field) : 0;
    ok = ok && raw_token && token_len >= 1 && token_len <= SIGVAL_MAX_CONTENTS && length > 0;
    if (ok) {
        token->assign((const uint8_t *)raw_token, (const uint8_t *)raw_token + token_len);
        *covered = buffer_bytes(ctx, raw_covered);
        *signed_length = length;
    }
    // Reached on success and failure alike, since a failed read may have allocated one of the two.
    // Both calls accept null.
    fz_free(ctx, raw_token);
    fz_drop_buffer(ctx, raw_covered);
    return ok;
}

// Tries the page named by the field's P entry first, then scans from the first page on. The budget
// is shared by all fields of a run, so that many fields without a usable P cannot each load the
// whole document.
void sigval_find_widget(fz_context *ctx, pdf_document *doc, pdf_obj *field,
                        SignatureResult *rec, int32_t *page_budget)
{
    rec->page = -1;
    rec->visible = 0;
    // The field and its widget may be one object, or the widgets may be separate kids, so both the
    // field's number and its kids' numbers are candidates.
    int num = pdf_to_num(ctx, field);
    pdf_obj *kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
    std::vector<int> kid_nums;
    int nkids = pdf_array_len(ctx, kids);
    for (int i = 0; i < nkids; i++)
        kid_nums.push_back(pdf_to_num(ctx, pdf_array_get(ctx, kids, i)));

    pdf_obj *page_obj = pdf_dict_get(ctx, field, PDF_NAME(P));
    if (!page_obj)
        page_obj = pdf_dict_get(ctx, pdf_array_get(ctx, kids, 0), PDF_NAME(P));
    if (page_obj) {
        int index = lookup_page_number(ctx, doc, page_obj);
        // The named page is examined even when the budget is used up; the charge just never takes
        // the budget below 0.
        if (index >= 0) {
            if (*page_budget > 0)
                (*page_budget)--;
            if (examine_page(ctx, doc, index, num, kid_nums.data(), kid_nums.size(), rec))
                return;
        }
    }
    int count = count_pages(ctx, doc);
    count = std::min(count, SIGVAL_PAGE_BUDGET);
    // A page count of -1 ends the loop at once. If no page holds a widget of the field, the record
    // keeps page -1 and stays invisible.
    for (int i = 0; i < count && *page_budget > 0; i++) {
        (*page_budget)--;
        if (examine_page(ctx, doc, i, num, kid_nums.data(), kid_nums.size(), rec))
            return;
    }
}

/* ---- walks ---- */

bool sigval_walk_has_signature(fz_context *ctx, pdf_obj *fields)
{
    // One state for all top-level fields, so the visit limit and the visited set apply to the
    // whole form.
    WalkAState st;
    int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n; i++)
        if (walk_a(ctx, pdf_array_get(ctx, fields, i), 0, &st))
            return true;
    return false;
}

void sigval_walk_doc_timestamps(fz_context *ctx, pdf_document *doc, pdf_obj *fields,
                                X509_STORE *tsa_store, std::vector<DocTimestamp> *doc_timestamps)
{
    // The initialisers follow the order of the members; visits is left to its default of 0.
    WalkBState st{ctx, doc, tsa_store, doc_timestamps};
    int n = pdf_array_len(ctx, fields);
    for (int i = 0; i < n; i++)
        walk_b(pdf_array_get(ctx, fields, i), 0, &st);
}

// Records are appended in the order in which the form lists its fields. Limits and visited objects
// live in v, so a second call on the same validator would continue from them.
void sigval_walk_signatures(SigValidator *v, pdf_obj *fields)
{
    int n = pdf_array_len(v->ctx, fields);
    for (int i = 0; i < n; i++)
        walk_c(v, pdf_array_get(v->ctx, fields, i), 0);
}

// Answers from the form's structure alone, with no cryptographic work, and is therefore a cheap
// test before loading trust lists. A null context or document gives false.
bool sigval_document_has_signatures(fz_context *ctx, pdf_document *doc)
{
    if (!ctx || !doc)
        return false;
    return sigval_walk_has_signature(ctx, field_list(ctx, doc));
}

/* ---- one field ---- */

void sigval_validate_field(SigValidator *v, pdf_obj *field)
{
    // Appends exactly one record, even when the field cannot be read. The caller must have made
    // sure that results[count] exists, as walk_c does.
    fz_context *ctx = v->ctx;
    SignatureResult rec;
    // Zeroing also leaves every text field as an empty, terminated string, whichever of the steps
    // below are skipped.
    memset(&rec, 0, sizeof rec);
    rec.verdict = SIG_UNVERIFIABLE;
    rec.cert_status = CERT_UNCHECKED;
    rec.page = -1;

    FieldFacts facts;
    memset(&facts, 0, sizeof facts);
    // Set apart from the zeroing above, so that an engine error before the digest check cannot
    // pass for a digest result.
    facts.digest_state = SIGVAL_DIGEST_UNKNOWN;

    bool read = read_field_facts(ctx, v->doc, v->verifier, field, &rec, &facts);
    /* Why the signature is not verifiable, should it end so: the first cause
     * found in the order of SigUnverifiedReason. */
    SigUnverifiedReason reason = SIG_REASON_UNREADABLE;
    if (read && facts.sha1)
        reason = SIG_REASON_ALGORITHM;
    /* The engine refuses some ranges outright (past the end of the file):
     * they are still what is wrong. */
    if (!read) {
        // Only the reason depends on these ranges: with read false the verdict stays
        // SIG_UNVERIFIABLE whatever they contain.
        facts.range_count = declared_byte_ranges(ctx, field, facts.ranges);
        if (facts.range_count >= 1 && !ranges_sound(ctx, v->doc, facts))
            reason = SIG_REASON_COVERAGE;
    }
    /* The engine's "changed" is trusted only where OpenSSL, computing the
     * digest the signature names, agrees. */
    if (read && !facts.sha1 && facts.digest_state != SIGVAL_DIGEST_INTACT)
        facts.digest_state = cms_digest_state(ctx, v->doc, field, &reason);
    /* A detached signature signs the byte ranges only: content carried inside
     * it would be what the digest was checked against. */
    if (read && facts.detached
        && sigval_cms_encapsulates((const unsigned char *)facts.contents, facts.contents_len)) {
        // Overrides even an intact digest.
        facts.digest_state = SIGVAL_DIGEST_UNKNOWN;
        reason = SIG_REASON_ENCAPSULATED;
        text_copy_capped(rec.change_text, sizeof rec.change_text, _(SIGVAL_MESSAGE_ENCAPSULATED));
    }
    if (read) {
        if (ranges_sound(ctx, v->doc, facts)) {
            rec.digest_ok = facts.digest_state == SIGVAL_DIGEST_INTACT ? 1 : 0;
        } else {
            // Unsound ranges also override an intact digest. This assignment comes last, so
            // coverage replaces any reason found earlier.
            facts.digest_state = SIGVAL_DIGEST_UNKNOWN;
            reason = SIG_REASON_COVERAGE;
        }
        facts.signed_length = sigval_signed_length(ctx, v->doc, field);
        sigval_find_widget(ctx, v->doc, field, &rec, &v->page_budget);
    }

    if (read) {
        /* Changes after signing. */
        if (facts.digest_state == SIGVAL_DIGEST_INTACT && facts.signed_length > 0) {
            // Runs only for an intact digest over sound ranges, since otherwise the signed length
            // would not mark a revision to compare with. The message stored for encapsulated
            // content is therefore not overwritten here.
            ChangeAnalysis analysis =
                mdp_analyze_changes(ctx, v->doc, field, facts.signed_length);
            mdp_copy_to_result(analysis, &rec);
        }

        const unsigned char *contents = (const unsigned char *)facts.contents;
        size_t len = facts.contents_len;
        TrustClass trust_class = TRUST_CLASS_NONE;
        if (!contents || len == 0) {
            rec.cert_status = CERT_UNCHECKED;
            rec.declared_time = 0;
            ERR_clear_error();
        } else {
            if (len > SIGVAL_MAX_CONTENTS) {
                rec.cert_status = CERT_UNCHECKED;
                rec.declared_time = 0;
            } else {
                int64_t declared = 0;
                // First check, without a proof time; it also fetches the time the signer declares.
                // An expired certificate gets a second chance below.
                rec.cert_status = sigval_check_signer_cert(v->trust, contents, len, 0, &declared,
                                                           &trust_class);
                rec.declared_time = declared;
            }

            const unsigned char *p = contents;
            // d2i moves the pointer it is given, so it gets the copy p, and facts.contents still
            // points to the start when it is freed. The length is capped because the parameter is
            // a long, which may be narrower than size_t.
            CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, (long)std::min(len, (size_t)LONG_MAX)));
            // A failed parse leaves entries in OpenSSL's error queue for this thread; clearing
            // them keeps later calls from reporting stale errors.
            ERR_clear_error();
            if (cms) {
                /* The engine names only signers given by issuer and serial. */
                if (!rec.signer_cn[0])
                    text_copy_capped(rec.signer_cn, sizeof rec.signer_cn,
                                     sigval_cms_signer_cn(cms.get()).c_str());
                int64_t proof = 0;
                TimestampCheck ts = tsp_check_signature_timestamp(cms.get(), v->tsa_store);
                if (ts.valid) {
                    proof = ts.gen_time;
                    text_copy_capped(rec.tsa_name, sizeof rec.tsa_name, ts.tsa_name.c_str());
                }
                // Looks for the earliest proven time. For a signature ending at byte 350 with its
                // own timestamp at time 1000, a document timestamp covering 900 bytes at time 800
                // moves the proof to 800, while one covering 300 bytes is ignored.
                for (const DocTimestamp &d : v->doc_timestamps)
                    if (d.covered_length >= facts.signed_length && (proof == 0 || d.gen_time < proof))
                        proof = d.gen_time;
                rec.proof_time = proof;

                // A certificate that has expired by now may have been valid when the signature
                // provably existed, so it is checked once more at that time. Anything but CERT_OK
                // leaves the first status in place.
                if (rec.cert_status == CERT_EXPIRED && proof != 0) {
                    TrustClass at_proof = TRUST_CLASS_NONE;
                    CertStatus again =
                        sigval_check_signer_cert(v->trust, contents, len, proof, nullptr, &at_proof);
                    if (again == CERT_OK) {
                        rec.cert_status = CERT_OK;
                        rec.verified_at_proof = 1;
                        // The class has to come from the check that succeeded, not from the first
                        // one.
                        trust_class = at_proof;
                    }
                }

                if (rec.cert_status == CERT_OK && v->trust) {
                    // Must come before the revocation check, which reads this evidence. The
                    // evidence belongs to the run, so what one signature carries stays there for
                    // the fields after it.
                    evidence_add_adobe_revinfo(cms.get(), &v->evidence);
                    // Revocation is looked at only for an accepted certificate. The proof time is
                    // passed as the checking time only when the certificate was accepted at that
                    // time; otherwise 0 is passed, while the proof itself always goes along.
                    RevocationCheck rc = revo_check_signature(
                        cms.get(), v->trust->store, rec.verified_at_proof ? proof : 0, proof,
                        &v->evidence, v->online_allowed != 0);
                    rec.revocation_time = rc.time;
                    // A source other than the two named ones is stored as none.
                    rec.revocation_source = rc.source == REVOCATION_SOURCE_ONLINE
                                                ? REVOCATION_SOURCE_ONLINE
                                                : rc.source == REVOCATION_SOURCE_EMBEDDED
                                                      ? REVOCATION_SOURCE_EMBEDDED
                                                      : REVOCATION_SOURCE_NONE;
                    text_copy_capped(rec.revocation_authority, sizeof rec.revocation_authority,
                                     rc.authority.c_str());
                    rec.online_tried = rc.online_tried ? 1 : 0;
                    // Only REVOCATION_REVOKED takes the certificate's acceptance away and so leads
                    // to SIG_CERT_PROBLEM. A later revocation is recorded but leaves the status
                    // alone, and an unexpected state counts as unchecked.
                    switch (rc.state) {
                    case REVOCATION_UNCHECKED:
                    case REVOCATION_GOOD:
                    case REVOCATION_REVOKED_LATER:
                        rec.revocation_state = rc.state;
                        break;
                    case REVOCATION_REVOKED:
                        rec.revocation_state = REVOCATION_REVOKED;
                        rec.cert_status = CERT_REVOKED;
                        break;
                    default:
                        rec.revocation_state = REVOCATION_UNCHECKED;
                        break;
                    }
                }
            }
        }

        rec.online_allowed = v->online_allowed;
        // Has to follow the revocation step, which may have turned CERT_OK into CERT_REVOKED; the
        // class is reported only for an accepted certificate.
        rec.trust_class = rec.cert_status == CERT_OK ? trust_class : TRUST_CLASS_NONE;
        // The digest is judged before the certificate: a changed document signed with an expired
        // certificate is SIG_ALTERED, not SIG_CERT_PROBLEM.
        if (facts.digest_state == SIGVAL_DIGEST_CHANGED)
            rec.verdict = SIG_ALTERED;
        else if (facts.digest_state != SIGVAL_DIGEST_INTACT)
            rec.verdict = SIG_UNVERIFIABLE;
        else if (rec.cert_status != CERT_OK)
            rec.verdict = SIG_CERT_PROBLEM;
        else
            rec.verdict = SIG_OK;
    } else {
        rec.verdict = SIG_UNVERIFIABLE;
    }
    rec.unverified_reason = rec.verdict == SIG_UNVERIFIABLE ? reason : SIG_REASON_NONE;

    // Needed on the failure path as well, where contents may be null; fz_free accepts that.
    fz_free(ctx, facts.contents);
    v->results[v->count] = rec;
    v->count++;
}

/* ---- the run ---- */

int sigval_validate_document(fz_context *ctx, pdf_document *doc, const TrustStore *trust,
                             const TrustStore *tsa, SignatureResult *results, int capacity)
{
    if (!ctx || !doc || !results || capacity <= 0)
        return 0;
    // Declared outside the inner block so that the store outlives the validator that points to it.
    X509StorePtr own_tsa;
    X509_STORE *tsa_store = tsa ? tsa->store : nullptr;
    if (!tsa_store) {
        // Without a store from the caller, timestamps are checked against an empty one.
        own_tsa.reset(X509_STORE_new());
        tsa_store = own_tsa.get();
    }

    int count = 0;
    {
        SigValidator v;
        v.ctx = ctx;
        v.doc = doc;
        v.trust = trust;
        v.results = results;
        // The smaller of the caller's array size and the general limit on results.
        v.capacity = std::min(capacity, SIGNATURE_MAX_RESULTS);
        v.tsa_store = tsa_store;
        // Stays 0 for the whole run, so revocation checks are told not to go online.
        v.online_allowed = 0;
        evidence_init(&v.evidence);

        pdf_obj *fields = field_list(ctx, doc);
        // Evidence and document timestamps have to be complete before sigval_walk_signatures,
        // since a timestamp later in the form can prove the time of a signature listed earlier.
        read_dss(ctx, doc, &v.evidence);
        sigval_walk_doc_timestamps(ctx, doc, fields, tsa_store, &v.doc_timestamps);

        v.verifier = sigval_new_verifier(ctx);
        if (v.verifier) {
            sigval_walk_signatures(&v, fields);
            pdf_drop_verifier(ctx, v.verifier);
            v.verifier = nullptr;
        }
        // Read before the validator goes out of scope. It stays 0 when no verifier could be made.
        count = v.count;
        evidence_free(&v.evidence);
    }
    return count;
}

int sigval_validate_document_tsa(fz_context *ctx, pdf_document *doc, const TrustStore *trust,
                                 const TrustStore *tsa, SignatureResult *results, int capacity)
{
    return sigval_validate_document(ctx, doc, trust, tsa, results, capacity);
}

int sigval_validate_document_no_tsa(fz_context *ctx, pdf_document *doc, const TrustStore *trust,
                                    SignatureResult *results, int capacity)
{
    return sigval_validate_document(ctx, doc, trust, nullptr, results, capacity);
}

CertStatus sigval_check_cms_signer(const TrustStore *trust, const unsigned char *contents,
                                   size_t length, int64_t *declared_time)
{
    return sigval_check_cms_signer_anchor(trust, contents, length, declared_time, nullptr);
}

// Checks the signer's certificate alone, with no document, digest or revocation involved. Both
// output pointers may be null.
CertStatus sigval_check_cms_signer_anchor(const TrustStore *trust, const unsigned char *contents,
                                          size_t length, int64_t *declared_time,
                                          TrustClass *trust_class)
{
    // The outputs are reset before the length test, so they hold defined values after an early
    // return too.
    if (declared_time)
        *declared_time = 0;
    if (trust_class)
        *trust_class = TRUST_CLASS_NONE;
    if (!contents || length < 1 || length > SIGVAL_MAX_CONTENTS)
        return CERT_UNCHECKED;
    return sigval_check_signer_cert(trust, contents, length, 0, declared_time, trust_class);
}

/* ---- the request ---- */

namespace {

/* Validation with a last guard: the engine calls that can raise run in
 * frames of their own, so no engine frame spans the run's C++ objects; an
 * EngineError or a failed allocation that escapes them leaves no records. */
int validate_guarded(fz_context *ctx, pdf_document *doc, const TrustStore *trust,
                     const TrustStore *tsa, SignatureResult *results, int capacity)
{
    // After an exception the count is lost, so records already written to the array are not
    // reported.
    try {
        return sigval_validate_document(ctx, doc, trust, tsa, results, capacity);
    } catch (const EngineError &) {
        return 0;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

} // namespace

void worker_handle_verify_signatures(const WorkerRequest *request, fz_document *fzdoc)
{
    WorkerResult *result = worker_result_new(WORKER_RESULT_SIGNATURES, request->doc_id);
    fz_context *ctx = worker_ctx();
    pdf_document *doc = pdf_specifics(ctx, fzdoc);
    // pdf_specifics gives null for a document that is not a PDF. An empty result is still posted,
    // so the request gets its answer.
    if (!doc) {
        worker_post_result(result);
        return;
    }

    const char *trust_dir = request->trust_dir;
    TrustStore *signer = trust_store_new();
    TrustStore *tsa = trust_store_new();
    // Without a folder, no anchors from disk are loaded. Anchors for timestamp authorities come
    // from its "tsa" subfolder and stay in a store of their own, apart from those for signers.
    if (trust_dir && *trust_dir) {
        trust_store_add_folder(signer, trust_dir);
        g_autofree gchar *tsa_dir = g_build_filename(trust_dir, "tsa", nullptr);
        trust_store_add_folder(tsa, tsa_dir);
    }
    // The EU lists are added only when some field is signed, which spares other documents that
    // work.
    if (sigval_document_has_signatures(ctx, doc)) {
        trust_store_add_eu_cas(signer);
        trust_store_add_eu_tsa(tsa);
    }

    g_autofree SignatureResult *work = g_new0(SignatureResult, SIGNATURE_MAX_RESULTS);
    int n = validate_guarded(ctx, doc, signer, tsa, work, SIGNATURE_MAX_RESULTS);
    // The stores can be released here because the run is over and its validator, which pointed to
    // them, no longer exists.
    trust_store_free(signer);
    trust_store_free(tsa);

    if (n > 0) {
        // Copies just the n filled records into memory that the result keeps; the full-size work
        // array is freed on return. With n = 0 the signatures are left as worker_result_new set
        // them.
        result->signatures = (SignatureResult *)g_memdup2(work, sizeof(SignatureResult) * (size_t)n);
        result->signature_count = n;
    }
    worker_post_result(result);
}

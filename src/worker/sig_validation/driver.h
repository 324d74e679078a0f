/* The worker-side entry of signature validation: the VERIFY_SIGNATURES
 * handler, the walk over a PDF's form fields and the validation of every
 * signed signature field into one SignatureResult record. Worker thread only;
 * nothing here goes online.
 *
 * Engine glue: every engine call sits in a small function with its own error
 * frame, so a malformed file ends the check of one field (or one read) and
 * never the worker. */
#pragma once

#include <openssl/x509.h>
#include <stddef.h>
#include <stdint.h>

#include <set>
#include <vector>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "common/text.h"
#include "worker/records.h"
#include "worker/sig_validation/revocation_evidence.h"

struct TrustStore;

/* Limits of one validation run. */
constexpr int SIGVAL_MAX_DEPTH = 17;             /* field levels 0 .. 16 */
constexpr int SIGVAL_MAX_VISITS = 8192;          /* field visits per walk */
constexpr int SIGVAL_PAGE_BUDGET = 500;          /* pages widget searches may load */
constexpr int SIGVAL_MAX_DOC_TIMESTAMPS = 64;
constexpr int SIGVAL_MAX_DSS_ENTRIES = 256;      /* per DSS array */
constexpr int SIGVAL_MAX_CONTENTS = 1024 * 1024; /* signature contents and tokens */
constexpr int SIGVAL_MAX_RANGES = 8;             /* byte-range pairs */

/* The engine's digest-check codes that the driver itself uses. */
constexpr int32_t SIGVAL_DIGEST_INTACT = 0;
constexpr int32_t SIGVAL_DIGEST_CHANGED = 3;
constexpr int32_t SIGVAL_DIGEST_UNKNOWN = 8;

/* Why a detached signature that carries its content is not verifiable. */
constexpr const char *SIGVAL_MESSAGE_ENCAPSULATED =
    N_("the signature declared detached carries the signed content");

/* One verified document timestamp. */
struct DocTimestamp {
    int64_t covered_length = 0; /* end of the bytes its ranges cover */
    int64_t gen_time = 0;       /* its token's generation time, Unix seconds */
};

/* The context of one validation run. */
struct SigValidator {
    fz_context *ctx = nullptr;
    pdf_document *doc = nullptr;
    const TrustStore *trust = nullptr;   /* signer anchors; may be null */
    pdf_pkcs7_verifier *verifier = nullptr;
    SignatureResult *results = nullptr;  /* the caller's array */
    int32_t capacity = 0;
    int32_t count = 0;                   /* records written */
    int32_t visits = 0;                  /* visits of the signature walk */
    int32_t page_budget = SIGVAL_PAGE_BUDGET;
    X509_STORE *tsa_store = nullptr;
    std::vector<DocTimestamp> doc_timestamps;
    RevocationEvidence evidence;
    uint8_t online_allowed = 0;          /* always 0 */
    std::set<int> visited;               /* object numbers of fields walked */
};

/* Validates every signed signature field into results[0 ..], at most
 * min(capacity, 64) records; returns the number written. trust and tsa may be
 * null. */
int sigval_validate_document(fz_context *ctx, pdf_document *doc, const TrustStore *trust,
                             const TrustStore *tsa, SignatureResult *results, int capacity);
/* The same call. */
int sigval_validate_document_tsa(fz_context *ctx, pdf_document *doc, const TrustStore *trust,
                                 const TrustStore *tsa, SignatureResult *results, int capacity);
/* Without timestamping anchors. */
int sigval_validate_document_no_tsa(fz_context *ctx, pdf_document *doc, const TrustStore *trust,
                                    SignatureResult *results, int capacity);

/* Whether some field under Root/AcroForm/Fields is a signature field with a
 * value dictionary. */
bool sigval_document_has_signatures(fz_context *ctx, pdf_document *doc);

/* The end of the signed bytes (largest offset + length of the field's byte
 * ranges); 0 without ranges, with more than 8, or on an engine error. */
int64_t sigval_signed_length(fz_context *ctx, pdf_document *doc, pdf_obj *field);

/* Fills page, rect and visible of the record from the field's widget, taking
 * loaded pages from *page_budget. */
void sigval_find_widget(fz_context *ctx, pdf_document *doc, pdf_obj *field,
                        SignatureResult *record, int32_t *page_budget);

/* A signature's contents (a document timestamp's token) and the bytes its
 * ranges cover. True only when the token is 1 byte .. 1 MiB and the signed
 * length is above 0; engine errors give false. */
bool sigval_doc_timestamp_data(fz_context *ctx, pdf_document *doc, pdf_obj *field,
                               std::vector<uint8_t> *token, std::vector<uint8_t> *covered,
                               int64_t *signed_length);

/* The decoded contents of a stream object; empty on error or without a
 * stream. */
std::vector<uint8_t> sigval_stream_bytes(fz_context *ctx, pdf_obj *stream);

/* The engine's PKCS#7 verifier (drop with pdf_drop_verifier), or null. */
pdf_pkcs7_verifier *sigval_new_verifier(fz_context *ctx);

/* The three field walks: A finds a signature, B gathers verified document
 * timestamps into doc_timestamps, C validates signed fields into the
 * validator's results. Each starts at depth 0 on every entry of `fields`. */
bool sigval_walk_has_signature(fz_context *ctx, pdf_obj *fields);
void sigval_walk_doc_timestamps(fz_context *ctx, pdf_document *doc, pdf_obj *fields,
                                X509_STORE *tsa_store, std::vector<DocTimestamp> *doc_timestamps);
void sigval_walk_signatures(SigValidator *v, pdf_obj *fields);

/* Validates one signed field into results[count] and advances count. */
void sigval_validate_field(SigValidator *v, pdf_obj *field);

/* Signer checks of raw contents; out-values are cleared first, and data that
 * is absent or not 1 byte .. 1 MiB answers CERT_UNCHECKED. */
CertStatus sigval_check_cms_signer(const TrustStore *trust, const unsigned char *contents,
                                   size_t length, int64_t *declared_time);
CertStatus sigval_check_cms_signer_anchor(const TrustStore *trust, const unsigned char *contents,
                                          size_t length, int64_t *declared_time,
                                          TrustClass *trust_class);

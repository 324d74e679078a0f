/* Signed PDFs made at test time: real CMS signatures over the byte ranges of
 * a prepared signature field (fixtures_sig_changes.h) with the test PKI
 * (fixtures_sig_pki.h), further signatures and document timestamps in later
 * revisions, a DSS in an incremental update, and damaged byte ranges.
 *
 *   PreparedSig p = sigpdf_prepare_signed("a.pdf", test_pki().signer);
 *   PreparedSig q = sigpdf_add_field(p.path, "b.pdf", SigFieldSpec{});
 *   sigpdf_sign(q, test_pki().signer);
 *   std::string c = sigpdf_add_dss(q.path, "c.pdf", certs, ocsps, crls);
 */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "fixtures_sig_changes.h"
#include "fixtures_sig_pki.h"

/* Signs a prepared field in place: a detached CMS of `signer` over the bytes
 * its ranges cover. */
void sigpdf_sign(const PreparedSig &prepared, const PkiCert &signer, const SignOptions &options = {});

/* Writes a document timestamp into a prepared field: a token of `tsa` over
 * the bytes its ranges cover, generated at now + gen_offset. */
void sigpdf_timestamp(const PreparedSig &prepared, const PkiCert &tsa, int64_t gen_offset = 0);

/* fixture_sig_prepare followed by sigpdf_sign. */
PreparedSig sigpdf_prepare_signed(const std::string &name, const PkiCert &signer,
                                  const SignOptions &options = {},
                                  const SigPrepareOptions &prepare = {});

/* A new signature field appended in an incremental update of src (written to
 * dst_name in fixture_dir()): the field (a widget on the page), its value
 * with ranges over the whole new file but its Contents, the AcroForm's Fields
 * and the page's Annots extended. */
struct SigFieldSpec {
    std::string name = "Signature2";
    bool doc_timestamp = false; /* /Type /DocTimeStamp, SubFilter ETSI.RFC3161 */
    std::string sub_filter = "adbe.pkcs7.detached";
    size_t contents_capacity = 8192;
    double rect[4] = {150, 20, 250, 60};
};
PreparedSig sigpdf_add_field(const std::string &src, const std::string &dst_name,
                             const SigFieldSpec &spec);

/* A DSS appended in an incremental update: each item a stream in Certs, OCSPs
 * or CRLs, the catalog (as fixture_sig_object writes it for `prepare`) with a
 * /DSS entry. */
std::string sigpdf_add_dss(const std::string &src, const std::string &dst_name,
                           const std::vector<Der> &certs, const std::vector<Der> &ocsps,
                           const std::vector<Der> &crls, const SigPrepareOptions &prepare = {});

/* Rewrites the prepared field's /ByteRange in place (the text keeps its
 * width), e.g. to ranges that overlap, pass the end of the file or leave bytes
 * out. */
void sigpdf_set_byte_range(const PreparedSig &prepared, int64_t a, int64_t b, int64_t c, int64_t d);
/* The same with any number of values (offset, length pairs). */
void sigpdf_set_byte_ranges(const PreparedSig &prepared, const std::vector<int64_t> &ranges);

/* The bytes of a file that the ranges (offset, length pairs) cover. */
std::string sigpdf_range_bytes(const std::string &path, const std::vector<int64_t> &ranges);

/* Signs whatever bytes the given ranges cover into the prepared Contents. */
void sigpdf_sign_ranges(const PreparedSig &prepared, const std::vector<int64_t> &ranges,
                        const PkiCert &signer, const SignOptions &options = {});

/* Flips one byte of a file at offset (an altered byte after signing). */
void sigpdf_flip_byte(const std::string &path, int64_t offset);

/* The offset of the first occurrence of text in the file (-1 when absent). */
int64_t sigpdf_find(const std::string &path, const std::string &text);

/* A document with one signature, two more signatures in later revisions and
 * a DSS holding the OCSP answers and CRLs for all three signers' chains: the
 * "three signatures and a DSS" case. */
std::string sigpdf_three_signatures_with_dss(const std::string &name);

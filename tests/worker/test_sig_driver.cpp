/* VERIFY_SIGNATURES on a real worker over signed PDFs made at test time, with
 * a trust folder written by the test (the test root for signers, the test TSA
 * root in its "tsa" subfolder). */
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <openssl/pem.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_sig_pdf.h"
#include "worker/sig_validation/change_rules.h"
#include "worker/sig_validation/driver.h"
#include "worker/sig_validation/trust_store.h"
#include "worker/worker_harness.h"

namespace {

// One day in the unit of pki_now(), which the rows treat as seconds. The rows use it for offsets
// from now: -60 * D is sixty days ago.
const int64_t D = PKI_DAY;

// It returns void because ASSERT_NE leaves a function with a plain return. A failed open therefore
// ends this helper but not its caller, which carries on without the file.
void write_pem(const std::string &path, X509 *cert)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, cert);
    fclose(f);
}

/* The folder the user would fill: the test root, and the TSA root in tsa/. */
const std::string &trust_folder()
{
    // The path is kept for the whole run, so the two root files are written on the first call and
    // later calls return the same folder.
    static std::string dir;
    if (dir.empty()) {
        dir = fixture_dir() + "/sig-driver-trust";
        // Creating "tsa" creates its parent as well. Both must exist before write_pem(), as
        // fopen() makes no directories.
        g_mkdir_with_parents((dir + "/tsa").c_str(), 0700);
        write_pem(dir + "/root.pem", test_pki().root.x509());
        write_pem(dir + "/tsa/tsa-root.pem", test_pki().tsa_root.x509());
    }
    return dir;
}

// One document to verify. The flag defaults to true so that a row can be written as {path}; false
// leaves the request without a trust folder.
struct Job {
    std::string path;
    bool with_folder = true;
};

/* Opens every document on one worker, verifies each and returns the records
 * per job, in job order. */
std::vector<std::vector<SignatureResult>> verify(const std::vector<Job> &jobs)
{
    WorkerHarness h;
    for (size_t i = 0; i < jobs.size(); i++) {
        // Document ids are the job index plus one, so job 0 travels as document 1. The loop over
        // the results turns this back.
        h.push_open((int32_t)i + 1, jobs[i].path);
        WorkerRequest *r = h.push(VERIFY_SIGNATURES, (int32_t)i + 1);
        if (jobs[i].with_folder)
            r->trust_dir = g_strdup(trust_folder().c_str());
    }
    // The queue is closed with quit() before the results are read, so the count below covers every
    // request pushed above.
    h.quit();
    std::vector<std::vector<SignatureResult>> out(jobs.size());
    std::vector<WorkerResult *> results = h.results_of(WORKER_RESULT_SIGNATURES);
    EXPECT_EQ(results.size(), jobs.size());
    // Records are filed by document id and not by arrival, so the caller can index the answer with
    // its own job number. An id outside 1..jobs.size() is skipped, as it would index outside the
    // vector.
    for (WorkerResult *r : results) {
        if (r->doc_id < 1 || r->doc_id > (int32_t)jobs.size())
            continue;
        // An empty result must carry a null array, not a pointer to nothing. The assign() below
        // then gets an empty range and leaves an empty vector.
        if (r->signature_count == 0) {
            EXPECT_EQ(r->signatures, nullptr);
        }
        // The records are copied into the returned vectors because the harness is a local and is
        // gone once this function returns.
        out[(size_t)r->doc_id - 1].assign(r->signatures, r->signatures + r->signature_count);
    }
    return out;
}

// Compares times with a tolerance, since the clock moves on between taking `expected` and making
// the signature. Both bounds are exclusive: for an expected 1000, the values 881 to 1119 pass.
bool near(int64_t t, int64_t expected)
{
    return t > expected - 120 && t < expected + 120;
}

/* The signed document with one byte of its page content flipped. */
std::string altered(const std::string &path)
{
    // The offset lands on the "g" of "Signed": the parenthesis is at +0, "S" at +1, "i" at +2. One
    // byte is changed in place, so the length of the file and its offsets stay valid and the
    // digest is what fails. Call it after signing; the path returned is the one passed in.
    sigpdf_flip_byte(path, sigpdf_find(path, "(Signed page)") + 3);
    return path;
}

/* A prepared signature whose /ByteRange is set to `ranges` (of the prepared
 * file) and which then signs what they cover. */
std::string ranges_signed(const std::string &file,
                          const std::function<std::vector<int64_t>(const PreparedSig &)> &ranges)
{
    // The ranges are computed from the prepared file because the offsets of the contents are known
    // only then. They are written before signing: where they cover the /ByteRange entry itself,
    // writing it later would change bytes already signed. The list holds pairs of offset and
    // length.
    PreparedSig p = fixture_sig_prepare(file);
    std::vector<int64_t> r = ranges(p);
    sigpdf_set_byte_ranges(p, r);
    sigpdf_sign_ranges(p, r, test_pki().signer);
    return p.path;
}

/* One row of the verdict table: how to make the document, what to expect. */
struct VerdictRow {
    // Shown by SCOPED_TRACE when a check of this row fails, so it should tell the rows apart.
    const char *name;
    // Makes the document under the given file name and returns the path to verify. It is stored
    // here and runs later, from check_verdicts(), after the function that built the table has
    // returned.
    std::function<std::string(const std::string &file)> make;
    bool with_folder;
    SigVerdict verdict;
    CertStatus cert;
    // Further checks on the record, or nullptr when verdict, certificate status and reason say
    // enough. check_verdicts() tests it before the call, as calling an empty std::function throws.
    std::function<void(const SignatureResult &)> more;
    // Last and with a default, so that rows with another verdict can omit it. It is still compared
    // for those rows, which means they also assert that no reason was given.
    SigUnverifiedReason reason = SIG_REASON_NONE; /* why, for SIG_UNVERIFIABLE */
};

// Makes and signs a document in one step and keeps just its path. Rows that need the offsets of
// the signature call sigpdf_prepare_signed() themselves.
std::string signed_with(const std::string &file, const PkiCert &signer, const SignOptions &o = {},
                        const SigPrepareOptions &prep = {})
{
    return sigpdf_prepare_signed(file, signer, o, prep).path;
}

/* A signed document whose DSS holds these OCSP responses and CRLs. */
std::string with_dss(const std::string &file, const SignOptions &o, const std::vector<Der> &ocsps,
                     const std::vector<Der> &crls)
{
    // The signed document goes to an intermediate file and the DSS is added to it afterwards, so
    // the signature doesn't cover the DSS. For "x.pdf" the intermediate file is "x.pdf-base.pdf".
    PreparedSig p = sigpdf_prepare_signed(file + "-base.pdf", test_pki().signer, o);
    return sigpdf_add_dss(p.path, file, {}, ocsps, crls);
}

// A CRL of the test root that lists nobody as revoked. The rows add it beside the answer about the
// signer, so that the chain above the signer has revocation data too.
Der root_crl()
{
    return pki_crl(test_pki().root, {});
}

// An OCSP answer about the test signer, with the intermediate as its issuer. `responder` is the
// certificate that signs it, which lets a row try one that has no right to answer. `revoked_at` is
// an offset from now, so -D means revoked yesterday; it keeps its default for a good status.
Der signer_ocsp(const PkiCert &responder, int status, int64_t revoked_at = 0)
{
    const TestPki &p = test_pki();
    return pki_ocsp_response(responder, {{p.signer.x509(), p.intermediate.x509(), status, revoked_at}});
}

SignOptions timestamped(const PkiCert &tsa, int64_t offset)
{
    SignOptions o;
    // The address of the caller's certificate is stored, not a copy. It has to outlive the
    // options, so pass a member of test_pki() and not a temporary.
    o.tsa = &tsa;
    // Relative to now, in seconds: -60 * D dates the timestamp sixty days back, and 0 dates it at
    // the moment of signing.
    o.timestamp_offset = offset;
    return o;
}

std::vector<VerdictRow> verdict_rows()
{
    const TestPki &P = test_pki();
    // It must be static: the lambdas below capture by reference and run after this function has
    // returned, when an ordinary local would be gone. It is taken before the documents are made,
    // hence the comparisons through near().
    static const int64_t now = pki_now();
    auto unverifiable = [](const SignatureResult &r) { EXPECT_EQ(r.digest_ok, 0); };
    return {
        {"intact, trusted through the folder", [&](const std::string &f) { return signed_with(f, P.signer); },
         true, SIG_OK, CERT_OK,
         [&](const SignatureResult &r) {
             EXPECT_EQ(r.digest_ok, 1);
             EXPECT_EQ(r.trust_class, TRUST_CLASS_USER);
             EXPECT_STREQ(r.field_name, "Signature1");
             EXPECT_STREQ(r.signer_cn, "Test Signer");
             EXPECT_TRUE(near(r.declared_time, now));
             EXPECT_EQ(r.changes_analyzed, 1);
             EXPECT_EQ(r.disallowed_changes, 0);
             EXPECT_EQ(r.incremental_change, 0);
             // There is no timestamp in this document, so no time is proven; the declared time
             // above is just the signer's own claim.
             EXPECT_EQ(r.proof_time, 0);
             EXPECT_EQ(r.online_allowed, 0);
             EXPECT_EQ(r.online_tried, 0);
             /* The widget: page 0, [20 20 120 60] in a 300-point page, y down. */
             EXPECT_EQ(r.page, 0);
             EXPECT_DOUBLE_EQ(r.rect[0], 20);
             // PDF counts y upwards from the bottom, the record downwards from the top. The top
             // edge is 300 - 60 = 240 and the bottom edge 300 - 20 = 280.
             EXPECT_DOUBLE_EQ(r.rect[1], 240);
             EXPECT_DOUBLE_EQ(r.rect[2], 120);
             EXPECT_DOUBLE_EQ(r.rect[3], 280);
             EXPECT_EQ(r.visible, 1);
         }},
        {"same document without the folder", [&](const std::string &f) { return signed_with(f, P.signer); },
         false, SIG_CERT_PROBLEM, CERT_UNTRUSTED,
         [](const SignatureResult &r) {
             // Without the folder nothing vouches for the test root. The digest must still match:
             // trust in the signer and integrity of the bytes are judged apart.
             EXPECT_EQ(r.trust_class, TRUST_CLASS_NONE);
             EXPECT_EQ(r.digest_ok, 1);
         }},
        {"untrusted root",
         [&](const std::string &f) {
             SignOptions o;
             o.no_extra_certs = true;
             // This signer's root is not in the trust folder, so the folder being given makes no
             // difference to the verdict.
             return signed_with(f, P.other_signer, o);
         },
         true, SIG_CERT_PROBLEM, CERT_UNTRUSTED, nullptr},
        {"altered byte",
         [&](const std::string &f) { return altered(signed_with(f, P.signer)); },
         true, SIG_ALTERED, CERT_OK, [](const SignatureResult &r) { EXPECT_EQ(r.digest_ok, 0); }},
        {"ranges past the end of the file",
         [&](const std::string &f) {
             // The document is signed normally and its ranges are rewritten afterwards, since
             // bytes beyond the end can't be signed. The second range starts at contents_end and
             // its length is 100 too large, so it ends at signed_length + 100.
             PreparedSig p = sigpdf_prepare_signed(f, P.signer);
             sigpdf_set_byte_range(p, 0, p.contents_offset, p.contents_end,
                                   p.signed_length - p.contents_end + 100);
             return p.path;
         },
         true, SIG_UNVERIFIABLE, CERT_UNCHECKED, unverifiable, SIG_REASON_COVERAGE},
        {"overlapping ranges",
         [&](const std::string &f) {
             return ranges_signed(f, [](const PreparedSig &p) {
                 // The second range starts 10 bytes before the first one ends and still stops at
                 // signed_length. With contents at 1000 and a signed length of 20000 the pairs are
                 // 0+1000 and 990+19010, so the second also runs over the contents.
                 return std::vector<int64_t>{0, p.contents_offset, p.contents_offset - 10,
                                             p.signed_length - p.contents_offset + 10};
             });
         },
         true, SIG_UNVERIFIABLE, CERT_OK, unverifiable, SIG_REASON_COVERAGE},
        {"bytes left out before the contents",
         [&](const std::string &f) {
             return ranges_signed(f, [](const PreparedSig &p) {
                 // The first range stops 20 bytes short and the second starts after the contents,
                 // so those 20 bytes belong to neither. They could change without touching the
                 // digest, hence the refusal although the signature matches its ranges.
                 return std::vector<int64_t>{0, p.contents_offset - 20, p.contents_end,
                                             p.signed_length - p.contents_end};
             });
         },
         true, SIG_UNVERIFIABLE, CERT_UNCHECKED, unverifiable, SIG_REASON_COVERAGE},
        {"ranges not starting at the first byte",
         [&](const std::string &f) {
             return ranges_signed(f, [](const PreparedSig &p) {
                 // The start moves to 9 and the length shrinks by 9, so the range still ends at
                 // contents_offset. Only the first nine bytes of the file are left out.
                 return std::vector<int64_t>{9, p.contents_offset - 9, p.contents_end,
                                             p.signed_length - p.contents_end};
             });
         },
         true, SIG_UNVERIFIABLE, CERT_UNCHECKED, unverifiable, SIG_REASON_COVERAGE},
        {"SHA-1 SubFilter",
         [&](const std::string &f) {
             SigPrepareOptions prep;
             // The certificate is still checked and found good here; it is the format of the
             // signature that is refused.
             prep.sub_filter = "adbe.pkcs7.sha1";
             return signed_with(f, P.signer, {}, prep);
         },
         true, SIG_UNVERIFIABLE, CERT_OK, unverifiable, SIG_REASON_ALGORITHM},
        {"expired signer, no timestamp", [&](const std::string &f) { return signed_with(f, P.signer_expired); },
         true, SIG_CERT_PROBLEM, CERT_EXPIRED,
         [](const SignatureResult &r) { EXPECT_EQ(r.verified_at_proof, 0); }},
        {"expired signer, timestamp inside its validity",
         [&](const std::string &f) { return signed_with(f, P.signer_expired, timestamped(P.tsa, -60 * D)); },
         true, SIG_OK, CERT_OK,
         [&](const SignatureResult &r) {
             // Sixty days ago the certificate was still valid, and the timestamp proves that the
             // signature existed then. The later expiry therefore doesn't matter.
             EXPECT_EQ(r.verified_at_proof, 1);
             EXPECT_TRUE(near(r.proof_time, now - 60 * D));
             EXPECT_STREQ(r.tsa_name, "Test TSA");
             EXPECT_EQ(r.trust_class, TRUST_CLASS_USER);
         }},
        {"expired signer, timestamp after its end",
         [&](const std::string &f) { return signed_with(f, P.signer_expired, timestamped(P.tsa, 0)); },
         true, SIG_CERT_PROBLEM, CERT_EXPIRED,
         [&](const SignatureResult &r) {
             // The timestamp itself is accepted, so its time is reported, but it lies after the
             // end of the certificate and can't rescue it.
             EXPECT_EQ(r.verified_at_proof, 0);
             EXPECT_TRUE(near(r.proof_time, now));
         }},
        {"expired signer, timestamp of an untrusted authority",
         [&](const std::string &f) { return signed_with(f, P.signer_expired, timestamped(P.other_tsa, -60 * D)); },
         true, SIG_CERT_PROBLEM, CERT_EXPIRED,
         [](const SignatureResult &r) {
             // The root of this authority is not in the "tsa" subfolder. Its timestamp must leave
             // no trace, neither a proven time nor a name the user might take for verified.
             EXPECT_EQ(r.proof_time, 0);
             EXPECT_STREQ(r.tsa_name, "");
         }},
        {"not yet valid signer", [&](const std::string &f) { return signed_with(f, P.signer_future); },
         true, SIG_CERT_PROBLEM, CERT_EXPIRED, nullptr},
        {"not yet valid signer, timestamp now",
         [&](const std::string &f) { return signed_with(f, P.signer_future, timestamped(P.tsa, 0)); },
         true, SIG_CERT_PROBLEM, CERT_EXPIRED,
         [](const SignatureResult &r) { EXPECT_EQ(r.verified_at_proof, 0); }},
        {"forged: signed by another key",
         [&](const std::string &f) {
             SignOptions o;
             // The page is untouched, so this is not SIG_ALTERED. A signature value that doesn't
             // fit the certificate means that nothing it claims can be relied on, and the verdict
             // is unverifiable with the reason VALUE.
             o.forgery = Forgery::WrongKey;
             return signed_with(f, P.signer, o);
         },
         true, SIG_UNVERIFIABLE, CERT_UNCHECKED, nullptr, SIG_REASON_VALUE},
        {"forged: damaged signature value",
         [&](const std::string &f) {
             SignOptions o;
             // The damage is in the signature value and not in the signed bytes, so the outcome
             // has to match that of the wrong key.
             o.forgery = Forgery::BadSignature;
             return signed_with(f, P.signer, o);
         },
         true, SIG_UNVERIFIABLE, CERT_UNCHECKED, nullptr, SIG_REASON_VALUE},
        {"good OCSP answer and root CRL in the DSS",
         [&](const std::string &f) {
             return with_dss(f, {}, {signer_ocsp(P.responder, V_OCSP_CERTSTATUS_GOOD)}, {root_crl()});
         },
         true, SIG_OK, CERT_OK,
         [](const SignatureResult &r) {
             EXPECT_EQ(r.revocation_state, REVOCATION_GOOD);
             EXPECT_EQ(r.revocation_source, REVOCATION_SOURCE_EMBEDDED);
             // The DSS was added after signing, so it is a change to the signed document. It must
             // be analysed and accepted; if it isn't, the failure prints the change that was
             // refused.
             EXPECT_EQ(r.changes_analyzed, 1);
             EXPECT_EQ(r.disallowed_changes, 0) << r.change_text;
         }},
        {"revoked before signing, OCSP in the DSS",
         [&](const std::string &f) {
             // Revoked a day ago, and the signature has no timestamp to show that it is older than
             // that. The revocation therefore counts against it.
             return with_dss(f, {}, {signer_ocsp(P.responder, V_OCSP_CERTSTATUS_REVOKED, -D)}, {root_crl()});
         },
         true, SIG_CERT_PROBLEM, CERT_REVOKED,
         [&](const SignatureResult &r) {
             EXPECT_EQ(r.revocation_state, REVOCATION_REVOKED);
             EXPECT_EQ(r.revocation_source, REVOCATION_SOURCE_EMBEDDED);
             EXPECT_TRUE(near(r.revocation_time, now - D));
             EXPECT_EQ(r.trust_class, TRUST_CLASS_NONE);
         }},
        {"revoked after a timestamped signing, OCSP in the DSS",
         [&](const std::string &f) {
             // The timestamp is two hours old and the revocation one hour old. The signature is
             // thus proven to have existed an hour before the certificate was revoked, and it
             // stays valid with the state REVOKED_LATER.
             return with_dss(f, timestamped(P.tsa, -7200),
                             {signer_ocsp(P.responder, V_OCSP_CERTSTATUS_REVOKED, -3600)}, {root_crl()});
         },
         true, SIG_OK, CERT_OK,
         [&](const SignatureResult &r) {
             EXPECT_EQ(r.revocation_state, REVOCATION_REVOKED_LATER);
             EXPECT_TRUE(near(r.revocation_time, now - 3600));
         }},
        {"revoked before signing, CRL in the DSS",
         [&](const std::string &f) {
             // The CRL that lists the signer must come from the intermediate, its issuer. The
             // empty CRL of the root answers for the level above.
             return with_dss(f, {}, {}, {pki_crl(P.intermediate, {{P.signer.x509(), -D}}), root_crl()});
         },
         true, SIG_CERT_PROBLEM, CERT_REVOKED,
         [](const SignatureResult &r) {
             EXPECT_EQ(r.revocation_state, REVOCATION_REVOKED);
             EXPECT_EQ(r.revocation_source, REVOCATION_SOURCE_EMBEDDED);
         }},
        {"revoked after a timestamped signing, CRL in the DSS",
         [&](const std::string &f) {
             // The same two hours and one hour as in the OCSP row, so both kinds of revocation
             // data must lead to the same result.
             return with_dss(f, timestamped(P.tsa, -7200), {},
                             {pki_crl(P.intermediate, {{P.signer.x509(), -3600}}), root_crl()});
         },
         true, SIG_OK, CERT_OK,
         [](const SignatureResult &r) { EXPECT_EQ(r.revocation_state, REVOCATION_REVOKED_LATER); }},
        {"revoked, answered by a responder of a higher CA",
         [&](const std::string &f) {
             // The answer says revoked, but this responder belongs to the root and the signer was
             // issued by the intermediate. The answer is ignored as a whole: the state is
             // UNCHECKED, neither revoked nor good.
             return with_dss(f, {}, {signer_ocsp(P.root_responder, V_OCSP_CERTSTATUS_REVOKED, -D)}, {root_crl()});
         },
         true, SIG_OK, CERT_OK,
         [](const SignatureResult &r) { EXPECT_EQ(r.revocation_state, REVOCATION_UNCHECKED); }},
        {"revoked, answered by a responder without OCSP signing",
         [&](const std::string &f) {
             // The responder's certificate doesn't permit OCSP signing, so its answer is dropped
             // like the one above. Otherwise a certificate issued for some other purpose could
             // declare signers revoked.
             return with_dss(f, {}, {signer_ocsp(P.responder_no_eku, V_OCSP_CERTSTATUS_REVOKED, -D)}, {root_crl()});
         },
         true, SIG_OK, CERT_OK,
         [](const SignatureResult &r) { EXPECT_EQ(r.revocation_state, REVOCATION_UNCHECKED); }},
        {"revoked, archived inside the signature",
         [&](const std::string &f) {
             SignOptions o;
             // The same evidence as in the DSS row, but carried inside the signature. The CRLs
             // come first here and the OCSP answers second, the reverse of with_dss().
             o.revinfo = pki_revinfo({root_crl()}, {signer_ocsp(P.responder, V_OCSP_CERTSTATUS_REVOKED, -D)});
             return signed_with(f, P.signer, o);
         },
         true, SIG_CERT_PROBLEM, CERT_REVOKED,
         [](const SignatureResult &r) { EXPECT_EQ(r.revocation_state, REVOCATION_REVOKED); }},
    };
}

/* Verifies each row's document on one worker and checks its record. */
void check_verdicts(const std::vector<VerdictRow> &rows, const std::string &prefix)
{
    // All documents are made before the worker starts. The row index goes into the file name, so
    // rows don't overwrite each other's files.
    std::vector<Job> jobs;
    for (size_t i = 0; i < rows.size(); i++)
        jobs.push_back({rows[i].make(prefix + std::to_string(i) + ".pdf"), rows[i].with_folder});
    std::vector<std::vector<SignatureResult>> got = verify(jobs);
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(rows[i].name);
        // One record per document is needed before it can be indexed. A failure here leaves the
        // function, so the rows after it go unchecked.
        ASSERT_EQ(got[i].size(), 1u);
        const SignatureResult &r = got[i][0];
        EXPECT_EQ(r.verdict, rows[i].verdict);
        EXPECT_EQ(r.cert_status, rows[i].cert);
        EXPECT_EQ(r.unverified_reason, rows[i].reason);
        if (rows[i].more)
            rows[i].more(r);
    }
}

/* A signer under the test intermediate with a key of another type. */
PkiCert signer_with_key(const char *cn, PkiKeyType type)
{
    // The chain is the same as for the usual signer and just the key type differs, so a different
    // verdict comes from the algorithm and not from trust.
    CertSpec spec;
    spec.cn = cn;
    spec.key_type = type;
    return pki_make_cert(spec, &test_pki().intermediate);
}

const PkiCert &ed448_signer()
{
    // Made once, on first use, and shared by the rows that sign with it.
    static const PkiCert cert = signer_with_key("Ed448 Signer", PkiKeyType::Ed448);
    return cert;
}

const PkiCert &rsa_signer()
{
    static const PkiCert cert = signer_with_key("RSA Signer", PkiKeyType::Rsa);
    return cert;
}

/* Signatures in the other shapes CMS allows, and what they may not do. */
std::vector<VerdictRow> format_rows()
{
    const TestPki &P = test_pki();
    // For rows signed by the usual signer whose signature must hold in full. The document has no
    // later update, so the analysis runs and finds nothing to refuse.
    auto intact = [](const SignatureResult &r) {
        EXPECT_EQ(r.digest_ok, 1);
        EXPECT_STREQ(r.signer_cn, "Test Signer");
        EXPECT_EQ(r.changes_analyzed, 1);
        EXPECT_EQ(r.disallowed_changes, 0) << r.change_text;
    };
    // The lambdas below capture these options by value, because they run after this function has
    // returned.
    SignOptions encapsulated;
    encapsulated.encapsulate = true;
    auto carries_content = [](const SignatureResult &r) {
        EXPECT_EQ(r.digest_ok, 0);
        // For this refusal the text field holds a fixed explanation instead of naming a change.
        EXPECT_STREQ(r.change_text, SIGVAL_MESSAGE_ENCAPSULATED);
    };
    // When the signature can't be verified, later changes are not analysed either: there is no
    // trusted starting point to compare with.
    auto not_verified = [](const SignatureResult &r) {
        EXPECT_EQ(r.digest_ok, 0);
        EXPECT_EQ(r.changes_analyzed, 0);
    };
    SignOptions pss;
    pss.pss = true;
    return {
        {"signer named by subject key identifier",
         [&](const std::string &f) {
             SignOptions o;
             // In CMS a signer can be named by issuer and serial number or by subject key
             // identifier. The certificate must be found by either, with the same result.
             o.key_id = true;
             return signed_with(f, P.signer, o);
         },
         true, SIG_OK, CERT_OK, intact},
        {"signer named by subject key identifier, forged",
         [&](const std::string &f) {
             SignOptions o;
             // The other way of finding the certificate must not skip the check of the signature
             // value or, in the next row, of the digest.
             o.key_id = true;
             o.forgery = Forgery::BadSignature;
             return signed_with(f, P.signer, o);
         },
         true, SIG_UNVERIFIABLE, CERT_UNCHECKED, [](const SignatureResult &r) { EXPECT_EQ(r.digest_ok, 0); }, SIG_REASON_VALUE},
        {"signer named by subject key identifier, altered byte",
         [&](const std::string &f) {
             SignOptions o;
             o.key_id = true;
             return altered(signed_with(f, P.signer, o));
         },
         true, SIG_ALTERED, CERT_OK, [](const SignatureResult &r) { EXPECT_EQ(r.digest_ok, 0); }},
        {"detached signature carrying its content", [&P, encapsulated](const std::string &f) { return signed_with(f, P.signer, encapsulated); },
         true, SIG_UNVERIFIABLE, CERT_OK, carries_content, SIG_REASON_ENCAPSULATED},
        {"CAdES detached signature carrying its content",
         [&P, encapsulated](const std::string &f) {
             SigPrepareOptions prep;
             // The refusal must not depend on the SubFilter, so the same options are tried under
             // the CAdES name too.
             prep.sub_filter = "ETSI.CAdES.detached";
             return signed_with(f, P.signer, encapsulated, prep);
         },
         true, SIG_UNVERIFIABLE, CERT_OK, carries_content, SIG_REASON_ENCAPSULATED},
        /* OpenSSL 3.0 cannot verify EdDSA signatures in CMS: a SHAKE256
         * digest must not make them look altered. */
        {"Ed448 signer, SHAKE256 digest", [&](const std::string &f) { return signed_with(f, ed448_signer()); },
         true, SIG_UNVERIFIABLE, CERT_UNCHECKED, not_verified, SIG_REASON_ALGORITHM},
        {"Ed448 signer, altered byte",
         [&](const std::string &f) { return altered(signed_with(f, ed448_signer())); },
         true, SIG_UNVERIFIABLE, CERT_UNCHECKED, not_verified, SIG_REASON_ALGORITHM},
        {"RSASSA-PSS signer", [pss](const std::string &f) { return signed_with(f, rsa_signer(), pss); },
         true, SIG_OK, CERT_OK,
         [](const SignatureResult &r) {
             // The altered row below uses the same signer and options. Together they show that PSS
             // is really verified, not just accepted or just refused.
             EXPECT_EQ(r.digest_ok, 1);
             EXPECT_STREQ(r.signer_cn, "RSA Signer");
             EXPECT_EQ(r.disallowed_changes, 0) << r.change_text;
         }},
        {"RSASSA-PSS signer, altered byte",
         [pss](const std::string &f) { return altered(signed_with(f, rsa_signer(), pss)); },
         true, SIG_ALTERED, CERT_OK, [](const SignatureResult &r) { EXPECT_EQ(r.digest_ok, 0); }},
        {"single range up to the contents",
         [](const std::string &f) {
             return ranges_signed(f, [](const PreparedSig &p) {
                 // There is no second pair, so everything after the contents is unsigned.
                 return std::vector<int64_t>{0, p.contents_offset};
             });
         },
         true, SIG_UNVERIFIABLE, CERT_OK, not_verified, SIG_REASON_COVERAGE},
        {"ranges stopping before the end of the revision",
         [](const std::string &f) {
             return ranges_signed(f, [](const PreparedSig &p) {
                 // The second range ends at signed_length - 40, which leaves the last 40 bytes of
                 // the signed revision uncovered.
                 return std::vector<int64_t>{0, p.contents_offset, p.contents_end,
                                             p.signed_length - p.contents_end - 40};
             });
         },
         true, SIG_UNVERIFIABLE, CERT_OK, not_verified, SIG_REASON_COVERAGE},
    };
}

} // namespace

TEST(SigDriver, VerdictTable)
{
    // Each table has its own file prefix, as both number their files from 0.
    check_verdicts(verdict_rows(), "verdict-");
}

TEST(SigDriver, SignatureFormatsAndCoverage)
{
    check_verdicts(format_rows(), "format-");
}

TEST(SigDriver, ChangesUnderEachDocMdpLevelAndAFieldLock)
{
    std::string data = "BT /F1 12 Tf 20 250 Td (Changed page) Tj ET";
    std::string ap_data = "/Tx BMC q BT /Helv 12 Tf 2 8 Td (Mario Rossi) Tj ET Q EMC";
    // An update replaces objects by number. Object 12 is the page's annotation list: it keeps 7
    // (the signature field) and 9 (the text field) and gains 13, the new square. Leaving out 7 or
    // 9 would test a removal instead.
    const std::vector<SigUpdateObject> annotation = {
        {12, "[7 0 R 9 0 R 13 0 R]"},
        {13, "<< /Type /Annot /Subtype /Square /Rect [50 150 120 200] /C [1 0 0] /P 3 0 R >>"}};
    // Filling the field rewrites object 9 with a value and an appearance, and adds the appearance
    // stream as 13. /Length is taken from the string, so the text can be edited without breaking
    // the stream.
    const std::vector<SigUpdateObject> form_fill = {
        {9, "<< /FT /Tx /T (Name) /Type /Annot /Subtype /Widget /Rect [20 100 200 130] /F 4"
            " /P 3 0 R /DA (/Helv 12 Tf 0 g) /V (Mario Rossi) /AP << /N 13 0 R >> >>"},
        {13, "<< /Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources << /Font << /Helv 5 0 R >> >>"
             " /Length " + std::to_string(ap_data.size()) + " >>\nstream\n" + ap_data + "\nendstream"}};
    // Object 4 is the content stream of the page, so this update changes what the signer saw.
    const std::vector<SigUpdateObject> page_content = {
        {4, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"}};

    struct Row {
        const char *change;
        // It points to one of the three updates above. The checks below compare this address to
        // learn which kind of change a row made.
        const std::vector<SigUpdateObject> *objects;
        int level;
        std::string lock_action;
        bool allowed;
    };
    std::vector<Row> rows;
    // Indexed by level. Level 1 allows neither change, level 2 form filling, level 3 both; level 0
    // gives the same answers as level 3. Page content has no table, as every level refuses it.
    const bool annot_ok[4] = {true, false, false, true};
    const bool fill_ok[4] = {true, false, true, true};
    for (int level = 0; level <= 3; level++) {
        rows.push_back({"annotation", &annotation, level, "", annot_ok[level]});
        rows.push_back({"form fill", &form_fill, level, "", fill_ok[level]});
        rows.push_back({"page content", &page_content, level, "", false});
    }
    // Both rows use level 2, where filling is allowed, so the lock alone decides. "Include" locks
    // the listed field Name; "Exclude" locks all fields but the listed one, which leaves Name
    // free.
    rows.push_back({"form fill, locked field", &form_fill, 2, "Include", false});
    rows.push_back({"form fill, other field locked", &form_fill, 2, "Exclude", true});

    std::vector<Job> jobs;
    for (size_t i = 0; i < rows.size(); i++) {
        SigPrepareOptions o;
        o.docmdp = rows[i].level;
        o.lock_action = rows[i].lock_action;
        if (!o.lock_action.empty())
            o.lock_fields = {"Name"};
        std::string base = "mdp-" + std::to_string(i);
        PreparedSig p = sigpdf_prepare_signed(base + "-signed.pdf", test_pki().signer, {}, o);
        // The update is appended after signing and written to another file, so the signed bytes
        // remain as they were.
        jobs.push_back({fixture_sig_append_update(p.path, base + ".pdf", *rows[i].objects)});
    }
    std::vector<std::vector<SignatureResult>> got = verify(jobs);
    for (size_t i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(std::string(rows[i].change) + " at level " + std::to_string(rows[i].level));
        ASSERT_EQ(got[i].size(), 1u);
        const SignatureResult &r = got[i][0];
        EXPECT_EQ(r.verdict, SIG_OK); /* the signed bytes are intact either way */
        EXPECT_EQ(r.incremental_change, 1);
        EXPECT_EQ(r.changes_analyzed, 1);
        EXPECT_EQ(r.data_appended, 1);
        EXPECT_EQ(r.docmdp_level, rows[i].level);
        EXPECT_EQ(r.disallowed_changes, rows[i].allowed ? 0 : 1) << r.change_text;
        if (rows[i].objects == &annotation) {
            // The update writes two objects, the list in 12 and the square in 13. The count is the
            // same whether or not the level allows them.
            EXPECT_EQ(r.annotation_changes, 2);
        }
        /* The text names the first change the signature's level refuses: one
         * that no level allows, or an annotation or a filled form under a
         * stricter level. An allowed update leaves it empty. */
        if (rows[i].allowed) {
            EXPECT_STREQ(r.change_text, "");
        } else if (rows[i].objects == &page_content) {
            // The order of these branches matters: the locked row is also a form fill, so it must
            // be caught before the last branch, whose text lacks the note about the lock.
            EXPECT_STREQ(r.change_text, "page content or resources (object changed)");
        } else if (!rows[i].lock_action.empty()) {
            EXPECT_STREQ(r.change_text, "field \"Name\": /V, /AP (field locked by this signature)");
        } else if (rows[i].objects == &annotation) {
            EXPECT_STREQ(r.change_text, "a page's list of annotations");
        } else {
            EXPECT_STREQ(r.change_text, "field \"Name\": /V, /AP");
        }
    }
}

TEST(SigDriver, DocumentTimestampsAndSeveralSignatures)
{
    const TestPki &P = test_pki();
    const int64_t now = pki_now();
    /* Signature1 by an expired signer, then a document timestamp made while
     * it was valid, then Signature2 by the same signer after the timestamp. */
    PreparedSig first = sigpdf_prepare_signed("dts-1.pdf", P.signer_expired);
    SigFieldSpec ts_spec;
    ts_spec.name = "Timestamp1";
    ts_spec.doc_timestamp = true;
    PreparedSig ts = sigpdf_add_field(first.path, "dts-2.pdf", ts_spec);
    // The timestamp is added on top of the first signature and covers it. Sixty days ago the
    // signer's certificate was still valid, so it can prove the first signature but not one added
    // later.
    sigpdf_timestamp(ts, P.tsa, -60 * D);
    SigFieldSpec second_spec;
    second_spec.rect[2] = 151; /* narrower than 2 points: not visible */
    PreparedSig second = sigpdf_add_field(ts.path, "dts-3.pdf", second_spec);
    sigpdf_sign(second, P.signer_expired);

    /* A timestamp of an untrusted authority proves nothing. */
    PreparedSig bad_ts = sigpdf_add_field(first.path, "dts-bad.pdf", ts_spec);
    sigpdf_timestamp(bad_ts, P.other_tsa, -60 * D);

    /* A document whose only signature field is a timestamp. */
    PreparedSig only_ts = fixture_sig_prepare("dts-only-base.pdf");
    // The field in the base document is prepared but not signed, so the timestamp is the only
    // thing that was actually made with a key.
    PreparedSig only = sigpdf_add_field(only_ts.path, "dts-only.pdf", ts_spec);
    sigpdf_timestamp(only, P.tsa, 0);

    std::string three = sigpdf_three_signatures_with_dss("three");

    std::vector<std::vector<SignatureResult>> got =
        verify({{second.path}, {bad_ts.path}, {only.path}, {three}});

    // Two records for three fields: the timestamp counts as evidence for Signature1 and not as a
    // signature of its own.
    ASSERT_EQ(got[0].size(), 2u);
    const SignatureResult &covered = got[0][0];
    EXPECT_STREQ(covered.field_name, "Signature1");
    EXPECT_EQ(covered.verdict, SIG_OK);
    EXPECT_EQ(covered.verified_at_proof, 1);
    EXPECT_TRUE(near(covered.proof_time, now - 60 * D));
    // Both the timestamp and the second signature were added after this one. Neither may be
    // counted as a forbidden change.
    EXPECT_EQ(covered.disallowed_changes, 0) << covered.change_text;
    const SignatureResult &later = got[0][1];
    EXPECT_STREQ(later.field_name, "Signature2");
    EXPECT_EQ(later.cert_status, CERT_EXPIRED); /* the timestamp is shorter than its signed bytes */
    EXPECT_EQ(later.proof_time, 0);
    EXPECT_EQ(later.page, 0);
    EXPECT_EQ(later.visible, 0);

    ASSERT_EQ(got[1].size(), 1u);
    EXPECT_EQ(got[1][0].cert_status, CERT_EXPIRED);
    EXPECT_EQ(got[1][0].proof_time, 0);

    /* A prepared field without contents counts as a signature; the timestamp
     * itself never becomes a record. */
    ASSERT_EQ(got[2].size(), 1u);
    EXPECT_STREQ(got[2][0].field_name, "Signature1");
    EXPECT_EQ(got[2][0].verdict, SIG_UNVERIFIABLE);

    ASSERT_EQ(got[3].size(), 3u);
    const char *names[] = {"Signature1", "Signature2", "Signature3"};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(got[3][i].field_name, names[i]);
        EXPECT_EQ(got[3][i].verdict, SIG_OK);
        // The DSS has to provide a good answer for each of the three signatures, not just for the
        // last one.
        EXPECT_EQ(got[3][i].revocation_state, REVOCATION_GOOD);
        EXPECT_EQ(got[3][i].revocation_source, REVOCATION_SOURCE_EMBEDDED);
        EXPECT_EQ(got[3][i].disallowed_changes, 0) << got[3][i].change_text;
        EXPECT_EQ(got[3][i].incremental_change, i < 2 ? 1 : 1);
    }
}

/* A document with an unsigned signature field, and two updates of it without
 * any: a catalog without a form, and a form with an empty field list. */
struct UnsignedDocs {
    // Kept with its unsigned field, so that a test can derive further variants from it.
    PreparedSig base;
    std::string no_acroform, empty_fields;
};

UnsignedDocs unsigned_docs(const std::string &prefix)
{
    UnsignedDocs d;
    d.base = fixture_sig_prepare(prefix + "-base.pdf");
    // Object 1 is the catalog; the new one has no /AcroForm entry, so there is no form to search
    // for fields.
    d.no_acroform = fixture_sig_append_update(d.base.path, prefix + "-no-acroform.pdf",
                                              {{1, "<< /Type /Catalog /Pages 2 0 R >>"}});
    // Object 6 is the form dictionary. This starts from the base again and not from the update
    // above, so the catalog still points to the form.
    d.empty_fields = fixture_sig_append_update(d.base.path, prefix + "-empty-fields.pdf",
                                               {{6, "<< /Fields [] >>"}});
    return d;
}

TEST(SigDriver, DocumentsWithoutSignaturesAndBoundedWalks)
{
    UnsignedDocs docs = unsigned_docs("walk");
    const PreparedSig &base = docs.base;
    const std::string &no_acroform = docs.no_acroform, &empty_fields = docs.empty_fields;

    /* The signature field listed twice and a field that is its own kid. */
    std::string twice = fixture_sig_append_update(
        base.path, "walk-twice.pdf",
        {{6, "<< /Fields [7 0 R 7 0 R 9 0 R] /SigFlags 3 >>"},
         {9, "<< /FT /Tx /T (Name) /Kids [9 0 R] >>"}});

    /* 65 signed fields: only 64 are validated. */
    std::vector<SigUpdateObject> many;
    std::string fields;
    for (int i = 0; i < 65; i++) {
        // The fields take the numbers 20 to 84. They share the single value in object 19, which
        // keeps the update small.
        int num = 20 + i;
        many.emplace_back(num, "<< /FT /Sig /T (S" + std::to_string(i) + ") /V 19 0 R >>");
        fields += std::to_string(num) + " 0 R ";
    }
    // /Contents is one zero byte, which holds no signature, so each record is unverifiable. The
    // document tests the limit, not the verdict.
    many.emplace_back(19, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached"
                          " /ByteRange [0 10 20 10] /Contents <00> >>");
    many.emplace_back(6, "<< /Fields [" + fields + "] /SigFlags 3 >>");
    std::string sixty_five = fixture_sig_append_update(base.path, "walk-65.pdf", many);

    /* A malformed signature value: Contents is not a string. */
    std::string malformed = fixture_sig_append_update(
        base.path, "walk-malformed.pdf",
        {{8, "<< /Type /Sig /ByteRange [0 5 bogus] /Contents 12 >>"}});

    WorkerHarness h;
    std::vector<std::string> paths = {no_acroform, empty_fields, twice, sixty_five, malformed};
    for (size_t i = 0; i < paths.size(); i++) {
        h.push_open((int32_t)i + 1, paths[i]);
        h.push(VERIFY_SIGNATURES, (int32_t)i + 1)->trust_dir = g_strdup(trust_folder().c_str());
    }
    // A request for an unknown document still has to be answered, with an empty result; otherwise
    // whoever sent it would wait for nothing.
    h.push(VERIFY_SIGNATURES, 99); /* never opened */
    h.quit();
    std::map<int, WorkerResult *> by_doc;
    for (WorkerResult *r : h.results_of(WORKER_RESULT_SIGNATURES))
        by_doc[r->doc_id] = r;
    // Five documents and the unknown one. The check must stop the test here, because by_doc[n]
    // yields a null pointer for a missing answer and the lines below dereference it.
    ASSERT_EQ(by_doc.size(), 6u);
    EXPECT_EQ(by_doc[1]->signature_count, 0);
    EXPECT_EQ(by_doc[1]->signatures, nullptr);
    EXPECT_EQ(by_doc[2]->signature_count, 0);
    ASSERT_EQ(by_doc[3]->signature_count, 1);
    EXPECT_STREQ(by_doc[3]->signatures[0].field_name, "Signature1");
    ASSERT_EQ(by_doc[4]->signature_count, 64);
    // The last record is S63, so the first 64 fields are kept in their order and S64 is the one
    // left out.
    EXPECT_STREQ(by_doc[4]->signatures[63].field_name, "S63");
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(by_doc[4]->signatures[i].verdict, SIG_UNVERIFIABLE);
    ASSERT_EQ(by_doc[5]->signature_count, 1);
    EXPECT_EQ(by_doc[5]->signatures[0].verdict, SIG_UNVERIFIABLE);
    EXPECT_EQ(by_doc[99]->signature_count, 0);
}

/* The built-in bundles go into stores only for a document with a signature
 * field: unsigned documents leave them out, a signed one takes both. */
TEST(SigDriver, BuiltinBundlesOnlyForSignedDocuments)
{
    UnsignedDocs docs = unsigned_docs("lazy");
    // Compared as a difference, because tests that ran earlier in the same process may already
    // have raised the counter.
    int before = trust_store_builtin_adds();
    // One document has a trust folder and the other has none, so neither case may load the bundles
    // without a signature field.
    verify({{docs.no_acroform, true}, {docs.empty_fields, false}});
    EXPECT_EQ(trust_store_builtin_adds(), before);
    verify({{signed_with("lazy-signed.pdf", test_pki().signer)}});
    // Two more than before, one for each bundle. The unsigned documents must have added nothing
    // for this to hold.
    EXPECT_EQ(trust_store_builtin_adds(), before + 2);
}

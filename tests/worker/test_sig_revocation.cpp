/* Revocation from embedded evidence: OCSP responses and CRLs of the test PKI,
 * judged over the chain signer → intermediate → root. */
#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/err.h>
#include <stdlib.h>

#include <functional>
#include <string>

#include "fixtures_sig_pki.h"
#include "worker/sig_validation/ossl_ptr.h"
#include "worker/sig_validation/revocation.h"
#include "worker/sig_validation/revocation_evidence.h"

namespace {


CmsPtr parse(const Der &der)
{
    return ossl_decode<CmsPtr>(d2i_CMS_ContentInfo, der.data(), der.size());
}

// compare() cuts the range at the end of s, so a text shorter than the prefix gives false and does
// not throw: "ab" against "abc" compares two characters with three and fails.
bool starts_with(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

/* The chain signer → intermediate → root, verified against the root. */
struct ChainUnderTest {
    // Declared before the chain because the constructor sets up the store and the stack first and
    // then hands both to revo_build_chain; judge() uses the same two again.
    X509StorePtr store;
    X509StackPtr untrusted;
    ChainCheck chain;

    explicit ChainUnderTest(X509 *leaf, std::vector<X509 *> anchors = {test_pki().root.x509()},
                            bool with_intermediate = true)
        : store(pki_store(anchors)), untrusted(sk_X509_new_null())
    {
        // sk_X509_push stores the bare pointer and adds no reference, so the certificate of the
        // shared test PKI has to stay alive as long as this stack is used.
        if (with_intermediate)
            sk_X509_push(untrusted.get(), test_pki().intermediate.x509());
        revo_build_chain(leaf, untrusted.get(), store.get(), 0, &chain);
    }

    // Each call fills a fresh evidence record and judges the chain built by the constructor, so
    // one chain can serve many cases without evidence from one case reaching the next. A
    // proof_time of 0 means that no timestamp vouches for the signature.
    RevocationCheck judge(const std::vector<Der> &ocsp, const std::vector<Der> &crls,
                          int64_t proof_time = 0)
    {
        RevocationEvidence ev;
        evidence_init(&ev);
        for (const Der &d : ocsp)
            evidence_add_ocsp(&ev, d.data(), d.size());
        for (const Der &d : crls)
            evidence_add_crl(&ev, d.data(), d.size());
        RevocationCheck r = revo_check_chain(chain.chain, untrusted.get(), store.get(),
                                             proof_time, &ev);
        evidence_free(&ev);
        return r;
    }
};

/* Evidence makers. */
Der ocsp_by(const PkiCert &responder, X509 *cert, int status, int64_t revoked_at = 0,
            int64_t this_update = -3600)
{
    const TestPki &p = test_pki();
    // The issuer named in the answer is the intermediate, whoever signs the response. That
    // separation lets a case present an answer about the right certificate from the wrong
    // responder. Both times are offsets in seconds from now, so the default this_update of -3600
    // is one hour ago.
    return pki_ocsp_response(responder,
                             {{cert, p.intermediate.x509(), status, revoked_at, this_update}});
}
Der signer_good(const PkiCert &responder)
{
    return ocsp_by(responder, test_pki().signer.x509(), V_OCSP_CERTSTATUS_GOOD);
}
Der signer_revoked(int64_t at, int64_t this_update = -3600)
{
    return ocsp_by(test_pki().intermediate, test_pki().signer.x509(), V_OCSP_CERTSTATUS_REVOKED,
                   at, this_update);
}
// Speaks for the intermediate, the certificate that the root issued. With no entries it still
// counts as evidence: a certificate that its issuer's CRL does not list is taken as not revoked.
Der root_crl(std::vector<CrlEntry> revoked = {})
{
    return pki_crl(test_pki().root, revoked);
}
Der intermediate_crl(std::vector<CrlEntry> revoked = {})
{
    return pki_crl(test_pki().intermediate, revoked);
}

struct RevoCase {
    const char *name;
    // Makers and not ready bytes: the responses and CRLs are signed when a row runs, so their
    // times lie close to the clock reading they are compared with.
    std::function<std::vector<Der>()> ocsp, crls;
    int64_t proof_offset; /* 0: no proof time */
    RevocationState state;
    int64_t revoked_offset; /* expected `time`, from now; 0: none */
    RevocationSource source;
    const char *text_start;
};

const TestPki &P()
{
    return test_pki();
}

// Both the signer and the intermediate need an accepted answer for a GOOD verdict, while one
// accepted revocation of either is enough for a revoked one. That is why the rows expecting GOOD
// carry root_crl(): without it a good signer ends as UNCHECKED, as the second row expects, though
// its sentence says the signer is not revoked.
std::vector<RevoCase> revo_cases()
{
    using V = std::vector<Der>;
    // The lambdas below read D without capturing it, which the language allows because it is a
    // const integer with a constant initialiser. Making it a plain variable would stop them from
    // compiling.
    const int64_t D = PKI_DAY;
    // A proof time decides between the two revoked states. Revoked at -2 days with proof at -1 day
    // gives REVOKED, since the revocation came first; revoked at -1 day with proof at -3 days
    // gives REVOKED_LATER. Evidence from a refused responder is passed over and does not count as
    // a revocation: the responder without the EKU says revoked, yet the CRLs make that row GOOD.
    return {
        {"good from the issuer, intermediate covered by a CRL", [] { return V{signer_good(P().intermediate)}; },
         [] { return V{root_crl()}; }, 0, REVOCATION_GOOD, 0, REVOCATION_SOURCE_EMBEDDED,
         "firmatario non revocato al "},
        {"good signer, intermediate without evidence", [] { return V{signer_good(P().intermediate)}; },
         [] { return V{}; }, 0, REVOCATION_UNCHECKED, 0, REVOCATION_SOURCE_EMBEDDED,
         "firmatario non revocato al "},
        {"no evidence at all", [] { return V{}; }, [] { return V{}; }, 0, REVOCATION_UNCHECKED, 0,
         REVOCATION_SOURCE_NONE,
         "stato di revoca del firmatario non verificato (nessuna prova incorporata nel documento)"},
        {"OCSP revoked, no timestamp", [] { return V{signer_revoked(-2 * D)}; },
         [] { return V{root_crl()}; }, 0, REVOCATION_REVOKED, -2 * D, REVOCATION_SOURCE_EMBEDDED,
         "firmatario revocato il "},
        {"OCSP revoked before the timestamp", [] { return V{signer_revoked(-2 * D)}; },
         [] { return V{root_crl()}; }, -1 * D, REVOCATION_REVOKED, -2 * D,
         REVOCATION_SOURCE_EMBEDDED, "firmatario revocato il "},
        {"OCSP revoked after the timestamp", [] { return V{signer_revoked(-1 * D)}; },
         [] { return V{root_crl()}; }, -3 * D, REVOCATION_REVOKED_LATER, -1 * D,
         REVOCATION_SOURCE_EMBEDDED, "firmatario revocato il "},
        {"CRL revoked, no timestamp", [] { return V{}; },
         [] { return V{intermediate_crl({{P().signer.x509(), -2 * D}}), root_crl()}; }, 0,
         REVOCATION_REVOKED, -2 * D, REVOCATION_SOURCE_EMBEDDED, "firmatario revocato il "},
        {"CRL revoked after the timestamp", [] { return V{}; },
         [] { return V{intermediate_crl({{P().signer.x509(), -1 * D}}), root_crl()}; }, -3 * D,
         REVOCATION_REVOKED_LATER, -1 * D, REVOCATION_SOURCE_EMBEDDED, "firmatario revocato il "},
        {"CRL not listing the signer", [] { return V{}; },
         [] { return V{intermediate_crl({{P().signer_no_ku.x509(), -2 * D}}), root_crl()}; }, 0,
         REVOCATION_GOOD, 0, REVOCATION_SOURCE_EMBEDDED, "firmatario non revocato al "},
        {"intermediate revoked by the root's CRL", [] { return V{signer_good(P().intermediate)}; },
         [] { return V{root_crl({{P().intermediate.x509(), -2 * D}})}; }, 0, REVOCATION_REVOKED,
         -2 * D, REVOCATION_SOURCE_EMBEDDED, "CA intermedia Test Intermediate CA revocato il "},
        {"delegated responder issued by the signer's CA", [] { return V{signer_good(P().responder)}; },
         [] { return V{root_crl()}; }, 0, REVOCATION_GOOD, 0, REVOCATION_SOURCE_EMBEDDED,
         "firmatario non revocato al "},
        {"delegated responder issued by a higher CA", [] { return V{signer_good(P().root_responder)}; },
         [] { return V{root_crl()}; }, 0, REVOCATION_UNCHECKED, 0, REVOCATION_SOURCE_EMBEDDED,
         "stato di revoca del firmatario non verificato"},
        {"responder without the OCSP-signing EKU; a CRL decides",
         [] { return V{ocsp_by(P().responder_no_eku, P().signer.x509(), V_OCSP_CERTSTATUS_REVOKED, -2 * D)}; },
         [] { return V{intermediate_crl(), root_crl()}; }, 0, REVOCATION_GOOD, 0,
         REVOCATION_SOURCE_EMBEDDED, "firmatario non revocato al "},
        {"responder from another PKI", [] { return V{signer_good(P().other_signer)}; },
         [] { return V{root_crl()}; }, 0, REVOCATION_UNCHECKED, 0, REVOCATION_SOURCE_EMBEDDED,
         "stato di revoca del firmatario non verificato"},
        {"unknown status is passed over",
         [] { return V{ocsp_by(P().intermediate, P().signer.x509(), V_OCSP_CERTSTATUS_UNKNOWN),
                       signer_good(P().intermediate)}; },
         [] { return V{root_crl()}; }, 0, REVOCATION_GOOD, 0, REVOCATION_SOURCE_EMBEDDED,
         "firmatario non revocato al "},
        {"CRL with the issuer's name but another key",
         [] { return V{}; },
         [] {
             PkiCert impostor = pki_make_cert({"Test Intermediate CA", -PKI_DAY, PKI_DAY, true}, nullptr);
             // The foreign CRL lists the signer as revoked on purpose: if a matching issuer name
             // were enough, the row would come out REVOKED. Expecting UNCHECKED shows that the CRL
             // must also verify with the issuer's key.
             return V{pki_crl(impostor, {{P().signer.x509(), -2 * PKI_DAY}}), root_crl()};
         },
         0, REVOCATION_UNCHECKED, 0, REVOCATION_SOURCE_EMBEDDED,
         "stato di revoca del firmatario non verificato"},
    };
}

TEST(SigRevocation, VerdictTable)
{
    ChainUnderTest c(test_pki().signer.x509());
    ASSERT_TRUE(c.chain.ok);
    // Signer, intermediate and root. The root is the anchor, which leaves two certificates in need
    // of revocation evidence; with another count the expected verdicts below would mean nothing.
    ASSERT_EQ(sk_X509_num(c.chain.chain), 3);
    EXPECT_EQ(c.chain.anchor_cn, "Test Root CA");
    for (const RevoCase &rc : revo_cases()) {
        SCOPED_TRACE(rc.name);
        // The offset becomes an absolute time here, but 0 must stay 0: adding it to pki_now()
        // would claim a timestamp made at this moment instead of none.
        RevocationCheck r = c.judge(rc.ocsp(), rc.crls(),
                                    rc.proof_offset ? pki_now() + rc.proof_offset : 0);
        EXPECT_EQ(r.state, rc.state);
        EXPECT_EQ(r.source, rc.source);
        // The evidence took its own clock reading when it was made, so a revocation two days back
        // can differ by some seconds from pki_now() - 2 * PKI_DAY; the tolerance of 60 seconds
        // absorbs that. A row without a revocation expects exactly 0.
        if (rc.revoked_offset)
            EXPECT_NEAR((double)r.time, (double)(pki_now() + rc.revoked_offset), 60.0);
        else
            EXPECT_EQ(r.time, 0);
        EXPECT_TRUE(starts_with(r.text, rc.text_start)) << r.text;
        EXPECT_TRUE(r.authority.empty());
        EXPECT_EQ(r.online_tried, 0);
        // Refused responders and CRLs make OpenSSL calls fail, and OpenSSL queues errors per
        // thread. A leftover entry could be mistaken for the cause of a later failure, so the
        // queue must be empty after each row.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(SigRevocation, SentencesNameTheEvidence)
{
    ChainUnderTest c(test_pki().signer.x509());
    RevocationCheck r = c.judge({signer_good(P().intermediate)}, {root_crl()});
    EXPECT_NE(r.text.find("UTC (OCSP incorporato)"), std::string::npos) << r.text;

    r = c.judge({}, {intermediate_crl({{P().signer.x509(), -2 * PKI_DAY}})});
    EXPECT_NE(r.text.find(" (CRL incorporata)"), std::string::npos) << r.text;

    int64_t proof = pki_now() - 3 * PKI_DAY;
    r = c.judge({signer_revoked(-PKI_DAY)}, {root_crl()}, proof);
    EXPECT_EQ(r.text, "firmatario revocato il " + format_utc_time(r.time)
                          + ", dopo la marca temporale (" + format_utc_time(proof) + ")");

    /* A timestamp at the very moment of the revocation proves nothing. */
    r = c.judge({signer_revoked(-2 * PKI_DAY)}, {root_crl()});
    // r.time becomes the proof time of the next call. Had the signer not been found revoked, it
    // would be 0, which means no proof, and the next check would no longer test a timestamp at
    // all.
    ASSERT_EQ(r.state, REVOCATION_REVOKED);
    RevocationCheck at = c.judge({signer_revoked(-2 * PKI_DAY)}, {root_crl()}, r.time);
    EXPECT_EQ(at.state, REVOCATION_REVOKED);
}

TEST(SigRevocation, RevokedWinsWhateverTheOrderOfTheAnswers)
{
    ChainUnderTest c(test_pki().signer.x509());
    const int64_t D = PKI_DAY;
    // Each piece of evidence is made once and reused, so paired cases differ in order alone. The
    // good answer is an hour old and the revoked OCSP answers are three days old, so a rule that
    // prefers the newest answer would fail here.
    Der good = signer_good(P().intermediate);
    Der revoked = signer_revoked(-2 * D, -3 * D); /* an older answer than `good` */
    Der revoked_earlier = signer_revoked(-5 * D, -3 * D);
    Der crl_revoked = intermediate_crl({{P().signer.x509(), -4 * D}});

    struct Case {
        const char *name;
        std::vector<Der> ocsp, crls;
        int64_t expected;
    } cases[] = {
        {"good then revoked", {good, revoked}, {root_crl()}, -2 * D},
        {"revoked then good", {revoked, good}, {root_crl()}, -2 * D},
        {"two revocations: the earliest", {revoked, revoked_earlier}, {root_crl()}, -5 * D},
        {"two revocations, reversed", {revoked_earlier, revoked}, {root_crl()}, -5 * D},
        {"OCSP good, CRL revoked", {good}, {root_crl(), crl_revoked}, -4 * D},
        {"CRL good then CRL revoked", {}, {intermediate_crl(), crl_revoked, root_crl()}, -4 * D},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        RevocationCheck r = c.judge(k.ocsp, k.crls);
        EXPECT_EQ(r.state, REVOCATION_REVOKED);
        EXPECT_NEAR((double)r.time, (double)(pki_now() + k.expected), 60.0);
    }
    /* One multi-answer response: the order inside it does not decide either. */
    const TestPki &p = test_pki();
    for (bool revoked_first : {false, true}) {
        OcspAnswer g{p.signer.x509(), p.intermediate.x509(), V_OCSP_CERTSTATUS_GOOD};
        OcspAnswer rv{p.signer.x509(), p.intermediate.x509(), V_OCSP_CERTSTATUS_REVOKED, -2 * D};
        Der both = pki_ocsp_response(p.intermediate,
                                     revoked_first ? std::vector<OcspAnswer>{rv, g}
                                                   : std::vector<OcspAnswer>{g, rv});
        EXPECT_EQ(c.judge({both}, {root_crl()}).state, REVOCATION_REVOKED);
    }
}

TEST(SigRevocation, ChainOfOneClaimsNoEvidence)
{
    ChainUnderTest c(test_pki().signer.x509(), {test_pki().signer.x509()}, false);
    ASSERT_TRUE(c.chain.ok);
    ASSERT_EQ(sk_X509_num(c.chain.chain), 1);
    /* Even revoking evidence is not examined: nothing is below the anchor. */
    RevocationCheck r = c.judge({signer_revoked(-2 * PKI_DAY)}, {});
    // GOOD here means that nothing was left to check. Source, text and time stay empty so that a
    // report cannot claim evidence that was never consulted.
    EXPECT_EQ(r.state, REVOCATION_GOOD);
    EXPECT_EQ(r.source, REVOCATION_SOURCE_NONE);
    EXPECT_TRUE(r.text.empty());
    EXPECT_EQ(r.time, 0);
}

TEST(SigRevocation, DebugLinesOnlyWithTheVariable)
{
    ChainUnderTest c(test_pki().signer.x509());
    std::vector<Der> ocsp = {ocsp_by(P().responder_no_eku, P().signer.x509(),
                                     V_OCSP_CERTSTATUS_GOOD)};

    unsetenv("SIG_PROBE_DEBUG");
    testing::internal::CaptureStderr();
    c.judge(ocsp, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    setenv("SIG_PROBE_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    c.judge(ocsp, {});
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("SIG_PROBE_DEBUG");
    // The text fixes the order, signer then intermediate, as well as the counts. The one response
    // is tried for both certificates, hence "1 OCSP" twice, but the refusal line appears once, for
    // the signer, because the response does not speak about the intermediate.
    EXPECT_EQ(err,
              "[debug] OCSP per Test Signer scartata: risponditore Test Responder Without EKU non "
              "autorizzato a rispondere per Test Intermediate CA\n"
              "[debug] nessuna prova incorporata per Test Signer (emittente Test Intermediate "
              "CA): 1 OCSP, 0 CRL provate\n"
              "[debug] nessuna prova incorporata per Test Intermediate CA (emittente Test Root "
              "CA): 1 OCSP, 0 CRL provate\n");
}

TEST(SigRevocation, EvidenceKeepsOnlyUsableItems)
{
    RevocationEvidence ev;
    evidence_init(&ev);
    const Der garbage = {0x30, 0x03, 0x02, 0x01, 0x05};
    Der unauthorised = pki_ocsp_error_response(OCSP_RESPONSE_STATUS_UNAUTHORIZED);
    // An error response decodes properly but holds a status and no answers. The add function
    // returns true for it and keeps nothing, so its result tells whether the bytes could be read,
    // not whether the record grew.
    EXPECT_TRUE(evidence_add_ocsp(&ev, unauthorised.data(), unauthorised.size()));
    EXPECT_FALSE(evidence_add_ocsp(&ev, garbage.data(), garbage.size()));
    EXPECT_FALSE(evidence_add_crl(&ev, garbage.data(), garbage.size()));
    EXPECT_FALSE(evidence_add_cert(&ev, garbage.data(), garbage.size()));
    EXPECT_TRUE(ev.ocsp.empty());
    EXPECT_TRUE(ev.crls.empty());
    EXPECT_EQ(sk_X509_num(ev.certs), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    evidence_free(&ev);
    evidence_free(&ev); /* freeing twice is harmless */
}

TEST(SigRevocation, ArchivedRevocationInformation)
{
    const TestPki &p = test_pki();
    const Der data = {'p', 'd', 'f'};
    Der crl = root_crl();
    Der ocsp = signer_good(p.intermediate);

    SignOptions with_revinfo;
    with_revinfo.revinfo = pki_revinfo({crl}, {ocsp});
    CmsPtr cms = parse(pki_sign_detached(p.signer, data, with_revinfo));
    ASSERT_TRUE(cms);
    RevocationEvidence ev;
    evidence_init(&ev);
    evidence_add_adobe_revinfo(cms.get(), &ev);
    EXPECT_EQ(ev.crls.size(), 1u);
    EXPECT_EQ(ev.ocsp.size(), 1u);

    X509StorePtr store = pki_store({p.root.x509()});
    RevocationCheck r = revo_check_signature(cms.get(), store.get(), 0, 0, &ev, false);
    EXPECT_EQ(r.state, REVOCATION_GOOD);
    EXPECT_EQ(r.source, REVOCATION_SOURCE_EMBEDDED);

    /* The evidence serves a later signature of the same document. */
    CmsPtr later = parse(pki_sign_detached(p.signer, data));
    EXPECT_EQ(revo_check_signature(later.get(), store.get(), 0, 0, &ev, false).state,
              REVOCATION_GOOD);
    evidence_free(&ev);

    /* A part that does not parse ends the walk; what came before stays. */
    const Der not_a_crl = {0x30, 0x03, 0x02, 0x01, 0x05};
    SignOptions broken;
    // The first CRL is kept, the second item stops the walk, and so neither the third CRL nor the
    // OCSP response is reached: one CRL, no responses.
    broken.revinfo = pki_revinfo({crl, not_a_crl, crl}, {ocsp});
    cms = parse(pki_sign_detached(p.signer, data, broken));
    evidence_init(&ev);
    evidence_add_adobe_revinfo(cms.get(), &ev);
    EXPECT_EQ(ev.crls.size(), 1u);
    EXPECT_EQ(ev.ocsp.size(), 0u);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

/* Signatures over three bytes checked against the test root, with evidence
 * that the evidence record collects. */
class SigRevocationChain : public ::testing::Test {
protected:
    void SetUp() override { evidence_init(&ev); }

    const TestPki &p = test_pki();
    const Der data = {'p', 'd', 'f'};
    // Reads p, so it has to stay declared after it: members are initialised in declaration order.
    X509StorePtr store = pki_store({p.root.x509()});
    RevocationEvidence ev;
};

TEST_F(SigRevocationChain, ChainBuildingForASignature)
{
    SignOptions lone;
    lone.no_extra_certs = true;
    CmsPtr cms = parse(pki_sign_detached(p.signer, data, lone));

    /* The intermediate is nowhere: the chain cannot be rebuilt. */
    RevocationCheck r = revo_check_signature(cms.get(), store.get(), 0, 0, &ev, false);
    EXPECT_EQ(r.state, REVOCATION_UNCHECKED);
    EXPECT_EQ(r.text, "catena non ricostruibile per il controllo di revoca");

    /* The intermediate only in the document's certificates: it builds. */
    Der inter = pki_cert_der(p.intermediate.x509());
    ASSERT_TRUE(evidence_add_cert(&ev, inter.data(), inter.size()));
    Der ocsp = signer_good(p.intermediate), crl = root_crl();
    evidence_add_ocsp(&ev, ocsp.data(), ocsp.size());
    evidence_add_crl(&ev, crl.data(), crl.size());
    r = revo_check_signature(cms.get(), store.get(), 0, 0, &ev, false);
    EXPECT_EQ(r.state, REVOCATION_GOOD);

    /* An expired signer's chain is rebuilt at the given chain time. */
    CmsPtr expired = parse(pki_sign_detached(p.signer_expired, data));
    EXPECT_EQ(revo_check_signature(expired.get(), store.get(), 0, 0, &ev, false).text,
              "catena non ricostruibile per il controllo di revoca");
    // Sixty days back the certificate was still valid, so the chain builds and the sentence moves
    // on to the missing evidence. The record is not empty, but its OCSP answer is about another
    // signer.
    EXPECT_EQ(revo_check_signature(expired.get(), store.get(), pki_now() - 60 * PKI_DAY, 0, &ev,
                                   false)
                  .text,
              "stato di revoca del firmatario non verificato (nessuna prova incorporata nel "
              "documento)");

    /* Two signers: nothing is judged and nothing is said. */
    BioPtr in(BIO_new_mem_buf(data.data(), (int)data.size()));
    // CMS_PARTIAL leaves the structure open so that signers can be added afterwards. CMS_final
    // then reads the content and completes both signatures, and must therefore come last.
    CmsPtr two(CMS_sign(nullptr, nullptr, nullptr, nullptr,
                        CMS_DETACHED | CMS_BINARY | CMS_PARTIAL));
    ASSERT_NE(CMS_add1_signer(two.get(), p.signer.x509(), p.signer.key.get(), EVP_sha256(), 0),
              nullptr);
    ASSERT_NE(CMS_add1_signer(two.get(), p.signer_no_ku.x509(), p.signer_no_ku.key.get(),
                              EVP_sha256(), 0),
              nullptr);
    ASSERT_EQ(CMS_final(two.get(), in.get(), nullptr, CMS_DETACHED | CMS_BINARY), 1);
    r = revo_check_signature(two.get(), store.get(), 0, 0, &ev, false);
    EXPECT_EQ(r.state, REVOCATION_UNCHECKED);
    EXPECT_TRUE(r.text.empty());
    // The check above stays silent, while this function puts the reason into words. A caller that
    // needs an explanation has to ask for it here.
    EXPECT_EQ(revo_describe_chain(two.get(), store.get(), 0, &ev),
              "la firma non ha esattamente un firmatario");
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(SigRevocationChain, DescribeChain)
{
    CmsPtr cms = parse(pki_sign_detached(p.signer, data));
    EXPECT_TRUE(starts_with(revo_describe_chain(cms.get(), store.get(), 0, &ev),
                            "catena fino a Test Root CA; stato di revoca del firmatario"));

    cms = parse(pki_sign_detached(p.signer_bad_ku, data));
    EXPECT_EQ(revo_describe_chain(cms.get(), store.get(), 0, &ev),
              "il certificato non e' abilitato alla firma (keyUsage)");

    SignOptions back_dated;
    // This time is what the signer claims. It can help to explain an expired certificate but
    // proves nothing, and the first sentence expected below says so.
    back_dated.signing_time_offset = -60 * PKI_DAY;
    cms = parse(pki_sign_detached(p.signer_expired, data, back_dated));
    std::string text = revo_describe_chain(cms.get(), store.get(), 0, &ev);
    EXPECT_TRUE(starts_with(text, "certificato scaduto e nessuna marca temporale valida prova che "
                                  "la firma sia anteriore; la catena era valida alla data "
                                  "dichiarata dal firmatario ("))
        << text;
    text = revo_describe_chain(cms.get(), store.get(), pki_now() - 60 * PKI_DAY, &ev);
    EXPECT_TRUE(starts_with(text, "catena fino a Test Root CA, verificata alla data della marca "
                                  "temporale"))
        << text;
}

TEST(SigRevocation, FormatUtcTime)
{
    // 0 stands for "no time" in the verdicts and proof times, so it must not print as the first of
    // January 1970.
    EXPECT_EQ(format_utc_time(0), "(nessuna)");
    EXPECT_EQ(format_utc_time(86400), "02/01/1970 00:00 UTC");
    // This is 22:13:20 on 14 November 2023: the seconds are left out, and the day comes before the
    // month.
    EXPECT_EQ(format_utc_time(1700000000), "14/11/2023 22:13 UTC");
}

} // namespace

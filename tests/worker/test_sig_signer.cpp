/* The signer certificate check over signatures made by the test PKI. */
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <string>

#include "fixtures_sig_pki.h"
#include "worker/sig_validation/revocation_evidence.h"
#include "worker/sig_validation/signer.h"
#include "worker/sig_validation/trust_store.h"

namespace {

// Goes into the signing helper alone: the signer check receives the CMS bytes and is never handed
// this content.
const Der kData = {'s', 'i', 'g', 'n', 'e', 'd', ' ', 'b', 'y', 't', 'e', 's'};

// Signer and options are held as functions, not objects, so the static table can be set up without
// a PKI. VerdictTable calls them once it has test_pki(), and the pointer a signer function returns
// points into that PKI.
struct SignerCase {
    const char *name;
    const PkiCert *(*signer)(const TestPki &);
    SignOptions (*options)(const TestPki &);
    // Seconds relative to pki_now(). The loop turns -60 * PKI_DAY into pki_now() - 60 * PKI_DAY,
    // but passes 0 on as 0, so the check picks the present time itself.
    int64_t time_offset; /* 0: now */
    // Also settles the trust class the loop expects: TRUST_CLASS_USER with CERT_OK,
    // TRUST_CLASS_NONE with every other status.
    CertStatus expected;
};

SignOptions plain(const TestPki &) { return {}; }
// With p.signer this takes away the way up to the root, and the verdict is CERT_UNTRUSTED. The
// trust class test uses the same options to show that a signer which is itself an anchor needs no
// other certificate.
SignOptions no_certs(const TestPki &)
{
    SignOptions o;
    o.no_extra_certs = true;
    return o;
}
// The message brings other_root along while the store holds just p.root. The row therefore shows
// that a root supplied by the signature does not become an anchor.
SignOptions with_untrusted_root(const TestPki &p)
{
    SignOptions o;
    o.extra_certs = {p.other_root.x509()};
    return o;
}
SignOptions without_signer_cert(const TestPki &)
{
    SignOptions o;
    o.include_signer_cert = false;
    return o;
}
// Used with p.signer, whose certificate passes in the "trusted chain" row, so the forgery is what
// turns the verdict into CERT_UNCHECKED.
SignOptions forged_key(const TestPki &)
{
    SignOptions o;
    o.forgery = Forgery::WrongKey;
    return o;
}
SignOptions forged_signature(const TestPki &)
{
    SignOptions o;
    o.forgery = Forgery::BadSignature;
    return o;
}

// Several rows reuse one certificate at different times. signer_expired gives CERT_EXPIRED now,
// CERT_OK 60 days back and CERT_EXPIRED again 500 days back; signer_future gives CERT_EXPIRED now
// and CERT_OK 60 days ahead. CERT_EXPIRED thus means outside the validity period on either side,
// not just past its end.
const SignerCase kCases[] = {
    {"trusted chain", [](const TestPki &p) { return &p.signer; }, plain, 0, CERT_OK},
    {"untrusted root", [](const TestPki &p) { return &p.other_signer; }, with_untrusted_root, 0,
     CERT_UNTRUSTED},
    {"issuer not found", [](const TestPki &p) { return &p.signer; }, no_certs, 0, CERT_UNTRUSTED},
    {"self-signed", [](const TestPki &p) { return &p.self_signed; }, no_certs, 0,
     CERT_SELF_SIGNED},
    {"expired now", [](const TestPki &p) { return &p.signer_expired; }, plain, 0, CERT_EXPIRED},
    {"expired, valid at proof time", [](const TestPki &p) { return &p.signer_expired; }, plain,
     -60 * PKI_DAY, CERT_OK},
    {"expired, proof time before its validity", [](const TestPki &p) { return &p.signer_expired; },
     plain, -500 * PKI_DAY, CERT_EXPIRED},
    {"not yet valid", [](const TestPki &p) { return &p.signer_future; }, plain, 0, CERT_EXPIRED},
    {"not yet valid, checked later", [](const TestPki &p) { return &p.signer_future; }, plain,
     60 * PKI_DAY, CERT_OK},
    {"keyCertSign only", [](const TestPki &p) { return &p.signer_bad_ku; }, plain, 0,
     CERT_BAD_KEY_USAGE},
    {"no keyUsage extension", [](const TestPki &p) { return &p.signer_no_ku; }, plain, 0, CERT_OK},
    {"certificate missing", [](const TestPki &p) { return &p.signer; }, without_signer_cert, 0,
     CERT_MISSING},
    {"forged: key does not match", [](const TestPki &p) { return &p.signer; }, forged_key, 0,
     CERT_UNCHECKED},
    {"forged: damaged signature value", [](const TestPki &p) { return &p.signer; },
     forged_signature, 0, CERT_UNCHECKED},
};

TEST(SigSigner, VerdictTable)
{
    const TestPki &p = test_pki();
    // The root is the sole anchor, so any intermediate certificate has to come out of the
    // signature itself.
    X509StorePtr anchors = pki_store({p.root.x509()});
    for (const SignerCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // Signed anew for each row at the present time, even where the row checks the certificate
        // at a shifted time.
        Der cms = pki_sign_detached(*c.signer(p), kData, c.options(p));
        // A start value far outside the tolerance below: if the check left it unwritten, -1 would
        // miss pki_now() by much more than 120 seconds.
        int64_t declared = -1;
        TrustClass tc = TRUST_CLASS_NONE;
        // The 0 case is kept apart because adding it to pki_now() would pass an explicit time and
        // no longer exercise the default.
        int64_t when = c.time_offset ? pki_now() + c.time_offset : 0;
        CertStatus st = sigval_check_signer_cert_in_store(anchors.get(), nullptr, nullptr,
                                                          cms.data(), cms.size(), when,
                                                          &declared, &tc);
        EXPECT_EQ(st, c.expected);
        // The class is reset for each row, so a refused certificate must leave it at
        // TRUST_CLASS_NONE and cannot inherit the class of the row before.
        EXPECT_EQ(tc, c.expected == CERT_OK ? TRUST_CLASS_USER : TRUST_CLASS_NONE);
        // Holds for refused signatures too, including the one without a signer certificate: the
        // declared time does not depend on the verdict. The 120 seconds allow for the delay
        // between signing and comparing.
        EXPECT_NEAR((double)declared, (double)pki_now(), 120.0); /* signed just now */
        // OpenSSL's error queue belongs to the thread, so entries left here would show up in some
        // later, unrelated call. Checking inside the loop lets the trace name the row that left
        // them.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(SigSigner, ForgeriesAreNeverOkEvenWhenTheCertificateIsAnAnchor)
{
    const TestPki &p = test_pki();
    // With the signer's own certificate among the anchors, the chain gives no ground for refusal
    // and the signature value alone must prevent CERT_OK.
    X509StorePtr anchors = pki_store({p.signer.x509(), p.root.x509()});
    for (Forgery f : {Forgery::WrongKey, Forgery::BadSignature}) {
        SignOptions o;
        o.forgery = f;
        Der cms = pki_sign_detached(p.signer, kData, o);
        // Both output pointers are null here: the declared time and the trust class are optional.
        EXPECT_NE(sigval_check_signer_cert_in_store(anchors.get(), nullptr, nullptr, cms.data(),
                                                    cms.size(), 0, nullptr, nullptr),
                  CERT_OK);
    }
}

TEST(SigSigner, UnreadableContentsAreUncheckedAndNoTimeIsDeclared)
{
    const Der garbage = {0x30, 0x03, 0x02, 0x01, 0x05};
    // A marker other than 0, because 0 is what a readable signature without a signing time
    // reports. Finding 77 afterwards shows that nothing was written.
    int64_t declared = 77;
    EXPECT_EQ(sigval_check_signer_cert(nullptr, garbage.data(), garbage.size(), 0, &declared,
                                       nullptr),
              CERT_UNCHECKED);
    EXPECT_EQ(declared, 77); /* not signed-data: left alone */
    // Null data of size 0 gets the same verdict as unreadable bytes, with no output pointer
    // needed.
    EXPECT_EQ(sigval_check_signer_cert(nullptr, nullptr, 0, 0, nullptr, nullptr), CERT_UNCHECKED);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(SigSigner, DeclaredTimeIsReportedButNeverUsedForValidation)
{
    const TestPki &p = test_pki();
    X509StorePtr anchors = pki_store({p.root.x509()});

    SignOptions back_dated;
    // The same shift makes the table's "expired, valid at proof time" row CERT_OK when passed as
    // the checking time. If the declared time were used for validation, this case would come out
    // as CERT_OK as well.
    back_dated.signing_time_offset = -60 * PKI_DAY; /* inside the expired cert's validity */
    Der cms = pki_sign_detached(p.signer_expired, kData, back_dated);
    int64_t declared = 0;
    EXPECT_EQ(sigval_check_signer_cert_in_store(anchors.get(), nullptr, nullptr, cms.data(),
                                                cms.size(), 0, &declared, nullptr),
              CERT_EXPIRED);
    EXPECT_NEAR((double)declared, (double)(pki_now() - 60 * PKI_DAY), 120.0);

    SignOptions no_time;
    no_time.signing_time = false;
    cms = pki_sign_detached(p.signer, kData, no_time);
    // Starts at 5 and must end at 0: for readable signed data without a signing time the check
    // writes 0, whereas unreadable input leaves the variable alone.
    declared = 5;
    EXPECT_EQ(sigval_check_signer_cert_in_store(anchors.get(), nullptr, nullptr, cms.data(),
                                                cms.size(), 0, &declared, nullptr),
              CERT_OK);
    EXPECT_EQ(declared, 0);
}

TEST(SigSigner, TrustClassFollowsTheFingerprintSets)
{
    const TestPki &p = test_pki();
    Der cms = pki_sign_detached(p.signer, kData);
    // Carries no extra certificates, so CERT_OK is possible only if the signer's certificate is
    // accepted as an anchor directly.
    Der lone = pki_sign_detached(p.signer, kData, no_certs(p));

    struct Case {
        const char *name;
        X509 *anchor;
        // Both may be set. The anchor is then added once per class, and the user's class wins over
        // the built-in one.
        bool user, builtin;
        const Der *cms;
        TrustClass expected;
    } cases[] = {
        {"user root", p.root.x509(), true, false, &cms, TRUST_CLASS_USER},
        {"signer itself in the user's folder", p.signer.x509(), true, false, &lone,
         TRUST_CLASS_USER},
        {"built-in intermediate", p.intermediate.x509(), false, true, &cms, TRUST_CLASS_EU_LIST},
        {"built-in and also the user's", p.intermediate.x509(), true, true, &cms,
         TRUST_CLASS_USER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store per case keeps the fingerprints of one case out of the next.
        TrustStore *ts = trust_store_new();
        ASSERT_NE(ts, nullptr);
        if (c.user)
            trust_store_add_cert(ts, c.anchor, TRUST_ANCHOR_USER);
        if (c.builtin)
            trust_store_add_cert(ts, c.anchor, TRUST_ANCHOR_BUILTIN);
        TrustClass tc = TRUST_CLASS_NONE;
        // The intermediate rows pass without any root in the store, so a chain may end at an
        // anchor that is not a root.
        EXPECT_EQ(sigval_check_signer_cert(ts, c.cms->data(), c.cms->size(), 0, nullptr, &tc),
                  CERT_OK);
        EXPECT_EQ(tc, c.expected);
        trust_store_free(ts);
    }

    /* Without anchors nothing verifies, and the class stays unwritten. */
    TrustClass tc = TRUST_CLASS_NONE;
    // A null store counts as one without anchors: the signature is still examined, hence
    // CERT_UNTRUSTED and not CERT_UNCHECKED.
    EXPECT_EQ(sigval_check_signer_cert(nullptr, cms.data(), cms.size(), 0, nullptr, &tc),
              CERT_UNTRUSTED);
    EXPECT_EQ(tc, TRUST_CLASS_NONE);
}

TEST(SigSigner, CommonNameIsUtf8AndCutAtACharacterBoundary)
{
    EXPECT_EQ(cert_subject_cn(nullptr), "");
    EXPECT_EQ(cert_subject_cn(test_pki().signer.x509()), "Test Signer");

    X509Ptr cert(X509_new());
    std::string long_cn;
    for (int i = 0; i < 130; i++)
        long_cn += "\xc3\xa8"; /* è: 260 bytes */
    // The name belongs to the certificate and is changed in place, so it is not freed here.
    X509_NAME *name = X509_get_subject_name(cert.get());
    // The plain V_ASN1_UTF8STRING type stores the bytes as given. An MBSTRING type would apply
    // OpenSSL's 64-character limit for common names and reject this 130-character one.
    ASSERT_EQ(X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                                         (const unsigned char *)long_cn.data(),
                                         (int)long_cn.size(), -1, 0),
              1);
    std::string cn = cert_subject_cn(cert.get());
    // 254 bytes are 127 whole two-byte characters. One byte more would end in a lone 0xc3, which
    // g_utf8_validate refuses.
    EXPECT_EQ(cn.size(), 254u);
    EXPECT_TRUE(g_utf8_validate(cn.data(), (gssize)cn.size(), nullptr));

    /* A BMPString name comes out as UTF-8, not as raw UCS-2. */
    X509Ptr bmp(X509_new());
    const unsigned char ucs2[] = {0x00, 'A', 0x00, 0xe8};
    ASSERT_EQ(X509_NAME_add_entry_by_NID(X509_get_subject_name(bmp.get()), NID_commonName,
                                         V_ASN1_BMPSTRING, ucs2, 4, -1, 0),
              1);
    // The unit 0x00e8 becomes the two bytes c3 a8, so four bytes of input give three of output.
    EXPECT_EQ(cert_subject_cn(bmp.get()), "A\xc3\xa8");
}

TEST(SigSigner, ErrorTextDrainsTheQueueInOrder)
{
    // Entries left on this thread by earlier code would otherwise come before the two raised
    // below.
    ERR_clear_error();
    // The argument is the fallback text, returned when the queue is empty.
    EXPECT_EQ(openssl_error_text("vuota"), "vuota");
    ERR_raise_data(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE, "primo");
    ERR_raise(ERR_LIB_X509, X509_R_INVALID_FIELD_NAME);
    std::string text = openssl_error_text("vuota");
    // Oldest entry first, joined by "; ", with ": " and the data added only where an entry has
    // data. The reasons are looked up in OpenSSL, so the test does not depend on their wording.
    EXPECT_EQ(text, std::string(ERR_reason_error_string(ERR_PACK(ERR_LIB_X509, 0,
                                                                 X509_R_CERT_ALREADY_IN_HASH_TABLE)))
                        + ": primo; "
                        + ERR_reason_error_string(
                            ERR_PACK(ERR_LIB_X509, 0, X509_R_INVALID_FIELD_NAME)));
    EXPECT_EQ(ERR_peek_error(), 0u);
}

} // namespace

namespace {

/* A root, an intermediate and a signer, each with an unknown critical
 * extension when asked. */
struct ExtensionChain {
    PkiCert root, intermediate, signer;
    // Built from the top down, since each certificate needs its issuer's finished PkiCert. The
    // validity periods nest (5, 4 and 1 years ahead), so dates are never why a chain fails.
    ExtensionChain(bool on_root, bool on_intermediate, bool on_signer)
    {
        const int64_t Y = 365 * PKI_DAY;
        CertSpec root_spec{"Extension Root CA", -Y, 5 * Y, true};
        root_spec.unknown_critical_extension = on_root;
        root = pki_make_cert(root_spec, nullptr);
        CertSpec mid_spec{"Extension Intermediate CA", -Y, 4 * Y, true};
        mid_spec.unknown_critical_extension = on_intermediate;
        intermediate = pki_make_cert(mid_spec, &root);
        CertSpec signer_spec{"Extension Signer", -PKI_DAY, Y};
        signer_spec.unknown_critical_extension = on_signer;
        signer = pki_make_cert(signer_spec, &intermediate);
    }
};

} // namespace

/* RFC 5280 does not process a trust anchor's own extensions: an unknown
 * critical one is accepted on the store's certificate that ends the chain,
 * and on no other certificate of it. */
TEST(SigSigner, UnknownCriticalExtensionIsAcceptedOnTheTrustAnchorOnly)
{
    struct Case {
        const char *name;
        bool on_root, on_intermediate, on_signer;
        // Chooses the one certificate that goes into the store. With the intermediate as anchor
        // the root is in neither the store nor the message.
        bool anchor_is_intermediate;
        CertStatus expected;
    } cases[] = {
        {"plain chain", false, false, false, false, CERT_OK},
        {"on the root anchor", true, false, false, false, CERT_OK},
        {"on the intermediate anchor", false, true, false, true, CERT_OK},
        {"on the intermediate below the anchor", false, true, false, false, CERT_UNCHECKED},
        {"on the signer", false, false, true, false, CERT_UNCHECKED},
        {"on the anchor and the signer", true, false, true, false, CERT_UNCHECKED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExtensionChain chain(c.on_root, c.on_intermediate, c.on_signer);
        SignOptions o;
        // Just the intermediate travels with the signature; the root can be found only if it is
        // the anchor.
        o.extra_certs = {chain.intermediate.x509()};
        Der cms = pki_sign_detached(chain.signer, kData, o);
        X509 *anchor = c.anchor_is_intermediate ? chain.intermediate.x509() : chain.root.x509();
        // The rule must not depend on who supplied the anchor, so each row runs once per class
        // with its own store.
        for (int anchor_class : {TRUST_ANCHOR_USER, TRUST_ANCHOR_BUILTIN}) {
            TrustStore *ts = trust_store_new();
            ASSERT_NE(ts, nullptr);
            ASSERT_EQ(trust_store_add_cert(ts, anchor, anchor_class), 1);
            EXPECT_EQ(sigval_check_signer_cert(ts, cms.data(), cms.size(), 0, nullptr, nullptr),
                      c.expected)
                << "anchor class " << anchor_class;
            /* The revocation check builds its chain through the same store. */
            X509StackPtr untrusted(sk_X509_new_null());
            sk_X509_push(untrusted.get(), chain.intermediate.x509());
            ChainCheck built;
            revo_build_chain(chain.signer.x509(), untrusted.get(), ts->store, 0, &built);
            // Only success or failure is compared, because revo_build_chain reports an X.509 error
            // and not a CertStatus. Both routes must agree on which chains are acceptable.
            EXPECT_EQ(built.ok != 0, c.expected == CERT_OK) << built.x509_error;
            trust_store_free(ts);
        }
    }

    /* The same certificate handed in by the document, not by the store, is no
     * anchor: the chain stays unanchored. */
    ExtensionChain chain(true, false, false);
    SignOptions o;
    // Here the root with the critical extension arrives through the message while the store is
    // empty. The verdict is CERT_UNTRUSTED, not the CERT_UNCHECKED given for a misplaced
    // extension.
    o.extra_certs = {chain.intermediate.x509(), chain.root.x509()};
    Der cms = pki_sign_detached(chain.signer, kData, o);
    TrustStore *empty = trust_store_new();
    EXPECT_EQ(sigval_check_signer_cert(empty, cms.data(), cms.size(), 0, nullptr, nullptr),
              CERT_UNTRUSTED);
    trust_store_free(empty);
}

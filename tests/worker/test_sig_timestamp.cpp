/* Timestamp tokens from our in-process TSA: tokens over bytes, and the
 * signature timestamp inside a CMS signature. */
#include <gtest/gtest.h>

#include <algorithm>

#include <openssl/cms.h>
#include <openssl/err.h>

#include "fixtures_sig_pki.h"
#include "worker/sig_validation/ossl_ptr.h"
#include "worker/sig_validation/timestamp.h"

namespace {

const Der kCovered = {'c', 'o', 'v', 'e', 'r', 'e', 'd'};
const Der kOther = {'o', 't', 'h', 'e', 'r'};


// The decoded structure keeps no reference to the input, so callers may pass a temporary Der.
CmsPtr parse(const Der &der)
{
    return ossl_decode<CmsPtr>(d2i_CMS_ContentInfo, der.data(), der.size());
}

// A null store is passed straight through, which is how the case without anchors is made.
TimestampCheck verify(const Der &token, const Der &covered, X509_STORE *store)
{
    return tsp_verify_token(token.data(), token.size(), covered.data(), covered.size(), store);
}

TEST(SigTimestamp, TokenTable)
{
    const TestPki &p = test_pki();
    // Shared by every row. A token is verified at its own generation time, so any time set on the
    // store must be undone before the next row.
    X509StorePtr tsa_anchors = pki_store({p.tsa_root.x509()});
    struct Case {
        const char *name;
        Der token;
        const Der *covered;
        bool valid;
        // Expected for refused tokens as well: the name is read from the token whether or not its
        // TSA is an anchor, so a filled name says nothing about trust.
        const char *tsa_name;
    } cases[] = {
        {"SHA-256 over the covered bytes", pki_timestamp_token(p.tsa, kCovered), &kCovered, true,
         "Test TSA"},
        {"SHA-512 imprint", pki_timestamp_token(p.tsa, kCovered, EVP_sha512()), &kCovered, true,
         "Test TSA"},
        {"generated a day ago", pki_timestamp_token(p.tsa, kCovered, nullptr, -PKI_DAY), &kCovered,
         true, "Test TSA"},
        {"TSA expired now, valid at generation",
         pki_timestamp_token(p.tsa_expired, kCovered, nullptr, -60 * PKI_DAY), &kCovered, true,
         "Test Expired TSA"},
        {"TSA expired at generation", pki_timestamp_token(p.tsa_expired, kCovered), &kCovered,
         false, "Test Expired TSA"},
        {"TSA not among the anchors", pki_timestamp_token(p.other_tsa, kCovered), &kCovered, false,
         "Other TSA"},
        {"token over other bytes", pki_timestamp_token(p.tsa, kOther), &kCovered, false,
         "Test TSA"},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        TimestampCheck r = verify(c.token, *c.covered, tsa_anchors.get());
        // Means that a token was there and was tried, not that it was accepted.
        EXPECT_EQ(r.parsed, 1);
        EXPECT_EQ(r.valid, c.valid ? 1 : 0);
        EXPECT_EQ(r.tsa_name, c.tsa_name);
        // The result comes in two forms: a valid token has a generation time and no error, a
        // refused one has time 0 and a reason. A refused token's claimed time is never handed out.
        if (c.valid) {
            EXPECT_GT(r.gen_time, 0);
            EXPECT_TRUE(r.error.empty());
        } else {
            EXPECT_EQ(r.gen_time, 0);
            EXPECT_FALSE(r.error.empty());
        }
        EXPECT_EQ(ERR_peek_error(), 0u);
        /* The store verifies at the current time again afterwards. */
        EXPECT_EQ(X509_VERIFY_PARAM_get_flags(X509_STORE_get0_param(tsa_anchors.get()))
                      & X509_V_FLAG_USE_CHECK_TIME,
                  0u);
    }
}

TEST(SigTimestamp, GenerationTimeAndReasons)
{
    const TestPki &p = test_pki();
    X509StorePtr tsa_anchors = pki_store({p.tsa_root.x509()});

    TimestampCheck r = verify(pki_timestamp_token(p.tsa, kCovered, nullptr, -3 * PKI_DAY),
                              kCovered, tsa_anchors.get());
    ASSERT_EQ(r.valid, 1);
    // Three days back is far from the present, so returning the checking time instead of the
    // token's time would miss the 60-second tolerance.
    EXPECT_NEAR((double)r.gen_time, (double)(pki_now() - 3 * PKI_DAY), 60.0);

    /* Over other bytes: OpenSSL's own reason names the imprint. */
    r = verify(pki_timestamp_token(p.tsa, kOther), kCovered, tsa_anchors.get());
    EXPECT_NE(r.error.find("imprint"), std::string::npos) << r.error;

    const Der garbage = {0x30, 0x02, 0x05, 0x00};
    r = verify(garbage, kCovered, tsa_anchors.get());
    // Even bytes that cannot be decoded count as parsed; the error text tells this case from a
    // token that was read and refused.
    EXPECT_EQ(r.parsed, 1);
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.error, "unreadable timestamp");

    /* A token whose imprint names a digest OpenSSL does not have. */
    Der token = pki_timestamp_token(p.tsa, kCovered);
    const unsigned char sha256_oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
    // Searched once beforehand only to make sure there is something to damage; otherwise the loop
    // below would do nothing and the token would stay valid.
    auto at = std::search(token.begin(), token.end(), std::begin(sha256_oid), std::end(sha256_oid));
    /* the first occurrence is the signed content's imprint algorithm (inside the TSTInfo) or
     * the signer's digest: damaging every occurrence breaks both, which still names the digest */
    ASSERT_NE(at, token.end());
    Der unknown = token;
    // Works on a copy and changes only the last byte of each match. The identifier keeps its
    // length, so the DER lengths around it still hold and the token can still be decoded.
    for (auto it = std::search(unknown.begin(), unknown.end(), std::begin(sha256_oid),
                               std::end(sha256_oid));
         it != unknown.end();
         it = std::search(it + 1, unknown.end(), std::begin(sha256_oid), std::end(sha256_oid)))
        it[8] = 0x7f; /* 2.16.840.1.101.3.4.2.127: no such digest */
    r = verify(unknown, kCovered, tsa_anchors.get());
    EXPECT_EQ(r.valid, 0);
    // The edit also alters signed bytes, yet the reason given is the digest and not a failed
    // signature.
    EXPECT_EQ(r.error, "unsupported imprint algorithm");

    /* No anchors at all: never valid. */
    r = verify(pki_timestamp_token(p.tsa, kCovered), kCovered, nullptr);
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(SigTimestamp, SignatureTimestampAttribute)
{
    const TestPki &p = test_pki();
    X509StorePtr tsa_anchors = pki_store({p.tsa_root.x509()});
    const Der data = {'d', 'a', 't', 'a'};

    SignOptions stamped;
    stamped.tsa = &p.tsa;
    // An hour before the signing, so the time reported below must come from the token and not from
    // the CMS signature or the clock.
    stamped.timestamp_offset = -3600;
    CmsPtr cms = parse(pki_sign_detached(p.signer, data, stamped));
    ASSERT_TRUE(cms);
    TimestampCheck r = tsp_check_signature_timestamp(cms.get(), tsa_anchors.get());
    EXPECT_EQ(r.parsed, 1);
    EXPECT_EQ(r.valid, 1);
    EXPECT_NEAR((double)r.gen_time, (double)(pki_now() - 3600), 60.0);
    EXPECT_EQ(r.tsa_name, "Test TSA");

    /* No attribute: nothing tried. */
    Der plain = pki_sign_detached(p.signer, data);
    // This unstamped signature is the base for the cases below. The timestamp goes in as an
    // unsigned attribute, so adding one leaves the signature value unchanged and a token made over
    // that value still fits.
    cms = parse(plain);
    r = tsp_check_signature_timestamp(cms.get(), tsa_anchors.get());
    EXPECT_EQ(r.parsed, 0);
    EXPECT_EQ(r.valid, 0);
    EXPECT_TRUE(r.error.empty() && r.tsa_name.empty());

    /* A token over something else than this signature's value. */
    cms = parse(pki_add_timestamp_attribute(plain, pki_timestamp_token(p.tsa, data)));
    // The token covers the signed data and comes from a trusted TSA, so its imprint is what fails
    // to match.
    r = tsp_check_signature_timestamp(cms.get(), tsa_anchors.get());
    EXPECT_EQ(r.parsed, 1);
    EXPECT_EQ(r.valid, 0);

    /* A token of a TSA that is not an anchor. */
    cms = parse(pki_add_timestamp_attribute(
        plain, pki_timestamp_token(p.other_tsa, pki_signature_value(plain))));
    r = tsp_check_signature_timestamp(cms.get(), tsa_anchors.get());
    // The imprint is right this time, made over the signature value; the missing anchor is the
    // reason for refusal.
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.tsa_name, "Other TSA");

    /* The attribute holds an OCTET STRING instead of the token's SEQUENCE. */
    cms = parse(pki_add_timestamp_attribute(
        plain, pki_timestamp_token(p.tsa, pki_signature_value(plain)), true));
    r = tsp_check_signature_timestamp(cms.get(), tsa_anchors.get());
    EXPECT_EQ(r.parsed, 1);
    EXPECT_EQ(r.valid, 0);
    // The token itself would be good: the wrong wrapping alone is enough to refuse it, with a
    // reason of its own.
    EXPECT_EQ(r.error, "malformed timeStampToken attribute");

    // A null signature gives the same answer as one without the attribute: nothing tried.
    EXPECT_EQ(tsp_check_signature_timestamp(nullptr, tsa_anchors.get()).parsed, 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

} // namespace

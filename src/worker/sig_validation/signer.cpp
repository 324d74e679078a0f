/*
 * Judges the first signer of a CMS signature along two separate paths. One verifies the signature
 * over the signed attributes, then compares the digest of the covered bytes with the one declared
 * there. The other checks the signer's certificate: key usage, signature value, chain against a
 * store and, on success, the trust class of the chain's anchor. Both need CMS_set1_signers_certs
 * first, because it ties the signer to its certificate and key. OpenSSL's error queue is shared
 * state between these steps: it is emptied before a failure is to be explained and again before
 * the public checks return.
 */
#include "worker/sig_validation/signer.h"
#include "worker/sig_validation/ossl_ptr.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>
#include <string.h>
#include <time.h>

#include <memory>

#include "common/text.h"
#include "worker/sig_validation/trust_store.h"

namespace {


// Lets a chain end at a store certificate that is not self-signed, so an intermediate authority
// placed in the store can serve as an anchor.
constexpr unsigned long PARTIAL_CHAIN = 0x80000;

/* The first signer of a signed-data CMS, null when it has none. */
CMS_SignerInfo *first_signer_info(CMS_ContentInfo *cms)
{
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1)
        return nullptr;
    return sk_CMS_SignerInfo_value(infos, 0);
}

/* The signer's declared signingTime, 0 when absent or unreadable. */
int64_t declared_signing_time(CMS_SignerInfo *si)
{
    int idx = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    X509_ATTRIBUTE *attr = idx >= 0 ? CMS_signed_get_attr(si, idx) : nullptr;
    ASN1_TYPE *value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
    // OpenSSL uses one string structure for both time types, so either can go to
    // asn1_time_to_unix; another type would be misread as a time.
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME))
        return 0;
    return asn1_time_to_unix(value->value.asn1_string);
}

/* Whether the first signer's signature over its signed attributes verifies
 * with the key of its certificate. Signatures without signed attributes sign
 * the content itself, which the digest check covers: they pass here. */
bool signature_value_matches(CMS_SignerInfo *si)
{
    if (CMS_signed_get_attr_count(si) <= 0)
        return true;
    // This needs the signer's key, so CMS_set1_signers_certs must have run before. It covers the
    // signed attributes only, not the document's bytes.
    return CMS_SignerInfo_verify(si) == 1;
}

/* The digest of `data` with the signer's digest algorithm, empty when this
 * OpenSSL lacks it. The extendable-output functions give the length CMS
 * fixes for them: 32 bytes for SHAKE128, 64 for SHAKE256. */
std::string content_digest(CMS_SignerInfo *si, const uint8_t *data, size_t len)
{
    X509_ALGOR *alg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &alg, nullptr);
    const ASN1_OBJECT *oid = nullptr;
    if (alg)
        X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
    // The lookup gives null for an algorithm that OpenSSL does not know, and the empty result is
    // what sigval_cms_signed_digest turns into Unsupported.
    const EVP_MD *md = oid ? EVP_get_digestbyobj(oid) : nullptr;
    EvpMdCtxPtr mctx(EVP_MD_CTX_new());
    if (!md || !mctx || EVP_DigestInit_ex(mctx.get(), md, nullptr) != 1
        || EVP_DigestUpdate(mctx.get(), data, len) != 1)
        return {};
    int nid = EVP_MD_get_type(md);
    std::string out;
    if (nid == NID_shake256 || nid == NID_shake128) {
        out.resize(nid == NID_shake256 ? 64 : 32);
        // An extendable-output digest has no length of its own: it fills the size given here, so
        // `out` must be resized first.
        if (EVP_DigestFinalXOF(mctx.get(), reinterpret_cast<unsigned char *>(out.data()),
                               out.size()) != 1)
            out.clear();
        return out;
    }
    unsigned char md_out[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    if (EVP_DigestFinal_ex(mctx.get(), md_out, &md_len) == 1)
        out.assign(reinterpret_cast<const char *>(md_out), md_len);
    return out;
}

/* Why CMS_SignerInfo_verify failed, from OpenSSL's error queue (drained):
 * a computed signature that does not match the value is a mismatch, any other
 * failure an algorithm this OpenSSL cannot use. */
SignedDigest signature_failure()
{
    bool mismatch = false;
    // The loop goes on after a match so that the queue ends empty. It judges every queued error,
    // so the caller must clear old ones before verifying.
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error())
        mismatch = mismatch ||
                   (ERR_GET_LIB(e) == ERR_LIB_CMS && ERR_GET_REASON(e) == CMS_R_VERIFICATION_FAILURE);
    return mismatch ? SignedDigest::Mismatch : SignedDigest::Unsupported;
}

// Turns OpenSSL's chain error into a status. A lone self-signed certificate outside the store
// gives 18, while a chain that reaches a self-signed root outside it gives 19 and counts as
// untrusted. Other errors, such as a bad certificate signature, say nothing definite about trust
// and give CERT_UNCHECKED.
CertStatus map_verify_error(int err)
{
    switch (err) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: /* 18 */
        return CERT_SELF_SIGNED;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:   /* 2 */
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:   /* 19 */
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: /* 20 */
        return CERT_UNTRUSTED;
    case X509_V_ERR_CERT_NOT_YET_VALID:          /* 9 */
    case X509_V_ERR_CERT_HAS_EXPIRED:            /* 10 */
        return CERT_EXPIRED;
    default:
        return CERT_UNCHECKED;
    }
}

// Adapts sigval_trust_class_of to the classifier signature: `data` must be the TrustStore that
// sigval_check_signer_cert passed along.
TrustClass classify_with_trust_store(X509 *anchor, void *data)
{
    return sigval_trust_class_of(static_cast<const TrustStore *>(data), anchor);
}

// Runs from cheap checks to costly ones and answers with the first that fails. `trust_class` is
// written only together with CERT_OK, so a caller must not read it after another status. The
// certificate and signer pointers used here belong to `cms` and live no longer than it.
CertStatus check_signer(X509_STORE *store, SignerAnchorClassifier classify, void *classify_data,
                        const unsigned char *contents, size_t length, int64_t time,
                        int64_t *declared_time, TrustClass *trust_class)
{
    if (!contents || length == 0 || length > (size_t)INT32_MAX)
        return CERT_UNCHECKED;
    /* CMS reads every signed-data, signers named by issuer and serial or by
     * subject key identifier alike. */
    CmsPtr cms = ossl_decode<CmsPtr>(d2i_CMS_ContentInfo, contents, length);
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return CERT_UNCHECKED;
    CMS_SignerInfo *si = first_signer_info(cms.get());
    if (!si)
        return CERT_MISSING;

    // Written before the certificate is examined, so the caller gets the declared time even when a
    // later step fails. It is untouched when the bytes do not parse or there is no signer.
    if (declared_time)
        *declared_time = declared_signing_time(si);

    X509 *cert = nullptr;
    // Must come before the certificate is fetched: until the signer is matched with the
    // certificates carried in the CMS, `cert` stays null.
    if (CMS_set1_signers_certs(cms.get(), nullptr, 0) < 0)
        return CERT_UNCHECKED;
    CMS_SignerInfo_get0_algs(si, nullptr, &cert, nullptr, nullptr);
    if (!cert)
        return CERT_MISSING;

    uint32_t usage = X509_get_key_usage(cert);
    // UINT32_MAX means that the certificate has no key usage extension and so sets no limit.
    // Otherwise one of the two signing bits is enough.
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return CERT_BAD_KEY_USAGE;

    if (!signature_value_matches(si))
        return CERT_UNCHECKED;

    // These certificates are passed as untrusted: they can link the signer to an anchor but cannot
    // be one themselves.
    X509CertsPtr carried(CMS_get1_certs(cms.get()));
    X509StorePtr own_store;
    // An empty store still gives a useful answer: no chain can succeed, but a self-signed signer
    // is told apart from one whose issuer is unknown.
    if (!store) {
        own_store.reset(X509_STORE_new());
        if (!own_store)
            return CERT_UNCHECKED;
        store = own_store.get();
    }
    X509StoreCtxPtr vctx(X509_STORE_CTX_new());
    if (!vctx || X509_STORE_CTX_init(vctx.get(), store, cert, carried.get()) != 1)
        return CERT_UNCHECKED;
    // A time of 0 means now. A past time lets a certificate that has since expired be judged as of
    // that moment.
    X509_STORE_CTX_set_time(vctx.get(), 0, (time_t)(time != 0 ? time : ::time(nullptr)));
    X509_STORE_CTX_set_flags(vctx.get(), PARTIAL_CHAIN);

    if (X509_verify_cert(vctx.get()) == 1) {
        if (trust_class) {
            TrustClass tc = TRUST_CLASS_USER;
            STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(vctx.get());
            // The chain runs from the signer to its anchor, so the last element is the one to
            // classify. Without a classifier the class stays TRUST_CLASS_USER.
            if (classify && chain && sk_X509_num(chain) > 0)
                tc = classify(sk_X509_value(chain, sk_X509_num(chain) - 1), classify_data);
            *trust_class = tc;
        }
        return CERT_OK;
    }
    return map_verify_error(X509_STORE_CTX_get_error(vctx.get()));
}

} // namespace

// Unknown is the answer when no comparison was possible: bytes that do not parse, no signer, no
// signed attributes, or no usable messageDigest. The signature is verified before the digests are
// compared, because a declared digest proves nothing until the attributes holding it are known to
// be signed.
SignedDigest sigval_cms_signed_digest(const unsigned char *contents, size_t length,
                                      const uint8_t *covered, size_t covered_len)
{
    CmsPtr cms = ossl_decode<CmsPtr>(d2i_CMS_ContentInfo, contents, length);
    CMS_SignerInfo *si = cms ? first_signer_info(cms.get()) : nullptr;
    SignedDigest state = SignedDigest::Unknown;
    if (si && covered_len <= (size_t)INT32_MAX && CMS_signed_get_attr_count(si) > 0
        && CMS_set1_signers_certs(cms.get(), nullptr, 0) >= 0) {
        // Errors left by earlier calls would otherwise be read by signature_failure as the reason
        // for this one.
        ERR_clear_error();
        if (CMS_SignerInfo_verify(si) != 1) {
            state = signature_failure();
        } else {
            std::string digest = content_digest(si, covered, covered_len);
            // The -3 makes OpenSSL give null unless the attribute occurs exactly once with exactly
            // one value, so an ambiguous digest is not compared.
            ASN1_OCTET_STRING *declared = static_cast<ASN1_OCTET_STRING *>(
                CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3,
                                            V_ASN1_OCTET_STRING));
            if (digest.empty())
                state = SignedDigest::Unsupported;
            else if (declared)
                state = digest.size() == (size_t)ASN1_STRING_length(declared)
                                && memcmp(digest.data(), ASN1_STRING_get0_data(declared),
                                          digest.size()) == 0
                            ? SignedDigest::Intact
                            : SignedDigest::Changed;
        }
    }
    ERR_clear_error();
    return state;
}

std::string sigval_cms_signer_cn(CMS_ContentInfo *cms)
{
    CMS_SignerInfo *si = cms ? first_signer_info(cms) : nullptr;
    X509 *cert = nullptr;
    // Matching changes `cms` by attaching the certificate to its signer. The pointer fetched next
    // is borrowed, and stays null when nothing matched, which gives an empty name.
    if (si && CMS_set1_signers_certs(cms, nullptr, 0) >= 0)
        CMS_SignerInfo_get0_algs(si, nullptr, &cert, nullptr, nullptr);
    ERR_clear_error();
    return cert_subject_cn(cert);
}

bool sigval_cms_encapsulates(const unsigned char *contents, size_t length)
{
    CmsPtr cms = ossl_decode<CmsPtr>(d2i_CMS_ContentInfo, contents, length);
    // CMS_is_detached can also answer with a negative error, so only an exact 0 counts as carried
    // content.
    bool carried = cms && OBJ_obj2nid(CMS_get0_type(cms.get())) == NID_pkcs7_signed
                   && CMS_is_detached(cms.get()) == 0;
    ERR_clear_error();
    return carried;
}

// Measures the distance from the epoch, which spares parsing the two time formats here. 2 January
// 1970 at 01:00 UTC is 1 day and 3600 seconds, so 90000. Earlier times come out negative. A
// failure gives 0, the same as the epoch itself.
int64_t asn1_time_to_unix(const ASN1_TIME *t)
{
    if (!t)
        return 0;
    Asn1TimePtr epoch(ASN1_TIME_set(nullptr, 0));
    int days = 0, secs = 0;
    int64_t out = 0;
    // The days are widened before multiplying, since the product passes the 32-bit range after
    // 24855 days, in January 2038.
    if (epoch && ASN1_TIME_diff(&days, &secs, epoch.get(), t) == 1)
        out = (int64_t)days * 86400 + secs;
    ERR_clear_error();
    return out;
}

CertStatus sigval_check_signer_cert_in_store(X509_STORE *store, SignerAnchorClassifier classify,
                                             void *classify_data, const unsigned char *contents,
                                             size_t length, int64_t time, int64_t *declared_time,
                                             TrustClass *trust_class)
{
    // check_signer returns from many places; clearing the queue here covers them all.
    CertStatus status = check_signer(store, classify, classify_data, contents, length, time,
                                     declared_time, trust_class);
    ERR_clear_error();
    return status;
}

CertStatus sigval_check_signer_cert(const TrustStore *signer, const unsigned char *contents,
                                    size_t length, int64_t time, int64_t *declared_time,
                                    TrustClass *trust_class)
{
    X509_STORE *store = signer ? signer->store : nullptr;
    // The cast only fits the untyped parameter: classify_with_trust_store restores the const. A
    // null `signer` passes neither store nor classifier.
    return sigval_check_signer_cert_in_store(
        store, signer ? classify_with_trust_store : nullptr,
        const_cast<TrustStore *>(signer), contents, length, time, declared_time, trust_class);
}

TrustClass sigval_trust_class_of(const TrustStore *store, X509 *anchor)
{
    if (!store || !anchor)
        return TRUST_CLASS_USER;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    if (X509_digest(anchor, EVP_sha256(), md, &md_len) != 1) {
        ERR_clear_error();
        return TRUST_CLASS_USER;
    }
    std::string fp(reinterpret_cast<const char *>(md), md_len);
    // An anchor that is both built in and added by the user counts as the user's, and so does one
    // that cannot be hashed. The fingerprint is the 32 raw SHA-256 bytes, not hexadecimal text.
    if (trust_store_has_fingerprint(store, fp, TRUST_ANCHOR_BUILTIN)
        && !trust_store_has_fingerprint(store, fp, TRUST_ANCHOR_USER))
        return TRUST_CLASS_EU_LIST;
    return TRUST_CLASS_USER;
}

std::string cert_subject_cn(X509 *cert)
{
    if (!cert)
        return {};
    X509_NAME *name = X509_get_subject_name(cert);
    // Starting at -1 finds the first common name; later ones in the same subject are ignored.
    int idx = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    if (idx < 0)
        return {};
    ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
    unsigned char *utf8 = nullptr;
    // Names may be stored in several string types, so they are converted to UTF-8 in a buffer that
    // OpenSSL allocates, freed below even when the text is empty.
    int n = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
    std::string out;
    if (n > 0) {
        size_t keep = text_utf8_prefix_len(reinterpret_cast<const char *>(utf8), (size_t)n, 255);
        out.assign(reinterpret_cast<const char *>(utf8), keep);
        /* A common name stops at its first NUL, as a C string would. */
        size_t nul = out.find('\0');
        if (nul != std::string::npos)
            out.resize(nul);
    }
    OPENSSL_free(utf8);
    ERR_clear_error();
    return out;
}

// Empties the queue while reading it, oldest error first, so it must run before anything clears
// the queue, and a second call gives just the fallback. Two errors, the first with detail, read as
// "reason: detail; reason".
std::string openssl_error_text(const char *fallback)
{
    std::string out;
    const char *data = nullptr;
    int flags = 0;
    unsigned long e;
    while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        const char *reason = ERR_reason_error_string(e);
        if (!out.empty())
            out += "; ";
        out += reason ? reason : "errore";
        // The flag tells that the extra data is printable text; without it the pointer must not be
        // appended as a string.
        if ((flags & ERR_TXT_STRING) && data && *data) {
            out += ": ";
            out += data;
        }
    }
    return out.empty() ? std::string(fallback ? fallback : "") : out;
}

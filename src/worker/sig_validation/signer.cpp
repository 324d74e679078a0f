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
#include <time.h>

#include <memory>

#include "common/text.h"
#include "worker/sig_validation/trust_store.h"

namespace {


constexpr int NID_SIGNED_DATA = 22;
constexpr unsigned long PARTIAL_CHAIN = 0x80000;

/* The signer's declared signingTime, 0 when absent or unreadable. */
int64_t declared_signing_time(PKCS7 *p7)
{
    STACK_OF(PKCS7_SIGNER_INFO) *infos = PKCS7_get_signer_info(p7);
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) < 1)
        return 0;
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
    ASN1_TYPE *attr = PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime);
    if (!attr)
        return 0;
    if (attr->type != V_ASN1_UTCTIME && attr->type != V_ASN1_GENERALIZEDTIME)
        return 0;
    return asn1_time_to_unix(attr->value.asn1_string);
}

/* Whether the first signer's signature over its signed attributes verifies
 * with the key of the certificate the signature names. Signatures without
 * signed attributes sign the content itself, which the digest check covers:
 * they pass here. */
bool signature_value_matches(const unsigned char *contents, size_t length)
{
    const unsigned char *p = contents;
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, (long)length));
    if (!cms)
        return false;
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms.get());
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1)
        return false;
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, 0);
    if (CMS_signed_get_attr_count(si) <= 0)
        return true;
    if (CMS_set1_signers_certs(cms.get(), nullptr, 0) <= 0)
        return false;
    return CMS_SignerInfo_verify(si) == 1;
}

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

TrustClass classify_with_trust_store(X509 *anchor, void *data)
{
    return sigval_trust_class_of(static_cast<const TrustStore *>(data), anchor);
}

CertStatus check_signer(X509_STORE *store, SignerAnchorClassifier classify, void *classify_data,
                        const unsigned char *contents, size_t length, int64_t time,
                        int64_t *declared_time, TrustClass *trust_class)
{
    if (!contents || length == 0 || length > (size_t)INT32_MAX)
        return CERT_UNCHECKED;
    BioPtr bio(BIO_new_mem_buf(contents, (int)length));
    if (!bio)
        return CERT_UNCHECKED;
    Pkcs7Ptr p7(d2i_PKCS7_bio(bio.get(), nullptr));
    if (!p7 || OBJ_obj2nid(p7->type) != NID_SIGNED_DATA || !p7->d.sign)
        return CERT_UNCHECKED;

    if (declared_time)
        *declared_time = declared_signing_time(p7.get());

    X509StackPtr signers(
        PKCS7_get0_signers(p7.get(), nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) < 1)
        return CERT_MISSING;
    X509 *cert = sk_X509_value(signers.get(), 0);

    uint32_t usage = X509_get_key_usage(cert);
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return CERT_BAD_KEY_USAGE;

    if (!signature_value_matches(contents, length))
        return CERT_UNCHECKED;

    X509StorePtr own_store;
    if (!store) {
        own_store.reset(X509_STORE_new());
        if (!own_store)
            return CERT_UNCHECKED;
        store = own_store.get();
    }
    X509StoreCtxPtr vctx(X509_STORE_CTX_new());
    if (!vctx || X509_STORE_CTX_init(vctx.get(), store, cert, p7->d.sign->cert) != 1)
        return CERT_UNCHECKED;
    X509_STORE_CTX_set_time(vctx.get(), 0, (time_t)(time != 0 ? time : ::time(nullptr)));
    X509_STORE_CTX_set_flags(vctx.get(), PARTIAL_CHAIN);

    if (X509_verify_cert(vctx.get()) == 1) {
        if (trust_class) {
            TrustClass tc = TRUST_CLASS_USER;
            STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(vctx.get());
            if (classify && chain && sk_X509_num(chain) > 0)
                tc = classify(sk_X509_value(chain, sk_X509_num(chain) - 1), classify_data);
            *trust_class = tc;
        }
        return CERT_OK;
    }
    return map_verify_error(X509_STORE_CTX_get_error(vctx.get()));
}

} // namespace

int64_t asn1_time_to_unix(const ASN1_TIME *t)
{
    if (!t)
        return 0;
    Asn1TimePtr epoch(ASN1_TIME_set(nullptr, 0));
    int days = 0, secs = 0;
    int64_t out = 0;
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
    int idx = name ? X509_NAME_get_index_by_NID(name, NID_commonName, -1) : -1;
    if (idx < 0)
        return {};
    ASN1_STRING *value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
    unsigned char *utf8 = nullptr;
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
        if ((flags & ERR_TXT_STRING) && data && *data) {
            out += ": ";
            out += data;
        }
    }
    return out.empty() ? std::string(fallback ? fallback : "") : out;
}

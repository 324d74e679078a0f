/*
 * Checks a timestamp token by hashing the covered bytes with the digest the token itself names,
 * then letting OpenSSL compare that imprint and verify the token's signature and chain as of its
 * generation time. For a CMS signature, the token is first taken from the first signer's unsigned
 * attributes, and the covered bytes are that signer's signature value. The caller's store is
 * shared state: its verification time is set for one check and released afterwards. The reason for
 * a failure comes from OpenSSL's error queue, so the queue is emptied at the start and read before
 * anything else can disturb it.
 */
#include "worker/sig_validation/timestamp.h"
#include "worker/sig_validation/ossl_ptr.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <string.h>
#include <time.h>

#include <memory>

#include "worker/sig_validation/signer.h"

namespace {


// Policy, nonce and TSA name have flags of their own, so they are not compared here.
constexpr int VERIFY_SIGNATURE_AND_IMPRINT = TS_VFY_SIGNATURE | TS_VFY_IMPRINT; /* 9 */

const char *const UNREADABLE = "unreadable timestamp";
const char *const BAD_DIGEST = "unsupported imprint algorithm";
const char *const VERIFY_FAILED = "timestamp verification failed";
const char *const BAD_ATTRIBUTE = "malformed timeStampToken attribute";

int64_t generation_time(TS_TST_INFO *info)
{
    const ASN1_GENERALIZEDTIME *t = TS_TST_INFO_get_time(info);
    struct tm tm = {};
    // The null test must come first, because ASN1_TIME_to_tm reads a null time as the current
    // time.
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) {
        ERR_clear_error();
        return 0;
    }
    // The fields are in UTC, so timegm is used; mktime would shift them by the local zone.
    time_t secs = timegm(&tm);
    return secs == (time_t)-1 ? 0 : (int64_t)secs;
}

/* The common name of the certificate that signed the token, when the token
 * carries it. */
std::string token_signer_name(PKCS7 *token)
{
    STACK_OF(PKCS7_SIGNER_INFO) *infos = PKCS7_get_signer_info(token);
    if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) < 1)
        return {};
    // Looks the certificate up by issuer and serial among those in the token; null when it is not
    // carried, which cert_subject_cn turns into an empty name.
    X509 *cert = PKCS7_cert_from_signer_info(token, sk_PKCS7_SIGNER_INFO_value(infos, 0));
    return cert_subject_cn(cert);
}

/* Runs the verification itself with `store` set to the generation time;
 * fills `valid`. */
void verify_at_generation_time(PKCS7 *token, const unsigned char *imprint, size_t imprint_len,
                               int64_t gen_time, X509_STORE *store, TimestampCheck &out)
{
    TsVerifyCtxPtr vctx(TS_VERIFY_CTX_new());
    // The context later releases the imprint with OPENSSL_free, so it needs a heap copy; the
    // caller's buffer is a stack array.
    unsigned char *owned = (unsigned char *)OPENSSL_malloc(imprint_len);
    if (!vctx || !owned) {
        OPENSSL_free(owned);
        return;
    }
    memcpy(owned, imprint, imprint_len);
    TS_VERIFY_CTX_set_flags(vctx.get(), VERIFY_SIGNATURE_AND_IMPRINT);
    TS_VERIFY_CTX_set_imprint(vctx.get(), owned, (long)imprint_len); /* the context owns it */
    /* The context frees its store: it gets a reference of its own.
     * (OpenSSL 3.0 names the setter without "0"; the ownership is the same.) */
    if (X509_STORE_up_ref(store) != 1)
        return;
    TS_VERIFY_CTX_set_store(vctx.get(), store);

    if (gen_time == 0)
        return; /* a token without a usable time is never valid */
    X509_VERIFY_PARAM *param = X509_STORE_get0_param(store);
    // Setting the time also turns on X509_V_FLAG_USE_CHECK_TIME. Clearing that flag after the
    // check makes the store ignore the stored time; otherwise later checks with the same store
    // would still run at this token's time.
    X509_VERIFY_PARAM_set_time(param, (time_t)gen_time);
    out.valid = TS_RESP_verify_token(vctx.get(), token) == 1;
    X509_VERIFY_PARAM_clear_flags(param, X509_V_FLAG_USE_CHECK_TIME);
}

} // namespace

TimestampCheck tsp_verify_token(const unsigned char *token_der, size_t token_len,
                                const unsigned char *covered, size_t covered_len,
                                X509_STORE *tsa_store)
{
    TimestampCheck out;
    out.parsed = 1;
    ERR_clear_error();

    Pkcs7Ptr token = ossl_decode<Pkcs7Ptr>(d2i_PKCS7, token_der, token_len);
    TsTstInfoPtr info(token ? PKCS7_to_TS_TST_INFO(token.get()) : nullptr);
    if (!info) {
        out.error = UNREADABLE;
        ERR_clear_error();
        return out;
    }

    X509_ALGOR *algo = TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info.get()));
    const ASN1_OBJECT *algo_oid = nullptr;
    if (algo)
        X509_ALGOR_get0(&algo_oid, nullptr, nullptr, algo);
    // A missing or unknown algorithm leaves md null, which ends in BAD_DIGEST below.
    const EVP_MD *md = algo_oid ? EVP_get_digestbyname(OBJ_nid2sn(OBJ_obj2nid(algo_oid)))
                                : nullptr;
    // Room for the longest digest accepted, 64 bytes as with SHA-512; a larger one is refused
    // before EVP_Digest could write past the end.
    unsigned char imprint[64];
    unsigned int imprint_len = 0;
    if (!md || EVP_MD_get_size(md) <= 0 || EVP_MD_get_size(md) > (int)sizeof imprint
        || EVP_Digest(covered ? covered : (const unsigned char *)"", covered ? covered_len : 0,
                      imprint, &imprint_len, md, nullptr) != 1) {
        out.error = BAD_DIGEST;
        out.tsa_name = token_signer_name(token.get());
        ERR_clear_error();
        return out;
    }

    int64_t gen_time = generation_time(info.get());

    // Declared out here so that it outlives the verification. With no anchors in it a chain cannot
    // be trusted, yet the check still runs and yields a reason.
    X509StorePtr empty_store;
    X509_STORE *store = tsa_store;
    if (!store) {
        empty_store.reset(X509_STORE_new());
        store = empty_store.get();
    }
    if (store)
        verify_at_generation_time(token.get(), imprint, imprint_len, gen_time, store, out);

    // The queue is read before the name lookup and the final clear. It can be empty, as when an
    // unusable time stops the check early, and then VERIFY_FAILED is the text.
    if (out.valid)
        out.gen_time = gen_time;
    else
        out.error = openssl_error_text(VERIFY_FAILED);
    out.tsa_name = token_signer_name(token.get());
    ERR_clear_error();
    return out;
}

TimestampCheck tsp_check_signature_timestamp(CMS_ContentInfo *cms, X509_STORE *tsa_store)
{
    TimestampCheck out;
    STACK_OF(CMS_SignerInfo) *infos = cms ? CMS_get0_SignerInfos(cms) : nullptr;
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1)
        return out;
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, 0);
    int idx = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
    // No attribute means no timestamp: parsed stays 0, unlike the malformed case below, which sets
    // it to 1.
    if (idx < 0) {
        ERR_clear_error();
        return out;
    }
    X509_ATTRIBUTE *attr = CMS_unsigned_get_attr(si, idx);
    ASN1_TYPE *value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
    // OpenSSL keeps a SEQUENCE value as its complete DER encoding, tag and length included, so it
    // can go to the token decoder as it is.
    if (!value || value->type != V_ASN1_SEQUENCE || !value->value.sequence) {
        out.parsed = 1;
        out.error = BAD_ATTRIBUTE;
        ERR_clear_error();
        return out;
    }
    ASN1_OCTET_STRING *sig = CMS_SignerInfo_get0_signature(si);
    const ASN1_STRING *der = value->value.sequence;
    return tsp_verify_token(ASN1_STRING_get0_data(der), (size_t)ASN1_STRING_length(der),
                            sig ? ASN1_STRING_get0_data(sig) : nullptr,
                            sig ? (size_t)ASN1_STRING_length(sig) : 0, tsa_store);
}

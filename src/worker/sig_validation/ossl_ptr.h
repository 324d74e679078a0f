/* Owning pointers for OpenSSL objects: one std::unique_ptr alias per type,
 * each freeing with the type's own free function. */
#pragma once

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <stdint.h>

#include <memory>

template <typename T, void (*Free)(T *)>
struct OsslDeleter {
    void operator()(T *p) const { Free(p); }
};

template <typename T, void (*Free)(T *)>
using OsslPtr = std::unique_ptr<T, OsslDeleter<T, Free>>;

/* The stack's own free leaves its certificates; the deep free drops them too. */
inline void ossl_x509_stack_free(STACK_OF(X509) *stack)
{
    sk_X509_free(stack);
}

inline void ossl_x509_stack_free_all(STACK_OF(X509) *stack)
{
    sk_X509_pop_free(stack, X509_free);
}

using Asn1ObjectPtr = OsslPtr<ASN1_OBJECT, ASN1_OBJECT_free>;
using Asn1TimePtr = OsslPtr<ASN1_TIME, ASN1_TIME_free>;
using BioPtr = OsslPtr<BIO, BIO_free_all>;
using CmsPtr = OsslPtr<CMS_ContentInfo, CMS_ContentInfo_free>;
using EvpMdCtxPtr = OsslPtr<EVP_MD_CTX, EVP_MD_CTX_free>;
using EvpPkeyPtr = OsslPtr<EVP_PKEY, EVP_PKEY_free>;
using OcspBasicRespPtr = OsslPtr<OCSP_BASICRESP, OCSP_BASICRESP_free>;
using OcspCertIdPtr = OsslPtr<OCSP_CERTID, OCSP_CERTID_free>;
using OcspResponsePtr = OsslPtr<OCSP_RESPONSE, OCSP_RESPONSE_free>;
using Pkcs7Ptr = OsslPtr<PKCS7, PKCS7_free>;
using TsMsgImprintPtr = OsslPtr<TS_MSG_IMPRINT, TS_MSG_IMPRINT_free>;
using TsReqPtr = OsslPtr<TS_REQ, TS_REQ_free>;
using TsRespCtxPtr = OsslPtr<TS_RESP_CTX, TS_RESP_CTX_free>;
using TsRespPtr = OsslPtr<TS_RESP, TS_RESP_free>;
using TsTstInfoPtr = OsslPtr<TS_TST_INFO, TS_TST_INFO_free>;
using TsVerifyCtxPtr = OsslPtr<TS_VERIFY_CTX, TS_VERIFY_CTX_free>;
using X509AlgorPtr = OsslPtr<X509_ALGOR, X509_ALGOR_free>;
using X509CrlPtr = OsslPtr<X509_CRL, X509_CRL_free>;
using X509ExtensionPtr = OsslPtr<X509_EXTENSION, X509_EXTENSION_free>;
using X509ObjectPtr = OsslPtr<X509_OBJECT, X509_OBJECT_free>;
using X509Ptr = OsslPtr<X509, X509_free>;
using X509RevokedPtr = OsslPtr<X509_REVOKED, X509_REVOKED_free>;
using X509StoreCtxPtr = OsslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509StorePtr = OsslPtr<X509_STORE, X509_STORE_free>;
/* A stack that borrows its certificates. */
using X509StackPtr = OsslPtr<STACK_OF(X509), ossl_x509_stack_free>;
/* A stack that owns its certificates. */
using X509CertsPtr = OsslPtr<STACK_OF(X509), ossl_x509_stack_free_all>;

/* Decodes DER with an OpenSSL d2i function into an owning pointer; null (with
 * the OpenSSL error queue cleared) when the bytes do not decode. */
template <typename Ptr>
Ptr ossl_decode(typename Ptr::pointer (*d2i)(typename Ptr::pointer *, const unsigned char **,
                                             long),
                const unsigned char *der, size_t len)
{
    if (!der || len == 0 || len > (size_t)INT32_MAX)
        return Ptr();
    const unsigned char *p = der;
    Ptr out(d2i(nullptr, &p, (long)len));
    if (!out)
        ERR_clear_error();
    return out;
}

/*
 * Collects revocation evidence from DER bytes into one owning container and builds verified
 * certificate chains. Bytes arrive one item at a time through the evidence_add functions for OCSP,
 * CRLs and certificates, or as a signed attribute of a CMS, which is split into items that go
 * through the same functions. evidence_free releases what was stored, and the destructor runs it
 * too. Chain building does not touch the container: it takes the extra certificates as an argument
 * and leaves an owned result in a ChainCheck.
 */
#include "worker/sig_validation/revocation_evidence.h"
#include "worker/sig_validation/ossl_ptr.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <time.h>

#include <memory>

#include "worker/sig_validation/signer.h"

namespace {


// With this verification flag OpenSSL lets a chain end at any certificate of the store, an
// intermediate authority for example, and not just at a self-signed root.
constexpr unsigned long PARTIAL_CHAIN = 0x80000;
const char *const REVINFO_OID = "1.2.840.113583.1.1.8";

/* One DER header at p (of `avail` bytes): its tag, class, constructed bit
 * and content length, and the header's own length. False when malformed or
 * of indefinite length. */
struct Header {
    long content_len;
    int tag, cls;
    bool constructed;
    size_t header_len;
};

// The bytes 30 82 01 0A give tag 16 (SEQUENCE), constructed, header_len 4 and content_len 266, so
// at least 270 bytes must be available.
bool read_header(const unsigned char *p, long avail, Header *h)
{
    if (avail <= 0)
        return false;
    const unsigned char *q = p;
    long len = 0;
    int tag = 0, cls = 0;
    int ret = ASN1_get_object(&q, &len, &tag, &cls, avail);
    if (ret & 0x80) {
        ERR_clear_error();
        return false;
    }
    // 0x21 is the constructed bit 0x20 plus the low bit that marks an indefinite length. The
    // length then comes back as 0, so a caller could not step over the item.
    if (ret == 0x21) /* indefinite length */
        return false;
    h->content_len = len;
    h->tag = tag;
    h->cls = cls;
    h->constructed = (ret & V_ASN1_CONSTRUCTED) != 0;
    h->header_len = (size_t)(q - p);
    if ((long)h->header_len + len > avail)
        return false;
    return true;
}

/* Walks RevocationInfoArchival ::= SEQUENCE { [0] SEQUENCE OF CRL,
 * [1] SEQUENCE OF OCSPResponse, … }. */
void walk_revinfo(const unsigned char *der, long len, RevocationEvidence *ev)
{
    Header outer;
    if (!read_header(der, len, &outer) || outer.tag != V_ASN1_SEQUENCE
        || outer.cls != V_ASN1_UNIVERSAL)
        return;
    const unsigned char *p = der + outer.header_len;
    const unsigned char *end = p + outer.content_len;
    while (p < end) {
        Header tagged;
        if (!read_header(p, end - p, &tagged) || tagged.cls != V_ASN1_CONTEXT_SPECIFIC)
            return;
        // read_header has checked that the element fits, so `next` cannot pass `end`, and it
        // bounds what is read inside this element.
        const unsigned char *next = p + tagged.header_len + tagged.content_len;
        if (tagged.tag == 0 || tagged.tag == 1) {
            const unsigned char *q = p + tagged.header_len;
            Header seq;
            if (!read_header(q, next - q, &seq) || seq.tag != V_ASN1_SEQUENCE)
                return;
            const unsigned char *item = q + seq.header_len;
            const unsigned char *items_end = item + seq.content_len;
            while (item < items_end) {
                Header ih;
                if (!read_header(item, items_end - item, &ih))
                    return;
                // The decoders need the item with its own header, and the walk advances by the
                // same amount: a 4-byte header and 266 bytes of content make 270.
                size_t whole = ih.header_len + (size_t)ih.content_len;
                bool parsed = tagged.tag == 0 ? evidence_add_crl(ev, item, whole)
                                              : evidence_add_ocsp(ev, item, whole);
                if (!parsed)
                    return;
                item += whole;
            }
        }
        // Elements with other context tags are stepped over by their length, as are bytes left
        // after the inner sequence.
        p = next;
    }
}

} // namespace

RevocationEvidence::~RevocationEvidence()
{
    evidence_free(this);
}

void evidence_init(RevocationEvidence *ev)
{
    if (!ev)
        return;
    // Freeing first lets one object serve a new run without leaking the old items. If the new
    // stack cannot be allocated, `certs` stays null and evidence_add_cert tries again.
    evidence_free(ev);
    ev->certs = sk_X509_new_null();
}

void evidence_free(RevocationEvidence *ev)
{
    if (!ev)
        return;
    for (OCSP_BASICRESP *bs : ev->ocsp)
        OCSP_BASICRESP_free(bs);
    ev->ocsp.clear();
    for (X509_CRL *crl : ev->crls)
        X509_CRL_free(crl);
    ev->crls.clear();
    sk_X509_pop_free(ev->certs, X509_free);
    // The null pointer and the cleared vectors make a second call harmless, which matters because
    // the destructor always makes one.
    ev->certs = nullptr;
}

bool evidence_add_ocsp(RevocationEvidence *ev, const unsigned char *der, size_t len)
{
    OcspResponsePtr resp = ev ? ossl_decode<OcspResponsePtr>(d2i_OCSP_RESPONSE, der, len)
                              : OcspResponsePtr();
    if (!resp)
        return false;
    if (OCSP_response_status(resp.get()) == OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        // The basic response is a separate object that the caller owns, so it outlives `resp`,
        // which is freed on return.
        OCSP_BASICRESP *bs = OCSP_response_get1_basic(resp.get());
        if (bs)
            ev->ocsp.push_back(bs);
    }
    ERR_clear_error();
    return true;
}

bool evidence_add_crl(RevocationEvidence *ev, const unsigned char *der, size_t len)
{
    X509CrlPtr crl = ev ? ossl_decode<X509CrlPtr>(d2i_X509_CRL, der, len) : X509CrlPtr();
    if (!crl)
        return false;
    ev->crls.push_back(crl.release());
    return true;
}

bool evidence_add_cert(RevocationEvidence *ev, const unsigned char *der, size_t len)
{
    if (!ev || !der || len == 0 || len > (size_t)INT32_MAX)
        return false;
    if (!ev->certs && !(ev->certs = sk_X509_new_null()))
        return false;
    X509Ptr cert = ossl_decode<X509Ptr>(d2i_X509, der, len);
    if (!cert)
        return false;
    // A failed push leaves the certificate with `cert`, which frees it; releasing before the push
    // would leak it.
    if (!sk_X509_push(ev->certs, cert.get())) {
        ERR_clear_error();
        return false;
    }
    cert.release(); /* the stack owns it now */
    return true;
}

void evidence_add_adobe_revinfo(CMS_ContentInfo *cms, RevocationEvidence *ev)
{
    if (!cms || !ev)
        return;
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
    if (!infos || sk_CMS_SignerInfo_num(infos) < 1)
        return;
    CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, 0);
    Asn1ObjectPtr oid(OBJ_txt2obj(REVINFO_OID, 1));
    int idx = oid ? CMS_signed_get_attr_by_OBJ(si, oid.get(), -1) : -1;
    if (idx >= 0) {
        X509_ATTRIBUTE *attr = CMS_signed_get_attr(si, idx);
        ASN1_TYPE *value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
        // For a SEQUENCE value OpenSSL keeps the whole encoding, header included, which is why
        // walk_revinfo starts by reading an outer header.
        if (value && value->type == V_ASN1_SEQUENCE && value->value.sequence)
            walk_revinfo(ASN1_STRING_get0_data(value->value.sequence),
                         ASN1_STRING_length(value->value.sequence), ev);
    }
    ERR_clear_error();
}

ChainCheck::~ChainCheck()
{
    sk_X509_pop_free(chain, X509_free);
}

void revo_build_chain(X509 *cert, STACK_OF(X509) *untrusted, X509_STORE *store, int64_t time,
                      ChainCheck *out)
{
    if (!out)
        return;
    // A ChainCheck may be reused: the earlier chain is freed before anything can return early.
    sk_X509_pop_free(out->chain, X509_free);
    out->chain = nullptr;
    out->ok = 0;
    out->x509_error = 0;
    out->anchor_cn.clear();
    if (!cert)
        return;

    // Declared before the context so that it is destroyed after it, since the context points into
    // the store.
    X509StorePtr own_store;
    if (!store) {
        own_store.reset(X509_STORE_new());
        store = own_store.get();
    }
    X509StoreCtxPtr vctx(X509_STORE_CTX_new());
    if (store && vctx && X509_STORE_CTX_init(vctx.get(), store, cert, untrusted) == 1) {
        X509_STORE_CTX_set_flags(vctx.get(), PARTIAL_CHAIN);
        if (time != 0)
            X509_STORE_CTX_set_time(vctx.get(), 0, (time_t)time);
        out->ok = X509_verify_cert(vctx.get()) == 1;
        // When the setup above fails, this stays 0 while `ok` is 0 too, so success must be read
        // from `ok`.
        out->x509_error = X509_STORE_CTX_get_error(vctx.get());
        if (out->ok) {
            // This copy holds its own references, so the chain survives the context. Index 0 is
            // `cert` and the last one is the anchor; they coincide when `cert` itself is in the
            // store.
            out->chain = X509_STORE_CTX_get1_chain(vctx.get());
            int n = out->chain ? sk_X509_num(out->chain) : 0;
            if (n > 0)
                out->anchor_cn = cert_subject_cn(sk_X509_value(out->chain, n - 1));
        }
    }
    ERR_clear_error();
}

std::string format_utc_time(int64_t t)
{
    if (t == 0)
        return "(nessuna)";
    time_t secs = (time_t)t;
    struct tm tm = {};
    char buf[32];
    // A value of 86400 gives "02/01/1970 00:00 UTC", 20 characters. gmtime_r fails when the year
    // does not fit, and the answer is then "?".
    if (!gmtime_r(&secs, &tm) || strftime(buf, sizeof buf, "%d/%m/%Y %H:%M UTC", &tm) == 0)
        return "?";
    return buf;
}

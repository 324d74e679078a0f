/* Revocation evidence carried by a document (the DSS and the revocation data
 * archived inside signatures), chain building with the document's extra
 * certificates, and the revocation result of one signature. Nothing here goes
 * online. Worker thread only. */
#pragma once

#include <openssl/cms.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "worker/records.h"

/* The evidence of one validation run. It only grows during a run: what one
 * signature's attribute adds serves every later signature. */
struct RevocationEvidence {
    std::vector<OCSP_BASICRESP *> ocsp;  /* each owned */
    std::vector<X509_CRL *> crls;        /* each owned */
    STACK_OF(X509) *certs = nullptr;     /* owned, with its certificates */

    RevocationEvidence() = default;
    RevocationEvidence(const RevocationEvidence &) = delete;
    RevocationEvidence &operator=(const RevocationEvidence &) = delete;
    ~RevocationEvidence();
};

/* Empty vectors and a new empty certificate stack. */
void evidence_init(RevocationEvidence *ev);
/* Frees every response, list and certificate; the evidence is left empty and
 * may be freed again or initialised anew. */
void evidence_free(RevocationEvidence *ev);

/* Each parses DER bytes and keeps the item; unparsable bytes are ignored.
 * They answer whether the bytes parsed (an OCSP response whose status is not
 * "successful" parses but contributes nothing). */
bool evidence_add_ocsp(RevocationEvidence *ev, const unsigned char *der, size_t len);
bool evidence_add_crl(RevocationEvidence *ev, const unsigned char *der, size_t len);
bool evidence_add_cert(RevocationEvidence *ev, const unsigned char *der, size_t len);

/* Adds the CRLs ([0]) and OCSP responses ([1]) of the first signer's
 * revocation-information attribute (1.2.840.113583.1.1.8). A malformed part
 * ends the walk; what was added before stays. */
void evidence_add_adobe_revinfo(CMS_ContentInfo *cms, RevocationEvidence *ev);

/* The result of building one chain. */
struct ChainCheck {
    uint8_t ok = 0;                /* verification succeeded */
    int32_t x509_error = 0;        /* OpenSSL's verification error */
    std::string anchor_cn;         /* common name of the chain's last certificate */
    STACK_OF(X509) *chain = nullptr; /* the verified chain, owned, or null */

    ChainCheck() = default;
    ChainCheck(const ChainCheck &) = delete;
    ChainCheck &operator=(const ChainCheck &) = delete;
    ~ChainCheck();
};

/* Builds and verifies the chain of `cert` with the `untrusted` extra
 * certificates against `store` (null: an empty store), partial chains
 * allowed, at `time` (Unix seconds; 0 = now). `out` is reset first. */
void revo_build_chain(X509 *cert, STACK_OF(X509) *untrusted, X509_STORE *store, int64_t time,
                      ChainCheck *out);

/* The revocation result of one signature. Only `text` stays in the worker. */
struct RevocationCheck {
    RevocationState state = REVOCATION_UNCHECKED;
    int64_t time = 0;          /* revocation time, Unix seconds, 0 none */
    std::string text;          /* Italian sentence, internal */
    RevocationSource source = REVOCATION_SOURCE_NONE;
    std::string authority;     /* answering authority of an online answer: never filled */
    uint8_t online_tried = 0;  /* never set */
};

/* "(nessuna)" for 0, else "%d/%m/%Y %H:%M UTC". */
std::string format_utc_time(int64_t t);

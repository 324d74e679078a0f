/* A small test PKI made at test time with the OpenSSL library: certificates,
 * detached CMS signatures, RFC 3161 timestamp tokens from an in-process TSA,
 * OCSP responses and CRLs. Every date is relative to the moment of the call.
 * Keys are EC P-256 (fast to make) unless a certificate asks for another.
 *
 * Quick use:
 *   const TestPki &p = test_pki();                 // made once per process
 *   Der cms = pki_sign_detached(p.signer, bytes);  // signer + intermediate inside
 *   SignOptions o; o.tsa = &p.tsa;                 // with a signature timestamp
 *   X509_STORE *anchors = pki_store({p.root.cert.get()});   // owned: X509StorePtr
 *
 * Functions return DER as Der (std::vector<uint8_t>) or owning smart pointers;
 * X509 and EVP_PKEY pointers passed in are only borrowed. None of these
 * certificates is anything but a test certificate. */
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "worker/sig_validation/ossl_ptr.h"

using Der = std::vector<uint8_t>;

constexpr int64_t PKI_DAY = 86400;

/* A certificate with its private key. */
struct PkiCert {
    X509Ptr cert;
    EvpPkeyPtr key;
    X509 *x509() const { return cert.get(); }
};

enum class PkiKeyType {
    EcP256,
    Rsa, /* RSA 2048 */
    Ed448,
};

/* What a new certificate looks like. Validity is in seconds from now. */
struct CertSpec {
    std::string cn;
    int64_t not_before = -PKI_DAY;
    int64_t not_after = 365 * PKI_DAY;
    bool ca = false;
    /* keyUsage: -1 the default (CA: keyCertSign|cRLSign; end entity:
     * digitalSignature|nonRepudiation), 0 no extension, else the KU_* bits. */
    int key_usage = -1;
    bool eku_timestamping = false; /* critical extendedKeyUsage timeStamping */
    bool eku_ocsp_signing = false; /* extendedKeyUsage OCSPSigning */
    PkiKeyType key_type = PkiKeyType::EcP256;
    /* A critical extension of a private OID that no verifier knows. */
    bool unknown_critical_extension = false;
};

/* Makes a certificate signed by `issuer` (null: self-signed) with a new key. */
PkiCert pki_make_cert(const CertSpec &spec, const PkiCert *issuer);

/* The process's test PKI, made on first use.
 *   root ─┬─ intermediate ─┬─ signer, signer_expired (ended 30 days ago,
 *         │                │   valid from 400 days ago), signer_future
 *         │                │   (valid from 30 days on), signer_bad_ku
 *         │                │   (keyCertSign only), signer_no_ku (no keyUsage)
 *         │                ├─ responder (OCSPSigning: delegated responder)
 *         │                └─ responder_no_eku
 *         └─ root_responder (OCSPSigning, issued by the root, not by the
 *            signer's CA)
 *   other_root ── other_signer          (a root nobody trusts)
 *   self_signed                         (self-signed end entity)
 *   tsa_root ─┬─ tsa (timestamping), tsa_expired (ended 30 days ago)
 *   other_tsa_root ── other_tsa
 * The root is also the CRL issuer for the intermediate. */
struct TestPki {
    PkiCert root, intermediate;
    PkiCert signer, signer_expired, signer_future, signer_bad_ku, signer_no_ku;
    PkiCert responder, responder_no_eku, root_responder;
    PkiCert other_root, other_signer, self_signed;
    PkiCert tsa_root, tsa, tsa_expired, other_tsa_root, other_tsa;
};
const TestPki &test_pki();

/* An X509 store holding `anchors`, with partial chains allowed (as the
 * program's trust stores do). */
X509StorePtr pki_store(const std::vector<X509 *> &anchors);

/* DER of a certificate. */
Der pki_cert_der(X509 *cert);

/* Forgeries of a signature. */
enum class Forgery {
    None,
    WrongKey,      /* signed attributes signed by a key that is not the certificate's */
    BadSignature,  /* messageDigest matches, the signature value is damaged */
};

struct SignOptions {
    /* Extra certificates carried in the signature; default: the test
     * intermediate. Give an empty vector with `no_extra_certs` for none. */
    std::vector<X509 *> extra_certs;
    bool no_extra_certs = false;
    bool include_signer_cert = true;
    /* signingTime: absent when false; otherwise now + signing_time_offset. */
    bool signing_time = true;
    int64_t signing_time_offset = 0;
    /* Signature timestamp from this TSA (null: none), with its generation
     * time at now + timestamp_offset, over the signature value. */
    const PkiCert *tsa = nullptr;
    int64_t timestamp_offset = 0;
    /* DER of a RevocationInfoArchival, added as the signed attribute
     * 1.2.840.113583.1.1.8 (see pki_revinfo). */
    Der revinfo;
    Forgery forgery = Forgery::None;
    /* The signer named by its subject key identifier, not by issuer and
     * serial number. */
    bool key_id = false;
    /* The signed data carried inside the signature as well. */
    bool encapsulate = false;
    /* RSASSA-PSS padding (SHA-256, MGF1 with SHA-256) for an RSA signer; not
     * with options that sign the attributes again (signing time changes,
     * revinfo, Forgery::WrongKey). */
    bool pss = false;
};

/* A detached CMS (PKCS#7 signed-data) signature over `data` with SHA-256; for
 * an Ed448 signer, with SHAKE256 (64-byte digest), signed attributes
 * contentType and messageDigest, the signer's certificate only, and no other
 * option. */
Der pki_sign_detached(const PkiCert &signer, const Der &data, const SignOptions &opts = {});

/* An RFC 3161 token (DER ContentInfo) over `covered`, made by our in-process
 * TSA `tsa` with `md` as imprint digest, generated at now + `gen_offset`;
 * the TSA's certificate is included. `imprint_override`, when not empty,
 * replaces the imprint (a token over other bytes). */
Der pki_timestamp_token(const PkiCert &tsa, const Der &covered, const EVP_MD *md = nullptr,
                        int64_t gen_offset = 0, const Der &imprint_override = {});

/* Adds a token as the unsigned timeStampToken attribute of the first signer
 * of a CMS. With `as_octet_string` the attribute value is an OCTET STRING
 * (malformed) instead of the token's SEQUENCE. */
Der pki_add_timestamp_attribute(const Der &cms, const Der &token, bool as_octet_string = false);

/* The signature value of the first signer of a CMS. */
Der pki_signature_value(const Der &cms);

/* One answer of an OCSP response. Times are seconds from now. */
struct OcspAnswer {
    X509 *cert;                       /* the certificate answered for */
    X509 *issuer;                     /* its issuer */
    int status = V_OCSP_CERTSTATUS_GOOD;
    int64_t revoked_at = 0;           /* for V_OCSP_CERTSTATUS_REVOKED */
    int64_t this_update = -3600;
};

/* A successful OCSP response signed by `responder` with its certificate
 * included. */
Der pki_ocsp_response(const PkiCert &responder, const std::vector<OcspAnswer> &answers);
/* An OCSP response with only a non-successful status (e.g. unauthorized). */
Der pki_ocsp_error_response(int status);

/* A CRL of `issuer` listing the serials of `revoked` with their revocation
 * times (seconds from now). lastUpdate is now + last_update. */
struct CrlEntry {
    X509 *cert;
    int64_t revoked_at;
};
Der pki_crl(const PkiCert &issuer, const std::vector<CrlEntry> &revoked,
            int64_t last_update = -3600);

/* RevocationInfoArchival ::= SEQUENCE { [0] EXPLICIT SEQUENCE OF CRL,
 * [1] EXPLICIT SEQUENCE OF OCSPResponse } (empty lists are left out). */
Der pki_revinfo(const std::vector<Der> &crls, const std::vector<Der> &ocsp_responses);

/* Seconds since the epoch, now. */
int64_t pki_now();

/* The signer's certificate of a PDF signature: is it valid and anchored at a
 * given time, and in which anchor class. Also two small OpenSSL helpers that
 * the timestamp and revocation checks share. Worker thread only. */
#pragma once

#include <openssl/cms.h>
#include <openssl/x509.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "worker/records.h"

struct TrustStore;

/* Checks the signer certificate of the PKCS#7 signed-data `contents`.
 * `time` is the verification time in Unix seconds, 0 for now.
 * `declared_time` (may be null) receives the signer's signingTime attribute
 * whenever the contents are signed-data (0 when absent); `trust_class` (may be
 * null) is written only when the answer is CERT_OK. `signer` may be null: the
 * chain is then built against an empty store.
 * A signature value that does not verify with the certificate's key (a
 * certificate that did not make the signature) answers CERT_UNCHECKED. */
CertStatus sigval_check_signer_cert(const TrustStore *signer, const unsigned char *contents,
                                    size_t length, int64_t time, int64_t *declared_time,
                                    TrustClass *trust_class);

/* What the first signer of a detached signed-data says of `covered`: Intact
 * or Changed when its signature over the signed attributes verifies with its
 * certificate's key and its messageDigest could be compared with the digest
 * of `covered`; Mismatch when that signature does not verify with the key;
 * Unsupported when an algorithm it names is one this OpenSSL cannot use;
 * Unknown otherwise (not signed-data, no signed attributes, no certificate). */
enum class SignedDigest { Intact, Changed, Mismatch, Unsupported, Unknown };
SignedDigest sigval_cms_signed_digest(const unsigned char *contents, size_t length,
                                      const uint8_t *covered, size_t covered_len);

/* Whether the signed-data `contents` carries its content inside. */
bool sigval_cms_encapsulates(const unsigned char *contents, size_t length);

/* The commonName of the first signer's certificate, found among the
 * certificates the CMS carries; empty when it is not there. */
std::string sigval_cms_signer_cn(CMS_ContentInfo *cms);

/* The trust class of a verified chain whose last certificate is `anchor`. */
typedef TrustClass (*SignerAnchorClassifier)(X509 *anchor, void *data);

/* The same check against a bare X509 store; `classify` (may be null: always
 * TRUST_CLASS_USER) decides the class of the chain's last certificate. */
CertStatus sigval_check_signer_cert_in_store(X509_STORE *store, SignerAnchorClassifier classify,
                                             void *classify_data, const unsigned char *contents,
                                             size_t length, int64_t time, int64_t *declared_time,
                                             TrustClass *trust_class);

/* The class of a chain that ends in `anchor` under the store's two fingerprint
 * sets: TRUST_CLASS_EU_LIST when only the built-in set has it, else
 * TRUST_CLASS_USER. A null store gives TRUST_CLASS_USER. */
TrustClass sigval_trust_class_of(const TrustStore *store, X509 *anchor);

/* The subject's commonName as UTF-8, at most 255 bytes, cut at a character
 * boundary; empty without a certificate or a common name. */
std::string cert_subject_cn(X509 *cert);

/* Drains OpenSSL's error queue into "reason[: data]; reason…" in queue
 * order; an empty queue gives `fallback`. */
std::string openssl_error_text(const char *fallback);

/* Unix seconds of an ASN.1 time, or 0 when absent or not convertible. */
int64_t asn1_time_to_unix(const ASN1_TIME *t);

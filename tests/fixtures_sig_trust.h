/* Certificates and folders for the trust-store tests, made at test time with
 * OpenSSL. Test certificates only: never the European list. */
#pragma once

#include <openssl/x509.h>

#include <string>

#include "worker/sig_validation/ossl_ptr.h"

struct TrustFixtureCert {
    std::string der;          /* DER encoding */
    std::string pem;          /* PEM encoding, one block */
    std::string fingerprint;  /* SHA-256 of the DER, 32 raw bytes */
};

/* A self-signed CA certificate with the common name `cn`, valid from a day
 * ago for a year. All of them share one EC key, so thousands are cheap. */
TrustFixtureCert fixture_trust_cert(const std::string &cn);

/* The certificate parsed back; the caller frees it. */
X509Ptr fixture_trust_x509(const TrustFixtureCert &cert);

/* A fresh empty folder `name` inside the fixture folder (emptied if it
 * exists); returns its path. */
std::string fixture_trust_folder(const std::string &name);

/* Writes the bytes to the path (replacing it). */
void fixture_trust_write(const std::string &path, const std::string &bytes);

/* A signing identity for XML signatures: an RSA key and its self-signed
 * certificate, written as `<dir>/<name>-key.pem` and `<dir>/<name>-cert.pem`. */
struct TrustFixtureSigner {
    std::string key_path;
    std::string cert_path;
    TrustFixtureCert cert;
};
TrustFixtureSigner fixture_trust_signer(const std::string &dir, const std::string &name);

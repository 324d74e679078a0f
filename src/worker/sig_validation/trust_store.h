/* Stores of trust anchors: the user's certificates from the folder
 * `trusted-roots` (and its subfolder `tsa`), and the built-in bundles of the
 * European trusted list compiled into the program's trust resources. Stores
 * are made and used on the worker thread. */
#pragma once

#include <openssl/x509.h>
#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>

#include "worker/sig_validation/trust_list.h"

/* Anchor classes: which fingerprint set an accepted certificate goes into. */
enum TrustAnchorClass : int {
    TRUST_ANCHOR_USER = 1,
    TRUST_ANCHOR_BUILTIN = 2,
};

/* Limits of what is read. */
constexpr int TRUST_MAX_FILE_BYTES = 16 * 1024 * 1024;
constexpr int TRUST_MAX_FOLDER_FILES = 1024;
constexpr int TRUST_MAX_PEM_CERTS = 8192;

/* A set of trust anchors. The X509 store has the partial-chain flag, so a
 * chain may end at any certificate of the store, and a verify callback that
 * accepts an unknown critical extension on the chain's anchor (a store
 * certificate at its end) only; every verification through the store, the
 * timestamp checks' included, inherits it. */
struct TrustStore {
    X509_STORE *store;
    int32_t count;                              /* certificates the store accepted */
    std::set<std::string> user_fingerprints;    /* SHA-256 (32 raw bytes), class 1 */
    std::set<std::string> builtin_fingerprints; /* SHA-256 (32 raw bytes), class 2 */
};

/* A new empty store, or null when OpenSSL cannot make one. */
TrustStore *trust_store_new(void);
/* Frees the store; null is accepted. */
void trust_store_free(TrustStore *store);

/* Adds one certificate with the anchor class (TRUST_ANCHOR_BUILTIN goes into
 * the built-in set, any other class into the user set). Returns 1 when the
 * X509 store accepts it, else 0. The store takes its own reference. */
int trust_store_add_cert(TrustStore *store, X509 *cert, int anchor_class);

/* Adds the certificates of a buffer: PEM certificates (at most 8192 blocks
 * read; a damaged block is skipped and the others still count) or, when no
 * PEM certificate is found, one DER certificate. Returns the number
 * accepted. */
int trust_store_add_pem_bundle(TrustStore *store, const unsigned char *bytes, size_t length,
                               int anchor_class);
/* The same, but 0 without store or bytes, or when the length is not
 * 1 .. 16 MiB. */
int trust_store_add_buffer(TrustStore *store, const unsigned char *bytes, size_t length,
                           int anchor_class);
/* Reads the file whole (1 byte .. 16 MiB) and adds its certificates as the
 * user's. */
int trust_store_add_file(TrustStore *store, const char *path);
/* Adds the regular files of a folder (not its subfolders), at most 1024 of
 * them in directory order, as the user's. Returns the certificates accepted;
 * a missing folder gives 0. */
int trust_store_add_folder(TrustStore *store, const char *folder);

/* Adds the built-in bundle "/org/zuzodezur/trust/" + name as class 2. The
 * bundle is decompressed and parsed once per process; later calls reuse the
 * parsed certificates. 0 when the resource is missing. */
int trust_store_add_resource(TrustStore *store, const char *name);
/* The qualified CAs for signatures and seals (eu-qualified-cas.pem). */
int trust_store_add_eu_cas(TrustStore *store);
/* The qualified timestamping units (eu-tsa.pem). */
int trust_store_add_eu_tsa(TrustStore *store);
/* How many times this process has added a built-in bundle to a store (any
 * thread). */
int trust_store_builtin_adds(void);

/* The number of certificates accepted; 0 for null. */
int32_t trust_store_count(const TrustStore *store);

/* Whether the SHA-256 fingerprint (32 raw bytes) of an accepted certificate
 * is in the set of the anchor class (TRUST_ANCHOR_BUILTIN: built-in set; any
 * other class: the user's set). False for a null store. */
bool trust_store_has_fingerprint(const TrustStore *store, const std::string &fingerprint,
                                 int anchor_class);

/* The SHA-256 fingerprint of a certificate as 32 raw bytes; empty on failure. */
std::string trust_fingerprint(X509 *cert);

/* The description of the built-in list, read once per process from the trust
 * resources (any thread). Fills `out` when not null; returns whether it
 * loaded. */
bool trust_list_info(TrustListInfo *out);
/* Whole days from the built-in list's `generated` to `now` (Unix seconds), or
 * -1 when it did not load or `generated` is not in 1 .. now. */
int trust_list_age_days(int64_t now);

/* RFC 3161 timestamp tokens: a token over given bytes, and the signature
 * timestamp that a CMS signature carries over its own signature value.
 * Worker thread only. */
#pragma once

#include <openssl/cms.h>
#include <openssl/x509.h>
#include <stddef.h>
#include <stdint.h>

#include <string>

/* The result of one token check. The reason in `error` stays inside the
 * worker. */
struct TimestampCheck {
    uint8_t parsed = 0;    /* a token was found or tried */
    uint8_t valid = 0;     /* the token verified */
    int64_t gen_time = 0;  /* generation time, Unix seconds, only when valid */
    std::string tsa_name;  /* common name of the token's signer, also when not valid */
    std::string error;     /* Italian reason when not valid */
};

/* Verifies a DER timestamp token over `covered` against the anchors of
 * `tsa_store` (may be null: nothing is trusted) at the token's generation
 * time. The store's verification time is restored before returning. */
TimestampCheck tsp_verify_token(const unsigned char *token, size_t token_len,
                                const unsigned char *covered, size_t covered_len,
                                X509_STORE *tsa_store);

/* The timestamp token in the first signer's unsigned attributes, verified
 * over that signer's signature value. All fields empty when there is none. */
TimestampCheck tsp_check_signature_timestamp(CMS_ContentInfo *cms, X509_STORE *tsa_store);

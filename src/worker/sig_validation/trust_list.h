/* The description of the built-in trusted list (eu-trust-list.ini): parsing
 * and age. Pure logic, no resources. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Facts of the built-in list, copied to callers. */
struct TrustListInfo {
    int64_t generated;           /* build time of the list, Unix seconds; 0 when not loaded */
    int32_t cas;                 /* CA certificates in the signer bundle */
    int32_t tsa;                 /* certificates in the timestamping bundle */
    int32_t lotl_sequence;       /* sequence number of the list of trusted lists used */
    char lists_unavailable[64];  /* ";"-separated country codes of unusable national lists */
};

/* Largest description that is parsed, in bytes (exclusive). */
constexpr int TRUST_LIST_INFO_MAX_BYTES = 65536;

/* Parses a list description of `length` bytes into `out` (zeroed first).
 * Returns whether it loaded: the data is shorter than 64 KiB, is a key file
 * with the group "eu-trust-list" and a `generated` ISO 8601 time. When it did
 * not load every field of `out` is zero. */
bool trust_list_parse(const char *data, size_t length, TrustListInfo *out);

/* Whole days from the description's `generated` to `now` (Unix seconds), or
 * -1 when the description is not loaded or `generated` is not in 1 .. now. */
int trust_list_info_age_days(const TrustListInfo *info, int64_t now);

/* Revocation check of a signer's chain from the evidence the document
 * carries: embedded OCSP responses from authorised responders and embedded
 * CRLs. With SIG_PROBE_DEBUG set, rejected and missing evidence is reported on
 * standard error as "[debug] " lines. Worker thread only; never online. */
#pragma once

#include <openssl/cms.h>
#include <openssl/x509.h>
#include <stdint.h>

#include <string>

#include "worker/sig_validation/revocation_evidence.h"

/* Judges every certificate of the verified `chain` but its last one.
 * Several authorised answers for one certificate never depend on their
 * order: any "revoked" wins, at its earliest revocation time.
 * A chain of fewer than two certificates (the signer is itself an anchor)
 * answers REVOCATION_GOOD with REVOCATION_SOURCE_NONE and no sentence:
 * no evidence was examined. */
RevocationCheck revo_check_chain(STACK_OF(X509) *chain, STACK_OF(X509) *untrusted,
                                 X509_STORE *store, int64_t proof_time,
                                 const RevocationEvidence *ev);

/* Rebuilds the chain of the signature's single signer at `chain_time`
 * (0 = now) with the signature's and the evidence's certificates, and judges
 * it with revo_check_chain. `online` is accepted and never used. */
RevocationCheck revo_check_signature(CMS_ContentInfo *cms, X509_STORE *store,
                                     int64_t chain_time, int64_t proof_time,
                                     const RevocationEvidence *ev, bool online);

/* An Italian report on the signature's signer certificate, its chain (at
 * now, or at `proof_time` for an expired certificate) and its revocation; a
 * diagnostic that the validation itself does not use. */
std::string revo_describe_chain(CMS_ContentInfo *cms, X509_STORE *store, int64_t proof_time,
                                const RevocationEvidence *ev);

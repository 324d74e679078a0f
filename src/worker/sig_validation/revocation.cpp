/*
 * Decides from OCSP responses and CRLs handed in as evidence whether the certificates of a
 * signer's chain are revoked, and words the outcome in Italian. The entry points that take a CMS
 * first isolate its one signer, pool the signature's certificates with the evidence's, and have
 * revo_build_chain produce a chain. revo_check_chain then takes each certificate below the anchor
 * with its issuer, lets search_ocsp and search_crls feed one Answer, and folds the answers into a
 * single state, where a proven signing time can make a later revocation harmless. OpenSSL's error
 * queue is shared by all these steps, so they clear it after failures and before returning.
 */
#include "worker/sig_validation/revocation.h"
#include "worker/sig_validation/ossl_ptr.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <memory>

#include "worker/sig_validation/signer.h"

namespace {


// NO_ANSWER is kept apart from NOT_REVOKED because a certificate without evidence must leave the
// chain unchecked, not good.
enum AnswerStatus { NO_ANSWER = 0, NOT_REVOKED = 1, REVOKED = 2 };

const char *const SOURCE_OCSP = "OCSP incorporato";
const char *const SOURCE_CRL = "CRL incorporata";

/* What the evidence says about one certificate. Authorised answers are
 * combined so that their order never matters: any "revoked" wins with the
 * earliest revocation time; otherwise the freshest "not revoked". */
struct Answer {
    // Stays NO_ANSWER until the first accepted answer, and source stays null just as long, so
    // source may be read only after testing status.
    AnswerStatus status = NO_ANSWER;
    // Meaningful only with REVOKED.
    int64_t revoked_at = 0;
    // The thisUpdate of the OCSP answer or the lastUpdate of the CRL that supplied the current
    // status.
    int64_t evidence_time = 0;
    const char *source = nullptr;

    void add(AnswerStatus s, int64_t revoked, int64_t evidence, const char *src)
    {
        // Revoked at 200 and then at 100 keeps 100, and the evidence time and source move along
        // with it so that the record describes one piece of evidence. The earliest time is the
        // strict choice, since revo_check_chain compares it with the proof time.
        if (s == REVOKED) {
            if (status != REVOKED || revoked < revoked_at) {
                status = REVOKED;
                revoked_at = revoked;
                evidence_time = evidence;
                source = src;
            }
        } else if (s == NOT_REVOKED && status != REVOKED) {
            // Not revoked as of 300 and then as of 500 keeps 500. A tie keeps the answer already
            // held.
            if (status == NO_ANSWER || evidence > evidence_time) {
                status = NOT_REVOKED;
                evidence_time = evidence;
                source = src;
            }
        }
    }
};

bool debug_enabled()
{
    return getenv("SIG_PROBE_DEBUG") != nullptr;
}

void debug_rejected(X509 *cert, const std::string &reason)
{
    if (debug_enabled())
        fprintf(stderr, "[debug] OCSP per %s scartata: %s\n", cert_subject_cn(cert).c_str(),
                reason.c_str());
}

// The flag test has to come first: for a certificate without the extended key usage extension
// OpenSSL returns UINT32_MAX, in which the OCSP signing bit is set too, so the bit test alone
// would accept it.
bool has_ocsp_signing_eku(X509 *cert)
{
    return (X509_get_extension_flags(cert) & EXFLAG_XKUSAGE)
           && (X509_get_extended_key_usage(cert) & XKU_OCSP_SIGN);
}

/* RFC 6960 4.2.2.2: the issuer of the checked certificate answers itself, or
 * through a responder certificate that it issued and marked for OCSP
 * signing, valid when the response was produced. A higher CA does not vouch
 * for certificates it did not issue. */
bool responder_authorised(X509 *responder, X509 *issuer, OCSP_BASICRESP *bs)
{
    if (X509_cmp(responder, issuer) == 0)
        return true;
    bool ok = false;
    if (has_ocsp_signing_eku(responder)) {
        int64_t produced = asn1_time_to_unix(OCSP_resp_get0_produced_at(bs));
        time_t t = (time_t)produced;
        // X509_cmp_time gives -1 for "earlier or equal" and 1 for "later", and 0 on error.
        // Comparing notAfter with t - 1 therefore makes the last second count as valid: with
        // notAfter and t both 1000, 1000 is later than 999 and passes, while a comparison with t
        // itself would give -1. An error result matches neither test and so refuses the responder.
        time_t before_t = t - 1;
        bool in_validity = produced != 0
                           && X509_cmp_time(X509_get0_notBefore(responder), &t) == -1
                           && X509_cmp_time(X509_get0_notAfter(responder), &before_t) == 1;
        EVP_PKEY *issuer_key = X509_get0_pubkey(issuer);
        // X509_check_issued compares names and key identifiers but no signature, so X509_verify
        // must also confirm that the issuer's key signed the responder certificate.
        ok = in_validity && X509_check_issued(issuer, responder) == X509_V_OK && issuer_key
             && X509_verify(responder, issuer_key) == 1;
    }
    ERR_clear_error();
    return ok;
}

/* Every authorised OCSP answer for `cert` (issued by `issuer`). */
void search_ocsp(X509 *cert, X509 *issuer, STACK_OF(X509) *untrusted, X509_STORE *store,
                 const RevocationEvidence *ev, Answer &answer)
{
    for (OCSP_BASICRESP *bs : ev->ocsp) {
        int count = OCSP_resp_count(bs);
        for (int k = 0; k < count; k++) {
            OCSP_SINGLERESP *single = OCSP_resp_get0(bs, k);
            const OCSP_CERTID *id = single ? OCSP_SINGLERESP_get0_id(single) : nullptr;
            ASN1_OBJECT *md_oid = nullptr;
            if (!id || OCSP_id_get0_info(nullptr, &md_oid, nullptr, nullptr,
                                         const_cast<OCSP_CERTID *>(id)) != 1 || !md_oid)
                continue;
            // A certificate ID holds hashes of the issuer's name and key, so our own ID must be
            // built with the digest the response used, or the two could not match.
            const EVP_MD *md = EVP_get_digestbyname(OBJ_nid2sn(OBJ_obj2nid(md_oid)));
            if (!md) {
                ERR_clear_error();
                continue;
            }
            OcspCertIdPtr mine(OCSP_cert_to_id(md, cert, issuer));
            if (!mine || OCSP_id_cmp(mine.get(), id) != 0) {
                ERR_clear_error();
                continue;
            }

            // Emptied first so that an error text read after a failed verification does not come
            // from an earlier call.
            ERR_clear_error();
            // OCSP_NOVERIFY still checks the signature on the response but skips the chain of the
            // responder's certificate. Whether that responder may answer for this issuer is
            // settled by responder_authorised below, so neither check can be dropped.
            if (OCSP_basic_verify(bs, untrusted, store, OCSP_NOVERIFY) != 1) {
                debug_rejected(cert, "firma della risposta: " + openssl_error_text("non valida"));
                ERR_clear_error();
                continue;
            }
            // Borrowed from the response or from untrusted, so it is not freed here.
            X509 *responder = nullptr;
            if (OCSP_resp_get0_signer(bs, &responder, untrusted) != 1 || !responder) {
                ERR_clear_error();
                debug_rejected(cert, "risponditore non trovato");
                continue;
            }
            if (!responder_authorised(responder, issuer, bs)) {
                debug_rejected(cert, "risponditore " + cert_subject_cn(responder)
                                         + " non autorizzato a rispondere per "
                                         + cert_subject_cn(issuer));
                continue;
            }

            int reason = 0;
            ASN1_GENERALIZEDTIME *revtime = nullptr, *thisupd = nullptr, *nextupd = nullptr;
            int status = OCSP_single_get0_status(single, &reason, &revtime, &thisupd, &nextupd);
            int64_t this_update = asn1_time_to_unix(thisupd);
            // Other statuses, such as "unknown", add nothing, so another response or a CRL can
            // still answer for the certificate.
            if (status == V_OCSP_CERTSTATUS_GOOD)
                answer.add(NOT_REVOKED, 0, this_update, SOURCE_OCSP);
            else if (status == V_OCSP_CERTSTATUS_REVOKED)
                answer.add(REVOKED, asn1_time_to_unix(revtime), this_update, SOURCE_OCSP);
        }
    }
    ERR_clear_error();
}

/* Every CRL of `cert`'s issuer that the issuer's key signed. */
void search_crls(X509 *cert, X509 *issuer, const RevocationEvidence *ev, Answer &answer)
{
    EVP_PKEY *issuer_key = X509_get0_pubkey(issuer);
    for (X509_CRL *crl : ev->crls) {
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_issuer_name(cert)) != 0)
            continue;
        // The name match above only selects candidates, as anyone can write a name into a CRL; the
        // signature check ties the list to the issuer's key.
        if (!issuer_key || X509_CRL_verify(crl, issuer_key) != 1) {
            ERR_clear_error();
            continue;
        }
        int64_t last_update = asn1_time_to_unix(X509_CRL_get0_lastUpdate(crl));
        X509_REVOKED *entry = nullptr;
        // The call returns 2 for an entry whose reason is removeFromCRL, and that counts as not
        // revoked, just like an absent entry.
        if (X509_CRL_get0_by_cert(crl, &entry, cert) == 1 && entry)
            answer.add(REVOKED, asn1_time_to_unix(X509_REVOKED_get0_revocationDate(entry)),
                       last_update, SOURCE_CRL);
        else
            answer.add(NOT_REVOKED, 0, last_update, SOURCE_CRL);
    }
    ERR_clear_error();
}

// Index 0 of a chain is the signer; higher positions are named as intermediate CAs.
std::string who_of(int i, X509 *cert)
{
    return i == 0 ? std::string("firmatario") : "CA intermedia " + cert_subject_cn(cert);
}

/* The signer certificate of a CMS with exactly one signer information, with
 * the signature's certificates attached; null otherwise. */
X509 *single_signer_cert(CMS_ContentInfo *cms, bool *one_signer)
{
    *one_signer = false;
    STACK_OF(CMS_SignerInfo) *infos = cms ? CMS_get0_SignerInfos(cms) : nullptr;
    if (!infos || sk_CMS_SignerInfo_num(infos) != 1)
        return nullptr;
    *one_signer = true;
    // Without this call the signer information has no certificate attached, and the lookup below
    // would give null even if the CMS carries it.
    CMS_set1_signers_certs(cms, nullptr, 0);
    ERR_clear_error();
    // Borrowed from cms: valid as long as cms lives, and not to be freed. It stays null when the
    // certificate is missing, which callers tell from a wrong number of signers by one_signer.
    X509 *signer = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, 0), nullptr, &signer, nullptr,
                             nullptr);
    return signer;
}

/* The signature's certificates followed by the evidence's. */
STACK_OF(X509) *untrusted_stack(STACK_OF(X509) *sig_certs, const RevocationEvidence *ev)
{
    // The copy is shallow and takes no references, so the result must be freed as a borrowing
    // stack and must not outlive sig_certs or the evidence.
    STACK_OF(X509) *all = sig_certs ? sk_X509_dup(sig_certs) : sk_X509_new_null();
    if (!all)
        return nullptr;
    if (ev && ev->certs)
        for (int k = 0; k < sk_X509_num(ev->certs); k++)
            sk_X509_push(all, sk_X509_value(ev->certs, k));
    return all;
}

} // namespace

// Expects the signer first, each certificate followed by its issuer, and the anchor last. A
// revocation that counts ends the walk at once; other outcomes are collected in flags, because a
// later certificate may still be revoked.
RevocationCheck revo_check_chain(STACK_OF(X509) *chain, STACK_OF(X509) *untrusted,
                                 X509_STORE *store, int64_t proof_time,
                                 const RevocationEvidence *ev)
{
    RevocationCheck out;
    int n = chain ? sk_X509_num(chain) : 0;
    if (n < 2) {
        /* The signer is itself an anchor: nothing to examine. The source
         * stays "none" so that no evidence is claimed. */
        out.state = REVOCATION_GOOD;
        return out;
    }
    // Stands in for a null ev, since the searches dereference it unconditionally.
    static const RevocationEvidence no_evidence;
    if (!ev)
        ev = &no_evidence;

    bool all_answered = true, revoked_later = false;
    std::string sentence;
    // Stops before the anchor, which has no issuer in the chain to vouch for it: with three
    // certificates, i takes 0 and 1.
    for (int i = 0; i <= n - 2; i++) {
        X509 *cert = sk_X509_value(chain, i);
        X509 *issuer = sk_X509_value(chain, i + 1);
        Answer answer;
        // OCSP runs first, so where times are equal the OCSP source is the one kept.
        search_ocsp(cert, issuer, untrusted, store, ev, answer);
        search_crls(cert, issuer, ev, answer);
        std::string who = who_of(i, cert);

        if (answer.status == NO_ANSWER) {
            if (debug_enabled())
                fprintf(stderr,
                        "[debug] nessuna prova incorporata per %s (emittente %s): %zu OCSP, "
                        "%zu CRL provate\n",
                        cert_subject_cn(cert).c_str(), cert_subject_cn(issuer).c_str(),
                        ev->ocsp.size(), ev->crls.size());
            all_answered = false;
            if (sentence.empty())
                sentence = "stato di revoca del " + who + " non verificato"
                           + " (nessuna prova incorporata nel documento)";
            continue;
        }
        out.source = REVOCATION_SOURCE_EMBEDDED;
        if (answer.status == NOT_REVOKED) {
            if (i == 0 && sentence.empty())
                sentence = "firmatario non revocato al " + format_utc_time(answer.evidence_time)
                           + " (" + answer.source + ")";
            continue;
        }
        out.time = answer.revoked_at;
        // Only a proof strictly before the revocation saves the signature. For a revocation at
        // 1000, proof at 999 means revoked later, while proof at 1000, or no proof (0), means
        // revoked.
        if (proof_time != 0 && proof_time < answer.revoked_at) {
            sentence = who + " revocato il " + format_utc_time(answer.revoked_at)
                       + ", dopo la marca temporale (" + format_utc_time(proof_time) + ")";
            revoked_later = true;
            continue;
        }
        out.state = REVOCATION_REVOKED;
        out.text = who + " revocato il " + format_utc_time(answer.revoked_at) + " ("
                   + answer.source + ")";
        ERR_clear_error();
        return out;
    }
    // A later revocation outranks missing answers, and a single unanswered certificate is enough
    // to deny GOOD.
    out.state = revoked_later  ? REVOCATION_REVOKED_LATER
                : all_answered ? REVOCATION_GOOD
                               : REVOCATION_UNCHECKED;
    out.text = sentence;
    ERR_clear_error();
    return out;
}

// Chain building uses chain_time, while proof_time only serves to weigh revocations. Without
// exactly one signer the default record is returned; if the chain fails, only its text is filled
// in.
RevocationCheck revo_check_signature(CMS_ContentInfo *cms, X509_STORE *store,
                                     int64_t chain_time, int64_t proof_time,
                                     const RevocationEvidence *ev, bool online)
{
    (void)online; /* never online */
    RevocationCheck out;
    bool one_signer = false;
    X509 *signer = single_signer_cert(cms, &one_signer);
    if (!one_signer)
        return out;

    // Declared before untrusted so that it is destroyed after it, as untrusted borrows these
    // certificates.
    X509CertsPtr sig_certs(CMS_get1_certs(cms));
    X509StackPtr untrusted(untrusted_stack(sig_certs.get(), ev));
    ChainCheck chain;
    if (signer)
        revo_build_chain(signer, untrusted.get(), store, chain_time, &chain);
    if (!signer || !chain.ok) {
        out.text = "catena non ricostruibile per il controllo di revoca";
        ERR_clear_error();
        return out;
    }
    out = revo_check_chain(chain.chain, untrusted.get(), store, proof_time, ev);
    ERR_clear_error();
    return out;
}

std::string revo_describe_chain(CMS_ContentInfo *cms, X509_STORE *store, int64_t proof_time,
                                const RevocationEvidence *ev)
{
    bool one_signer = false;
    X509 *signer = single_signer_cert(cms, &one_signer);
    if (!one_signer)
        return "la firma non ha esattamente un firmatario";
    if (!signer)
        return "certificato del firmatario non incluso nella firma";
    uint32_t usage = X509_get_key_usage(signer);
    // UINT32_MAX means that the certificate has no keyUsage extension and is therefore
    // unrestricted. If there is one, either of the two bits is enough.
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
        return "il certificato non e' abilitato alla firma (keyUsage)";

    X509CertsPtr sig_certs(CMS_get1_certs(cms));
    X509StackPtr untrusted(untrusted_stack(sig_certs.get(), ev));
    ChainCheck now;
    revo_build_chain(signer, untrusted.get(), store, 0, &now);
    std::string report;
    // Lives at function level because verified may point to it until the revocation check at the
    // end.
    ChainCheck at_proof;
    const ChainCheck *verified = nullptr;
    if (now.ok) {
        report = "catena fino a " + now.anchor_cn;
        // Set only for a chain that was built successfully, at time 0 or at the proof time;
        // without it the revocation check is skipped.
        verified = &now;
    } else if (now.x509_error == X509_V_ERR_CERT_HAS_EXPIRED) {
        if (proof_time != 0)
            revo_build_chain(signer, untrusted.get(), store, proof_time, &at_proof);
        if (at_proof.ok) {
            report = "catena fino a " + at_proof.anchor_cn
                     + ", verificata alla data della marca temporale";
            verified = &at_proof;
        } else {
            report = proof_time == 0
                         ? "certificato scaduto e nessuna marca temporale valida prova che la "
                           "firma sia anteriore"
                         : "certificato scaduto, e non valido nemmeno alla data della marca "
                           "temporale";
            // single_signer_cert has already established that there is exactly one signer, so
            // element 0 exists.
            STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
            CMS_SignerInfo *si = sk_CMS_SignerInfo_value(infos, 0);
            int idx = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
            X509_ATTRIBUTE *attr = idx >= 0 ? CMS_signed_get_attr(si, idx) : nullptr;
            ASN1_TYPE *value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
            int64_t declared = 0;
            if (value
                && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME))
                declared = asn1_time_to_unix(value->value.asn1_string);
            // The signer states this date without proof, so the chain built for it only shapes the
            // wording and is not assigned to verified.
            ChainCheck at_declared;
            if (declared != 0)
                revo_build_chain(signer, untrusted.get(), store, declared, &at_declared);
            if (at_declared.ok)
                report += "; la catena era valida alla data dichiarata dal firmatario ("
                          + format_utc_time(declared) + "), che pero' non e' provata";
            else
                report += "; la catena non era valida nemmeno alla data dichiarata dal firmatario";
        }
    } else {
        const char *s = X509_verify_cert_error_string(now.x509_error);
        report = s ? s : "errore";
    }
    if (verified) {
        RevocationCheck rc = revo_check_chain(verified->chain, untrusted.get(), store,
                                              proof_time, ev);
        // The text is empty when the signer is itself the anchor, and then no separator is added.
        if (!rc.text.empty())
            report += "; " + rc.text;
    }
    ERR_clear_error();
    return report;
}

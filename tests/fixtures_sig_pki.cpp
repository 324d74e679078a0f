/*
 * Makes keys, certificates, CMS signatures, timestamp tokens, OCSP responses and CRLs at run time,
 * and hands the signed objects back as DER bytes. pki_make_cert issues certificates, test_pki
 * keeps one shared set of them built on first use, and pki_sign_detached signs with any of them.
 * Where an option asks for a variant, it edits the signed CMS and signs its attributes again; a
 * timestamp comes last because it covers the final signature value. Times are offsets from the
 * current clock, and a failed check in must ends the process.
 */
#include "fixtures_sig_pki.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {


// Callers need no error path, because a false condition aborts after printing the OpenSSL error
// queue, which holds the cause. Unlike with assert, the checked expression runs in every build, so
// calls with side effects may stand inside it.
void must(bool ok, const char *what)
{
    if (ok)
        return;
    fprintf(stderr, "fixtures_sig_pki: %s failed\n", what);
    ERR_print_errors_fp(stderr);
    abort();
}

// Certificates and timestamp tokens draw from this one counter, so no two certificates made in a
// process share a serial. CRL entries, OCSP ids and CMS signer ids find a certificate by it.
std::atomic<long> next_serial{1000};

EvpPkeyPtr new_key(PkiKeyType type = PkiKeyType::EcP256)
{
    EvpPkeyPtr key;
    switch (type) {
    case PkiKeyType::EcP256:
        key.reset(EVP_EC_gen("P-256"));
        break;
    case PkiKeyType::Rsa:
        key.reset(EVP_RSA_gen(2048));
        break;
    case PkiKeyType::Ed448:
        key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED448"));
        break;
    }
    // Catches a null from any of the generators, for instance when the linked OpenSSL does not
    // provide the algorithm.
    must(key != nullptr, "key");
    return key;
}

// The value is in OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. "hash" and "keyid:always" are computed from the certificates in the context, so the
// subject's public key must already be set. X509_add_ext stores a copy, and the local extension is
// freed on return.
void add_ext(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, &v3, nid, value));
    must(ext != nullptr, "extension");
    must(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

void set_time(ASN1_TIME *t, int64_t offset)
{
    must(ASN1_TIME_set(t, (time_t)(pki_now() + offset)) != nullptr, "set time");
}

/* The DER of an object through its i2d encoder. */
template <typename T>
Der encode_der(int (*i2d)(const T *, unsigned char **), const T *object, const char *what)
{
    // A null buffer makes the encoder allocate one, which has to go back through OPENSSL_free once
    // the bytes are copied.
    unsigned char *buf = nullptr;
    int n = i2d(object, &buf);
    must(n > 0, what);
    Der out(buf, buf + n);
    OPENSSL_free(buf);
    return out;
}

Der to_der_cms(CMS_ContentInfo *cms)
{
    return encode_der(i2d_CMS_ContentInfo, cms, "encode CMS");
}

CmsPtr parse_cms(const Der &der)
{
    CmsPtr cms = ossl_decode<CmsPtr>(d2i_CMS_ContentInfo, der.data(), der.size());
    must(cms != nullptr, "parse CMS");
    return cms;
}

// The result points into the CMS and is valid only as long as that object lives.
CMS_SignerInfo *first_signer(CMS_ContentInfo *cms)
{
    STACK_OF(CMS_SignerInfo) *infos = CMS_get0_SignerInfos(cms);
    must(infos && sk_CMS_SignerInfo_num(infos) > 0, "signer info");
    return sk_CMS_SignerInfo_value(infos, 0);
}

/* A DER element: the tag, the length in short or long form, the content. */
Der der_wrap(uint8_t tag, const Der &content)
{
    Der out = {tag};
    size_t len = content.size();
    if (len < 0x80) {
        out.push_back((uint8_t)len);
    } else {
        Der bytes;
        // Prepends the low byte each round, which leaves the length big-endian without leading
        // zeros. A content of 300 bytes (0x12c) gives 01 2c, so the header after the tag is 82 01
        // 2c; a content of 100 bytes takes the short form, the single byte 64.
        for (size_t l = len; l > 0; l >>= 8)
            bytes.insert(bytes.begin(), (uint8_t)(l & 0xff));
        out.push_back((uint8_t)(0x80 | bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

/* Signs the signer information's signed attributes again with `key`: the
 * DER SET OF their encodings, sorted as DER wants. */
void resign_attributes(CMS_SignerInfo *si, EVP_PKEY *key)
{
    std::vector<Der> encodings;
    for (int i = 0; i < CMS_signed_get_attr_count(si); i++)
        encodings.push_back(
            encode_der(i2d_X509_ATTRIBUTE, CMS_signed_get_attr(si, i), "encode attribute"));
    // DER orders a SET OF by comparing the encodings as unsigned bytes, which is how vectors of
    // bytes compare. A verifier encodes the set in this order, so another order would give a
    // signature that does not verify.
    std::sort(encodings.begin(), encodings.end());
    Der content;
    for (const Der &e : encodings)
        content.insert(content.end(), e.begin(), e.end());
    // The attributes are signed under the SET tag, although the signer information stores them
    // under a context tag.
    Der set = der_wrap(0x31, content);

    EvpMdCtxPtr mctx(EVP_MD_CTX_new());
    // The digest is fixed, so the signer information must name SHA-256 as well.
    must(mctx && EVP_DigestSignInit(mctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1,
         "sign init");
    size_t siglen = 0;
    // The call without a buffer reports only the largest possible size. An ECDSA signature can
    // come out shorter, which is why the length updated by the second call is the one stored.
    must(EVP_DigestSign(mctx.get(), nullptr, &siglen, set.data(), set.size()) == 1, "sign size");
    Der sig(siglen);
    must(EVP_DigestSign(mctx.get(), sig.data(), &siglen, set.data(), set.size()) == 1, "sign");
    must(ASN1_STRING_set(CMS_SignerInfo_get0_signature(si), sig.data(), (int)siglen) == 1,
         "set signature");
}

/* The serial callback of our TSA. */
ASN1_INTEGER *tsa_serial(TS_RESP_CTX *, void *)
{
    // The TS code frees the integer it gets; a null return makes the response fail.
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    if (serial)
        ASN1_INTEGER_set(serial, next_serial++);
    return serial;
}

// The data pointer is the offset held by pki_timestamp_token, added to the clock when the response
// is created. Returning 1 reports success.
int tsa_time(TS_RESP_CTX *, void *data, long *sec, long *usec)
{
    *sec = (long)(pki_now() + *static_cast<int64_t *>(data));
    *usec = 0;
    return 1;
}

} // namespace

// Reads the clock on each call, so times from separate calls can differ by a second or more.
int64_t pki_now()
{
    return (int64_t)time(nullptr);
}

// Builds the certificate in dependency order: names and public key first, then the extensions
// computed from them, then the signature over it all. A null issuer gives a self-signed
// certificate. Nothing here checks that the issuer is a CA, so a test can issue from any
// certificate.
PkiCert pki_make_cert(const CertSpec &spec, const PkiCert *issuer)
{
    PkiCert out;
    out.key = new_key(spec.key_type);
    out.cert.reset(X509_new());
    X509 *x = out.cert.get();
    // The encoded value 2 means X.509 version 3, the version that allows extensions.
    must(x && X509_set_version(x, 2) == 1, "certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(x), next_serial++);
    set_time(X509_getm_notBefore(x), spec.not_before);
    set_time(X509_getm_notAfter(x), spec.not_after);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               (const unsigned char *)"Test PKI of the viewer", -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               (const unsigned char *)spec.cn.c_str(), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name must be complete before it
    // is copied as the issuer name below.
    X509 *issuer_cert = issuer ? issuer->cert.get() : x;
    EVP_PKEY *issuer_key = issuer ? issuer->key.get() : out.key.get();
    X509_set_issuer_name(x, X509_get_subject_name(issuer_cert));
    must(X509_set_pubkey(x, out.key.get()) == 1, "public key");

    add_ext(x, issuer_cert, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "CA:FALSE");
    // Every certificate gets this identifier because those issued under it copy it: "keyid:always"
    // fails when the issuer has none.
    add_ext(x, issuer_cert, NID_subject_key_identifier, "hash");
    if (issuer)
        add_ext(x, issuer_cert, NID_authority_key_identifier, "keyid:always");
    // There are three cases: -1 picks the usual bits for a CA or an end entity, 0 leaves the
    // extension out, and any other value is written bit by bit. KU_DIGITAL_SIGNATURE alone becomes
    // "critical,digitalSignature". A further usage bit needs its own line below to be written.
    int ku = spec.key_usage;
    if (ku == -1)
        ku = spec.ca ? (KU_KEY_CERT_SIGN | KU_CRL_SIGN) : (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION);
    if (ku != 0) {
        std::string v = "critical";
        if (ku & KU_DIGITAL_SIGNATURE) v += ",digitalSignature";
        if (ku & KU_NON_REPUDIATION) v += ",nonRepudiation";
        if (ku & KU_KEY_ENCIPHERMENT) v += ",keyEncipherment";
        if (ku & KU_KEY_CERT_SIGN) v += ",keyCertSign";
        if (ku & KU_CRL_SIGN) v += ",cRLSign";
        add_ext(x, issuer_cert, NID_key_usage, v.c_str());
    }
    // Timestamping wins when both flags are set. It has to be critical, or OpenSSL refuses the
    // certificate as a TSA signer.
    if (spec.eku_timestamping)
        add_ext(x, issuer_cert, NID_ext_key_usage, "critical,timeStamping");
    else if (spec.eku_ocsp_signing)
        add_ext(x, issuer_cert, NID_ext_key_usage, "OCSPSigning");
    if (spec.unknown_critical_extension) {
        /* An OID under the documentation arc, holding an empty SEQUENCE. */
        ASN1_OBJECT *oid = OBJ_txt2obj("1.3.6.1.4.1.32473.1.1", 1);
        ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
        static const unsigned char empty_sequence[] = {0x30, 0x00};
        must(oid && value && ASN1_OCTET_STRING_set(value, empty_sequence, 2) == 1,
             "unknown extension");
        // The argument 1 marks the extension critical, so a verifier that does not know the OID
        // has to reject the certificate. X509_add_ext copies it, so all three objects are freed
        // here.
        X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 1, value);
        must(ext && X509_add_ext(x, ext, -1) == 1, "add unknown extension");
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(value);
        ASN1_OBJECT_free(oid);
    }
    // Has to stay last, since the signature covers every field set above. X509_sign returns the
    // signature's length, hence the comparison with zero. The issuer key must accept SHA-256 as a
    // separate digest, which an Ed448 key does not.
    must(X509_sign(x, issuer_key, EVP_sha256()) > 0, "sign certificate");
    return out;
}

// Built once even when several threads ask first, and never freed, so references to it hold until
// the process ends. Keys and serials are fresh in each process, and the validity windows count
// from the first call. Inside, an issuer must be made before the certificates it signs.
const TestPki &test_pki()
{
    static TestPki *pki = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        pki = new TestPki;
        TestPki &p = *pki;
        const int64_t Y = 365 * PKI_DAY;
        p.root = pki_make_cert({"Test Root CA", -2 * Y, 10 * Y, true}, nullptr);
        p.intermediate = pki_make_cert({"Test Intermediate CA", -2 * Y, 8 * Y, true}, &p.root);
        // Valid from one day ago, so a signing time set two days back falls before this
        // certificate's window though still within its CAs'.
        p.signer = pki_make_cert({"Test Signer", -PKI_DAY, Y}, &p.intermediate);
        p.signer_expired =
            pki_make_cert({"Test Expired Signer", -400 * PKI_DAY, -30 * PKI_DAY}, &p.intermediate);
        p.signer_future =
            pki_make_cert({"Test Future Signer", 30 * PKI_DAY, 400 * PKI_DAY}, &p.intermediate);
        // Carries a key usage extension that allows neither digital signatures nor
        // non-repudiation.
        CertSpec bad_ku{"Test Key Usage Signer", -PKI_DAY, Y};
        bad_ku.key_usage = KU_KEY_CERT_SIGN;
        p.signer_bad_ku = pki_make_cert(bad_ku, &p.intermediate);
        CertSpec no_ku{"Test Signer Without Key Usage", -PKI_DAY, Y};
        // Zero leaves the extension out, whereas the default of -1 would add one.
        no_ku.key_usage = 0;
        p.signer_no_ku = pki_make_cert(no_ku, &p.intermediate);

        CertSpec responder{"Test OCSP Responder", -PKI_DAY, Y};
        responder.key_usage = KU_DIGITAL_SIGNATURE;
        responder.eku_ocsp_signing = true;
        p.responder = pki_make_cert(responder, &p.intermediate);
        // Copies the working responder and changes only the name and the extended key usage, so a
        // different verdict can come only from that.
        CertSpec no_eku = responder;
        no_eku.cn = "Test Responder Without EKU";
        no_eku.eku_ocsp_signing = false;
        p.responder_no_eku = pki_make_cert(no_eku, &p.intermediate);
        // An OCSP responder is authorised by the CA that issued the certificate in question, so
        // answers about the intermediate need a responder issued by the root.
        CertSpec root_responder = responder;
        root_responder.cn = "Test Root OCSP Responder";
        p.root_responder = pki_make_cert(root_responder, &p.root);

        // Nothing in this certificate marks it as untrusted; that depends on a test leaving it out
        // of the anchors given to pki_store.
        p.other_root = pki_make_cert({"Untrusted Root CA", -2 * Y, 10 * Y, true}, nullptr);
        p.other_signer = pki_make_cert({"Signer Under Untrusted Root", -PKI_DAY, Y}, &p.other_root);
        p.self_signed = pki_make_cert({"Self-Signed Signer", -PKI_DAY, Y}, nullptr);

        p.tsa_root = pki_make_cert({"Test TSA Root", -3 * Y, 10 * Y, true}, nullptr);
        // Valid from two years back, which leaves room for tokens generated with a negative
        // offset.
        CertSpec tsa{"Test TSA", -2 * Y, 5 * Y};
        tsa.key_usage = KU_DIGITAL_SIGNATURE;
        tsa.eku_timestamping = true;
        p.tsa = pki_make_cert(tsa, &p.tsa_root);
        CertSpec tsa_expired = tsa;
        tsa_expired.cn = "Test Expired TSA";
        tsa_expired.not_before = -400 * PKI_DAY;
        tsa_expired.not_after = -30 * PKI_DAY;
        p.tsa_expired = pki_make_cert(tsa_expired, &p.tsa_root);
        p.other_tsa_root = pki_make_cert({"Other TSA Root", -3 * Y, 10 * Y, true}, nullptr);
        CertSpec other_tsa = tsa;
        other_tsa.cn = "Other TSA";
        p.other_tsa = pki_make_cert(other_tsa, &p.other_tsa_root);
    });
    return *pki;
}

X509StorePtr pki_store(const std::vector<X509 *> &anchors)
{
    X509StorePtr store(X509_STORE_new());
    must(store != nullptr, "store");
    // Lets a certificate that is not self-signed, such as the intermediate, end a chain as an
    // anchor. Without the flag OpenSSL would go on looking for a self-signed root.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    for (X509 *cert : anchors)
        must(X509_STORE_add_cert(store.get(), cert) == 1, "add anchor");
    return store;
}

Der pki_cert_der(X509 *cert)
{
    return encode_der(i2d_X509, cert, "encode certificate");
}

namespace {

Der oid_der(int nid)
{
    return encode_der(i2d_ASN1_OBJECT, OBJ_nid2obj(nid), "encode OID");
}

Der der_concat(const std::vector<Der> &parts)
{
    Der out;
    for (const Der &d : parts)
        out.insert(out.end(), d.begin(), d.end());
    return out;
}

/* The signed-data written out by hand: this OpenSSL's CMS does not sign with
 * EdDSA. */
Der sign_ed448(const PkiCert &signer, const Der &data)
{
    // CMS with Ed448 uses SHAKE256 with 64 bytes of output. The function has no fixed length, so
    // the size of this buffer sets it through EVP_DigestFinalXOF.
    Der digest(64);
    EvpMdCtxPtr hctx(EVP_MD_CTX_new());
    must(hctx && EVP_DigestInit_ex(hctx.get(), EVP_shake256(), nullptr) == 1
             && EVP_DigestUpdate(hctx.get(), data.data(), data.size()) == 1
             && EVP_DigestFinalXOF(hctx.get(), digest.data(), digest.size()) == 1,
         "SHAKE256");
    Der shake = der_wrap(0x30, oid_der(NID_shake256));
    Der content_type = der_wrap(0x30, der_concat({oid_der(NID_pkcs9_contentType),
                                                  der_wrap(0x31, oid_der(NID_pkcs7_data))}));
    Der message_digest = der_wrap(0x30, der_concat({oid_der(NID_pkcs9_messageDigest),
                                                    der_wrap(0x31, der_wrap(0x04, digest))}));
    std::vector<Der> attrs = {content_type, message_digest};
    // The second byte, the length, decides here: the content type holds 24 bytes and the message
    // digest 79, so the content type comes first.
    std::sort(attrs.begin(), attrs.end());
    Der attr_set = der_wrap(0x31, der_concat(attrs));

    EvpMdCtxPtr sctx(EVP_MD_CTX_new());
    size_t siglen = 0;
    // Ed448 hashes the message itself, so no digest is named and the whole attribute set goes
    // through the one-shot EVP_DigestSign.
    must(sctx && EVP_DigestSignInit(sctx.get(), nullptr, nullptr, nullptr, signer.key.get()) == 1
             && EVP_DigestSign(sctx.get(), nullptr, &siglen, attr_set.data(), attr_set.size()) == 1,
         "Ed448 sign init");
    Der sig(siglen);
    must(EVP_DigestSign(sctx.get(), sig.data(), &siglen, attr_set.data(), attr_set.size()) == 1,
         "Ed448 sign");
    sig.resize(siglen);

    Der signed_attrs = attr_set;
    // The signature covers the set under tag 0x31, but the signer information stores it under the
    // implicit context tag 0. Only the tag byte differs; length and content stay as signed.
    signed_attrs[0] = 0xa0;
    // Names the signer by issuer and serial number, which is the form that goes with version 1 in
    // the signer information below.
    Der sid = der_wrap(0x30, der_concat({encode_der(i2d_X509_NAME,
                                                    X509_get_issuer_name(signer.x509()), "issuer"),
                                         encode_der(i2d_ASN1_INTEGER,
                                                    X509_get_serialNumber(signer.x509()),
                                                    "serial")}));
    Der signer_info = der_wrap(0x30, der_concat({der_wrap(0x02, {1}), sid, shake, signed_attrs,
                                                 der_wrap(0x30, oid_der(NID_ED448)),
                                                 der_wrap(0x04, sig)}));
    Der certs = der_wrap(0xa0, pki_cert_der(signer.x509()));
    // The inner content info holds only its type and no content, which makes the signature
    // detached.
    Der signed_data = der_wrap(0x30, der_concat({der_wrap(0x02, {1}), der_wrap(0x31, shake),
                                                 der_wrap(0x30, oid_der(NID_pkcs7_data)), certs,
                                                 der_wrap(0x31, signer_info)}));
    return der_wrap(0x30, der_concat({oid_der(NID_pkcs7_signed), der_wrap(0xa0, signed_data)}));
}

} // namespace

// The order of steps matters: sign, edit the signed attributes, sign them again, damage the
// signature if asked, encode, then timestamp. Each step works on the outcome of the one before, so
// moving one would undo or invalidate another.
Der pki_sign_detached(const PkiCert &signer, const Der &data, const SignOptions &opts)
{
    // An Ed448 key takes the hand-written path, where the options play no part.
    if (EVP_PKEY_get_id(signer.key.get()) == EVP_PKEY_ED448)
        return sign_ed448(signer, data);
    const TestPki &p = test_pki();
    X509StackPtr extra(sk_X509_new_null());
    // An empty list stands for the test intermediate, not for no certificates; no_extra_certs asks
    // for none and overrides a filled list.
    if (!opts.no_extra_certs) {
        if (opts.extra_certs.empty())
            sk_X509_push(extra.get(), p.intermediate.cert.get());
        for (X509 *c : opts.extra_certs)
            sk_X509_push(extra.get(), c);
    }
    BioPtr in(BIO_new_mem_buf(data.data(), (int)data.size()));
    // CMS_BINARY keeps OpenSSL from converting line endings, which would change the digest of
    // binary data. CMS_USE_KEYID names the signer by subject key identifier instead of issuer and
    // serial, and CMS_NOCERTS leaves out the signer's certificate.
    const unsigned int flags = (opts.encapsulate ? 0 : CMS_DETACHED) | CMS_BINARY | CMS_NOSMIMECAP
                               | (opts.include_signer_cert ? 0 : CMS_NOCERTS)
                               | (opts.key_id ? CMS_USE_KEYID : 0);
    CmsPtr cms;
    if (opts.pss) {
        /* The padding is set on the signer information's key context
         * before the content is signed. */
        cms.reset(CMS_sign(nullptr, nullptr, extra.get(), nullptr, flags | CMS_PARTIAL));
        must(cms != nullptr, "CMS_sign");
        // CMS_KEY_PARAM provides the key context that takes the padding, and CMS_PARTIAL leaves
        // the structure open until CMS_final reads the content and signs. The salt is as long as
        // the digest, 32 bytes for SHA-256.
        CMS_SignerInfo *psi = CMS_add1_signer(cms.get(), signer.cert.get(), signer.key.get(),
                                              EVP_sha256(), flags | CMS_KEY_PARAM);
        EVP_PKEY_CTX *pctx = psi ? CMS_SignerInfo_get0_pkey_ctx(psi) : nullptr;
        must(pctx && EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) > 0
                 && EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) > 0,
             "PSS signer");
        must(CMS_final(cms.get(), in.get(), nullptr, flags) == 1, "CMS_final");
        X509_ALGOR *sig_alg = nullptr;
        CMS_SignerInfo_get0_algs(psi, nullptr, nullptr, nullptr, &sig_alg);
        const ASN1_OBJECT *alg = nullptr;
        if (sig_alg)
            X509_ALGOR_get0(&alg, nullptr, nullptr, sig_alg);
        // Confirms that the padding reached the encoded algorithm, so a plain RSA signature cannot
        // pass for a PSS one in a test.
        must(alg && OBJ_obj2nid(alg) == NID_rsassaPss, "RSASSA-PSS algorithm");
    } else {
        cms.reset(CMS_sign(signer.cert.get(), signer.key.get(), extra.get(), in.get(), flags));
        must(cms != nullptr, "CMS_sign");
    }
    if (!opts.include_signer_cert)
        for (int i = 0; i < sk_X509_num(extra.get()); i++)
            CMS_add1_cert(cms.get(), sk_X509_value(extra.get(), i));
    CMS_SignerInfo *si = first_signer(cms.get());

    // Any change to the signed attributes breaks the signature made above, so each option that
    // touches them asks for a new one. The wrong key goes the same way, with the attributes
    // unchanged.
    bool resign = opts.forgery == Forgery::WrongKey || !opts.signing_time
                  || opts.signing_time_offset != 0 || !opts.revinfo.empty();
    // resign_attributes uses the key's default padding, which would contradict the PSS algorithm
    // recorded in the signer information.
    must(!(resign && opts.pss), "PSS signature whose attributes are signed again");
    int idx = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    // A changed time also removes the old attribute first, so that only one signing time remains.
    // The delete call hands the attribute to the caller, who frees it.
    if (idx >= 0 && (!opts.signing_time || opts.signing_time_offset != 0))
        X509_ATTRIBUTE_free(CMS_signed_delete_attr(si, idx));
    if (opts.signing_time && opts.signing_time_offset != 0) {
        Asn1TimePtr t(ASN1_TIME_set(nullptr, (time_t)(pki_now() + opts.signing_time_offset)));
        // ASN1_TIME_set chooses UTCTime or GeneralizedTime by the year, so the type is taken from
        // the result.
        must(t && CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, t->type, t.get(), -1)
                      == 1,
             "signing time");
    }
    if (!opts.revinfo.empty()) {
        // The bytes are a complete SEQUENCE with its header, as pki_revinfo returns. The attribute
        // is a signed one, so it must be added before the attributes are signed again.
        Asn1ObjectPtr oid(OBJ_txt2obj("1.2.840.113583.1.1.8", 1));
        must(oid && CMS_signed_add1_attr_by_OBJ(si, oid.get(), V_ASN1_SEQUENCE,
                                                opts.revinfo.data(), (int)opts.revinfo.size())
                        == 1,
             "revocation attribute");
    }
    if (resign) {
        // Declared outside the branch so that the key outlives its use in resign_attributes. The
        // resulting signature is well formed but does not match the public key in the signer's
        // certificate.
        EvpPkeyPtr impostor;
        EVP_PKEY *key = signer.key.get();
        if (opts.forgery == Forgery::WrongKey) {
            impostor = new_key();
            key = impostor.get();
        }
        resign_attributes(si, key);
    }
    // Comes after the re-signing, which would otherwise replace the damaged bytes.
    if (opts.forgery == Forgery::BadSignature) {
        ASN1_OCTET_STRING *sig = CMS_SignerInfo_get0_signature(si);
        Der bytes(ASN1_STRING_get0_data(sig), ASN1_STRING_get0_data(sig) + ASN1_STRING_length(sig));
        // XOR with a nonzero value always changes the byte. In a 70-byte signature it is the one
        // at index 35.
        bytes[bytes.size() / 2] ^= 0x5a;
        ASN1_STRING_set(sig, bytes.data(), (int)bytes.size());
    }
    Der out = to_der_cms(cms.get());
    // The token covers the signature value as it now stands, damaged or not. It goes in as an
    // unsigned attribute, so adding it leaves the signature as it was.
    if (opts.tsa) {
        Der token = pki_timestamp_token(*opts.tsa, pki_signature_value(out), EVP_sha256(),
                                        opts.timestamp_offset);
        out = pki_add_timestamp_attribute(out, token);
    }
    return out;
}

// Returns the content of the signature's OCTET STRING without tag and length, which is what a
// signature timestamp is computed over.
Der pki_signature_value(const Der &cms_der)
{
    CmsPtr cms = parse_cms(cms_der);
    ASN1_OCTET_STRING *sig = CMS_SignerInfo_get0_signature(first_signer(cms.get()));
    return Der(ASN1_STRING_get0_data(sig), ASN1_STRING_get0_data(sig) + ASN1_STRING_length(sig));
}

// Works on a parsed copy and returns a new encoding. As a SEQUENCE, the token's own bytes form the
// attribute value; as an OCTET STRING, the same bytes are wrapped in a type that a timestamp
// attribute does not normally hold.
Der pki_add_timestamp_attribute(const Der &cms_der, const Der &token, bool as_octet_string)
{
    CmsPtr cms = parse_cms(cms_der);
    CMS_SignerInfo *si = first_signer(cms.get());
    must(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken,
                                       as_octet_string ? V_ASN1_OCTET_STRING : V_ASN1_SEQUENCE,
                                       token.data(), (int)token.size()) == 1,
         "timestamp attribute");
    return to_der_cms(cms.get());
}

// Plays both sides in memory: it encodes a timestamp request, lets OpenSSL's TSA code answer it,
// and returns only the token from the response. A null md means SHA-256.
Der pki_timestamp_token(const PkiCert &tsa, const Der &covered, const EVP_MD *md,
                        int64_t gen_offset, const Der &imprint_override)
{
    if (!md)
        md = EVP_sha256();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_len = 0;
    must(EVP_Digest(covered.data(), covered.size(), digest, &digest_len, md, nullptr) == 1,
         "imprint");
    // The override replaces the digest bytes but not the named algorithm, so the token can
    // disagree with the covered data. Its length must still fit md, because the TSA refuses any
    // other and no token results.
    Der imprint = imprint_override.empty() ? Der(digest, digest + digest_len) : imprint_override;

    TsReqPtr req(TS_REQ_new());
    TsMsgImprintPtr mi(TS_MSG_IMPRINT_new());
    X509AlgorPtr algo(X509_ALGOR_new());
    must(req && mi && algo, "timestamp request");
    X509_ALGOR_set0(algo.get(), OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
    // This setter and TS_REQ_set_msg_imprint store copies, so the local objects still free their
    // own.
    TS_MSG_IMPRINT_set_algo(mi.get(), algo.get());
    TS_MSG_IMPRINT_set_msg(mi.get(), imprint.data(), (int)imprint.size());
    TS_REQ_set_version(req.get(), 1);
    TS_REQ_set_msg_imprint(req.get(), mi.get());
    // Asks the TSA to put its certificate into the token.
    TS_REQ_set_cert_req(req.get(), 1);
    BioPtr req_bio(BIO_new(BIO_s_mem()));
    must(i2d_TS_REQ_bio(req_bio.get(), req.get()) == 1, "encode request");

    TsRespCtxPtr rctx_owner(TS_RESP_CTX_new());
    Asn1ObjectPtr policy(OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1));
    TS_RESP_CTX *rctx = rctx_owner.get();
    must(rctx && policy, "TSA context");
    must(TS_RESP_CTX_set_signer_cert(rctx, tsa.cert.get()) == 1, "TSA certificate");
    must(TS_RESP_CTX_set_signer_key(rctx, tsa.key.get()) == 1, "TSA key");
    TS_RESP_CTX_set_signer_digest(rctx, EVP_sha256());
    TS_RESP_CTX_set_def_policy(rctx, policy.get());
    // The TSA accepts only the digests added here. A request with another, such as SHA-384, is
    // refused and ends in the token check below.
    TS_RESP_CTX_add_md(rctx, EVP_sha256());
    TS_RESP_CTX_add_md(rctx, EVP_sha512());
    TS_RESP_CTX_add_md(rctx, EVP_sha1());
    TS_RESP_CTX_set_serial_cb(rctx, tsa_serial, nullptr);
    // The callback gets this variable's address, so it must live until the response has been
    // created.
    int64_t offset = gen_offset;
    TS_RESP_CTX_set_time_cb(rctx, tsa_time, &offset);
    TsRespPtr resp(TS_RESP_create_response(rctx, req_bio.get()));
    must(resp != nullptr, "timestamp response");
    PKCS7 *token = TS_RESP_get_token(resp.get());
    // A refused request still yields a response object, just without a token, so this check is the
    // one that notices a refusal.
    must(token != nullptr, "timestamp token");
    return encode_der(i2d_PKCS7, token, "encode token");
}

Der pki_ocsp_response(const PkiCert &responder, const std::vector<OcspAnswer> &answers)
{
    OcspBasicRespPtr bs(OCSP_BASICRESP_new());
    must(bs != nullptr, "OCSP response");
    for (const OcspAnswer &a : answers) {
        // The id is made of hashes of the issuer's name and key plus the certificate's serial, so
        // a.issuer must be the real issuer for a verifier to match the answer.
        OcspCertIdPtr id(OCSP_cert_to_id(EVP_sha1(), a.cert, a.issuer));
        Asn1TimePtr this_update(ASN1_TIME_set(nullptr, (time_t)(pki_now() + a.this_update)));
        // Each answer is current for seven days from its this_update. An offset of ten days back
        // therefore gives one that ran out three days ago.
        Asn1TimePtr next_update(
            ASN1_TIME_set(nullptr, (time_t)(pki_now() + a.this_update + 7 * PKI_DAY)));
        // OpenSSL requires a revocation time for a revoked status and ignores it, like the reason
        // code, for the others.
        Asn1TimePtr revoked(a.status == V_OCSP_CERTSTATUS_REVOKED
                                ? ASN1_TIME_set(nullptr, (time_t)(pki_now() + a.revoked_at))
                                : nullptr);
        must(id && OCSP_basic_add1_status(bs.get(), id.get(), a.status,
                                          OCSP_REVOKED_STATUS_KEYCOMPROMISE, revoked.get(),
                                          this_update.get(), next_update.get()) != nullptr,
             "OCSP status");
    }
    // With flags 0 the responder's certificate is embedded, so a verifier can find it in the
    // response.
    must(OCSP_basic_sign(bs.get(), responder.cert.get(), responder.key.get(), EVP_sha256(),
                         nullptr, 0) == 1,
         "OCSP sign");
    OcspResponsePtr resp(OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, bs.get()));
    must(resp != nullptr, "OCSP wrap");
    return encode_der(i2d_OCSP_RESPONSE, resp.get(), "encode OCSP");
}

// An error response is a bare status: it has no answers and no signature, hence the null body.
Der pki_ocsp_error_response(int status)
{
    OcspResponsePtr resp(OCSP_response_create(status, nullptr));
    must(resp != nullptr, "OCSP error response");
    return encode_der(i2d_OCSP_RESPONSE, resp.get(), "encode OCSP");
}

// An empty list gives a valid CRL that revokes nothing. The name and the signing key both come
// from the issuer, so the CRL applies to the certificates issued under it.
Der pki_crl(const PkiCert &issuer, const std::vector<CrlEntry> &revoked, int64_t last_update)
{
    X509CrlPtr owner(X509_CRL_new());
    X509_CRL *crl = owner.get();
    // The encoded value 1 means CRL version 2.
    must(crl && X509_CRL_set_version(crl, 1) == 1, "CRL");
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert.get()));
    Asn1TimePtr last(ASN1_TIME_set(nullptr, (time_t)(pki_now() + last_update)));
    Asn1TimePtr next(ASN1_TIME_set(nullptr, (time_t)(pki_now() + last_update + 7 * PKI_DAY)));
    X509_CRL_set1_lastUpdate(crl, last.get());
    X509_CRL_set1_nextUpdate(crl, next.get());
    for (const CrlEntry &e : revoked) {
        X509RevokedPtr r(X509_REVOKED_new());
        Asn1TimePtr when(ASN1_TIME_set(nullptr, (time_t)(pki_now() + e.revoked_at)));
        must(r && when, "CRL entry");
        // An entry holds only the serial, so e.cert should be a certificate of this issuer.
        X509_REVOKED_set_serialNumber(r.get(), X509_get_serialNumber(e.cert));
        X509_REVOKED_set_revocationDate(r.get(), when.get());
        must(X509_CRL_add0_revoked(crl, r.get()) == 1, "add CRL entry");
        r.release(); /* the list owns it now */
    }
    // Puts the entries in serial order; this has to happen before signing, as the signature covers
    // their order.
    X509_CRL_sort(crl);
    must(X509_CRL_sign(crl, issuer.key.get(), EVP_sha256()) > 0, "sign CRL");
    return encode_der(i2d_X509_CRL, crl, "encode CRL");
}

namespace {

// Keeps the given order, which suits a SEQUENCE; a DER SET would need sorting first.
Der concat(const std::vector<Der> &items)
{
    Der out;
    for (const Der &d : items)
        out.insert(out.end(), d.begin(), d.end());
    return out;
}

} // namespace

// An empty list leaves its part out instead of writing an empty one, so two empty lists give just
// 30 00. CRLs go under context tag 0 and OCSP responses under tag 1, in that order, each tag
// wrapping a SEQUENCE of the items.
Der pki_revinfo(const std::vector<Der> &crls, const std::vector<Der> &ocsp_responses)
{
    Der body;
    if (!crls.empty()) {
        Der part = der_wrap(0xA0, der_wrap(0x30, concat(crls)));
        body.insert(body.end(), part.begin(), part.end());
    }
    if (!ocsp_responses.empty()) {
        Der part = der_wrap(0xA1, der_wrap(0x30, concat(ocsp_responses)));
        body.insert(body.end(), part.begin(), part.end());
    }
    return der_wrap(0x30, body);
}

/*
 * Makes self-signed test certificates in memory and lays out folders and files for them. make_cert
 * does the OpenSSL work for both public makers: one hands it a key shared by the whole process,
 * the other a new RSA key that is also written out as PEM. It returns plain byte strings, so no
 * OpenSSL object leaves it, and fixture_trust_x509 turns the DER back into one. A failed signature
 * or file write is thrown as std::runtime_error.
 */
#include "fixtures_sig_trust.h"
#include "worker/sig_validation/ossl_ptr.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "fixtures.h"

namespace {


std::string bio_text(BIO *bio)
{
    char *data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, (size_t)len);
}

TrustFixtureCert make_cert(const std::string &cn, EVP_PKEY *key)
{
    // Counts up for the whole process, so the first certificate has serial 1001, and two with the
    // same name and key still differ in DER and fingerprint.
    static long serial = 1000;
    X509Ptr x(X509_new());
    // The version field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -86400);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 365L * 86400);
    X509_NAME *name = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1, 0);
    // The issuer is the certificate's own subject and the signing key its own key, which makes it
    // self-signed.
    X509_set_issuer_name(x.get(), name);
    X509_set_pubkey(x.get(), key);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x.get(), x.get(), nullptr, nullptr, 0);
    X509ExtensionPtr ext(
        X509V3_EXT_conf_nid(nullptr, &v3, NID_basic_constraints, "critical,CA:TRUE"));
    if (ext)
        X509_add_ext(x.get(), ext.get(), -1);
    // Signing comes after every other change, because the signature covers all the fields and
    // extensions set above.
    if (X509_sign(x.get(), key, EVP_sha256()) <= 0)
        throw std::runtime_error("could not sign a test certificate");

    TrustFixtureCert out;
    unsigned char *der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself, so it is released with
    // OPENSSL_free once copied.
    int der_len = i2d_X509(x.get(), &der);
    out.der.assign(reinterpret_cast<char *>(der), (size_t)der_len);
    OPENSSL_free(der);
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), x.get());
    out.pem = bio_text(bio.get());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    X509_digest(x.get(), EVP_sha256(), md, &md_len);
    out.fingerprint.assign(reinterpret_cast<char *>(md), md_len);
    return out;
}

} // namespace

TrustFixtureCert fixture_trust_cert(const std::string &cn)
{
    // Made on the first call and kept until the process ends; make_cert only borrows it.
    static EVP_PKEY *key = EVP_EC_gen("P-256");
    return make_cert(cn, key);
}

X509Ptr fixture_trust_x509(const TrustFixtureCert &cert)
{
    return ossl_decode<X509Ptr>(d2i_X509, reinterpret_cast<const unsigned char *>(cert.der.data()),
                                cert.der.size());
}

static void remove_tree(const std::string &path)
{
    if (GDir *dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(dir)) {
            std::string child = path + "/" + name;
            // A symbolic link to a folder is removed as a link and not entered, so the deletion
            // stays inside this tree.
            if (g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) &&
                !g_file_test(child.c_str(), G_FILE_TEST_IS_SYMLINK))
                remove_tree(child);
            else
                g_remove(child.c_str());
        }
        g_dir_close(dir);
    }
    g_rmdir(path.c_str());
}

std::string fixture_trust_folder(const std::string &name)
{
    std::string path = fixture_dir() + "/" + name;
    remove_tree(path);
    g_mkdir_with_parents(path.c_str(), 0700);
    return path;
}

void fixture_trust_write(const std::string &path, const std::string &bytes)
{
    if (!g_file_set_contents(path.c_str(), bytes.data(), (gssize)bytes.size(), nullptr))
        throw std::runtime_error("could not write " + path);
}

TrustFixtureSigner fixture_trust_signer(const std::string &dir, const std::string &name)
{
    EvpPkeyPtr key(EVP_RSA_gen(2048));
    TrustFixtureSigner s;
    s.cert = make_cert(name, key.get());
    s.key_path = dir + "/" + name + "-key.pem";
    s.cert_path = dir + "/" + name + "-cert.pem";
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    fixture_trust_write(s.key_path, bio_text(bio.get()));
    fixture_trust_write(s.cert_path, s.cert.pem);
    return s;
}

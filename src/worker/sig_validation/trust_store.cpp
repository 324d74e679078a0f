#include "worker/sig_validation/trust_store.h"
#include "worker/sig_validation/ossl_ptr.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <limits.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <string.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

extern "C" GResource *trust_get_resource(void);

namespace {

constexpr unsigned long PARTIAL_CHAIN = 0x80000;
constexpr const char *RESOURCE_PREFIX = "/org/zuzodezur/trust/";
constexpr std::string_view PEM_BEGIN = "-----BEGIN";


/* Certificates never carry a password: refuse one rather than let the
 * default callback ask on the terminal for a block marked as encrypted. */
int no_password(char *, int, int, void *)
{
    return -1;
}

/* Whether cert is one of the store's own certificates (not one carried by
 * the document that merely has the same name). */
bool is_store_certificate(X509_STORE_CTX *ctx, X509 *cert)
{
    X509CertsPtr candidates(X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(cert)));
    bool found = false;
    for (int i = 0; candidates && i < sk_X509_num(candidates.get()) && !found; i++)
        found = X509_cmp(sk_X509_value(candidates.get(), i), cert) == 0;
    ERR_clear_error();
    return found;
}

/* A trust anchor's own extensions are not processed when it serves as the
 * anchor (RFC 5280, 6.1): an unknown critical extension is accepted on the
 * last certificate of the chain when that certificate comes from the store.
 * On any other certificate it still fails the chain. */
int accept_anchor_extensions(int ok, X509_STORE_CTX *ctx)
{
    if (ok || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION)
        return ok;
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx);
    X509 *cert = X509_STORE_CTX_get_current_cert(ctx);
    int depth = X509_STORE_CTX_get_error_depth(ctx);
    if (!chain || !cert || depth != sk_X509_num(chain) - 1
        || sk_X509_value(chain, depth) != cert || !is_store_certificate(ctx, cert))
        return ok;
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
}

/* Accepts one certificate into the store with a known fingerprint. */
int add_with_fingerprint(TrustStore *store, X509 *cert, const std::string &fingerprint,
                         int anchor_class)
{
    if (!store || !store->store || !cert)
        return 0;
    int ok = X509_STORE_add_cert(store->store, cert) == 1;
    ERR_clear_error();
    if (!ok)
        return 0;
    store->count++;
    if (fingerprint.size() == 32) {
        if (anchor_class == TRUST_ANCHOR_BUILTIN)
            store->builtin_fingerprints.insert(fingerprint);
        else
            store->user_fingerprints.insert(fingerprint);
    }
    return 1;
}

/* Calls `each` with every certificate of the buffer, which it may keep with
 * X509_up_ref. PEM blocks are read one by one, each from its own "-----BEGIN"
 * line to the next, so a damaged block costs only itself; at most 8192 blocks
 * are read. When no PEM certificate was found the buffer is read as one DER
 * certificate. Returns the number of certificates handed out. */
template <class Each>
int read_certificates(const unsigned char *bytes, size_t length, Each &&each)
{
    if (!bytes || length == 0 || length > (size_t)INT_MAX)
        return 0;
    std::string_view text(reinterpret_cast<const char *>(bytes), length);
    int found = 0;
    int blocks = 0;
    size_t pos = text.find(PEM_BEGIN);
    while (pos != std::string_view::npos && blocks < TRUST_MAX_PEM_CERTS) {
        size_t next = text.find(PEM_BEGIN, pos + PEM_BEGIN.size());
        size_t end = next == std::string_view::npos ? length : next;
        blocks++;
        BioPtr bio(BIO_new_mem_buf(bytes + pos, (int)(end - pos)));
        if (bio) {
            X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, no_password, nullptr));
            if (cert) {
                each(cert.get());
                found++;
            }
        }
        ERR_clear_error();
        pos = next;
    }
    if (found == 0) {
        const unsigned char *p = bytes;
        X509Ptr cert(d2i_X509(nullptr, &p, (long)length));
        if (cert) {
            each(cert.get());
            found++;
        }
    }
    ERR_clear_error();
    return found;
}

/* A built-in bundle, parsed once and kept for the process. */
struct BuiltinCert {
    X509 *cert;
    std::string fingerprint;
};
using BuiltinBundle = std::vector<BuiltinCert>;

std::mutex builtin_lock;
std::atomic<int> builtin_adds;
std::map<std::string, BuiltinBundle> *builtin_bundles;

GBytes *lookup_resource(const char *name)
{
    GResource *res = trust_get_resource();
    if (!res || !name)
        return nullptr;
    std::string path = std::string(RESOURCE_PREFIX) + name;
    g_autoptr(GError) err = nullptr;
    return g_resource_lookup_data(res, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &err);
}

const BuiltinBundle &builtin_bundle(const char *name)
{
    std::lock_guard<std::mutex> guard(builtin_lock);
    if (!builtin_bundles)
        builtin_bundles = new std::map<std::string, BuiltinBundle>();
    auto it = builtin_bundles->find(name);
    if (it != builtin_bundles->end())
        return it->second;
    BuiltinBundle &bundle = (*builtin_bundles)[name];
    if (GBytes *data = lookup_resource(name)) {
        gsize size = 0;
        auto *bytes = static_cast<const unsigned char *>(g_bytes_get_data(data, &size));
        read_certificates(bytes, size, [&bundle](X509 *cert) {
            if (X509_up_ref(cert) == 1)
                bundle.push_back({cert, trust_fingerprint(cert)});
        });
        g_bytes_unref(data);
    }
    ERR_clear_error();
    return bundle;
}

/* The built-in list's description, read once. */
TrustListInfo list_info;
bool list_info_loaded;

void load_list_info()
{
    memset(&list_info, 0, sizeof list_info);
    list_info_loaded = false;
    GBytes *data = lookup_resource("eu-trust-list.ini");
    if (!data)
        return;
    gsize size = 0;
    const char *text = static_cast<const char *>(g_bytes_get_data(data, &size));
    list_info_loaded = trust_list_parse(text, size, &list_info);
    g_bytes_unref(data);
}

} // namespace

std::string trust_fingerprint(X509 *cert)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    if (!cert || X509_digest(cert, EVP_sha256(), md, &md_len) != 1 || md_len != 32) {
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<const char *>(md), md_len);
}

TrustStore *trust_store_new(void)
{
    X509StorePtr x(X509_STORE_new());
    if (!x || X509_STORE_set_flags(x.get(), PARTIAL_CHAIN) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    X509_STORE_set_verify_cb(x.get(), accept_anchor_extensions);
    TrustStore *store = new TrustStore();
    store->store = x.release();
    store->count = 0;
    return store;
}

void trust_store_free(TrustStore *store)
{
    if (!store)
        return;
    X509_STORE_free(store->store);
    delete store;
}

int trust_store_add_cert(TrustStore *store, X509 *cert, int anchor_class)
{
    if (!store || !store->store || !cert) {
        ERR_clear_error();
        return 0;
    }
    return add_with_fingerprint(store, cert, trust_fingerprint(cert), anchor_class);
}

int trust_store_add_pem_bundle(TrustStore *store, const unsigned char *bytes, size_t length,
                               int anchor_class)
{
    if (!store)
        return 0;
    int accepted = 0;
    read_certificates(bytes, length, [&](X509 *cert) {
        accepted += trust_store_add_cert(store, cert, anchor_class);
    });
    return accepted;
}

int trust_store_add_buffer(TrustStore *store, const unsigned char *bytes, size_t length,
                           int anchor_class)
{
    if (!store || !bytes || length < 1 || length > TRUST_MAX_FILE_BYTES)
        return 0;
    return trust_store_add_pem_bundle(store, bytes, length, anchor_class);
}

int trust_store_add_file(TrustStore *store, const char *path)
{
    if (!store || !path)
        return 0;
    /* The size is checked before reading, so a huge file is never read, and
     * only regular files are opened (a FIFO would block the worker). */
    GStatBuf st;
    if (g_stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 ||
        st.st_size > TRUST_MAX_FILE_BYTES)
        return 0;
    gchar *contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path, &contents, &length, nullptr))
        return 0;
    int accepted = trust_store_add_buffer(store, reinterpret_cast<const unsigned char *>(contents),
                                          length, TRUST_ANCHOR_USER);
    g_free(contents);
    return accepted;
}

int trust_store_add_folder(TrustStore *store, const char *folder)
{
    if (!store || !folder)
        return 0;
    GDir *dir = g_dir_open(folder, 0, nullptr);
    if (!dir)
        return 0;
    int accepted = 0;
    int files = 0;
    while (files < TRUST_MAX_FOLDER_FILES) {
        const char *name = g_dir_read_name(dir);
        if (!name)
            break;
        gchar *path = g_build_filename(folder, name, nullptr);
        if (g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
            files++;
            accepted += trust_store_add_file(store, path);
        }
        g_free(path);
    }
    g_dir_close(dir);
    return accepted;
}

int trust_store_add_resource(TrustStore *store, const char *name)
{
    if (!store || !store->store || !name)
        return 0;
    builtin_adds++;
    const BuiltinBundle &bundle = builtin_bundle(name);
    /* X509_STORE_add_cert looks for a duplicate before each insertion, which
     * re-sorts the store's objects every time: quadratic over a bundle of a
     * thousand certificates. The bundle's certificates are distinct, so they
     * are appended directly and the store sorts once, at its first lookup;
     * only a certificate already in the store (known by its fingerprint) goes
     * through the duplicate check. */
    STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(store->store);
    int accepted = 0;
    for (const BuiltinCert &c : bundle) {
        bool known = c.fingerprint.size() != 32 || store->user_fingerprints.count(c.fingerprint) ||
                     store->builtin_fingerprints.count(c.fingerprint);
        if (known || !objects) {
            accepted += add_with_fingerprint(store, c.cert, c.fingerprint, TRUST_ANCHOR_BUILTIN);
            continue;
        }
        X509ObjectPtr obj(X509_OBJECT_new());
        if (!obj || X509_OBJECT_set1_X509(obj.get(), c.cert) != 1
            || sk_X509_OBJECT_push(objects, obj.get()) <= 0) {
            ERR_clear_error();
            continue;
        }
        obj.release(); /* the store owns it now */
        store->count++;
        store->builtin_fingerprints.insert(c.fingerprint);
        accepted++;
    }
    return accepted;
}

int trust_store_add_eu_cas(TrustStore *store)
{
    return store ? trust_store_add_resource(store, "eu-qualified-cas.pem") : 0;
}

int trust_store_add_eu_tsa(TrustStore *store)
{
    return store ? trust_store_add_resource(store, "eu-tsa.pem") : 0;
}

int trust_store_builtin_adds(void)
{
    return builtin_adds.load();
}

int32_t trust_store_count(const TrustStore *store)
{
    return store ? store->count : 0;
}

bool trust_store_has_fingerprint(const TrustStore *store, const std::string &fingerprint,
                                 int anchor_class)
{
    if (!store)
        return false;
    const std::set<std::string> &set =
        anchor_class == TRUST_ANCHOR_BUILTIN ? store->builtin_fingerprints : store->user_fingerprints;
    return set.count(fingerprint) != 0;
}

bool trust_list_info(TrustListInfo *out)
{
    static gsize once = 0;
    if (g_once_init_enter(&once)) {
        load_list_info();
        g_once_init_leave(&once, 1);
    }
    if (out)
        *out = list_info;
    return list_info_loaded;
}

int trust_list_age_days(int64_t now)
{
    TrustListInfo info;
    if (!trust_list_info(&info))
        return -1;
    return trust_list_info_age_days(&info, now);
}

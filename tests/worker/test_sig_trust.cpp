/* Trust stores: the user's folders, PEM and DER files, limits, anchor
 * classes, the built-in bundles and the list description; and the script
 * that builds the built-in bundles from signed trusted lists. */
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures_sig_trust.h"
#include "worker/sig_validation/trust_list.h"
#include "worker/sig_validation/trust_store.h"

namespace {

// Lets unique_ptr release a store through trust_store_free, so tests that leave early on a failed
// ASSERT do not leak it.
struct StoreDeleter { void operator()(TrustStore *s) const { trust_store_free(s); } };
using StorePtr = std::unique_ptr<TrustStore, StoreDeleter>;

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// The test is marked as failed, but the caller still receives the null pointer.
StorePtr new_store()
{
    StorePtr s(trust_store_new());
    EXPECT_TRUE(s);
    return s;
}

// Comparing whole sets catches a missing anchor and an unwanted one alike, whatever the order in
// which files were read.
std::set<std::string> set_of(std::initializer_list<const TrustFixtureCert *> certs)
{
    std::set<std::string> out;
    for (const TrustFixtureCert *c : certs)
        out.insert(c->fingerprint);
    return out;
}

/* Whether the store verifies the certificate (an anchor verifies itself). */
bool store_verifies(const TrustStore *store, const TrustFixtureCert &cert)
{
    // Declared before the context so that it is destroyed after it: the context only borrows the
    // certificate.
    X509Ptr x = fixture_trust_x509(cert);
    X509StoreCtxPtr ctx(X509_STORE_CTX_new());
    // No extra certificates are passed, so only the store can supply an issuer. The result is
    // compared with 1 because X509_verify_cert can also return a negative value on error.
    bool ok = X509_STORE_CTX_init(ctx.get(), store->store, x.get(), nullptr) == 1
              && X509_verify_cert(ctx.get()) == 1;
    // A failed check is a normal answer here and must not leave entries for the caller's own look
    // at the error queue.
    ERR_clear_error();
    return ok;
}

// Returns the block with one kind of damage, chosen by name; an unknown name returns it unchanged.
// It expects a single PEM block that starts with its BEGIN line.
std::string pem_body_damaged(const std::string &pem, const std::string &how)
{
    // The body runs from just after the first line break up to the END line. Damage goes into its
    // middle, leaving both marker lines whole except where the END line itself is dropped.
    size_t body = pem.find('\n') + 1;
    size_t end = pem.find("-----END");
    std::string out = pem;
    if (how == "bad base64")
        out[body + (end - body) / 2] = '!';
    else if (how == "truncated body")
        out = pem.substr(0, body + (end - body) / 2) + "\n" + pem.substr(end);
    else if (how == "not a certificate")
        out = pem.substr(0, body) + "MIIBAgMEBQYHCAkKCwwNDg8Q\n" + pem.substr(end);
    else if (how == "no end line")
        out = pem.substr(0, end);
    else if (how == "marked encrypted")
        out = pem.substr(0, body) +
              "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n" +
              pem.substr(body);
    return out;
}

} // namespace

TEST(SigTrustStore, DerAndPemFilesWhateverTheirNames)
{
    TrustFixtureCert der1 = fixture_trust_cert("DER anchor");
    TrustFixtureCert der2 = fixture_trust_cert("Second DER");
    TrustFixtureCert pem1 = fixture_trust_cert("PEM one");
    TrustFixtureCert pem2 = fixture_trust_cert("PEM two");
    std::string dir = fixture_trust_folder("trust-formats");
    fixture_trust_write(dir + "/anchor.weird", der1.der);
    // Shows that a DER file yields one certificate however much follows it, whereas the PEM file
    // below yields each of its blocks.
    fixture_trust_write(dir + "/two-der.cer", der2.der + der1.der);  /* only the first counts */
    fixture_trust_write(dir + "/bundle", "# a comment\n" + pem1.pem + "text between\n" + pem2.pem);
    fixture_trust_write(dir + "/empty.pem", "");
    fixture_trust_write(dir + "/notes.txt", "no certificate here\n");
    // Padded with line breaks to exactly one byte over TRUST_MAX_FILE_BYTES. The certificate in it
    // is good, so its size is the one reason to skip the file.
    fixture_trust_write(dir + "/too-big.pem",
                        pem1.pem + std::string(TRUST_MAX_FILE_BYTES + 1 - pem1.pem.size(), '\n'));
    g_mkdir(std::string(dir + "/sub").c_str(), 0700);
    // A readable certificate one level down. Its fingerprint is missing from the expected set
    // because folders are not searched recursively.
    fixture_trust_write(dir + "/sub/nested.pem", fixture_trust_cert("Nested").pem);

    StorePtr store = new_store();
    // One each from anchor.weird and two-der.cer plus two from bundle make 4; the empty file, the
    // notes and the oversized file add nothing.
    EXPECT_EQ(trust_store_add_folder(store.get(), dir.c_str()), 4);
    EXPECT_EQ(trust_store_count(store.get()), 4);
    EXPECT_EQ(store->user_fingerprints, set_of({&der1, &der2, &pem1, &pem2}));
    // Anchors read from a folder are always the user's; the built-in set must stay untouched.
    EXPECT_TRUE(store->builtin_fingerprints.empty());
    EXPECT_TRUE(store_verifies(store.get(), der1));
    EXPECT_EQ(ERR_peek_error(), 0u);

    /* A missing folder and missing or invalid arguments give nothing. */
    EXPECT_EQ(trust_store_add_folder(store.get(), (dir + "/absent").c_str()), 0);
    EXPECT_EQ(trust_store_add_folder(nullptr, dir.c_str()), 0);
    // A directory passed as a file is refused with 0, as a missing folder is.
    EXPECT_EQ(trust_store_add_file(store.get(), (dir + "/sub").c_str()), 0);
    const auto *bytes = reinterpret_cast<const unsigned char *>(pem1.pem.data());
    // Size 0 with a good pointer, a null pointer with a size and a null store are tried one by
    // one, so each guard is needed on its own.
    EXPECT_EQ(trust_store_add_buffer(store.get(), bytes, 0, TRUST_ANCHOR_USER), 0);
    EXPECT_EQ(trust_store_add_buffer(store.get(), nullptr, 10, TRUST_ANCHOR_USER), 0);
    EXPECT_EQ(trust_store_add_buffer(nullptr, bytes, pem1.pem.size(), TRUST_ANCHOR_USER), 0);
    EXPECT_EQ(trust_store_add_eu_cas(nullptr), 0);
    EXPECT_EQ(trust_store_add_eu_tsa(nullptr), 0);
    EXPECT_EQ(trust_store_count(nullptr), 0);
    // Freeing null must be harmless, as with free().
    trust_store_free(nullptr);
}

// The damaged block is the third of four. Blocks 1 and 2 show that earlier anchors are kept, and
// block 4 that reading picks up again after the damage.
TEST(SigTrustStore, DamagedPemBlockLosesOnlyItself)
{
    TrustFixtureCert c[4] = {fixture_trust_cert("Block 1"), fixture_trust_cert("Block 2"),
                             fixture_trust_cert("Block 3"), fixture_trust_cert("Block 4")};
    for (const char *how : {"bad base64", "truncated body", "not a certificate", "no end line",
                            "marked encrypted"}) {
        SCOPED_TRACE(how);
        // Nothing stands between the damaged block and block 4. With "no end line", the BEGIN line
        // of block 4 follows directly on the unfinished body of block 3, the hardest place to
        // resume.
        std::string text = "# CA one\n" + c[0].pem + "# CA two\n" + c[1].pem +
                           pem_body_damaged(c[2].pem, how) + c[3].pem;
        StorePtr store = new_store();
        EXPECT_EQ(trust_store_add_buffer(store.get(), reinterpret_cast<const unsigned char *>(text.data()),
                                         text.size(), TRUST_ANCHOR_USER),
                  3);
        EXPECT_EQ(store->user_fingerprints, set_of({&c[0], &c[1], &c[3]}));
        // Skipping a bad block makes OpenSSL record errors on the way; none may remain once the
        // call returns.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

TEST(SigTrustStore, ReadsAtMost1024FilesInDirectoryOrder)
{
    std::string dir = fixture_trust_folder("trust-many");
    std::map<std::string, std::string> fingerprint_of;
    // 1100 files are 76 more than the limit. Each certificate is different, so the fingerprints
    // show exactly which files were read.
    for (int i = 0; i < 1100; i++) {
        TrustFixtureCert cert = fixture_trust_cert("Many " + std::to_string(i));
        std::string name = "cert-" + std::to_string(i) + ".pem";
        fixture_trust_write(dir + "/" + name, cert.pem);
        fingerprint_of[name] = cert.fingerprint;
    }
    g_mkdir(std::string(dir + "/tsa").c_str(), 0700);  /* not a file: not counted */

    std::set<std::string> expected;
    // The expected set is built by listing the folder as the store does. This relies on two
    // listings of an unchanged folder giving the same order, so nothing may be written to it
    // between here and the store's own read.
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    ASSERT_TRUE(d);
    while (const char *name = g_dir_read_name(d)) {
        // The map lookup passes over the tsa folder, which must not use up one of the 1024 places.
        // Past the limit the loop keeps reading names but adds none.
        if (expected.size() < 1024 && fingerprint_of.count(name))
            expected.insert(fingerprint_of[name]);
    }
    g_dir_close(d);

    StorePtr store = new_store();
    EXPECT_EQ(trust_store_add_folder(store.get(), dir.c_str()), 1024);
    EXPECT_EQ(trust_store_count(store.get()), 1024);
    EXPECT_EQ(store->user_fingerprints, expected);
}

TEST(SigTrustStore, TsaSubfolderKeepsTimestampingAnchorsApart)
{
    TrustFixtureCert signer_root = fixture_trust_cert("Signer root");
    TrustFixtureCert tsa_root = fixture_trust_cert("TSA root");
    std::string dir = fixture_trust_folder("trusted-roots");
    g_mkdir(std::string(dir + "/tsa").c_str(), 0700);
    fixture_trust_write(dir + "/root.pem", signer_root.pem);
    fixture_trust_write(dir + "/tsa/tsa.der", tsa_root.der);

    StorePtr signers = new_store();
    StorePtr tsa = new_store();
    // Reading the parent does not pick up the tsa folder: 1, not 2. Timestamping anchors are
    // loaded only when that folder is named, as on the next line.
    EXPECT_EQ(trust_store_add_folder(signers.get(), dir.c_str()), 1);
    EXPECT_EQ(trust_store_add_folder(tsa.get(), (dir + "/tsa").c_str()), 1);
    EXPECT_EQ(signers->user_fingerprints, set_of({&signer_root}));
    EXPECT_EQ(tsa->user_fingerprints, set_of({&tsa_root}));
    // Each store is tried with both roots, which shows that the separation holds in the X509_STORE
    // used for verifying and not just in the fingerprint sets.
    EXPECT_TRUE(store_verifies(signers.get(), signer_root));
    EXPECT_FALSE(store_verifies(signers.get(), tsa_root));
    EXPECT_TRUE(store_verifies(tsa.get(), tsa_root));
    EXPECT_FALSE(store_verifies(tsa.get(), signer_root));
}

TEST(SigTrustStore, AnchorClassesKeepUserAndBuiltinApart)
{
    TrustFixtureCert user = fixture_trust_cert("User only");
    TrustFixtureCert builtin = fixture_trust_cert("Built-in only");
    TrustFixtureCert both = fixture_trust_cert("In both");
    StorePtr store = new_store();

    EXPECT_EQ(trust_store_add_cert(store.get(), fixture_trust_x509(user).get(), TRUST_ANCHOR_USER),
              1);
    // The comment line has the form written into the built-in bundles, and the reader must skip
    // it.
    std::string bundle = "# XX | Test provider | Test CA\n" + builtin.pem + both.pem;
    EXPECT_EQ(trust_store_add_pem_bundle(store.get(), reinterpret_cast<const unsigned char *>(bundle.data()),
                                         bundle.size(), TRUST_ANCHOR_BUILTIN),
              2);
    // Adds a certificate the bundle already supplied, now as the user's and in DER form. It must
    // be recorded in the second set without leaving the first.
    EXPECT_EQ(trust_store_add_buffer(store.get(), reinterpret_cast<const unsigned char *>(both.der.data()),
                                     both.der.size(), TRUST_ANCHOR_USER),
              1);

    // Counts additions, not certificates: 1 + 2 + 1 = 4 for three different ones. The fingerprint
    // sets below hold two each, with one in common.
    EXPECT_EQ(trust_store_count(store.get()), 4);
    EXPECT_EQ(store->user_fingerprints, set_of({&user, &both}));
    EXPECT_EQ(store->builtin_fingerprints, set_of({&builtin, &both}));
    EXPECT_TRUE(trust_store_has_fingerprint(store.get(), builtin.fingerprint, TRUST_ANCHOR_BUILTIN));
    EXPECT_FALSE(trust_store_has_fingerprint(store.get(), builtin.fingerprint, TRUST_ANCHOR_USER));
    EXPECT_TRUE(trust_store_has_fingerprint(store.get(), both.fingerprint, TRUST_ANCHOR_USER));
    EXPECT_FALSE(trust_store_has_fingerprint(nullptr, both.fingerprint, TRUST_ANCHOR_USER));

    // The fixture works out its fingerprint separately, so this also pins the text form used as
    // the key in both sets.
    EXPECT_EQ(trust_fingerprint(fixture_trust_x509(builtin).get()), builtin.fingerprint);
    EXPECT_EQ(trust_store_add_cert(store.get(), nullptr, TRUST_ANCHOR_USER), 0);
}

TEST(SigTrustBuiltin, BundlesMatchTheirDescriptionAndAreBuiltinAnchors)
{
    TrustListInfo info;
    // Whether a description was built in decides which branch applies, so the same test serves
    // builds with and without the lists.
    bool loaded = trust_list_info(&info);
    StorePtr cas = new_store();
    StorePtr tsa = new_store();
    int n_cas = trust_store_add_eu_cas(cas.get());
    int n_tsa = trust_store_add_eu_tsa(tsa.get());
    if (loaded) {
        EXPECT_EQ(n_cas, info.cas);
        EXPECT_EQ(n_tsa, info.tsa);
        EXPECT_GT(info.generated, 0);
    } else {
        /* Built without the European lists: empty bundles, no description. */
        EXPECT_EQ(n_cas, 0);
        EXPECT_EQ(n_tsa, 0);
        EXPECT_EQ(info.generated, 0);
        // An age of -1 means unknown; 0 would look like a list generated today.
        EXPECT_EQ(trust_list_age_days(g_get_real_time() / G_USEC_PER_SEC), -1);
    }
    // The set drops repeats, so equal numbers mean that no certificate occurs twice in the bundle.
    EXPECT_EQ((int)cas->builtin_fingerprints.size(), n_cas);
    EXPECT_TRUE(cas->user_fingerprints.empty());
    EXPECT_EQ(trust_store_add_resource(cas.get(), "no-such-bundle.pem"), 0);

    /* Parsed once, added again to every new store. */
    StorePtr again = new_store();
    // A second store must receive the full bundle too: adding the parsed certificates to the first
    // store must not use them up.
    EXPECT_EQ(trust_store_add_eu_cas(again.get()), n_cas);
    EXPECT_EQ(again->builtin_fingerprints, cas->builtin_fingerprints);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

/* Every built-in anchor is found by a chain check at a time inside its
 * validity (a few of the real certificates fail later, on extensions OpenSSL
 * does not know), and one the user also trusts sits in both sets, once. */
TEST(SigTrustBuiltin, EveryAnchorChainsAndMayAlsoBeTrustedByTheUser)
{
    StorePtr cas = new_store();
    int n_cas = trust_store_add_eu_cas(cas.get());
    if (n_cas == 0)
        GTEST_SKIP() << "built without the European trusted list: no built-in anchors";
    // Borrowed from the store, as are the certificates taken from it below, so they are valid
    // while cas lives and are not freed.
    STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(cas->store);
    ASSERT_EQ(sk_X509_OBJECT_num(objects), n_cas);
    // Counts only failures to find the anchor; a check that finds it and fails for another reason
    // is let through.
    int not_found = 0;
    for (int i = 0; i < n_cas; i++) {
        X509 *anchor = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        ASN1_TIME *from = X509_getm_notBefore(anchor);
        struct tm tm_from;
        ASSERT_EQ(ASN1_TIME_to_tm(from, &tm_from), 1);
        X509StoreCtxPtr ctx(X509_STORE_CTX_new());
        X509_STORE_CTX_init(ctx.get(), cas->store, anchor, nullptr);
        // One minute after the start of validity, so anchors that have since expired are still
        // tested. timegm reads the fields as UTC, which is what ASN1_TIME_to_tm gives; mktime
        // would shift them by the local time zone.
        X509_STORE_CTX_set_time(ctx.get(), 0, timegm(&tm_from) + 60);
        if (X509_verify_cert(ctx.get()) != 1) {
            int err = X509_STORE_CTX_get_error(ctx.get());
            // These codes mean that no chain to an anchor was found. Any other error, such as an
            // unknown critical extension, is not counted.
            not_found += err == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
                         err == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
                         err == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
                         err == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE ||
                         err == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;
        }
    }
    // The failures let through above may have left entries in the queue, and these must not carry
    // over into another test.
    ERR_clear_error();
    EXPECT_EQ(not_found, 0);

    X509 *first = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, 0));
    StorePtr mixed = new_store();
    EXPECT_EQ(trust_store_add_cert(mixed.get(), first, TRUST_ANCHOR_USER), 1);
    EXPECT_EQ(trust_store_add_eu_cas(mixed.get()), n_cas);
    // The count rises for both additions of the first certificate, giving n_cas + 1, while the
    // X509_STORE keeps it once and holds n_cas objects.
    EXPECT_EQ(trust_store_count(mixed.get()), n_cas + 1);
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(mixed->store)), n_cas);
    EXPECT_TRUE(trust_store_has_fingerprint(mixed.get(), trust_fingerprint(first), TRUST_ANCHOR_USER));
    EXPECT_TRUE(trust_store_has_fingerprint(mixed.get(), trust_fingerprint(first), TRUST_ANCHOR_BUILTIN));
}

/* ---- the list description (a test description of our own) ---- */

namespace {

// Adds the comment line and the group header that a description needs. The keys are given as
// complete lines, each with its own line break.
std::string description(const std::string &keys)
{
    return "# test description, not a real list\n[eu-trust-list]\n" + keys;
}

} // namespace

TEST(SigTrustList, ParsesTheDescriptionAndItsAge)
{
    const int64_t generated = 1792588537;  /* 2026-10-21T13:15:37Z */
    struct Case {
        const char *name;
        std::string text;
        bool loaded;
        // Negative means asking before the list was generated: -1 gives age -1, the same as
        // unknown, and not 0.
        int64_t age_from;  /* seconds after `generated` at which the age is asked */
        int age;
    } cases[] = {
        {"179 days and 23 hours", description("generated=2026-10-21T13:15:37Z\ncas=3\ntsa=2\nlotl_sequence=42\n"
                                              "lists_unavailable=XA;XB\n"),
         true, 179 * 86400 + 23 * 3600, 179},
        {"exactly 180 days", description("generated=2026-10-21T13:15:37Z\n"), true, 180 * 86400, 180},
        {"generated in the future", description("generated=2026-10-21T13:15:37Z\n"), true, -1, -1},
        {"offset time", description("generated=2026-10-21T15:15:37+02:00\n"), true, 86400, 1},
        {"no generated key", description("cas=3\n"), false, 0, -1},
        {"unparsable generated", description("generated=yesterday\n"), false, 0, -1},
        {"wrong group", "[other]\ngenerated=2026-10-21T13:15:37Z\n", false, 0, -1},
        {"not a key file", "generated 2026-10-21T13:15:37Z", false, 0, -1},
        {"70,000 bytes", description("generated=2026-10-21T13:15:37Z\n") + std::string(70000, '#'),
         false, 0, -1},
    };
    // Ages are whole days rounded down: 179 * 86400 + 23 * 3600 seconds are still 179 days, and
    // 180 * 86400 make 180. The time with +02:00 names the same instant as 13:15:37Z, so a day
    // later its age is 1. The 70,000-byte text begins with a good description, which leaves its
    // size as the reason for refusal.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrustListInfo info;
        // Filled with a non-zero pattern so that a field the parser fails to write is noticed.
        memset(&info, 0x5a, sizeof info);
        EXPECT_EQ(trust_list_parse(c.text.data(), c.text.size(), &info), c.loaded);
        // Asked after failed parses too, where the zeroed description must give -1 and not the
        // days since 1970.
        EXPECT_EQ(trust_list_info_age_days(&info, generated + c.age_from), c.age);
        if (!c.loaded) {
            TrustListInfo zero;
            memset(&zero, 0, sizeof zero);
            // Compares every byte, so a failed parse has to clear the whole structure and not just
            // the fields it knows.
            EXPECT_EQ(memcmp(&info, &zero, sizeof info), 0);
        } else {
            EXPECT_EQ(info.generated, generated);
        }
    }

    TrustListInfo info;
    std::string text = cases[0].text;
    ASSERT_TRUE(trust_list_parse(text.data(), text.size(), &info));
    EXPECT_EQ(info.cas, 3);
    EXPECT_EQ(info.tsa, 2);
    EXPECT_EQ(info.lotl_sequence, 42);
    // Kept as the text stands in the file, semicolons included, and not split into codes.
    EXPECT_STREQ(info.lists_unavailable, "XA;XB");
    EXPECT_EQ(trust_list_info_age_days(nullptr, generated), -1);
}

TEST(SigTrustList, BadNumbersAreZeroAndLongListsAreCut)
{
    std::string codes;
    // 30 codes of two letters and 29 separators make 89 characters, more than the field can hold.
    for (int i = 0; i < 30; i++)
        codes += (i ? ";X" : "X") + std::string(1, (char)('A' + i % 26));
    std::string text = description("generated=2026-10-21T13:15:37Z\ncas=many\nlists_unavailable=" + codes + "\n");
    TrustListInfo info;
    // A number that cannot be read does not spoil the description; loading depends on the
    // generated time.
    ASSERT_TRUE(trust_list_parse(text.data(), text.size(), &info));
    // "many" and the absent tsa key both give 0, so 0 does not tell an unreadable number from a
    // missing one.
    EXPECT_EQ(info.cas, 0);
    EXPECT_EQ(info.tsa, 0);
    // The cut is by length alone: 63 characters are 21 codes, each with its separator, so the text
    // ends in a semicolon.
    EXPECT_EQ(strlen(info.lists_unavailable), 63u);
    EXPECT_EQ(std::string(info.lists_unavailable), codes.substr(0, 63));
}

/* ---- scripts/build_eu_trust_list on lists signed with test keys ---- */

namespace {

// Drops the last three parts of the path: /r/tests/worker/x.cpp becomes /r. This needs __FILE__ to
// contain a directory ahead of tests.
const std::string REPO = [] {
    std::string f = __FILE__;  /* <repo>/tests/worker/this file */
    for (int i = 0; i < 3; i++)
        f = f.substr(0, f.rfind('/'));
    return f;
}();

std::string b64(const std::string &der)
{
    gchar *s = g_base64_encode(reinterpret_cast<const guchar *>(der.data()), der.size());
    std::string out(s);
    g_free(s);
    return out;
}

// Always UTC with a closing Z, the form the script writes, so the results can be compared as text.
std::string iso_time(int64_t unix_time)
{
    GDateTime *d = g_date_time_new_from_unix_utc(unix_time);
    gchar *s = g_date_time_format(d, "%Y-%m-%dT%H:%M:%SZ");
    std::string out(s);
    g_free(s);
    g_date_time_unref(d);
    return out;
}

// The digest, the signature value and X509Data are left empty for xmlsec1 to fill in. The empty
// URI covers the whole document, and the enveloped-signature transform takes the signature element
// out of the digest, which could otherwise not cover itself.
const char *SIGNATURE_TEMPLATE =
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
    "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
    "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<ds:Reference URI=\"\"><ds:Transforms>"
    "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"
    "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/>"
    "</ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
    "<ds:KeyInfo><ds:X509Data/></ds:KeyInfo></ds:Signature>";

// The scheme and body are inserted as they are, without escaping, so callers must pass well-formed
// XML.
std::string list_xml(const std::string &id, const std::string &scheme, const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<TrustServiceStatusList xmlns=\"http://uri.etsi.org/02231/v2#\" "
           "xmlns:add=\"http://uri.etsi.org/02231/v2/additionaltypes#\" Id=\"" + id + "\">"
           "<SchemeInformation>" + scheme + "</SchemeInformation>" + body +
           SIGNATURE_TEMPLATE + "</TrustServiceStatusList>\n";
}

// The certificate given here is the one the list of lists accepts for that territory. Whether the
// territory's list was really signed with it is up to the caller, and that is how the test makes a
// mismatch.
std::string pointer(const std::string &cc, const TrustFixtureCert &signer)
{
    return "<OtherTSLPointer><ServiceDigitalIdentities><ServiceDigitalIdentity><DigitalId>"
           "<X509Certificate>" + b64(signer.der) + "</X509Certificate>"
           "</DigitalId></ServiceDigitalIdentity></ServiceDigitalIdentities>"
           "<TSLLocation>https://lists.example.invalid/" + cc + ".xml</TSLLocation>"
           "<AdditionalInformation><OtherInformation><SchemeTerritory>" + cc + "</SchemeTerritory>"
           "</OtherInformation><OtherInformation><add:MimeType>application/vnd.etsi.tsl+xml"
           "</add:MimeType></OtherInformation></AdditionalInformation></OtherTSLPointer>";
}

std::string service(const std::string &type, const std::string &status, const std::string &qualifier,
                    const std::string &name, const TrustFixtureCert &cert)
{
    std::string ext;
    // An empty qualifier leaves the whole extension out, which is different from an extension with
    // an empty value. The test uses it for a CA that must not reach the bundle and for the
    // timestamping services.
    if (!qualifier.empty())
        ext = "<ServiceInformationExtensions><Extension Critical=\"true\"><AdditionalServiceInformation>"
              "<URI xml:lang=\"en\">http://uri.etsi.org/TrstSvc/TrustedList/SvcInfoExt/" + qualifier +
              "</URI></AdditionalServiceInformation></Extension></ServiceInformationExtensions>";
    return "<TSPService><ServiceInformation><ServiceTypeIdentifier>http://uri.etsi.org/TrstSvc/Svctype/" +
           type + "</ServiceTypeIdentifier><ServiceName><Name xml:lang=\"en\">" + name +
           "</Name></ServiceName><ServiceDigitalIdentity><DigitalId><X509Certificate>" + b64(cert.der) +
           "</X509Certificate></DigitalId></ServiceDigitalIdentity><ServiceStatus>"
           "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/" + status + "</ServiceStatus>" + ext +
           "</ServiceInformation></TSPService>";
}

// NextUpdate lies a day in the past on purpose: such a list is still used, but must be named under
// lists_past_next_update.
std::string national_scheme(const std::string &cc, int64_t now)
{
    return "<TSLSequenceNumber>3</TSLSequenceNumber><SchemeTerritory>" + cc + "</SchemeTerritory>"
           "<ListIssueDateTime>" + iso_time(now - 30 * 86400) + "</ListIssueDateTime>"
           "<NextUpdate><dateTime>" + iso_time(now - 86400) + "</dateTime></NextUpdate>";
}

// Returns 0 for success, 1 when the program ran and failed, and -1 when it could not be started,
// which is also reported as a test failure.
int run(const std::vector<std::string> &args, std::string *out = nullptr)
{
    // The pointers refer to the strings in args, which outlive the synchronous call. GLib wants a
    // mutable array ending in null, hence the cast and the extra entry.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    gchar *std_out = nullptr;
    gint status = -1;
    GError *err = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &std_out,
                      nullptr, &status, &err)) {
        ADD_FAILURE() << err->message;
        g_error_free(err);
        return -1;
    }
    if (out)
        *out = std_out ? std_out : "";
    g_free(std_out);
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
}

// The ASSERT leaves only this helper, so the calling test goes on after a failed signing and then
// fails on its later checks.
void sign(const std::string &tmpl, const TrustFixtureSigner &signer, const std::string &path)
{
    std::string tmpl_path = path + ".tmpl";
    fixture_trust_write(tmpl_path, tmpl);
    // xmlsec1 takes the key and its certificate as one argument joined by a comma; the certificate
    // is what it puts into X509Data.
    ASSERT_EQ(run({"xmlsec1", "--sign", "--privkey-pem", signer.key_path + "," + signer.cert_path,
                   "--output", path, tmpl_path}),
              0);
    // The output folder is also the script's source folder, so the unsigned template must not stay
    // there.
    g_remove(tmpl_path.c_str());
}

// A file that cannot be read gives the same empty text as an empty file; the test asks g_file_test
// where existence itself matters.
std::string read_text(const std::string &path)
{
    gchar *data = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path.c_str(), &data, &len, nullptr))
        return {};
    std::string out(data, len);
    g_free(data);
    return out;
}

void replace_once(std::string &text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    // Without a match the text would stay as it was, and a list meant to be tampered with would
    // still carry a good signature.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
}

} // namespace

TEST(SigTrustScript, VerifiesListsAndExtractsTheBundles)
{
    gchar *xmlsec = g_find_program_in_path("xmlsec1");
    gchar *python = g_find_program_in_path("python3");
    bool tools = xmlsec && python;
    g_free(xmlsec);
    g_free(python);
    if (!tools)
        GTEST_SKIP() << "xmlsec1 or python3 missing";

    // Read once so that all dates in the lists and all expected values share the same base.
    const int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    std::string dir = fixture_trust_folder("trust-lists");
    // Keys live in a folder of their own, outside the one the script reads as its source.
    std::string keys = fixture_trust_folder("trust-list-keys");
    TrustFixtureSigner oj = fixture_trust_signer(keys, "Test list-of-lists signer");
    TrustFixtureSigner xa = fixture_trust_signer(keys, "Test XA signer");
    TrustFixtureSigner xb = fixture_trust_signer(keys, "Test XB signer");
    TrustFixtureSigner rogue = fixture_trust_signer(keys, "Test rogue signer");
    // Supplies the certificate against which the list of lists is checked; the national signers
    // are taken from that list instead.
    fixture_trust_write(dir + "/lotl-signers-oj-test.pem", "Test certificates\n" + oj.cert.pem);

    /* The list of lists: XA and XD are signed by their keys, XB by a key the
     * list of lists does not give for it, XC is absent. */
    std::string issued = iso_time(now - 10 * 86400);
    std::string lotl_scheme = "<TSLSequenceNumber>7</TSLSequenceNumber><SchemeTerritory>EU</SchemeTerritory>"
                              "<PointersToOtherTSL>" + pointer("XA", xa.cert) + pointer("XB", xb.cert) +
                              pointer("XC", xa.cert) + pointer("XD", xa.cert) + "</PointersToOtherTSL>"
                              "<ListIssueDateTime>" + issued + "</ListIssueDateTime>"
                              "<NextUpdate><dateTime>" + iso_time(now + 170 * 86400) + "</dateTime></NextUpdate>";
    sign(list_xml("lotl", lotl_scheme, ""), oj, dir + "/eu-lotl.xml");

    TrustFixtureCert ca_sig = fixture_trust_cert("Test qualified CA for signatures");
    TrustFixtureCert ca_seal = fixture_trust_cert("Test qualified CA for seals");
    TrustFixtureCert ca_plain = fixture_trust_cert("Test CA without qualifier");
    TrustFixtureCert ca_withdrawn = fixture_trust_cert("Test withdrawn CA");
    TrustFixtureCert tsu = fixture_trust_cert("Test timestamping unit");
    TrustFixtureCert tsu_withdrawn = fixture_trust_cert("Test withdrawn timestamping unit");
    // Of these seven entries two CAs and one timestamping unit should remain. Dropped are the CA
    // without a qualifier, the two withdrawn services and the second entry for ca_sig. Order
    // matters for that repeat: the first entry's name is the one that stays in the bundle.
    std::string services =
        service("CA/QC", "granted", "ForeSignatures", "Test CA | signatures", ca_sig) +
        service("CA/QC", "granted", "", "Test CA plain", ca_plain) +
        service("CA/QC", "withdrawn", "ForeSeals", "Test CA withdrawn", ca_withdrawn) +
        service("CA/QC", "granted", "ForeSeals", "Test CA again", ca_sig) +
        service("CA/QC", "granted", "ForeSeals", "Test CA seals", ca_seal) +
        service("TSA/QTST", "granted", "", "Test TSU", tsu) +
        service("TSA/QTST", "withdrawn", "", "Test TSU old", tsu_withdrawn);
    std::string body = "<TrustServiceProviderList><TrustServiceProvider><TSPInformation><TSPName>"
                       "<Name xml:lang=\"en\">Test Provider</Name></TSPName></TSPInformation><TSPServices>" +
                       services + "</TSPServices></TrustServiceProvider></TrustServiceProviderList>";
    sign(list_xml("tl-xa", national_scheme("XA", now), body), xa, dir + "/TSL_XA.xml");
    // Same contents as the XA list but signed with the rogue key, so the signature is sound and
    // only the signer is wrong.
    sign(list_xml("tl-xb", national_scheme("XB", now), body), rogue, dir + "/TSL_XB.xml");
    sign(list_xml("tl-xd", national_scheme("XD", now), body), xa, dir + "/TSL_XD.xml");
    std::string tampered = read_text(dir + "/TSL_XD.xml");
    // Inserted after signing, so the digest no longer fits. The added entry makes ca_plain look
    // qualified: if the list were accepted, the bundle would hold three CAs and not two.
    replace_once(tampered, "<TSPServices>",
                 "<TSPServices>" + service("CA/QC", "granted", "ForeSignatures", "Added", ca_plain));
    fixture_trust_write(dir + "/TSL_XD.xml", tampered);

    std::string script = REPO + "/scripts/build_eu_trust_list";
    std::string tmpl = REPO + "/data/trust.gresource.xml";
    std::string out = fixture_trust_folder("trust-list-out");
    std::string printed;
    // The script must succeed although three of the four national lists are unusable; these are
    // reported, not treated as fatal.
    ASSERT_EQ(run({"python3", script, "--source", dir, "--output", out, "--gresource-template", tmpl},
                  &printed),
              0);

    /* The description: every key, in order, behind one comment line. */
    std::string ini = read_text(out + "/eu-trust-list.ini");
    ASSERT_FALSE(ini.empty()) << printed;
    gchar **lines = g_strsplit(ini.c_str(), "\n", -1);
    std::vector<std::string> keys_seen;
    // Starts behind the comment line and the group header and stops at the first empty line. The
    // keys are copied, so they outlive g_strfreev.
    for (int i = 2; lines[i] && *lines[i]; i++)
        keys_seen.push_back(std::string(lines[i]).substr(0, std::string(lines[i]).find('=')));
    EXPECT_EQ(lines[0][0], '#');
    EXPECT_STREQ(lines[1], "[eu-trust-list]");
    g_strfreev(lines);
    EXPECT_EQ(keys_seen, (std::vector<std::string>{
                             "generated", "lotl_sha256", "lotl_sequence", "lotl_next_update",
                             "lotl_signers_sha256", "lists_valid", "lists_ok", "lists_unavailable",
                             "lists_past_next_update", "earliest_list_next_update", "cas", "tsa",
                             "cas_sha256", "tsa_sha256"}));
    GKeyFile *kf = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(kf, ini.data(), ini.size(), G_KEY_FILE_NONE, nullptr));
    // Gives a missing key a visible text, so that it cannot be mistaken for one with an empty
    // value.
    auto value = [kf](const char *key) {
        gchar *v = g_key_file_get_string(kf, "eu-trust-list", key, nullptr);
        std::string s = v ? v : "(absent)";
        g_free(v);
        return s;
    };
    // Taken from the issue time of the list of lists, not from the time of the run. It was issued
    // ten days ago, hence the age of 10 below.
    EXPECT_EQ(value("generated"), issued);
    EXPECT_EQ(value("lotl_sequence"), "7");
    EXPECT_EQ(value("lists_valid"), "1");
    EXPECT_EQ(value("lists_ok"), "XA");
    // A wrong signer, an absent file and a broken signature all end up in the same key.
    EXPECT_EQ(value("lists_unavailable"), "XB;XC;XD");
    EXPECT_EQ(value("lists_past_next_update"), "XA");
    // XA is the only valid list, so its date is the earliest; those of the rejected lists do not
    // count.
    EXPECT_EQ(value("earliest_list_next_update"), iso_time(now - 86400));
    EXPECT_EQ(value("cas"), "2");
    EXPECT_EQ(value("tsa"), "1");
    EXPECT_EQ(value("lotl_sha256").size(), 64u);
    g_key_file_free(kf);
    TrustListInfo info;
    ASSERT_TRUE(trust_list_parse(ini.data(), ini.size(), &info));
    EXPECT_EQ(trust_list_info_age_days(&info, now), 10);

    /* The bundles: granted qualified services only, de-duplicated, each
     * certificate behind its comment line. */
    std::string cas = read_text(out + "/eu-qualified-cas.pem");
    // A search from the end limited to position 0 tests whether the text starts this way. The "|"
    // in the service name has become "/", since "|" separates the fields of the comment line.
    EXPECT_EQ(cas.rfind("# XA | Test Provider | Test CA / signatures\n-----BEGIN CERTIFICATE-----", 0), 0u) << cas;
    EXPECT_NE(cas.find("# XA | Test Provider | Test CA seals\n-----BEGIN"), std::string::npos);
    StorePtr store = new_store();
    // Reads the script's output with the loader used for bundles, which shows that the two agree
    // on the format.
    EXPECT_EQ(trust_store_add_pem_bundle(store.get(), reinterpret_cast<const unsigned char *>(cas.data()),
                                         cas.size(), TRUST_ANCHOR_BUILTIN),
              2);
    EXPECT_EQ(store->builtin_fingerprints, set_of({&ca_sig, &ca_seal}));
    std::string tsa = read_text(out + "/eu-tsa.pem");
    StorePtr tsa_store = new_store();
    EXPECT_EQ(trust_store_add_pem_bundle(tsa_store.get(), reinterpret_cast<const unsigned char *>(tsa.data()),
                                         tsa.size(), TRUST_ANCHOR_BUILTIN),
              1);
    EXPECT_EQ(tsa_store->builtin_fingerprints, set_of({&tsu}));
    EXPECT_NE(read_text(out + "/trust.gresource.xml").find("eu-trust-list.ini"), std::string::npos);

    /* A list of lists whose signature fails: empty bundles, no description,
     * one notice. */
    std::string lotl = read_text(dir + "/eu-lotl.xml");
    // Changes one digit of signed text, which leaves the XML well formed and breaks only the
    // digest.
    replace_once(lotl, "<TSLSequenceNumber>7<", "<TSLSequenceNumber>8<");
    fixture_trust_write(dir + "/eu-lotl.xml", lotl);
    // Writes into the same output folder, so the results of the first run must be replaced or
    // removed and not left behind.
    ASSERT_EQ(run({"python3", script, "--source", dir, "--output", out, "--gresource-template", tmpl},
                  &printed),
              0);
    EXPECT_FALSE(g_file_test((out + "/eu-trust-list.ini").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_EQ(read_text(out + "/eu-qualified-cas.pem"), "");
    EXPECT_EQ(read_text(out + "/eu-tsa.pem"), "");
    // A single line break means a single line of output; run() has replaced the text printed by
    // the first run.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    EXPECT_NE(printed.find("empty"), std::string::npos);
    std::string gres = read_text(out + "/trust.gresource.xml");
    // The resource list must drop the description along with the file, but still names the empty
    // bundles, which do exist.
    EXPECT_EQ(gres.find("eu-trust-list.ini"), std::string::npos);
    EXPECT_NE(gres.find("eu-tsa.pem"), std::string::npos);
}

/* SET_PASSWORD on a real worker: protected and unprotected copies, the
 * document's own file as target, failed writes, restricted documents and
 * the restriction flag of OPEN; CHECK_OWNER_PASSWORD, which tells whether a
 * password gives owner rights; and the preparation of AES-256 passwords when
 * they are set and when they open a file. */
#include <gtest/gtest.h>

#include <algorithm>
#include <errno.h>
#include <glib/gstdio.h>
#include <string.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "common/password_prep.h"
#include "fixtures.h"
#include "fixtures_docs.h"
#include "worker/own_file_writes.h"
#include "worker/pdf_probe.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

// Bits expected in PdfProbe::rights, with the values MuPDF's pdf_authenticate_password returns: 0
// for a refused password, 2 for the user password, 4 for the owner password. One text that serves
// as both gives 2 | 4 = 6.
constexpr int AUTH_USER = 2, AUTH_OWNER = 4;
// Compared as a whole string in two tests, so the worker's wording and this text have to change
// together.
constexpr const char *OWNER_NEEDED =
    "the owner password is needed to change or remove this document's protection";

// Queues a SET_PASSWORD request. The fields are filled in after push() has returned the request,
// so this relies on the harness not letting the worker take it before then. The returned pointer
// belongs to the queue, and callers here ignore it.
WorkerRequest *push_set_password(WorkerHarness &worker, int32_t doc_id, const std::string &target,
                                 const char *new_password, const char *owner_password = nullptr)
{
    WorkerRequest *request = worker.push(SET_PASSWORD, doc_id);
    // The strings are copied, so a caller may pass a temporary such as link + "/own.pdf" that is
    // gone when this returns.
    request->target_path = g_strdup(target.c_str());
    // g_strdup(NULL) gives NULL, so a null password reaches the worker as null and stays distinct
    // from "". The removal test depends on both forms arriving unchanged.
    request->new_password = g_strdup(new_password);
    request->password = g_strdup(owner_password);
    return request;
}

// Opens a document with a password already attached. A null password is passed on as null, which
// lets table-driven tests mix protected and plain documents in one loop.
WorkerRequest *push_open_with(WorkerHarness &worker, int32_t doc_id, const std::string &path,
                              const char *password)
{
    WorkerRequest *open = worker.push_open(doc_id, path);
    open->password = g_strdup(password);
    return open;
}

// Finds the first OPEN answer of a document by its id, not by position, because answers of
// different documents need not arrive in request order. A document that was opened or reopened
// twice yields only its first answer, and one without an answer yields nullptr, which callers
// assert against before they read it.
WorkerResult *open_of(WorkerHarness &worker, int32_t doc_id)
{
    for (WorkerResult *r : worker.results_of(WORKER_RESULT_OPEN))
        if (r->doc_id == doc_id)
            return r;
    return nullptr;
}

bool exists(const std::string &path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// Makes a nullable C string printable, since streaming a null char pointer into a gtest message is
// not allowed. The preparation test also uses its "<null>" as the value that stands for "no
// error".
std::string str(const char *s)
{
    return s ? s : "<null>";
}

/* A render after an owner password was tried shows the page as before. */
void expect_same_render(const WorkerResult *before, const WorkerResult *after)
{
    // A failed ASSERT leaves only this helper and not the calling test, so the caller's loop goes
    // on with its next case.
    ASSERT_NE(before->pixels, nullptr) << str(before->error);
    ASSERT_NE(after->pixels, nullptr) << str(after->error);
    // The sizes have to agree before memcmp runs, because it reads stride * height bytes of the
    // first image from both buffers.
    ASSERT_EQ(after->stride * after->height, before->stride * before->height);
    EXPECT_EQ(memcmp(after->pixels, before->pixels, (size_t)before->stride * before->height), 0);
}

/* A fresh target path in the fixture folder, with nothing there yet. */
std::string target(const std::string &name)
{
    std::string path = fixture_path(name);
    // Leftovers of an earlier run are removed, so a file found at this path later can only have
    // been written during the test.
    fixture_remove_tree(path);
    return path;
}

/* Where the injected faults strike. */
bool fail_write, fail_rename;

// Stands in for the worker's write step. With fail_write off it is a plain pdf_write_document
// call, so the rename case gets a complete file up to the point where the rename fails.
void faulty_write(fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                  const pdf_write_options *opts)
{
    if (!fail_write) {
        pdf_write_document(ctx, doc, out, opts);
        return;
    }
    // Some bytes go out before the error, so the worker is left with a begun file that it has to
    // clear away, not merely with an empty one.
    fz_write_string(ctx, out, "%PDF-1.7\n% cut short");
    // fz_throw does not return: it jumps to the nearest enclosing fz_try, which has to be the
    // caller's.
    fz_throw(ctx, FZ_ERROR_SYSTEM, "injected write failure");
}

int faulty_rename(const char *from, const char *to)
{
    if (fail_rename) {
        // errno is set by hand because a real failing rename would set it, and the rename case
        // expects the message about missing permission, which fits EACCES.
        errno = EACCES;
        return -1;
    }
    return g_rename(from, to);
}

// Only writing and renaming are replaced. The unlink, copy and metadata steps stay real, so the
// cleanup after an injected fault really removes files and the check for side files means
// something.
constexpr WorkerFileSteps faulty_steps = {faulty_write, faulty_rename, g_unlink, file_copy_fd,
                                          file_take_metadata};

} // namespace

TEST(SetPassword, ProtectedCopyOpensOnlyWithTheNewPasswordAndIsAes256)
{
    std::string copy = target("protected-copy.pdf");
    WorkerHarness worker;
    worker.push_open(1, fixture_doc_text_pdf());
    push_set_password(worker, 1, copy, "n3w-secret");
    // Results are read only after quit() here and in the other tests, once all requests have been
    // pushed.
    worker.quit();

    auto answers = worker.results_of(WORKER_RESULT_PASSWORD);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->error, nullptr) << str(answers[0]->error);
    EXPECT_EQ(answers[0]->removed, 0);
    EXPECT_STREQ(answers[0]->target_path, copy.c_str());
    EXPECT_EQ(worker.results_of(WORKER_RESULT_OPEN).size(), 1u); /* no reopen */

    PdfProbe locked = pdf_probe(copy);
    EXPECT_TRUE(locked.needs_password);
    EXPECT_EQ(locked.rights, 0);
    // The tried password differs from the real one only in the case of its last letter, so a
    // comparison that ignored case would show up here.
    EXPECT_EQ(pdf_probe(copy, "n3w-secreT").rights, 0);
    PdfProbe open = pdf_probe(copy, "n3w-secret");
    EXPECT_EQ(open.rights, AUTH_USER | AUTH_OWNER); /* one text for both */
    EXPECT_EQ(open.pages, 3);
    // The two parts are searched for separately, so the check doesn't depend on how the engine's
    // description joins the cipher name and the key length.
    EXPECT_NE(open.encryption.find("AES"), std::string::npos) << open.encryption;
    EXPECT_NE(open.encryption.find("256"), std::string::npos) << open.encryption;
    EXPECT_FALSE(fixture_side_files_left(copy));
}

TEST(SetPassword, RemovalWritesACopyThatOpensWithoutPassword)
{
    // Null and the empty string both ask for removal. The cast is needed because a braced list of
    // a bare nullptr and a string literal has no common type from which the loop could deduce its
    // element type.
    for (const char *none : {(const char *)nullptr, ""}) {
        SCOPED_TRACE(none ? "empty password" : "no password");
        std::string copy = target("unprotected-copy.pdf");
        WorkerHarness worker;
        // The document is opened with its owner password, so the removal needs no owner password
        // of its own in the request. The restricted case, opened with the user password, is tested
        // further down.
        push_open_with(worker, 1, fixture_doc_encrypted_pdf(), FIXTURE_OWNER_PASSWORD);
        push_set_password(worker, 1, copy, none);
        worker.quit();

        auto answers = worker.results_of(WORKER_RESULT_PASSWORD);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]->error, nullptr) << str(answers[0]->error);
        EXPECT_EQ(answers[0]->removed, 1);
        PdfProbe probe = pdf_probe(copy);
        EXPECT_TRUE(probe.opened);
        EXPECT_FALSE(probe.needs_password);
        EXPECT_EQ(probe.pages, 3);
        EXPECT_EQ(probe.encryption, "None");
    }
}

// A refusal still has to tell the caller which request it answers. The value of removed follows
// from the new password alone: "secret" gives 0, while "" and nullptr give 1, even for document 7,
// which was never opened.
TEST(SetPassword, AnswersCarryTargetAndRemovedWhenRefused)
{
    std::string copy = target("refused-copy.pdf");
    WorkerHarness worker;
    worker.push_open(1, fixture_doc_epub());
    push_set_password(worker, 1, copy, "secret");
    push_set_password(worker, 1, copy, "");
    push_set_password(worker, 7, copy, nullptr); /* not open */
    worker.quit();

    struct Expected {
        const char *error;
        int removed;
    } expected[] = {
        {"this format does not support password protection", 0},
        {"this format does not support password protection", 1},
        {"document no longer open", 1},
    };
    auto answers = worker.results_of(WORKER_RESULT_PASSWORD);
    ASSERT_EQ(answers.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(answers[i]->error, expected[i].error);
        EXPECT_EQ(answers[i]->removed, expected[i].removed);
        EXPECT_STREQ(answers[i]->target_path, copy.c_str());
    }
    // All three requests name the same path, so one check at the end shows that none of them
    // created it.
    EXPECT_FALSE(exists(copy));
    EXPECT_FALSE(fixture_side_files_left(copy));
}

// Runs one case per injected fault. The target holds known text beforehand, and after the failure
// it must hold the same text, have no side files next to it, and the source document must still
// render.
TEST(SetPassword, AFailedWriteLeavesAnExistingTargetAsItWas)
{
    struct Case {
        const char *name;
        bool write, rename;
        const char *error;
    } cases[] = {
        {"write", true, false, "unable to write existing-target.pdf in "},
        {"rename", false, true, "you do not have permission to write existing-target.pdf in "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string existing = target("existing-target.pdf");
        fixture_write_file(existing, "precious");
        fail_write = c.write;
        fail_rename = c.rename;
        // The replaced steps are global and not part of the harness, so they are put in place
        // before the worker exists and taken out again only after it has quit.
        worker_set_file_steps(&faulty_steps);
        WorkerHarness worker;
        worker.push_open(1, fixture_doc_text_pdf());
        push_set_password(worker, 1, existing, "secret");
        worker.push(RENDER, 1)->zoom = 1;
        worker.quit();
        // The two flags keep their last values after the loop. Only the faulty functions read
        // them, so that has no effect on later tests once the steps are reset.
        worker_set_file_steps(nullptr);

        auto answers = worker.results_of(WORKER_RESULT_PASSWORD);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_NE(answers[0]->error, nullptr);
        // Only the beginning is compared, because the message goes on after "in " with a folder
        // that depends on where the fixtures live.
        EXPECT_TRUE(g_str_has_prefix(answers[0]->error, c.error)) << answers[0]->error;
        EXPECT_EQ(answers[0]->offer_save_as, 0);
        EXPECT_EQ(fixture_read_file(existing), "precious");
        EXPECT_FALSE(fixture_side_files_left(existing));
        EXPECT_EQ(worker.results_of(WORKER_RESULT_RENDER)[0]->error, nullptr);
    }
}

TEST(SetPassword, OwnFileIsReplacedAndTheDocumentReopened)
{
    /* Named through a link to its folder, so only the file's identity tells
     * that it is the document's own. */
    std::string folder = target("own-folder");
    ASSERT_EQ(g_mkdir(folder.c_str(), 0700), 0);
    std::string own = folder + "/own.pdf";
    // The test overwrites its document, so it works on a copy and leaves the shared fixture as
    // other tests expect it.
    fixture_write_file(own, fixture_read_file(fixture_doc_text_pdf()));
    std::string link = target("own-link");
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);

    WorkerHarness worker;
    worker.push_open(2, own);
    // The target is spelled through the link while the document was opened through the folder. The
    // two strings differ, so a comparison of paths would take this for a copy and skip the reopen.
    push_set_password(worker, 2, link + "/own.pdf", "fresh-pass");
    worker.push(RENDER, 2)->zoom = 1; /* the reopen asks for the password */
    push_open_with(worker, 2, own, "fresh-pass");
    worker.push(RENDER, 2)->zoom = 1;
    worker.quit();

    // Progress results are left out because their number isn't fixed. What remains has fixed
    // positions: open, reopen, password answer, failed render, open with the password, successful
    // render.
    std::vector<const WorkerResult *> seen;
    for (const WorkerResult *r : worker.results())
        if (r->kind != WORKER_RESULT_OPEN_PROGRESS)
            seen.push_back(r);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0]->kind, WORKER_RESULT_OPEN);
    EXPECT_EQ(seen[1]->kind, WORKER_RESULT_OPEN); /* the reopen, before the answer */
    EXPECT_EQ(seen[1]->reopened, 1);
    EXPECT_EQ(seen[1]->needs_password, 1);
    // No password has been tried on the reopened file yet, so it must ask for one without calling
    // any password wrong.
    EXPECT_EQ(seen[1]->wrong_password, 0);
    EXPECT_EQ(seen[2]->kind, WORKER_RESULT_PASSWORD);
    EXPECT_EQ(seen[2]->error, nullptr) << str(seen[2]->error);
    EXPECT_EQ(seen[3]->kind, WORKER_RESULT_RENDER);
    // The render was queued before the new password was supplied, so it meets a locked document
    // and has to answer with an error instead of an image.
    EXPECT_NE(seen[3]->error, nullptr);
    EXPECT_EQ(seen[4]->kind, WORKER_RESULT_OPEN);
    EXPECT_EQ(seen[4]->error, nullptr) << str(seen[4]->error);
    EXPECT_EQ(seen[4]->page_count, 3);
    EXPECT_EQ(seen[4]->encrypted, 1);
    EXPECT_EQ(seen[5]->kind, WORKER_RESULT_RENDER);
    EXPECT_EQ(seen[5]->error, nullptr) << str(seen[5]->error);

    // The file is probed through its real path, which shows that the replacement took place in the
    // folder behind the link.
    EXPECT_TRUE(pdf_probe(own).needs_password);
    EXPECT_EQ(pdf_probe(own, "fresh-pass").pages, 3);
    EXPECT_FALSE(fixture_side_files_left(own));
    fixture_remove_tree(link);
    fixture_remove_tree(folder);
}

// The document is opened with the user password, which makes it restricted. The first four cases
// lack the owner password in different ways and must write nothing, and the last two supply it and
// must succeed.
TEST(SetPassword, RestrictedDocumentNeedsTheOwnerPassword)
{
    struct Case {
        const char *name;
        const char *new_password;
        const char *owner_password;
        bool allowed;
    } cases[] = {
        {"remove without", nullptr, nullptr, false},
        {"protect without", "other", nullptr, false},
        {"remove with a wrong one", nullptr, "not-the-owner", false},
        {"remove with the user password", nullptr, FIXTURE_USER_PASSWORD, false},
        {"protect with the owner password", "other", FIXTURE_OWNER_PASSWORD, true},
        {"remove with the owner password", "", FIXTURE_OWNER_PASSWORD, true},
    };
    WorkerHarness worker;
    push_open_with(worker, 1, fixture_doc_encrypted_pdf(), FIXTURE_USER_PASSWORD);
    // This render comes before any password is tried and is the reference for the others, so the
    // render that follows case i is renders[i + 1].
    worker.push(RENDER, 1)->zoom = 1;
    std::vector<std::string> copies;
    for (size_t i = 0; i < std::size(cases); i++) {
        // Each case gets its own target. With a shared one, a file written by an allowed case
        // could not be told from one written by a refused case.
        copies.push_back(target("restricted-copy-" + std::to_string(i) + ".pdf"));
        push_set_password(worker, 1, copies.back(), cases[i].new_password,
                          cases[i].owner_password);
        /* a refused owner password leaves the document readable as it was */
        worker.push(RENDER, 1)->zoom = 1;
    }
    worker.quit();

    ASSERT_NE(open_of(worker, 1), nullptr);
    EXPECT_EQ(open_of(worker, 1)->restricted, 1);
    auto answers = worker.results_of(WORKER_RESULT_PASSWORD);
    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(answers.size(), std::size(cases));
    ASSERT_EQ(renders.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        expect_same_render(renders[0], renders[i + 1]);
        if (!c.allowed) {
            EXPECT_STREQ(answers[i]->error, OWNER_NEEDED);
            EXPECT_FALSE(exists(copies[i]));
            continue;
        }
        EXPECT_EQ(answers[i]->error, nullptr) << str(answers[i]->error);
        // An empty new password means removal just like a null one, so both become null here.
        // "other" stays as it is and must open the copy, while "" becomes nullptr and the copy
        // must not ask for a password.
        const char *password = c.new_password && *c.new_password ? c.new_password : nullptr;
        PdfProbe probe = pdf_probe(copies[i], password);
        EXPECT_EQ(probe.needs_password, password != nullptr);
        EXPECT_EQ(probe.pages, 3);
    }
}

/* Only the owner password matches, and a refused one leaves the open
 * document readable as it was. */
TEST(CheckOwnerPassword, AnswersWhetherThePasswordGivesOwnerRights)
{
    // The owner password comes first and again last. The user password right after it must still
    // give 0, so a match may not carry over into the next check, and the final 1 shows that the
    // refused attempts did not block later ones.
    struct Case {
        const char *name;
        const char *password;
        int32_t matched;
    } cases[] = {
        {"owner password", FIXTURE_OWNER_PASSWORD, 1},
        {"user password", FIXTURE_USER_PASSWORD, 0},
        {"wrong", "nope", 0},
        {"empty", "", 0},
        {"none", nullptr, 0},
        {"owner password again", FIXTURE_OWNER_PASSWORD, 1},
    };
    WorkerHarness worker;
    push_open_with(worker, 1, fixture_doc_encrypted_pdf(), FIXTURE_USER_PASSWORD);
    worker.push(RENDER, 1)->zoom = 1;
    for (const Case &c : cases) {
        worker.push(CHECK_OWNER_PASSWORD, 1)->password = g_strdup(c.password);
        worker.push(RENDER, 1)->zoom = 1;
    }
    // Document 7 was never opened. Its answer must carry an error and owner_matched 0, although
    // the password itself is the right one for document 1.
    worker.push(CHECK_OWNER_PASSWORD, 7)->password = g_strdup(FIXTURE_OWNER_PASSWORD);
    worker.quit();

    ASSERT_NE(open_of(worker, 1), nullptr);
    // Without this the rest would prove little: if the document already had owner rights, the user
    // password case would no longer test a restricted document.
    ASSERT_EQ(open_of(worker, 1)->restricted, 1);
    /* The other document's answer may come before them: it is served by
     * the other engine thread while a check takes long. */
    auto answers = worker.results_of(WORKER_RESULT_OWNER_PASSWORD);
    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(answers.size(), std::size(cases) + 1);
    ASSERT_EQ(renders.size(), std::size(cases) + 1);
    auto not_open_at = std::find_if(answers.begin(), answers.end(),
                                    [](const WorkerResult *r) { return r->doc_id == 7; });
    ASSERT_NE(not_open_at, answers.end());
    // The result pointer is taken out before erase(), which invalidates the iterator.
    const WorkerResult *not_open = *not_open_at;
    // With the answer of document 7 gone, the remaining ones all belong to document 1 and line up
    // with the table, so answers[i] belongs to cases[i].
    answers.erase(not_open_at);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(answers[i]->doc_id, 1);
        EXPECT_EQ(answers[i]->error, nullptr) << str(answers[i]->error);
        EXPECT_EQ(answers[i]->owner_matched, cases[i].matched);
        expect_same_render(renders[0], renders[i + 1]);
    }
    EXPECT_EQ(not_open->doc_id, 7);
    EXPECT_STREQ(not_open->error, "document no longer open");
    EXPECT_EQ(not_open->owner_matched, 0);
}

// A document counts as restricted when permissions are missing and the password used doesn't give
// owner rights. With both passwords empty the silent opening already matches the owner password,
// so the result is 0 even though only some permissions are granted. A permission value of -1 has
// all bits set, so nothing is withheld and even the user password gives 0.
TEST(SetPassword, OpenTellsWhetherADocumentIsRestricted)
{
    constexpr int SOME = PDF_PERM_PRINT | PDF_PERM_COPY;
    struct Case {
        const char *name;
        std::string path;
        const char *password;
        int restricted;
    } cases[] = {
        {"plain", fixture_doc_text_pdf(), nullptr, 0},
        {"user password", fixture_doc_encrypted_pdf(), FIXTURE_USER_PASSWORD, 1},
        {"owner password", fixture_doc_encrypted_pdf(), FIXTURE_OWNER_PASSWORD, 0},
        {"empty user password",
         fixture_doc_protected_pdf("empty-user.pdf", "", FIXTURE_OWNER_PASSWORD, SOME), nullptr,
         1},
        {"empty user and owner password",
         fixture_doc_protected_pdf("empty-both.pdf", "", "", SOME), nullptr, 0},
        {"all permitted",
         fixture_doc_protected_pdf("all-permitted.pdf", FIXTURE_USER_PASSWORD,
                                   FIXTURE_OWNER_PASSWORD, -1),
         FIXTURE_USER_PASSWORD, 0},
        {"not a PDF", fixture_doc_epub(), nullptr, 0},
    };
    WorkerHarness worker;
    // Ids are the table index plus 1. The two SET_PASSWORD requests below use id 4, which is
    // cases[3], "empty user password", so moving rows in the table would point them at another
    // document.
    for (size_t i = 0; i < std::size(cases); i++)
        push_open_with(worker, (int32_t)i + 1, cases[i].path, cases[i].password);
    /* an empty user password still keeps the owner's protection */
    push_set_password(worker, 4, target("empty-user-copy.pdf"), nullptr);
    // The same removal is asked for twice, first without and then with the owner password. Only
    // the second may succeed, and its copy is the one probed at the end.
    std::string allowed = target("empty-user-owner-copy.pdf");
    push_set_password(worker, 4, allowed, nullptr, FIXTURE_OWNER_PASSWORD);
    worker.quit();

    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        const WorkerResult *r = open_of(worker, (int32_t)i + 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->error, nullptr) << str(r->error);
        EXPECT_EQ(r->needs_password, 0);
        EXPECT_EQ(r->restricted, cases[i].restricted);
    }
    auto answers = worker.results_of(WORKER_RESULT_PASSWORD);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_STREQ(answers[0]->error, OWNER_NEEDED);
    EXPECT_EQ(answers[1]->error, nullptr) << str(answers[1]->error);
    EXPECT_FALSE(pdf_probe(allowed).needs_password);
}

TEST(SetPassword, OnlyTheFirst127BytesOfALongPasswordProtect)
{
    // 200 bytes of a to z repeated. Byte 127 is 'a' + 126 % 26 = 'w' and the byte after it is 'x',
    // so the "zzz" tail used below really differs from the original from byte 128 on.
    std::string long_password;
    for (int i = 0; i < 200; i++)
        long_password += (char)('a' + i % 26);
    /* a character across the 127th byte: the typed text still opens */
    std::string split = std::string(126, 'x') + "\u00e9" + std::string(20, 'y');
    std::string copy = target("long-password-copy.pdf");
    std::string split_copy = target("split-password-copy.pdf");
    WorkerHarness worker;
    worker.push_open(1, fixture_doc_text_pdf());
    push_set_password(worker, 1, copy, long_password.c_str());
    push_set_password(worker, 1, split_copy, split.c_str());
    worker.quit();

    auto answers = worker.results_of(WORKER_RESULT_PASSWORD);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]->error, nullptr) << str(answers[0]->error);
    EXPECT_EQ(answers[1]->error, nullptr) << str(answers[1]->error);
    // In UTF-8 the é takes two bytes, here bytes 127 and 128 after 126 times 'x', so a cut at 127
    // bytes splits it. Setting and opening have to cut at the same place for the typed text to
    // work.
    EXPECT_NE(pdf_probe(split_copy, split.c_str()).rights, 0);
    /* The engine reads no further than 127 bytes either: what follows them
     * makes no difference, a byte fewer does. */
    std::string other_tail = long_password.substr(0, 127) + "zzz";
    // The first three passwords share their first 127 bytes and must open the copy. The last two
    // must not: one is 126 bytes long, and the other has 127 bytes but starts with 'X' instead of
    // 'a'.
    struct Case {
        std::string password;
        bool opens;
    } cases[] = {
        {long_password.substr(0, 127), true},
        {long_password, true},
        {other_tail, true},
        {long_password.substr(0, 126), false},
        {"X" + long_password.substr(1, 126), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        // Rights other than 0 count as opened, whichever of the user or owner bits are set.
        EXPECT_EQ(pdf_probe(copy, c.password.c_str()).rights != 0, c.opens);
    }
}

/* AES-256 passwords are prepared (SASLprep) before the copy is encrypted:
 * qpdf, which takes a password as it is given, reads the copy with the
 * prepared one and not with the typed one where they differ, and the worker
 * opens it with the typed one, which it prepares the same way. A password
 * the preparation refuses writes nothing and says why. */
TEST(SetPassword, Aes256PasswordsArePreparedWhenSetAndWhenOpened)
{
    // SASLprep drops the soft hyphen, turns the feminine ordinal into a plain "a" and a no-break
    // space into an ordinary space, and forbids control characters. Two soft hyphens alone leave
    // nothing, which is refused with a message of its own. In "bell\x07ring" the escape ends
    // before the "r", which is no hex digit.
    struct Case {
        const char *name;
        const char *typed;
        const char *prepared; /* nullptr: refused */
        const char *refusal;
    } cases[] = {
        {"plain ASCII", "plain-Pass1", "plain-Pass1", nullptr},
        {"soft hyphen", "soft\u00adhyphen", "softhyphen", nullptr},
        {"feminine ordinal", "se\u00aaor", "seaor", nullptr},
        {"no-break space", "two\u00a0words", "two words", nullptr},
        {"control character", "bell\x07ring", nullptr,
         "The password contains a character a PDF password can't hold, such as a control "
         "character."},
        {"only soft hyphens", "\u00ad\u00ad", nullptr,
         "The password holds only characters that PDF passwords leave out, such as soft "
         "hyphens."},
    };
    std::vector<std::string> copies;
    // Copied out as text because the first worker goes out of scope with the block below. A
    // success is stored as "<null>", so each request leaves exactly one entry and the index still
    // matches the table.
    std::vector<std::string> answers; /* each write's error */
    {
        WorkerHarness worker;
        worker.push_open(1, fixture_doc_text_pdf());
        for (size_t i = 0; i < std::size(cases); i++) {
            copies.push_back(target("prepared-copy-" + std::to_string(i) + ".pdf"));
            push_set_password(worker, 1, copies.back(), cases[i].typed);
        }
        worker.quit();
        for (const WorkerResult *answer : worker.results_of(WORKER_RESULT_PASSWORD))
            answers.push_back(str(answer->error));
    }
    ASSERT_EQ(answers.size(), std::size(cases));
    /* The copies are opened once all are written: a request of another
     * document may be served beside a write. */
    WorkerHarness reader;
    // Refused cases are queued as well, although their files don't exist, so the ids stay at index
    // + 10. For those, only the presence of an OPEN answer is asked for.
    for (size_t i = 0; i < std::size(cases); i++)
        push_open_with(reader, (int32_t)i + 10, copies[i], cases[i].typed);
    reader.quit();

    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const WorkerResult *opened = open_of(reader, (int32_t)i + 10);
        ASSERT_NE(opened, nullptr);
        if (!c.prepared) {
            EXPECT_EQ(answers[i], c.refusal);
            EXPECT_FALSE(exists(copies[i]));
            EXPECT_FALSE(fixture_side_files_left(copies[i]));
            continue;
        }
        EXPECT_EQ(answers[i], str(nullptr));
        // An optional without a value means that qpdf could not be run, and an empty string means
        // that it found nothing to complain about.
        std::optional<std::string> verdict = qpdf_check(copies[i], c.prepared);
        ASSERT_TRUE(verdict.has_value()) << "qpdf is not installed";
        EXPECT_EQ(*verdict, "") << "qpdf with the prepared password";
        // For plain ASCII both forms are the same text, and qpdf would rightly accept the typed
        // one, so the counter-check runs only where they differ.
        if (strcmp(c.typed, c.prepared) != 0) {
            EXPECT_NE(qpdf_check(copies[i], c.typed), "") << "qpdf with the typed password";
        }
        EXPECT_EQ(opened->error, nullptr) << str(opened->error);
        EXPECT_EQ(opened->needs_password, 0);
        EXPECT_EQ(opened->page_count, 3);
    }
}

/* A typed password opens AES-256 files whose writer prepared it and those
 * whose writer kept it as typed; older revisions take it converted to
 * PDFDocEncoding. A wrong password that the preparation also refuses says
 * why, for documents whose passwords are prepared only. */
TEST(OpenPassword, TypedPasswordsOpenFilesOfEveryWriter)
{
    // In the third case the preparation refuses the typed text, yet the file opens, so the text as
    // typed must be tried too and no refusal is reported. The refusal appears only when nothing
    // opened an AES-256 file. The same text against an AES-128 file reports OK, because passwords
    // of that revision are not prepared.
    struct Case {
        const char *name;
        int algorithm;
        const char *stored; /* as the file's writer was given it */
        const char *typed;
        int needs_password;
        PasswordPrep refusal;
    } cases[] = {
        {"prepared by the writer", PDF_ENCRYPT_AES_256, "softhyphen", "soft\u00adhyphen", 0,
         PasswordPrep::OK},
        {"kept as typed by the writer", PDF_ENCRYPT_AES_256, "soft\u00adhyphen",
         "soft\u00adhyphen", 0, PasswordPrep::OK},
        {"a control character kept by the writer", PDF_ENCRYPT_AES_256, "bell\x07ring",
         "bell\x07ring", 0, PasswordPrep::OK},
        {"refused and wrong", PDF_ENCRYPT_AES_256, "other", "bell\x07ring", 1,
         PasswordPrep::PROHIBITED},
        {"wrong", PDF_ENCRYPT_AES_256, "other", "soft\u00adhyphen", 1, PasswordPrep::OK},
        {"PDFDocEncoding", PDF_ENCRYPT_AES_128, "\u00fcml\u00e4ut", "\u00fcml\u00e4ut", 0,
         PasswordPrep::OK},
        {"older revision, a control character and wrong", PDF_ENCRYPT_AES_128, "other",
         "bell\x07ring", 1, PasswordPrep::OK},
    };
    WorkerHarness worker;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        // The stored text serves as both user and owner password, and -1 grants all permissions,
        // so a case depends only on whether the typed text matches.
        std::string path = fixture_doc_protected_pdf("writer-" + std::to_string(i) + ".pdf",
                                                     c.stored, c.stored, -1, c.algorithm);
        push_open_with(worker, (int32_t)i + 1, path, c.typed);
    }
    worker.quit();

    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const WorkerResult *r = open_of(worker, (int32_t)i + 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->error, nullptr) << str(r->error);
        EXPECT_EQ(r->needs_password, c.needs_password);
        // Each case supplies a password, so a document that still needs one has refused it, and
        // both fields must carry the same value.
        EXPECT_EQ(r->wrong_password, c.needs_password);
        EXPECT_EQ(r->password_refusal, (int32_t)c.refusal);
        // A document that stays locked reports no pages, while an opened one shows the 3 pages of
        // the fixture.
        EXPECT_EQ(r->page_count, c.needs_password ? 0 : 3);
    }
}

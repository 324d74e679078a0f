/* Every write to a user's file through a real worker, with the fault made on a
 * real file system: a full disk (a small tmpfs of the test's own where the
 * process may mount one, else a file size limit), a disk that cannot be
 * written, a file or a folder the user may not write (as an unprivileged
 * user), and the document's file replaced, written over or deleted while it
 * is open. Afterwards the user's files hold what they held, no side file
 * is left, and the answer says why in a sentence naming the file. */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "common/app_folder.h"
#include "common/file_appends.h"
#include "common/file_identity.h"
#include "common/file_write.h"
#include "worker/own_file_writes.h"
#include "worker/pdf_probe.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

std::string str(const char *s)
{
    return s ? s : "";
}

bool exists(const std::string &path)
{
    GStatBuf st;
    return g_lstat(path.c_str(), &st) == 0;
}

/* The names in a folder that this program's side files would have. */
std::vector<std::string> side_files(const std::string &dir)
{
    std::vector<std::string> found;
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const char *name = g_dir_read_name(d))
            if (strstr(name, ".zuzodezur-"))
                found.push_back(name);
        g_dir_close(d);
    }
    return found;
}

struct WritePath {
    const char *name;
    Write write;
    bool to_copy; /* writes a separate file, read from the open document */
};

constexpr WritePath write_paths[] = {
    {"source save", Write::source, false},
    {"annotation save", Write::annotation, false},
    {"watermark", Write::watermark, false},
    {"password in place", Write::password_in_place, false},
    {"password to a copy", Write::password_copy, true},
    {"optimize in place", Write::optimize_in_place, false},
    {"optimize to a copy", Write::optimize_copy, true},
    {"rewrite of a repaired file", Write::repaired_rewrite, false},
};

/* The answer of the write: its result's error, or "(none)" when no result of
 * a write came. */
struct Answer {
    bool came = false;
    std::string error;
    bool offer_save_as = false;
};

Answer answer_of(WorkerHarness &worker)
{
    Answer a;
    for (const WorkerResult *r : worker.results()) {
        switch (r->kind) {
        case WORKER_RESULT_SOURCE_SAVED:
        case WORKER_RESULT_SAVE:
        case WORKER_RESULT_PASSWORD:
        case WORKER_RESULT_OPTIMIZE:
            a.came = true;
            a.error = str(r->error);
            a.offer_save_as = r->offer_save_as != 0;
            break;
        default:
            break;
        }
    }
    return a;
}

/* Opens the document at path, writes it once and answers what the write
 * answered. */
Answer open_and_write(Write write, const std::string &path, const std::string &copy)
{
    WorkerHarness worker;
    worker.push_open(1, path);
    push_write(worker, write, path, copy);
    worker.quit();
    return answer_of(worker);
}

/* Something to do on the worker's own thread between the open and the
 * write, through a request kind the writes do not use. */
std::function<void()> between;
void run_between(const WorkerRequest *, fz_document *)
{
    if (between)
        between();
}

struct Between {
    explicit Between(std::function<void()> step)
    {
        between = std::move(step);
        worker_set_kind_handler(METADATA, run_between);
    }
    ~Between()
    {
        worker_set_kind_handler(METADATA, nullptr);
        between = nullptr;
    }
};

/* Writes another document of two pages at path, into the file that is there
 * (its inode kept, as a copy over it does) or as a new file. */
std::string other_document(const std::string &path)
{
    std::string other = fixture_read_file(fixture_pdf("other.pdf", 2, 300, 300));
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, other.data(), other.size()), (ssize_t)other.size());
    close(fd);
    return other;
}

/* Writes other bytes of the same length into the file at path, then puts its
 * modification time back, as a careless tool may: only the status change
 * time tells. Answers the new content. */
std::string overwrite_keeping_size_and_time(const std::string &path)
{
    GStatBuf st;
    EXPECT_EQ(g_stat(path.c_str(), &st), 0);
    std::string content = fixture_read_file(path);
    size_t at = content.find("% ");
    EXPECT_NE(at, std::string::npos);
    content[at + 1] = 'X';
    fixture_write_in_place(path, content);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return content;
}

/* The side files an open of the document at path names, in its order. */
std::vector<std::string> named_at_open(const std::string &path)
{
    WorkerHarness worker;
    worker.push_open(1, path);
    worker.quit();
    auto opens = worker.results_of(WORKER_RESULT_OPEN);
    EXPECT_EQ(opens.size(), 1u);
    return worker_named_sides(opens.empty() ? nullptr : opens[0]);
}

/* Every answer of a write, in order: its error ("" for none). */
std::vector<std::string> answers_of(WorkerHarness &worker)
{
    std::vector<std::string> errors;
    for (const WorkerResult *r : worker.results())
        if (r->kind == WORKER_RESULT_SOURCE_SAVED || r->kind == WORKER_RESULT_SAVE ||
            r->kind == WORKER_RESULT_PASSWORD || r->kind == WORKER_RESULT_OPTIMIZE)
            errors.push_back(str(r->error));
    return errors;
}

/* The text document with the header of its second page's content object
 * broken ("N 0 ojb"), the byte offsets kept: the engine opens it through its
 * cross-reference table without a repair, and repairs it only when it reads
 * that object, which it then cannot find. */
std::string damaged_object_document(const Scratch &scratch)
{
    std::string path = the_document(scratch, false);
    int num = 0;
    fixture_with_engine("reading " + path, [&path, &num](fz_context *ctx) {
        pdf_document *doc = pdf_open_document(ctx, path.c_str());
        fz_try(ctx)
        {
            pdf_obj *page = pdf_lookup_page_obj(ctx, doc, 1);
            num = pdf_to_num(ctx, pdf_dict_get(ctx, page, PDF_NAME(Contents)));
        }
        fz_always(ctx) pdf_drop_document(ctx, doc);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    EXPECT_GT(num, 0);
    std::string content = fixture_read_file(path);
    std::string header = "\n" + std::to_string(num) + " 0 obj";
    size_t at = content.find(header);
    EXPECT_NE(at, std::string::npos);
    content.replace(at, header.size(), "\n" + std::to_string(num) + " 0 ojb");
    fixture_write_file(path, content);
    return path;
}

} // namespace

TEST(OwnFile, AFullDiskLeavesTheFileAsItWasOrTakesTheWholeWrite)
{
    for (const WritePath &w : write_paths) {
        for (int64_t free : {0, 4096, 16384}) {
            SCOPED_TRACE(std::string(w.name) + ", free " + std::to_string(free));
            Scratch scratch("full");
            std::string path = the_document(scratch, w.write == Write::repaired_rewrite);
            std::string copy = scratch.path("copy.pdf");
            std::string before = fixture_read_file(path);
            scratch.fill_leaving(free);

            WorkerHarness worker;
            worker.push_open(1, path);
            push_write(worker, w.write, path, copy);
            scratch.impose_limit((int64_t)before.size());
            worker.quit();
            scratch.lift_limit();

            Answer a = answer_of(worker);
            ASSERT_TRUE(a.came);
            EXPECT_TRUE(side_files(scratch.dir()).empty());
            if (a.error.empty()) {
                /* It fitted: the file written is whole. */
                std::string written = w.to_copy ? copy : path;
                PdfProbe probe = pdf_probe(written, "secret");
                EXPECT_TRUE(probe.opened);
                EXPECT_GE(probe.pages, 1);
                continue;
            }
            EXPECT_EQ(fixture_read_file(path), before);
            EXPECT_FALSE(exists(copy));
            EXPECT_NE(a.error.find("not enough space on the disk to write"), std::string::npos)
                << a.error;
            EXPECT_NE(a.error.find(w.to_copy ? "copy.pdf in " + scratch.dir()
                                             : "doc.pdf in " + scratch.dir()),
                      std::string::npos)
                << a.error;
        }
    }
}

TEST(OwnFile, AnUnwritableDiskLeavesEveryFileAndSaysWhy)
{
    for (const WritePath &w : write_paths) {
        SCOPED_TRACE(w.name);
        Scratch scratch("readonly");
        if (!scratch.mounted() && geteuid() == 0)
            GTEST_SKIP() << "no tmpfs could be mounted, and permissions do not stop root";
        std::string path = the_document(scratch, w.write == Write::repaired_rewrite);
        std::string copy = scratch.path("copy.pdf");
        std::string before = fixture_read_file(path);

        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, w.write, path, copy);
        scratch.make_read_only();
        worker.quit();

        Answer a = answer_of(worker);
        ASSERT_TRUE(a.came);
        EXPECT_EQ(fixture_read_file(path), before);
        EXPECT_FALSE(exists(copy));
        EXPECT_TRUE(side_files(scratch.dir()).empty());
        const char *why = scratch.mounted() ? "cannot be written: the disk of "
                                            : "you do not have permission to write ";
        EXPECT_NE(a.error.find(why), std::string::npos) << a.error;
    }
}

TEST(OwnFile, AFileChangedOnDiskIsNeverWrittenOver)
{
    enum class Change { replaced, overwritten, touched_back, deleted };
    struct ChangeCase {
        const char *name;
        Change change;
    } changes[] = {
        {"replaced", Change::replaced},
        {"overwritten", Change::overwritten},
        {"overwritten, size and modification time put back", Change::touched_back},
        {"deleted", Change::deleted},
    };
    for (const WritePath &w : write_paths) {
        for (const ChangeCase &c : changes) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            Scratch scratch("changed");
            std::string path = the_document(scratch, w.write == Write::repaired_rewrite);
            std::string copy = scratch.path("copy.pdf");
            std::string original = fixture_read_file(path);
            std::string replacing;

            WorkerHarness worker;
            worker.push_open(1, path);
            worker.push(METADATA, 1);
            push_write(worker, w.write, path, copy);
            Between step([&] {
                if (c.change == Change::replaced) {
                    std::string other = scratch.path("other.pdf");
                    replacing = other_document(other);
                    g_rename(other.c_str(), path.c_str());
                } else if (c.change == Change::overwritten) {
                    replacing = other_document(path);
                } else if (c.change == Change::touched_back) {
                    replacing = overwrite_keeping_size_and_time(path);
                } else {
                    g_unlink(path.c_str());
                }
            });
            worker.quit();

            Answer a = answer_of(worker);
            ASSERT_TRUE(a.came);
            EXPECT_TRUE(side_files(scratch.dir()).empty());
            /* Whatever is at the path now stays as it is. */
            if (c.change == Change::deleted)
                EXPECT_FALSE(exists(path));
            else
                EXPECT_EQ(fixture_read_file(path), replacing);

            /* A copy is read from the file the engine holds open, which a
             * move or a deletion leaves whole; a file written over is not. */
            bool in_place = c.change == Change::overwritten || c.change == Change::touched_back;
            if (w.to_copy && !in_place) {
                EXPECT_EQ(a.error, "");
                PdfProbe probe = pdf_probe(copy, "secret");
                EXPECT_EQ(probe.pages, 40) << "the copy is the document that was open";
                continue;
            }
            EXPECT_FALSE(exists(copy));
            std::string why = c.change == Change::deleted
                                  ? "doc.pdf is no longer in " + scratch.dir()
                                  : "doc.pdf changed on disk since it was opened";
            EXPECT_NE(a.error.find(why), std::string::npos) << a.error;
        }
    }
}

/* A save that failed leaves the document as its file is, and the file's
 * stamp as the file is after the failed update was taken back: a retry once
 * there is room writes the edit. */
TEST(OwnFile, ASaveRetriedAfterAFailureWritesTheEdit)
{
    struct Case {
        const char *name;
        Write first, second;
        const char *written; /* what the file holds afterwards */
    } cases[] = {
        {"source save, then again", Write::source, Write::source, "/Lang"},
        {"annotation save, then again", Write::annotation, Write::annotation, "/Ink"},
        {"source save, then an annotation save", Write::source, Write::annotation, "/Ink"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch("retry");
        if (!scratch.mounted())
            GTEST_SKIP() << "no tmpfs could be mounted to fill";
        std::string path = the_document(scratch, false);
        std::string before = fixture_read_file(path);
        scratch.fill_leaving(0);

        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, c.first, path, "");
        worker.push(METADATA, 1);
        push_write(worker, c.second, path, "");
        Between room([&] { g_unlink(scratch.path("filler").c_str()); });
        worker.quit();

        std::vector<std::string> answers = answers_of(worker);
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_NE(answers[0].find("not enough space on the disk"), std::string::npos)
            << answers[0];
        EXPECT_EQ(answers[1], "");
        std::string after = fixture_read_file(path);
        EXPECT_EQ(after.compare(0, before.size(), before), 0) << "an update appended";
        EXPECT_NE(after.find(c.written, before.size()), std::string::npos);
        if (std::optional<std::string> verdict = qpdf_check(path)) {
            EXPECT_EQ(*verdict, "");
        }
    }
}

/* The engine repairs a damaged file while it saves it when it meets an
 * object it cannot read; the result would lack that object's content, so
 * the original is never replaced by it. */
TEST(OwnFile, AFileDamagedBeyondWhatWasReadIsNotReplaced)
{
    for (Write write : {Write::watermark, Write::optimize_in_place}) {
        SCOPED_TRACE((int)write);
        Scratch scratch("damaged");
        std::string path = damaged_object_document(scratch);
        std::string before = fixture_read_file(path);

        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, write, path, "");
        worker.quit();

        Answer a = answer_of(worker);
        ASSERT_TRUE(a.came);
        EXPECT_NE(a.error.find("doc.pdf is damaged"), std::string::npos) << a.error;
        EXPECT_TRUE(fixture_read_file(path) == before);
        EXPECT_TRUE(side_files(scratch.dir()).empty());
        auto opens = worker.results_of(WORKER_RESULT_OPEN);
        ASSERT_EQ(opens.size(), 2u) << "read again from its file";
        EXPECT_EQ(opens[1]->error, nullptr);
    }
}

/* The last check before an append is made on the file the engine appends
 * to: a change after the request began is still found. */
TEST(OwnFile, AnAppendChecksTheFileItIsGiven)
{
    enum class Change { overwritten, touched_back, replaced };
    static Change change;
    static std::string written;
    auto append_after_a_change = [](const WorkerRequest *request, fz_document *doc) {
        fz_context *ctx = worker_ctx();
        pdf_document *pdf = pdf_specifics(ctx, doc);
        std::string path = worker_doc_entry(request->doc_id)->path;
        fz_try(ctx)
        {
            pdf_obj *root = pdf_dict_get(ctx, pdf_trailer(ctx, pdf), PDF_NAME(Root));
            pdf_dict_put_text_string(ctx, root, PDF_NAME(Lang), "it");
        }
        fz_catch(ctx) fz_report_error(ctx);
        if (change == Change::overwritten) {
            written = other_document(path);
        } else if (change == Change::touched_back) {
            written = overwrite_keeping_size_and_time(path);
        } else {
            std::string moved = path + ".new";
            written = other_document(moved);
            g_rename(moved.c_str(), path.c_str());
        }
        WorkerResult *result = worker_result_new(WORKER_RESULT_SOURCE_SAVED, request->doc_id);
        bool repaired = false;
        result->error = worker_save_incremental(ctx, pdf, request->doc_id, path.c_str(),
                                                &repaired);
        worker_post_result(result);
    };
    for (Change c : {Change::overwritten, Change::touched_back, Change::replaced}) {
        SCOPED_TRACE((int)c);
        change = c;
        Scratch scratch("append");
        std::string path = the_document(scratch, false);
        worker_set_kind_handler(SAVE_SOURCE, append_after_a_change);
        WorkerHarness worker;
        worker.push_open(1, path);
        worker.push(SAVE_SOURCE, 1);
        worker.quit();
        worker_set_kind_handler(SAVE_SOURCE, nullptr);

        Answer a = answer_of(worker);
        EXPECT_EQ(a.error, "doc.pdf changed on disk while it was being saved; nothing was written");
        EXPECT_TRUE(fixture_read_file(path) == written);
    }
}

/* A replacement keeps the file's extended attributes and access control
 * list; a Save As without edits copies the bytes, once the file is known to
 * be the one that was opened. */
namespace {

/* An access list as the kernel keeps it in system.posix_acl_access: for the
 * owner, one named user, the group, the mask and others, their permission
 * bits (4 read, 2 write). */
std::string access_list(uint16_t owner, uint32_t user, uint16_t user_perm, uint16_t group,
                        uint16_t mask, uint16_t others)
{
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    constexpr uint32_t none = 0xFFFFFFFF;
    const uint32_t version = 2;
    const Entry entries[] = {{0x01, owner, none},
                             {0x02, user_perm, user},
                             {0x04, group, none},
                             {0x10, mask, none},
                             {0x20, others, none}};
    std::string value((const char *)&version, sizeof version);
    value.append((const char *)entries, sizeof entries);
    return value;
}

/* The access list of the file at path ("" when it has none). */
std::string access_list_of(const std::string &path)
{
    char value[256];
    ssize_t len = getxattr(path.c_str(), "system.posix_acl_access", value, sizeof value);
    return len > 0 ? std::string(value, (size_t)len) : std::string();
}

} // namespace

TEST(OwnFile, AReplacementKeepsExtendedAttributesAndAnAccessList)
{
    /* An access list that also lets user 65534 read: owner rw, that user r,
     * group r, mask r, others nothing. */
    const std::string acl = access_list(6, 65534, 4, 4, 4, 0);
    const Write rewrites[] = {Write::password_in_place, Write::optimize_in_place};
    for (Write write : rewrites) {
        SCOPED_TRACE((int)write);
        Scratch scratch("xattr");
        std::string path = the_document(scratch, false);
        if (setxattr(path.c_str(), "user.origin", "scanner", 7, 0) != 0)
            GTEST_SKIP() << "no user attributes on this file system: " << g_strerror(errno);
        if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
            GTEST_SKIP() << "no access lists on this file system: " << g_strerror(errno);
        GStatBuf before;
        ASSERT_EQ(g_stat(path.c_str(), &before), 0);

        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, write, path, "");
        worker.quit();

        EXPECT_EQ(answer_of(worker).error, "");
        GStatBuf after;
        ASSERT_EQ(g_stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "replaced through a copy";
        EXPECT_EQ(after.st_mode, before.st_mode);
        char value[32] = {};
        EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 7);
        EXPECT_STREQ(value, "scanner");
        EXPECT_TRUE(access_list_of(path) == acl);
    }
}

TEST(OwnFile, ASaveAsWithoutEditsCopiesTheFileThatWasOpened)
{
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed);
        Scratch scratch("saveas");
        std::string path = the_document(scratch, false);
        std::string before = fixture_read_file(path);
        std::string copy = scratch.path("copy.pdf");
        WorkerHarness worker;
        worker.push_open(1, path);
        worker.push(METADATA, 1);
        WorkerRequest *r = worker.push(SAVE_ANNOTATIONS, 1);
        r->path = g_strdup(copy.c_str());
        r->save_as = 1;
        Between step([&] {
            if (changed)
                overwrite_keeping_size_and_time(path);
        });
        worker.quit();

        Answer a = answer_of(worker);
        EXPECT_TRUE(side_files(scratch.dir()).empty());
        if (changed) {
            EXPECT_EQ(a.error, "doc.pdf changed on disk since it was opened; nothing was written");
            EXPECT_FALSE(exists(copy));
        } else {
            EXPECT_EQ(a.error, "");
            EXPECT_TRUE(fixture_read_file(copy) == before);
        }
    }
}

TEST(OwnFile, AFullRewriteKeepsModeLinksAndSymbolicLink)
{
    const Write rewrites[] = {Write::password_in_place, Write::optimize_in_place,
                              Write::repaired_rewrite, Write::source};
    for (Write write : rewrites) {
        SCOPED_TRACE((int)write);
        Scratch scratch("meta");
        std::string real = the_document(scratch, write == Write::repaired_rewrite);
        std::string before = fixture_read_file(real);
        ASSERT_EQ(chmod(real.c_str(), 0600), 0);
        std::string link = scratch.path("link.pdf");
        std::string hard = scratch.path("hard.pdf");
        ASSERT_EQ(symlink("doc.pdf", link.c_str()), 0);
        ASSERT_EQ(::link(real.c_str(), hard.c_str()), 0);

        WorkerHarness worker;
        worker.push_open(1, link);
        push_write(worker, write, link, "");
        worker.quit();

        Answer a = answer_of(worker);
        ASSERT_TRUE(a.came);
        EXPECT_EQ(a.error, "");
        GStatBuf lst, st, hst;
        ASSERT_EQ(g_lstat(link.c_str(), &lst), 0);
        EXPECT_TRUE(S_ISLNK(lst.st_mode)) << "the link stays a link";
        ASSERT_EQ(g_stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(g_stat(hard.c_str(), &hst), 0);
        EXPECT_EQ(st.st_ino, hst.st_ino) << "the other name still names the file";
        EXPECT_EQ(st.st_nlink, 2u);
        EXPECT_NE(fixture_read_file(real), before) << "the target took the new content";
        EXPECT_TRUE(side_files(scratch.dir()).empty());
        PdfProbe probe = pdf_probe(hard, "secret");
        EXPECT_EQ(probe.pages, 40);
    }
}

namespace {

/* Page 1 of a PDF drawn at 50 %, as gray samples ("" when it does not open
 * without a password). */
std::string page_one(const std::string &path)
{
    std::string samples;
    std::string *out = &samples;
    fixture_with_engine("drawing " + path, [&path, out](fz_context *ctx) {
        fz_document *doc = fz_open_document(ctx, path.c_str());
        fz_pixmap *pix = nullptr;
        fz_try(ctx)
        {
            if (!fz_needs_password(ctx, doc)) {
                pix = fz_new_pixmap_from_page_number(ctx, doc, 0, fz_scale(0.5f, 0.5f),
                                                     fz_device_gray(ctx), 0);
                out->assign((const char *)fz_pixmap_samples(ctx, pix),
                            (size_t)fz_pixmap_stride(ctx, pix) * fz_pixmap_height(ctx, pix));
            }
        }
        fz_always(ctx)
        {
            fz_drop_pixmap(ctx, pix);
            fz_drop_document(ctx, doc);
        }
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return samples;
}

} // namespace

TEST(OwnFile, AProtectedCopyLeavesTheOpenDocumentAsItWas)
{
    for (Write later : {Write::optimize_copy, Write::source, Write::annotation}) {
        SCOPED_TRACE((int)later);
        Scratch scratch("protected");
        std::string path = the_document(scratch, false);
        std::string original = page_one(path);
        std::string protected_copy = scratch.path("doc-protected.pdf");
        std::string copy = scratch.path("copy.pdf");

        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, Write::password_copy, path, protected_copy);
        push_write(worker, later, path, copy);
        worker.quit();

        for (const WorkerResult *r : worker.results())
            EXPECT_EQ(str(r->error), "") << r->kind;
        EXPECT_TRUE(pdf_probe(protected_copy).needs_password);
        std::string written = later == Write::optimize_copy ? copy : path;
        PdfProbe probe = pdf_probe(written);
        EXPECT_TRUE(probe.opened);
        EXPECT_FALSE(probe.needs_password);
        EXPECT_EQ(probe.encryption, "None");
        if (later != Write::annotation)
            EXPECT_EQ(page_one(written), original);
        else
            EXPECT_NE(page_one(written), "");
        if (auto verdict = qpdf_check(written)) {
            EXPECT_EQ(*verdict, "");
        }
    }
}

TEST(OwnFile, ACopyIsPrivateWhileWrittenAndNeverMoreReadableThanItsSource)
{
    Scratch scratch("private");
    /* Side files: hidden, unique, private, created beside their target. */
    std::string target = scratch.path("doc.pdf");
    char *first = nullptr, *second = nullptr;
    int a = file_create_side(target.c_str(), "tmp", &first);
    int b = file_create_side(target.c_str(), "tmp", &second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_STRNE(first, second);
    g_autofree char *base = g_path_get_basename(first);
    EXPECT_TRUE(g_str_has_prefix(base, ".doc.pdf.zuzodezur-tmp-")) << base;
    for (const char *p : {first, second}) {
        GStatBuf st;
        ASSERT_EQ(g_stat(p, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
        g_unlink(p);
    }
    close(a);
    close(b);
    g_free(first);
    g_free(second);

    /* The engine writes into the side file the program made: it stays
     * private while it is written, even under a permissive umask. */
    static mode_t mode_while_written;
    auto recording_write = [](fz_context *ctx, pdf_document *doc, fz_output *out,
                              const char *at, const pdf_write_options *opts) {
        GStatBuf st;
        mode_while_written = g_stat(at, &st) == 0 ? st.st_mode & 0777 : 0;
        pdf_write_document(ctx, doc, out, opts);
    };
    const WorkerFileSteps recording = {recording_write, g_rename, g_unlink, file_copy_fd,
                                       file_take_metadata};
    for (Write write : {Write::password_copy, Write::password_in_place}) {
        std::string path = the_document(scratch, false);
        mode_while_written = 0777;
        mode_t mask = umask(0);
        worker_set_file_steps(&recording);
        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, write, path, scratch.path("copy.pdf"));
        worker.quit();
        worker_set_file_steps(nullptr);
        umask(mask);
        EXPECT_EQ(answer_of(worker).error, "");
        EXPECT_EQ(mode_while_written, 0600u);
        g_unlink(scratch.path("copy.pdf").c_str());
    }

    /* A finished copy that replaces no file gets what the umask gives, within
     * the permission bits of its source. */
    struct Case {
        mode_t source, mask, expected;
    } cases[] = {{0644, 027, 0640}, {0600, 022, 0600}, {0640, 002, 0640},
                 /* A read-only source: the copy is the user's to change. */
                 {0444, 022, 0644}, {0400, 077, 0600}, {0444, 0277, 0400}};
    for (const Case &c : cases) {
        for (Write write : {Write::password_copy, Write::optimize_copy, Write::annotation}) {
            SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string((int)write));
            std::string path = the_document(scratch, false);
            ASSERT_EQ(chmod(path.c_str(), c.source), 0);
            std::string copy = scratch.path("copy.pdf");
            g_unlink(copy.c_str());
            mode_t mask = umask(c.mask);
            WorkerHarness worker;
            worker.push_open(1, path);
            if (write == Write::annotation) {
                WorkerRequest *r = worker.push(SAVE_ANNOTATIONS, 1);
                r->path = g_strdup(copy.c_str());
                r->save_as = 1;
            } else {
                push_write(worker, write, path, copy);
            }
            worker.quit();
            umask(mask);
            EXPECT_EQ(answer_of(worker).error, "");
            GStatBuf st;
            ASSERT_EQ(g_stat(copy.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.expected);
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        }
    }
}

namespace {

/* The user the writes run as when the tests run as root: permissions do not
 * stop root. */
constexpr uid_t unprivileged_uid = 65534;
constexpr gid_t unprivileged_gid = 65534;

bool as_root()
{
    return geteuid() == 0;
}

/* A folder under the temporary folder that another user can reach (every
 * folder above it may be entered by others); removed with what it holds.
 * Empty when there is none. */
class SharedFolder {
public:
    SharedFolder()
    {
        g_autofree char *made = g_dir_make_tmp("zuzodezur-shared-XXXXXX", nullptr);
        if (!made)
            return;
        dir_ = made;
        chmod(made, 0755);
        for (std::string at = dir_; at != "/";) {
            g_autofree char *up = g_path_get_dirname(at.c_str());
            at = up;
            GStatBuf st;
            if (g_stat(at.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH))
                reachable_ = false;
        }
    }
    ~SharedFolder()
    {
        if (dir_.empty())
            return;
        /* Folders made read-only are opened again to be emptied. */
        if (GDir *d = g_dir_open(dir_.c_str(), 0, nullptr)) {
            while (const char *name = g_dir_read_name(d))
                chmod((dir_ + "/" + name).c_str(), 0755);
            g_dir_close(d);
        }
        fixture_remove_tree(dir_);
    }
    bool reachable() const { return !dir_.empty() && reachable_; }
    /* A new folder of the given name in it, owned by owner (when this
     * process may give it away), with the given mode. */
    std::string folder(const std::string &name, uid_t owner, gid_t group, mode_t mode) const
    {
        std::string path = dir_ + "/" + name;
        EXPECT_EQ(g_mkdir(path.c_str(), 0755), 0) << path;
        if (as_root()) {
            EXPECT_EQ(chown(path.c_str(), owner, group), 0) << path;
        }
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        return path;
    }

private:
    std::string dir_;
    bool reachable_ = true;
};

/* The owner of files the unprivileged user writes without owning them. */
constexpr uid_t other_owner = 1000;
constexpr gid_t other_owners_group = 1000;

/* Why files of that owner and that user cannot be tried here ("" when they
 * can): only root makes them, in a folder the user can reach. */
std::string why_no_other_owner(const SharedFolder &shared)
{
    if (!as_root())
        return "files of another user are made as root";
    return shared.reachable() ? "" : "no folder the unprivileged user can reach";
}

/* Gives a file to the unprivileged user with the given mode. */
void give_file(const std::string &path, mode_t mode)
{
    if (as_root()) {
        EXPECT_EQ(chown(path.c_str(), unprivileged_uid, unprivileged_gid), 0) << path;
    }
    EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

ino_t inode_of(const std::string &path)
{
    GStatBuf st;
    return g_stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

/* Opens the document at path and writes it in place (or to copy, for a
 * write of a copy), in a child process that runs as the unprivileged user
 * when this one is root (a member of the groups given besides its own);
 * answers what the write answered, or the child's failure in error with came
 * unset. The child is forked before this process starts any thread, and
 * leaves by _exit. */
Answer write_as_user(Write write, const std::string &path, const std::vector<gid_t> &groups = {},
                     const std::string &copy = "")
{
    std::string got = answer_from_child(
        [&] {
            WorkerHarness worker;
            worker.push_open(1, path);
            push_write(worker, write, path, copy);
            worker.quit();
            Answer a = answer_of(worker);
            return a.came ? std::string(a.offer_save_as ? "o" : "-") + a.error
                          : std::string("!no answer came");
        },
        as_root() ? unprivileged_uid : (uid_t)-1, unprivileged_gid, groups);
    if (got[0] == '!')
        return {false, got.substr(1), false};
    return {true, got.substr(1), got[0] == 'o'};
}

constexpr Write in_place_writes[] = {Write::source,
                                     Write::annotation,
                                     Write::watermark,
                                     Write::password_in_place,
                                     Write::optimize_in_place,
                                     Write::repaired_rewrite};

const char *name_of(Write write)
{
    for (const WritePath &w : write_paths)
        if (w.write == write)
            return w.name;
    return "?";
}

/* Whether a sentence claims that the file was restored or put back, which
 * only a write that changed it may say. */
bool speaks_of_restoring(const std::string &sentence)
{
    for (const char *words : {"restor", "put back", "as it was", "unfinished", "damaged"})
        if (sentence.find(words) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(OwnFile, AReadOnlyFileIsNeverWrittenNorReplacedWhateverItsName)
{
    SharedFolder shared;
    if (as_root() && !shared.reachable())
        GTEST_SKIP() << "no folder the unprivileged user can reach";
    struct Place {
        const char *folder;
        const char *file;
    } places[] = {
        {"report-repaired", "doc.pdf"},
        {"plain", "doc.pdf"},
        {"names", "report-repaired.pdf"},
    };
    for (const Place &place : places) {
        for (Write write : in_place_writes) {
            SCOPED_TRACE(std::string(name_of(write)) + " in " + place.folder + "/" + place.file);
            std::string dir = shared.folder(std::string(place.folder) + "-" +
                                                 std::to_string((int)write),
                                             unprivileged_uid, unprivileged_gid, 0755);
            std::string path = the_document(dir + "/" + place.file,
                                             write == Write::repaired_rewrite);
            give_file(path, 0444);
            std::string before = fixture_read_file(path);
            ino_t inode = inode_of(path);

            Answer a = write_as_user(write, path);
            ASSERT_TRUE(a.came) << a.error;
            EXPECT_EQ(a.error, std::string(place.file) + " in " + dir + " is read-only");
            EXPECT_TRUE(a.offer_save_as);
            EXPECT_FALSE(speaks_of_restoring(a.error)) << a.error;
            EXPECT_TRUE(fixture_read_file(path) == before) << "the bytes are as they were";
            EXPECT_EQ(inode_of(path), inode);
            EXPECT_FALSE(fixture_side_files_left(path));
            EXPECT_EQ(side_files(dir), std::vector<std::string>());
        }
    }
}

namespace {

/* Gives the user's state folder of this test process to the unprivileged
 * user, who runs the writes: the folder above it is made passable. */
void give_state_folder()
{
    if (!as_root())
        return;
    const char *state = g_get_user_state_dir();
    std::string app = std::string(state) + "/" + APP_CONFIG_FOLDER;
    ASSERT_EQ(g_mkdir_with_parents(app.c_str(), 0700), 0);
    g_autofree char *home = g_path_get_dirname(state);
    ASSERT_EQ(chmod(home, 0711), 0);
    for (const std::string &dir : {std::string(state), app})
        ASSERT_EQ(chown(dir.c_str(), unprivileged_uid, unprivileged_gid), 0) << dir;
}

void write_document_step(fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                         const pdf_write_options *opts)
{
    pdf_write_document(ctx, doc, out, opts);
}

/* The copy step that dies half done on its second call: a write in place
 * killed while the new content goes into the file, its backup made. */
int copy_dying_into_the_file(int in, int out)
{
    static int calls = 0;
    if (calls++ == 1) {
        std::string content(1 << 16, '\0');
        ssize_t n = pread(in, content.data(), content.size(), 0);
        if (ftruncate(out, 0) != 0 || n <= 0 || pwrite(out, content.data(), (size_t)n / 2, 0) < 0)
            _exit(3);
        raise(SIGKILL);
    }
    return file_copy_fd(in, out);
}

const WorkerFileSteps dying_copy_steps = {write_document_step, g_rename, g_unlink,
                                          copy_dying_into_the_file, file_take_metadata};

} // namespace

/* A user who owns a writable file in a folder it may not write: an update is
 * added to the file's end, a full rewrite goes into the file in place with
 * its backup in the user's state folder; a kill while the new content goes
 * in leaves that backup whole, named by the next open. */
TEST(OwnFile, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace)
{
    SharedFolder shared;
    if (as_root() && !shared.reachable())
        GTEST_SKIP() << "no folder the unprivileged user can reach";
    give_state_folder();
    for (Write write : in_place_writes) {
        SCOPED_TRACE(name_of(write));
        bool appends = write == Write::source || write == Write::annotation ||
                       write == Write::watermark;
        std::string dir = shared.folder("locked-" + std::to_string((int)write), 0, 0, 0755);
        std::string path = the_document(dir + "/doc.pdf", write == Write::repaired_rewrite);
        give_file(path, 0644);
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        std::string before = fixture_read_file(path);
        ino_t inode = inode_of(path);

        Answer a = write_as_user(write, path);
        ASSERT_TRUE(a.came) << a.error;
        std::string after = fixture_read_file(path);
        EXPECT_EQ(inode_of(path), inode);
        EXPECT_FALSE(fixture_side_files_left(path));
        EXPECT_EQ(side_files(dir), std::vector<std::string>());
        EXPECT_EQ(a.error, "");
        PdfProbe probe = pdf_probe(path, "secret");
        EXPECT_TRUE(probe.opened);
        EXPECT_EQ(probe.pages, 40);
        EXPECT_FALSE(probe.repaired);
        if (appends) {
            /* The update goes on the file's end. */
            EXPECT_GT(after.size(), before.size());
            EXPECT_EQ(after.compare(0, before.size(), before), 0);
        } else {
            EXPECT_TRUE(after != before) << "the new content";
        }
    }

    for (Write write : {Write::password_in_place, Write::optimize_in_place}) {
        SCOPED_TRACE(std::string("killed, ") + name_of(write));
        std::string dir = shared.folder("killed-" + std::to_string((int)write), 0, 0, 0755);
        std::string path = the_document(dir + "/doc.pdf", false);
        give_file(path, 0644);
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        const std::string before = fixture_read_file(path);
        worker_set_file_steps(&dying_copy_steps);
        Answer a = write_as_user(write, path);
        worker_set_file_steps(nullptr);
        EXPECT_FALSE(a.came) << "killed in the copy";
        EXPECT_TRUE(fixture_read_file(path) != before) << "cut short in the file";
        EXPECT_EQ(side_files(dir), std::vector<std::string>());

        /* The backup first, for Put Back, then the unfinished copy beside
         * it: every side file kept aside is named. */
        std::string aside = std::string("/") + APP_CONFIG_FOLDER + "/aside/.doc.pdf.";
        std::vector<std::string> named = named_at_open(path);
        ASSERT_EQ(named.size(), 2u) << "the backup and the unfinished copy are named";
        EXPECT_NE(named[0].find(aside + "zuzodezur-bak-"), std::string::npos) << named[0];
        EXPECT_NE(named[1].find(aside + "zuzodezur-tmp-"), std::string::npos) << named[1];
        EXPECT_TRUE(fixture_read_file(named[0]) == before) << "the former content whole";
        /* Any other document's open names them too: no open may come for
         * the file whose backup is kept aside. */
        std::string elsewhere = the_document(
            shared.folder("elsewhere-" + std::to_string((int)write), 0, 0, 0755) + "/other.pdf",
            false);
        EXPECT_EQ(named_at_open(elsewhere), named);

        /* The document as the kill left it is saved: the backup of the
         * content before the kill stays named. */
        Answer again = write_as_user(write, path);
        EXPECT_TRUE(again.came) << again.error;
        {
            WorkerHarness reopen;
            reopen.push_open(1, path);
            reopen.quit();
            auto reopened = reopen.results_of(WORKER_RESULT_OPEN);
            ASSERT_EQ(reopened.size(), 1u);
            EXPECT_EQ(str(reopened[0]->kept_backup), named[0])
                << "the earlier backup is named for Put Back after the next save";
        }
        EXPECT_TRUE(fixture_read_file(named[0]) == before);

        /* Put Back: the former content, byte for byte, and the backup goes. */
        std::string put_back = answer_from_child(
            [&] {
                WorkerHarness worker;
                worker.push_open(1, path)->cut_back = 1;
                worker.quit();
                auto opens = worker.results_of(WORKER_RESULT_OPEN);
                return opens.empty() ? std::string("no answer") : "said: " + str(opens[0]->warning);
            },
            as_root() ? unprivileged_uid : (uid_t)-1, unprivileged_gid, {});
        EXPECT_EQ(put_back, "said: ");
        EXPECT_TRUE(fixture_read_file(path) == before) << "the former content is back";
        EXPECT_FALSE(g_file_test(named[0].c_str(), G_FILE_TEST_EXISTS));
        std::vector<std::string> at_last = named_at_open(path);
        EXPECT_EQ(at_last, std::vector<std::string>{named[1]}) << "only the unfinished copy";
        EXPECT_EQ(file_remove_side(named[1].c_str()), 0);
    }
}

namespace {

int copy_onto_a_full_disk(int, int)
{
    return ENOSPC;
}

const WorkerFileSteps full_disk_copy_steps = {write_document_step, g_rename, g_unlink,
                                              copy_onto_a_full_disk, file_take_metadata};

} // namespace

/* The side files of a file in a folder that takes no new file are kept in
 * the user's state folder: when that folder's disk is full, for the new
 * content or for any new file (a tiny full tmpfs), or for the backup (the
 * copy step failing), the write fails naming the state folder, not the
 * file's, and leaves the file as it was. */
TEST(OwnFile, AFullStateFolderIsNamedAsTheFolderThatIsFull)
{
    if (!as_root())
        GTEST_SKIP() << "the state folder's disk is mounted as root";
    SharedFolder shared;
    if (!shared.reachable())
        GTEST_SKIP() << "no folder the unprivileged user can reach";
    give_state_folder();
    const std::string aside =
        std::string(g_get_user_state_dir()) + "/" + APP_CONFIG_FOLDER + "/aside";
    ASSERT_EQ(g_mkdir_with_parents(aside.c_str(), 0700), 0);
    ASSERT_EQ(chown(aside.c_str(), unprivileged_uid, unprivileged_gid), 0);
    const std::string full = "there is not enough space on the disk to keep a copy of doc.pdf in ";

    enum class Full {
        no_byte,  /* a tmpfs of one page, filled: the new content does not fit */
        no_inode, /* a tmpfs without a free inode: no side file can be made */
        backup,   /* the copy into the backup fails */
    };
    struct Case {
        Write write;
        Full full;
        const char *what;
    };
    const Case cases[] = {
        {Write::password_in_place, Full::no_byte, "new content"},
        {Write::optimize_in_place, Full::no_byte, "new content"},
        {Write::repaired_rewrite, Full::no_byte, "new content"},
        {Write::password_in_place, Full::no_inode, "no side file"},
        {Write::password_in_place, Full::backup, "backup"},
        {Write::optimize_in_place, Full::backup, "backup"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(name_of(c.write)) + ", " + c.what);
        if (c.full != Full::backup) {
            g_autofree char *options = g_strdup_printf(
                "size=4k,nr_inodes=%d,mode=0700,uid=%u,gid=%u", c.full == Full::no_inode ? 1 : 16,
                (unsigned)unprivileged_uid, (unsigned)unprivileged_gid);
            if (mount("tmpfs", aside.c_str(), "tmpfs", 0, options) != 0)
                GTEST_SKIP() << "no tmpfs: " << g_strerror(errno);
            if (c.full == Full::no_byte)
                fixture_write_file(aside + "/filler", std::string(4096, 'x'));
        }
        std::string dir = shared.folder("full-state-" + std::to_string(n++), 0, 0, 0755);
        std::string path = the_document(dir + "/doc.pdf", c.write == Write::repaired_rewrite);
        give_file(path, 0644);
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
        const std::string before = fixture_read_file(path);
        const std::vector<std::string> kept_before = side_files(aside);
        if (c.full == Full::backup)
            worker_set_file_steps(&full_disk_copy_steps);
        Answer a = write_as_user(c.write, path);
        worker_set_file_steps(nullptr);
        const std::vector<std::string> kept_after = side_files(aside);
        if (c.full != Full::backup)
            umount2(aside.c_str(), MNT_DETACH);
        ASSERT_TRUE(a.came) << a.error;
        EXPECT_EQ(a.error, full + aside);
        EXPECT_TRUE(fixture_read_file(path) == before) << "the bytes are as they were";
        EXPECT_EQ(kept_after, kept_before);
        EXPECT_EQ(side_files(dir), std::vector<std::string>());
    }
}

/* A user who may write a file without owning it, through an access list or
 * the file's group, rewrites it in full: the file keeps its owner, group,
 * permission bits, access list and inode (the new content is written into
 * it in place), or the write is refused with the file as it was. */
TEST(OwnFile, AWriterWhoIsNotTheOwnerLeavesTheFileItsOwnerAndGroup)
{
    SharedFolder shared;
    if (std::string why = why_no_other_owner(shared); !why.empty())
        GTEST_SKIP() << why;
    constexpr gid_t shared_group = 4242;
    struct Writer {
        const char *name;
        gid_t group;   /* the file's */
        mode_t mode;   /* the file's */
        bool by_list;  /* an access list lets the user write */
    } writers[] = {
        {"access list", other_owners_group, 0644, true},
        {"group", shared_group, 0664, false},
    };
    const Write rewrites[] = {Write::password_in_place, Write::optimize_in_place,
                              Write::repaired_rewrite};
    for (const Writer &writer : writers) {
        for (Write write : rewrites) {
            SCOPED_TRACE(std::string(writer.name) + ", " + name_of(write));
            /* The folder is the user's: a copy could take the file's name. */
            std::string dir = shared.folder(std::string(writer.name) + "-" +
                                                std::to_string((int)write),
                                            unprivileged_uid, unprivileged_gid, 0755);
            std::string path = the_document(dir + "/doc.pdf", write == Write::repaired_rewrite);
            ASSERT_EQ(chown(path.c_str(), other_owner, writer.group), 0);
            ASSERT_EQ(chmod(path.c_str(), writer.mode), 0);
            if (writer.by_list) {
                std::string acl = access_list(6, unprivileged_uid, 6, 4, 6, 4);
                if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(),
                             0) != 0)
                    GTEST_SKIP() << "no access lists on this file system: "
                                 << g_strerror(errno);
            }
            const std::string acl_before = access_list_of(path);
            std::string before = fixture_read_file(path);
            GStatBuf st;
            ASSERT_EQ(g_stat(path.c_str(), &st), 0);

            Answer a = write_as_user(write, path, {shared_group});
            ASSERT_TRUE(a.came) << a.error;
            GStatBuf now;
            ASSERT_EQ(g_stat(path.c_str(), &now), 0);
            EXPECT_EQ(now.st_uid, other_owner);
            EXPECT_EQ(now.st_gid, writer.group);
            EXPECT_EQ(now.st_mode, st.st_mode);
            EXPECT_EQ(now.st_ino, st.st_ino);
            EXPECT_TRUE(access_list_of(path) == acl_before);
            EXPECT_EQ(side_files(dir), std::vector<std::string>());
            /* Written in place, as the file's other writers may. */
            EXPECT_EQ(a.error, "");
            if (a.error.empty()) {
                EXPECT_TRUE(fixture_read_file(path) != before) << "the new content";
                PdfProbe probe = pdf_probe(path, "secret");
                EXPECT_EQ(probe.pages, 40);
                EXPECT_FALSE(probe.repaired);
            } else {
                EXPECT_TRUE(fixture_read_file(path) == before) << "the bytes are as they were";
            }
        }
    }
}

/* The system lets root write any file; a file without any write permission is
 * read-only to the program all the same, for every write in place. */
TEST(OwnFile, AFileWithoutAnyWritePermissionIsReadOnlyToEveryUser)
{
    for (Write write : in_place_writes) {
        SCOPED_TRACE(name_of(write));
        Scratch scratch("no-write-bits");
        std::string path = the_document(scratch, write == Write::repaired_rewrite);
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        std::string before = fixture_read_file(path);
        ino_t inode = inode_of(path);

        Answer a = open_and_write(write, path, "");
        ASSERT_TRUE(a.came);
        EXPECT_EQ(a.error, "doc.pdf in " + scratch.dir() + " is read-only");
        EXPECT_TRUE(a.offer_save_as);
        EXPECT_TRUE(fixture_read_file(path) == before) << "the bytes are as they were";
        EXPECT_EQ(inode_of(path), inode);
        EXPECT_EQ(side_files(scratch.dir()), std::vector<std::string>());
    }
}

/* Side files fit the folder's limit of 255 bytes a name whatever the name of
 * the file they are made for: the part taken from it is shortened on a
 * character's start, the kind and the unique ending stay. */
TEST(OwnFile, ALongNameIsWrittenThroughEveryPath)
{
    auto letters = [](int n) {
        std::string text;
        for (int i = 0; i < n; i++)
            text += "\xE3\x81\x82"; /* a letter of three bytes */
        return text;
    };
    Scratch names("long-side-names");
    for (const std::string &name : {"ab" + letters(78) + ".pdf", letters(85),
                                    std::string(255, 'x'), std::string("doc.pdf")}) {
        for (const char *kind : {"tmp", "bak"}) {
            SCOPED_TRACE(std::to_string(name.size()) + " bytes, " + kind);
            char *side = nullptr;
            int fd = file_create_side(names.path(name).c_str(), kind, &side);
            ASSERT_GE(fd, 0) << g_strerror(errno);
            close(fd);
            g_autofree char *base = g_path_get_basename(side);
            std::string made = base;
            g_unlink(side);
            g_free(side);
            EXPECT_LE(made.size(), 255u);
            EXPECT_TRUE(g_utf8_validate(base, -1, nullptr));
            EXPECT_TRUE(file_is_side_name(base)) << made;
            std::string ending = std::string(".zuzodezur-") + kind + "-";
            EXPECT_EQ(made.compare(made.size() - ending.size() - 6, ending.size(), ending), 0)
                << made;
            std::string taken = made.substr(1, made.size() - ending.size() - 7);
            EXPECT_EQ(name.compare(0, taken.size(), taken), 0) << made;
            if (name.size() + 22 <= 255)
                EXPECT_EQ(taken, name);
            else
                EXPECT_GE(taken.size(), 255u - 22 - 2);
        }
    }

    const std::string name = "ab" + letters(78) + ".pdf";
    ASSERT_EQ(name.size(), 240u);
    const std::string copy_name = "cd" + letters(78) + ".pdf";
    std::vector<WritePath> writes(std::begin(write_paths), std::end(write_paths));
    writes.push_back({"annotation to a copy", Write::annotation_copy, true});
    for (const WritePath &w : writes) {
        SCOPED_TRACE(w.name);
        Scratch scratch("long-name");
        std::string path = the_document(scratch.path(name), w.write == Write::repaired_rewrite);
        std::string copy = scratch.path(copy_name);
        std::string before = fixture_read_file(path);

        Answer a = open_and_write(w.write, path, copy);
        ASSERT_TRUE(a.came);
        EXPECT_EQ(a.error, "");
        PdfProbe probe = pdf_probe(w.to_copy ? copy : path, "secret");
        EXPECT_TRUE(probe.opened);
        EXPECT_EQ(probe.pages, 40);
        if (!w.to_copy) {
            EXPECT_FALSE(fixture_read_file(path) == before) << "the file took the write";
        }
        EXPECT_EQ(side_files(scratch.dir()), std::vector<std::string>());
    }
}

/* An interrupted Save As leaves its copy's side file in the folder of the
 * copy, named for the copy: the open of any document there names it, as it
 * names the side files of its own file; files of the user's that only look
 * like side files are not named. */
TEST(OwnFile, AnOpenNamesTheSideFilesLeftInItsFolder)
{
    Scratch scratch("left-sides");
    std::string path = the_document(scratch, false);
    std::vector<std::string> made;
    for (const std::string &name : {std::string("copy.pdf"), std::string(255, 'x'),
                                    std::string("doc.pdf")}) {
        char *side = nullptr;
        int fd = file_create_side(scratch.path(name).c_str(), name == "doc.pdf" ? "bak" : "tmp",
                                  &side);
        ASSERT_GE(fd, 0) << g_strerror(errno);
        close(fd);
        made.push_back(side);
        g_free(side);
    }
    std::sort(made.begin(), made.end());
    for (const char *own : {"copy.pdf.zuzodezur-tmp", ".copy.pdf.zuzodezur-tmp-a1B2c",
                            ".copy.pdf.zuzodezur-tmp-a1B2c3.pdf", ".copy.pdf.zuzodezur--a1B2c3"})
        fixture_write_file(scratch.path(own), "the user's");

    EXPECT_EQ(named_at_open(path), made);
}

namespace {

/* A child process that appends to its document and is killed once the
 * engine has written the file up to an offset (it writes the bytes it read
 * again, then the update), as a kill after the writes of the system up to
 * there leaves it; or, with after_sync, once the whole update is on the
 * disk, before the save ends. */
struct AppendKill {
    int64_t at_offset = -1; /* -1: never by offset */
    bool after_sync = false;
};
AppendKill append_kill;

struct CountedOut {
    fz_output *out;
};

void counted_write(fz_context *ctx, void *state, const void *data, size_t n)
{
    auto *c = (CountedOut *)state;
    int64_t room = append_kill.at_offset - fz_tell_output(ctx, c->out);
    if (append_kill.at_offset >= 0 && (int64_t)n > room) {
        if (room > 0)
            fz_write_data(ctx, c->out, data, (size_t)room);
        fz_flush_output(ctx, c->out);
        /* What the process wrote reaches the file, as the system's writes
         * of its buffers would have. */
        fflush(nullptr);
        raise(SIGKILL);
    }
    fz_write_data(ctx, c->out, data, n);
}

void counted_seek(fz_context *ctx, void *state, int64_t offset, int whence)
{
    fz_seek_output(ctx, ((CountedOut *)state)->out, offset, whence);
}

int64_t counted_tell(fz_context *ctx, void *state)
{
    return fz_tell_output(ctx, ((CountedOut *)state)->out);
}

void killed_write(fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                  const pdf_write_options *opts)
{
    static CountedOut counted;
    counted = {out};
    fz_output *volatile wrapped = nullptr;
    fz_try(ctx)
    {
        wrapped = fz_new_output(ctx, 0, &counted, counted_write, nullptr, nullptr);
        wrapped->seek = counted_seek;
        wrapped->tell = counted_tell;
        pdf_write_document(ctx, doc, wrapped, opts);
        fz_close_output(ctx, wrapped);
    }
    fz_always(ctx) fz_drop_output(ctx, wrapped);
    fz_catch(ctx) fz_rethrow(ctx);
}

int killed_sync(int fd)
{
    if (append_kill.after_sync && fsync(fd) == 0)
        raise(SIGKILL);
    return fsync(fd);
}

const WorkerFileSteps append_kill_steps = {killed_write, g_rename,          g_unlink,
                                           file_copy_fd, file_take_metadata, killed_sync};

std::string sha256_of(const std::string &bytes)
{
    g_autofree char *digest = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, (const guchar *)bytes.data(), bytes.size());
    return digest;
}

/* Opens the document at path and saves it with write (an append) in a child
 * process killed as kill says, run as the user uid (this process being root)
 * when it is not -1; answers the child's wait status (exited with 0: the save
 * answered without an error). */
int append_in_a_child(Write write, const std::string &path, AppendKill kill,
                      uid_t uid = (uid_t)-1, gid_t gid = (gid_t)-1)
{
    fflush(stdout); /* the child flushes every stream when it dies */
    pid_t child = fork();
    if (child == 0) {
        if (uid != (uid_t)-1 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 ||
                                 setuid(uid) != 0))
            _exit(7);
        append_kill = kill;
        worker_set_file_steps(&append_kill_steps);
        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, write, path, "");
        worker.quit();
        _exit(answer_of(worker).error.empty() ? 0 : 6);
    }
    int status = -1;
    EXPECT_GT(child, 0);
    EXPECT_EQ(waitpid(child, &status, 0), child);
    return status;
}

/* The answer of an open of path: its error ("" for none) and the length it
 * says the file had before an update that did not finish. */
struct OpenSaid {
    std::string error, warning;
    int64_t unfinished = -1;
    int32_t pages = 0;
};

OpenSaid open_said(const std::string &path, bool cut_back)
{
    WorkerHarness worker;
    WorkerRequest *open = worker.push_open(1, path);
    open->cut_back = cut_back;
    worker.quit();
    auto opens = worker.results_of(WORKER_RESULT_OPEN);
    if (opens.size() != 1)
        return {};
    return {str(opens[0]->error), str(opens[0]->warning), opens[0]->unfinished_append,
            opens[0]->page_count};
}

} // namespace

/* A save that adds an update to the end of the file, killed after each step
 * of bytes of the update the engine wrote (2 KiB of a watermark's update of
 * some 25 KiB, 128 bytes of an ink note's of some 600) and once the whole
 * update was on the disk:
 * the next open tells an update that did not finish and offers to put the
 * file back, and putting it back gives the former bytes exactly; a finished
 * update is not told of, and no note stays behind it. */
TEST(OwnFile, AnAppendKilledAtEachWriteIsToldAtTheNextOpenAndPutBackExactly)
{
    const struct {
        Write write;
        int64_t step;
    } saves[] = {{Write::watermark, 2048}, {Write::annotation, 128}};
    for (auto [write, step] : saves) {
        bool reached_the_end = false;
        int put_back = 0; /* kills that left part of an update, put back */
        for (int k = 0; !reached_the_end; k++) {
            SCOPED_TRACE(std::string(name_of(write)) + ", killed after step " +
                         std::to_string(k));
            ASSERT_LT(k, 200) << "the update never ends";
            Scratch scratch("append-kill");
            std::string path = the_document(scratch, false);
            const std::string former = fixture_read_file(path);

            int status = append_in_a_child(write, path, {(int64_t)former.size() + k * step, false});
            bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
                << "the child ended with status " << status;
            const std::string left = fixture_read_file(path);
            ASSERT_EQ(left.compare(0, former.size(), former), 0) << "the former bytes first";

            OpenSaid said = open_said(path, false);
            if (completed) {
                /* The whole update went in: nothing to tell. */
                reached_the_end = true;
                printf("%s: an update of %zu bytes\n", name_of(write),
                       left.size() - former.size());
                EXPECT_GT(left.size(), former.size());
                EXPECT_EQ(said.unfinished, 0);
                EXPECT_EQ(said.error, "");
                EXPECT_EQ(said.pages, 40);
                break;
            }
            if (left.size() == former.size()) {
                EXPECT_EQ(said.unfinished, 0) << "nothing was added";
                continue;
            }
            EXPECT_EQ(said.unfinished, (int64_t)former.size());
            /* Told again until it is put back. */
            EXPECT_EQ(open_said(path, false).unfinished, (int64_t)former.size());

            /* Every other time another program adds a line after the cut
             * update: Put Back keeps that too, with the update's bytes. */
            std::string before_put_back = left;
            if (k % 2) {
                const std::string line = "% a line another program added\n";
                FILE *other = fopen(path.c_str(), "ab");
                ASSERT_NE(other, nullptr);
                ASSERT_EQ(fwrite(line.data(), 1, line.size(), other), line.size());
                ASSERT_EQ(fclose(other), 0);
                before_put_back += line;
            }
            OpenSaid back = open_said(path, true);
            EXPECT_EQ(back.warning, "doc.pdf was put back; what followed its former end is "
                                    "kept in doc.pdf.cut-off");
            EXPECT_EQ(back.error, "");
            EXPECT_EQ(back.pages, 40);
            EXPECT_EQ(back.unfinished, 0) << "put back: nothing more to tell";
            const std::string now = fixture_read_file(path);
            EXPECT_EQ(now.size(), former.size());
            EXPECT_EQ(sha256_of(now), sha256_of(former));
            EXPECT_TRUE(now + fixture_read_file(path + ".cut-off") == before_put_back)
                << "nothing lost";
            GStatBuf doc_st, kept_st;
            ASSERT_EQ(g_stat(path.c_str(), &doc_st), 0);
            ASSERT_EQ(g_stat((path + ".cut-off").c_str(), &kept_st), 0);
            EXPECT_EQ(kept_st.st_mode & 0777, (doc_st.st_mode & 0444) | 0200)
                << "as readable as the document, no more";
            PdfProbe probe = pdf_probe(path);
            EXPECT_EQ(probe.pages, 40);
            EXPECT_FALSE(probe.repaired);
            put_back++;
        }
        printf("%s: %d kills left part of an update, each told and put back\n", name_of(write),
               put_back);
        EXPECT_GT(put_back, 0);

        /* Killed once the whole update is on the disk, before the save ends:
         * a finished update, not one to take back. */
        Scratch scratch("append-kill-synced");
        std::string path = the_document(scratch, false);
        const std::string former = fixture_read_file(path);
        int status = append_in_a_child(write, path, {-1, true});
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_GT(fixture_read_file(path).size(), former.size());
        OpenSaid said = open_said(path, false);
        EXPECT_EQ(said.unfinished, 0);
        EXPECT_EQ(said.error, "");
        EXPECT_EQ(said.pages, 40);
        /* Asked to put back all the same: it is no longer as a cut save left it. */
        OpenSaid back = open_said(path, true);
        EXPECT_NE(back.warning, "");
        EXPECT_GT(fixture_read_file(path).size(), former.size());

        /* The note the killed save left on the file goes when the file is
         * opened, before it is stamped: the document opened saves. */
        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, write, path, "");
        worker.quit();
        EXPECT_EQ(answer_of(worker).error, "");
    }
}

/* Another user, whom an access list lets write the file, is killed while
 * its save adds an update to the end: the owner's next open is told of it
 * (the note is on the file, not in the writer's own folders), and Put Back
 * gives the former bytes exactly, what it cut kept beside the file for the
 * owner. */
TEST(OwnFile, AnotherUsersKilledAppendIsToldToTheOwnerWhoPutsTheFileBack)
{
    SharedFolder shared;
    if (std::string why = why_no_other_owner(shared); !why.empty())
        GTEST_SKIP() << why;
    std::string dir =
        shared.folder("append-of-another-user", other_owner, other_owners_group, 0755);
    std::string path = the_document(dir + "/doc.pdf", false);
    ASSERT_EQ(chown(path.c_str(), other_owner, other_owners_group), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    std::string acl = access_list(6, unprivileged_uid, 6, 4, 6, 4);
    if (setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no access lists on this file system: " << g_strerror(errno);
    const std::string former = fixture_read_file(path);

    int status = append_in_a_child(Write::annotation, path, {(int64_t)former.size() + 256, false},
                                   unprivileged_uid, unprivileged_gid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    ASSERT_GT(fixture_read_file(path).size(), former.size());

    auto as_owner = [&](bool cut_back) {
        return answer_from_child(
            [&] {
                OpenSaid said = open_said(path, cut_back);
                return said.error + "|" + said.warning + "|" + std::to_string(said.unfinished);
            },
            other_owner, other_owners_group);
    };
    EXPECT_EQ(as_owner(false), "||" + std::to_string(former.size()));
    EXPECT_EQ(as_owner(true),
              "|doc.pdf was put back; what followed its former end is kept in doc.pdf.cut-off|0");
    EXPECT_EQ(sha256_of(fixture_read_file(path)), sha256_of(former));
    GStatBuf kept;
    ASSERT_EQ(g_stat((path + ".cut-off").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_uid, other_owner);
    EXPECT_EQ(kept.st_mode & 0777, 0644u);
}

/* On a file system that keeps no extended attributes (ramfs), the note of
 * an append goes to the writer's state folder instead: the writer is still
 * told of its killed append and puts the file back exactly. */
TEST(OwnFile, WithoutAttributesAKilledAppendIsStillToldToItsWriter)
{
    std::string dir = fixture_path("append-on-ramfs");
    g_mkdir_with_parents(dir.c_str(), 0755);
    if (mount("ramfs", dir.c_str(), "ramfs", 0, "mode=0755") != 0)
        GTEST_SKIP() << "no ramfs could be mounted: " << g_strerror(errno);
    std::string path = the_document(dir + "/doc.pdf", false);
    const std::string former = fixture_read_file(path);
    if (setxattr(path.c_str(), "user.probe", "1", 1, 0) == 0 || errno != EOPNOTSUPP) {
        umount(dir.c_str());
        GTEST_SKIP() << "this ramfs keeps attributes";
    }
    int status = append_in_a_child(Write::annotation, path, {(int64_t)former.size() + 256, false});
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(open_said(path, false).unfinished, (int64_t)former.size());
    EXPECT_EQ(open_said(path, true).unfinished, 0);
    EXPECT_EQ(sha256_of(fixture_read_file(path)), sha256_of(former));
    EXPECT_EQ(umount(dir.c_str()), 0);
}

/* Put Back writes the file as every other write does: a file without any
 * write permission is refused, also to root, and left whole. */
TEST(OwnFile, PutBackRefusesAReadOnlyFileAlsoToRoot)
{
    Scratch scratch("put-back-read-only");
    std::string path = the_document(scratch, false);
    const std::string former = fixture_read_file(path);
    {
        int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(file_append_note(file_stamp_of_fd(fd), fd, (int64_t)former.size()));
        const std::string part = "\n9 0 obj\n<< /Type /Annot /Subtype /Ink /Rect [0 0 10";
        ASSERT_EQ(pwrite(fd, part.data(), part.size(), (off_t)former.size()),
                  (ssize_t)part.size());
        close(fd);
    }
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    const std::string left = fixture_read_file(path);

    OpenSaid back = open_said(path, true);
    EXPECT_NE(back.warning.find("doc.pdf"), std::string::npos) << back.warning;
    EXPECT_NE(back.warning.find("read-only"), std::string::npos) << back.warning;
    EXPECT_EQ(back.unfinished, (int64_t)former.size()) << "still to be put back";
    EXPECT_TRUE(fixture_read_file(path) == left) << "untouched";
    EXPECT_FALSE(file_present((path + ".cut-off").c_str()));
}

namespace {

/* The copies of a document, each written over a file already there. */
constexpr Write copy_writes[] = {Write::password_copy, Write::optimize_copy,
                                 Write::annotation_copy};

} // namespace

/* A copy written over a file that has a second name, or over a file of
 * another user who lets this one write it: the file keeps its inode, owner,
 * group and mode, and every name of it shows the copy. */
TEST(OwnFile, ACopyOverALinkedFileOrAnotherUsersFileGoesIntoThatFile)
{
    for (Write write : copy_writes) {
        SCOPED_TRACE(std::string("linked, ") + (write == Write::annotation_copy
                                                     ? "annotation to a copy"
                                                     : name_of(write)));
        Scratch scratch("copy-over-link");
        std::string path = the_document(scratch, false);
        std::string copy = scratch.path("copy.pdf");
        fixture_write_file(copy, "the former copy");
        g_mkdir(scratch.path("elsewhere").c_str(), 0755);
        std::string other = scratch.path("elsewhere/other-name.pdf");
        ASSERT_EQ(::link(copy.c_str(), other.c_str()), 0);
        ASSERT_EQ(chmod(copy.c_str(), 0640), 0);
        GStatBuf before;
        ASSERT_EQ(g_stat(copy.c_str(), &before), 0);

        Answer a = open_and_write(write, path, copy);
        ASSERT_TRUE(a.came);
        EXPECT_EQ(a.error, "");
        GStatBuf now, other_now;
        ASSERT_EQ(g_stat(copy.c_str(), &now), 0);
        ASSERT_EQ(g_stat(other.c_str(), &other_now), 0);
        EXPECT_EQ(now.st_ino, before.st_ino);
        EXPECT_EQ(other_now.st_ino, before.st_ino) << "the other name still names the file";
        EXPECT_EQ(now.st_nlink, 2u);
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_TRUE(fixture_read_file(other) == fixture_read_file(copy));
        PdfProbe probe = pdf_probe(other, "secret");
        EXPECT_EQ(probe.pages, 40);
        EXPECT_FALSE(probe.repaired);
        EXPECT_EQ(side_files(scratch.dir()), std::vector<std::string>());
    }

    if (!as_root())
        GTEST_SKIP() << "files of another user are made as root";
    SharedFolder shared;
    if (!shared.reachable())
        GTEST_SKIP() << "no folder the unprivileged user can reach";
    constexpr uid_t owner = 1000;
    constexpr gid_t shared_group = 4242;
    for (Write write : copy_writes) {
        SCOPED_TRACE(std::string("another user's, ") + (write == Write::annotation_copy
                                                             ? "annotation to a copy"
                                                             : name_of(write)));
        /* The folder is the writer's: its copy could take the file's name. */
        std::string dir = shared.folder("theirs-" + std::to_string((int)write),
                                        unprivileged_uid, unprivileged_gid, 0755);
        std::string path = the_document(dir + "/doc.pdf", false);
        std::string copy = dir + "/copy.pdf";
        fixture_write_file(copy, "the owner's file");
        ASSERT_EQ(chown(copy.c_str(), owner, shared_group), 0);
        ASSERT_EQ(chmod(copy.c_str(), 0664), 0);
        GStatBuf before;
        ASSERT_EQ(g_stat(copy.c_str(), &before), 0);

        Answer a = write_as_user(write, path, {shared_group}, copy);
        ASSERT_TRUE(a.came) << a.error;
        EXPECT_EQ(a.error, "");
        GStatBuf now;
        ASSERT_EQ(g_stat(copy.c_str(), &now), 0);
        EXPECT_EQ(now.st_uid, owner);
        EXPECT_EQ(now.st_gid, shared_group);
        EXPECT_EQ(now.st_mode, before.st_mode);
        EXPECT_EQ(now.st_ino, before.st_ino);
        PdfProbe probe = pdf_probe(copy, "secret");
        EXPECT_EQ(probe.pages, 40);
        EXPECT_FALSE(probe.repaired);
        EXPECT_EQ(side_files(dir), std::vector<std::string>());
    }
}

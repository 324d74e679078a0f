/* Every write to a user's file through a real worker, with the fault made on a
 * real file system: a full disk (a small tmpfs of the test's own where the
 * process may mount one, else a file size limit), a disk that cannot be
 * written, and the document's file replaced, written over or deleted while
 * it is open. Afterwards the user's files hold what they held, no side file
 * is left, and the answer says why in a sentence naming the file. */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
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
            break;
        default:
            break;
        }
    }
    return a;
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
    enum class Change { replaced, overwritten, deleted };
    struct ChangeCase {
        const char *name;
        Change change;
    } changes[] = {
        {"replaced", Change::replaced},
        {"overwritten", Change::overwritten},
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
            if (w.to_copy && c.change != Change::overwritten) {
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

    /* A finished copy that replaces no file gets what the umask gives, within
     * the permission bits of its source. */
    struct Case {
        mode_t source, mask, expected;
    } cases[] = {{0644, 027, 0640}, {0600, 022, 0600}, {0640, 002, 0640}};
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
        }
    }
}

/* Replacing an open document's file through a temporary copy, with a failure
 * injected at each file step or the process killed at it, and reopening after
 * a change in place. */
#include <gtest/gtest.h>

#include <errno.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "common/file_backups.h"
#include "common/file_write.h"
#include "worker/own_file_writes.h"
#include "worker/pdf_probe.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

/* Where the injected faults strike. */
struct Faults {
    bool write = false;            /* the copy's write raises after a partial file */
    enum { none, removed, replaced, overwritten } original = none; /* once the copy is written */
    unsigned failing_renames = 0;  /* bit n: the rename call n (from 0) fails */
    unsigned failing_copies = 0;   /* bit n: the copy call n (from 0) fails, half done */
    bool keep_sides = false;       /* removing a side file fails */
    bool append_to_other_name = false; /* a line goes on the file's end through its other
                                          name once the first copy is done */
    bool no_metadata = false;      /* the copy cannot take the file's metadata */
};

Faults faults;
int rename_calls, copy_calls;
std::string original;   /* the document's file */
std::string other_name; /* another hard link to it */
constexpr char appended[] = "% a line another program added\n";

/* Puts a document of three pages at path: written into the file there (the
 * same inode), or as a new file moved over it. */
void fixture_replace_with_other(const std::string &path, bool in_place)
{
    std::string other = fixture_read_file(fixture_pdf("replace-other.pdf", 3, 300, 300));
    if (in_place) {
        fixture_write_in_place(path, other);
        return;
    }
    std::string moved = path + ".other";
    fixture_write_file(moved, other);
    g_rename(moved.c_str(), path.c_str());
}

void faulty_write(fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                  const pdf_write_options *opts)
{
    if (faults.write) {
        fz_write_string(ctx, out, "%PDF-1.7\n% cut short");
        fz_throw(ctx, FZ_ERROR_SYSTEM, "injected write failure");
    }
    pdf_write_document(ctx, doc, out, opts);
    if (faults.original == Faults::removed)
        g_unlink(original.c_str());
    else if (faults.original != Faults::none)
        fixture_replace_with_other(original, faults.original == Faults::overwritten);
}

int faulty_rename(const char *from, const char *to)
{
    if (faults.failing_renames & (1u << rename_calls++)) {
        errno = EACCES;
        return -1;
    }
    return g_rename(from, to);
}

int faulty_unlink(const char *path)
{
    if (faults.keep_sides) {
        errno = EACCES;
        return -1;
    }
    return g_unlink(path);
}

/* The whole content of the open file fd. */
std::string content_of(int fd)
{
    std::string content;
    char buf[64 * 1024];
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, (off_t)content.size())) > 0;)
        content.append(buf, (size_t)n);
    return content;
}

/* Puts the first half of the content of the open file in into the open file
 * out, in place of what it held. */
void copy_half(int in, int out)
{
    std::string content = content_of(in);
    EXPECT_EQ(ftruncate(out, 0), 0);
    size_t half = content.size() / 2;
    EXPECT_EQ(pwrite(out, content.data(), half, 0), (ssize_t)half);
}

int faulty_copy(int in, int out)
{
    int call = copy_calls++;
    if (faults.failing_copies & (1u << call)) {
        copy_half(in, out);
        return ENOSPC;
    }
    int err = file_copy_fd(in, out);
    if (faults.append_to_other_name && call == 0) {
        FILE *file = g_fopen(other_name.c_str(), "ab");
        EXPECT_NE(file, nullptr);
        if (file) {
            fputs(appended, file);
            fclose(file);
        }
    }
    return err;
}

int faulty_metadata(int fd, const char *from, const struct stat *st)
{
    if (faults.no_metadata)
        return EPERM;
    return file_take_metadata(fd, from, st);
}

constexpr WorkerFileSteps faulty_steps = {faulty_write, faulty_rename, faulty_unlink,
                                          faulty_copy, faulty_metadata};

/* Appends a blank page of the given size to the document in memory; raises
 * like the engine. */
void append_blank_page(fz_context *ctx, pdf_document *pdf, float width, float height)
{
    pdf_obj *volatile resources = nullptr, *volatile page = nullptr;
    fz_buffer *volatile contents = nullptr;
    fz_try(ctx)
    {
        resources = pdf_new_dict(ctx, pdf, 1);
        contents = fz_new_buffer(ctx, 1);
        page = pdf_add_page(ctx, pdf, fz_make_rect(0, 0, width, height), 0, resources, contents);
        pdf_insert_page(ctx, pdf, -1, page);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, page);
        fz_drop_buffer(ctx, contents);
        pdf_drop_obj(ctx, resources);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

/* The caller of a full rewrite, as a save of a repaired file would be: adds a
 * blank page to the document in memory, so the new content has one page more
 * than the old, and posts its SAVE result after the replacement. */
void save_with_a_new_page(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    pdf_document *pdf = pdf_specifics(ctx, doc);
    fz_try(ctx) append_blank_page(ctx, pdf, 200, 200);
    fz_catch(ctx) fz_report_error(ctx);

    WorkerResult *result = worker_result_new(WORKER_RESULT_SAVE, request->doc_id);
    g_autofree char *path = g_strdup(worker_doc_entry(request->doc_id)->path);
    worker_rewrite_in_full(request->doc_id, path, doc, pdf, result);
    worker_post_result(result);
}

/* The caller of a reopen after a change in place: appends a page with an
 * incremental save to the document's own file. */
void save_in_place(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    pdf_document *pdf = pdf_specifics(ctx, doc);
    g_autofree char *path = g_strdup(worker_doc_entry(request->doc_id)->path);
    const char *file = path;
    fz_try(ctx)
    {
        append_blank_page(ctx, pdf, 300, 100);
        pdf_write_options opts = pdf_default_write_options;
        opts.do_incremental = 1;
        pdf_save_document(ctx, pdf, file, &opts);
    }
    fz_catch(ctx) fz_report_error(ctx);
    worker_reopen(request->doc_id, path, doc);
}

/* Test seams in place for one test, taken out again whatever happens. */
struct Seams {
    Seams()
    {
        faults = Faults{};
        rename_calls = copy_calls = 0;
        worker_set_file_steps(&faulty_steps);
        worker_set_kind_handler(SAVE_ANNOTATIONS, save_with_a_new_page);
        worker_set_kind_handler(SAVE_SOURCE, save_in_place);
    }
    ~Seams()
    {
        worker_set_file_steps(nullptr);
        worker_set_kind_handler(SAVE_ANNOTATIONS, nullptr);
        worker_set_kind_handler(SAVE_SOURCE, nullptr);
    }
};

bool exists(const std::string &path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

WorkerRequest *push_render(WorkerHarness &worker, int32_t doc_id)
{
    WorkerRequest *render = worker.push(RENDER, doc_id);
    render->zoom = 1;
    render->generation = 5;
    return render;
}

std::string str(const char *s)
{
    return s ? s : "<null>";
}

} // namespace

TEST(ReplaceViaTemp, EveryOutcomeKeepsOneCopyOfEachContent)
{
    constexpr int OLD = 1, NEW = 2, OTHER = 3, GONE = -1; /* page counts */
    struct Case {
        const char *name;
        Faults faults;
        bool linked;         /* the file has a second hard link */
        int at_path;         /* what the file at path holds afterwards */
        int sides;           /* side files left beside it */
        const char *error;   /* the start of the caller's error, or null */
        int reopened_pages;  /* the reopen's page count; -2: it failed; 0: either */
    } cases[] = {
        {"success", {}, false, NEW, 0, nullptr, NEW},
        {"success, linked", {}, true, NEW, 0, nullptr, NEW},
        {"write", {.write = true}, false, OLD, 0, "unable to write replace-", OLD},
        {"rename", {.failing_renames = 1u << 0}, false, OLD, 0,
         "you do not have permission to write replace-", OLD},
        {"rename, copy not removed", {.failing_renames = 1u << 0, .keep_sides = true}, false,
         OLD, 1, "you do not have permission to write replace-", OLD},
        {"removed while written", {.original = Faults::removed}, false, GONE, 0,
         "replace-", -2},
        {"replaced while written", {.original = Faults::replaced}, false, OTHER, 0,
         "replace-", OTHER},
        {"overwritten while written", {.original = Faults::overwritten}, false, OTHER, 0,
         "replace-", OTHER},
        {"overwritten while written, linked", {.original = Faults::overwritten}, true, OTHER, 0,
         "replace-", OTHER},
        {"backup of the linked file", {.failing_copies = 1u << 0}, true, OLD, 0,
         "there is not enough space on the disk to write replace-", OLD},
        {"changed through its other name during the backup", {.append_to_other_name = true},
         true, OLD, 0, "replace-", OLD},
        {"copy into the linked file", {.failing_copies = 1u << 1}, true, OLD, 0,
         "there is not enough space on the disk to write replace-", OLD},
        {"copy and its undoing", {.failing_copies = 1u << 1 | 1u << 2}, true, GONE, 2,
         "unable to replace the original file: its former content is in", 0},
        {"success, linked, side files not removed", {.keep_sides = true}, true, NEW, 2, nullptr,
         NEW},
        {"metadata not taken by the copy", {.no_metadata = true}, false, NEW, 0, nullptr, NEW},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        std::string path = fixture_pdf("replace-" + std::to_string(i) + ".pdf", 1, 300, 300);
        std::string link = path + "-link.pdf";
        g_unlink(link.c_str());
        if (c.linked) {
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
        }
        other_name = link;
        GStatBuf before;
        ASSERT_EQ(g_stat(path.c_str(), &before), 0);
        /* The new content goes into the file's own inode, or a copy takes
         * its name. */
        bool in_place = c.linked || c.faults.no_metadata;
        /* Files of the user's that look like side files are not touched. */
        std::string own_tmp = path + ".zuzodezur-tmp";
        fixture_write_file(own_tmp, "mine");
        original = path;

        Seams seams;
        faults = c.faults;
        WorkerHarness worker;
        worker.push_open(1, path);
        worker.push(SAVE_ANNOTATIONS, 1);
        push_render(worker, 1);
        worker.quit();

        /* The files: the former or the new content, whole, or both beside. */
        auto pages_of = [](const std::string &file) {
            return exists(file) ? pdf_probe(file).pages : GONE;
        };
        if (c.at_path == GONE && c.sides == 2) {
            EXPECT_NE(pages_of(path), NEW) << "cut short";
        } else {
            EXPECT_EQ(pages_of(path), c.at_path);
        }
        if (c.linked && c.at_path != GONE) {
            EXPECT_EQ(fixture_read_file(link), fixture_read_file(path));
        }
        if (c.at_path == NEW) {
            GStatBuf after;
            ASSERT_EQ(g_stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino == before.st_ino, in_place);
        }
        if (c.faults.append_to_other_name) {
            std::string now = fixture_read_file(path);
            EXPECT_TRUE(g_str_has_suffix(now.c_str(), appended)) << "the change is kept";
        }
        EXPECT_EQ(fixture_read_file(own_tmp), "mine");
        g_auto(GStrv) sides = file_list_sides(path.c_str());
        EXPECT_EQ(sides ? (int)g_strv_length(sides) : 0, c.sides);

        auto saves = worker.results_of(WORKER_RESULT_SAVE);
        ASSERT_EQ(saves.size(), 1u);
        const WorkerResult *save = saves[0];
        if (c.error) {
            ASSERT_NE(save->error, nullptr);
            EXPECT_TRUE(g_str_has_prefix(save->error, c.error)) << save->error;
            EXPECT_EQ(save->offer_save_as, 1);
            for (int s = 0; sides && sides[s]; s++) {
                EXPECT_NE(std::string(save->error).find(sides[s]), std::string::npos)
                    << "names the side file left: " << save->error;
            }
        } else {
            /* Side files a save that took left are named beside no error. */
            EXPECT_EQ(save->error, nullptr) << save->error;
            EXPECT_EQ(save->offer_save_as, 0);
            std::string warning = str(save->warning);
            EXPECT_EQ(sides != nullptr, save->warning != nullptr) << warning;
            if (sides) {
                EXPECT_TRUE(g_str_has_prefix(warning.c_str(), "replace-")) << warning;
                EXPECT_NE(warning.find(".pdf was saved, but "), std::string::npos) << warning;
            }
            for (int s = 0; sides && sides[s]; s++) {
                EXPECT_NE(warning.find(sides[s]), std::string::npos)
                    << "names the side file left: " << warning;
            }
        }
        /* A backup left stays recorded for every name of the file; no
         * other record stays. */
        g_autofree char *recorded = file_backup_recorded(link.c_str());
        if (c.linked && c.sides == 2) {
            ASSERT_NE(recorded, nullptr);
            EXPECT_NE(strstr(recorded, "-bak-"), nullptr) << recorded;
            std::string said = c.error ? str(save->error) : str(save->warning);
            EXPECT_NE(said.find(recorded), std::string::npos) << said;
        } else {
            EXPECT_EQ(recorded, nullptr) << recorded;
        }
        if (c.faults.original != Faults::none || c.faults.append_to_other_name) {
            EXPECT_NE(str(save->error).find("changed on disk while it was being saved"),
                      std::string::npos)
                << str(save->error);
        }

        /* The initial open, the reopen, the caller's answer, the render. */
        std::vector<WorkerResultKind> order;
        for (const WorkerResult *r : worker.results())
            if (r->kind != WORKER_RESULT_OPEN_PROGRESS)
                order.push_back(r->kind);
        EXPECT_EQ(order, (std::vector<WorkerResultKind>{WORKER_RESULT_OPEN, WORKER_RESULT_OPEN,
                                                        WORKER_RESULT_SAVE,
                                                        WORKER_RESULT_RENDER}));
        const auto &opens = worker.results_of(WORKER_RESULT_OPEN);
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_EQ(opens[1]->reopened, 1);
        if (c.reopened_pages == -2) {
            EXPECT_NE(opens[1]->error, nullptr);
        } else if (c.reopened_pages != 0) {
            EXPECT_EQ(opens[1]->error, nullptr) << str(opens[1]->error);
            EXPECT_EQ(opens[1]->page_count, c.reopened_pages);
        }
        for (int s = 0; sides && sides[s]; s++)
            g_unlink(sides[s]);
        g_unlink(own_tmp.c_str());
        g_unlink(link.c_str());
    }
}

TEST(ReplaceViaTemp, ReopenAfterAChangeInPlaceShowsTheNewState)
{
    std::string path = fixture_pdf("in-place.pdf", 2, 200, 200);
    Seams seams;
    WorkerHarness worker;
    worker.push_open(4, path);
    worker.push(SAVE_SOURCE, 4);
    WorkerRequest *render = push_render(worker, 4);
    render->page = 2; /* the new page */
    worker.quit();

    auto opens = worker.results_of(WORKER_RESULT_OPEN);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0]->page_count, 2);
    EXPECT_EQ(opens[1]->reopened, 1);
    EXPECT_EQ(opens[1]->error, nullptr) << str(opens[1]->error);
    ASSERT_EQ(opens[1]->page_count, 3);
    EXPECT_NEAR(opens[1]->widths[2], 300, 0.01);
    EXPECT_NEAR(opens[1]->heights[2], 100, 0.01);
    auto renders = worker.results_of(WORKER_RESULT_RENDER);
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0]->error, nullptr) << str(renders[0]->error);
    EXPECT_EQ(renders[0]->width, 300);
    EXPECT_EQ(pdf_probe(path).pages, 3);
}

namespace {

/* A child process that dies at one step of a save. The steps are counted as
 * the worker takes them; a write or a copy is a step to die before and
 * another to die half done. The label of each step taken goes down a pipe,
 * so the last one read is where the child died. */
struct Killing {
    int at = -1;       /* the step to die at, counted from 0 */
    int taken = 0;     /* steps taken so far */
    bool armed = true; /* steps are counted */
    int log = -1;      /* the pipe's end to write labels into */
    std::string path, snapshot; /* the document's file, and where it is kept when armed */
};
Killing killing;

bool dies_at(const char *label)
{
    if (!killing.armed)
        return false;
    std::string line = std::string(label) + "\n";
    if (write(killing.log, line.data(), line.size()) < 0)
        _exit(3);
    return killing.taken++ == killing.at;
}

[[noreturn]] void die()
{
    raise(SIGKILL);
    _exit(4);
}

/* The engine's output kept in memory: each write at its offset, over a file
 * that ends at end; put into the real output in part afterwards. */
struct Recorded {
    int64_t pos = 0, end = 0;
    std::vector<std::pair<int64_t, std::string>> writes;
};

void recorded_write(fz_context *, void *state, const void *data, size_t n)
{
    auto *r = (Recorded *)state;
    r->writes.emplace_back(r->pos, std::string((const char *)data, n));
    r->pos += (int64_t)n;
    r->end = std::max(r->end, r->pos);
}

void recorded_seek(fz_context *, void *state, int64_t offset, int whence)
{
    auto *r = (Recorded *)state;
    r->pos = offset + (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->pos : r->end);
}

int64_t recorded_tell(fz_context *, void *state)
{
    return ((Recorded *)state)->pos;
}

/* Puts what the engine writes into out up to half of what it adds to the
 * file (an incremental write copies the file as it read it, then appends),
 * flushed, and dies. */
[[noreturn]] void write_half_and_die(fz_context *ctx, pdf_document *doc, fz_output *out,
                                     const pdf_write_options *opts)
{
    static Recorded recorded;
    fz_output *volatile rec = nullptr;
    fz_try(ctx)
    {
        recorded.pos = fz_tell_output(ctx, out);
        fz_seek_output(ctx, out, 0, SEEK_END);
        int64_t former_end = recorded.end = fz_tell_output(ctx, out);
        fz_seek_output(ctx, out, recorded.pos, SEEK_SET);
        rec = fz_new_output(ctx, 0, &recorded, recorded_write, nullptr, nullptr);
        rec->seek = recorded_seek;
        rec->tell = recorded_tell;
        pdf_write_document(ctx, doc, rec, opts);
        fz_close_output(ctx, rec);
        int64_t cut = former_end + (recorded.end - former_end) / 2;
        for (const auto &[at, data] : recorded.writes) {
            if (at >= cut)
                continue;
            fz_seek_output(ctx, out, at, SEEK_SET);
            size_t n = (size_t)std::min<int64_t>(cut - at, (int64_t)data.size());
            fz_write_data(ctx, out, data.data(), n);
        }
        fz_flush_output(ctx, out);
    }
    fz_catch(ctx) _exit(5);
    die();
}

void killing_write(fz_context *ctx, pdf_document *doc, fz_output *out, const char *,
                   const pdf_write_options *opts)
{
    if (dies_at("write"))
        die();
    if (dies_at("half of write"))
        write_half_and_die(ctx, doc, out, opts);
    pdf_write_document(ctx, doc, out, opts);
}

int killing_rename(const char *from, const char *to)
{
    if (dies_at("rename"))
        die();
    return g_rename(from, to);
}

int killing_unlink(const char *path)
{
    if (dies_at("unlink"))
        die();
    return g_unlink(path);
}

int killing_copy(int in, int out)
{
    if (dies_at("copy"))
        die();
    if (dies_at("half of copy")) {
        copy_half(in, out);
        die();
    }
    return file_copy_fd(in, out);
}

constexpr WorkerFileSteps killing_steps = {killing_write, killing_rename, killing_unlink,
                                           killing_copy, file_take_metadata};

/* Between two saves, on the worker's thread: keeps the file as the first
 * save left it and starts counting steps. */
void arm_the_kill(const WorkerRequest *, fz_document *)
{
    fixture_write_file(killing.snapshot, fixture_read_file(killing.path));
    killing.armed = true;
}

struct KillCase {
    const char *name;
    Write write;
    bool repaired;        /* the document is repaired when opened */
    bool linked;          /* the file has a second hard link */
    bool second_save;     /* the save killed follows one that completed */
    const char *password; /* what the new content opens with */
    const char *reaches;  /* a step the kills reach: the save's last of the file */
};

/* The first error of a result other than an open ("" when none). */
std::string save_error(WorkerHarness &worker)
{
    for (const WorkerResult *r : worker.results())
        if (r->kind != WORKER_RESULT_OPEN && r->error)
            return r->error;
    return "";
}

/* Runs the case's saves in this process, dying at step at; ends the
 * process: 0 when every save answered without an error. */
[[noreturn]] void run_killed(const KillCase &c, const std::string &path,
                             const std::string &snapshot, int at, int log)
{
    killing = {at, 0, !c.second_save, log, path, snapshot};
    worker_set_file_steps(&killing_steps);
    worker_set_kind_handler(METADATA, arm_the_kill);
    WorkerHarness worker;
    worker.push_open(1, path);
    if (c.second_save) {
        push_write(worker, c.write, path, "");
        worker.push(METADATA, 1);
    }
    push_write(worker, c.write, path, "");
    worker.quit();
    _exit(save_error(worker).empty() ? 0 : 6);
}

/* Names one after another, "<null>" for none. */
std::string joined_names(const std::vector<std::string> &names)
{
    std::string all;
    for (const std::string &name : names)
        all += (all.empty() ? "" : ", ") + name;
    return all.empty() ? "<null>" : all;
}

bool starts_with(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

TEST(ReplaceViaTemp, AKillAtAnyStepLeavesTheFormerOrTheNewFileOrANamedBackup)
{
    const KillCase cases[] = {
        {"password in place", Write::password_in_place, false, false, false, "secret", "rename"},
        {"password in place, two links", Write::password_in_place, false, true, false, "secret",
         "half of copy"},
        {"optimize in place", Write::optimize_in_place, false, false, false, nullptr, "rename"},
        {"optimize in place, two links", Write::optimize_in_place, false, true, false, nullptr,
         "half of copy"},
        {"rewrite of a repaired file", Write::repaired_rewrite, true, false, false, nullptr,
         "rename"},
        {"rewrite of a repaired file, two links", Write::repaired_rewrite, true, true, false,
         nullptr, "half of copy"},
        {"second annotation save", Write::annotation, false, false, true, nullptr,
         "half of write"},
    };
    constexpr int PAGES = 40; /* the document's */
    for (const KillCase &c : cases) {
        std::string killed_at;
        for (int at = 0;; at++) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(at));
            ASSERT_LT(at, 20) << "the save never ends";
            Scratch scratch("kill");
            std::string path = the_document(scratch, c.repaired);
            /* The other name is in another folder. */
            std::string other = scratch.path("elsewhere/other-name.pdf");
            g_mkdir(scratch.path("elsewhere").c_str(), 0755);
            std::string snapshot = scratch.path("after-the-first-save.pdf");
            if (c.linked) {
                ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
            }
            std::string former = fixture_read_file(path);

            int log[2];
            ASSERT_EQ(pipe(log), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(log[0]);
                run_killed(c, path, snapshot, at, log[1]);
            }
            close(log[1]);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            std::string labels;
            char buf[256];
            for (ssize_t n; (n = read(log[0], buf, sizeof buf)) > 0;)
                labels.append(buf, (size_t)n);
            close(log[0]);
            bool completed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(completed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
                << "the child ended with status " << status;
            g_auto(GStrv) lines = g_strsplit(labels.c_str(), "\n", -1);
            guint count = g_strv_length(lines);
            std::string step = completed ? "none" : count >= 2 ? lines[count - 2] : "?";
            SCOPED_TRACE("killed at: " + step);
            if (c.second_save) {
                ASSERT_TRUE(exists(snapshot)) << "the first save ended";
                former = fixture_read_file(snapshot);
                EXPECT_EQ(pdf_probe(snapshot).annotations, 1);
            }

            /* The name holds the former content, or the new one whole. */
            ASSERT_TRUE(exists(path)) << "the document's name is empty";
            std::string now = fixture_read_file(path);
            PdfProbe probe = pdf_probe(path, c.password);
            std::optional<std::string> verdict = qpdf_check(path, c.password);
            bool sound = probe.pages == PAGES && !probe.repaired && verdict.value_or("") == "";
            bool held_former = now == former, held_new = false, cut_append = false;
            if (!c.second_save) {
                held_new = !held_former && sound;
            } else if (!held_former && starts_with(now, former) && sound) {
                /* An append cut short leaves the first save whole before
                 * it, read as it was. */
                held_new = probe.annotations == 2;
                held_former = cut_append = probe.annotations == 1;
            }
            if (completed) {
                EXPECT_TRUE(held_new) << "the save completed; qpdf: " << verdict.value_or("-");
            }
            if (c.linked) {
                GStatBuf st, ost;
                ASSERT_EQ(g_stat(path.c_str(), &st), 0);
                ASSERT_EQ(g_stat(other.c_str(), &ost), 0);
                EXPECT_EQ(st.st_ino, ost.st_ino) << "the other name still names the file";
            }

            /* Side files left: a backup holds the former content whole
             * (one cut short only beside the former content), and the next
             * open names every one. */
            g_auto(GStrv) sides = file_list_sides(path.c_str());
            bool backup = false;
            for (int s = 0; sides && sides[s]; s++) {
                if (strstr(sides[s], "-bak-") && fixture_read_file(sides[s]) == former) {
                    backup = true;
                } else if (strstr(sides[s], "-bak-")) {
                    EXPECT_TRUE(held_former) << "a backup cut short: " << sides[s];
                }
            }
            EXPECT_TRUE(held_former || held_new || backup)
                << "neither the former nor the new content, and no backup; qpdf: "
                << verdict.value_or("-") << "; pages " << probe.pages << ", repaired "
                << probe.repaired << ", annotations " << probe.annotations << ", size "
                << now.size() << " after " << former.size() << ", same start "
                << starts_with(now, former);

            /* An open under the other name, in its other folder, names a
             * backup that holds what the file no longer holds. */
            std::string left_elsewhere = "-";
            if (c.linked) {
                WorkerHarness by_other;
                WorkerRequest *open = by_other.push_open(1, other);
                open->password = c.password ? g_strdup(c.password) : nullptr;
                by_other.quit();
                auto opens = by_other.results_of(WORKER_RESULT_OPEN);
                ASSERT_EQ(opens.size(), 1u);
                left_elsewhere = joined_names(worker_named_sides(opens[0]));
                for (int s = 0; backup && !held_former && sides[s]; s++) {
                    if (strstr(sides[s], "-bak-")) {
                        EXPECT_NE(left_elsewhere.find(sides[s]), std::string::npos)
                            << "the open by " << other << " names " << sides[s]
                            << "; it said: " << left_elsewhere;
                    }
                }
            }
            if (completed) {
                g_autofree char *recorded = file_backup_recorded(path.c_str());
                EXPECT_EQ(recorded, nullptr) << "a completed save leaves no record";
            }

            /* The files left stand in the way of no later save. */
            WorkerHarness reopen;
            WorkerRequest *open = reopen.push_open(1, path);
            open->password = c.password ? g_strdup(c.password) : nullptr;
            if (held_former)
                push_write(reopen, c.write, path, "");
            reopen.quit();
            EXPECT_EQ(save_error(reopen), "");
            auto opens = reopen.results_of(WORKER_RESULT_OPEN);
            ASSERT_GE(opens.size(), 1u);
            std::string left = joined_names(worker_named_sides(opens[0]));
            for (int s = 0; sides && sides[s]; s++) {
                g_autofree char *base = g_path_get_basename(sides[s]);
                EXPECT_NE(left.find(base), std::string::npos)
                    << "the next open names " << base << "; it said: " << left;
            }
            if (!sides) {
                EXPECT_EQ(left, "<null>");
            }
            if (held_former || held_new) {
                EXPECT_EQ(opens[0]->error, nullptr) << str(opens[0]->error);
                EXPECT_EQ(opens[0]->page_count, PAGES);
            }
            printf("%s, killed at %s: %s%s%s%s\n", c.name, step.c_str(),
                   cut_append    ? "former content, part of an append after it"
                   : held_former ? "former content"
                   : held_new    ? "new content"
                                 : "neither",
                   backup ? ", backup" : "",
                   sides ? (", named at the next open: " + left).c_str() : "",
                   c.linked && sides ? ("; by the other name: " + left_elsewhere).c_str() : "");
            if (completed)
                break;
            killed_at += (killed_at.empty() ? "" : ", ") + step;
        }
        printf("%s: killed at %s\n", c.name, killed_at.c_str());
        EXPECT_NE(killed_at.find(c.reaches), std::string::npos) << c.name << ": " << killed_at;
    }
}

/* A backup that cannot be removed once the file holds the new content: the
 * save is done, and says so with the backup named; the edits it wrote are
 * not left pending in the view, so a later save does not write them again. */
TEST(ReplaceViaTemp, ABackupLeftAfterASaveThatTookIsNamedAndTheSaveDone)
{
    Scratch scratch("left-backup");
    std::string path = the_document(scratch, true);
    std::string other = scratch.path("other-name.pdf");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    faults = Faults{};
    faults.keep_sides = true;
    rename_calls = copy_calls = 0;
    worker_set_file_steps(&faulty_steps);
    WorkerHarness worker;
    worker.push_open(1, path);
    push_write(worker, Write::annotation, path, "");
    worker.quit();
    worker_set_file_steps(nullptr);

    auto saves = worker.results_of(WORKER_RESULT_SAVE);
    ASSERT_EQ(saves.size(), 1u);
    const WorkerResult *save = saves[0];
    EXPECT_EQ(save->error, nullptr) << save->error;
    EXPECT_EQ(save->offer_save_as, 0);
    EXPECT_EQ(save->saved_in_place, 1);
    EXPECT_EQ(save->kept_ink_count, 0) << "nothing stays pending";
    std::string warning = str(save->warning);
    EXPECT_TRUE(g_str_has_prefix(warning.c_str(), "doc.pdf was saved, but ")) << warning;
    g_auto(GStrv) sides = file_list_sides(path.c_str());
    bool named_backup = false;
    for (int s = 0; sides && sides[s]; s++) {
        EXPECT_NE(warning.find(sides[s]), std::string::npos) << warning;
        named_backup = named_backup || strstr(sides[s], "-bak-");
    }
    EXPECT_TRUE(named_backup) << warning;
    EXPECT_EQ(pdf_probe(path).annotations, 1);
    EXPECT_EQ(pdf_probe(other).annotations, 1);
}

namespace {

int failing_sync(int)
{
    errno = EIO;
    return -1;
}

int failing_folder_sync(const char *)
{
    return EIO;
}

/* Appends part of an update to the file, then raises. */
void write_part_then_fail(fz_context *ctx, pdf_document *, fz_output *out, const char *,
                          const pdf_write_options *)
{
    fz_seek_output(ctx, out, 0, SEEK_END);
    fz_write_string(ctx, out, "\n41 0 obj\n<< /Cut");
    fz_flush_output(ctx, out);
    fz_throw(ctx, FZ_ERROR_SYSTEM, "injected write failure");
}

} // namespace

/* A sync that fails is reported with what the file holds: the new content,
 * renamed into place, whose folder could not be synced (the save is done, a
 * warning says so; a copy is not to be relied on); or the former one, put
 * back byte for byte after a failed append, whose sync failed. */
TEST(ReplaceViaTemp, AFailedSyncIsReportedWithWhatTheFileHolds)
{
    const char *unconfirmed = "was written, but the disk did not confirm that it was stored "
                              "(Input/output error)";
    const char *put_back = "; the file was put back as it was, but the disk did not confirm "
                           "that it was stored (Input/output error)";
    struct Case {
        const char *name;
        Write write;
        bool repaired;
        bool append_fails; /* else the folder's sync after the rename fails */
    } cases[] = {
        {"password in place", Write::password_in_place, false, false},
        {"optimize in place", Write::optimize_in_place, false, false},
        {"rewrite of a repaired file", Write::repaired_rewrite, true, false},
        {"annotation save, repaired file", Write::annotation, true, false},
        {"password to a copy", Write::password_copy, false, false},
        {"annotation to a copy", Write::annotation_copy, false, false},
        {"annotation save, append taken back", Write::annotation, false, true},
        {"source save, append taken back", Write::source, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch("sync");
        std::string path = the_document(scratch, c.repaired);
        std::string copy = scratch.path("copy.pdf");
        std::string before = fixture_read_file(path);
        bool to_copy = c.write == Write::password_copy || c.write == Write::annotation_copy;

        WorkerFileSteps steps = worker_file_steps();
        if (c.append_fails) {
            steps.write = write_part_then_fail;
            steps.sync = failing_sync;
        } else {
            steps.sync_folder = failing_folder_sync;
        }
        worker_set_file_steps(&steps);
        WorkerHarness worker;
        worker.push_open(1, path);
        push_write(worker, c.write, path, copy);
        worker.quit();
        worker_set_file_steps(nullptr);

        std::string error = save_error(worker);
        g_auto(GStrv) sides = file_list_sides(path.c_str());
        EXPECT_EQ(sides, nullptr);
        if (c.append_fails) {
            EXPECT_EQ(error, "unable to write doc.pdf in " + scratch.dir() +
                                 " (injected write failure)" + put_back);
            EXPECT_TRUE(fixture_read_file(path) == before) << "put back byte for byte";
            continue;
        }
        std::string written = to_copy ? copy : path;
        g_autofree char *base = g_path_get_basename(written.c_str());
        std::string sentence = std::string(base) + " in " + scratch.dir() + " " + unconfirmed +
                               ": a power cut or a system failure may still undo it";
        EXPECT_EQ(pdf_probe(written, "secret").pages, 40);
        if (to_copy) {
            /* A new copy that may not outlast a power cut is no copy to
             * rely on. */
            EXPECT_EQ(error, sentence);
            continue;
        }
        /* The document's own file took the write: done, with a warning. */
        EXPECT_EQ(error, "");
        std::string warning;
        for (const WorkerResult *r : worker.results())
            if (r->kind != WORKER_RESULT_OPEN && r->warning)
                warning = r->warning;
        EXPECT_EQ(warning, sentence);
        EXPECT_FALSE(fixture_read_file(path) == before) << "the file took the new content";
        for (const WorkerResult *r : worker.results_of(WORKER_RESULT_SAVE)) {
            /* The edit is in the file: none stays pending to be written a
             * second time. */
            EXPECT_EQ(r->saved_in_place, 1);
            EXPECT_EQ(r->kept_ink_count, 0);
        }
    }
}

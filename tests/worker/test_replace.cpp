/* Replacing an open document's file through a temporary copy, with a failure
 * injected at each file step, and reopening after a change in place. */
#include <gtest/gtest.h>

#include <errno.h>
#include <glib/gstdio.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "worker/pdf_probe.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

/* Where the injected faults strike. */
struct Faults {
    bool write = false;                /* the copy's write raises after a partial file */
    bool remove_original = false;      /* the document's file vanishes once the copy is written */
    unsigned failing_renames = 0;      /* bit n: the rename call n (from 0) fails */
    bool keep_backup = false;          /* deleting the backup fails */
};

Faults faults;
int rename_calls;

void faulty_write(fz_context *ctx, pdf_document *doc, const char *path,
                  const pdf_write_options *opts)
{
    if (faults.write) {
        g_file_set_contents(path, "%PDF-1.7\n% cut short", -1, nullptr);
        fz_throw(ctx, FZ_ERROR_SYSTEM, "injected write failure");
    }
    pdf_save_document(ctx, doc, path, opts);
    if (faults.remove_original) {
        g_autofree char *original = g_strndup(path, strlen(path) - strlen(".zuzodezur-tmp"));
        g_unlink(original);
    }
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
    if (faults.keep_backup && g_str_has_suffix(path, ".zuzodezur-bak")) {
        errno = EACCES;
        return -1;
    }
    return g_unlink(path);
}

constexpr WorkerFileSteps faulty_steps = {faulty_write, faulty_rename, faulty_unlink};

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
    worker_rewrite_via_temp(request->doc_id, path, doc, pdf, result);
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
        rename_calls = 0;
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
    constexpr int OLD = 1, NEW = 2, GONE = -1; /* page counts: the old file has one page */
    struct Case {
        const char *name;
        Faults faults;
        bool stale_backup;   /* a backup of an earlier failure lies beside the file */
        int at_path;         /* what the file at path holds afterwards */
        int in_temp, in_backup; /* the side files left (GONE: none) */
        const char *error;   /* the start of the caller's error, or null */
        bool error_names_sides;
        int offer_save_as;
        int reopened_pages;  /* the reopen's page count; GONE: no reopen, -2: it failed */
    } cases[] = {
        {"success", {}, false, NEW, GONE, GONE, nullptr, false, 0, NEW},
        {"write", {.write = true}, false, OLD, GONE, GONE,
         "unable to write replace-1.pdf in ", false, 1, GONE},
        {"first rename", {.failing_renames = 1u << 0}, false, OLD, GONE, GONE,
         "you do not have permission to write replace-2.pdf in ", false, 1, OLD},
        {"second rename", {.failing_renames = 1u << 1}, false, OLD, GONE, GONE,
         "you do not have permission to write replace-3.pdf in ", false, 1, OLD},
        {"second rename and restore", {.failing_renames = 1u << 1 | 1u << 2}, false, GONE, NEW,
         OLD, "unable to replace the original file: its former content is in", true, 1, -2},
        {"backup not deleted", {.keep_backup = true}, false, NEW, GONE, OLD,
         "the file was replaced, but its former content", true, 0, NEW},
        {"file gone before the first rename", {.remove_original = true}, false, GONE, NEW, GONE,
         "unable to replace the original file: the new content is in", true, 1, -2},
        {"stale backup in the way", {}, true, OLD, GONE, 0 /* the stale one, untouched */,
         "unable to replace the original file: ", true, 1, OLD},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        std::string path = fixture_pdf("replace-" + std::to_string(i) + ".pdf", 1, 300, 300);
        std::string temp = path + ".zuzodezur-tmp", backup = path + ".zuzodezur-bak";
        if (c.stale_backup)
            fixture_write_file(backup, "stale");

        Seams seams;
        faults = c.faults;
        WorkerHarness worker;
        worker.push_open(1, path);
        worker.push(SAVE_ANNOTATIONS, 1);
        push_render(worker, 1);
        worker.quit();

        /* The files: one copy of each content, named where it is not at path. */
        auto pages_of = [](const std::string &file) {
            return exists(file) ? pdf_probe(file).pages : GONE;
        };
        EXPECT_EQ(pages_of(path), c.at_path);
        EXPECT_EQ(pages_of(temp), c.in_temp);
        if (c.stale_backup)
            EXPECT_EQ(fixture_read_file(backup), "stale");
        else
            EXPECT_EQ(pages_of(backup), c.in_backup);

        /* The results: the initial open, the reopen, the caller's, the render. */
        const auto &results = worker.results_of(WORKER_RESULT_OPEN);
        auto saves = worker.results_of(WORKER_RESULT_SAVE);
        ASSERT_EQ(saves.size(), 1u);
        const WorkerResult *save = saves[0];
        if (c.error) {
            ASSERT_NE(save->error, nullptr);
            EXPECT_TRUE(g_str_has_prefix(save->error, c.error)) << save->error;
            EXPECT_EQ(std::string(save->error).find(temp) != std::string::npos,
                      c.in_temp != GONE && c.error_names_sides)
                << save->error;
            EXPECT_EQ(std::string(save->error).find(backup) != std::string::npos,
                      c.in_backup != GONE && c.error_names_sides)
                << save->error;
        } else {
            EXPECT_EQ(save->error, nullptr) << save->error;
        }
        EXPECT_EQ(save->offer_save_as, c.offer_save_as);

        std::vector<WorkerResultKind> order;
        for (const WorkerResult *r : worker.results())
            if (r->kind != WORKER_RESULT_OPEN_PROGRESS)
                order.push_back(r->kind);
        std::vector<WorkerResultKind> expected = {WORKER_RESULT_OPEN};
        if (c.reopened_pages != GONE)
            expected.push_back(WORKER_RESULT_OPEN); /* the reopen comes before the caller's */
        expected.push_back(WORKER_RESULT_SAVE);
        expected.push_back(WORKER_RESULT_RENDER);
        EXPECT_EQ(order, expected);

        ASSERT_EQ(results.size(), c.reopened_pages == GONE ? 1u : 2u);
        EXPECT_EQ(results[0]->reopened, 0);
        if (c.reopened_pages != GONE) {
            const WorkerResult *reopen = results[1];
            EXPECT_EQ(reopen->reopened, 1);
            if (c.reopened_pages == -2) {
                EXPECT_NE(reopen->error, nullptr);
            } else {
                EXPECT_EQ(reopen->error, nullptr) << str(reopen->error);
                EXPECT_EQ(reopen->page_count, c.reopened_pages);
            }
        }

        /* The document stays usable wherever a file is at its path. */
        const WorkerResult *render = worker.results_of(WORKER_RESULT_RENDER)[0];
        if (c.at_path != GONE) {
            EXPECT_EQ(render->error, nullptr) << str(render->error);
            EXPECT_NE(render->pixels, nullptr);
        } else {
            EXPECT_NE(render->error, nullptr);
        }
        fixture_remove_tree(temp);
        fixture_remove_tree(backup);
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

/* The rows of the Properties window, without a display: the page size in its
 * two forms and the mixed-size note, the 3D model rows, and the sections of
 * real documents opened by the real worker (a PDF, an EPUB, a file gone
 * since it was opened). */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "canvas/docview.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_docs.h"
#include "shell/app.h"
#include "shell/dialogs/props_rows.h"
#include "shell/dispatch.h"
#include "shell/platform/platform.h"
#include "worker/worker.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Copies the label and value columns, two arrays with matching indexes, into pairs. The copies
// stay valid after the rows are cleared, and a failed comparison can print them.
Rows rows_of(const PropsRows &rows)
{
    Rows out;
    for (guint i = 0; i < props_rows_count(&rows); i++)
        out.emplace_back((const char *)rows.labels->pdata[i], (const char *)rows.values->pdata[i]);
    return out;
}

std::string value_of(const Rows &rows, const std::string &label)
{
    for (const auto &row : rows)
        if (row.first == label)
            return row.second;
    return "<none>";
}

// Copies a GLib string and frees it, so a call can be compared in one expression. A null becomes
// "<null>" and does not crash the std::string.
std::string take(char *text)
{
    std::string out = text ? text : "<null>";
    g_free(text);
    return out;
}

// Points become centimetres by 2.54 / 72: 595 gives 20.99, shown as 21.0. A side of 100 cm or more
// puts both sides and the area in metres, so 2834.6 stays in centimetres although it is shown as
// 100.0, and 2835 does not.
TEST(PropsRows, PageSizeInCentimetresOrMetresWithTheMixedSizeNote)
{
    struct Case {
        // Width and height of the pages in points. A difference of 0.4 to the first page is taken
        // as the same size, one of 0.6 as another, and one such page anywhere, in either
        // direction, brings the note.
        std::vector<std::pair<double, double>> pages;
        const char *expected;
    } cases[] = {
        {{{595, 842}}, "21.0 x 29.7 cm (623.5 cm²)"},
        {{{3000, 3000}}, "1.06 x 1.06 m (1.12 m²)"},
        /* 2834.65 points are 99.99 cm; 2834.7 are 100.0 cm */
        {{{2834.6, 100}}, "100.0 x 3.5 cm (352.8 cm²)"},
        {{{2835, 100}}, "1.00 x 0.04 m (0.04 m²)"},
        {{{595, 842}, {595.6, 842}},
         "21.0 x 29.7 cm (623.5 cm²) (first page; the document has pages of different sizes)"},
        {{{595, 842}, {595, 842}, {595, 841.4}},
         "21.0 x 29.7 cm (623.5 cm²) (first page; the document has pages of different sizes)"},
        {{{595, 842}, {595.4, 842.4}}, "21.0 x 29.7 cm (623.5 cm²)"},
    };
    for (const Case &c : cases) {
        std::vector<PageSlot> slots(c.pages.size());
        for (size_t i = 0; i < slots.size(); i++) {
            slots[i].width_pt = c.pages[i].first;
            slots[i].height_pt = c.pages[i].second;
        }
        EXPECT_EQ(take(props_page_size_text(slots.data(), (int32_t)slots.size())), c.expected)
            << c.pages[0].first << " x " << c.pages[0].second;
    }
    // No pages means no text at all, not an empty one.
    EXPECT_EQ(props_page_size_text(nullptr, 0), nullptr);
}

TEST(PropsRows, U3dVersionNames)
{
    struct Case {
        // Unsigned, since 0xFF000020 would be negative in a signed 32-bit number. A value without
        // a name is printed as eight hex digits.
        guint32 version;
        const char *expected;
    } cases[] = {
        {0, "First Edition (ECMA-363)"},
        {0x100, "1.2 Gold (ECMA-363)"},
        {0xFF000020, "First Edition Beta (ECMA-363)"},
        {7, "0x00000007 (ECMA-363, unrecognized)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(props_u3d_version_text(c.version)), c.expected) << c.version;
}

TEST(PropsRows, ModelRowsByFormatAndState)
{
    Model3DItem u3d = {};
    // The items point at string literals and are never freed here. The cast is needed because the
    // field is not const.
    u3d.format = (char *)"U3D";
    u3d.stream_size = 2048;
    u3d.u3d_header_read = 1;
    u3d.u3d_version = 0xFF000020;
    u3d.u3d_declared_size = 2000;
    u3d.vertex_count = 8;
    u3d.triangle_count = 12;
    u3d.has_default_view = 1;

    // The same model with an error: the header rows stay, while a Status row replaces the
    // vertices, triangles and default view, whose counts are still set in the item.
    Model3DItem broken = u3d;
    broken.error = (char *)"truncated block";

    Model3DItem prc = {};
    prc.format = (char *)"PRC";
    prc.stream_size = 10;
    prc.vertex_count = 3;
    prc.triangle_count = 1;
    prc.prc_min_version = 7094;
    prc.prc_authoring_version = 8137;
    prc.prc_file_structures = 1;
    prc.prc_colors = 2;
    prc.prc_materials = 3;
    prc.prc_styles = 4;

    // An item with nothing set still gives rows. Its missing format is shown as a question mark.
    Model3DItem unknown = {};
    /* g_format_size puts a no-break space before a unit prefix. */

    struct Case {
        const Model3DItem *item;
        // Counted from 0, while the Page row counts from 1: 4 is shown as 5.
        int32_t page;
        Rows expected;
    } cases[] = {
        {&u3d, 0, {{"Format", "U3D"}, {"Page", "1"}, {"Stream size", "2.0\u00a0kB"},
                   {"Format version", "First Edition Beta (ECMA-363)"},
                   {"Size declared in header", "2.0\u00a0kB"}, {"Vertices", "8"},
                   {"Triangles", "12"}, {"Default view", "Yes"}}},
        {&broken, 4, {{"Format", "U3D"}, {"Page", "5"}, {"Stream size", "2.0\u00a0kB"},
                      {"Format version", "First Edition Beta (ECMA-363)"},
                      {"Size declared in header", "2.0\u00a0kB"},
                      {"Status", "Not readable - truncated block"}}},
        {&prc, 1, {{"Format", "PRC"}, {"Page", "2"}, {"Stream size", "10 bytes"},
                   {"Vertices", "3"}, {"Triangles", "1"}, {"Default view", "No"},
                   {"Minimum reading version (ISO 14739-1)", "7094"},
                   {"Authoring version (ISO 14739-1)", "8137"}, {"File structure", "1"},
                   {"Colors defined", "2"}, {"Materials defined", "3"},
                   {"Styles defined", "4"}}},
        {&unknown, 0, {{"Format", "?"}, {"Page", "1"}, {"Stream size", "0 bytes"},
                       {"Vertices", "0"}, {"Triangles", "0"}, {"Default view", "No"}}},
    };
    for (const Case &c : cases) {
        PropsRows rows;
        props_rows_init(&rows);
        props_add_model_rows(&rows, c.item, c.page);
        // The whole list is compared, so the order of the rows matters as well as their texts.
        EXPECT_EQ(rows_of(rows), c.expected) << value_of(c.expected, "Format");
        props_rows_clear(&rows);
    }
}

/* ---- real documents through the real worker ---- */

void collect(WorkerResult *result, gpointer answers)
{
    // Passed to worker_start() as the receiver of answers. It only queues them, so they are
    // handled on the test's own thread after the worker has ended, and the queue holds each one
    // until build() takes it.
    g_async_queue_push((GAsyncQueue *)answers, result);
}

// Gives each test its own window record, sections and copy of the worker's rows. build() fills
// them by sending a document through the worker, and the tests then compare the sections with the
// view and the file.
class PropsSectionsOfDocuments : public ::testing::Test {
protected:
    AppWindow app{};
    PropsSections sections{};
    Rows worker_rows;

    void SetUp() override { fixture_app_init(&app, 1024); }
    void TearDown() override
    {
        // The sections go before the record that holds the views they were built from.
        props_sections_clear(&sections);
        fixture_app_free(&app);
    }

    /* Opens path in a view of the record with the worker, asks for its
     * METADATA rows and builds the sections from them. */
    DocView *build(const std::string &path)
    {
        DocView *view = fixture_add_view(&app, path.c_str());
        // The notify function frees requests still queued when the queue is released, should the
        // worker have left some.
        GAsyncQueue *requests = g_async_queue_new_full(worker_request_free_notify);
        GAsyncQueue *answers = g_async_queue_new();
        GThread *thread = worker_start(requests, collect, answers);
        WorkerRequest *open = worker_request_new(OPEN, view->doc_id);
        open->path = g_strdup(path.c_str());
        // The order matters: OPEN must come before METADATA, which asks about the opened document,
        // and QUIT last, because it ends the thread that the join waits for.
        g_async_queue_push(requests, open);
        g_async_queue_push(requests, worker_request_new(METADATA, view->doc_id));
        g_async_queue_push(requests, worker_request_new(QUIT, -1));
        g_thread_join(thread);
        // After the join no more answers can arrive, so an empty queue means the end and no
        // waiting is needed.
        while (auto *r = (WorkerResult *)g_async_queue_try_pop(answers)) {
            if (r->kind == WORKER_RESULT_OPEN) {
                // The view gets its pages here, which the sections built from the later METADATA
                // answer need. The answer is handed over for good, so continue skips the free
                // below.
                dispatch_result(&app, r);
                continue;
            }
            if (r->kind == WORKER_RESULT_METADATA) {
                // Copied now, because the labels and values go with the answer when it is freed.
                for (int32_t i = 0; i < r->meta_count; i++)
                    worker_rows.emplace_back(r->meta_labels[i], r->meta_values[i]);
                props_sections_build(&sections, view, r->meta_labels, r->meta_values,
                                     r->meta_count);
            }
            worker_result_free(r);
        }
        g_async_queue_unref(answers);
        g_async_queue_unref(requests);
        // Handling the OPEN answer may have queued requests in the record, and no worker serves
        // that queue.
        fixture_discard_requests(&app);
        // EXPECT and not ASSERT, since ASSERT can only leave a function that returns nothing.
        EXPECT_TRUE(view->loaded) << path;
        EXPECT_NE(sections.models, nullptr) << "no METADATA answer";
        return view;
    }

    // The folder the Path row must show, with links resolved. The file has to exist, as
    // win_canonical_path() gives null for a missing one.
    static std::string folder_of(const std::string &path)
    {
        char *canonical = win_canonical_path(path.c_str());
        g_autofree char *folder = g_path_get_dirname(canonical);
        // The canonical path is released with free(), while the folder comes from GLib and needs
        // g_free().
        free(canonical);
        return folder;
    }
};

TEST_F(PropsSectionsOfDocuments, PdfWorkerRowsThenPagesThenFile)
{
    std::string path = fixture_pdf("props.pdf", 3, 595, 842);
    DocView *view = build(path);
    ASSERT_EQ(view->page_count, 3);

    Rows main = rows_of(sections.main);
    ASSERT_FALSE(worker_rows.empty());
    EXPECT_EQ(value_of(worker_rows, "PDF version").substr(0, 2), "1.");
    // The two more are the page size and the page count. This check also guards the next one, as
    // std::equal() would read past the end of a shorter list.
    ASSERT_EQ(main.size(), worker_rows.size() + 2);
    EXPECT_TRUE(std::equal(worker_rows.begin(), worker_rows.end(), main.begin()))
        << "the worker's rows come first, in their order";
    EXPECT_EQ(main[main.size() - 2], Rows::value_type("Page size", "21.0 x 29.7 cm (623.5 cm²)"));
    EXPECT_EQ(main.back(), Rows::value_type("Number of pages", "3"));

    GStatBuf status;
    ASSERT_EQ(g_stat(path.c_str(), &status), 0);
    // The size row is built from the file as it is on disk, so the test does not depend on how
    // many bytes the fixture writes.
    g_autofree char *human = g_format_size((guint64)status.st_size);
    std::string size = std::string(human) + " (" + std::to_string((long long)status.st_size) +
                       " bytes)";
    Rows expected = {{"File name", "props.pdf"}, {"Path", folder_of(path)}, {"File size", size}};
    EXPECT_EQ(rows_of(sections.file), expected);
    EXPECT_EQ(sections.models->len, 0u) << "no page carries a 3D model";
}

TEST_F(PropsSectionsOfDocuments, EpubHasNoPdfRowsButItsLaidOutPages)
{
    std::string path = fixture_doc_epub();
    DocView *view = build(path);
    ASSERT_GT(view->page_count, 0);

    Rows main = rows_of(sections.main);
    EXPECT_EQ(value_of(main, "PDF version"), "<none>");
    EXPECT_EQ(value_of(main, "Tagged PDF"), "<none>");
    EXPECT_NE(value_of(main, "Format"), "<none>");
    EXPECT_NE(value_of(main, "Page size"), "<none>");
    // The number of pages depends on the layout, so it is compared with the view and not with a
    // fixed number.
    EXPECT_EQ(value_of(main, "Number of pages"), std::to_string(view->page_count));
    Rows file = rows_of(sections.file);
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0], Rows::value_type("File name", "book.epub"));
    EXPECT_EQ(file[1], Rows::value_type("Path", folder_of(path)));
}

TEST_F(PropsSectionsOfDocuments, AFileGoneSinceOpeningLosesItsSizeRow)
{
    std::string path = fixture_pdf("props-gone.pdf", 1);
    // Taken while the file is still there, since its path cannot be resolved after the removal.
    std::string folder = folder_of(path);
    DocView *view = build(path);
    ASSERT_EQ(g_remove(path.c_str()), 0);
    // The sections from build() still hold the size row. They are cleared before being built
    // again, now without rows from the worker.
    props_sections_clear(&sections);
    props_sections_build(&sections, view, nullptr, nullptr, 0);

    Rows expected = {{"File name", "props-gone.pdf"}, {"Path", folder}};
    EXPECT_EQ(rows_of(sections.file), expected);
    // The page count comes from the view, so it outlives the file.
    EXPECT_EQ(value_of(rows_of(sections.main), "Number of pages"), "1");
}

// A null view leaves out the page and file rows. The list of models is still created, only empty,
// so callers can read its length without a check.
TEST(PropsRows, WithoutAViewOnlyTheWorkerRowsRemain)
{
    char *labels[] = {(char *)"Format", (char *)"Title"};
    char *values[] = {(char *)"PDF 1.7", (char *)"A title"};
    PropsSections sections{};
    props_sections_build(&sections, nullptr, labels, values, 2);
    Rows expected = {{"Format", "PDF 1.7"}, {"Title", "A title"}};
    EXPECT_EQ(rows_of(sections.main), expected);
    EXPECT_EQ(props_rows_count(&sections.file), 0u);
    EXPECT_EQ(sections.models->len, 0u);
    props_sections_clear(&sections);
}

} // namespace

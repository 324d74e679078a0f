/* The engine's messages, printed once per document: the log on a context of
 * its own, and a real worker on a broken file. */
#include <gtest/gtest.h>

#include <glib.h>
#include <mupdf/fitz.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "worker/engine_log.h"
#include "worker/worker_harness.h"

namespace {

// Both the fixture's tests and the worker test read this, so each of them empties it before a run
// whose lines it counts. The pointer given to the printer is copied into a std::string, and so a
// line outlives the call that printed it.
std::vector<std::string> printed;

void collect_line(const char *line)
{
    printed.push_back(line);
}

/* An engine error reported as the worker's handlers report them. */
void report_error(fz_context *ctx, const char *message)
{
    // fz_throw jumps to the fz_catch below, which hands the caught error to the context's error
    // callback. The FZ_ERROR_FORMAT code is what puts "format error: " in front of the message in
    // the lines expected below.
    fz_try(ctx) fz_throw(ctx, FZ_ERROR_FORMAT, "%s", message);
    fz_catch(ctx) fz_report_error(ctx);
}

// Gives each test a fresh context with the log installed on it and collect_line as the printer.
// The tests then choose a document, emit messages through ctx and close the document to get its
// summary line.
class EngineLogTest : public ::testing::Test {
protected:
    fz_context *ctx = nullptr;

    void SetUp() override
    {
        printed.clear();
        engine_log_set_printer(collect_line);
        ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        ASSERT_NE(ctx, nullptr);
        engine_log_install(ctx);
    }
    void TearDown() override
    {
        // Moves the log off the documents the test used while the context still exists; the
        // printer is taken away last, so whatever dropping the context prints still goes to
        // collect_line.
        engine_log_set_document(-1);
        fz_drop_context(ctx);
        engine_log_set_printer(nullptr);
    }
};

} // namespace

TEST_F(EngineLogTest, EachMessageShowsOncePerDocumentAndTheRestIsCounted)
{
    // An empty list of lines marks the case with more kinds of message than the log shows; the
    // loop checks that one by its number of lines, its first and its last.
    struct Case {
        const char *what;
        std::function<void(fz_context *)> give;
        std::vector<std::string> lines;
    } cases[] = {
        {"a message about many objects",
         [](fz_context *c) {
             // The 500 messages differ in their object number alone (3, 6, 9 and so on to 1500)
             // and must count as one kind, shown with the number that came first.
             for (int i = 1; i <= 500; i++)
                 fz_warn(c, "cannot load object (%d 0 R) into cache", i * 3);
         },
         {"warning: cannot load object (3 0 R) into cache"}},
        {"two alternating",
         [](fz_context *c) {
             // Neither message ever follows itself, so comparing with the previous message alone
             // would let all 200 through.
             for (int i = 0; i < 100; i++) {
                 fz_warn(c, "non-page object in page tree ()");
                 report_error(c, "object out of range");
             }
         },
         {"warning: non-page object in page tree ()", "format error: object out of range"}},
        {"a run of one, then another",
         [](fz_context *c) {
             for (int i = 0; i < 100; i++)
                 fz_warn(c, "repairing PDF document");
             fz_warn(c, "trying to repair broken xref");
         },
         {"warning: repairing PDF document", "warning: trying to repair broken xref"}},
        {"more kinds than a document shows",
         [](fz_context *c) {
             // These 26 messages differ by a letter, not a number, so they are 26 kinds.
             for (char a = 'a'; a <= 'z'; a++)
                 fz_warn(c, "unknown operator %c", a);
         },
         {}},
    };
    for (Case &c : cases) {
        printed.clear();
        // Document 1 serves all the cases: closing it prints the summary and forgets what was
        // shown, so the next case starts with an empty log.
        engine_log_set_document(1);
        c.give(ctx);
        engine_log_close_document(1, "/tmp/doc.pdf");
        if (c.lines.empty()) {
            // The extra line is the summary. With 26 kinds and 6 reported as not shown, the test
            // holds for a limit of 20 shown lines.
            ASSERT_EQ(printed.size(), (size_t)ENGINE_LOG_SHOWN + 1) << c.what;
            EXPECT_EQ(printed.front(), "warning: unknown operator a");
            EXPECT_EQ(printed.back(), "doc.pdf: 6 more engine messages not shown "
                                      "(G_MESSAGES_DEBUG=all shows them)");
            continue;
        }
        // An assertion that stops the test, since the loop below indexes printed by the positions
        // in c.lines.
        ASSERT_EQ(printed.size(), c.lines.size() + 1) << c.what;
        for (size_t i = 0; i < c.lines.size(); i++)
            EXPECT_EQ(printed[i], c.lines[i]) << c.what;
        // Here just the file's base name is checked, taken from the path given at closing; the
        // numbers are checked by the counts below.
        EXPECT_TRUE(g_str_has_prefix(printed.back().c_str(), "doc.pdf: "))
            << c.what << ": " << printed.back();
    }

    /* The count is exact: all but the two shown of 200 alternating, all but
     * the first of a run of 100. */
    struct Count {
        std::function<void(fz_context *)> give;
        const char *summary;
    } counts[] = {
        {[](fz_context *c) {
             for (int i = 0; i < 100; i++) {
                 fz_warn(c, "a");
                 fz_warn(c, "b");
             }
         },
         "doc.pdf: 198 more engine messages not shown (G_MESSAGES_DEBUG=all shows them)"},
        {[](fz_context *c) {
             for (int i = 0; i < 100; i++)
                 fz_warn(c, "a");
         },
         "doc.pdf: 99 more engine messages not shown (G_MESSAGES_DEBUG=all shows them)"},
    };
    // Only the last line matters here: 200 messages less the 2 shown leave 198, and 100 less 1
    // leave 99.
    for (Count &c : counts) {
        printed.clear();
        engine_log_set_document(1);
        c.give(ctx);
        engine_log_close_document(1, "/tmp/doc.pdf");
        EXPECT_EQ(printed.back(), c.summary);
    }
}

TEST_F(EngineLogTest, DocumentsKeepLogsOfTheirOwn)
{
    // Four equal warnings, two for each document. The first of each is printed although the other
    // document has already shown the same text, and the second of each is counted, which gives "1
    // more" twice. Document 2 is closed while document 1 is current, and the summaries come in the
    // order of closing.
    engine_log_set_document(1);
    fz_warn(ctx, "repairing PDF document");
    engine_log_set_document(2);
    fz_warn(ctx, "repairing PDF document");
    fz_warn(ctx, "repairing PDF document");
    engine_log_set_document(1);
    fz_warn(ctx, "repairing PDF document");
    engine_log_close_document(2, "/tmp/two.pdf");
    engine_log_close_document(1, "/tmp/one.pdf");
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "warning: repairing PDF document",
                           "warning: repairing PDF document",
                           "two.pdf: 1 more engine messages not shown (G_MESSAGES_DEBUG=all "
                           "shows them)",
                           "one.pdf: 1 more engine messages not shown (G_MESSAGES_DEBUG=all "
                           "shows them)",
                       }));

    printed.clear();
    engine_log_set_document(1);
    fz_warn(ctx, "repairing PDF document");
    EXPECT_EQ(printed.size(), 1u) << "a closed document's log starts again";
}

/* A PDF cut short keeps its page tree but none of its pages: every page
 * lookup walks the kids before it. Opening it and drawing each page twice
 * prints a few lines, each once, and never one about a missing object: the
 * page tree's missing kids are settled once at opening. */
TEST(EngineLog, ABookCutShortPrintsAFewLinesAndLooksUpNoMissingKid)
{
    constexpr int PAGES = 60;
    std::string whole = fixture_book_pdf("whole.pdf", PAGES, 40);
    g_autofree char *bytes = nullptr;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(whole.c_str(), &bytes, &length, nullptr));
    std::string cut = fixture_path("cut.pdf");
    // Makes sure that the 2000 bytes kept are a true cut and that the copy below stays inside the
    // buffer.
    ASSERT_GT(length, 2000u);
    fixture_write_file(cut, std::string(bytes, 2000));

    printed.clear();
    engine_log_set_printer(collect_line);
    {
        // The harness lives in a scope of its own, so the worker is gone before the printer is
        // taken away and printed is read.
        WorkerHarness worker;
        worker.push_open(1, cut);
        // Two rounds over 60 pages make 120 draws, so a message given once per draw would show up
        // as a repeat or in the summary's count.
        for (int round = 0; round < 2; round++)
            for (int page = 0; page < PAGES; page++) {
                WorkerRequest *r = worker.push(RENDER, 1);
                r->page = page;
                r->zoom = 1;
            }
        worker.push(CLOSE, 1);
        worker.quit();
        // Read after quit() but inside the scope, while the harness that handed out these results
        // still exists.
        std::vector<WorkerResult *> opened = worker.results_of(WORKER_RESULT_OPEN);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0]->error, nullptr);
        // The page tree's count survives the cut, so the document opens without error and claims
        // all 60 pages.
        EXPECT_EQ(opened[0]->page_count, PAGES);
    }
    engine_log_set_printer(nullptr);

    EXPECT_LE(printed.size(), 15u);
    // A set drops duplicates, so equal sizes mean that no line was printed twice.
    std::set<std::string> distinct(printed.begin(), printed.end());
    EXPECT_EQ(distinct.size(), printed.size());
    for (const std::string &line : printed) {
        EXPECT_EQ(line.find("cannot load object"), std::string::npos) << line;
        EXPECT_EQ(line.find("out of range"), std::string::npos) << line;
    }
    ASSERT_FALSE(printed.empty());
    // The last line is the summary from closing, which also shows that some messages were held
    // back.
    EXPECT_TRUE(g_str_has_prefix(printed.back().c_str(), "cut.pdf: ")) << printed.back();
}

/* The worker-result dispatcher on a real application record and real views,
 * without a display: routing, drop rules, the open sequence, the batch
 * counters, the optimisation percentage and the opening of path lists. */
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/search.h"
#include "common/file_backups.h"
#include "common/file_write.h"
#include "common/text.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/dialogs/result_dialogs.h"
#include "shell/dispatch.h"
#include "shell/errorbar.h"
#include "shell/findbar.h"
#include "shell/open.h"
#include "shell/tabs.h"
#include "worker/requests.h"

namespace {

/* ---- pure arithmetic ---- */

TEST(DispatchArithmetic, OptimizePercent)
{
    // Both halves of the rounding are pinned here. Going from 1000000 to 994000 saves 0.6 percent
    // and gives 1, while 995000 saves exactly half a percent and gives 0, so a half is not rounded
    // up. An old size of 0 gives 0 instead of a division by zero, and a new size of 0 gives the
    // full 100.
    struct Case {
        int64_t old_size, new_size;
        int32_t expected;
    } cases[] = {
        {1000000, 400000, 60},  {1000000, 999996, 0},  {1000000, 994000, 1}, /* rounds */
        {1000000, 995000, 0},
        {1000000, 1000000, 0},  {1000000, 1200000, 0}, /* larger: never negative */
        {0, 400, 0},            {1000, 0, 100},
        {40000000000LL, 10000000000LL, 75}, /* 64-bit sizes do not overflow */
    };
    for (const Case &c : cases)
        EXPECT_EQ(result_dialog_optimize_percent(c.old_size, c.new_size), c.expected)
            << c.old_size << " -> " << c.new_size;
}

/* The Save image dialog proposes the document's name with the page and the
 * extension of the format written. */
TEST(DispatchArithmetic, ImageFileName)
{
    // The page is a zero-based index and the name counts from one, so page 11 becomes page-12.
    // Just the last extension is cut, in either case: report.v2.final.PDF keeps its inner dots. A
    // dot that starts the name is not an extension, so .hidden stays whole, and a document without
    // a path is called document.
    struct Case {
        const char *path;
        int32_t page;
        bool jpeg;
        const char *name;
    } cases[] = {
        {"/docs/report.pdf", 0, false, "report-page-1.png"},
        {"/docs/report.pdf", 1, true, "report-page-2.jpg"},
        {"/docs/report.v2.final.PDF", 11, false, "report.v2.final-page-12.png"},
        {"/docs/README", 2, false, "README-page-3.png"},
        {"/docs/.hidden", 0, false, ".hidden-page-1.png"},
        {nullptr, 4, true, "document-page-5.jpg"},
    };
    for (const Case &c : cases) {
        g_autofree char *name = result_dialog_image_name(c.path, c.page, c.jpeg);
        EXPECT_STREQ(name, c.name) << (c.path ? c.path : "(none)");
    }
}

/* ---- a record and views without widgets ---- */

class Dispatch : public ::testing::Test {
protected:
    // The braces zero the whole record, so the pointers that TearDown frees are null until
    // something sets them.
    AppWindow app{};

    void SetUp() override
    {
        fixture_app_init(&app, 1024);
        // Signature checks are on by default here, so a PDF open queues a VERIFY_SIGNATURES
        // request unless the test clears this flag.
        app.verify_signatures_on_open = 1;
        app.open_continuous = 1;
    }
    void TearDown() override
    {
        // This has to come first: drain pops from app.request_queue, which is released a few lines
        // below, and it frees the requests that a test left queued.
        drain();
        fixture_free_tabs(&app);
        g_array_unref(app.batch_doc_ids);
        g_async_queue_unref(app.request_queue);
        g_free(app.print_error);
        g_free(app.print_pixels);
        g_free(app.goto_dest);
        g_free(app.open_notice);
    }

    /* Empties the request queue; answers the requests' kinds in order. */
    std::vector<WorkerRequestKind> drain()
    {
        // The pop does not wait: it returns null on an empty queue, which ends the loop. The kind
        // is copied before the request is freed, so the vector stays valid afterwards.
        std::vector<WorkerRequestKind> kinds;
        while (WorkerRequest *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue)) {
            kinds.push_back(r->kind);
            worker_request_free(r);
        }
        return kinds;
    }
    int count(const std::vector<WorkerRequestKind> &kinds, WorkerRequestKind kind)
    {
        int n = 0;
        for (auto k : kinds)
            n += k == kind;
        return n;
    }

    DocView *add_view(const char *path = "/tmp/doc.pdf") { return fixture_add_view(&app, path); }
    void close_view(DocView *view)
    {
        // The pointer leaves app.tabs before the view is freed, so the array does not keep a
        // dangling entry. docview_free releases what the view holds, and delete then releases the
        // object itself. Callers that need the document id afterwards must copy it first.
        g_ptr_array_remove(app.tabs, view);
        docview_free(view);
        delete view;
    }

    static WorkerResult *open_result(int32_t doc_id, int32_t pages, DocKind kind = DOC_KIND_PDF,
                                     double width = 612, double height = 792)
    {
        // The links arrays get one zeroed slot per page, meaning no links, and a test fills the
        // slots it needs before dispatching. With 0 pages g_new0 returns null, which suits an open
        // without pages. The result is handed over to dispatch_result: the tests neither free it
        // nor touch it afterwards.
        WorkerResult *r = fixture_open_result(doc_id, pages, kind, width, height);
        r->file_name = g_strdup("doc.pdf");
        r->links = g_new0(LinkInfo *, pages);
        r->link_counts = g_new0(int32_t, pages);
        return r;
    }
    static WorkerResult *render_result(int32_t doc_id, int32_t page, int32_t generation,
                                       int32_t width = 8, int32_t height = 4)
    {
        // The generation decides what becomes of the result: the view's current render_gen stores
        // the surface, an older one is dropped as stale, and -1 marks a render for printing.
        return fixture_render_result(doc_id, page, generation, width, height);
    }
    /* A loaded view of the given number of pages, its queue emptied. */
    DocView *loaded_view(int32_t pages)
    {
        // The open itself queues renders and a signature check. Draining them here lets a later
        // count see just what the test caused. The open also raises render_gen, which is why the
        // tests read the generation from the view instead of assuming a number.
        DocView *view = add_view();
        dispatch_result(&app, open_result(view->doc_id, pages));
        drain();
        return view;
    }
};

/* ---- the open sequence ---- */

TEST_F(Dispatch, OpenBuildsThePagesAndAsksOnceForTheSignatures)
{
    DocView *view = add_view();
    WorkerResult *r = open_result(view->doc_id, 3, DOC_KIND_PDF, 612, 792);
    // One page differs in height and another has a link, so a mix-up of page indexes while the
    // arrays are copied into view->pages would show.
    r->heights[2] = 1000;
    r->link_counts[1] = 1;
    r->links[1] = g_new0(LinkInfo, 1);
    // The string is allocated because the result owns it; a literal would be passed to g_free in
    // the end.
    r->links[1][0].uri = g_strdup("https://example.invalid/");
    // Taken before the dispatch, so that the check below measures the step the open makes.
    int32_t gen = view->render_gen;
    dispatch_result(&app, r);

    ASSERT_TRUE(view->loaded);
    ASSERT_EQ(view->page_count, 3);
    ASSERT_NE(view->pages, nullptr);
    EXPECT_EQ(view->pages[2].height_pt, 1000);
    EXPECT_EQ(view->pages[1].link_count, 1);
    EXPECT_STREQ(view->pages[1].links[0].uri, "https://example.invalid/");
    // Loading new pages starts a new generation, so renders asked for before the open count as
    // stale when they arrive.
    EXPECT_EQ(view->render_gen, gen + 1);
    // A page 612 points wide fitted to a width of 1000 gives a scale of about 1.634.
    EXPECT_NEAR(view->scale, 1000.0 / 612.0, 1e-4);
    EXPECT_TRUE(view->fit_width);

    auto kinds = drain();
    // Exactly one check for the document, not one per page, although it has three pages.
    EXPECT_EQ(count(kinds, VERIFY_SIGNATURES), 1);
    EXPECT_GT(count(kinds, RENDER), 0) << "the first pages are scheduled";
}

TEST_F(Dispatch, NoSignatureCheckForOtherKindsOrWhenItIsOff)
{
    // The setting is still on here, so the document's kind alone holds the check back. The second
    // half turns this round: a PDF with the setting off. The drain inside the first count empties
    // the queue, so the second count starts from nothing.
    DocView *epub = add_view("/tmp/book.epub");
    dispatch_result(&app, open_result(epub->doc_id, 2, DOC_KIND_EPUB));
    EXPECT_EQ(count(drain(), VERIFY_SIGNATURES), 0);

    app.verify_signatures_on_open = 0;
    DocView *pdf = add_view();
    dispatch_result(&app, open_result(pdf->doc_id, 2));
    EXPECT_EQ(count(drain(), VERIFY_SIGNATURES), 0);
}

TEST_F(Dispatch, OpenZoomSettingsAndFailures)
{
    app.open_zoom = 2;
    DocView *hundred = add_view();
    /* 100 % whatever the page's size. */
    dispatch_result(&app, open_result(hundred->doc_id, 1, DOC_KIND_PDF, 612, 5000));
    // The scale is in pixels per point: 96 pixels to the inch over 72 points to the inch is 4/3.
    // The height of 5000 has no influence on it, as it would have if the page were fitted.
    EXPECT_NEAR(hundred->scale, 4.0 / 3.0, 1e-5);
    EXPECT_FALSE(hundred->fit_width);

    // With this value the whole page is to be fitted, which needs the size of the visible area.
    // There is no scrolled window here, so the open can do no more than set fit_page_pending.
    app.open_zoom = 1;
    DocView *fit_page = add_view();
    dispatch_result(&app, open_result(fit_page->doc_id, 1));
    EXPECT_FALSE(fit_page->fit_width);
    EXPECT_TRUE(fit_page->fit_page_pending) << "no scrolled window yet: fitted later";
    // Removes the requests of the two successful opens, so that the count at the end covers just
    // the failed and the locked document.
    drain();

    DocView *failed = add_view();
    WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN, failed->doc_id);
    // An error leaves the view as it was before the open: not loaded and without a page array.
    r->error = g_strdup("broken file");
    dispatch_result(&app, r);
    EXPECT_FALSE(failed->loaded);
    EXPECT_EQ(failed->pages, nullptr);

    DocView *locked = add_view();
    r = worker_result_new(WORKER_RESULT_OPEN, locked->doc_id);
    // No error text is set, so the password flag alone must keep the view from being treated as
    // loaded.
    r->needs_password = 1;
    dispatch_result(&app, r);
    EXPECT_FALSE(locked->loaded);
    EXPECT_EQ(count(drain(), VERIFY_SIGNATURES), 0);
}

TEST(DispatchOpenNotice, RepairedNoPagesOrTheUnreadableOnes)
{
    // Page indexes start at zero and the notice counts from one, so {2, 6} is reported as 3, 7.
    const int32_t twelve[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const int32_t two[] = {2, 6};
    struct Case {
        int32_t pages;
        const int32_t *unreadable;
        int32_t count;
        const char *expected;
        // The default lets the rows about undamaged files leave the flag out.
        bool repaired = false;
    } cases[] = {
        {5, nullptr, 0,
         "cut off.pdf was damaged and has been repaired: pages may be missing or wrong", true},
        {8, two, 2,
         "cut off.pdf was damaged and has been repaired: pages may be missing or wrong\n"
         "Pages that could not be read: 3, 7",
         true},
        {0, nullptr, 0,
         "cut off.pdf was damaged and has been repaired: pages may be missing or wrong\n"
         "cut off.pdf has no pages",
         true},
        {0, nullptr, 0, "cut off.pdf has no pages"},
        {5, nullptr, 0, nullptr},
        {5, two, 0, nullptr},
        {5, two, 1, "Pages that could not be read: 3"},
        {8, two, 2, "Pages that could not be read: 3, 7"},
        {12, twelve, 10, "Pages that could not be read: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10"},
        {12, twelve, 12, "Pages that could not be read: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, …"},
    };
    // The parts of the notice are joined by line breaks, with the repair first. The count governs
    // the list, not the pointer: two with a count of 0 gives no notice. Ten unreadable pages are
    // listed in full; with twelve the list stops after the tenth and ends in an ellipsis. A null
    // result means there is nothing to say, and EXPECT_STREQ accepts null against null.
    for (const Case &c : cases) {
        g_autofree char *text =
            dispatch_open_notice(c.pages, c.unreadable, c.count, c.repaired, "cut off.pdf");
        EXPECT_STREQ(text, c.expected) << c.pages << " pages, " << c.count << " unreadable";
    }
}

TEST(DispatchOpenNotice, SideFilesOfInterruptedSavesAreNamed)
{
    // The lists end with a null pointer, as a GStrv does, so this one is empty. It must give the
    // same answer as no list at all.
    const char *none[] = {nullptr};
    const char *one[] = {"/data/.doc.pdf.zuzodezur-bak-a1B2c3", nullptr};
    const char *two[] = {"/data/.copy.pdf.zuzodezur-tmp-Zz09xY",
                         "/data/.doc.pdf.zuzodezur-bak-a1B2c3", nullptr};
    const char *elsewhere[] = {"/data/.copy.pdf.zuzodezur-tmp-Zz09xY",
                               "/home/me/a/.doc.pdf.zuzodezur-bak-a1B2c3", nullptr};
    // The wording is derived from the file names. The document's name is what remains without the
    // leading dot and the suffix; bak in the suffix means its former content and tmp an unfinished
    // version. One file takes the singular and two the plural.
    struct Case {
        const char *const *left;
        const char *expected;
    } cases[] = {
        {nullptr, nullptr},
        {none, nullptr},
        {one, "An earlier save was interrupted and left .doc.pdf.zuzodezur-bak-a1B2c3 (the "
              "former content of doc.pdf) in the folder of doc.pdf: it holds a former or "
              "unfinished version of a document"},
        {two, "Earlier saves were interrupted and left .copy.pdf.zuzodezur-tmp-Zz09xY (an "
              "unfinished version of copy.pdf), .doc.pdf.zuzodezur-bak-a1B2c3 (the former "
              "content of doc.pdf) in the folder of doc.pdf: they hold former or unfinished "
              "versions of documents"},
        /* a side file in another folder (the user's own folder of side files) */
        {elsewhere, "An earlier save of doc.pdf was interrupted and left "
                    ".copy.pdf.zuzodezur-tmp-Zz09xY (an unfinished version of copy.pdf), "
                    "/home/me/a/.doc.pdf.zuzodezur-bak-a1B2c3 (the former content of doc.pdf): "
                    "it holds a former or unfinished version of the document"},
    };
    // The document's own path decides how a side file is named: by its base name when it lies in
    // /data too, by its full path when it lies elsewhere. In the last case the two files are in
    // different folders, so the notice no longer speaks of the folder of doc.pdf.
    for (const Case &c : cases) {
        g_autofree char *text = dispatch_left_files_notice("/data/doc.pdf", c.left);
        EXPECT_STREQ(text, c.expected);
    }
    /* The backup of a write into the document's own file that did not
     * finish: Put Back, never Remove. */
    g_autofree char *none_kept = dispatch_kept_backup_notice("doc.pdf", nullptr);
    // Without a backup there is no notice, so a caller can use the null as the sign that nothing
    // was interrupted.
    EXPECT_EQ(none_kept, nullptr);
    g_autofree char *kept =
        dispatch_kept_backup_notice("doc.pdf", "/data/.doc.pdf.zuzodezur-bak-a1B2c3");
    EXPECT_STREQ(kept, "An earlier save of doc.pdf was interrupted while it wrote the file: the "
                       "document may be incomplete or wrong. Its former content is kept in "
                       "/data/.doc.pdf.zuzodezur-bak-a1B2c3; Put Back returns the file to it");
}

/* Only what is still a side file of this program goes: a link or a folder
 * put at such a name, or a file of another name, stays, and is named. */
TEST(DispatchOpenNotice, RemovingLeftSideFilesTakesOnlyThoseThatAreStillSideFiles)
{
    std::string dir = fixture_path("left-sides");
    // Clears what an aborted earlier run may have left; otherwise symlink and g_mkdir below would
    // fail on names that already exist.
    fixture_remove_tree(dir);
    ASSERT_EQ(g_mkdir_with_parents(dir.c_str(), 0755), 0);
    std::string left = dir + "/.copy.pdf.zuzodezur-tmp-a1B2c3";
    // This file is not created. It stands for one that disappeared between the notice and the
    // removal.
    std::string gone = dir + "/.doc.pdf.zuzodezur-bak-Qq7Rr8";
    std::string mine = dir + "/mine.pdf";
    std::string link = dir + "/.mine.pdf.zuzodezur-tmp-Zz09xY";
    std::string folder = dir + "/.doc.pdf.zuzodezur-tmp-Ff1Gg2";
    fixture_write_file(left, "unfinished");
    fixture_write_file(mine, "the user's");
    // The link carries a valid side-file name but leads to the user's document. Code that went by
    // the name, or followed the link, would take the wrong thing for its own.
    ASSERT_EQ(symlink(mine.c_str(), link.c_str()), 0);
    ASSERT_EQ(g_mkdir(folder.c_str(), 0755), 0);

    /* What an open names: the side files, not the link nor the folder. */
    g_auto(GStrv) listed = file_list_sides(mine.c_str());
    ASSERT_NE(listed, nullptr);
    // The list is asked for with mine.pdf, yet it holds the side file of copy.pdf: it covers the
    // folder, not just the one document. The link and the directory are left out although their
    // names fit the pattern.
    EXPECT_EQ(g_strv_length(listed), 1u);
    EXPECT_EQ(std::string(listed[0]), left);

    const char *named[] = {left.c_str(), gone.c_str(), link.c_str(), mine.c_str(),
                           folder.c_str(), nullptr};
    // Each refused path adds one sentence, in the order of the list and joined by semicolons. The
    // removed file and the missing one add nothing, so the text starts with the third entry.
    g_autofree char *kept = dispatch_remove_left_files(named);
    EXPECT_STREQ(kept, ".mine.pdf.zuzodezur-tmp-Zz09xY could not be removed: it is no longer a "
                       "file this program left; mine.pdf could not be removed: it is no longer "
                       "a file this program left; .doc.pdf.zuzodezur-tmp-Ff1Gg2 could not be "
                       "removed: it is no longer a file this program left");
    EXPECT_FALSE(g_file_test(left.c_str(), G_FILE_TEST_EXISTS));
    // Tests the link itself. G_FILE_TEST_EXISTS would follow it and report on mine.pdf instead.
    EXPECT_TRUE(g_file_test(link.c_str(), G_FILE_TEST_IS_SYMLINK));
    EXPECT_EQ(fixture_read_file(mine), "the user's");
    EXPECT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));

    const char *again[] = {left.c_str(), nullptr};
    EXPECT_EQ(dispatch_remove_left_files(again), nullptr) << "one already gone is no failure";

    /* One a write still holds stays, and says why. */
    char *held = nullptr;
    // Returns an open descriptor and, through held, the path of the new file. As long as the
    // descriptor is open the file counts as in use, so it must not be closed before the removal
    // has been tried.
    int fd = file_create_side(mine.c_str(), "tmp", &held);
    ASSERT_GE(fd, 0);
    const char *in_use[] = {held, nullptr};
    g_autofree char *busy = dispatch_remove_left_files(in_use);
    g_autofree char *base = g_path_get_basename(held);
    // A null busy would be undefined behaviour in the std::string constructor, so it is turned
    // into an empty string, and a missing refusal fails the comparison instead of crashing.
    EXPECT_EQ(std::string(busy ? busy : ""),
              std::string(base) + " could not be removed: it is in use: a save is writing it, "
                                  "or it is open as a document");
    EXPECT_TRUE(g_file_test(held, G_FILE_TEST_EXISTS));
    close(fd);
    g_free(held);

    /* A backup its file still names (a write into it that did not finish)
     * holds the only whole copy of what the file held: it stays. */
    char *backup = nullptr;
    fd = file_create_side(mine.c_str(), "bak", &backup);
    ASSERT_GE(fd, 0);
    // Closed at once, so that the refusal below cannot come from the file being in use; the record
    // made next is the one reason left.
    close(fd);
    int file = open(mine.c_str(), O_RDWR);
    ASSERT_GE(file, 0);
    // This ties the backup to mine.pdf through the document's open descriptor. From here until
    // file_backup_forget the backup counts as needed.
    ASSERT_NE(file_backup_record(file, backup), BackupNamed::none);
    const char *needed[] = {backup, nullptr};
    g_autofree char *still = dispatch_remove_left_files(needed);
    g_autofree char *backup_base = g_path_get_basename(backup);
    EXPECT_EQ(std::string(still ? still : ""),
              std::string(backup_base) + " could not be removed: it holds the former content "
                                         "of mine.pdf, which an interrupted save left "
                                         "unfinished");
    EXPECT_TRUE(g_file_test(backup, G_FILE_TEST_EXISTS));
    // Dropping the record is what frees the backup for removal: the same list that was refused
    // above then succeeds without a message. The descriptor must still be open for this call.
    file_backup_forget(file);
    close(file);
    EXPECT_EQ(dispatch_remove_left_files(needed), nullptr) << "once its file names it no more";
    g_free(backup);
    fixture_remove_tree(dir);
}

TEST(DispatchOpenError, OwnWordsForKnownFailuresElseTheEngines)
{
    // The failure code chooses the sentence. For an engine failure the engine's own text is
    // appended, and a null text leaves that part empty. For the two known failures the engine's
    // text is ignored and the file name is used instead.
    struct Case {
        int32_t failure;
        const char *error;
        const char *file_name;
        const char *expected;
    } cases[] = {
        {OPEN_FAILURE_ENGINE, "cannot open file", "gone.pdf", "Unable to open file: cannot open file"},
        {OPEN_FAILURE_ENGINE, nullptr, "gone.pdf", "Unable to open file: "},
        {OPEN_FAILURE_NOT_PDF, "no objects found", "empty.pdf",
         "empty.pdf is not a PDF document, or it is empty"},
        /* a name that is not UTF-8 is shown with a replacement character */
        {OPEN_FAILURE_NOT_PDF, "no objects found", "caf\xe9.pdf",
         "caf\xef\xbf\xbd.pdf is not a PDF document, or it is empty"},
        {OPEN_FAILURE_CERTIFICATE, "unknown encryption handler: 'Adobe.PubSec'", "locked.pdf",
         "locked.pdf is encrypted for specific certificate holders, which this program cannot "
         "open"},
    };
    for (const Case &c : cases) {
        // The caller provides the buffer. sizeof gives its full size because text is an array
        // here, not a pointer.
        char text[ERROR_TEXT_SIZE];
        dispatch_open_error(text, sizeof text, c.failure, c.error, c.file_name);
        EXPECT_STREQ(text, c.expected);
    }
}

TEST_F(Dispatch, UnreadablePagesKeepTheirPlaceholderAndTheOpensWord)
{
    DocView *view = add_view();
    WorkerResult *r = open_result(view->doc_id, 4);
    r->unreadable_pages = g_new(int32_t, 1);
    // A zero-based index: the second page is the unreadable one, and the other three stay
    // readable.
    r->unreadable_pages[0] = 1;
    r->unreadable_count = 1;
    dispatch_result(&app, r);
    ASSERT_EQ(view->page_count, 4);
    EXPECT_EQ(view->pages[0].unreadable, 0);
    EXPECT_EQ(view->pages[1].unreadable, 1);

    /* the unreadable page's render error is not shown over the open's word;
     * another page's is, until a page renders */
    struct Step {
        int32_t page;
        bool error;
        bool render_error_shown;
    } steps[] = {{1, true, false}, {0, false, false}, {2, true, true}, {3, false, false}};
    // The steps build on each other. Page 1 fails but was already reported by the open, so no
    // render error appears. Page 0 renders. Page 2 fails without having been reported, so its
    // error is shown, and the success of page 3 takes it away again.
    for (const Step &s : steps) {
        WorkerResult *render = render_result(view->doc_id, s.page, view->render_gen);
        if (s.error)
            render->error = g_strdup("broken page");
        dispatch_result(&app, render);
        const ErrorMessage *message = errorbar_message(&app, view->doc_id);
        // The message may be null or come from another origin, such as the open's own notice, so
        // the origin is compared and not just the presence of a message.
        EXPECT_EQ(message && message->origin == ERROR_RENDER, s.render_error_shown)
            << "page " << s.page;
        EXPECT_EQ(view->pages[s.page].surface != nullptr, !s.error) << "page " << s.page;
    }

    DocView *empty = add_view();
    // Zero pages is a successful open, unlike an error: loaded is set and the tab stays.
    dispatch_result(&app, open_result(empty->doc_id, 0));
    EXPECT_TRUE(empty->loaded) << "a document without pages keeps its tab";
    EXPECT_EQ(empty->page_count, 0);
    EXPECT_EQ(app.tabs->len, 2u);
}

TEST_F(Dispatch, TheDestinationIsUsedOnce)
{
    DocView *view = add_view();
    // The check is that the open clears this string, so that a later reopen of the same view does
    // not jump there again. Where the view scrolls to is not examined.
    view->initial_dest = g_strdup("#page=9");
    WorkerResult *r = open_result(view->doc_id, 3);
    r->dest_page = 1;
    r->dest_y = 10;
    dispatch_result(&app, r);
    EXPECT_EQ(view->initial_dest, nullptr);
    EXPECT_TRUE(view->loaded);
}

/* A save in place reopens the file: the reopen's OPEN arrives first, then the
 * save's own result. */
TEST_F(Dispatch, ReopenBeforeTheSaveResult)
{
    DocView *view = loaded_view(2);
    // On a first open this setting would give a scale of 4/3, so a scale that is still 2.5 after
    // the dispatch shows that the reopen did not apply it.
    app.open_zoom = 2;
    view->scale = 2.5f;
    view->annots_modified = 1;
    // Belongs to view->inks once added. The reopen must discard it, or the old item would remain
    // beside the one read from the file.
    InkItem *stale = g_new0(InkItem, 1);
    g_ptr_array_add(view->inks, stale);
    /* An unrelated batch is running: the reopen is not one of its opens. */
    app.batch_total = 3;
    app.batch_done = 1;

    WorkerResult *reopen = open_result(view->doc_id, 4);
    // This flag separates a reopen from a first open: the zoom is kept and the batch counters are
    // left alone.
    reopen->reopened = 1;
    reopen->ink_counts = g_new0(int32_t, 4);
    reopen->inks = g_new0(InkItem *, 4);
    // The item lies on index 3, which exists just because the file grew from two pages to four. It
    // can be accepted only if the new page count is used.
    reopen->ink_counts[3] = 1;
    reopen->inks[3] = g_new0(InkItem, 1);
    reopen->inks[3][0].page = 3;
    reopen->inks[3][0].point_count = 2;
    // A point takes two doubles, so a point_count of 2 needs an array of 4.
    reopen->inks[3][0].points = g_new0(double, 4);
    reopen->inks[3][0].from_document = 1;
    int32_t gen = view->render_gen;
    dispatch_result(&app, reopen);

    EXPECT_EQ(view->page_count, 4);
    // The pages may look different after the save, so the raised generation makes renders of the
    // former content stale.
    EXPECT_EQ(view->render_gen, gen + 1);
    EXPECT_FLOAT_EQ(view->scale, 2.5f) << "a reopen keeps the zoom";
    ASSERT_EQ(view->inks->len, 1u) << "the file's items replace the old ones";
    EXPECT_EQ(((InkItem *)g_ptr_array_index(view->inks, 0))->page, 3);
    EXPECT_EQ(app.batch_done, 1);
    EXPECT_EQ(count(drain(), VERIFY_SIGNATURES), 1) << "every reopen checks again";

    // By now the view holds the reopened content. The save's result must just clear the modified
    // mark; emptying the ink list here would lose what the reopen has read.
    dispatch_result(&app, worker_result_new(WORKER_RESULT_SAVE, view->doc_id));
    EXPECT_FALSE(view->annots_modified);
    EXPECT_EQ(view->page_count, 4);
    EXPECT_EQ(view->inks->len, 1u) << "the saved items stay";
}

/* ---- rendering ---- */

TEST_F(Dispatch, RenderDropRules)
{
    DocView *view = loaded_view(3);
    // Sets both marks on all three pages as if renders were under way, so that a cleared mark can
    // be traced to one particular result.
    for (int32_t p = 0; p < 3; p++)
        view->pages[p].render_requested = view->pages[p].render_urgent = 1;

    /* Pages outside the document touch no slot. */
    dispatch_result(&app, render_result(view->doc_id, 3, view->render_gen));
    // Index 3 is the first one past the end and -2 lies before the start, so both bounds are
    // checked before view->pages is indexed.
    dispatch_result(&app, render_result(view->doc_id, -2, view->render_gen));
    for (int32_t p = 0; p < 3; p++)
        EXPECT_TRUE(view->pages[p].render_requested) << "page " << p;

    /* A stale generation clears the in-flight marks and stores nothing. */
    dispatch_result(&app, render_result(view->doc_id, 0, view->render_gen - 1));
    // The marks must go even though the pixels are dropped: a page still marked as requested would
    // look as if its render were on the way.
    EXPECT_FALSE(view->pages[0].render_requested);
    EXPECT_FALSE(view->pages[0].render_urgent);
    EXPECT_EQ(view->pages[0].surface, nullptr);

    /* A stride that does not belong to the width is never drawn. */
    WorkerResult *bad = render_result(view->doc_id, 1, view->render_gen, 8, 4);
    // The buffer was made for a width of 8, so its stride is too short for 200. Accepting it would
    // let drawing read beyond the pixels.
    bad->width = 200;
    dispatch_result(&app, bad);
    EXPECT_EQ(view->pages[1].surface, nullptr);
    WorkerResult *no_rows = render_result(view->doc_id, 1, view->render_gen, 8, 4);
    // A result without rows has nothing to make a surface from and is dropped like the one with
    // the wrong stride.
    no_rows->height = 0;
    dispatch_result(&app, no_rows);
    EXPECT_EQ(view->pages[1].surface, nullptr);

    /* The current generation is stored. */
    dispatch_result(&app, render_result(view->doc_id, 2, view->render_gen, 8, 4));
    ASSERT_NE(view->pages[2].surface, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(view->pages[2].surface), 8);
    // The surface remembers the generation it was drawn for, which later tells whether it still
    // fits the view.
    EXPECT_EQ(view->pages[2].surface_gen, view->render_gen);
    EXPECT_FALSE(view->pages[2].render_requested);
}

TEST_F(Dispatch, ResultsWithoutATabAreDroppedButPrintRendersAreKept)
{
    DocView *view = loaded_view(2);
    // The id is copied because close_view deletes the view, while results for the document may
    // still arrive under that id.
    int32_t id = view->doc_id;
    app.loading_doc_id = id;
    close_view(view);

    dispatch_result(&app, render_result(id, 0, 1));
    // The result finds no tab, but it still has a side effect: loading_doc_id goes back to -1, or
    // the closed document would count as loading for good.
    EXPECT_EQ(app.loading_doc_id, -1) << "the closed document no longer loads";

    // Generation -1 marks a print render. It is stored in the application record rather than in a
    // view, so it does not need the tab.
    WorkerResult *print = render_result(id, 0, -1, 8, 2);
    dispatch_result(&app, print);
    EXPECT_TRUE(app.print_ready);
    EXPECT_NE(app.print_pixels, nullptr);
    EXPECT_EQ(app.print_width, 8);
    EXPECT_EQ(app.print_height, 2);

    // Reset so that the next check shows the failed render setting it again. A failure has to
    // report ready as well, or whoever waits for the page would not learn of it.
    app.print_ready = 0;
    WorkerResult *failed = worker_result_new(WORKER_RESULT_RENDER, id);
    failed->generation = -1;
    failed->error = g_strdup("no memory");
    dispatch_result(&app, failed);
    EXPECT_TRUE(app.print_ready);
    EXPECT_STREQ(app.print_error, "no memory");
    // The pixels of the first render are gone, so an earlier page cannot be printed in place of
    // the failed one.
    EXPECT_EQ(app.print_pixels, nullptr);
}

/* ---- the batch counters ---- */

TEST_F(Dispatch, ABatchOfThreeEndsWithItsLastOpenEvenWithATabClosed)
{
    std::vector<DocView *> views = {add_view("/tmp/a.pdf"), add_view("/tmp/b.pdf"),
                                    add_view("/tmp/c.pdf")};
    app.batch_total = 3;
    app.batch_done = 0;
    // The ids are what ties an open to the batch. They are kept apart from the tabs, so an open
    // can still be counted when its tab has been closed.
    for (DocView *v : views)
        g_array_append_val(app.batch_doc_ids, v->doc_id);
    app.loading_doc_id = views[2]->doc_id;

    dispatch_result(&app, open_result(views[0]->doc_id, 1));
    EXPECT_EQ(app.batch_done, 1);
    // Read before close_view, which deletes the view it comes from.
    int32_t second = views[1]->doc_id;
    close_view(views[1]);
    dispatch_result(&app, open_result(second, 1));
    EXPECT_EQ(app.batch_done, 2);
    dispatch_result(&app, open_result(views[2]->doc_id, 1));
    // The counter goes 1, 2 and then reaches the total of 3, which ends the batch: both counters
    // return to 0, the ids are cleared and nothing is loading any more. Without counting the
    // closed tab it would stay at 2 of 3.
    EXPECT_EQ(app.batch_total, 0);
    EXPECT_EQ(app.batch_done, 0);
    EXPECT_EQ(app.batch_doc_ids->len, 0u);
    EXPECT_EQ(app.loading_doc_id, -1);
}

/* ---- search, selection, signatures ---- */

TEST_F(Dispatch, SearchHitsOfTheCurrentSearchOnly)
{
    DocView *view = loaded_view(3);
    // Results carry the serial of the search they belong to, and those with another number are
    // ignored. This way a slow answer to an earlier search cannot add hits to the present one.
    view->search_serial = 7;

    // Builds one page's worth of hits and dispatches it, so several calls for the same page act
    // like partial results arriving one after the other.
    auto hits = [&](int32_t search_id, int32_t page, std::vector<PageRect> rects) {
        WorkerResult *r = worker_result_new(WORKER_RESULT_SEARCH_HITS, view->doc_id);
        r->search_id = search_id;
        r->page = page;
        r->hit_count = (int32_t)rects.size();
        r->hits = g_new0(SearchHit, rects.size());
        for (size_t i = 0; i < rects.size(); i++)
            r->hits[i].box = rects[i];
        dispatch_result(&app, r);
    };
    hits(6, 1, {{0, 0, 1, 1}});
    EXPECT_EQ(view->pages[1].search_hit_count, 0) << "an older search";
    hits(7, 3, {{0, 0, 1, 1}});
    EXPECT_EQ(view->search_total, 0) << "a page past the end";

    // The lower box arrives first and the higher one second. Sorted by position, the box starting
    // at y 20 comes before the one at 50, although it came later.
    hits(7, 1, {{10, 50, 20, 60}});
    hits(7, 1, {{10, 20, 20, 30}});
    ASSERT_EQ(view->pages[1].search_hit_count, 2);
    EXPECT_EQ(view->pages[1].search_hits[0].box.y0, 20) << "merged hits in reading order";
    EXPECT_EQ(view->search_total, 2);
    // The first accepted hit makes its page the current one; page 1 is chosen because page 0 has
    // no hits.
    EXPECT_EQ(view->search_current_page, 1);
    EXPECT_EQ(view->search_current_index, 0);

    // One hit counted on the view's own side, apart from those the worker reports. The final total
    // adds both: 2 from the worker and 1 local make 3.
    view->search_local_hits = 1;
    WorkerResult *end = worker_result_new(WORKER_RESULT_SEARCH_HITS, view->doc_id);
    end->search_id = 7;
    // Page -1 marks the end of the search. Such a result carries totals instead of hits, so it
    // must be recognised before the page is used as an index.
    end->page = -1;
    end->total_hits = 2;
    end->hits_capped = 1;
    dispatch_result(&app, end);
    EXPECT_TRUE(view->search_done);
    EXPECT_EQ(view->search_total, 3);
    EXPECT_TRUE(docview_search_capped(view)) << "a search stopped at its limit";
}

/* Pages, selections and copies whose text the engine's memory could not
 * hold: the search counts the pages and its label says so; a refused
 * selection or copy shows its message until one reads its text. */
TEST_F(Dispatch, TextTooLargeForTheEngineIsSaid)
{
    DocView *view = loaded_view(3);
    // Starts a real search, which sets the serial; the results below read it from the view so that
    // they count as current.
    docview_search_start(view, "fox");
    for (int32_t page : {0, 2}) {
        WorkerResult *r = worker_result_new(WORKER_RESULT_SEARCH_HITS, view->doc_id);
        r->search_id = view->search_serial;
        r->page = page;
        // A refused page comes without hits. It is counted separately, so the label can tell a
        // page that was not searched from one that has no match.
        r->too_large = 1;
        dispatch_result(&app, r);
    }
    EXPECT_EQ(docview_search_refused_pages(view), 2);
    EXPECT_EQ(view->search_current_page, -1) << "no hit to go to on a refused page";
    WorkerResult *end = worker_result_new(WORKER_RESULT_SEARCH_HITS, view->doc_id);
    end->search_id = view->search_serial;
    end->page = -1;
    dispatch_result(&app, end);
    char label[FINDBAR_LABEL_SIZE];
    findbar_label_text(view, label, sizeof label);
    EXPECT_STREQ(label, "no results (2 pages too large to search)");

    struct Step {
        WorkerResultKind kind;
        bool refused;
        const char *shown;
    } steps[] = {
        {WORKER_RESULT_COPY, true, "The page's text is too large to copy"},
        {WORKER_RESULT_COPY, false, nullptr},
        {WORKER_RESULT_SELECT, true, "The page's text is too large to select"},
        {WORKER_RESULT_SELECT, false, nullptr},
    };
    // The selection results below carry serial 2 and page 1, so these values must match or they
    // would be dropped as belonging to an older selection.
    view->select_serial = 2;
    view->sel_page = 1;
    for (const Step &s : steps) {
        WorkerResult *r = worker_result_new(s.kind, view->doc_id);
        r->page = 1;
        r->select_serial = 2;
        if (s.refused) {
            r->too_large = 1;
            r->error = g_strdup(s.shown);
        } else if (s.kind == WORKER_RESULT_COPY) {
            r->text = g_strdup("fox");
        }
        dispatch_result(&app, r);
        const ErrorMessage *message = errorbar_message(&app, view->doc_id);
        EXPECT_STREQ(message ? message->text : nullptr, s.shown);
    }
}

TEST_F(Dispatch, SelectionTextRectsAndSignatures)
{
    DocView *view = loaded_view(2);
    view->select_serial = 4;
    view->sel_page = 1;
    WorkerResult *old = worker_result_new(WORKER_RESULT_SELECT, view->doc_id);
    // One less than the view's serial: an answer to an earlier drag, which must not replace the
    // current selection.
    old->select_serial = 3;
    old->page = 1;
    old->select_count = 1;
    old->select_rects = g_new0(PageRect, 1);
    dispatch_result(&app, old);
    EXPECT_EQ(view->sel_rect_count, 0);

    WorkerResult *sel = worker_result_new(WORKER_RESULT_SELECT, view->doc_id);
    sel->select_serial = 4;
    sel->page = 1;
    sel->select_count = 2;
    sel->select_rects = g_new0(PageRect, 2);
    // With this flag the ends of the selection are taken from the result instead of the pointer:
    // the start moves to x 5 and the end to y 9.
    sel->snapped = 1;
    sel->snap_x0 = 5;
    sel->snap_y1 = 9;
    dispatch_result(&app, sel);
    EXPECT_EQ(view->sel_rect_count, 2);
    EXPECT_EQ(view->sel_start_x, 5);
    EXPECT_EQ(view->sel_end_y, 9);

    view->pages[0].text_rects_requested = 1;
    WorkerResult *text = worker_result_new(WORKER_RESULT_TEXT_RECTS, view->doc_id);
    text->page = 0;
    text->text_rect_count = 1;
    text->text_rects = g_new0(PageRect, 1);
    dispatch_result(&app, text);
    // The request mark is cleared and the known mark set. The second is needed because a count of
    // 0 alone could not tell a page without text from one not yet read.
    EXPECT_FALSE(view->pages[0].text_rects_requested);
    EXPECT_TRUE(view->pages[0].text_rects_known);
    EXPECT_EQ(view->pages[0].text_rect_count, 1);

    WorkerResult *sigs = worker_result_new(WORKER_RESULT_SIGNATURES, view->doc_id);
    sigs->signature_count = 2;
    sigs->signatures = g_new0(SignatureResult, 2);
    // The index refers to the list about to be replaced, so the new list resets it to -1; kept, it
    // could point at a different signature or past the end.
    view->selected_signature = 1;
    dispatch_result(&app, sigs);
    EXPECT_EQ(view->signature_count, 2);
    EXPECT_TRUE(view->signatures_known);
    EXPECT_EQ(view->selected_signature, -1);
}

/* ---- opening lists of paths ---- */

TEST(OpenPaths, SupportedExtensions)
{
    // Case does not matter, and the last extension of the last path component decides: x.pdf.bak
    // fails by its final part, and dir.pdf/x fails because the dot belongs to the folder. A null
    // path is answered with 0.
    struct Case {
        const char *path;
        int32_t expected;
    } cases[] = {{"a.pdf", 1},       {"A.PDF", 1},     {"b.Epub", 1},   {"c.oxps", 1},
                 {"d.xps", 1},       {"e.cbz", 1},     {"f.FB2", 1},    {"g.svg", 1},
                 {"h.zip", 0},       {"i.png", 0},     {"noext", 0},    {"dir.pdf/x", 0},
                 {"x.pdf.bak", 0},   {NULL, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(path_is_supported(c.path), c.expected) << (c.path ? c.path : "NULL");
}

TEST_F(Dispatch, OpenPathsSkipsWhatIsOpenAndCountsTheBatch)
{
    DocView *open = add_view("/tmp/open.pdf");
    app.goto_dest = g_strdup("#page=2");
    // Of the five paths two open new tabs: open.pdf has a tab already, skip.txt is not a supported
    // kind, and the second n1.pdf repeats one opened earlier in the same call.
    const char *list[] = {"/tmp/open.pdf", "/tmp/n1.pdf", "/tmp/skip.txt", "/tmp/n2.PDF",
                          "/tmp/n1.pdf"};
    app_open_paths(&app, (char **)list, 5);

    ASSERT_EQ(app.tabs->len, 3u) << "two new documents, the open one and the text file skipped";
    // Index 0 is the view added at the start; new documents are appended in the order of the list.
    DocView *first = (DocView *)g_ptr_array_index(app.tabs, 1);
    DocView *second = (DocView *)g_ptr_array_index(app.tabs, 2);
    EXPECT_STREQ(first->path, "/tmp/n1.pdf");
    // The pending destination goes to the first new document alone and is then cleared, so the
    // second one opens without it.
    EXPECT_STREQ(first->initial_dest, "#page=2");
    EXPECT_EQ(second->initial_dest, nullptr);
    EXPECT_EQ(app.goto_dest, nullptr) << "the destination applies once";
    EXPECT_EQ(app.batch_total, 2);
    ASSERT_EQ(app.batch_doc_ids->len, 2u);
    EXPECT_EQ(g_array_index(app.batch_doc_ids, int32_t, 1), second->doc_id);
    EXPECT_NE(open->doc_id, first->doc_id);

    // Requests leave the queue in the order they were put in, so this is the first new document's.
    // The remaining ones are freed by the drain in TearDown.
    WorkerRequest *request = (WorkerRequest *)g_async_queue_try_pop(app.request_queue);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, OPEN);
    EXPECT_EQ(request->doc_id, first->doc_id);
    EXPECT_STREQ(request->path, "/tmp/n1.pdf");
    EXPECT_STREQ(request->dest, "#page=2");
    worker_request_free(request);

    /* Three more while two of the batch are still loading join it. */
    app.batch_done = 1;
    const char *more[] = {"/tmp/m1.pdf", "/tmp/m2.pdf", "/tmp/m3.pdf"};
    app_open_paths(&app, (char **)more, 3);
    EXPECT_EQ(app.batch_total, 5);
    EXPECT_EQ(app.batch_doc_ids->len, 5u);
}

TEST_F(Dispatch, OpenPathsNameWhatIsNotADocument)
{
    g_autofree char *folder = g_dir_make_tmp("open-paths-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    // A directory with a document's extension: the name alone would let it through, so the file
    // type has to be looked at too.
    g_autofree char *pdf_folder = g_build_filename(folder, "folder.pdf", nullptr);
    ASSERT_EQ(g_mkdir(pdf_folder, 0700), 0);

    /* nothing new opens: the word is shown at once, nothing is left */
    const char *none[] = {folder, "/tmp/notes.txt"};
    app_open_paths(&app, (char **)none, 2);
    EXPECT_EQ(app.tabs->len, 0u);
    // No open will follow that could show a waiting notice, so none may be stored here; it would
    // otherwise turn up with some later, unrelated document.
    EXPECT_EQ(app.open_notice, nullptr);

    /* with documents: it waits for the last of them, whose open shows it;
     * files whose names do not say their kind are known by their content */
    g_autofree char *report = g_build_filename(folder, "report", nullptr);
    g_autofree char *notes = g_build_filename(folder, "notes", nullptr);
    g_autofree char *pdf = nullptr;
    gsize pdf_length = 0;
    ASSERT_TRUE(g_file_get_contents(fixture_pdf("open-paths.pdf", 1).c_str(), &pdf, &pdf_length,
                                    nullptr));
    // The length is passed explicitly because a PDF may contain zero bytes, at which a plain C
    // string would end.
    fixture_write_file(report, std::string(pdf, pdf_length));
    fixture_write_file(notes, "Shopping list\n");
    const char *list[] = {pdf_folder, "/tmp/a.pdf", "/tmp/notes.txt", notes, report};
    app_open_paths(&app, (char **)list, 5);
    ASSERT_EQ(app.tabs->len, 2u) << "the folder named like a document is not opened";
    DocView *first = (DocView *)g_ptr_array_index(app.tabs, 0);
    DocView *last = (DocView *)g_ptr_array_index(app.tabs, 1);
    EXPECT_STREQ(last->path, report);
    // The refused entries are named by their base names in the order of the list. The file called
    // report is missing from it because its content is a PDF, while notes has no extension either
    // but holds plain text.
    EXPECT_STREQ(app.open_notice, "Not a document: folder.pdf, notes.txt, notes");
    // The notice is tied to the id of the last document, so the first open leaves it in place and
    // the second one shows and clears it.
    EXPECT_EQ(app.open_notice_doc, last->doc_id);
    dispatch_result(&app, open_result(first->doc_id, 1));
    EXPECT_NE(app.open_notice, nullptr) << "kept for the last document";
    dispatch_result(&app, open_result(last->doc_id, 1));
    EXPECT_EQ(app.open_notice, nullptr);

    // The contents go first, since g_rmdir removes empty directories only.
    g_rmdir(pdf_folder);
    g_unlink(report);
    g_unlink(notes);
    g_rmdir(folder);
}

} // namespace

/* Saving without a display: the Save command's requests (only with something
 * pending, only for a loaded document), flattening, and Save As: keeping the
 * document's extension, deciding whether the chosen file is the document's
 * own file by file identity, and what a choice leads to (a byte-for-byte
 * copy, a save in place, or the pending edits saved into the new file). */
#include <gtest/gtest.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_edition.h"
#include "shell/app.h"
#include "shell/save.h"

namespace {

// Checks what saving sends to the worker and what Save As decides about a chosen path. Requests
// stay in the queue until a test takes them out and looks at them. SaveCommand calls the commands
// on a fixture view; SaveAsFiles sets up a real document in a temporary folder, and SaveAsChoice
// adds a hand-built window and view to it and feeds paths to saveas_on_choice. Strokes from
// new_ink, two points held as four doubles, serve as the pending edits.
InkItem *new_ink(int32_t page)
{
    InkItem *ink = g_new0(InkItem, 1);
    ink->page = page;
    ink->point_count = ink->point_capacity = 2;
    ink->points = g_new0(double, 4);
    ink->points[3] = 40;
    return ink;
}

/* ---- the Save command ---- */

class SaveCommand : public ::testing::Test {
protected:
    AppWindow app{};
    DocView *view = nullptr;

    void SetUp() override
    {
        fixture_app_init(&app, 1024);
        view = fixture_add_view(&app, "/docs/report.pdf");
        // Set by hand, as no open result is dispatched here; the save commands check it.
        view->loaded = 1;
    }
    void TearDown() override { fixture_app_free(&app); }

    /* The kinds of the queued requests, in order; the queue is emptied. */
    std::vector<WorkerRequestKind> queued()
    {
        std::vector<WorkerRequestKind> kinds;
        for (const Queued &q : fixture_take_queued(&app))
            kinds.push_back(q.kind);
        return kinds;
    }
};

using Kinds = std::vector<WorkerRequestKind>;

TEST_F(SaveCommand, ASaveGoesOutOnlyWithSomethingPending)
{
    // Nothing has been drawn yet, so both calls report that no save went out.
    EXPECT_FALSE(app_request_save(&app, view));
    EXPECT_FALSE(app_save_view(&app, view));
    app_confirm_save(&app, view, 1);
    EXPECT_EQ(queued(), Kinds{}) << "nothing pending, nothing sent";
    EXPECT_TRUE(app.saved_armed) << "\"Saved!\" stays armed for a later result";
    EXPECT_EQ(app.saved_doc_id, view->doc_id);

    // Queuing a save does not clear the pending stroke, so each of the three calls below sends a
    // request of its own.
    g_ptr_array_add(view->inks, new_ink(0));
    EXPECT_TRUE(app_request_save(&app, view));
    EXPECT_TRUE(app_save_view(&app, view));
    // Cleared first, so that the check after the call shows whether passing 0 arms it again.
    app.saved_armed = 0;
    app_confirm_save(&app, view, 0);
    EXPECT_FALSE(app.saved_armed) << "Save As in place asks for no feedback";
    EXPECT_EQ(queued(), (Kinds{SAVE_ANNOTATIONS, SAVE_ANNOTATIONS, SAVE_ANNOTATIONS}));

    /* A document still loading saves nothing through the prompts and the
     * command. */
    view->loaded = 0;
    EXPECT_FALSE(app_save_view(&app, view));
    app_confirm_save(&app, view, 1);
    EXPECT_EQ(queued(), Kinds{});
}

TEST_F(SaveCommand, FlatteningGoesOutForALoadedDocumentPendingOrNot)
{
    // No stroke was added, yet the request goes out: unlike a save, flattening depends only on the
    // document being loaded.
    app_request_flatten(&app, view);
    std::vector<Queued> sent = fixture_take_queued(&app);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, FLATTEN_ANNOTATIONS);
    EXPECT_EQ(sent[0].doc, view->doc_id);

    view->loaded = 0;
    app_request_flatten(&app, view);
    EXPECT_EQ(queued(), Kinds{});
}

/* ---- Save As ---- */

struct ExtensionCase {
    const char *document;
    const char *chosen;
    const char *expected;
};

TEST(SaveAs, TheDocumentsExtensionIsKept)
{
    // The extension is added unless the chosen name already ends in it, ignoring case, and the
    // user's spelling is kept: "copy.PDF" stays, while "copy.pdf.bak" ends in something else and
    // becomes "copy.pdf.bak.pdf".
    const ExtensionCase cases[] = {
        {"/docs/report.pdf", "/out/copy", "/out/copy.pdf"},
        {"/docs/report.pdf", "/out/copy.PDF", "/out/copy.PDF"},
        {"/docs/report.pdf", "/out/copy.pdf.bak", "/out/copy.pdf.bak.pdf"},
        {"/docs/book.Epub", "/out/book.epub", "/out/book.epub"},
        {"/docs/report.pdf", ".pdf", ".pdf.pdf"}, /* not longer than the extension */
        {"/docs/.hidden", "/out/x", "/out/x"},    /* a leading dot is no extension */
        {"/docs/name.", "/out/x", "/out/x"},      /* nothing after the dot */
        {"/docs/plain", "/out/x", "/out/x"},
        {"/docs/a.b/plain", "/out/x", "/out/x"}, /* a dot in a folder name */
        {"/docs/back\\slash.xps", "/out/x", "/out/x.xps"},
    };
    for (const ExtensionCase &c : cases) {
        g_autofree char *got = saveas_keep_extension(c.document, c.chosen);
        EXPECT_STREQ(got, c.expected) << c.document << " -> " << c.chosen;
    }
}

class SaveAsFiles : public ::testing::Test {
protected:
    std::string dir;
    std::string doc;

    void SetUp() override
    {
        g_autofree char *tmp = g_dir_make_tmp("saveas-XXXXXX", NULL);
        dir = tmp;
        // The document lies one folder down, so that a test can place a link to its folder beside
        // it.
        g_mkdir(path("real").c_str(), 0700);
        doc = path("real/report.pdf");
        write(doc, "%PDF-1.4 original bytes\n");
    }
    void TearDown() override
    {
        fixture_remove_tree(dir);
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    static void write(const std::string &file, const char *text)
    {
        // A length of -1 writes the text up to its terminator. A failed assertion here leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(g_file_set_contents(file.c_str(), text, -1, NULL));
    }
    static std::string read(const std::string &file)
    {
        g_autofree char *text = NULL;
        gsize length = 0;
        // A missing file gives a marker text, so a comparison fails with a readable message.
        if (!g_file_get_contents(file.c_str(), &text, &length, NULL))
            return "<missing>";
        return std::string(text, length);
    }
};

TEST_F(SaveAsFiles, TheOwnFileIsRecognisedByIdentityNotByText)
{
    // Three other ways to the same file: through a linked folder, a symbolic link and a hard link.
    // The twin has the same bytes but is a file of its own, so comparing contents would get it
    // wrong.
    ASSERT_EQ(symlink(path("real").c_str(), path("linked").c_str()), 0);
    ASSERT_EQ(symlink(doc.c_str(), path("alias.pdf").c_str()), 0);
    ASSERT_EQ(link(doc.c_str(), path("hard.pdf").c_str()), 0);
    write(path("real/twin.pdf"), "%PDF-1.4 original bytes\n");

    EXPECT_TRUE(saveas_same_file(doc.c_str(), doc.c_str()));
    EXPECT_TRUE(saveas_same_file(doc.c_str(), path("real/./report.pdf").c_str()));
    EXPECT_TRUE(saveas_same_file(doc.c_str(), path("real/../real/report.pdf").c_str()));
    EXPECT_TRUE(saveas_same_file(doc.c_str(), path("linked/report.pdf").c_str()));
    EXPECT_TRUE(saveas_same_file(doc.c_str(), path("alias.pdf").c_str()));
    EXPECT_TRUE(saveas_same_file(doc.c_str(), path("hard.pdf").c_str()));

    EXPECT_FALSE(saveas_same_file(doc.c_str(), path("real/twin.pdf").c_str()));
    // Differs from the document's name only in case, which makes it another file on a
    // case-sensitive file system.
    EXPECT_FALSE(saveas_same_file(doc.c_str(), path("real/Report.pdf").c_str()));
    EXPECT_FALSE(saveas_same_file(doc.c_str(), path("real/new.pdf").c_str()));
    /* Files that do not exist yet compare by canonical path. */
    EXPECT_TRUE(saveas_same_file(path("real/new.pdf").c_str(), path("linked/new.pdf").c_str()));
}

class SaveAsChoice : public SaveAsFiles {
protected:
    AppWindow app{};
    DocView view{};

    void SetUp() override
    {
        // The base set-up goes first, because the view's path is taken from the document it
        // creates.
        SaveAsFiles::SetUp();
        app.tabs = g_ptr_array_new();
        // Made without a free function, so each test must free the requests it takes out.
        app.request_queue = g_async_queue_new();
        app_view_host_init(&app);
        view.doc_id = 7;
        view.path = g_strdup(doc.c_str());
        view.loaded = 1;
        view.doc_kind = DOC_KIND_PDF;
        view.host = &app.view_host;
        // Pages and fields count from 0, so a zeroed view would seem to have its first field
        // focused; -1 means none.
        view.focused_form_page = view.focused_form_index = -1;
    }
    void TearDown() override
    {
        g_free(view.path);
        g_ptr_array_unref(app.tabs);
        // Fails any test that leaves a request behind. The in-place and cancelled cases rely on
        // this to show that they queued nothing.
        EXPECT_EQ(g_async_queue_length(app.request_queue), 0);
        g_async_queue_unref(app.request_queue);
        SaveAsFiles::TearDown();
    }
};

/* Without edits the worker copies the file, once it knows the file is still
 * the one that was opened. */
TEST_F(SaveAsChoice, WithoutEditsTheWorkerCopiesTheFile)
{
    SaveAsOutcome outcome =
        saveas_on_choice(saveas_closure_new(&app, &view), path("copy").c_str());
    EXPECT_EQ(outcome, SAVEAS_COPY);
    // The non-blocking pop returns null on an empty queue, so a missing request fails the test
    // instead of hanging it.
    WorkerRequest *request = (WorkerRequest *)g_async_queue_try_pop(app.request_queue);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, SAVE_ANNOTATIONS);
    EXPECT_EQ(request->save_as, 1);
    // The document's extension was added to the chosen "copy".
    EXPECT_EQ(request->path, path("copy.pdf"));
    // A plain copy uses the same request kind as a save with edits; what sets it apart is that all
    // four counts are zero.
    EXPECT_EQ(request->ink_count + request->markup_count + request->box_count +
                  request->deleted_count,
              0);
    worker_request_free(request);
}

TEST_F(SaveAsChoice, TheOwnFileUnderAnotherNameSavesInPlaceAndCopiesNothing)
{
    ASSERT_EQ(symlink(path("real").c_str(), path("linked").c_str()), 0);
    SaveAsOutcome outcome =
        saveas_on_choice(saveas_closure_new(&app, &view), path("linked/report.pdf").c_str());
    EXPECT_EQ(outcome, SAVEAS_IN_PLACE);
    // Runs whatever is pending on the main loop without blocking, so deferred work would have
    // touched the file before it is read.
    while (g_main_context_iteration(NULL, FALSE)) {
    }
    EXPECT_EQ(read(doc), "%PDF-1.4 original bytes\n");
}

/* The pending edits travel into the chosen file where the edition lets the
 * document be annotated; the program itself copies the file as it is. */
TEST_F(SaveAsChoice, PendingAnnotationsAreSavedIntoTheChosenFileWhereEditingIsOn)
{
    view.inks = g_ptr_array_new();
    g_ptr_array_add(view.inks, new_ink(2));
    {
        // Editing is on only while this object lives. The scope must end before the second choice
        // below, which expects it to be off.
        FullEdition full;
        EXPECT_EQ(saveas_on_choice(saveas_closure_new(&app, &view), path("edited").c_str()),
                  SAVEAS_REQUEST);
    }
    WorkerRequest *request = (WorkerRequest *)g_async_queue_try_pop(app.request_queue);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->kind, SAVE_ANNOTATIONS);
    EXPECT_EQ(request->save_as, 1);
    EXPECT_EQ(request->path, path("edited.pdf"));
    ASSERT_EQ(request->ink_count, 1);
    EXPECT_EQ(request->inks[0].page, 2);
    // The request and the view's stroke are freed separately and the view's is used again below,
    // so the request must hold points of its own.
    EXPECT_NE(request->inks[0].points,
              ((InkItem *)g_ptr_array_index(view.inks, 0))->points) << "a copy";
    worker_request_free(request);

    // The same stroke is still pending; only the edition has changed, and the outcome turns from a
    // request with edits into a copy.
    EXPECT_EQ(saveas_on_choice(saveas_closure_new(&app, &view), path("plain").c_str()),
              SAVEAS_COPY);
    request = (WorkerRequest *)g_async_queue_try_pop(app.request_queue);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->ink_count, 0) << "the edition keeps the strokes out of the copy";
    worker_request_free(request);

    // The array has no free function, so the stroke's contents, the stroke and then the array are
    // released by hand, in that order.
    ink_item_clear((InkItem *)g_ptr_array_index(view.inks, 0));
    g_free(g_ptr_array_index(view.inks, 0));
    g_ptr_array_unref(view.inks);
}

TEST_F(SaveAsChoice, CancellingDoesNothing)
{
    // A null path stands for a dialog closed without a choice.
    EXPECT_EQ(saveas_on_choice(saveas_closure_new(&app, &view), NULL), SAVEAS_CANCELLED);
}

} // namespace

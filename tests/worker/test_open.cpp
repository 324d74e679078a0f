/* OPEN and RESOLVE_DEST on a real worker with documents of every kind. */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_docs.h"
#include "worker/worker_harness.h"
#include "worker/worker_private.h"

namespace {

// Filters by document id because several documents may be opened on one worker and their results
// lie in one list. The percents keep the order in which the harness returns them, and the vector
// is empty when the document posted no progress.
std::vector<int> percents_of(WorkerHarness &worker, int32_t doc_id)
{
    std::vector<int> out;
    for (WorkerResult *r : worker.results_of(WORKER_RESULT_OPEN_PROGRESS))
        if (r->doc_id == doc_id)
            out.push_back(r->percent);
    return out;
}

// Returns the first OPEN result with this id, so a later one with the same id would not be seen.
// The result is null when there is none, which is why the callers assert on it before reading a
// field.
WorkerResult *open_of(WorkerHarness &worker, int32_t doc_id)
{
    for (WorkerResult *r : worker.results_of(WORKER_RESULT_OPEN))
        if (r->doc_id == doc_id)
            return r;
    return nullptr;
}

/* Opens one document as id 1 on the worker and returns its OPEN result (owned
 * by the harness), or null when there is none, it carries an error or it has
 * other than the given number of pages (any number when pages is -1). */
WorkerResult *open_alone(WorkerHarness &worker, const std::string &path, int32_t pages = -1)
{
    // The request is pushed first and the results are read only after quit() has returned. Reading
    // them earlier would race with the worker.
    worker.push_open(1, path);
    worker.quit();
    WorkerResult *r = open_of(worker, 1);
    // EXPECT_ and ADD_FAILURE are used because the ASSERT_ macros of googletest return without a
    // value and so do not compile in a function that returns a pointer. The caller has to stop on
    // null itself.
    EXPECT_NE(r, nullptr);
    if (r && r->error)
        ADD_FAILURE() << "open failed: " << r->error;
    else if (r && pages >= 0 && r->page_count != pages)
        ADD_FAILURE() << "opened with " << r->page_count << " pages, not " << pages;
    else
        return r;
    return nullptr;
}

// Makes a C string that may be null fit for printing and comparing, since building a std::string
// from null is undefined. Two nulls compare equal through it, while null and an empty string
// differ.
std::string str(const char *s)
{
    return s ? s : "<null>";
}

// A page size in the units of the OPEN result's widths and heights, for example 612 by 792 for US
// Letter.
struct Size {
    double w, h;
};

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro, while Clang answers through __has_feature.
// A compiler that has neither falls through to false, and the cap below is then applied.
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool UNDER_ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

/* Caps the address space of the process at its present size plus headroom
 * while it lives, so that an allocation for a huge claimed size fails at once
 * instead of growing the process. The address sanitizer reserves far more
 * address space than any such cap, so there the cap is left out. */
class AddressSpaceCap {
public:
    // Takes the headroom in bytes on top of what the process uses now. Every early return leaves
    // set_ false, so the destructor then changes nothing.
    explicit AddressSpaceCap(rlim_t headroom)
    {
        // The old limits are read before anything else, because both the new cap and the restoring
        // in the destructor start from them.
        getrlimit(RLIMIT_AS, &old_);
        // The first number in /proc/self/statm is the total size of the process in pages, not in
        // bytes.
        long pages = 0;
        g_autofree char *statm = nullptr;
        if (UNDER_ADDRESS_SANITIZER ||
            !g_file_get_contents("/proc/self/statm", &statm, nullptr, nullptr) ||
            sscanf(statm, "%ld", &pages) != 1)
            return;
        struct rlimit cap = old_;
        // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise
        // the soft one again in the destructor. With 50,000 pages of 4,096 bytes and 2 GiB of
        // headroom the cap is 204,800,000 + 2,147,483,648 = 2,352,283,648 bytes.
        cap.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + headroom;
        // When the system refuses the new limit, set_ stays false and the code under the cap runs
        // without one.
        set_ = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap()
    {
        // Restores the limit only if this object changed it.
        if (set_)
            setrlimit(RLIMIT_AS, &old_);
    }

private:
    struct rlimit old_ = {};
    bool set_ = false;
};

} // namespace

// All the documents go through one worker, each under its own id, so the test also shows that the
// results of one document do not mix with those of the next.
TEST(OpenDocument, EveryKindGivesKindPageSizesAndProgress)
{
    // Holds 101 values, 0 to 100, which is what the case with 250 pages expects.
    std::vector<int> every_percent;
    for (int p = 0; p <= 100; p++)
        every_percent.push_back(p);
    struct Case {
        // A function instead of a path, so that a fixture is made when the loop reaches it and a
        // lambda can bind the arguments of fixture_pdf().
        std::function<std::string()> make;
        DocKind kind;
        // May be shorter than the document, as only the listed pages are compared: the case with
        // 250 pages lists a single size.
        std::vector<Size> sizes; /* the first pages */
        int pages;
        // The expected values are whole-number quotients of pages done times 100 by the page
        // count. Three pages give 100/3 = 33, 200/3 = 66 and 300/3 = 100. With 250 pages, pages 1
        // and 2 both give 0 and page 3 gives 300/250 = 1, so the repeated 0 must be left out.
        std::vector<int> progress;
    } cases[] = {
        {fixture_doc_text_pdf, DOC_KIND_PDF, {{612, 792}, {792, 612}, {300, 400}}, 3, {33, 66, 100}},
        {fixture_doc_epub, DOC_KIND_EPUB, {{450, 600}, {450, 600}}, 2, {50, 100}},
        {fixture_doc_xps, DOC_KIND_XPS, {{612, 792}, {360, 480}}, 2, {50, 100}},
        {fixture_doc_cbz, DOC_KIND_CBZ, {{200, 100}, {120, 240}}, 2, {50, 100}},
        {fixture_doc_fb2, DOC_KIND_FB2, {{450, 600}, {450, 600}, {450, 600}}, 3, {33, 66, 100}},
        {fixture_doc_svg, DOC_KIND_SVG, {{300, 200}}, 1, {100}},
        {[] { return fixture_pdf("one.pdf", 1, 200, 100); }, DOC_KIND_PDF, {{200, 100}}, 1, {100}},
        /* 250 pages: page 1 gives 0 %, and each percent is posted once */
        {[] { return fixture_pdf("many.pdf", 250, 100, 100); }, DOC_KIND_PDF, {{100, 100}}, 250,
         every_percent},
    };
    WorkerHarness worker;
    // The paths are kept because the base names are checked after the worker has quit.
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(cases); i++) {
        paths.push_back(cases[i].make());
        // Ids are the case index plus one. The order check at the end of the test needs them to
        // rise in the order of pushing and to be above 0.
        worker.push_open((int32_t)i + 1, paths.back());
    }
    worker.quit();

    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(paths[i]);
        WorkerResult *r = open_of(worker, (int32_t)i + 1);
        // Ends the test here when the result is missing, as every line below reads through the
        // pointer.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->error, nullptr) << str(r->error);
        g_autofree char *base = g_path_get_basename(paths[i].c_str());
        EXPECT_STREQ(r->file_name, base);
        EXPECT_EQ(r->doc_kind, c.kind);
        EXPECT_EQ(r->needs_password, 0);
        EXPECT_EQ(r->encrypted, 0);
        // The open request named no destination, and -1 says so. Page 0 would be a real page.
        EXPECT_EQ(r->dest_page, -1);
        // A wrong count has to stop the test, because the loop below indexes widths and heights by
        // page.
        ASSERT_EQ(r->page_count, c.pages);
        // Both per-page arrays must exist for each opened document, whether or not its pages hold
        // links.
        ASSERT_NE(r->links, nullptr);
        ASSERT_NE(r->link_counts, nullptr);
        for (size_t p = 0; p < c.sizes.size(); p++) {
            EXPECT_NEAR(r->widths[p], c.sizes[p].w, 0.01) << "page " << p;
            EXPECT_NEAR(r->heights[p], c.sizes[p].h, 0.01) << "page " << p;
        }
        EXPECT_EQ(percents_of(worker, (int32_t)i + 1), c.progress);
    }
    /* every progress result comes before its open result */
    int32_t opened = 0;
    // The variable opened holds the id of the latest OPEN result. Since ids rise, a progress
    // result must carry a larger one: progress for document 2 after its OPEN result would compare
    // 2 > 2 and fail.
    for (WorkerResult *r : worker.results()) {
        if (r->kind == WORKER_RESULT_OPEN)
            opened = r->doc_id;
        else
            EXPECT_GT(r->doc_id, opened);
    }
}

// The same file is opened five times under different ids, so one attempt must not influence the
// next, even though a right password follows a wrong one.
TEST(OpenDocument, PasswordCases)
{
    std::string path = fixture_doc_encrypted_pdf();
    struct Case {
        const char *password;
        // needs_password tells that the document stayed locked. wrong_password is set beside it
        // only when a password was tried and refused, so a caller can tell a first question from a
        // repeated one.
        int needs_password, wrong_password;
    } cases[] = {
        {nullptr, 1, 0},
        {"", 1, 0}, /* an empty password is never tried */
        {"not-it", 1, 1},
        {FIXTURE_USER_PASSWORD, 0, 0},
        {FIXTURE_OWNER_PASSWORD, 0, 0},
    };
    WorkerHarness worker;
    for (size_t i = 0; i < std::size(cases); i++) {
        WorkerRequest *open = worker.push_open((int32_t)i + 1, path);
        // g_strdup() returns null for null, so the first case really sends a request without a
        // password. The fields are filled in through the pointer that the push returned, before
        // quit().
        open->password = g_strdup(cases[i].password);
        /* answers page 0 only when the document went into the table */
        WorkerRequest *dest = worker.push(RESOLVE_DEST, (int32_t)i + 1);
        // Page numbers in a destination count from 1 and those in the answer from 0, so "#page=1"
        // is answered with 0.
        dest->dest = g_strdup("#page=1");
    }
    worker.quit();

    auto dests = worker.results_of(WORKER_RESULT_DEST);
    // Each case pushed one RESOLVE_DEST, and the loop pairs dests[i] with cases[i] by position. A
    // missing answer would shift all later pairs, so the count is asserted first.
    ASSERT_EQ(dests.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(str(c.password));
        WorkerResult *r = open_of(worker, (int32_t)i + 1);
        ASSERT_NE(r, nullptr);
        // A locked document is no failure: the answer has no error text, and only the flags tell
        // that it is not open.
        EXPECT_EQ(r->error, nullptr);
        EXPECT_STREQ(r->file_name, "encrypted.pdf");
        EXPECT_EQ(r->needs_password, c.needs_password);
        EXPECT_EQ(r->wrong_password, c.wrong_password);
        bool opened = !c.needs_password;
        EXPECT_EQ(r->page_count, opened ? 3 : 0);
        // The encrypted flag is expected only once the document is open. While it is locked the
        // flag is 0, so it cannot be used to detect a locked file.
        EXPECT_EQ(r->encrypted, opened ? 1 : 0);
        // A locked document must post no progress at all, since none of its pages is read.
        EXPECT_EQ(percents_of(worker, (int32_t)i + 1),
                  (opened ? std::vector<int>{33, 66, 100} : std::vector<int>{}));
        EXPECT_EQ(dests[i]->dest_page, opened ? 0 : -1);
    }
}

TEST(OpenDocument, FailingOpenReportsErrorAndBaseName)
{
    std::string junk = fixture_dir() + "/junk.xyz";
    // The length -1 makes GLib measure the text up to its terminating zero byte. The space after
    // \x02 ends the hex escape.
    ASSERT_TRUE(g_file_set_contents(junk.c_str(), "\x01\x02 not a document", -1, NULL));
    // Not even the folder of this path exists, so the base name in the answer must come from the
    // path's text and not from the file system.
    std::string missing = fixture_dir() + "/no-such-folder/missing.pdf";
    WorkerHarness worker;
    worker.push_open(1, missing);
    worker.push_open(2, junk);
    // Asks for a destination in the document whose open failed. The -1 at the end shows that the
    // failed open left nothing behind under its id.
    worker.push(RESOLVE_DEST, 1)->dest = g_strdup("#page=1");
    worker.quit();

    struct {
        int32_t id;
        const char *base;
    } cases[] = {{1, "missing.pdf"}, {2, "junk.xyz"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.base);
        WorkerResult *r = open_of(worker, c.id);
        ASSERT_NE(r, nullptr);
        // The text is read in the next line, so a null error has to end the test.
        ASSERT_NE(r->error, nullptr);
        EXPECT_STRNE(r->error, "");
        EXPECT_STREQ(r->file_name, c.base);
        EXPECT_EQ(r->open_failure, OPEN_FAILURE_ENGINE) << "the engine's word stands";
        EXPECT_EQ(r->needs_password, 0);
        EXPECT_EQ(r->page_count, 0);
        // The arrays stay null after a failed open, so code that reads them has to look at the
        // error or at the page count first.
        EXPECT_EQ(r->widths, nullptr);
        EXPECT_EQ(r->links, nullptr);
        EXPECT_EQ(r->outline, nullptr);
        EXPECT_TRUE(percents_of(worker, c.id).empty());
    }
    auto dests = worker.results_of(WORKER_RESULT_DEST);
    ASSERT_EQ(dests.size(), 1u);
    EXPECT_EQ(dests[0]->dest_page, -1);
}

TEST(OpenDocument, BrokenPageTreeKeepsTheReadablePages)
{
    struct Case {
        BrokenTree fault;
        // Lists every expected page, so its length is also the expected page count and the number
        // of renders pushed. NO_PAGES expects a document that opens without an error and has no
        // page.
        std::vector<Size> sizes;
        // Page indexes from 0. In the CYCLIC_KID case page 2 is unreadable and shows the 500 by
        // 200 of page 1.
        std::vector<int32_t> unreadable; /* each keeps the size of the page before it */
    } cases[] = {
        /* the engine reads a kid it cannot find as an empty page of US Letter */
        {BrokenTree::MISSING_KID, {{300, 400}, {500, 200}, {612, 792}, {250, 250}, {350, 150}}, {}},
        /* it finds four pages in a tree that counts five: the last is missing */
        {BrokenTree::EMPTY_KID, {{300, 400}, {500, 200}, {250, 250}, {350, 150}, {350, 150}}, {4}},
        {BrokenTree::CYCLIC_KID, {{300, 400}, {500, 200}, {500, 200}, {250, 250}, {350, 150}}, {2}},
        {BrokenTree::NO_PAGES, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((int)c.fault);
        // Each case has a worker of its own, which lets all of them use id 1.
        WorkerHarness worker;
        worker.push_open(1, fixture_doc_broken_tree_pdf(c.fault));
        // The renders are queued behind the open without waiting for its answer, so they rely on
        // the worker handling the requests in order.
        for (int32_t page = 0; page < (int32_t)c.sizes.size(); page++) {
            WorkerRequest *render = worker.push(RENDER, 1);
            render->page = page;
            render->zoom = 0.25f;
            render->generation = page;
        }
        worker.quit();

        WorkerResult *r = open_of(worker, 1);
        ASSERT_NE(r, nullptr);
        // The text is streamed only when the assertion fails, and error is not null then.
        ASSERT_EQ(r->error, nullptr) << r->error;
        ASSERT_EQ(r->page_count, (int32_t)c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); i++) {
            EXPECT_EQ(r->widths[i], c.sizes[i].w) << "page " << i;
            EXPECT_EQ(r->heights[i], c.sizes[i].h) << "page " << i;
        }
        // Copies the pages from the pointer and the count. With a count of 0 the range is empty
        // and nothing is read through the pointer.
        std::vector<int32_t> unreadable(r->unreadable_pages,
                                        r->unreadable_pages + r->unreadable_count);
        EXPECT_EQ(unreadable, c.unreadable);

        /* an unreadable page answers a render with an error, the others render */
        auto renders = worker.results_of(WORKER_RESULT_RENDER);
        ASSERT_EQ(renders.size(), c.sizes.size());
        for (WorkerResult *render : renders) {
            bool bad = std::count(c.unreadable.begin(), c.unreadable.end(), render->page) > 0;
            // Together with the next check this demands exactly one of the two in each answer: an
            // error for an unreadable page, pixels for a readable one.
            EXPECT_EQ(render->error != nullptr, bad) << "page " << render->page;
            EXPECT_EQ(render->pixels != nullptr, !bad) << "page " << render->page;
        }
    }
}

TEST(OpenDocument, LyingPageCountGivesTheRealPagesQuicklyInLittleMemory)
{
    // The cast comes before the shift, because 2 << 30 is 2,147,483,648 and does not fit in a
    // 32-bit int.
    constexpr rlim_t HEADROOM = (rlim_t)2 << 30;
    // The first value is the largest signed 32-bit number. At eight bytes a page, an array for
    // that many pages would need about 16 GiB and fail under the cap. For a million pages it would
    // need only 8 MB, so there the time limit and the page count have to show the mistake.
    for (long long claimed : {2147483647LL, 1000000LL}) {
        SCOPED_TRACE(claimed);
        std::string path = fixture_doc_lying_count_pdf(claimed);
        WorkerHarness worker;
        worker.push_open(1, path);
        WorkerRequest *render = worker.push(RENDER, 1);
        render->page = 0;
        render->zoom = 1;
        auto start = std::chrono::steady_clock::now();
        {
            // The cap lives in a block of its own, so it covers quit() and is gone before the
            // results are checked.
            AddressSpaceCap cap(HEADROOM);
            worker.quit();
        }
        auto took = std::chrono::steady_clock::now() - start;
        // The time runs over the cap and quit() only. Making the fixture and pushing the requests
        // are left out.
        EXPECT_LT(took, std::chrono::seconds(1));

        WorkerResult *r = open_of(worker, 1);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->error, nullptr) << r->error;
        ASSERT_EQ(r->page_count, 1);
        EXPECT_EQ(r->widths[0], 200);
        EXPECT_EQ(r->heights[0], 100);
        // The pages that were only claimed are not listed as unreadable; they simply do not count
        // as pages.
        EXPECT_EQ(r->unreadable_count, 0);
        auto renders = worker.results_of(WORKER_RESULT_RENDER);
        ASSERT_EQ(renders.size(), 1u);
        EXPECT_EQ(renders[0]->error, nullptr) << str(renders[0]->error);
        ASSERT_NE(renders[0]->pixels, nullptr);
        // At zoom 1 a page unit becomes one pixel, so the page of width 200 gives 200 pixels.
        EXPECT_EQ(renders[0]->width, 200);
    }
}

// Separates files that cannot be opened, each with the reason expected, from damaged ones that
// open after a repair. The sound file is the control: it must open with repaired at 0.
TEST(OpenDocument, BrokenFilesSayWhatIsWrong)
{
    struct Case {
        BrokenFile fault;
        OpenFailure failure; /* beside an error; ENGINE for a document that opens */
        bool opens;
        int32_t repaired;
        int32_t pages;
    } cases[] = {
        {BrokenFile::EMPTY, OPEN_FAILURE_NOT_PDF, false, 0, 0},
        {BrokenFile::TEXT, OPEN_FAILURE_NOT_PDF, false, 0, 0},
        {BrokenFile::CERTIFICATE, OPEN_FAILURE_CERTIFICATE, false, 0, 0},
        {BrokenFile::TRUNCATED, OPEN_FAILURE_ENGINE, true, 1, 3},
        {BrokenFile::BAD_XREF, OPEN_FAILURE_ENGINE, true, 1, 3},
        {BrokenFile::SOUND, OPEN_FAILURE_ENGINE, true, 0, 3},
    };
    for (const Case &c : cases) {
        std::string path = fixture_doc_broken_file(c.fault);
        SCOPED_TRACE(path);
        WorkerHarness worker;
        worker.push_open(1, path);
        worker.quit();
        WorkerResult *r = open_of(worker, 1);
        ASSERT_NE(r, nullptr);
        // Compares two truth values, so an unexpected error and a missing one both fail, and the
        // message shows which it was.
        EXPECT_EQ(r->error == nullptr, c.opens) << str(r->error);
        EXPECT_EQ(r->open_failure, c.failure);
        EXPECT_EQ(r->repaired, c.repaired);
        EXPECT_EQ(r->page_count, c.pages);
    }
}

TEST(OpenLinks, PdfLinksPairedWithTheirAnnotations)
{
    WorkerHarness worker;
    WorkerResult *r = open_alone(worker, fixture_doc_links_pdf(), 3);
    ASSERT_NE(r, nullptr);
    // A page without links has the count 0 and a null list, so the list may be read only after a
    // look at the count.
    EXPECT_EQ(r->link_counts[1], 0);
    EXPECT_EQ(r->links[1], nullptr);

    // Link targets come in three forms. An internal link has no URI and a page counted from 0. An
    // external one has a URI and the page -1. An annotation the engine makes no link of has
    // neither, so is_external being 0 does not promise a page to jump to.
    struct Expect {
        double x0, y0, x1, y1;
        const char *uri; /* external links only */
        int target_page;
        double target_y;
        LinkActionKind kind;
        // For a link into another file these hold the parts of the URI:
        // "file:other.pdf#page=4&view=Fit" gives the file "other.pdf" and the fragment
        // "#page=4&view=Fit", which keeps its number sign.
        const char *name, *file, *fragment;
        int new_window;
    } expect[] = {
        /* engine links in /Annots order, each paired with its annotation */
        {50, 72, 150, 92, nullptr, 2, 92, LINK_GOTO, "GoTo", nullptr, nullptr, 0},
        {50, 112, 150, 132, nullptr, 1, 192, LINK_GOTO, "Dest", nullptr, nullptr, 0},
        {50, 152, 150, 172, "file:other.pdf#page=4&view=Fit", -1, 0, LINK_GOTO_REMOTE, "GoToR",
         "other.pdf", "#page=4&view=Fit", 1},
        {50, 192, 150, 212, "file:remote.pdf#page=1", -1, 0, LINK_GOTO_REMOTE, "GoToR",
         "remote.pdf", "#page=1", 0},
        {50, 272, 150, 292, "https://example.org/", -1, 0, LINK_URI, "URI", nullptr, nullptr, 0},
        {50, 312, 150, 332, nullptr, 1, 0, LINK_NAMED, "Named", nullptr, nullptr, 0},
        /* two links over one rectangle pair one to one, in order */
        {300, 72, 400, 92, "https://first.example/", -1, 0, LINK_URI, "URI", nullptr, nullptr, 0},
        {300, 72, 400, 92, nullptr, 1, 292, LINK_GOTO, "GoTo", nullptr, nullptr, 0},
        /* annotations the engine makes no link of: kind only, no URI; the
         * one with neither destination nor action gives no record */
        {50, 232, 150, 252, nullptr, -1, 0, LINK_LAUNCH, "Launch", "notes.txt", nullptr, 1},
        {50, 352, 150, 372, nullptr, -1, 0, LINK_EMBEDDED, "GoToE", nullptr, nullptr, 0},
        {50, 392, 150, 412, nullptr, -1, 0, LINK_RESET_FORM, "ResetForm", nullptr, nullptr, 0},
        {50, 432, 150, 452, nullptr, -1, 0, LINK_SUBMIT_FORM, "SubmitForm", nullptr, nullptr, 0},
        {50, 472, 150, 492, nullptr, -1, 0, LINK_UNSUPPORTED, "Frobnicate", nullptr, nullptr, 0},
    };
    // The thirteen records are eight engine links followed by five annotations. The count is
    // asserted because the loop indexes both lists together.
    ASSERT_EQ(r->link_counts[0], (int)std::size(expect));
    for (size_t i = 0; i < std::size(expect); i++) {
        const Expect &e = expect[i];
        const LinkInfo &l = r->links[0][i];
        SCOPED_TRACE("link " + std::to_string(i));
        EXPECT_NEAR(l.x0, e.x0, 0.01);
        EXPECT_NEAR(l.y0, e.y0, 0.01);
        EXPECT_NEAR(l.x1, e.x1, 0.01);
        EXPECT_NEAR(l.y1, e.y1, 0.01);
        EXPECT_EQ(l.is_external, e.uri ? 1 : 0);
        // Compared through str(), so a null on one side only is reported as a difference instead
        // of being read.
        EXPECT_EQ(str(l.uri), str(e.uri));
        EXPECT_EQ(l.target_page, e.target_page);
        EXPECT_NEAR(l.target_y, e.target_y, 0.01);
        EXPECT_EQ(l.action_kind, e.kind);
        EXPECT_EQ(str(l.action_name), str(e.name));
        EXPECT_EQ(str(l.file), str(e.file));
        EXPECT_EQ(str(l.fragment), str(e.fragment));
        EXPECT_EQ(l.new_window, e.new_window);
    }
}

TEST(OpenLinks, EpubLinksHaveNoActionKind)
{
    WorkerHarness worker;
    WorkerResult *r = open_alone(worker, fixture_doc_epub(), 2);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->link_counts[0], 2);
    const LinkInfo *internal = nullptr, *external = nullptr;
    // The conditional picks which pointer is assigned, so the test does not depend on the order of
    // the two links. If both were of one kind, the other pointer would stay null and the assertion
    // below would fail.
    for (int i = 0; i < 2; i++)
        (r->links[0][i].is_external ? external : internal) = &r->links[0][i];
    ASSERT_TRUE(internal && external);
    EXPECT_EQ(str(external->uri), "https://example.org/");
    EXPECT_EQ(external->target_page, -1);
    EXPECT_EQ(internal->uri, nullptr);
    EXPECT_EQ(internal->target_page, 1);
    // The height depends on how the text is laid out, so only a place below the top of the page is
    // demanded.
    EXPECT_GT(internal->target_y, 0);
    for (int i = 0; i < 2; i++) {
        // Without an action kind the name is null too, so code that shows a link's action has to
        // accept both.
        EXPECT_EQ(r->links[0][i].action_kind, LINK_NONE);
        EXPECT_EQ(r->links[0][i].action_name, nullptr);
        EXPECT_LT(r->links[0][i].x0, r->links[0][i].x1);
    }
}

TEST(OpenOutline, TitlesTargetsAndUntitled)
{
    WorkerHarness worker;
    worker.push_open(1, fixture_doc_links_pdf());
    worker.push_open(2, fixture_doc_epub());
    worker.quit();

    WorkerResult *pdf = open_of(worker, 1);
    ASSERT_NE(pdf, nullptr);
    ASSERT_EQ(pdf->outline_count, 2);
    // Safe to index only because the count of 2 was asserted just before.
    OutlineItem *chapter = pdf->outline[0], *site = pdf->outline[1];
    EXPECT_STREQ(chapter->title, "Chapter 1");
    EXPECT_EQ(chapter->page, 0);
    EXPECT_EQ(chapter->open, 1);
    EXPECT_EQ(chapter->is_external, 0);
    EXPECT_EQ(chapter->uri, nullptr);
    ASSERT_EQ(chapter->child_count, 2);
    EXPECT_STREQ(chapter->children[0]->title, "Section 1.1");
    EXPECT_EQ(chapter->children[0]->page, 1);
    // The position is measured from the top of the page, as in the link records.
    EXPECT_NEAR(chapter->children[0]->y, 292, 0.01);
    EXPECT_EQ(chapter->children[0]->open, 0);
    EXPECT_STREQ(chapter->children[1]->title, "(untitled)");
    EXPECT_EQ(chapter->children[1]->page, 2);
    // An entry without children has a null list, not an empty one.
    EXPECT_EQ(chapter->children[1]->children, nullptr);
    EXPECT_STREQ(site->title, "Website");
    EXPECT_EQ(site->is_external, 1);
    EXPECT_STREQ(site->uri, "https://example.org/");
    EXPECT_EQ(site->page, -1);

    /* EPUB entries carry no location from the engine: their URIs lead */
    WorkerResult *epub = open_of(worker, 2);
    ASSERT_NE(epub, nullptr);
    ASSERT_EQ(epub->outline_count, 2);
    EXPECT_STREQ(epub->outline[0]->title, "Chapter One");
    EXPECT_EQ(epub->outline[0]->page, 0);
    EXPECT_STREQ(epub->outline[1]->title, "Chapter Two");
    EXPECT_EQ(epub->outline[1]->page, 1);
    EXPECT_GT(epub->outline[1]->y, 0);
}

// Walks the outline depth first and adds each title before those of its children, which gives one
// flat list to compare. The depth of the top level is 0. For an entry without children the call
// gets a null list with the count 0, and the loop does not run.
static void flatten(OutlineItem **items, int32_t count, int depth, std::vector<std::string> *titles,
                    int *max_depth)
{
    for (int32_t i = 0; i < count; i++) {
        // Relies on every entry having a title, since a null could not become a std::string. An
        // entry without one is expected to arrive as "(untitled)".
        titles->push_back(items[i]->title);
        *max_depth = std::max(*max_depth, depth);
        // The null list and the count 0 must go together, as readers may test either of them.
        EXPECT_EQ(items[i]->children == nullptr, items[i]->child_count == 0);
        flatten(items[i]->children, items[i]->child_count, depth + 1, titles, max_depth);
    }
}

TEST(OpenOutline, HugeOutlineIsCappedInEntriesAndDepth)
{
    WorkerHarness worker;
    WorkerResult *r = open_alone(worker, fixture_doc_big_outline_pdf());
    ASSERT_NE(r, nullptr);

    std::vector<std::string> titles;
    int max_depth = 0;
    flatten(r->outline, r->outline_count, 0, &titles, &max_depth);
    /* 65 levels of the chain (E0..E64; E65..E69 dropped), then the rest in
     * depth-first order until 20,000 entries */
    std::vector<std::string> expect;
    // The loop ends on the number of titles and not on n. Five numbers are skipped, so the 20,000
    // titles run from E0 to E20004.
    for (int n = 0; expect.size() < 20000; n++)
        if (n < 65 || n >= 70)
            expect.push_back("E" + std::to_string(n));
    // Depth counts from 0, so 65 levels end at depth 64.
    EXPECT_EQ(max_depth, 64);
    ASSERT_EQ(titles.size(), 20000u);
    EXPECT_EQ(titles, expect);
}

TEST(ResolveDest, PagesNamedDestinationsAndUnknownOnes)
{
    struct Case {
        const char *dest;
        int page;
        // A zoom of 0 means that the destination sets none. In the first case y is 792 - 700 = 92
        // on a page 792 high, and the zoom is 150/100 = 1.5.
        double y, zoom;
    } cases[] = {
        /* explicit: y in page space, measured from the top in the answer */
        {"#page=3&zoom=150,0,700", 2, 92, 1.5},
        {"#page=2&zoom=100,0,700", 1, 92, 0}, /* zoom 100 keeps the view's zoom */
        {"#page=3&view=FitH,700", 2, 92, 0},
        {"#page=1", 0, 0, 0},
        /* named: the engine's y is already from the top */
        {"#nameddest=chap2", 1, 192, 0},
        {"#chap2", 1, 192, 0},
        {"#nameddest=nosuch", -1, 0, 0},
        {"#page=9", -1, 0, 0}, /* beyond the last page */
        {"", -1, 0, 0},
    };
    WorkerHarness worker;
    worker.push_open(1, fixture_doc_links_pdf());
    for (const Case &c : cases)
        worker.push(RESOLVE_DEST, 1)->dest = g_strdup(c.dest);
    // An id that was never opened still gets an answer, so a sender never waits in vain.
    worker.push(RESOLVE_DEST, 2)->dest = g_strdup("#page=1"); /* not open */
    WorkerRequest *open = worker.push_open(3, fixture_doc_links_pdf());
    // Here the destination travels with the open request, and its page, y and zoom come back in
    // the OPEN result.
    open->dest = g_strdup("#page=2&zoom=200,0,500");
    worker.quit();

    auto dests = worker.results_of(WORKER_RESULT_DEST);
    // One answer for each case and one for the unopened id. The open with a destination must add
    // no DEST result of its own.
    ASSERT_EQ(dests.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].dest);
        EXPECT_EQ(dests[i]->doc_id, 1);
        // A destination that cannot be found is not an error; only the page -1 tells.
        EXPECT_EQ(dests[i]->error, nullptr);
        EXPECT_EQ(dests[i]->dest_page, cases[i].page);
        EXPECT_NEAR(dests[i]->dest_y, cases[i].y, 0.01);
        EXPECT_NEAR(dests[i]->dest_zoom, cases[i].zoom, 1e-6);
    }
    EXPECT_EQ(dests.back()->doc_id, 2);
    EXPECT_EQ(dests.back()->dest_page, -1);

    WorkerResult *opened = open_of(worker, 3);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->dest_page, 1);
    // The given 500 is measured from the bottom of a page 792 high, so the answer is 792 - 500 =
    // 292.
    EXPECT_NEAR(opened->dest_y, 292, 0.01);
    EXPECT_NEAR(opened->dest_zoom, 2.0, 1e-6);
}

/* The kids of a repaired file's page tree that the file lacks are entered
 * as free objects once at opening, but a number far past the end of the
 * cross-reference table never makes the table grow to it. */
TEST(OpenDocument, AMissingKidFarPastTheTableDoesNotGrowIt)
{
    std::string path = fixture_path("far-kid.pdf");
    // The file has no cross-reference table, so the engine has to rebuild one from the objects it
    // finds. Of the three kids only object 3 exists; 9 is missing just past the table and 8388000
    // far past it.
    fixture_write_file(path, "%PDF-1.7\n"
                             "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /Kids [3 0 R 8388000 0 R 9 0 R] /Count 3 >> "
                             "endobj\n"
                             "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> "
                             "endobj\n"
                             "trailer << /Root 1 0 R >>\n%%EOF\n");
    // Static so that the handler, a lambda without captures, can write to it. It is read only
    // after quit().
    static int xref_len;
    worker_set_kind_handler(METADATA, [](const WorkerRequest *, fz_document *doc) {
        fz_context *ctx = worker_ctx();
        // pdf_specifics() gives the PDF view of the same document without a new reference, so
        // nothing is dropped here.
        xref_len = pdf_xref_len(ctx, pdf_specifics(ctx, doc));
    });
    WorkerHarness worker;
    worker.push_open(1, path);
    worker.push(METADATA, 1);
    worker.quit();
    // Handlers are set for the process and not for one worker, so this one is taken out before
    // later tests run.
    worker_set_kind_handler(METADATA, nullptr);

    auto opened = worker.results_of(WORKER_RESULT_OPEN);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->error, nullptr);
    EXPECT_EQ(opened[0]->repaired, 1);
    EXPECT_EQ(opened[0]->page_count, 3);
    // Numbers count from 0, so a table that holds object 9 has at least 10 entries. The objects in
    // the file alone would need only 4.
    EXPECT_GE(xref_len, 10) << "the near missing kid is entered";
    // Growing to the far kid would give at least 8,388,001 entries.
    EXPECT_LT(xref_len, 1000) << "the far one is not";
}

/* The link policy, the URI classes, what lies at a page point, the rectangle
 * requests and the page menu's inputs and image requests. No display. */
#include <gtest/gtest.h>

#include <string>

#include "canvas/links.h"
#include "canvas/page_menu.h"
#include "canvas/pointer.h"
#include "canvas_fixture.h"

namespace {

// The table pins how the prefixes rank. A leading "#" beats a colon further on, so "#with:colon"
// stays inside the document, while a colon without "#" means an address unless the text starts
// with lowercase "file:". "file" without its colon is an ordinary destination name. NULL and ""
// both count as no link.
TEST(LinkClassify, UriClasses)
{
    struct Row {
        const char *uri;
        LinkActionKind kind;
    } rows[] = {
        {NULL, LINK_NONE},
        {"", LINK_NONE},
        {"mailto:someone@example.org", LINK_URI},
        {"https://example.org/", LINK_URI},
        {"file:a", LINK_GOTO_REMOTE},
        {"file:", LINK_GOTO_REMOTE},
        {"FILE:a", LINK_URI}, /* the prefix is case-sensitive */
        {"file", LINK_GOTO},
        {"#page=3", LINK_GOTO},
        {"#with:colon", LINK_GOTO},
        {"chap2", LINK_GOTO},
    };
    // The fallback text matters because streaming a null char pointer is undefined, and the first
    // row has one.
    for (const Row &row : rows)
        EXPECT_EQ(link_classify_uri(row.uri), row.kind) << (row.uri ? row.uri : "(null)");
}

// The rows run against a document of three pages, so target pages 0 to 2 exist while -1 and 3 give
// the missing-destination message. With the setting off, the internal kinds answer with the
// settings hint. Links that lead out get the same refusal with the setting on or off.
TEST(LinkPolicy, DecisionsAndMessages)
{
    auto not_allowed = [](const char *what) {
        g_autofree char *text = g_strdup_printf(
            "This link requests %s: not allowed (Settings > Security > Follow links within the "
            "document)",
            what);
        // The return value is copied before g_autofree releases the formatted text, so the caller
        // never holds the freed buffer.
        return std::string(text);
    };
    auto never_opened = [](const char *what) {
        g_autofree char *text = g_strdup_printf(
            "This link requests %s: this program does not open links that lead out of the "
            "document",
            what);
        return std::string(text);
    };
    const char *missing = "This link's destination doesn't exist in this document";
    struct Row {
        LinkActionKind kind;
        const char *uri;
        int32_t target_page;
        const char *action_name;
        int32_t allow;
        LinkVerdict verdict;
        // Compared only when the verdict is LINK_VERDICT_MESSAGE; the rows that expect a jump
        // leave it empty.
        std::string message;
    } rows[] = {
        {LINK_GOTO, NULL, 2, NULL, 1, LINK_VERDICT_GOTO, ""},
        {LINK_NAMED, NULL, 0, "NextPage", 1, LINK_VERDICT_GOTO, ""},
        {LINK_GOTO, NULL, 2, NULL, 0, LINK_VERDICT_MESSAGE,
         not_allowed("a jump within this document")},
        {LINK_NAMED, NULL, 1, NULL, 0, LINK_VERDICT_MESSAGE,
         not_allowed("a page move")},
        {LINK_GOTO, NULL, -1, NULL, 1, LINK_VERDICT_MESSAGE, missing},
        {LINK_GOTO, NULL, 3, NULL, 1, LINK_VERDICT_MESSAGE, missing},
        /* Internal links of EPUB, XPS, FictionBook and SVG: no action kind,
         * no URI, a target page. */
        {LINK_NONE, NULL, 1, NULL, 1, LINK_VERDICT_GOTO, ""},
        {LINK_NONE, "", 1, NULL, 0, LINK_VERDICT_MESSAGE,
         not_allowed("a jump within this document")},
        {LINK_NONE, "#frag", -1, NULL, 1, LINK_VERDICT_MESSAGE, missing},
        /* Links out of the document are never followed, setting or not. */
        {LINK_NONE, "https://example.org/", -1, NULL, 1, LINK_VERDICT_MESSAGE,
         never_opened("opening an address")},
        {LINK_NONE, "https://example.org/", -1, NULL, 0, LINK_VERDICT_MESSAGE,
         never_opened("opening an address")},
        {LINK_NONE, "file:a", 2, NULL, 1, LINK_VERDICT_MESSAGE,
         never_opened("opening another document")},
        {LINK_URI, "https://example.org/", 0, NULL, 1, LINK_VERDICT_MESSAGE,
         never_opened("opening an address")},
        {LINK_GOTO_REMOTE, "other.pdf", 2, NULL, 1, LINK_VERDICT_MESSAGE,
         never_opened("opening another document")},
        {LINK_LAUNCH, NULL, -1, NULL, 1, LINK_VERDICT_MESSAGE,
         never_opened("opening a file")},
        {(LinkActionKind)12, NULL, 1, NULL, 1, LINK_VERDICT_MESSAGE,
         never_opened("an unknown action")},
        /* Not supported: the action's name, "?" without one. */
        {LINK_NONE, NULL, -1, NULL, 1, LINK_VERDICT_MESSAGE,
         "This link requests an unknown action (?): not supported"},
        {LINK_EMBEDDED, NULL, -1, "GoToE", 1, LINK_VERDICT_MESSAGE,
         "This link requests opening a file embedded in the document (GoToE): not supported"},
        {LINK_RESET_FORM, NULL, -1, "ResetForm", 1, LINK_VERDICT_MESSAGE,
         "This link requests clearing the form (ResetForm): not supported"},
        {LINK_SUBMIT_FORM, "https://example.org/submit", -1, "SubmitForm", 1,
         LINK_VERDICT_MESSAGE,
         "This link requests sending the form's data over the network (SubmitForm): not "
         "supported"},
        {LINK_UNSUPPORTED, NULL, -1, "Frobnicate", 1, LINK_VERDICT_MESSAGE,
         "This link requests an action this viewer doesn't perform (Frobnicate): not supported"},
    };
    int row_number = 0;
    for (const Row &row : rows) {
        // Zeroing leaves the fields that the table doesn't set at 0 or NULL, so no row inherits
        // anything from the one before.
        LinkInfo link = {};
        link.action_kind = row.kind;
        // The casts only drop const. The link borrows the table's literals, so it must not be
        // passed to anything that frees its strings.
        link.uri = (char *)row.uri;
        link.target_page = row.target_page;
        link.action_name = (char *)row.action_name;
        char message[LINK_MESSAGE_SIZE] = "";
        // The 3 is the page count: a target page of 2 is the last one accepted and 3 is one past
        // the end.
        EXPECT_EQ(link_decide(&link, row.allow, 3, message, sizeof message), row.verdict)
            << "row " << row_number;
        if (row.verdict == LINK_VERDICT_MESSAGE) {
            EXPECT_EQ(message, row.message) << "row " << row_number;
        }
        row_number++;
    }
}

TEST(LinkPolicy, MessagesFromTheFilesTextsAreValidAndFit)
{
    /* A long action name of two-byte characters, and one that is not UTF-8. */
    std::string long_name;
    // 400 characters of two bytes make 800 bytes. A message shortened at a plain byte count could
    // end between the two bytes of a character, which the UTF-8 check below would catch.
    for (int i = 0; i < 400; i++)
        long_name += "\xc3\xa9";
    // The bytes 0xff and 0xfe never occur in UTF-8. The second escape ends at the "n", which is no
    // hex digit, so the array holds exactly the two bad bytes between "Bad" and "name".
    const char *names[] = {long_name.c_str(), "Bad\xff\xfename"};
    for (const char *name : names) {
        LinkInfo link = {};
        link.action_kind = LINK_UNSUPPORTED;
        link.target_page = -1;
        link.action_name = (char *)name;
        char message[LINK_MESSAGE_SIZE];
        // Filling the buffer with a non-zero byte leaves no terminator in it, so finding one
        // afterwards proves that link_decide wrote it.
        memset(message, 'x', sizeof message);
        link_decide(&link, 1, 3, message, sizeof message);
        size_t length = strnlen(message, sizeof message);
        // This has to stop the test on failure: the next checks read up to the terminator and
        // would run past the buffer without one.
        ASSERT_LT(length, sizeof message);
        EXPECT_TRUE(g_utf8_validate(message, -1, NULL)) << message;
        // rfind with position 0 looks only at the start, so the result 0 means that the text
        // begins with this phrase, even for a shortened message.
        EXPECT_EQ(std::string(message).rfind("This link requests", 0), 0u);
    }
}

TEST(LinkPolicy, OnlyInternalKindsFollowTheSetting)
{
    FakeHost fake;
    for (int32_t allow = 0; allow <= 1; allow++) {
        fake.link_allow_internal = allow;
        for (int32_t kind = 0; kind <= 10; kind++) {
            // With the setting on, only LINK_GOTO and LINK_NAMED are allowed. The other numbers
            // from 0 to 10 stay refused, whatever the setting.
            int32_t expected = (kind == LINK_GOTO || kind == LINK_NAMED) ? allow : 0;
            EXPECT_EQ(link_kind_allowed(&fake.host, kind), expected) << kind << " allow " << allow;
        }
    }
}

/* ---- the view side ---- */

class PointerTest : public CanvasTest {
protected:
    // The base class has to build the view before the pages can be laid out. Three equal pages
    // make 2 the last valid index, which the out-of-range checks below rely on.
    void SetUp() override
    {
        CanvasTest::SetUp();
        uniform_pages(3, 612, 792);
        view.doc_kind = DOC_KIND_PDF;
    }
    // Empties the whole request queue and counts the requests of one kind; those of other kinds
    // are freed on the way. With last given, the newest match is handed to the caller, who must
    // free it. *last must start as NULL or as a request still owned, since an earlier value is
    // freed when a match replaces it.
    int queued(WorkerRequestKind kind, WorkerRequest **last = NULL)
    {
        int n = 0;
        while (WorkerRequest *r = fake.pop()) {
            if (r->kind == kind) {
                n++;
                if (last) {
                    if (*last)
                        worker_request_free(*last);
                    *last = r;
                    // Skips the free below, because the caller now owns this request.
                    continue;
                }
            }
            worker_request_free(r);
        }
        return n;
    }
    // Gives a page its links as a zeroed array held by the slot. An array already there would be
    // overwritten without being freed, so call it at most once per page in a test.
    void add_links(int32_t page, std::initializer_list<PageRect> rects)
    {
        PageSlot *slot = &view.pages[page];
        slot->links = g_new0(LinkInfo, rects.size());
        slot->link_count = (int32_t)rects.size();
        int i = 0;
        for (const PageRect &r : rects) {
            slot->links[i].x0 = r.x0, slot->links[i].y0 = r.y0;
            slot->links[i].x1 = r.x1, slot->links[i].y1 = r.y1;
            // Page indices start at 0, so the zero left by g_new0 would make each link point at
            // the first page; -1 means no target.
            slot->links[i].target_page = -1;
            i++;
        }
    }
};

TEST_F(PointerTest, ClicksAndDrags)
{
    // Each axis is held against the limit by itself: 2.9 by 2.9 is about 4.1 points along the
    // diagonal and still a click. The limit is exclusive, so a move of exactly 3 in either
    // direction is a drag.
    EXPECT_TRUE(pointer_is_click(2.9, 2.9));
    EXPECT_TRUE(pointer_is_click(-2.9, 0));
    EXPECT_FALSE(pointer_is_click(3, 0));
    EXPECT_FALSE(pointer_is_click(0, -3));
}

TEST_F(PointerTest, TheFirstLinkContainingThePointEdgesIncluded)
{
    /* Corners in either order; the third overlaps the first. */
    add_links(0, {{50, 72, 150, 92}, {150, 140, 50, 120}, {100, 80, 300, 90}});
    // The point 200,85 lies right of the first link's edge at 150 and so finds the third. 49.9 and
    // 92.1 miss the first link by a tenth of a point. Page 1 has no links, and pages -1 and 3 are
    // out of range; all of these give -1.
    struct Row {
        int32_t page;
        double x, y;
        int32_t index;
    } rows[] = {
        {0, 50, 72, 0},   {0, 150, 92, 0}, {0, 100, 130, 1}, {0, 150, 120, 1},
        {0, 200, 85, 2},  {0, 49.9, 80, -1}, {0, 100, 92.1, -1}, {1, 100, 80, -1},
        {-1, 100, 80, -1}, {3, 100, 80, -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(docview_link_at(&view, row.page, row.x, row.y), row.index)
            << row.page << " " << row.x << "," << row.y;
}

TEST_F(PointerTest, RectanglesAreRequestedOncePerPage)
{
    docview_request_text_rects(&view, 1);
    docview_request_text_rects(&view, 1);
    docview_request_image_rects(&view, 1);
    docview_request_image_rects(&view, 1);
    WorkerRequest *last = NULL;
    EXPECT_EQ(queued(TEXT_RECTS, &last), 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->page, 1);
    EXPECT_EQ(last->doc_id, view.doc_id);
    worker_request_free(last);
    // The queue was emptied just above, so a lookup among waiting requests would find nothing. The
    // page has to remember by itself that it has already asked.
    docview_request_image_rects(&view, 1);
    EXPECT_EQ(queued(IMAGE_RECTS), 0) << "already requested";

    // A page whose rectangles are known needs no request, and neither do the indices on either
    // side of the valid range.
    view.pages[2].text_rects_known = 1;
    docview_request_text_rects(&view, 2);
    docview_request_text_rects(&view, -1);
    docview_request_text_rects(&view, 3);
    docview_request_image_rects(&view, 3);
    EXPECT_EQ(queued(TEXT_RECTS) + queued(IMAGE_RECTS), 0);
}

TEST_F(PointerTest, PagesScrollingByUnderARestingPointerAreAskedAboutOnceTheViewRests)
{
    /* Paging passes a page under the pointer at every step; the hover asks
     * the worker for its text lines and images only once the scroll rests,
     * then for the page under the pointer by then. */
    const double x = view.pages[1].x + 100, y = view.pages[1].y + 100;
    docview_on_vscroll(nullptr, &view);
    // Drops what the scroll step itself queued, so that the following counts show only what the
    // hover asked for.
    fake.discard();
    docview_update_cursor(&view, x, y);
    EXPECT_EQ(queued(TEXT_RECTS) + queued(IMAGE_RECTS), 0) << "while the pages scroll by";
    // The delayed request can only come from the main loop, so the test runs it itself, without
    // blocking, until something is queued. The limit of five seconds keeps a missing request from
    // hanging the test.
    gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (fake.queue.empty() && g_get_monotonic_time() < end)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(5000);
    WorkerRequest *text = NULL;
    // Copied before the next line, because counting the text requests empties the queue and frees
    // the image requests with it.
    std::vector<Queued> asked = fake.queued();
    ASSERT_EQ(queued(TEXT_RECTS, &text), 1) << "once the view rests";
    EXPECT_EQ(text->page, 1);
    worker_request_free(text);
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const Queued &q) {
        return q.kind == IMAGE_RECTS && q.page == 1;
    }));
}

TEST_F(PointerTest, TheImageRowsAskForTheImageUnderTheClick)
{
    // Stands in for a click on the third image of the first page; the three menu handlers below
    // read the page and the index from the view.
    view.context_image_page = 0;
    view.context_image_index = 2;
    pagemenu_save_image(NULL, &view);
    WorkerRequest *last = NULL;
    ASSERT_EQ(queued(EXTRACT_IMAGE, &last), 1);
    EXPECT_EQ(last->page, 0);
    EXPECT_EQ(last->image_index, 2);
    // Saving and copying send the same kind of request, and this flag is what tells them apart.
    EXPECT_EQ(last->to_clipboard, 0);
    worker_request_free(last);
    // Without the reset, queued() would free the request a second time when it stores the next
    // one. The same holds before the metadata check.
    last = NULL;
    pagemenu_copy_image(NULL, &view);
    ASSERT_EQ(queued(EXTRACT_IMAGE, &last), 1);
    EXPECT_EQ(last->to_clipboard, 1);
    worker_request_free(last);
    last = NULL;
    pagemenu_show_image_metadata(NULL, &view);
    ASSERT_EQ(queued(EXTRACT_EXIF, &last), 1);
    EXPECT_EQ(last->image_index, 2);
    worker_request_free(last);

    /* No image under the click, or arguments out of range: nothing. */
    view.context_image_index = -1;
    pagemenu_save_image(NULL, &view);
    docview_request_extract_image(&view, 3, 0, 0);
    docview_request_extract_image(&view, -1, 0, 0);
    // The page exists here, so it is the negative image index that must be refused.
    docview_request_exif(&view, 0, -1);
    EXPECT_EQ(queued(EXTRACT_IMAGE) + queued(EXTRACT_EXIF), 0);
}

TEST_F(PointerTest, PageMenuInputs)
{
    PageSlot *slot = &view.pages[0];
    slot->image_rects = g_new0(PageRect, 1);
    slot->image_rects[0] = {50, 112, 150, 192};
    slot->image_rect_count = 1;
    slot->image_rects_known = 1;

    // The point 10,10 lies outside the image, whose corner is at 50,112, and nothing is selected,
    // so no row applies.
    PageMenuInputs in = pagemenu_inputs(&view, 0, 10, 10);
    EXPECT_FALSE(pagemenu_has_rows(&in)) << "empty page space shows no menu";
    in = pagemenu_inputs(&view, 0, 100, 150);
    // This is the index of the image on the page, so 0 is a hit and -1 means none.
    EXPECT_EQ(in.image, 0);
    EXPECT_TRUE(pagemenu_has_rows(&in));

    /* Protected Mode: no image rows; a selection still gives Copy. */
    view.protected_mode = 1;
    in = pagemenu_inputs(&view, 0, 100, 150);
    EXPECT_EQ(in.image, -1);
    EXPECT_FALSE(pagemenu_has_rows(&in));
    view.sel_page = 0;
    // The selected rectangle is all zeros, far from the click at 100,150. The Copy row therefore
    // depends on there being a selection, not on the click landing in it.
    view.sel_rects = g_new0(PageRect, 1);
    view.sel_rect_count = 1;
    in = pagemenu_inputs(&view, 0, 100, 150);
    EXPECT_TRUE(in.text);
    EXPECT_EQ(in.image, -1);
}

TEST_F(PointerTest, ProtectedModeFollowsNoLink)
{
    view.continuous = 0;
    docview_relayout(&view);
    // The setting allows the jump, so that only Protected Mode can be what holds the link back in
    // the first attempt.
    fake.link_allow_internal = 1;
    add_links(0, {{50, 72, 150, 92}});
    view.pages[0].links[0].action_kind = LINK_GOTO;
    view.pages[0].links[0].target_page = 2;

    view.protected_mode = 1;
    docview_activate_link(&view, 0, 0);
    EXPECT_EQ(view.current_page, 0);
    // Leaving through the handler and activating the same link again shows that the link itself
    // was valid all along.
    docview_leave_protected_mode(NULL, &view);
    EXPECT_EQ(view.protected_mode, 0);
    docview_activate_link(&view, 0, 0);
    EXPECT_EQ(view.current_page, 2);
    // Page 0 has one link, so index 1 is past its end, and page 5 doesn't exist. Both calls must
    // leave the view on page 2.
    docview_activate_link(&view, 0, 1); /* no such link */
    docview_activate_link(&view, 5, 0);
    EXPECT_EQ(view.current_page, 2);
}

} // namespace

/* Text selection of a view: canvas positions as page points, where a word
 * selection may start, the 20 ms throttle of SELECT requests (on a clock the
 * test sets), the press-drag-release gesture, stale answers, and copy. */
#include "canvas_fixture.h"

#include "canvas/selection.h"

namespace {

// Time in microseconds. It is a global because the clock hook takes a plain function pointer,
// which leaves fake_clock no fixture to read from.
int64_t fake_now = 0;
int64_t fake_clock(void)
{
    return fake_now;
}

// A request's fields copied by value, so tests can check them after the request is freed. sent()
// fills it by position, so the member order here must match the order there.
struct Sent {
    WorkerRequestKind kind;
    int32_t page;
    double x0, y0, x1, y1;
    int32_t serial, snap;
};

class SelectionTest : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        fake_now = 1000000;
        // The hook takes no view, so the fake clock applies to every view until TearDown resets
        // it.
        docview_select_set_clock(fake_clock);
    }
    void TearDown() override
    {
        // Called only to free requests a test left queued; the returned copies are dropped.
        sent();
        docview_select_set_clock(nullptr);
        CanvasTest::TearDown();
    }

    /* The requests queued since the last call, emptied from the queue. */
    std::vector<Sent> sent()
    {
        std::vector<Sent> out;
        while (auto *r = fake.pop()) {
            out.push_back({r->kind, r->page, r->x0, r->y0, r->x1, r->y1, r->select_serial,
                           r->snap});
            // fake.pop() hands over ownership, so each request is freed here once its fields are
            // copied.
            worker_request_free(r);
        }
        return out;
    }

    /* The canvas position of a point shown on a page at (dx, dy). */
    double cx(int32_t page, double dx) { return view.pages[page].x + dx * view.scale; }
    // The inverse of the conversion under test: at scale 2, dy = 50 lies 100 canvas units below
    // the page's top.
    double cy(int32_t page, double dy) { return view.pages[page].y + dy * view.scale; }

    // Delivers a selection answer as if from the worker. The rectangles are all zero because tests
    // look only at how many the view took; fixture_take consumes the result, so it is not freed
    // here.
    void answer(int32_t serial, int32_t page, int32_t count)
    {
        WorkerResult *r = worker_result_new(WORKER_RESULT_SELECT, view.doc_id);
        r->select_serial = serial;
        r->page = page;
        r->select_count = count;
        r->select_rects = g_new0(PageRect, count);
        fixture_take(&view, r);
    }
};

// With dx, dy as shown and a page of 600 x 800, a quarter turn gives x = dy and y = 800 - dx:
// (100, 50) becomes (50, 700). Half a turn gives (600 - dx, 800 - dy), three quarters (600 - dy,
// dx). Clamping uses the unturned size, so (700, 820) is held to (600, 800).
TEST_F(SelectionTest, CanvasPositionsAsPagePoints)
{
    /* A 600 x 800 page as page 1, at scale 2. */
    struct Case {
        int32_t rotation;
        double dx, dy;           /* shown on the page */
        double x, y;             /* page point */
        double clamped_x, clamped_y;
    } cases[] = {
        {0, 100, 50, 100, 50, 100, 50},
        {0, -20, 900, -20, 900, 0, 800},     /* outside: held to the page */
        {1, 100, 50, 50, 700, 50, 700},      /* a quarter turn: shown 800 x 600 */
        {1, -20, 700, 700, 820, 600, 800},
        {2, 100, 50, 500, 750, 500, 750},
        {3, 100, 50, 550, 100, 550, 100},
    };
    for (const Case &c : cases) {
        // Set before the pages are laid out, since cx and cy read page offsets that must belong to
        // this rotation.
        view.rotation = c.rotation;
        uniform_pages(3, 600, 800, 2.0f);
        double x, y;
        docview_canvas_to_page(&view, 1, cx(1, c.dx), cy(1, c.dy), &x, &y);
        EXPECT_NEAR(x, c.x, 1e-9) << "rotation " << c.rotation << " at " << c.dx << "," << c.dy;
        EXPECT_NEAR(y, c.y, 1e-9) << "rotation " << c.rotation << " at " << c.dx << "," << c.dy;
        docview_canvas_to_page_clamped(&view, 1, cx(1, c.dx), cy(1, c.dy), &x, &y);
        EXPECT_NEAR(x, c.clamped_x, 1e-9) << "clamped, rotation " << c.rotation;
        EXPECT_NEAR(y, c.clamped_y, 1e-9) << "clamped, rotation " << c.rotation;
    }
}

TEST_F(SelectionTest, AWordSelectionStartsOnlyOverTextOnceTheLinesAreKnown)
{
    uniform_pages(2, 600, 800);
    struct Case {
        const char *what;
        bool known;
        std::vector<PageRect> lines;
        double x, y;
        bool starts;
    } cases[] = {
        {"lines not known yet", false, {}, 300, 300, true},
        {"on a line", true, {{100, 100, 400, 112}}, 200, 105, true},
        {"on a line's edge", true, {{100, 100, 400, 112}}, 400, 112, true},
        {"in the margin", true, {{100, 100, 400, 112}}, 50, 105, false},
        {"a page without text", true, {}, 200, 105, false},
    };
    for (const Case &c : cases) {
        PageSlot &slot = view.pages[1];
        g_free(slot.text_rects);
        // The slot owns its array, hence the copy and the g_free before it. For an empty list
        // g_memdup2 returns NULL, so "not known yet" and "without text" differ only in
        // text_rects_known.
        slot.text_rects = (PageRect *)g_memdup2(c.lines.data(), sizeof(PageRect) * c.lines.size());
        slot.text_rect_count = (int32_t)c.lines.size();
        slot.text_rects_known = c.known;
        int32_t serial = view.select_serial;
        docview_select_begin(&view, cx(1, c.x), cy(1, c.y));
        auto got = sent();
        if (!c.starts) {
            EXPECT_TRUE(got.empty()) << c.what;
            // The case before the margin one leaves page 1 selected, so this also shows that a
            // refused start drops an earlier selection.
            EXPECT_EQ(view.sel_page, -1) << c.what;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].kind, SELECT);
        EXPECT_EQ(got[0].page, 1);
        EXPECT_EQ(got[0].snap, 1) << "the worker snaps to the word";
        EXPECT_EQ(got[0].serial, serial + 1);
        EXPECT_EQ(got[0].x0, c.x);
        EXPECT_EQ(got[0].y1, c.y) << "start and end are the same point";
        EXPECT_EQ(view.sel_page, 1);
    }
}

// Each request restarts the 20 ms, a forced one included: after the one at 20002 us, 40001 is
// 19999 us later and held back, while 40002 is exactly 20000 us later and goes out.
TEST_F(SelectionTest, UpdatesAreThrottledToOnePer20Milliseconds)
{
    uniform_pages(1, 600, 800);
    docview_select_begin(&view, cx(0, 100), cy(0, 100));
    ASSERT_EQ(sent().size(), 1u);
    const int64_t start = fake_now;
    struct Step {
        int64_t after_us;
        int32_t force;
        bool sends;
    } steps[] = {
        {0, 0, false},
        {19999, 0, false},
        {20000, 0, true},     /* 20 ms after the word request */
        {20001, 0, false},    /* the clock restarts with each request */
        {20002, 1, true},     /* the release is never held back */
        {40001, 0, false},
        {40002, 0, true},
    };
    int32_t serial = view.select_serial;
    for (const Step &s : steps) {
        fake_now = start + s.after_us;
        // The end moves at every step, so a sent x1 proves that the request carries the current
        // end: 320 at 20000 us.
        view.sel_end_x = 300 + (double)s.after_us / 1000;
        docview_select_update(&view, s.force);
        auto got = sent();
        ASSERT_EQ(got.size(), s.sends ? 1u : 0u) << "at " << s.after_us << " us";
        if (!s.sends)
            continue;
        // The expected serial advances only on steps that send, so an update held back must not
        // use up a number.
        EXPECT_EQ(got[0].serial, ++serial);
        EXPECT_EQ(got[0].snap, 0);
        EXPECT_EQ(got[0].x1, view.sel_end_x);
    }
    // Time has passed and the update is forced, so only the missing selection can stop it.
    view.sel_page = -1;
    fake_now += 100000;
    docview_select_update(&view, 1);
    EXPECT_TRUE(sent().empty()) << "no selection, nothing to send";
}

TEST_F(SelectionTest, PressDragReleaseSelectsAndAClickClears)
{
    uniform_pages(2, 600, 800);
    docview_selection_press(&view, cx(1, 100), cy(1, 100));
    EXPECT_EQ(view.sel_page, 1);
    EXPECT_TRUE(view.press_pending);
    fake_now += 5000;
    docview_selection_drag(&view, cx(1, 200), cy(1, 100));
    // One request for press and drag together: the press queues nothing, and the move goes out
    // although only 5 ms have passed since.
    ASSERT_EQ(sent().size(), 1u) << "the first move is sent at once";

    fake_now += 5000;
    docview_selection_drag(&view, cx(1, 250), cy(1, 5000));
    EXPECT_TRUE(sent().empty()) << "within 20 ms of the last request";
    // The end follows the pointer even when no request is sent, so the next one that goes out is
    // up to date.
    EXPECT_EQ(view.sel_end_x, 250);
    EXPECT_EQ(view.sel_end_y, 800) << "held inside the selection's page";

    fake_now += 30000;
    docview_selection_drag(&view, cx(1, 250), cy(1, 5000));
    auto drag = sent();
    ASSERT_EQ(drag.size(), 1u);
    EXPECT_EQ(drag[0].page, 1);
    EXPECT_EQ(drag[0].x0, 100);
    EXPECT_EQ(drag[0].x1, 250);
    EXPECT_EQ(drag[0].snap, 0);

    // One microsecond after the drag's request, well within the 20 ms, so only a forced update can
    // get through.
    fake_now += 1;
    EXPECT_EQ(docview_selection_release(&view, cx(1, 260), cy(1, 120)), 0);
    auto release = sent();
    ASSERT_EQ(release.size(), 1u) << "the release sends the final selection at once";
    EXPECT_EQ(release[0].x1, 260);
    EXPECT_EQ(release[0].y1, 120);
    EXPECT_FALSE(view.press_pending);

    view.sel_rects = g_new0(PageRect, 1);
    view.sel_rect_count = 1;
    docview_selection_press(&view, cx(1, 10), cy(1, 10));
    EXPECT_EQ(view.sel_rect_count, 0) << "a press drops the old selection";
    // Moving one unit each way still counts as a click: release returns 1 and clears the
    // selection, where the real drag above returned 0.
    EXPECT_EQ(docview_selection_release(&view, cx(1, 11.0), cy(1, 11.0)), 1) << "a click";
    EXPECT_EQ(view.sel_page, -1);
    EXPECT_TRUE(sent().empty());

    view.doc_kind = DOC_KIND_CBZ;
    docview_selection_press(&view, cx(1, 100), cy(1, 100));
    // The wait and the long drag rule out the throttle and the click case, leaving the document
    // kind as the reason nothing is sent.
    fake_now += 100000;
    docview_selection_drag(&view, cx(1, 300), cy(1, 300));
    docview_selection_release(&view, cx(1, 300), cy(1, 300));
    EXPECT_TRUE(sent().empty()) << "a kind without text selection";
}

TEST_F(SelectionTest, StaleAnswersAreDropped)
{
    uniform_pages(2, 600, 800);
    docview_select_begin(&view, cx(1, 100), cy(1, 100));
    int32_t word = view.select_serial;
    fake_now += 20000;
    view.sel_end_x = 300;
    docview_select_update(&view, 0);
    int32_t latest = view.select_serial;
    sent();

    // Each answer below carries a different number of rectangles, so one wrongly accepted would
    // show in the count.
    answer(latest, 1, 3);
    EXPECT_EQ(view.sel_rect_count, 3);
    answer(word, 1, 1);
    EXPECT_EQ(view.sel_rect_count, 3) << "an older answer arriving late";
    // The serial is current here; the page alone makes the answer stale.
    answer(latest, 0, 5);
    EXPECT_EQ(view.sel_rect_count, 3) << "an answer for another page";

    docview_text_selection_clear(&view);
    answer(latest, 1, 2);
    EXPECT_EQ(view.sel_rect_count, 0) << "after the selection was cleared";
}

TEST_F(SelectionTest, CopySendsTheSelectionOnly)
{
    uniform_pages(2, 600, 800);
    docview_copy_text(&view);
    EXPECT_TRUE(sent().empty()) << "no selection";

    docview_select_begin(&view, cx(1, 100), cy(1, 100));
    sent();
    docview_copy_text(&view);
    EXPECT_TRUE(sent().empty()) << "a selection with no rectangles yet";

    answer(view.select_serial, 1, 2);
    // Moved away from the point where the selection began, to show that copy reads the view's
    // present ends. This comes after the answer because a word answer can move the ends itself.
    view.sel_start_x = 90, view.sel_end_x = 140;
    docview_copy_text(&view);
    auto copy = sent();
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].kind, COPY);
    EXPECT_EQ(copy[0].page, 1);
    EXPECT_EQ(copy[0].x0, 90);
    EXPECT_EQ(copy[0].x1, 140);
}

} // namespace

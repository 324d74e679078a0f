/* Search hits of a view: merging and order, stepping with wrap-around, the
 * scroll position of a hit on turned pages, the SEARCH request, the local
 * search of notes, and results of finished or cleared searches. */
#include "canvas_fixture.h"

#include <math.h>

#include <string>

#include "canvas/search.h"

namespace {

using Rects = std::vector<PageRect>;

/* Hits of one piece each, as an owned array. */
SearchHit *owned(const Rects &rects)
{
    SearchHit *hits = g_new0(SearchHit, rects.size());
    for (size_t i = 0; i < rects.size(); i++)
        hits[i].box = rects[i];
    return hits;
}

/* The (x0, y0) pairs of a page's hits, in stored order. */
std::vector<std::pair<double, double>> corners(const PageSlot &slot)
{
    std::vector<std::pair<double, double>> out;
    for (int32_t i = 0; i < slot.search_hit_count; i++)
        out.push_back({slot.search_hits[i].box.x0, slot.search_hits[i].box.y0});
    return out;
}

/* The (x0, y0) pairs of the rectangles that show a page's hit. */
std::vector<std::pair<double, double>> piece_corners(const PageSlot &slot, int32_t index)
{
    int32_t count = 0;
    const PageRect *pieces = docview_search_hit_pieces(&slot, index, &count);
    std::vector<std::pair<double, double>> out;
    for (int32_t i = 0; i < count; i++)
        out.push_back({pieces[i].x0, pieces[i].y0});
    return out;
}

class SearchTest : public CanvasTest {
protected:
    void TearDown() override
    {
        auto left = drain();
        free_all(left);
        CanvasTest::TearDown();
    }

    /* Takes the queued requests over (freed at the end of the test). */
    std::vector<WorkerRequest *> drain()
    {
        std::vector<WorkerRequest *> out;
        while (auto *r = fake.pop())
            out.push_back(r);
        return out;
    }
    void free_all(std::vector<WorkerRequest *> &requests)
    {
        for (WorkerRequest *r : requests)
            worker_request_free(r);
        requests.clear();
    }

    void hits(int32_t search_id, int32_t page, const Rects &rects, int32_t total = 0)
    {
        WorkerResult *r = worker_result_new(WORKER_RESULT_SEARCH_HITS, view.doc_id);
        r->search_id = search_id;
        r->page = page;
        r->total_hits = total;
        r->hit_count = (int32_t)rects.size();
        r->hits = rects.empty() ? nullptr : owned(rects);
        fixture_take(&view, r);
    }

    /* Hits at chosen counts per page, as a finished search holds them. */
    void give_hits(const std::vector<int> &per_page)
    {
        int total = 0;
        for (size_t p = 0; p < per_page.size(); p++) {
            Rects rects;
            for (int i = 0; i < per_page[p]; i++)
                rects.push_back({10, 100.0 * (i + 1), 40, 100.0 * (i + 1) + 12});
            if (!rects.empty())
                docview_search_add_hits(&view, (int32_t)p, owned(rects), (int32_t)rects.size(),
                                        nullptr, 0);
            total += per_page[p];
        }
        view.search_total = total;
        view.search_done = 1;
    }

    std::pair<int32_t, int32_t> current()
    {
        return {view.search_current_page, view.search_current_index};
    }
};

/* ---- merging and order ---- */

TEST_F(SearchTest, AddHitsKeepsTheFirstArrayAndMergesLaterOnesInReadingOrder)
{
    uniform_pages(3, 600, 800);
    const double nan = NAN;
    struct Case {
        const char *what;
        std::vector<Rects> arrivals;
        std::vector<std::pair<double, double>> expected; /* (x0, y0) */
    } cases[] = {
        {"a first array is taken as it stands",
         {{{50, 300, 60, 310}, {10, 100, 20, 110}}},
         {{50, 300}, {10, 100}}},
        {"a second array sorts both by y0",
         {{{50, 300, 60, 310}, {10, 100, 20, 110}}, {{5, 200, 9, 210}}},
         {{10, 100}, {5, 200}, {50, 300}}},
        {"equal y0: by x0",
         {{{70, 100, 80, 110}}, {{20, 100, 30, 110}, {45, 100, 50, 110}}},
         {{20, 100}, {45, 100}, {70, 100}}},
        {"a NaN sorts last",
         {{{nan, nan, 1, 1}}, {{10, 300, 20, 310}, {10, 100, 20, 110}}},
         {{10, 100}, {10, 300}, {nan, nan}}},
    };
    for (const Case &c : cases) {
        docview_search_clear(&view);
        for (const Rects &rects : c.arrivals)
            docview_search_add_hits(&view, 1, owned(rects), (int32_t)rects.size(), nullptr, 0);
        auto got = corners(view.pages[1]);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++) {
            if (isnan(c.expected[i].second)) {
                EXPECT_TRUE(isnan(got[i].second)) << c.what << " #" << i;
                continue;
            }
            EXPECT_EQ(got[i], c.expected[i]) << c.what << " #" << i;
        }
    }

    /* Arrays that cannot be stored are freed and change nothing. */
    docview_search_clear(&view);
    docview_search_add_hits(&view, 3, owned({{1, 1, 2, 2}}), 1, nullptr, 0);
    docview_search_add_hits(&view, -1, owned({{1, 1, 2, 2}}), 1, nullptr, 0);
    docview_search_add_hits(&view, 0, owned({{1, 1, 2, 2}}), 0, nullptr, 0);
    docview_search_add_hits(&view, 0, nullptr, 2, nullptr, 0);
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(view.pages[p].search_hit_count, 0) << p;
}

TEST_F(SearchTest, AMatchOnSeveralLinesIsOneHitThatKeepsItsPiecesThroughMerges)
{
    uniform_pages(2, 600, 800);
    using Corners = std::vector<std::pair<double, double>>;
    /* A note found by the local search comes first. */
    docview_search_add_hits(&view, 1, owned({{10, 200, 90, 230}}), 1, nullptr, 0);
    /* The worker's page: a match broken over two lines, one on a line, and
     * one whose pieces lie beyond the pieces sent (its box stands alone). */
    SearchHit *hits = g_new0(SearchHit, 3);
    hits[0] = {{10, 100, 200, 130}, 0, 2};
    hits[1] = {{50, 300, 80, 310}, 0, 0};
    hits[2] = {{60, 500, 90, 510}, 1, 2};
    Rects pieces = {{150, 100, 200, 110}, {10, 120, 40, 130}};
    docview_search_add_hits(&view, 1, hits, 3,
                            (PageRect *)g_memdup2(pieces.data(), sizeof(PageRect) * 2), 2);
    /* A later arrival: its pieces follow those already held. */
    hits = g_new0(SearchHit, 1);
    hits[0] = {{10, 400, 350, 430}, 0, 2};
    pieces = {{300, 400, 350, 410}, {10, 420, 30, 430}};
    docview_search_add_hits(&view, 1, hits, 1,
                            (PageRect *)g_memdup2(pieces.data(), sizeof(PageRect) * 2), 2);

    const PageSlot &slot = view.pages[1];
    ASSERT_EQ(slot.search_hit_count, 5);
    EXPECT_EQ(corners(slot), (Corners{{10, 100}, {10, 200}, {50, 300}, {10, 400}, {60, 500}}));
    EXPECT_EQ(piece_corners(slot, 0), (Corners{{150, 100}, {10, 120}}));
    EXPECT_EQ(piece_corners(slot, 1), (Corners{{10, 200}}));
    EXPECT_EQ(piece_corners(slot, 2), (Corners{{50, 300}}));
    EXPECT_EQ(piece_corners(slot, 3), (Corners{{300, 400}, {10, 420}}));
    EXPECT_EQ(piece_corners(slot, 4), (Corners{{60, 500}}));
    EXPECT_TRUE(piece_corners(slot, 5).empty());

    /* Next stops once on each match, the broken one too. */
    view.search_total = 5;
    docview_search_goto_hit(&view, 1, 0);
    for (int32_t expected : {1, 2, 3, 4, 0}) {
        docview_search_step(&view, +1);
        EXPECT_EQ(current(), std::make_pair(1, expected));
    }

    docview_search_clear(&view);
    EXPECT_EQ(view.pages[1].search_hit_pieces, nullptr);
    EXPECT_EQ(view.pages[1].search_hit_piece_count, 0);
}

/* ---- stepping ---- */

TEST_F(SearchTest, SteppingWrapsAroundTheDocument)
{
    /* Five pages; hits: page 1 two, page 3 one. */
    uniform_pages(5, 600, 800);
    give_hits({0, 2, 0, 1, 0});
    using Hit = std::pair<int32_t, int32_t>;
    struct Case {
        Hit from;
        int32_t direction;
        Hit expected;
    } cases[] = {
        {{1, 0}, +1, {1, 1}},  /* within a page */
        {{1, 1}, +1, {3, 0}},  /* to the next page with hits */
        {{3, 0}, +1, {1, 0}},  /* past the last hit: the first */
        {{1, 0}, -1, {3, 0}},  /* before the first hit: the last */
        {{3, 0}, -1, {1, 1}},  /* back to the previous page's last hit */
        {{1, 1}, -1, {1, 0}},
        {{-1, 0}, +1, {1, 0}}, /* no current hit, top page 0: the next page with hits */
        {{-1, 0}, -1, {3, 0}}, /* ... and backwards from page 0 wraps to the end */
    };
    for (const Case &c : cases) {
        view.search_current_page = c.from.first;
        view.search_current_index = c.from.second;
        docview_search_step(&view, c.direction);
        EXPECT_EQ(current(), c.expected)
            << "from (" << c.from.first << "," << c.from.second << ") by " << c.direction;
    }
}

TEST_F(SearchTest, SteppingWithoutACurrentHitStartsAtThePageShown)
{
    uniform_pages(5, 600, 800);
    view.continuous = 0;
    give_hits({0, 2, 0, 3, 0});
    struct Case {
        int32_t shown;
        int32_t direction;
        std::pair<int32_t, int32_t> expected;
    } cases[] = {
        {3, +1, {3, 0}}, {3, -1, {3, 2}}, /* the shown page's first or last hit */
        {2, +1, {3, 0}}, {2, -1, {1, 1}}, /* or the nearest page with hits that way */
        {4, +1, {1, 0}},                  /* wrapping from the end */
    };
    for (const Case &c : cases) {
        view.current_page = c.shown;
        view.search_current_page = -1;
        docview_search_step(&view, c.direction);
        EXPECT_EQ(current(), c.expected) << "page " << c.shown << " by " << c.direction;
    }
}

TEST_F(SearchTest, SteppingEdgeCases)
{
    uniform_pages(1, 600, 800);
    give_hits({2});
    view.search_current_page = 0;
    view.search_current_index = 1;
    docview_search_step(&view, +1);
    EXPECT_EQ(current(), std::make_pair(0, 0)) << "one page: wraps onto itself";

    view.search_total = 0;
    docview_search_step(&view, +1);
    EXPECT_EQ(current(), std::make_pair(0, 0)) << "no hits counted: nothing moves";

    view.search_total = 2;
    docview_search_goto_hit(&view, 0, 2);
    docview_search_goto_hit(&view, 0, -1);
    EXPECT_EQ(current(), std::make_pair(0, 0)) << "an index outside the page's hits";
}

/* ---- where a hit is scrolled to ---- */

TEST_F(SearchTest, AHitIsPlacedAThirdDownTheViewAsThePageIsTurned)
{
    /* A 600 x 800 page; the hit (100, 200)-(150, 220) of page 1 at scale 2
     * in a view 300 pixels tall. Its top as shown: y0 unturned, x0 a
     * quarter turn right, h - y1 half a turn, w - x1 three quarters. */
    struct Case {
        int32_t rotation;
        double top;
    } cases[] = {{0, 200}, {1, 100}, {2, 580}, {3, 450}};
    for (const Case &c : cases) {
        view.rotation = c.rotation;
        uniform_pages(2, 600, 800, 2.0f);
        docview_search_add_hits(&view, 1, owned({{100, 200, 150, 220}}), 1, nullptr, 0);
        EXPECT_DOUBLE_EQ(docview_search_hit_scroll_y(&view, 1, 0, 300),
                         2 * c.top + view.pages[1].y - 100)
            << "rotation " << c.rotation;
    }
    EXPECT_EQ(docview_search_hit_scroll_y(&view, 0, 0, 5000), 0) << "never above the top";
}

/* ---- starting, clearing, results ---- */

TEST_F(SearchTest, StartQueuesASearchWithTheOptions)
{
    uniform_pages(2, 600, 800);
    struct Case {
        int32_t case_on, regex_on, whole_on;
        int32_t expect_case, expect_regex, expect_whole;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 0, 1, 1, 0, 1},
        {1, 1, 1, 1, 1, 0}, /* a regular expression is never wrapped as a word */
        {0, 1, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        view.search_options = {c.case_on, c.regex_on, c.whole_on, 0, 0};
        int32_t serial_before = view.search_serial;
        docview_search_start(&view, "needle");
        auto queued = drain();
        ASSERT_EQ(queued.size(), 1u);
        WorkerRequest *r = queued[0];
        EXPECT_EQ(r->kind, SEARCH);
        EXPECT_EQ(r->doc_id, view.doc_id);
        EXPECT_STREQ(r->search_text, "needle");
        EXPECT_EQ(r->search_id, view.search_serial);
        EXPECT_GT(view.search_serial, serial_before);
        EXPECT_EQ(r->search_options.case_sensitive, c.expect_case);
        EXPECT_EQ(r->search_options.use_regex, c.expect_regex);
        EXPECT_EQ(r->search_options.whole_word, c.expect_whole);
        EXPECT_STREQ(view.search_text, "needle");
        free_all(queued);
    }

    docview_search_start(&view, "");
    view.doc_kind = DOC_KIND_CBZ;
    docview_search_start(&view, "needle");
    view.doc_kind = DOC_KIND_PDF;
    view.loaded = 0;
    docview_search_start(&view, "needle");
    docview_search_start_checked(nullptr, "needle");
    auto none = drain();
    EXPECT_TRUE(none.empty()) << "empty text, a kind without search, not loaded, no view";
    free_all(none);
}

TEST_F(SearchTest, ResultsOfAnOlderOrClearedSearchAreDropped)
{
    uniform_pages(3, 600, 800);
    docview_search_start(&view, "first");
    int32_t first = view.search_serial;
    docview_search_start(&view, "second");
    int32_t second = view.search_serial;
    auto queued = drain();
    free_all(queued);

    hits(first, 0, {{1, 1, 2, 2}});
    EXPECT_EQ(view.pages[0].search_hit_count, 0) << "a replaced search";

    hits(second, 2, {{10, 50, 20, 60}});
    hits(second, 2, {{10, 20, 20, 30}});
    EXPECT_EQ(corners(view.pages[2]), (std::vector<std::pair<double, double>>{{10, 20}, {10, 50}}));
    EXPECT_EQ(view.search_total, 2);
    EXPECT_EQ(current(), std::make_pair(2, 0)) << "the first page result makes a hit current";
    EXPECT_EQ(fake.changes.back(), VIEW_CHANGED_SEARCH) << "the find bar's label follows";

    /* The find bar closes while the worker still searches. */
    docview_search_clear(&view);
    EXPECT_EQ(fake.changes.back(), VIEW_CHANGED_SEARCH_CLEARED);
    EXPECT_EQ(view.search_text, nullptr);
    EXPECT_EQ(view.search_total, 0);
    EXPECT_EQ(current(), std::make_pair(-1, 0));
    hits(second, 1, {{1, 1, 2, 2}});
    hits(second, -1, {}, 3);
    EXPECT_EQ(view.pages[1].search_hit_count, 0) << "a cleared search adds no hits";
    EXPECT_FALSE(view.search_done);
    EXPECT_EQ(view.search_total, 0);
}

TEST_F(SearchTest, NoteContentsAreSearchedAtOnce)
{
    uniform_pages(3, 600, 800);
    auto box = [&](int32_t page, BoxSubtype subtype, const char *contents, double y0) {
        BoxItem *item = g_new0(BoxItem, 1);
        item->page = page;
        item->subtype = subtype;
        item->x0 = 10, item->y0 = y0, item->x1 = 90, item->y1 = y0 + 30;
        item->contents = g_strdup(contents);
        g_ptr_array_add(view.boxes, item);
    };
    box(1, BOX_NOTE, "Call the Needle office", 300);
    box(1, BOX_FREETEXT, "needle again", 100);
    box(2, BOX_IMAGE, "needle", 100);  /* image stamps are not searched */
    box(0, BOX_NOTE, "haystack", 100);
    box(7, BOX_NOTE, "needle", 100);   /* a page the document lacks */

    view.search_options.notes = 1;
    docview_search_start(&view, "needle");
    EXPECT_EQ(view.search_local_hits, 2);
    EXPECT_EQ(view.search_total, 2);
    EXPECT_EQ(corners(view.pages[1]), (std::vector<std::pair<double, double>>{{10, 300}, {10, 100}}))
        << "the page's first array is kept as found";
    EXPECT_EQ(view.pages[2].search_hit_count, 0);

    /* The worker finds nothing in the page text: the total stays the notes'. */
    hits(view.search_serial, -1, {}, 0);
    EXPECT_TRUE(view.search_done);
    EXPECT_EQ(view.search_total, 2);
    EXPECT_EQ(current(), std::make_pair(1, 0));

    struct Case {
        const char *what;
        const char *text;
        int32_t notes, case_on, whole_on, regex_on;
        int32_t expected;
    } cases[] = {
        {"notes off", "needle", 0, 0, 0, 0, 0},
        {"matching case", "Needle", 1, 1, 0, 0, 1},
        {"whole word", "need", 1, 0, 1, 0, 0},
        {"regular expression", "N[e]+dle", 1, 0, 0, 1, 1},
        {"an invalid expression adds nothing", "needle(", 1, 0, 0, 1, 0},
    };
    for (const Case &c : cases) {
        view.search_options = {c.case_on, c.regex_on, c.whole_on, c.notes, 0};
        docview_search_start(&view, c.text);
        EXPECT_EQ(view.search_local_hits, c.expected) << c.what;
        EXPECT_EQ(view.search_total, c.expected) << c.what;
    }
    auto queued = drain();
    free_all(queued);
}

} // namespace

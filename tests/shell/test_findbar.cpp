/* The find bar's result label and what Enter does; the outline panel's hit
 * counts per entry, the page range an entry activates and the order of a
 * flattened tree. No display needed. */
#include <gtest/gtest.h>

#include <locale.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "shell/findbar.h"
#include "shell/outline.h"

namespace {

/* A view with pages holding the given numbers of hits and a search state. */
struct SearchView {
    // Value-initialised, so every field the constructor leaves alone starts at zero. That is why
    // search_capped and search_refused_pages are off until a test sets them.
    DocView view{};
    std::vector<PageSlot> pages;

    // The view borrows both the page storage and the text. It is valid only while this object and
    // the caller's string live, and a copy's view would still point into the original's pages. The
    // total is passed in apart from the hits, so a case can make the two disagree.
    SearchView(const std::vector<int32_t> &hits, const char *text, int32_t total, int32_t done,
               int32_t current_page, int32_t current_index)
        : pages(hits.size())
    {
        for (size_t p = 0; p < hits.size(); p++)
            pages[p].search_hit_count = hits[p];
        // data() of an empty vector need not be null, so a view without pages gets an explicit
        // NULL.
        view.pages = pages.empty() ? NULL : pages.data();
        view.page_count = (int32_t)hits.size();
        view.search_text = (char *)text;
        view.search_total = total;
        view.search_done = done;
        view.search_current_page = current_page;
        view.search_current_index = current_index;
    }
};

// A page of -1 means there is no current hit, and the label then shows only the total. Otherwise
// the position is the hits on earlier pages plus the zero-based index plus one: with hits 3, 0, 2,
// page 2 and index 1 give 3 + 0 + 1 + 1 = 5.
TEST(FindbarLabel, TextFollowsTheSearchState)
{
    struct Case {
        std::vector<int32_t> hits;
        const char *text;
        int32_t total, done, page, index;
        const char *expected;
    } cases[] = {
        {{1}, NULL, 1, 1, 0, 0, ""},
        {{1}, "", 1, 1, 0, 0, ""},
        {{0, 0}, "fox", 0, 0, -1, 0, "searching..."},
        {{0, 0}, "fox", 0, 1, -1, 0, "no results"},
        {{3, 0, 2}, "fox", 5, 0, -1, 0, "5 results"},
        /* the current hit counts the hits of the pages before its own */
        {{3, 0, 2}, "fox", 5, 0, 2, 0, "4 / 5..."},
        {{3, 0, 2}, "fox", 5, 1, 2, 0, "4 / 5"},
        {{3, 0, 2}, "fox", 5, 1, 0, 2, "3 / 5"},
        {{3, 0, 2}, "fox", 5, 1, 2, 1, "5 / 5"},
    };
    for (const Case &c : cases) {
        SearchView sv(c.hits, c.text, c.total, c.done, c.page, c.index);
        char buf[FINDBAR_LABEL_SIZE];
        findbar_label_text(&sv.view, buf, sizeof buf);
        EXPECT_STREQ(buf, c.expected) << "text " << (c.text ? c.text : "(none)") << ", page "
                                      << c.page << ", index " << c.index;
    }
    // The buffer starts non-empty, so the check proves that a NULL view still gets an empty string
    // written instead of leaving the old label.
    char buf[FINDBAR_LABEL_SIZE] = "stale";
    findbar_label_text(NULL, buf, sizeof buf);
    EXPECT_STREQ(buf, "");
}

TEST(FindbarLabel, ASearchStoppedAtItsLimitSaysThereAreMore)
{
    struct Case {
        int32_t page, index;
        const char *expected;
    } cases[] = {
        {-1, 0, "more than 1000002 results"},
        {0, 0, "1 / more than 1000002"},
        {1, 1, "1000002 / more than 1000002"},
    };
    for (const Case &c : cases) {
        // The first page's million hits push the position past the small numbers: page 1, index 1
        // gives 1000000 + 1 + 1 = 1000002, equal to the total.
        SearchView sv({1000000, 2}, "e", 1000002, 1, c.page, c.index);
        sv.view.search_capped = 1;
        char buf[FINDBAR_LABEL_SIZE];
        findbar_label_text(&sv.view, buf, sizeof buf);
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(FindbarLabel, PagesTooLargeToSearchFollowTheCounts)
{
    struct Case {
        int32_t total, page, refused;
        const char *expected;
    } cases[] = {
        {0, -1, 1, "no results (1 page too large to search)"},
        {5, -1, 2, "5 results (2 pages too large to search)"},
        {5, 2, 1, "4 / 5 (1 page too large to search)"},
        {5, 2, 0, "4 / 5"},
    };
    for (const Case &c : cases) {
        // The pages hold five hits even in the row whose total is 0, so "no results" there must
        // come from search_total and not from adding up the pages.
        SearchView sv({3, 0, 2}, "fox", c.total, 1, c.page, 0);
        sv.view.search_refused_pages = c.refused;
        char buf[FINDBAR_LABEL_SIZE];
        findbar_label_text(&sv.view, buf, sizeof buf);
        EXPECT_STREQ(buf, c.expected);
    }
}

/* Counts are grouped in thousands as the locale's numbers are, the count of
 * a search stopped at its limit too. */
TEST(FindbarLabel, CountsAreGroupedAsTheLocaleWritesNumbers)
{
    // Copied into a string because a later setlocale call may overwrite the buffer it returned.
    std::string saved = setlocale(LC_NUMERIC, nullptr);
    // A failed setlocale changes nothing, so skipping here leaves no locale to restore.
    if (!setlocale(LC_NUMERIC, "it_IT.UTF-8"))
        GTEST_SKIP() << "the locale it_IT.UTF-8 is not installed on this machine";
    struct Case {
        int32_t capped, page, index;
        const char *expected;
    } cases[] = {
        {1, -1, 0, "more than 1.000.002 results"},
        {1, 1, 1, "1.000.002 / more than 1.000.002"},
        {0, -1, 0, "1.000.002 results"},
        {0, 1, 0, "1.000.001 / 1.000.002"},
    };
    for (const Case &c : cases) {
        SearchView sv({1000000, 2}, "e", 1000002, 1, c.page, c.index);
        sv.view.search_capped = c.capped;
        char buf[FINDBAR_LABEL_SIZE];
        findbar_label_text(&sv.view, buf, sizeof buf);
        EXPECT_STREQ(buf, c.expected);
    }
    // The locale belongs to the whole process: left in place, it would group the digits in other
    // tests that expect a plain 1000002.
    setlocale(LC_NUMERIC, saved.c_str());
}

// An empty or missing entry text does nothing, even with a search present. Otherwise the text is
// compared exactly, case included: the same text steps to another hit, a different one starts a
// new search.
TEST(FindbarActivate, EnterStartsStepsOrDoesNothing)
{
    struct Case {
        const char *current, *text;
        FindbarAction expected;
    } cases[] = {
        {NULL, NULL, FINDBAR_NOTHING},     {NULL, "", FINDBAR_NOTHING},
        {"fox", "", FINDBAR_NOTHING},      {NULL, "fox", FINDBAR_START},
        {"fox", "fox", FINDBAR_STEP},      {"fox", "foxes", FINDBAR_START},
        {"fox", "Fox", FINDBAR_START},     {"", "fox", FINDBAR_START},
    };
    for (const Case &c : cases)
        EXPECT_EQ(findbar_activate_action(c.current, c.text), c.expected)
            << (c.current ? c.current : "(none)") << " -> " << (c.text ? c.text : "(none)");
}

/* A flat outline of entries on the given pages (-1: no page). */
struct FlatOutline {
    // Sized once in the constructor and never grown, because flat holds pointers into this vector.
    std::vector<OutlineItem> items;
    std::vector<OutlineItem *> flat;

    explicit FlatOutline(const std::vector<int32_t> &pages) : items(pages.size())
    {
        for (size_t i = 0; i < pages.size(); i++) {
            items[i].page = pages[i];
            flat.push_back(&items[i]);
        }
    }
};

// An entry covers its own page up to the page before the next entry that has one, but at least its
// own page; the last runs to the end. With hits 2, 3, 1, 0 and entries on pages 0, 1, 1, 3, the
// third covers pages 1 and 2 and counts 3 + 1 = 4.
TEST(OutlineCounts, EachEntryCountsItsPagesUpToTheNextEntry)
{
    struct Case {
        const char *name;
        std::vector<int32_t> page_hits;
        std::vector<int32_t> entry_pages;
        std::vector<int64_t> expected;
    } cases[] = {
        {"one entry per page, the last to the end", {1, 2, 3, 4}, {0, 1, 2}, {1, 2, 7}},
        {"two entries on one page both count it", {2, 3, 1, 0}, {0, 1, 1, 3}, {2, 3, 4, 0}},
        {"next entry on an earlier page: own page only", {1, 1, 5, 7}, {2, 0}, {5, 14}},
        {"entries without a page count nothing", {1, 2, 3, 4}, {0, -1, 2}, {3, 0, 7}},
        {"an entry past the last page", {1, 1, 1}, {0, 9}, {3, 0}},
        {"no pages", {}, {0, 1}, {0, 0}},
    };
    for (const Case &c : cases) {
        FlatOutline outline(c.entry_pages);
        // Filled with -1, so an entry whose count is never written cannot pass for a zero.
        std::vector<int64_t> counts(c.entry_pages.size(), -1);
        outline_hit_counts(outline.flat.data(), (int32_t)outline.flat.size(), c.page_hits.data(),
                           (int32_t)c.page_hits.size(), counts.data());
        EXPECT_EQ(counts, c.expected) << c.name;
    }
}

TEST(OutlineCounts, TheLastPageOfAnActivatedEntry)
{
    FlatOutline outline({0, -1, 2, 2, -1});
    // Entry 0 skips the pageless entry and ends before page 2, at page 1. Entry 3 has only a
    // pageless entry after it, so it runs to page 4, the last of five.
    const int32_t expected[] = {1, 1, 2, 4, 4};
    for (int32_t i = 0; i < 5; i++)
        EXPECT_EQ(outline_entry_last_page(outline.flat.data(), 5, i, 5), expected[i])
            << "entry " << i;
    /* The next entry lies on an earlier page: the entry's own page. */
    FlatOutline back({3, 1});
    EXPECT_EQ(outline_entry_last_page(back.flat.data(), 2, 0, 5), 3);
}

TEST(OutlineCounts, FlatteningIsPreOrder)
{
    OutlineItem a{}, b{}, c{}, d{}, e{};
    a.title = (char *)"A";
    b.title = (char *)"B";
    c.title = (char *)"C";
    d.title = (char *)"D";
    e.title = (char *)"E";
    OutlineItem *b_children[] = {&c};
    b.children = b_children;
    b.child_count = 1;
    // The NULL child is included in child_count, so flattening has to step over it and still reach
    // D.
    OutlineItem *a_children[] = {&b, NULL, &d};
    a.children = a_children;
    a.child_count = 3;
    OutlineItem *top[] = {&a, &e};
    // Created without a free function: the items live on the stack, and the unref must release
    // only the array.
    GPtrArray *flat = g_ptr_array_new();
    outline_panel_flatten(top, 2, flat);
    std::string order;
    for (guint i = 0; i < flat->len; i++)
        order += ((OutlineItem *)g_ptr_array_index(flat, i))->title;
    EXPECT_EQ(order, "ABCDE");
    g_ptr_array_unref(flat);
}

} // namespace

/* The layout and text rules of the tab and bar widgets, without a display;
 * the widgets themselves are tested on a display in tests/gui. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/widgets/priority_bar.h"
#include "shell/widgets/tab_slot.h"
#include "shell/widgets/tab_title.h"

/* ---- TabTitle: the short-text rule ---- */

TEST(TabTitle, ShortTextRule)
{
    const std::string marker = TAB_TITLE_MARKER;
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"report.final.pdf", "report.final"},
        {"archive.tar.gz", "archive.tar"},
        {marker + "summary.pdf", marker + "summary"},
        {"a.EPUB", "a"},
        {"scan_01.my-ext_2", "scan_01"},
        {"book.fb2", "book"},
        {"x.12345678", "x"},
        // stays whole
        {".bashrc", ".bashrc"},
        {marker + ".pdf", marker + ".pdf"},
        {"notes.", "notes."},
        {"file.verylongext", "file.verylongext"},
        {"name.p df", "name.p df"},
        {"name.p\xc3\xa9", "name.p\xc3\xa9"},
        {"no extension", "no extension"},
        {"", ""},
        {marker, marker},
        // the extension is found only after the last dot
        {"v1.2 draft", "v1.2 draft"},
        // a path-like title: a backslash is an ordinary character
        {"a\\b.pdf", "a\\b"},
    };
    for (const Case &c : cases) {
        char *got = tab_title_short_text(c.text.c_str());
        EXPECT_EQ(c.expected, got) << "title: " << c.text;
        EXPECT_EQ(c.expected.size(), tab_title_short_length(c.text.c_str()));
        g_free(got);
    }
    EXPECT_EQ(0u, tab_title_short_length(NULL));
}

/* However narrow the strip, a title keeps the start and the end of its short
 * text: names that differ only at their end stay apart. */
TEST(TabTitleText, MinimumKeepsTheStartAndTheEnd)
{
    const std::string marker = TAB_TITLE_MARKER;
    const std::string ellipsis = "\xe2\x80\xa6";
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"quarterly-report-2024.pdf", "quart" + ellipsis + "-2024"},
        {"tab-document-number-1.pdf", "tab-d" + ellipsis + "ber-1"},
        {"tab-document-number-11.pdf", "tab-d" + ellipsis + "er-11"},
        {"short.pdf", "short"},
        {"exactly10c.pdf", "exactly10c"},
        {"exactly11ch.pdf", "exactly11ch"},
        {marker + "quarterly-report.pdf", marker + "quart" + ellipsis + "eport"},
        /* characters, not bytes */
        {"\xc3\xa9t\xc3\xa9-\xc3\xa0-l\xc3\xa0-bas.pdf",
         "\xc3\xa9t\xc3\xa9-\xc3\xa0" + ellipsis + "\xc3\xa0-bas"},
        {"", ""},
    };
    for (const Case &c : cases) {
        g_autofree char *got = tab_title_min_text(c.text.c_str());
        EXPECT_EQ(c.expected, got) << "title: " << c.text;
    }
}

/* ---- PriorityBar: hide-and-place over widths ---- */

namespace {

PriorityLayoutItem item(int section, int priority, int natural, int minimum = -1,
                        int min_width = 0, int spacing = -1, bool visible = true)
{
    PriorityLayoutItem it = {};
    it.section = section;
    it.priority = priority;
    it.natural = natural;
    it.minimum = minimum < 0 ? natural : minimum;
    it.min_width = min_width;
    it.spacing = spacing;
    it.visible = visible;
    return it;
}

struct Placed {
    int shown, x, width;
    bool operator==(const Placed &o) const
    {
        return shown == o.shown && x == o.x && width == o.width;
    }
};

std::vector<Placed> place(std::vector<PriorityLayoutItem> items, int spacing, int width)
{
    priority_layout_place(items.data(), (int)items.size(), spacing, width);
    std::vector<Placed> out;
    for (const auto &it : items)
        out.push_back({it.shown, it.shown ? it.x : 0, it.shown ? it.width : 0});
    return out;
}

[[maybe_unused]] void PrintTo(const Placed &p, std::ostream *os)
{
    *os << "{shown " << p.shown << ", x " << p.x << ", w " << p.width << "}";
}

} // namespace

const int NEVER = PRIORITY_NEVER_HIDE;

TEST(PriorityBar, MeasureCountsNeverHiddenForMinimumAndAllForNatural)
{
    std::vector<PriorityLayoutItem> items = {
        item(PRIORITY_START, NEVER, 50, 20),   item(PRIORITY_START, 1, 40, 10),
        item(PRIORITY_CENTER, NEVER, 100, 60), item(PRIORITY_END, 2, 30, 30),
        item(PRIORITY_END, NEVER, 30, 25, 0, 0), item(PRIORITY_END, NEVER, 99, 99, 0, -1, false),
    };
    int minimum = 0, natural = 0;
    priority_layout_measure(items.data(), (int)items.size(), 6, &minimum, &natural);
    // minimum: start 20 | centre 60 | end 25 (only one end child) + 2 section gaps
    EXPECT_EQ(20 + 60 + 25 + 2 * 6, minimum);
    // natural: start 50+6+40 | centre 100 | end 30+0+30 + 2 section gaps
    EXPECT_EQ(96 + 100 + 60 + 2 * 6, natural);

    priority_layout_measure(NULL, 0, 6, &minimum, &natural);
    EXPECT_EQ(0, minimum);
    EXPECT_EQ(0, natural);
}

TEST(PriorityBar, HidesWholeLevelsLowestFirst)
{
    // Start: A (never), B (prio 1), C (prio 1); end: D (prio 2). Spacing 4.
    std::vector<PriorityLayoutItem> items = {
        item(PRIORITY_START, NEVER, 100), item(PRIORITY_START, 1, 50),
        item(PRIORITY_START, 1, 50), item(PRIORITY_END, 2, 40)};
    // natural: 100+4+50+4+50 + 4 + 40 = 252
    struct Case {
        int width;
        std::vector<Placed> expected;
    } cases[] = {
        {252, {{1, 0, 100}, {1, 104, 50}, {1, 158, 50}, {1, 212, 40}}},
        {300, {{1, 0, 100}, {1, 104, 50}, {1, 158, 50}, {1, 260, 40}}},
        // one pixel short: level 1 goes whole although hiding C would do
        {251, {{1, 0, 100}, {0, 0, 0}, {0, 0, 0}, {1, 211, 40}}},
        // 100+4+40 = 144 fits
        {144, {{1, 0, 100}, {0, 0, 0}, {0, 0, 0}, {1, 104, 40}}},
        // too narrow for D as well: only the never-hidden child remains
        {143, {{1, 0, 100}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        // narrower than the never-hidden child: it is still laid out
        {60, {{1, 0, 100}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, place(items, 4, c.width)) << "width " << c.width;
}

TEST(PriorityBar, MinWidthCountsForFitThenGrowsTowardsNatural)
{
    // minimum 30, natural 500, min_width 120: counted as 120.
    std::vector<PriorityLayoutItem> items = {item(PRIORITY_START, 5, 500, 30, 120),
                                             item(PRIORITY_END, 1, 80)};
    EXPECT_EQ((std::vector<Placed>{{1, 0, 120}, {1, 130, 80}}), place(items, 10, 210));
    // 90 spare pixels go to the first child (the second is at its natural)
    EXPECT_EQ((std::vector<Placed>{{1, 0, 210}, {1, 220, 80}}), place(items, 10, 300));
    // 209 does not fit 120+10+80: level 1 hides first
    EXPECT_EQ((std::vector<Placed>{{1, 0, 209}, {0, 0, 0}}), place(items, 10, 209));
}

TEST(PriorityBar, SpacingsAndInvisibleChildren)
{
    // End children: E1, E2 with spacing 0 (touches E1), E3 with spacing -1.
    // An invisible start child takes no room.
    std::vector<PriorityLayoutItem> items = {
        item(PRIORITY_START, NEVER, 70, -1, 0, -1, false), item(PRIORITY_END, NEVER, 20),
        item(PRIORITY_END, NEVER, 20, -1, 0, 0), item(PRIORITY_END, NEVER, 20, -1, 0, -1)};
    priority_layout_place(items.data(), (int)items.size(), 8, 100);
    EXPECT_EQ(0, items[0].shown);
    EXPECT_EQ(100 - 68, items[1].x);
    EXPECT_EQ(items[1].x + 20, items[2].x);
    EXPECT_EQ(items[2].x + 20 + 8, items[3].x);
}

TEST(PriorityBar, CentreIsCentredAndClampedBetweenSections)
{
    struct Case {
        int start_w, centre_w, end_w, width, expected_x;
    } cases[] = {
        {50, 100, 50, 400, 150},   // centred in the whole bar
        {200, 100, 20, 400, 206},  // pushed right of the start section (+ spacing)
        {20, 100, 200, 400, 94},   // pushed left of the end section (- spacing)
        {0, 101, 0, 400, 149},     // integer division
    };
    for (const Case &c : cases) {
        std::vector<PriorityLayoutItem> items;
        if (c.start_w)
            items.push_back(item(PRIORITY_START, NEVER, c.start_w));
        items.push_back(item(PRIORITY_CENTER, NEVER, c.centre_w));
        if (c.end_w)
            items.push_back(item(PRIORITY_END, NEVER, c.end_w));
        priority_layout_place(items.data(), (int)items.size(), 6, c.width);
        EXPECT_EQ(c.expected_x, items[c.start_w ? 1 : 0].x)
            << c.start_w << "/" << c.centre_w << "/" << c.end_w;
    }
}

TEST(PriorityBar, WidthSumOfSubset)
{
    std::vector<PriorityLayoutItem> items = {
        item(PRIORITY_START, 1, 10), item(PRIORITY_CENTER, 1, 20), item(PRIORITY_CENTER, 1, 20),
        item(PRIORITY_END, 1, 30)};
    int32_t widths[] = {10, 20, 20, 30};
    gboolean all[] = {TRUE, TRUE, TRUE, TRUE};
    gboolean centre_only[] = {FALSE, TRUE, TRUE, FALSE};
    gboolean none[] = {FALSE, FALSE, FALSE, FALSE};
    // centre children get no spacing between them
    EXPECT_EQ(80 + 2 * 5, priority_layout_width_sum(items.data(), widths, all, 4, 5));
    EXPECT_EQ(40, priority_layout_width_sum(items.data(), widths, centre_only, 4, 5));
    EXPECT_EQ(0, priority_layout_width_sum(items.data(), widths, none, 4, 5));
}

/* ---- TabSlot: width, ease and the kept child width ---- */

TEST(TabSlot, ScaledWidthAndEase)
{
    EXPECT_EQ(0, tab_slot_scaled_width(120, 4, 0.0));
    EXPECT_EQ(124, tab_slot_scaled_width(120, 4, 1.0));
    EXPECT_EQ(62, tab_slot_scaled_width(120, 4, 0.5));
    EXPECT_EQ(31, tab_slot_scaled_width(120, 4, 0.25));

    gboolean done = TRUE;
    EXPECT_DOUBLE_EQ(0.0, tab_slot_ease(0.0, 1.0, 0, &done));
    EXPECT_FALSE(done);
    // halfway in time: 1 - 0.5^3
    EXPECT_DOUBLE_EQ(0.875, tab_slot_ease(0.0, 1.0, TAB_SLOT_ANIM_US / 2, &done));
    EXPECT_FALSE(done);
    EXPECT_DOUBLE_EQ(0.125, tab_slot_ease(1.0, 0.0, TAB_SLOT_ANIM_US / 2, NULL));
    EXPECT_DOUBLE_EQ(1.0, tab_slot_ease(0.0, 1.0, TAB_SLOT_ANIM_US, &done));
    EXPECT_TRUE(done);
    // late frames stop at the target
    EXPECT_DOUBLE_EQ(0.3, tab_slot_ease(1.0, 0.3, 5 * TAB_SLOT_ANIM_US, &done));
    EXPECT_TRUE(done);
    // the curve never goes back
    double last = 0;
    for (gint64 t = 0; t <= TAB_SLOT_ANIM_US; t += TAB_SLOT_ANIM_US / 20) {
        double f = tab_slot_ease(0.0, 1.0, t, NULL);
        EXPECT_GE(f, last);
        last = f;
    }
}

TEST(TabSlot, ChildKeepsItsFullWidthWhileShrinking)
{
    int32_t cached = 0;
    // fully shown: fills the slot less the gap, and is remembered
    EXPECT_EQ(116, tab_slot_child_width(1.0, 120, 4, 30, &cached));
    EXPECT_EQ(116, cached);
    // shrinking: keeps 116 although the slot is 60 wide
    EXPECT_EQ(116, tab_slot_child_width(0.5, 60, 4, 30, &cached));
    EXPECT_EQ(116, cached);
    // never under the child's minimum
    EXPECT_EQ(200, tab_slot_child_width(0.5, 60, 4, 200, &cached));
    // nothing remembered yet: as if fully shown, without remembering
    cached = 0;
    EXPECT_EQ(56, tab_slot_child_width(0.5, 60, 4, 30, &cached));
    EXPECT_EQ(0, cached);
    // a fully shown slot narrower than the minimum gives the minimum
    EXPECT_EQ(30, tab_slot_child_width(1.0, 20, 4, 30, &cached));
}

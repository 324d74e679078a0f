/* Text markup of a view: rectangle subtraction, markup made from the text
 * selection (merged, toggled off, in place of another style), kind changes,
 * clearing the formatting, the eraser's press and drag, and their undo
 * steps. */
#include "annot_fixture.h"

#include <functional>
#include <sstream>
#include <string>

#include "canvas/annot/annot.h"
#include "canvas/annot/history.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/markup.h"
#include "canvas/page_menu.h"

namespace {

using Rects = std::vector<PageRect>;

// Writes each rectangle as x0-x1@y0-y1, joined by spaces: {10, 100, 50, 110} becomes
// "10-50@100-110". The stream's default of six significant digits hides tiny rounding differences.
// With a count of 0 the pointer isn't read, so NULL is fine.
std::string rects_text(const PageRect *rects, int32_t count)
{
    std::ostringstream out;
    for (int32_t i = 0; i < count; i++)
        out << (i ? " " : "") << rects[i].x0 << "-" << rects[i].x1 << "@" << rects[i].y0 << "-"
            << rects[i].y1;
    return out.str();
}

std::string rects_text(const Rects &rects)
{
    return rects_text(rects.data(), (int32_t)rects.size());
}

/* ---- subtracting rectangles ---- */

struct SubtractCase {
    const char *name;
    Rects rects;
    Rects cuts;
    // How much of the height a cut must overlap before it counts. A cut from 106 down overlaps 4
    // of the line's 10 points, which fails at 0.5 and passes at 0.05.
    double ratio;
    Rects expected;
    bool changed;
};

TEST(MarkupSubtract, Cases)
{
    const PageRect line = {10, 100, 100, 110};
    // Some rules show only between rows. A piece half a point wide is dropped when a cut creates
    // it, yet a rectangle of that width survives if nothing cuts it. Cuts that merely touch an
    // edge change nothing. Rectangles with swapped corners come out in ascending order.
    const SubtractCase cases[] = {
        {"middle cut leaves both sides", {line}, {{50, 90, 60, 120}}, 0.5,
         {{10, 100, 50, 110}, {60, 100, 100, 110}}, true},
        {"a half-point piece is dropped", {line}, {{10.5, 100, 100, 110}}, 0.5, {}, true},
        {"cut wholly covering", {line}, {{0, 95, 200, 115}}, 0.5, {}, true},
        {"two cuts give three pieces", {line}, {{20, 100, 30, 110}, {60, 100, 70, 110}}, 0.5,
         {{10, 100, 20, 110}, {30, 100, 60, 110}, {70, 100, 100, 110}}, true},
        {"cut on another line", {line}, {{50, 111, 60, 121}}, 0.5, {line}, false},
        {"cut ending at the left edge", {line}, {{0, 100, 10, 110}}, 0.5, {line}, false},
        {"cut starting at the right edge", {line}, {{100, 100, 120, 110}}, 0.5, {line}, false},
        {"40 % of the line is not enough at 0.5", {line}, {{50, 106, 60, 130}}, 0.5, {line},
         false},
        {"40 % of the line is enough for the eraser", {line}, {{50, 106, 60, 130}}, 0.05,
         {{10, 100, 50, 110}, {60, 100, 100, 110}}, true},
        {"cut of no height", {line}, {{50, 105, 60, 105}}, 0.05, {line}, false},
        {"corners given in any order", {{100, 110, 10, 100}}, {{60, 120, 50, 90}}, 0.5,
         {{10, 100, 50, 110}, {60, 100, 100, 110}}, true},
        {"narrow rectangle kept when not cut", {{10, 100, 10.5, 110}}, {}, 0.5,
         {{10, 100, 10.5, 110}}, false},
        {"lines in order, only the cut one changes",
         {{10, 100, 100, 110}, {10, 120, 100, 130}}, {{0, 120, 50, 130}}, 0.5,
         {{10, 100, 100, 110}, {50, 120, 100, 130}}, true},
        {"no rectangles", {}, {{0, 0, 10, 10}}, 0.5, {}, false},
    };
    for (const SubtractCase &c : cases) {
        // Both results start out wrong on purpose, the pointer as a bad non-null value and the
        // flag as the opposite of what is expected. A call that forgets to set either one fails,
        // even for empty input.
        PageRect *out = reinterpret_cast<PageRect *>(1);
        bool changed = !c.changed;
        int32_t n = markup_subtract_rects(c.rects.data(), (int32_t)c.rects.size(), c.cuts.data(),
                                          (int32_t)c.cuts.size(), c.ratio, &out, &changed);
        EXPECT_EQ(rects_text(out, n), rects_text(c.expected)) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
        // An empty result must be NULL and not an empty allocation, and a NULL result must come
        // with a count of 0.
        EXPECT_EQ(out == nullptr, n == 0) << c.name;
        // The caller owns the array; g_free accepts the NULL of an empty result.
        g_free(out);
    }
}

// Colours may differ by a small tolerance: 0.2009 still equals 0.2, but 0.202 doesn't. The width
// counts for the underline, where 1.5 against 2.5 is another style, but not for the highlight,
// which matches at 4.0.
TEST(MarkupStyle, SameStyle)
{
    MarkupItem under = {};
    under.kind = MARKUP_UNDERLINE;
    under.r = 0.2;
    under.g = 0.4;
    under.b = 0.6;
    under.width = 1.5;
    MarkupItem high = under;
    high.kind = MARKUP_HIGHLIGHT;
    struct {
        const MarkupItem *markup;
        MarkupKind kind;
        double r, width;
        bool same;
    } cases[] = {
        {&under, MARKUP_UNDERLINE, 0.2, 1.5, true},
        {&under, MARKUP_UNDERLINE, 0.2009, 1.5009, true},
        {&under, MARKUP_UNDERLINE, 0.202, 1.5, false},
        {&under, MARKUP_UNDERLINE, 0.2, 2.5, false},
        {&under, MARKUP_STRIKEOUT, 0.2, 1.5, false},
        {&high, MARKUP_HIGHLIGHT, 0.2, 4.0, true},
    };
    // Green and blue are passed exactly as the items have them, so red, the kind and the width
    // alone decide each case.
    for (const auto &c : cases)
        EXPECT_EQ(markup_same_style(c.markup, c.kind, c.r, 0.4, 0.6, c.width), c.same)
            << c.kind << " " << c.r << " " << c.width;
}

/* ---- the view's markup ---- */

class MarkupTest : public AnnotTest {
protected:
    // Two text lines on the same page with a gap of 2 points between them, from 112 to 114.
    static constexpr PageRect LINE1 = {100, 100, 200, 112};
    static constexpr PageRect LINE2 = {72, 114, 300, 126};

    // Replaces the view's selection directly, freeing the old rectangles first. An empty list
    // leaves a NULL array with a count of 0, because g_memdup2 returns NULL for zero bytes.
    void select(int32_t page, const Rects &rects)
    {
        g_free(view.sel_rects);
        view.sel_page = page;
        view.sel_rect_count = (int32_t)rects.size();
        view.sel_rects = (PageRect *)g_memdup2(rects.data(), sizeof(PageRect) * rects.size());
    }

    // Sets the style that new markup takes. The width is an index into a table: the tests below
    // show 1 giving 1 point, 2 giving 1.5 and 3 giving 2.5.
    void style(double r, double g, double b, int32_t width_index = 1)
    {
        view.style_r = r;
        view.style_g = g;
        view.style_b = b;
        view.width_index = width_index;
    }

    // Appends an item straight to the list, with no undo step and no modified mark, so tests can
    // count what the edit alone adds. Green and blue are fixed at 0.92 and 0.2, so style(1, 0.92,
    // 0.2) matches an item made with red 1. Returns the new item's index, which holds only until
    // an edit removes or moves items.
    int32_t add_styled(int32_t page, MarkupKind kind, double r, const Rects &rects,
                       double width = 1)
    {
        MarkupItem *m = g_new0(MarkupItem, 1);
        m->page = page;
        m->kind = kind;
        m->r = r;
        m->g = 0.92;
        m->b = 0.2;
        m->width = width;
        m->rect_count = (int32_t)rects.size();
        m->rects = (PageRect *)g_memdup2(rects.data(), sizeof(PageRect) * rects.size());
        g_ptr_array_add(view.markups, m);
        return (int32_t)view.markups->len - 1;
    }

    /* The markup list, one item a line. */
    std::string markups()
    {
        // A line such as "k0 p0 r1 w1 m0 o0: 10-50@100-112" gives kind, page, red, width, modified
        // flag, object number and rectangles. In the expected texts, kind 0 is a highlight, 1 an
        // underline, 2 a strikeout and 3 a squiggly line. The order of the list is compared too.
        std::ostringstream out;
        for (guint i = 0; i < view.markups->len; i++) {
            const MarkupItem *m = markup((int32_t)i);
            out << "k" << m->kind << " p" << m->page << " r" << m->r << " w" << m->width
                << " m" << m->modified << " o" << m->objnum << ": "
                << rects_text(m->rects, m->rect_count) << "\n";
        }
        return out.str();
    }

    /* Every list, for comparing undo and redo. */
    std::string lists()
    {
        // Strokes and boxes are reduced to one coordinate each, enough to notice that one went or
        // came back. The deleted object numbers are included because undo has to restore them as
        // well.
        std::ostringstream out;
        out << markups();
        for (guint i = 0; i < view.inks->len; i++)
            out << "ink " << ink((int32_t)i)->points[0] << "\n";
        for (guint i = 0; i < view.boxes->len; i++)
            out << "box " << box((int32_t)i)->x0 << "\n";
        for (guint i = 0; i < view.deleted_objnums->len; i++)
            out << "deleted " << g_array_index(view.deleted_objnums, int32_t, i) << "\n";
        return out.str();
    }

    // The history may not exist yet, which counts as no steps.
    guint undo_steps() const { return view.undo ? view.undo->len : 0; }
};

TEST_F(MarkupTest, SelectionMarkedUpInEachKind)
{
    const Rects sel = {LINE1, LINE2};
    for (MarkupKind kind : {MARKUP_HIGHLIGHT, MARKUP_UNDERLINE, MARKUP_STRIKEOUT,
                            MARKUP_SQUIGGLY}) {
        // Each kind starts with empty lists and an empty history, so the counts of one item and
        // one step below belong to this round alone.
        annot_free_all(&view);
        annot_undo_clear(&view);
        view.annots_modified = 0;
        style(0.1, 0.5, 0.9, 3);
        select(1, sel);
        ASSERT_TRUE(markup_from_selection(&view, kind));
        ASSERT_EQ(view.markups->len, 1u) << kind;
        const MarkupItem *m = markup(0);
        EXPECT_EQ(m->kind, kind);
        EXPECT_EQ(m->page, 1);
        EXPECT_DOUBLE_EQ(m->r, 0.1);
        EXPECT_DOUBLE_EQ(m->g, 0.5);
        EXPECT_DOUBLE_EQ(m->b, 0.9);
        EXPECT_DOUBLE_EQ(m->width, 2.5) << "the width table's fourth entry";
        EXPECT_EQ(rects_text(m->rects, m->rect_count), rects_text(sel));
        // One sum checks that all three are zero: new markup doesn't come from the file, isn't a
        // changed file item and has no object number.
        EXPECT_EQ(m->from_document + m->modified + m->objnum, 0);
        EXPECT_EQ(view.annots_modified, 1);
        EXPECT_EQ(undo_steps(), 1u);
        ASSERT_TRUE(annot_undo(&view));
        EXPECT_EQ(view.markups->len, 0u);
    }

    /* A width index outside the table reads as 1 point. */
    annot_free_all(&view);
    // Index 9 lies past the end of the width table and must fall back to a fixed width, not read
    // beyond the table.
    style(0, 0, 0, 9);
    select(0, {LINE1});
    markup_from_selection(&view, MARKUP_UNDERLINE);
    EXPECT_DOUBLE_EQ(markup(0)->width, 1.0);
}

TEST_F(MarkupTest, NothingWithoutSelection)
{
    // An existing highlight gives the two refused calls something they could wrongly change.
    add_styled(0, MARKUP_HIGHLIGHT, 1, {LINE1});
    std::string before = markups();
    EXPECT_FALSE(markup_from_selection(&view, MARKUP_HIGHLIGHT));
    // A selection with no rectangles must be refused just like none at all: no item, no undo step
    // and no modified mark.
    select(0, {});
    EXPECT_FALSE(markup_from_selection(&view, MARKUP_HIGHLIGHT));
    EXPECT_EQ(markups(), before);
    EXPECT_EQ(undo_steps(), 0u);
    EXPECT_EQ(view.annots_modified, 0);
}

TEST_F(MarkupTest, TouchingSameStyleMerges)
{
    style(1, 0.92, 0.2);
    add_styled(0, MARKUP_HIGHLIGHT, 1, {{50, 100, 99, 112}});   /* 1 point to the left */
    add_styled(0, MARKUP_HIGHLIGHT, 0.5, {{201, 100, 250, 112}}); /* another colour */
    add_styled(0, MARKUP_HIGHLIGHT, 1, {{300, 100, 350, 112}}); /* too far away */
    add_styled(1, MARKUP_HIGHLIGHT, 1, {{50, 100, 99, 112}});   /* another page */
    select(0, {LINE1});
    markup_from_selection(&view, MARKUP_HIGHLIGHT);

    // The highlight that ended at 99, one point left of the selection, has left its place and
    // joined the new item. The new item stands last, with the selection's rectangle first and the
    // absorbed one after it. The item starting at 201 is just as near but has another red, so it
    // stays.
    EXPECT_EQ(markups(), "k0 p0 r0.5 w1 m0 o0: 201-250@100-112\n"
                         "k0 p0 r1 w1 m0 o0: 300-350@100-112\n"
                         "k0 p1 r1 w1 m0 o0: 50-99@100-112\n"
                         "k0 p0 r1 w1 m0 o0: 100-200@100-112 50-99@100-112\n");
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(MarkupTest, UnderlinesMergeOnlyAtTheSameWidth)
{
    // Width index 2 gives 1.5 points, so the touching underline of 1 point has a different style
    // and both remain.
    style(1, 0.92, 0.2, 2);
    add_styled(0, MARKUP_UNDERLINE, 1, {{50, 100, 100, 112}}, 1.0);
    select(0, {LINE1});
    markup_from_selection(&view, MARKUP_UNDERLINE);
    ASSERT_EQ(view.markups->len, 2u) << "a thinner underline is not merged";

    add_styled(0, MARKUP_UNDERLINE, 1, {{200, 100, 240, 112}}, 1.5);
    // The gap to the item ending at 240 is half a point, so that one is absorbed. Merging doesn't
    // spread further: the underline from 100 to 200 touches the absorbed item but not the
    // selection, so it stays separate and the list keeps three items.
    select(0, {{240.5, 100, 260, 112}});
    markup_from_selection(&view, MARKUP_UNDERLINE);
    ASSERT_EQ(view.markups->len, 3u) << "the touching one at 1.5 points was taken in";
    EXPECT_EQ(rects_text(markup(2)->rects, markup(2)->rect_count),
              "240.5-260@100-112 200-240@100-112");
}

TEST_F(MarkupTest, SameStyleAgainTogglesOff)
{
    style(1, 0.92, 0.2);
    select(0, {LINE1, LINE2});
    markup_from_selection(&view, MARKUP_HIGHLIGHT);
    add_styled(0, MARKUP_UNDERLINE, 1, {LINE1});
    std::string underline_only = "k1 p0 r1 w1 m0 o0: 100-200@100-112\n";

    // The selection is already covered by a highlight of the current style, so the same command
    // removes it instead of adding another. The call still returns true, since it changed
    // something.
    ASSERT_TRUE(markup_from_selection(&view, MARKUP_HIGHLIGHT));
    EXPECT_EQ(markups(), underline_only) << "the highlight went, the underline stayed";
    // Making the highlight and taking it off are one step each; the underline was added directly
    // and has none.
    EXPECT_EQ(undo_steps(), 2u);

    /* Part of a highlight selected again: only that part goes. */
    add_styled(0, MARKUP_HIGHLIGHT, 1, {{50, 100, 250, 112}});
    select(0, {LINE1});
    markup_from_selection(&view, MARKUP_HIGHLIGHT);
    // The highlight is item 1 because the underline was left at 0. Cutting 100 to 200 out of 50 to
    // 250 leaves the two ends.
    EXPECT_EQ(rects_text(markup(1)->rects, markup(1)->rect_count),
              "50-100@100-112 200-250@100-112");
}

TEST_F(MarkupTest, AnotherColourIsReplacedUnderTheSelection)
{
    add_styled(0, MARKUP_HIGHLIGHT, 0.3, {{50, 100, 250, 112}});
    add_styled(0, MARKUP_UNDERLINE, 0.3, {LINE1});
    style(1, 0.92, 0.2);
    select(0, {LINE1});
    markup_from_selection(&view, MARKUP_HIGHLIGHT);
    // The old highlight is cut where the new one goes, so two colours of the same kind never lie
    // on top of each other here. The underline is another kind and keeps its full length under the
    // same selection.
    EXPECT_EQ(markups(), "k0 p0 r0.3 w1 m0 o0: 50-100@100-112 200-250@100-112\n"
                         "k1 p0 r0.3 w1 m0 o0: 100-200@100-112\n"
                         "k0 p0 r1 w1 m0 o0: 100-200@100-112\n");
    EXPECT_EQ(undo_steps(), 1u) << "one step for the cut and the new highlight";
}

TEST_F(MarkupTest, ChangingTheKind)
{
    // The item counts as the file's own, with object number 40. That lets the test see what
    // becomes of the file's copy when the kind changes.
    from_file(markup(add_styled(0, MARKUP_HIGHLIGHT, 1, {LINE1, LINE2}, 2)), 40);
    add_styled(0, MARKUP_UNDERLINE, 0.3, {{150, 100, 400, 112}});
    add_styled(0, MARKUP_STRIKEOUT, 0.3, {LINE1});
    selection_set_single(&view, ANNOT_MARKUP, 0);

    // Asking for the kind that the item already has, or for an index outside the list, must leave
    // no step behind.
    markup_change_kind(&view, 0, MARKUP_HIGHLIGHT);
    markup_change_kind(&view, 7, MARKUP_UNDERLINE);
    markup_change_kind(&view, -1, MARKUP_UNDERLINE);
    EXPECT_EQ(undo_steps(), 0u) << "same kind or no item: nothing";

    rendered();
    markup_change_kind(&view, 0, MARKUP_UNDERLINE);
    // The changed item moves to the end and keeps its colour and width, but its object number is
    // now 0. The underline already there loses 150 to 200, where it would overlap the new one, and
    // runs from 200 to 400. The strikeout is a different kind and isn't cut.
    EXPECT_EQ(markups(), "k1 p0 r0.3 w1 m0 o0: 200-400@100-112\n"
                         "k2 p0 r0.3 w1 m0 o0: 100-200@100-112\n"
                         "k1 p0 r1 w2 m0 o0: 100-200@100-112 72-300@114-126\n");
    ASSERT_EQ(view.deleted_objnums->len, 1u);
    EXPECT_EQ(g_array_index(view.deleted_objnums, int32_t, 0), 40) << "the file's copy goes";
    EXPECT_FALSE(rendered().empty());
    // The selection pointed at item 0, which is now another markup, so keeping it would select the
    // wrong one.
    EXPECT_EQ(selection_count(&view), 0);
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(MarkupTest, ClearFormattingUnderTheSelection)
{
    add_styled(0, MARKUP_HIGHLIGHT, 1, {{10, 100, 100, 112}});
    add_styled(0, MARKUP_SQUIGGLY, 1, {{10, 100, 100, 112}});
    add_styled(0, MARKUP_UNDERLINE, 1, {{50, 100, 60, 112}});
    add_styled(1, MARKUP_UNDERLINE, 1, {{10, 100, 100, 112}});
    select(0, {{50, 100, 60, 112}});
    // The page and point passed in are ignored while text is selected: page 1 is asked for, but
    // the three markups on page 0 are counted. The list of hits may be left out with nullptr.
    EXPECT_EQ(markup_hits_at(&view, 1, 55, 106, nullptr), 3) << "the selection's page counts";

    // The return value counts the markups affected, whether cut or removed. The highlight and the
    // squiggly line are split around 50 to 60, while the underline lies wholly inside the
    // selection and disappears.
    EXPECT_EQ(markup_erase_at(&view, 1, 0, 0), 3);
    EXPECT_EQ(markups(), "k0 p0 r1 w1 m0 o0: 10-50@100-112 60-100@100-112\n"
                         "k3 p0 r1 w1 m0 o0: 10-50@100-112 60-100@100-112\n"
                         "k1 p1 r1 w1 m0 o0: 10-100@100-112\n");
    EXPECT_EQ(undo_steps(), 1u);
    EXPECT_EQ(markup_erase_at(&view, 0, 0, 0), 0);
    EXPECT_EQ(undo_steps(), 1u) << "nothing more to cut: no step";
}

TEST_F(MarkupTest, ClearFormattingAtAPoint)
{
    add_styled(0, MARKUP_HIGHLIGHT, 1, {{10, 100, 100, 112}});
    add_styled(0, MARKUP_UNDERLINE, 1, {{300, 300, 320, 310}});
    // The second rectangle lies far from the point used below, to show that erasing at a point
    // takes the whole item and not only the rectangle that was hit.
    add_styled(0, MARKUP_UNDERLINE, 1, {{90, 90, 150, 112}, {0, 0, 1, 1}});
    add_styled(1, MARKUP_UNDERLINE, 1, {{10, 100, 100, 112}});

    g_autoptr(GArray) hits = g_array_new(FALSE, FALSE, sizeof(int32_t));
    // The point lies on the top edge of item 0 and inside item 2, and edges count. The indices are
    // written to the array in list order.
    EXPECT_EQ(markup_hits_at(&view, 0, 95, 100, hits), 2);
    ASSERT_EQ(hits->len, 2u);
    EXPECT_EQ(g_array_index(hits, int32_t, 0), 0);
    EXPECT_EQ(g_array_index(hits, int32_t, 1), 2);
    EXPECT_TRUE(markup_any_at(&view, 0, 310, 310));
    EXPECT_FALSE(markup_any_at(&view, 0, 500, 500));

    EXPECT_EQ(markup_erase_at(&view, 0, 500, 500), 0);
    EXPECT_EQ(undo_steps(), 0u);
    // Without a text selection nothing is cut: each markup under the point is removed whole,
    // unlike the clearing under a selection.
    EXPECT_EQ(markup_erase_at(&view, 0, 95, 100), 2) << "both overlapping markups go";
    EXPECT_EQ(markups(), "k1 p0 r1 w1 m0 o0: 300-320@300-310\n"
                         "k1 p1 r1 w1 m0 o0: 10-100@100-112\n");
    EXPECT_EQ(undo_steps(), 1u);
}

TEST_F(MarkupTest, CuttingTheFilesMarkupHidesItsCopy)
{
    from_file(markup(add_styled(2, MARKUP_HIGHLIGHT, 1, {{10, 100, 100, 112}})), 31);
    from_file(markup(add_styled(2, MARKUP_HIGHLIGHT, 1, {{10, 200, 100, 212}})), 32);
    rendered();
    // The first rectangle cuts the middle out of object 31 and the second covers object 32
    // completely, giving one changed and one emptied item in a single call.
    select(2, {{50, 100, 60, 112}, {0, 200, 200, 212}});
    EXPECT_EQ(markup_erase_at(&view, 2, 0, 0), 2);
    // A cut item keeps its object number and gets the modified mark, so it still stands for the
    // same object in the file. A change of kind, by contrast, makes a new item and deletes the old
    // object.
    EXPECT_EQ(markups(), "k0 p2 r1 w1 m1 o31: 10-50@100-112 60-100@100-112\n");
    int32_t count = 0;
    // The caller owns the returned array. Both numbers are needed: without 31 the file's uncut
    // highlight would show beneath the cut one, and without 32 the removed one would still appear.
    g_autofree int32_t *hidden = annot_hidden_objnums(&view, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(hidden[0], 31) << "the cut one is drawn by the view";
    EXPECT_EQ(hidden[1], 32) << "the emptied one is deleted";
    std::vector<int32_t> pages = rendered();
    EXPECT_NE(std::find(pages.begin(), pages.end(), 2), pages.end());
    EXPECT_EQ(view.annots_modified, 1);
}

/* ---- the eraser ---- */

TEST_F(MarkupTest, EraserHalfSizeFollowsTheZoom)
{
    // The half-size is 6 divided by the scale, so the eraser keeps its size on the screen. It
    // never goes below 1 point: at scale 10 the quotient 0.6 is raised to 1. A scale of 0 can't be
    // divided by and gives 6.
    const std::pair<float, double> cases[] = {{1.0f, 6}, {2.0f, 3}, {10.0f, 1}, {0.5f, 12},
                                              {0.0f, 6}};
    for (auto [scale, half] : cases) {
        view.scale = scale;
        EXPECT_DOUBLE_EQ(eraser_half_size(&view), half) << scale;
    }
}

TEST_F(MarkupTest, EraserPressTakesStrokeThenMarkupThenBox)
{
    // At scale 1 the eraser reaches 6 points each way, so the press at y 54 catches the stroke at
    // y 50.
    view.scale = 1.0f;
    add_ink(0, SHAPE_LINE, {100, 50, 200, 50});
    add_styled(0, MARKUP_HIGHLIGHT, 1, {{10, 100, 100, 112}});
    add_box(0, 40, 90, 70, 120);

    /* The stroke within 6 points wins; nothing else goes. */
    eraser_press(&view, 0, 150, 54);
    EXPECT_EQ(view.inks->len, 0u);
    EXPECT_EQ(view.boxes->len, 1u);
    EXPECT_EQ(view.markups->len, 1u);
    EXPECT_EQ(view.eraser_active, 1);
    // Release reports whether a press was still active, so a second release returns false.
    EXPECT_TRUE(eraser_release(&view));
    EXPECT_FALSE(eraser_release(&view));

    /* Then the markup under the square: cut, the box stays. */
    eraser_press(&view, 0, 55, 106);
    // The square around x 55 runs from 49 to 61, and exactly that stretch is missing from the
    // highlight. The box under the same point is left for a later press.
    EXPECT_EQ(markups(), "k0 p0 r1 w1 m0 o0: 10-49@100-112 61-100@100-112\n");
    EXPECT_EQ(view.boxes->len, 1u);

    /* Then the box. */
    eraser_press(&view, 0, 55, 106);
    // The square now only touches the remaining pieces at 49 and 61, which doesn't count as a hit,
    // so the press gets through to the box.
    EXPECT_EQ(view.boxes->len, 0u);
    EXPECT_EQ(undo_steps(), 3u) << "one step per press that changed something";

    /* Nothing under the eraser: no step. */
    eraser_press(&view, 0, 500, 500);
    EXPECT_EQ(undo_steps(), 3u);

    /* Off the pages no drag starts. */
    eraser_press(&view, -1, 55, 106);
    // The press before this one was never released, so a press off the pages must also end a drag
    // that is still open.
    EXPECT_EQ(view.eraser_active, 0);
}

TEST_F(MarkupTest, EraserDragIsOneStepAndRemovesMarkupOnly)
{
    view.scale = 2.0f; /* half-size 3 points */
    add_styled(0, MARKUP_HIGHLIGHT, 1, {{10, 100, 100, 112}});
    add_styled(0, MARKUP_UNDERLINE, 1, {{10, 200, 100, 212}});
    add_styled(0, MARKUP_STRIKEOUT, 1, {{10, 300, 100, 312}});
    add_styled(1, MARKUP_STRIKEOUT, 1, {{10, 300, 100, 312}});
    // The stroke and the box lie in the path of the drag, to show that dragging passes over them
    // although a press would take them.
    add_ink(0, SHAPE_LINE, {40, 150, 60, 150});
    add_box(0, 40, 250, 60, 260);
    std::string before = lists();

    // The press lands on empty page space. It starts the drag but records no step until the drag
    // removes something.
    eraser_press(&view, 0, 50, 20);
    EXPECT_EQ(undo_steps(), 0u);
    // None of the pointer positions touches a markup: 120 and 220 lie below the first two lines,
    // and 400 is far past the third at 300 to 312. The cuts therefore come from sweeping the path
    // between positions, as in a fast movement with few events.
    for (double y : {120.0, 220.0, 400.0})
        eraser_drag(&view, 50, y);
    EXPECT_TRUE(eraser_release(&view));
    eraser_drag(&view, 90, 400);

    // At x 50 with a half-size of 3, each cut runs from 47 to 53. The item on page 1 at the same
    // position is untouched, because the drag stays on the page where it began.
    EXPECT_EQ(markups(), "k0 p0 r1 w1 m0 o0: 10-47@100-112 53-100@100-112\n"
                         "k1 p0 r1 w1 m0 o0: 10-47@200-212 53-100@200-212\n"
                         "k2 p0 r1 w1 m0 o0: 10-47@300-312 53-100@300-312\n"
                         "k2 p1 r1 w1 m0 o0: 10-100@300-312\n");
    EXPECT_EQ(view.inks->len, 1u);
    EXPECT_EQ(view.boxes->len, 1u);
    EXPECT_EQ(undo_steps(), 1u);
    ASSERT_TRUE(annot_undo(&view));
    EXPECT_EQ(lists(), before) << "one undo puts back all three";
}

TEST_F(MarkupTest, EachEditUndoneAndRedone)
{
    from_file(markup(add_styled(0, MARKUP_HIGHLIGHT, 0.3, {{10, 100, 300, 112}})), 50);
    add_ink(0, SHAPE_LINE, {400, 400, 500, 400});
    add_box(0, 400, 500, 450, 550);
    style(1, 0.92, 0.2);
    view.scale = 1.0f;

    // The edits build on each other, so their order matters. The first three add a highlight,
    // extend it to 90 and take part of it off again. The seventh empties the selection first,
    // because otherwise the point would be ignored. In the last, the press at y 90 reaches only to
    // 96, so its change comes from the drag.
    std::vector<std::function<void()>> edits = {
        [&] { select(0, {{50, 100, 80, 112}}); markup_from_selection(&view, MARKUP_HIGHLIGHT); },
        [&] { select(0, {{81, 100, 90, 112}}); markup_from_selection(&view, MARKUP_HIGHLIGHT); },
        [&] { select(0, {{50, 100, 80, 112}}); markup_from_selection(&view, MARKUP_HIGHLIGHT); },
        [&] { select(0, {LINE1}); markup_from_selection(&view, MARKUP_UNDERLINE); },
        [&] { markup_change_kind(&view, 1, MARKUP_SQUIGGLY); },
        [&] { select(0, {{20, 100, 30, 112}}); markup_erase_at(&view, 0, 0, 0); },
        [&] { select(0, {}); markup_erase_at(&view, 0, 150, 106); },
        [&] { eraser_press(&view, 0, 450, 402); },
        [&] { eraser_press(&view, 0, 420, 520); },
        [&] {
              eraser_press(&view, 0, 85, 90);
              eraser_drag(&view, 85, 120);
              eraser_release(&view);
        },
    };
    // states[0] is the starting point and states[i] the lists after edit i, so undo and redo can
    // be compared against the same entries.
    std::vector<std::string> states = {lists()};
    for (auto &edit : edits) {
        edit();
        states.push_back(lists());
        // An edit that left the lists the same would make the undo comparison below pass without
        // proving anything, so this stops the test.
        ASSERT_NE(states.back(), states[states.size() - 2]) << "edit " << states.size() - 1;
    }
    EXPECT_EQ(undo_steps(), edits.size());
    // The condition lowers i before the body runs, so the first undo is compared with the state
    // before the last edit and the final one with states[0]. Written this way, the unsigned index
    // stops at 0 and doesn't wrap inside the loop.
    for (size_t i = states.size() - 1; i-- > 0;) {
        ASSERT_TRUE(annot_undo(&view));
        EXPECT_EQ(lists(), states[i]) << "undo to state " << i;
    }
    // Starts at 1 because the undo loop ended at states[0], and the first redo leads to the state
    // after the first edit.
    for (size_t i = 1; i < states.size(); i++) {
        ASSERT_TRUE(annot_redo(&view));
        EXPECT_EQ(lists(), states[i]) << "redo to state " << i;
    }
}

TEST_F(MarkupTest, MarkupChangesEndAMarkupSelection)
{
    add_styled(0, MARKUP_UNDERLINE, 1, {{300, 300, 320, 310}});
    add_box(0, 40, 250, 60, 260);
    selection_set_single(&view, ANNOT_MARKUP, 0);
    select(0, {LINE1});
    // The new highlight doesn't touch the selected underline, yet the selection still ends: any
    // change of markup made here can move items, and the selection refers to them by index.
    markup_from_selection(&view, MARKUP_HIGHLIGHT);
    EXPECT_EQ(selection_count(&view), 0);

    // Erasing markup leaves the list of boxes as it is, so the index of a selected box remains
    // valid and the selection can stay.
    selection_set_single(&view, ANNOT_BOX, 0);
    select(0, {{300, 300, 320, 310}});
    markup_erase_at(&view, 0, 0, 0);
    EXPECT_EQ(selection_count(&view), 1) << "a selected box stays selected";
}

TEST_F(MarkupTest, PageMenuOffersMarkupUnderTheClick)
{
    add_styled(0, MARKUP_UNDERLINE, 1, {{300, 300, 320, 310}});
    EXPECT_TRUE(pagemenu_inputs(&view, 0, 310, 305).markup);
    EXPECT_FALSE(pagemenu_inputs(&view, 0, 100, 100).markup);
    PageMenuInputs in = pagemenu_inputs(&view, 0, 310, 305);
    EXPECT_TRUE(pagemenu_has_rows(&in));
    // Protected Mode hides the markup rows even when the click lies on a markup.
    view.protected_mode = 1;
    EXPECT_FALSE(pagemenu_inputs(&view, 0, 310, 305).markup);
}

/* ---- the shipped edition ---- */

class ShippedMarkupTest : public CanvasTest {
protected:
    // Selects text and places a markup on the same rectangle, so everything else that making and
    // offering markup needs is present and the capability alone decides. The item is zeroed apart
    // from its rectangle, which puts it on page 0. It is added directly, since the markup
    // functions are what is being tested.
    void SetUp() override
    {
        CanvasTest::SetUp();
        uniform_pages(1, 600, 800);
        view.sel_page = 0;
        view.sel_rects = g_new0(PageRect, 1);
        view.sel_rects[0] = {100, 100, 200, 112};
        view.sel_rect_count = 1;
        MarkupItem *m = g_new0(MarkupItem, 1);
        m->rects = g_new0(PageRect, 1);
        m->rects[0] = {100, 100, 200, 112};
        m->rect_count = 1;
        g_ptr_array_add(view.markups, m);
    }
};

TEST_F(ShippedMarkupTest, CapabilityKeepsMarkupOff)
{
    EXPECT_FALSE(markup_can_make(&view));
    EXPECT_FALSE(pagemenu_inputs(&view, 0, 150, 106).markup);
    {
        // The same view gives the opposite answers while this object exists, so the refusals above
        // came from the edition and not from the selection or the markup.
        FullEdition full;
        EXPECT_TRUE(markup_can_make(&view));
        EXPECT_TRUE(pagemenu_inputs(&view, 0, 150, 106).markup);
        // Protected Mode overrules the full edition, so both conditions have to hold before markup
        // can be made.
        view.protected_mode = 1;
        EXPECT_FALSE(markup_can_make(&view));
    }
}

} // namespace

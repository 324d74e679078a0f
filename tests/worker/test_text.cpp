/* SEARCH, SELECT, TEXT_RECTS and COPY on real PDFs. */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_text.h"
#include "worker/worker_harness.h"

namespace {

/* Page 0: three lines; page 1: no text; page 2: one line. Baselines at y. */
const std::string &text_pdf(void)
{
    // Made on the first call and kept, so the tests of one run share a single file. A test that
    // needs other text must make a file under another name.
    static std::string path = fixture_text_pdf(
        "text.pdf", {{{72, 100, "The quick brown fox"},
                      {72, 120, "jumps over the lazy dog"},
                      {72, 140, "xAB ab concatenate cat. (cat) cat_1"}},
                     {},
                     {{72, 100, "brown fox again"}}});
    return path;
}

// Returns the queued request so that a caller can fill in further fields, as SearchRun does with
// resume_hits.
WorkerRequest *push_search(WorkerHarness &worker, int32_t doc_id, const char *text,
                           int32_t search_id, bool case_sensitive, bool use_regex,
                           bool whole_word)
{
    WorkerRequest *r = worker.push(SEARCH, doc_id);
    // The request gets a heap copy of its own, so the caller's string need not outlive this call.
    r->search_text = g_strdup(text);
    r->search_id = search_id;
    r->search_options = {case_sensitive, use_regex, whole_word, 0, 0};
    return r;
}

/* The search's way of matching: the engine's own page search, or own
 * matching of the page text as exact bytes, a regular expression or a whole
 * word. */
struct SearchMethod {
    bool case_sensitive, use_regex, whole_word;
};
// In the order of the comment above: the engine's search, exact bytes, an expression, a whole
// word. Tests of behaviour that must not depend on the method loop over these four; flags in
// combination are tried in OwnMatchingOptions.
const SearchMethod every_method[] = {
    {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}};

/* What one search on a fresh worker posted, copied out of the results. */
struct SearchRun {
    // pages, hits and pieces run in parallel: entry i of each comes from the same result. A page
    // without hits has no entry, so i is not a page number; page_hits looks a page up.
    std::vector<int32_t> pages;                 /* pages with hits, in posting order */
    std::vector<std::vector<PageRect>> hits;    /* the boxes of their hits */
    std::vector<std::vector<std::vector<PageRect>>> pieces; /* each hit's pieces */
    // These three are parallel as well, with one entry for each progress result.
    std::vector<int32_t> percents, pages_done, page_totals;
    int end_count = 0;                          /* results with page -1 */
    // Stays -1 if no end arrives, which keeps a missing end apart from a search that found
    // nothing.
    int32_t total = -1;
    bool capped = false;
    std::string error;
    bool has_error = false;
    // Cleared by the first search result that carries another search or document id, and not set
    // again.
    bool ids_echoed = true;
    bool end_is_last = false;
    size_t search_results = 0;

    // Opens the file as document 1, runs one search with id 42 and sorts what came back.
    // hits_before becomes the request's resume_hits, the count a resumed search starts from.
    SearchRun(const std::string &path, const char *text, bool case_sensitive, bool use_regex,
              bool whole_word, int32_t hits_before = 0)
    {
        WorkerHarness worker;
        worker.push_open(1, path);
        push_search(worker, 1, text, 42, case_sensitive, use_regex, whole_word)->resume_hits =
            hits_before;
        // The tests here push their requests, call quit and only then read the results. Keep that
        // order in new ones.
        worker.quit();
        for (const WorkerResult *r : worker.results()) {
            if (r->kind == WORKER_RESULT_SEARCH_PROGRESS) {
                percents.push_back(r->search_percent);
                pages_done.push_back(r->pages_done);
                page_totals.push_back(r->page_total);
            } else if (r->kind != WORKER_RESULT_SEARCH_HITS) {
                // Results of other kinds are passed over here, before the count and the id check
                // below, so search_results holds hits, progress and ends alone.
                continue;
            } else if (r->page >= 0) {
                // A page number of 0 or more marks the hits of one page; the end of the search
                // comes as the same kind with page -1 and carries the total, the cap and the
                // error.
                pages.push_back(r->page);
                add_page_hits(r);
            } else {
                // Counted instead of flagged, so that an end posted twice is noticed.
                end_count++;
                total = r->total_hits;
                capped = r->hits_capped != 0;
                has_error = r->error != nullptr;
                // A std::string cannot be made from a null pointer, so no error becomes "" and
                // has_error keeps the difference.
                error = r->error ? r->error : "";
            }
            search_results++;
            ids_echoed = ids_echoed && r->search_id == 42 && r->doc_id == 1;
        }
        // Taken from the results of all kinds, so anything posted after the end makes end_is_last
        // false.
        const WorkerResult *last = worker.results().back();
        end_is_last = last->kind == WORKER_RESULT_SEARCH_HITS && last->page == -1;
    }
    SearchRun(const std::string &path, const char *text, const SearchMethod &m,
              int32_t hits_before = 0)
        : SearchRun(path, text, m.case_sensitive, m.use_regex, m.whole_word, hits_before)
    {
    }
    // Adds one entry to hits and one to pieces, which keeps both in step with the page number
    // pushed just before the call.
    void add_page_hits(const WorkerResult *r)
    {
        hits.emplace_back();
        pieces.emplace_back();
        for (int32_t i = 0; i < r->hit_count; i++) {
            const SearchHit &hit = r->hits[i];
            hits.back().push_back(hit.box);
            // A count of 0 means that the box is the whole match. It is stored as a list of one
            // piece, so tests can count and read pieces the same way for both forms.
            if (hit.piece_count == 0) {
                pieces.back().push_back({hit.box});
                continue;
            }
            EXPECT_GE(hit.piece_count, 2) << "a match of one piece is its box";
            // The hits of a page share one array of pieces and each names its stretch of it:
            // first_piece 2 with a count of 2 needs an array of at least 4.
            EXPECT_LE(hit.first_piece + hit.piece_count, r->hit_piece_count);
            pieces.back().emplace_back(r->hit_pieces + hit.first_piece,
                                       r->hit_pieces + hit.first_piece + hit.piece_count);
        }
    }
    // Gives 0 for a page that posted nothing. Only the first result of a page is looked at, so
    // hits split over two results would come out short.
    int page_hits(int32_t page) const
    {
        for (size_t i = 0; i < pages.size(); i++)
            if (pages[i] == page)
                return (int)hits[i].size();
        return 0;
    }
};

} // namespace

TEST(TextSearch, StreamsHitsPageByPageWithProgressAndTotal)
{
    // No flags set, so this goes through the engine's own matching; the other methods are covered
    // further down.
    SearchRun run(text_pdf(), "fox", false, false, false); /* the engine's search */
    /* the page without text posts no hits */
    EXPECT_EQ(run.pages, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(run.page_hits(0), 1);
    EXPECT_EQ(run.page_hits(2), 1);
    EXPECT_TRUE(run.ids_echoed);
    EXPECT_EQ(run.end_count, 1);
    EXPECT_TRUE(run.end_is_last);
    EXPECT_EQ(run.total, 2);
    EXPECT_FALSE(run.has_error);
    /* "fox" follows "The quick brown " on the line of baseline 100 */
    const PageRect &r = run.hits[0][0];
    EXPECT_GT(r.x0, 140);
    EXPECT_LT(r.x1, 200);
    // y grows downward: the top of the box lies more than 8 pt above the baseline and its bottom
    // below it.
    EXPECT_LT(r.y0, 100 - 8);
    EXPECT_GT(r.y1, 100);

    // The percent is rounded down: 2 pages of 3 are 66, not 67.
    EXPECT_EQ(run.percents, (std::vector<int32_t>{33, 66, 100}));
    EXPECT_EQ(run.pages_done, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(run.page_totals, (std::vector<int32_t>{3, 3, 3}));
}

// With 150 pages a page is worth two thirds of a percent. Pages 1 to 4 give 0, 1, 2 and again 2,
// so the fourth has nothing new to post. The values 0 to 100 make 101 results, and 100 is reached
// only with page 150.
TEST(TextSearch, ProgressIsPostedOnlyWhenThePercentChanges)
{
    SearchRun run(fixture_pdf("pages150.pdf", 150, 200, 200), "nothing here", false, false,
                  false);
    ASSERT_EQ(run.percents.size(), 101u);
    for (size_t i = 0; i < run.percents.size(); i++)
        EXPECT_EQ(run.percents[i], (int32_t)i);
    EXPECT_EQ(run.pages_done.back(), 150);
    EXPECT_TRUE(run.pages.empty());
    EXPECT_EQ(run.total, 0);
}

struct OwnSearchCase {
    const char *text;
    bool case_sensitive, use_regex, whole_word;
    int hits_on_page0;
};

TEST(TextSearch, OwnMatchingOptions)
{
    const OwnSearchCase cases[] = {
        {"ab", true, false, false, 1},    /* xAB ab: only the lower-case one */
        {"cat", false, false, true, 2},   /* cat. and (cat), not concatenate, cat_1 */
        {"CAT", false, false, true, 2},   /* whole word alone is caseless */
        {"CAT", true, false, true, 0},
        {"ABC", false, true, false, 0},   /* an expression is case-sensitive */
        {"(?i)the", false, true, false, 2},
        {"(?=o)", false, true, false, 0}, /* empty matches are no hits */
        {"o", false, true, false, 5},     /* brown fox over dog concatenate */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SearchRun run(text_pdf(), c.text, c.case_sensitive, c.use_regex, c.whole_word);
        // Page 0 alone is compared. Page 2 holds "brown fox again", which has matches of its own
        // for "o", so the total would be higher than the number in the table.
        EXPECT_EQ(run.page_hits(0), c.hits_on_page0);
        EXPECT_EQ(run.end_count, 1);
        // Finding nothing is an ordinary outcome: the rows that expect 0 hits must still end once
        // and without an error.
        EXPECT_FALSE(run.has_error);
    }
}

// The space in the phrase has to match the line end. The hit's box is the union of both lines'
// parts, so it runs from the x of "jumps", at the left, to that of "fox", at the right, and covers
// words that are not in the match.
TEST(TextSearch, PhraseAcrossALineEndSpansBothLines)
{
    SearchRun run(text_pdf(), "fox jumps", true, false, false);
    ASSERT_EQ(run.page_hits(0), 1);
    const PageRect &r = run.hits[0][0];
    EXPECT_LT(r.y0, 100 - 8); /* top of the first line */
    EXPECT_GT(r.y1, 120);     /* bottom of the second */
    EXPECT_LT(r.x0, 80);      /* "jumps" starts the second line */
    EXPECT_GT(r.x1, 160);     /* "fox" ends the first */
    // An expression sees the line end as white space too.
    SearchRun regex(text_pdf(), "fox\\s+jumps", false, true, false);
    EXPECT_EQ(regex.page_hits(0), 1);
}

/* A page with 500 occurrences of "ab" in 25 rows, then a page with one. */
const std::string &many_pdf(void)
{
    // 20 to a row and 25 rows make the 500; the baselines start at 40 and go down by 10. The
    // second page has a single match, so that a search can reach its limit exactly there.
    static std::string path = fixture_text_pdf(
        "many.pdf", {fixture_text_rows("ab", 20, 25, 36, 40, 10), {{72, 72, "ab"}}}, 6);
    return path;
}

TEST(TextSearch, EveryMatchOfAPageIsAHitForEveryMethod)
{
    for (const SearchMethod &m : every_method) {
        SCOPED_TRACE(testing::Message() << m.case_sensitive << m.use_regex << m.whole_word);
        SearchRun run(many_pdf(), "ab", m);
        // Must stop the test on failure, as the loop below reads 500 entries.
        ASSERT_EQ(run.page_hits(0), 500);
        EXPECT_EQ(run.page_hits(1), 1);
        EXPECT_EQ(run.total, 501);
        EXPECT_FALSE(run.capped);
        /* Each a box of its own on its row, in reading order. */
        for (int i = 0; i < 500; i++) {
            // The row follows from the index: hit 45 is in row 45 / 20 = 2, whose baseline is 40 +
            // 20 = 60, so its box must start above 60 and reach below 57.
            const PageRect &hit = run.hits[0][i];
            EXPECT_EQ(run.pieces[0][i].size(), 1u) << i;
            EXPECT_LT(hit.y0, 40.0 + 10 * (i / 20)) << i;
            EXPECT_GT(hit.y1, 40.0 + 10 * (i / 20) - 3) << i;
            // The first hit of a row has no neighbour to its left. The others must begin where the
            // one before ends or later, give or take 0.01 for rounding.
            if (i % 20 != 0) {
                EXPECT_GT(hit.x0, run.hits[0][i - 1].x1 - 0.01) << i;
            }
        }
    }
}

TEST(TextSearch, TheSearchStopsAtItsLimitAndSaysSo)
{
    /* The hits found before the search gave way count towards the limit. */
    const struct {
        // The file has 501 matches. Starting from the limit less 501 they just fit; from one more,
        // page 0 still gets its 500 and the match on page 1 is dropped; from the limit less 3,
        // three fit.
        int32_t before;
        int hits_on_page0, hits_on_page1;
        bool capped;
    } cases[] = {
        {SEARCH_HIT_LIMIT - 501, 500, 1, false}, /* exactly the limit */
        {SEARCH_HIT_LIMIT - 501 + 1, 500, 0, true},
        {SEARCH_HIT_LIMIT - 3, 3, 0, true},
        {SEARCH_HIT_LIMIT, 0, 0, true},
    };
    for (const SearchMethod &m : every_method) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << m.case_sensitive << m.use_regex << m.whole_word
                                            << " from " << c.before);
            SearchRun run(many_pdf(), "ab", m, c.before);
            EXPECT_EQ(run.page_hits(0), c.hits_on_page0);
            EXPECT_EQ(run.page_hits(1), c.hits_on_page1);
            // The total goes on from the hits found earlier instead of counting this run alone.
            EXPECT_EQ(run.total, c.before + c.hits_on_page0 + c.hits_on_page1);
            // Reaching the limit exactly is not a cap; the flag means that at least one match was
            // left out.
            EXPECT_EQ(run.capped, c.capped);
            EXPECT_EQ(run.end_count, 1);
        }
    }
}

/* Page 0: "inter-" ends a line and "national" starts the next; page 1: the
 * phrase "blue sky" broken after "blue". */
const std::string &broken_pdf(void)
{
    // The second line of both pages lies 14 pt below the first, and both broken matches start
    // after other words, so their first piece cannot begin at the left margin.
    static std::string path = fixture_text_pdf(
        "broken.pdf", {{{72, 100, "an inter-"}, {72, 114, "national law"}},
                       {{72, 100, "under the blue"}, {72, 114, "sky above"}}});
    return path;
}

TEST(TextSearch, AMatchAcrossALineEndIsOneHitOfTwoPieces)
{
    const struct {
        const char *what;
        const char *text;
        SearchMethod method;
        int32_t page;
    } cases[] = {
        {"a hyphenated word, by the engine", "international", {false, false, false}, 0},
        {"a phrase, by the engine", "blue sky", {false, false, false}, 1},
        {"a phrase, as bytes", "blue sky", {true, false, false}, 1},
        {"a phrase, as an expression", "blue\\s+sky", {false, true, false}, 1},
        {"a phrase, as whole words", "blue sky", {false, false, true}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SearchRun run(broken_pdf(), c.text, c.method);
        ASSERT_EQ(run.page_hits(c.page), 1);
        EXPECT_EQ(run.total, 1);
        // The first index is the place in the posted results, not the page. With a total of 1 it
        // is the only hit, also in the rows where it lies on page 1.
        const PageRect &box = run.hits[0][0];
        const std::vector<PageRect> &pieces = run.pieces[0][0];
        ASSERT_EQ(pieces.size(), 2u);
        /* One piece on each line, at the end of the first and the start of
         * the second; the box holds both. */
        EXPECT_LT(pieces[0].y1, 104);
        EXPECT_GT(pieces[1].y0, 100);
        EXPECT_GT(pieces[0].x0, 80);
        EXPECT_NEAR(pieces[1].x0, 72, 0.5);
        EXPECT_LT(pieces[1].x1, 140);
        // No piece may be empty, and the box must hold both without tolerance, so it has to be the
        // union of the same numbers.
        for (const PageRect &piece : pieces) {
            EXPECT_LT(piece.x0, piece.x1);
            EXPECT_LT(piece.y0, piece.y1);
            EXPECT_LE(box.x0, piece.x0);
            EXPECT_LE(box.y0, piece.y0);
            EXPECT_GE(box.x1, piece.x1);
            EXPECT_GE(box.y1, piece.y1);
        }
    }
}

/* A word broken by a hyphen at a line's end of 10 pt text, lines 12, 14, 16,
 * 19 and 24 pt apart (single to double spacing, where the engine makes each
 * line a paragraph of its own): each is one hit of two pieces, the end of
 * the first line and the start of the next. A word broken where no paragraph
 * goes on is not joined: a paragraph far below, the top of the next column,
 * a line that starts beyond the broken one's end. */
TEST(TextSearch, AWordBrokenByAHyphenIsFoundWhateverTheLineSpacing)
{
    const double spacings[] = {12, 14, 16, 19, 24};
    std::vector<std::vector<FixtureTextLine>> pages;
    // Pages 0 to 4 take one spacing each, so a page number below the count of spacings is also the
    // index of its spacing. The three pages added after the loop are those that must not be
    // joined.
    for (double step : spacings)
        pages.push_back({{72, 100, "It was a truly fine and extraor-"},
                         {72, 100 + step, "dinary day for all of us in the"},
                         {72, 100 + 2 * step, "town, said the mayor."}});
    pages.push_back({{72, 100, "The end of a paragraph, extraor-"}, {72, 145, "dinary"}});
    pages.push_back({{72, 100, "the left column"},
                     {72, 112, "ends extraor-"},
                     {330, 100, "dinary right column"},
                     {330, 112, "goes on here"}});
    pages.push_back({{72, 100, "extraor-"}, {400, 112, "dinary beside"}});
    SearchRun run(fixture_text_pdf("hyphen-spacing.pdf", pages, 10), "extraordinary",
                  {false, false, false});
    // As many hits as spacings: the three pages at the end may add none.
    EXPECT_EQ(run.total, (int32_t)std::size(spacings));
    for (size_t p = 0; p < pages.size(); p++) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        if (p >= std::size(spacings)) {
            EXPECT_EQ(run.page_hits((int32_t)p), 0) << "glued to a line of no paragraph";
            continue;
        }
        ASSERT_EQ(run.page_hits((int32_t)p), 1);
        // Results exist only for pages with hits, so the place in run.pages has to be looked up.
        // The assertion above makes sure that the page is there.
        size_t i = (size_t)(std::find(run.pages.begin(), run.pages.end(), (int32_t)p) -
                            run.pages.begin());
        const std::vector<PageRect> &pieces = run.pieces[i][0];
        ASSERT_EQ(pieces.size(), 2u);
        // The baseline of the second line: 112 on the first page, 124 on the last of the spaced
        // ones.
        const double second = 100 + spacings[p];
        EXPECT_LT(pieces[0].y1, 104);
        EXPECT_GT(pieces[0].x0, 150) << "the end of the first line";
        EXPECT_GT(pieces[1].y1, second - 2);
        EXPECT_LT(pieces[1].y0, second);
        EXPECT_NEAR(pieces[1].x0, 72, 0.5) << "the start of the next";
    }
}

TEST(TextSearch, ExpressionsOnALongPageFindWhatTheWholeTextGives)
{
    /* Some 4,000 characters, so that matches stand across the places where
     * the matcher's windows end; what one match of the expressions over the
     * whole page text gives, line by line with a space after each line. */
    const char *words[] = {"ab", "a", "cat", "b", "abab", "(cat)", "b-a", "cat_1", "the"};
    std::vector<FixtureTextLine> lines;
    std::string page_text;
    // k is not reset between the rows, so they start at different words and are not copies of one
    // another.
    for (int row = 0, k = 0; row < 40; row++) {
        std::string line;
        for (; line.size() < 90; k++)
            line += std::string(words[(k * 7) % 9]) + " ";
        // A last letter found nowhere else in the text, which lets the expressions with z test
        // line ends and the end of the page.
        line += "z";
        lines.push_back({10, 10 + 18.0 * row, line});
        page_text += line + " ";
    }
    std::string path = fixture_text_pdf("long-page.pdf", {lines}, 6);
    // Some of these depend on text outside the match or on its length. The lookarounds and \b need
    // the neighbouring characters; "z $" may match only at the end of the page, not at the end of
    // a window; "c.*t" is a single match from the first c to the last t; "x*" finds only empty
    // matches, which gives 0.
    const char *patterns[] = {"ab", "b a", "(?<=a)b", "a\\b", "a(?!b)", "\\w+ \\w+",
                              "z $", "(b)\\s*\\1", "a.{20,60}z", "c.*t", "x*", "(?i)THE"};
    for (const char *pattern : patterns) {
        SCOPED_TRACE(pattern);
        GRegex *regex = g_regex_new(pattern, (GRegexCompileFlags)0, (GRegexMatchFlags)0, NULL);
        ASSERT_NE(regex, nullptr);
        int expected = 0;
        GMatchInfo *match = NULL;
        // The match info refers to the string without copying it, so page_text has to stay
        // unchanged until the info is freed. It is set even when nothing matches and must be freed
        // then too.
        g_regex_match(regex, page_text.c_str(), (GRegexMatchFlags)0, &match);
        for (; g_match_info_matches(match); g_match_info_next(match, NULL)) {
            int start = -1, end = -1;
            g_match_info_fetch_pos(match, 0, &start, &end);
            // Adds 1 for a match with at least one byte and 0 for an empty one, as the search does
            // not report empty matches.
            expected += end > start;
        }
        g_match_info_free(match);
        g_regex_unref(regex);
        SearchRun run(path, pattern, false, true, false);
        // Compares the number of matches only; a match at a wrong place would not show here.
        EXPECT_EQ(run.total, expected);
    }
}

TEST(TextSearch, InvalidExpressionEndsTheSearchWithAnError)
{
    SearchRun run(text_pdf(), "(fox", false, true, false);
    EXPECT_EQ(run.search_results, 1u); /* the end alone: no hits, no progress */
    EXPECT_TRUE(run.percents.empty());
    EXPECT_EQ(run.end_count, 1);
    EXPECT_TRUE(run.ids_echoed);
    EXPECT_EQ(run.total, 0);
    ASSERT_TRUE(run.has_error);
    GError *error = NULL;
    // Compiles the same expression directly to get GLib's own message, so the test does not depend
    // on the wording. Only the prefix is fixed.
    GRegex *regex = g_regex_new("(fox", (GRegexCompileFlags)0, (GRegexMatchFlags)0, &error);
    ASSERT_EQ(regex, nullptr);
    EXPECT_EQ(run.error, std::string("invalid regular expression: ") + error->message);
    g_clear_error(&error);
}

TEST(TextSearch, DocumentWithoutTextAnswersOnlyProgressAndTheEnd)
{
    std::string path = fixture_text_pdf("blank.pdf", {{}, {}});
    // Once by the engine and once by the own matching, since a page without text takes a different
    // path in each.
    for (bool regex : {false, true}) {
        SearchRun run(path, "a", false, regex, false);
        EXPECT_TRUE(run.pages.empty());
        EXPECT_EQ(run.total, 0);
        EXPECT_FALSE(run.has_error);
        EXPECT_EQ(run.percents, (std::vector<int32_t>{50, 100}));
    }
    // With no pages there is no progress to post, so the end is the only result.
    SearchRun empty(fixture_text_pdf("nopages.pdf", {}), "a", false, false, false);
    EXPECT_EQ(empty.search_results, 1u);
    EXPECT_EQ(empty.total, 0);
}

TEST(TextSearch, BadCodePointsKeepTextAndQuadsAligned)
{
    /* '#' reads as a lone surrogate, '%' as U+0000 */
    std::string path = fixture_text_pdf(
        "badcodes.pdf", {{{72, 100, "x#y %% cat"}, {72, 120, "plain cat"}}}, 12,
        {{'#', "D800"}, {'%', "0000"}});
    SearchRun engine(path, "cat", false, false, false);
    // Whole-word search goes through the page text and has to find the boxes by position. Were a
    // bad code dropped from the text but its quad kept, the boxes on the first line would shift
    // against those of the engine.
    SearchRun own(path, "cat", false, false, true);
    ASSERT_EQ(engine.page_hits(0), 2);
    ASSERT_EQ(own.page_hits(0), 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(own.hits[0][i].x0, engine.hits[0][i].x0, 0.01);
        EXPECT_NEAR(own.hits[0][i].x1, engine.hits[0][i].x1, 0.01);
    }
    // The dot takes exactly one character, so this fails if the bad code vanishes or turns into
    // several.
    SearchRun any(path, "x.y", false, true, false); /* the bad code is one character */
    EXPECT_EQ(any.page_hits(0), 1);
}

TEST(TextSelect, SnapsToWordsAndEchoesTheSerial)
{
    WorkerHarness worker;
    worker.push_open(1, text_pdf());
    // The snapping request goes first, with serial 71, then the plain one with 70. The checks
    // below rely on the answers coming in the order of the requests.
    for (int snap : {1, 0}) {
        WorkerRequest *r = worker.push(SELECT, 1);
        r->page = 0;
        r->x0 = 105, r->y0 = 96; /* inside "quick" */
        r->x1 = 140, r->y1 = 96; /* inside "brown" */
        r->select_serial = 70 + snap;
        r->snap = snap;
    }
    worker.quit();
    auto selects = worker.results_of(WORKER_RESULT_SELECT);
    ASSERT_EQ(selects.size(), 2u);

    const WorkerResult *snapped = selects[0];
    EXPECT_EQ(snapped->select_serial, 71);
    EXPECT_EQ(snapped->page, 0);
    EXPECT_TRUE(snapped->snapped);
    EXPECT_NEAR(snapped->snap_x0, 96.0, 0.5); /* start of "quick" */
    EXPECT_NEAR(snapped->snap_x1, 160.0, 0.5); /* end of "brown" */
    ASSERT_EQ(snapped->select_count, 1);
    // The marked rectangle has to follow the snapped ends, not the two points that were sent.
    EXPECT_NEAR(snapped->select_rects[0].x0, 96.0, 0.5);
    EXPECT_NEAR(snapped->select_rects[0].x1, 160.0, 0.5);

    const WorkerResult *plain = selects[1];
    EXPECT_EQ(plain->select_serial, 70);
    EXPECT_FALSE(plain->snapped);
    ASSERT_EQ(plain->select_count, 1);
    // Without snapping the ends stay near x 105 and 140, inside the words, instead of moving out
    // to 96 and 160.
    EXPECT_GT(plain->select_rects[0].x0, 100);
    EXPECT_LT(plain->select_rects[0].x1, 145);
}

TEST(TextRects, OneRectanglePerLine)
{
    WorkerHarness worker;
    worker.push_open(1, text_pdf());
    // The page without text is asked for too: it must answer with a count of 0, not stay silent.
    for (int page : {0, 1})
        worker.push(TEXT_RECTS, 1)->page = page;
    worker.quit();
    auto rects = worker.results_of(WORKER_RESULT_TEXT_RECTS);
    ASSERT_EQ(rects.size(), 2u);
    ASSERT_EQ(rects[0]->text_rect_count, 3);
    for (int i = 0; i < 3; i++) {
        const PageRect &r = rects[0]->text_rects[i];
        // The baselines are 100, 120 and 140. Each rectangle has to reach more than 8 pt above its
        // own and end less than 5 pt below it, so it cannot run into the next line.
        double baseline = 100 + 20 * i;
        EXPECT_NEAR(r.x0, 72, 0.5);
        EXPECT_LT(r.y0, baseline - 8);
        EXPECT_GT(r.y1, baseline);
        EXPECT_LT(r.y1, baseline + 5);
    }
    EXPECT_EQ(rects[1]->page, 1);
    EXPECT_EQ(rects[1]->text_rect_count, 0);
}

TEST(TextCopy, CopiesTheRegionAsValidUtf8)
{
    std::string bad = fixture_text_pdf("badcopy.pdf", {{{72, 100, "a#b"}}}, 12,
                                       {{'#', "D800"}});
    WorkerHarness worker;
    worker.push_open(1, text_pdf());
    worker.push_open(2, bad);
    WorkerRequest *r = worker.push(COPY, 1);
    // The region spans the page's width and y from 85 to 125, which takes in the baselines 100 and
    // 120 but not the third line at 140.
    r->page = 0, r->x0 = 0, r->y0 = 85, r->x1 = 612, r->y1 = 125;
    r = worker.push(COPY, 2);
    r->page = 0, r->x0 = 0, r->y0 = 85, r->x1 = 612, r->y1 = 105;
    worker.quit();
    auto copies = worker.results_of(WORKER_RESULT_COPY);
    ASSERT_EQ(copies.size(), 2u);
    ASSERT_NE(copies[0]->text, nullptr);
    // Lines are joined by a single line break, with none after the last.
    EXPECT_STREQ(copies[0]->text, "The quick brown fox\njumps over the lazy dog");
    ASSERT_NE(copies[1]->text, nullptr);
    EXPECT_TRUE(g_utf8_validate(copies[1]->text, -1, NULL));
    // The lone surrogate has no valid UTF-8 form and comes out as U+FFFD, three bytes. The "b" is
    // a literal of its own because it would otherwise be read as part of the \xBD escape.
    EXPECT_STREQ(copies[1]->text, "a\xEF\xBF\xBD"
                                  "b");
}

TEST(TextRequests, MissingDocumentOrPageGivesEmptyAnswers)
{
    WorkerHarness worker;
    worker.push_open(1, text_pdf());
    for (int32_t doc : {1, 9}) { /* page 99 of an open document, then no document */
        // Sent to document 9, which is not open, in both rounds. Such a search posts nothing, not
        // even an end, unlike one with a bad expression, which does end.
        push_search(worker, 9, "fox", 5, false, false, false);
        WorkerRequest *r = worker.push(SELECT, doc);
        r->page = 99, r->select_serial = 3, r->snap = 1, r->x1 = 100, r->y1 = 100;
        worker.push(TEXT_RECTS, doc)->page = 99;
        r = worker.push(COPY, doc);
        r->page = 99, r->x1 = 100, r->y1 = 100;
    }
    worker.quit();
    EXPECT_TRUE(worker.results_of(WORKER_RESULT_SEARCH_HITS).empty());
    EXPECT_TRUE(worker.results_of(WORKER_RESULT_SEARCH_PROGRESS).empty());
    auto selects = worker.results_of(WORKER_RESULT_SELECT);
    auto rects = worker.results_of(WORKER_RESULT_TEXT_RECTS);
    auto copies = worker.results_of(WORKER_RESULT_COPY);
    ASSERT_EQ(selects.size(), 2u);
    ASSERT_EQ(rects.size(), 2u);
    ASSERT_EQ(copies.size(), 2u);
    // The other three kinds do answer, once for each request and without an error, so a caller
    // waiting for them is not left hanging. Copy gives a null text, not an empty string.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(selects[i]->select_serial, 3);
        EXPECT_EQ(selects[i]->select_count, 0);
        EXPECT_FALSE(selects[i]->snapped);
        EXPECT_EQ(selects[i]->error, nullptr);
        EXPECT_EQ(rects[i]->text_rect_count, 0);
        EXPECT_EQ(rects[i]->page, 99);
        EXPECT_EQ(copies[i]->text, nullptr);
        EXPECT_EQ(copies[i]->error, nullptr);
    }
}

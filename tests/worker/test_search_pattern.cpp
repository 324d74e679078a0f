/* The search-pattern builder on its own. */
#include <gtest/gtest.h>

#include "worker/search_pattern.h"

// Checks what the builder's compiled patterns find, and how a bad expression is reported. A table
// pairs a search text and three switches with a subject and the expected answer; one loop compiles
// each row with search_regex_new and runs the result through GLib. A second test gives one
// malformed text to the builder twice, first as an expression, then as plain text.
struct PatternCase {
    const char *text;
    bool case_sensitive, whole_word, use_regex;
    const char *subject;
    bool match;
};

TEST(SearchPattern, MatchesTable)
{
    // Rows work in pairs: "a.b" must be found in "xa.by" but not in "axb", so a dot left unescaped
    // would fail the second row.
    const PatternCase cases[] = {
        /* plain text: metacharacters stand for themselves */
        {"a.b", false, false, false, "xa.by", true},
        {"a.b", false, false, false, "axb", false},
        {"(x)", false, false, false, "f(x)", true},
        {"(x)", false, false, false, "fx", false},
        {"c++", false, false, false, "cc", false},
        {"c++", false, false, false, "use c++ here", true},
        {"[", false, false, false, "a[b", true},
        {"\\d", false, false, false, "7", false},
        {"\\d", false, false, false, "a\\d", true},
        {"$1^", false, false, false, "costs $1^2", true},
        /* case */
        {"ABC", false, false, false, "xabcx", true},
        {"ABC", true, false, false, "xabcx", false},
        {"ABC", true, false, false, "xABCx", true},
        {"ÉTÉ", false, false, false, "un été", true},
        {"ÉTÉ", true, false, false, "un été", false},
        /* whole word: not next to a letter, digit or underscore */
        {"cat", false, true, false, "concatenate", false},
        {"cat", false, true, false, "cat_1", false},
        {"cat", false, true, false, "cat1", false},
        {"cat", false, true, false, "1cat", false},
        {"cat", false, true, false, "écat", false},
        {"cat", false, true, false, "caté", false},
        {"cat", false, true, false, "the cat.", true},
        {"cat", false, true, false, "(cat)", true},
        {"cat", false, true, false, "cat-like", true},
        {"CAT", false, true, false, "a cat!", true},
        {"CAT", true, true, false, "a cat!", false},
        {"a.b", false, true, false, "xa.b", false},
        {"a.b", false, true, false, "(a.b)", true},
        {"a.b", false, true, false, "(axb)", false},
        /* regular expression: compiled as it stands, options ignored */
        {"abc", false, false, true, "ABC", false},
        {"(?i)abc", false, false, true, "ABC", true},
        {"a.c", false, false, true, "abc", true},
        {"cat", false, true, true, "concatenate", true},
        {"ABC", true, false, true, "ABC", true},
        {"\\bfox\\b", false, false, true, "a fox", true},
    };
    for (const auto &c : cases) {
        // All rows fail at the same source lines, so the trace is what tells which row it was.
        SCOPED_TRACE(testing::Message() << c.text << " cs=" << c.case_sensitive
                                        << " ww=" << c.whole_word << " re=" << c.use_regex
                                        << " on " << c.subject);
        GError *error = NULL;
        // The order differs from PatternCase: here use_regex comes before whole_word. Swapping
        // them would still compile.
        SearchOptions options = {c.case_sensitive, c.use_regex, c.whole_word, 0, 0};
        GRegex *regex = search_regex_new(c.text, &options, &error);
        ASSERT_NE(regex, nullptr) << (error ? error->message : "");
        // The match is unanchored, so the text may lie anywhere in the subject. The cast lets the
        // gboolean, an int, compare with a bool.
        EXPECT_EQ((bool)g_regex_match(regex, c.subject, (GRegexMatchFlags)0, NULL), c.match);
        g_regex_unref(regex);
    }
}

TEST(SearchPattern, InvalidExpressionFailsWithGLibError)
{
    GError *error = NULL;
    SearchOptions regex = {0, 1, 0, 0, 0};
    EXPECT_EQ(search_regex_new("(ab", &regex, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->message, nullptr);
    // Also resets the pointer to NULL, which GLib requires before error is passed to another call.
    g_clear_error(&error);

    /* The same text without the regular-expression option is plain text. */
    SearchOptions whole_word = {0, 0, 1, 0, 0};
    GRegex *plain = search_regex_new("(ab", &whole_word, &error);
    ASSERT_NE(plain, nullptr);
    // Whole word holds here because spaces stand before "(" and after "b". A bare \b before "("
    // would not match, as neither the space nor the parenthesis is a word character.
    EXPECT_TRUE(g_regex_match(plain, "x (ab y", (GRegexMatchFlags)0, NULL));
    g_regex_unref(plain);
}

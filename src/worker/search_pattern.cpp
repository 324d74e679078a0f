/*
 * Compiles search text into a regular expression, either as written or escaped to match literally;
 * a null text counts as empty.
 */
#include "worker/search_pattern.h"

GRegex *search_regex_new(const char *text, const SearchOptions *options, GError **error)
{
    if (!text)
        text = "";
    if (options->use_regex)
        return g_regex_new(text, (GRegexCompileFlags)0, (GRegexMatchFlags)0, error);

    g_autofree char *escaped = g_regex_escape_string(text, -1);
    g_autofree char *pattern = NULL;
    // With the text cat this matches in "cat." but not in "cats" or "cat_1". Unlike \b, the
    // lookarounds also work for text that ends in punctuation, such as C++.
    if (options->whole_word)
        pattern = g_strdup_printf("(?<![\\p{L}\\p{N}_])%s(?![\\p{L}\\p{N}_])", escaped);
    int flags = options->case_sensitive ? 0 : G_REGEX_CASELESS;
    return g_regex_new(pattern ? pattern : escaped, (GRegexCompileFlags)flags,
                       (GRegexMatchFlags)0, error);
}

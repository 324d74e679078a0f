/* The search-pattern builder: turns the find bar's text and options into a
 * compiled regular expression. Pure and thread-free; used by the worker's
 * page search and by the main thread's search of annotation contents. */
#pragma once

#include <glib.h>

#include "worker/requests.h"

/* With use_regex the text is compiled as it stands, with no options, whatever
 * case_sensitive and whole_word say. Otherwise the text is escaped, wrapped so
 * that it is neither preceded nor followed by a letter, digit or underscore
 * when whole_word is set, and compiled caselessly unless case_sensitive.
 * notes and forms play no part. Returns nullptr with *error set when the
 * pattern does not compile. */
GRegex *search_regex_new(const char *text, const SearchOptions *options, GError **error);

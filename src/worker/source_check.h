/* The text of one edited PDF object read ahead of the engine for the values
 * its reader would not keep as typed: the engine's lexer wraps integers
 * beyond 64 bits, reads long reals through a 32-bit integer, cuts names
 * after 127 bytes, turns references with impossible numbers into null and
 * gives up on deep nesting. Pure: no engine call, so that an edit is refused
 * before anything changes. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* The longest name the engine keeps whole, in bytes after #xx escapes. */
constexpr size_t SOURCE_NAME_MAX = 127;
/* The longest number the engine's lexer reads as one token, in bytes. */
constexpr size_t SOURCE_NUMBER_MAX = 255;
/* The deepest nesting of arrays and dictionaries an edit may hold. The
 * engine parses each level inside an exception frame of its own, and a
 * context has 256 of them, some already held by the worker; the margin
 * leaves room for the frames of whoever reads the object again later
 * (drawing a page, saving). */
constexpr int32_t SOURCE_NESTING_MAX = 200;

/* What in an edit's text the engine would not store as typed. */
enum class SourceFlaw {
    none,
    /* An integer beyond the 64-bit range, a real whose integer part is
     * beyond the 32-bit range or whose value is too small for the engine's
     * floats but not zero, or a number longer than SOURCE_NUMBER_MAX. */
    number_range,
    /* A word that starts like a number but is not one ("1e5", "5-3"). */
    malformed_number,
    /* A reference "num gen R" whose num is not 1 to xref_len - 1 or whose
     * gen is not 0 to 65535. */
    reference_range,
    /* A name longer than SOURCE_NAME_MAX bytes. */
    long_name,
    /* Arrays and dictionaries nested more than SOURCE_NESTING_MAX deep. */
    too_deep,
    /* A bare word other than true, false and null, which the engine reads
     * as null. */
    unknown_word,
};

/* The first flaw of a text and where it is: the number, name or whole
 * reference, or the bracket that opens the level too many. */
struct SourceFlawAt {
    SourceFlaw flaw;
    size_t start, len;
};

/* Reads text (len bytes) as the engine's lexer does, skipping strings,
 * hex strings and comments, for a document whose cross-reference has
 * xref_len entries. Syntax the engine refuses anyway (an unclosed array, a
 * stray bracket) is left to it. */
SourceFlawAt source_check_text(const char *text, size_t len, int32_t xref_len);

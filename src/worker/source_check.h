/* The text of one edited PDF object read ahead of the engine for the values
 * its reader would not keep as typed: the engine's lexer wraps integers
 * beyond 64 bits, reads long reals through a 32-bit integer, cuts names
 * after 127 bytes, turns references with impossible numbers into null and
 * gives up on deep nesting; its parser turns a dictionary value "1 2 3" and
 * stray characters into null, keeps one of two equal keys and refuses a key
 * without a value. The text is read as one value of the strict syntax
 * (a dictionary of name and value pairs, an array of values), so that what
 * passes is what the engine stores. Pure: no engine call, so that an edit is
 * refused before anything changes. */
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
    /* Two integers not followed by "R" where an array does not hold them
     * ("/Author 1 2 3"), which the engine reads as null. */
    malformed_reference,
    /* Anything but a name where a dictionary wants a key. */
    value_without_key,
    /* A dictionary's last key, with nothing before its closing ">>". */
    key_without_value,
    /* A key a dictionary already holds: the engine keeps one value. */
    duplicate_key,
    /* ")", "{", "}", a lone ">", or a closing bracket that closes nothing
     * open or the other kind. */
    stray,
    /* An array, dictionary or string that the text does not close. */
    unclosed,
    /* A hex string holding a character other than a hex digit or white
     * space, which the engine reads as 0. */
    bad_hex,
    /* Text after the object's one value. */
    trailing,
};

/* The first flaw of a text and where it is: the number, name, word or whole
 * reference, the bracket that opens the level too many or that is not
 * closed, the key without a value, or the first token after the value. */
struct SourceFlawAt {
    SourceFlaw flaw;
    size_t start, len;
};

/* Reads text (len bytes) as the engine's lexer does, skipping comments and
 * the insides of strings and hex strings, for a document whose
 * cross-reference has xref_len entries. A text with no value at all is left
 * to the engine, which refuses it. */
SourceFlawAt source_check_text(const char *text, size_t len, int32_t xref_len);

/* The line, from 1, that the byte at offset of text (a terminated string)
 * lies on, counting line breaks as the text view does (LF, CR, CR LF,
 * U+2029). */
size_t source_line_at(const char *text, size_t offset);

/* The read-ahead of edited object texts: the values the engine's lexer would
 * not keep as typed, found with their place; what it keeps passes. */
#include <gtest/gtest.h>

#include <string>

#include "worker/source_check.h"

namespace {

/* Arrays nested depth deep around a number. */
std::string nested(int depth)
{
    // A depth of 0 gives the bare "1" and 3 gives "[[[1]]]". The depth must not be negative, as
    // the cast would turn it into a huge length.
    return std::string((size_t)depth, '[') + "1" + std::string((size_t)depth, ']');
}

} // namespace

// Each row gives a text, the flaw the check must report for it and the stretch of text it must
// point at. Where the fault is something left open, the span depends on the kind: an array is
// marked by its bracket alone ("[" in "<< /A [1 2"), a string from its opening to the end of the
// text ("(abc >>").
TEST(SourceCheck, FindsWhatTheEngineWouldNotKeepAndWhere)
{
    // The number of objects the references are held against, one more than the highest number
    // allowed: "9 65535 R" passes and "10 0 R" is out of range. Object 0 is refused as well, so 1
    // to 9 are good here.
    constexpr int32_t XREF_LEN = 10;
    // One byte over the limit. The slash does not count towards it, as the row with a slash and
    // SOURCE_NAME_MAX letters must pass.
    const std::string long_name = "/" + std::string(SOURCE_NAME_MAX + 1, 'N');
    struct Case {
        const char *name;
        std::string text;
        SourceFlaw flaw;
        // Holding the text instead of offsets keeps the rows readable, but where the same text
        // occurs several times, as "[" does in the nesting rows, a match does not tell which of
        // them was marked.
        std::string found; /* the text of the flaw's span */
    } cases[] = {
        /* Kept as typed. */
        {"largest integers", "[9223372036854775807 -9223372036854775807]", SourceFlaw::none, ""},
        {"plain reals", "[3.5 -.25 +4. 0.000001 2147483647.5]", SourceFlaw::none, ""},
        {"zero in many digits", "0.000000000000000000000000000000000000000000000000000",
         SourceFlaw::none, ""},
        {"references within the document", "<< /A 1 0 R /B [9 65535 R] >>", SourceFlaw::none,
         ""},
        {"a name of the longest length", "/" + std::string(SOURCE_NAME_MAX, 'N'),
         SourceFlaw::none, ""},
        {"escapes count as one byte", "/" + std::string(SOURCE_NAME_MAX - 1, 'N') + "#20",
         SourceFlaw::none, ""},
        {"the deepest nesting", nested(SOURCE_NESTING_MAX), SourceFlaw::none, ""},
        {"nesting in sequence, not in depth",
         "[" + std::string(SOURCE_NESTING_MAX - 1, '[') +
             std::string(SOURCE_NESTING_MAX - 1, ']') +
             "<< /A [1] >>]",
         SourceFlaw::none, ""},
        {"anything in strings and comments",
         "<< /S (99999999999999999999 \\) /" + std::string(200, 'x') +
             ") /H <FFFF> % 1e5 [[[\n/T 1 >>",
         SourceFlaw::none, ""},
        {"hex digits and white space", "<0a 1B\n\tff>", SourceFlaw::none, ""},
        {"three numbers in an array", "[1 2 3 4 0 R 5]", SourceFlaw::none, ""},
        {"a key and a value on each line", "<<\n/A 1\n/B 2 0 R\n/C [1 2 3]\n>>",
         SourceFlaw::none, ""},
        {"equal names in different dictionaries", "<< /A << /A 1 >> /B << /A 2 >> >>",
         SourceFlaw::none, ""},

        /* Changed by the engine. */
        {"an integer past the 64-bit range", "<< /X 9223372036854775808 >>",
         SourceFlaw::number_range, "9223372036854775808"},
        {"a real past the engine's 32-bit integer part",
         "<< /X 340282366920938463463374607431768211456.5 >>", SourceFlaw::number_range,
         "340282366920938463463374607431768211456.5"},
        {"a real beyond the long reader's decimals",
         "0000000001." + std::string(39, '1'), SourceFlaw::number_range,
         "0000000001." + std::string(39, '1')},
        {"a real too small for a float", "[." + std::string(45, '0') + "1]",
         SourceFlaw::number_range, "." + std::string(45, '0') + "1"},
        {"a number the lexer reads as two", std::string(SOURCE_NUMBER_MAX + 1, '0'),
         SourceFlaw::number_range, std::string(SOURCE_NUMBER_MAX + 1, '0')},
        {"an exponent", "[1 1e5]", SourceFlaw::malformed_number, "1e5"},
        {"a bare word", "<< /X foo /Y true /Z null /W false >>", SourceFlaw::unknown_word,
         "foo"},
        {"a stray R", "[1 R]", SourceFlaw::unknown_word, "R"},
        {"a word alone", "foo", SourceFlaw::unknown_word, "foo"},
        {"trailing words", "<< /A 1 >> junk", SourceFlaw::trailing, "junk"},
        {"a second value", "[1] [2]", SourceFlaw::trailing, "["},
        {"a sign inside", "<< /X 5-3 >>", SourceFlaw::malformed_number, "5-3"},
        {"a lone sign", "[-]", SourceFlaw::malformed_number, "-"},
        {"two points", "1.2.3", SourceFlaw::malformed_number, "1.2.3"},
        {"a huge object number", "<< /X 99999999999999999999 0 R >>",
         SourceFlaw::reference_range, "99999999999999999999 0 R"},
        {"a negative generation", "<< /X 5 -1 R >>", SourceFlaw::reference_range, "5 -1 R"},
        {"a generation past 65535", "[5 65536 R]", SourceFlaw::reference_range, "5 65536 R"},
        {"object zero", "0 0 R", SourceFlaw::reference_range, "0 0 R"},
        {"an object past the cross-reference", "[1 2\n10 0 R]", SourceFlaw::reference_range,
         "10 0 R"},
        {"three numbers as a value", "<< /Title (T) /Author 1 2 3 >>",
         SourceFlaw::malformed_reference, "1 2 3"},
        {"a reference with a third number", "<< /First 2147483647 0 17 >>",
         SourceFlaw::malformed_reference, "2147483647 0 17"},
        {"a reference whose third word is not R", "<< /P 4 0 Q >>",
         SourceFlaw::malformed_reference, "4 0 Q"},
        {"two numbers alone", "1 2", SourceFlaw::malformed_reference, "1 2"},
        {"a key with no value", "<< /Title (T) /Author >>", SourceFlaw::key_without_value,
         "/Author"},
        {"a key with no value at the end", "<< /A", SourceFlaw::key_without_value, "/A"},
        {"a value with no key", "<< /Title (T) (Walker) >>", SourceFlaw::value_without_key,
         "(Walker)"},
        {"a number where a key belongs", "<< 1 /A 2 >>", SourceFlaw::value_without_key, "1"},
        {"an array where a key belongs", "<< /A 1 [2] >>", SourceFlaw::value_without_key, "["},
        {"a key given twice", "<< /A 1 /B 2 /A 3 >>", SourceFlaw::duplicate_key, "/A"},
        {"a key given twice, once escaped", "<< /A 1 /#41 2 >>", SourceFlaw::duplicate_key,
         "/#41"},
        {"a brace", "[ /A } ]", SourceFlaw::stray, "}"},
        {"a closing parenthesis", "[ (a) ) ]", SourceFlaw::stray, ")"},
        {"a lone angle bracket", "[ 1 > ]", SourceFlaw::stray, ">"},
        {"the other kind of closing bracket", "[ 1 >>", SourceFlaw::stray, ">>"},
        {"a closing bracket with nothing open", "<< /A 1 >> >>", SourceFlaw::trailing, ">>"},
        {"an array not closed", "<< /A [1 2", SourceFlaw::unclosed, "["},
        {"a string not closed", "<< /A (abc >>", SourceFlaw::unclosed, "(abc >>"},
        {"a hex string not closed", "[<41", SourceFlaw::unclosed, "<41"},
        {"a hex string with a letter past F", "<< /A <12 zz34> >>", SourceFlaw::bad_hex,
         "<12 zz34>"},
        {"a name one byte too long", "<< " + long_name + " 1 >>", SourceFlaw::long_name,
         long_name},
        {"one level too deep", nested(SOURCE_NESTING_MAX + 1), SourceFlaw::too_deep, "["},
        {"dictionaries too deep",
         [] {
             std::string s;
             // Running to <= opens SOURCE_NESTING_MAX + 1 dictionaries, one past the limit. Each
             // becomes the value of the /A before it, so no key or value is out of place. None is
             // closed, so the depth has to be reported ahead of the missing ends.
             for (int i = 0; i <= SOURCE_NESTING_MAX; i++)
                 s += "<< /A ";
             return s;
         }(),
         SourceFlaw::too_deep, "<<"},
    };
    for (const Case &c : cases) {
        // The rows go on after a failed expectation, so the trace is what tells which one failed.
        SCOPED_TRACE(c.name);
        SourceFlawAt at = source_check_text(c.text.data(), c.text.size(), XREF_LEN);
        EXPECT_EQ(at.flaw, c.flaw);
        // A text without a flaw has no span to compare, so start and len are left unchecked for
        // it. For the others substr also guards the place: it throws when start lies beyond the
        // text.
        if (c.flaw != SourceFlaw::none) {
            EXPECT_EQ(c.text.substr(at.start, at.len), c.found);
        }
    }
}

TEST(SourceCheck, CountsLinesAsTheTextViewDoes)
{
    const std::string text = "a\nb\r\nc\rd\xE2\x80\xA9" "e\n";
    struct Case {
        // Looked up with find, so the letter may occur only once in the text.
        char at;
        size_t line;
    } cases[] = {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {'e', 5}};
    for (const Case &c : cases)
        EXPECT_EQ(source_line_at(text.c_str(), text.find(c.at)), c.line) << c.at;
    // The offset just past the last byte is valid too. The text ends in a line break, so that
    // place is on an empty sixth line.
    EXPECT_EQ(source_line_at(text.c_str(), text.size()), 6u);
}

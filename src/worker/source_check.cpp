#include "worker/source_check.h"

#include <float.h>
#include <glib.h>
#include <limits.h>
#include <string.h>

namespace {

/* An integer part this many bytes long, sign included, sends a real
 * through the engine's 32-bit reader instead of its float parser. */
constexpr size_t LONG_REAL_PART = 10;
/* That reader divides by 10 to the number of decimals in a float: more
 * than this many and the divisor is infinite. */
constexpr size_t LONG_REAL_DECIMALS_MAX = 38;
constexpr uint64_t GENERATION_MAX = 65535;

bool is_white(char c)
{
    return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delim(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

enum class Kind { end, open, close, number, name, word, other };

struct Token {
    Kind kind;
    size_t start, len;
};

/* The lexer over the text, as far as the checks need it. */
struct Lexer {
    const char *text;
    size_t len;
    size_t pos;

    bool more() const { return pos < len; }

    /* Up to the next white space or delimiter. */
    void skip_regular()
    {
        while (more() && !is_white(text[pos]) && !is_delim(text[pos]))
            pos++;
    }

    /* A literal string up to its balancing parenthesis; a backslash
     * escapes the byte after it. */
    void skip_string()
    {
        int balance = 1;
        while (more() && balance > 0) {
            char c = text[pos++];
            if (c == '\\')
                pos++;
            else if (c == '(')
                balance++;
            else if (c == ')')
                balance--;
        }
    }

    Token next()
    {
        while (more()) {
            size_t start = pos;
            char c = text[pos++];
            if (is_white(c))
                continue;
            if (c == '%') {
                while (more() && text[pos] != '\n' && text[pos] != '\r')
                    pos++;
                continue;
            }
            if (c == '(') {
                skip_string();
                return {Kind::other, start, pos - start};
            }
            if (c == '<') {
                if (more() && text[pos] == '<') {
                    pos++;
                    return {Kind::open, start, 2};
                }
                while (more() && text[pos] != '>')
                    pos++;
                pos += more() ? 1 : 0;
                return {Kind::other, start, pos - start};
            }
            if (c == '>') {
                if (more() && text[pos] == '>') {
                    pos++;
                    return {Kind::close, start, 2};
                }
                return {Kind::other, start, 1};
            }
            if (c == '[')
                return {Kind::open, start, 1};
            if (c == ']')
                return {Kind::close, start, 1};
            if (c == ')' || c == '{' || c == '}')
                return {Kind::other, start, 1};
            Kind kind = c == '/'                                      ? Kind::name
                        : c == '+' || c == '-' || c == '.' || is_digit(c) ? Kind::number
                                                                          : Kind::word;
            skip_regular();
            return {kind, start, pos - start};
        }
        return {Kind::end, pos, 0};
    }
};

/* The value of a run of digits, or false when it exceeds max. */
bool digits_value(const char *digits, size_t n, uint64_t max, uint64_t *value)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        uint64_t d = (uint64_t)(digits[i] - '0');
        if (v > (max - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

/* A number token taken apart: an optional sign, the digits before the point
 * and those after it. */
struct Number {
    bool negative, real;
    const char *whole;
    size_t whole_len;
    const char *decimals;
    size_t decimals_len;
};

/* Whether the token is a plain number: one optional sign, digits, at most
 * one point, at least one digit. */
bool take_apart(const char *s, size_t len, Number *n)
{
    size_t i = 0;
    *n = {};
    if (i < len && (s[i] == '+' || s[i] == '-'))
        n->negative = s[i++] == '-';
    n->whole = s + i;
    while (i < len && is_digit(s[i]))
        i++;
    n->whole_len = (size_t)(s + i - n->whole);
    if (i < len && s[i] == '.') {
        n->real = true;
        n->decimals = s + ++i;
        while (i < len && is_digit(s[i]))
            i++;
        n->decimals_len = (size_t)(s + i - n->decimals);
    }
    return i == len && n->whole_len + n->decimals_len > 0;
}

/* Whether an integer token is a plain integer within the 64-bit range. */
bool integer_value(const char *s, size_t len, int64_t *value)
{
    Number n;
    uint64_t v = 0;
    if (len > SOURCE_NUMBER_MAX || !take_apart(s, len, &n) || n.real ||
        !digits_value(n.whole, n.whole_len, INT64_MAX, &v))
        return false;
    *value = n.negative ? -(int64_t)v : (int64_t)v;
    return true;
}

/* What the engine makes of a number token. */
SourceFlaw number_flaw(const char *s, size_t len)
{
    Number n;
    if (!take_apart(s, len, &n))
        return SourceFlaw::malformed_number;
    if (len > SOURCE_NUMBER_MAX)
        return SourceFlaw::number_range;
    uint64_t whole = 0;
    if (!n.real)
        return digits_value(n.whole, n.whole_len, INT64_MAX, &whole) ? SourceFlaw::none
                                                                      : SourceFlaw::number_range;
    if (!digits_value(n.whole, n.whole_len, INT_MAX, &whole))
        return SourceFlaw::number_range;
    size_t part = (size_t)(n.decimals - 1 - s);
    if (part >= LONG_REAL_PART && n.decimals_len > LONG_REAL_DECIMALS_MAX)
        return SourceFlaw::number_range;
    /* The float parser reads a value too small for a float as 1. */
    g_autofree char *copy = g_strndup(s, len);
    double v = g_ascii_strtod(copy, nullptr);
    if (v != 0 && v > -FLT_MIN && v < FLT_MIN)
        return SourceFlaw::number_range;
    return SourceFlaw::none;
}

/* The length of a name, "/" excluded, once its #xx escapes are read as the
 * engine reads them ("#00" stays three bytes). */
size_t name_length(const char *s, size_t len)
{
    size_t n = 0;
    for (size_t i = 1; i < len; n++) {
        if (s[i] == '#' && i + 2 < len && g_ascii_isxdigit(s[i + 1]) &&
            g_ascii_isxdigit(s[i + 2]) && !(s[i + 1] == '0' && s[i + 2] == '0'))
            i += 3;
        else
            i++;
    }
    return n;
}

bool is_r(const char *text, const Token &t)
{
    return t.kind == Kind::word && t.len == 1 && text[t.start] == 'R';
}

} // namespace

SourceFlawAt source_check_text(const char *text, size_t len, int32_t xref_len)
{
    Lexer lexer = {text, len, 0};
    int32_t depth = 0;
    bool value_done = false;
    for (Token t = lexer.next(); t.kind != Kind::end; t = lexer.next()) {
        const char *s = text + t.start;
        SourceFlaw flaw = SourceFlaw::none;
        size_t flaw_len = t.len;
        if (t.kind == Kind::open) {
            flaw = ++depth > SOURCE_NESTING_MAX ? SourceFlaw::too_deep : SourceFlaw::none;
        } else if (t.kind == Kind::close) {
            depth -= depth > 0 ? 1 : 0;
        } else if (t.kind == Kind::name) {
            flaw = name_length(s, t.len) > SOURCE_NAME_MAX ? SourceFlaw::long_name
                                                           : SourceFlaw::none;
        } else if (t.kind == Kind::word && !value_done) {
            static constexpr const char *values[] = {"true", "false", "null"};
            bool known = false;
            for (const char *v : values)
                known |= t.len == strlen(v) && strncmp(s, v, t.len) == 0;
            flaw = known ? SourceFlaw::none : SourceFlaw::unknown_word;
        } else if (t.kind == Kind::number) {
            /* Two integers and "R" make a reference, whatever their range. */
            Lexer ahead = lexer;
            Token gen = ahead.next();
            Token r = ahead.next();
            Number n;
            if (gen.kind == Kind::number && is_r(text, r) && take_apart(s, t.len, &n) &&
                !n.real && take_apart(text + gen.start, gen.len, &n) && !n.real) {
                int64_t num_value = 0, gen_value = 0;
                bool fits = integer_value(s, t.len, &num_value) &&
                            integer_value(text + gen.start, gen.len, &gen_value) &&
                            num_value >= 1 && num_value < xref_len && gen_value >= 0 &&
                            (uint64_t)gen_value <= GENERATION_MAX;
                flaw = fits ? SourceFlaw::none : SourceFlaw::reference_range;
                flaw_len = r.start + r.len - t.start;
                lexer = ahead;
            } else {
                flaw = number_flaw(s, t.len);
            }
        }
        if (flaw != SourceFlaw::none)
            return {flaw, t.start, flaw_len};
        /* Words after the object's one value are trailing text, which the
         * engine refuses on its own. */
        value_done |= depth == 0 && t.kind != Kind::open;
    }
    return {SourceFlaw::none, 0, 0};
}

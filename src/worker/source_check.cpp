#include "worker/source_check.h"

#include <float.h>
#include <glib.h>
#include <limits.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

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

enum class Kind { end, open, close, number, name, word, string, stray, unclosed, bad_hex };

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
     * escapes the byte after it. Whether it was closed. */
    bool skip_string()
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
        pos = pos < len ? pos : len;
        return balance == 0;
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
                bool closed = skip_string();
                return {closed ? Kind::string : Kind::unclosed, start, pos - start};
            }
            if (c == '<') {
                if (more() && text[pos] == '<') {
                    pos++;
                    return {Kind::open, start, 2};
                }
                /* The engine reads a character other than a hex digit or
                 * white space as 0. */
                bool hex = true;
                for (; more() && text[pos] != '>'; pos++)
                    hex &= g_ascii_isxdigit(text[pos]) || is_white(text[pos]);
                if (!more())
                    return {Kind::unclosed, start, pos - start};
                pos++;
                return {hex ? Kind::string : Kind::bad_hex, start, pos - start};
            }
            if (c == '>') {
                if (more() && text[pos] == '>') {
                    pos++;
                    return {Kind::close, start, 2};
                }
                return {Kind::stray, start, 1};
            }
            if (c == '[')
                return {Kind::open, start, 1};
            if (c == ']')
                return {Kind::close, start, 1};
            if (c == ')' || c == '{' || c == '}')
                return {Kind::stray, start, 1};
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

/* A name, "/" excluded, with its #xx escapes read as the engine reads them
 * ("#00" stays three bytes). */
std::string name_bytes(const char *s, size_t len)
{
    std::string name;
    for (size_t i = 1; i < len;) {
        if (s[i] == '#' && i + 2 < len && g_ascii_isxdigit(s[i + 1]) &&
            g_ascii_isxdigit(s[i + 2]) && !(s[i + 1] == '0' && s[i + 2] == '0')) {
            name += (char)(g_ascii_xdigit_value(s[i + 1]) * 16 + g_ascii_xdigit_value(s[i + 2]));
            i += 3;
        } else {
            name += s[i++];
        }
    }
    return name;
}

bool is_r(const char *text, const Token &t)
{
    return t.kind == Kind::word && t.len == 1 && text[t.start] == 'R';
}

/* An array or dictionary being read. */
struct Level {
    bool dict;
    size_t open; /* where its bracket is */
    /* A dictionary's key read, its value not yet. */
    bool key_pending;
    Token key;
    std::set<std::string> keys;
};

/* Whether t is "true", "false" or "null". */
bool is_known_word(const char *text, const Token &t)
{
    static constexpr const char *values[] = {"true", "false", "null"};
    for (const char *v : values)
        if (t.len == strlen(v) && strncmp(text + t.start, v, t.len) == 0)
            return true;
    return false;
}

/* Whether the text of t is an integer: no point. */
bool is_integer(const char *text, const Token &t)
{
    Number n;
    return t.kind == Kind::number && take_apart(text + t.start, t.len, &n) && !n.real;
}

} // namespace

SourceFlawAt source_check_text(const char *text, size_t len, int32_t xref_len)
{
    Lexer lexer = {text, len, 0};
    std::vector<Level> levels;
    bool value_done = false;
    auto flawed = [](SourceFlaw flaw, size_t start, size_t n) {
        return SourceFlawAt{flaw, start, n};
    };
    for (Token t = lexer.next(); t.kind != Kind::end; t = lexer.next()) {
        const char *s = text + t.start;
        if (value_done)
            return flawed(SourceFlaw::trailing, t.start, t.len);
        Level *level = levels.empty() ? nullptr : &levels.back();
        /* A dictionary holds a name before each value. */
        bool wants_key = level && level->dict && !level->key_pending;
        if (t.kind == Kind::stray)
            return flawed(SourceFlaw::stray, t.start, t.len);
        if (t.kind == Kind::unclosed)
            return flawed(SourceFlaw::unclosed, t.start, t.len);
        if (t.kind == Kind::bad_hex)
            return flawed(SourceFlaw::bad_hex, t.start, t.len);
        if (t.kind == Kind::word && !is_known_word(text, t))
            return flawed(SourceFlaw::unknown_word, t.start, t.len);
        if (t.kind == Kind::name && name_bytes(s, t.len).size() > SOURCE_NAME_MAX)
            return flawed(SourceFlaw::long_name, t.start, t.len);
        if (t.kind == Kind::close) {
            bool dict_close = t.len == 2;
            if (!level || level->dict != dict_close)
                return flawed(SourceFlaw::stray, t.start, t.len);
            if (level->key_pending)
                return flawed(SourceFlaw::key_without_value, level->key.start, level->key.len);
            levels.pop_back();
        } else if (wants_key && t.kind == Kind::name) {
            if (!level->keys.insert(name_bytes(s, t.len)).second)
                return flawed(SourceFlaw::duplicate_key, t.start, t.len);
            level->key_pending = true;
            level->key = t;
            continue;
        } else if (wants_key) {
            return flawed(SourceFlaw::value_without_key, t.start, t.len);
        } else if (t.kind == Kind::open) {
            if (levels.size() >= (size_t)SOURCE_NESTING_MAX)
                return flawed(SourceFlaw::too_deep, t.start, t.len);
            levels.push_back({t.len == 2, t.start, false, {}, {}});
            continue;
        } else if (t.kind == Kind::number) {
            /* Two integers and "R" make a reference, whatever their range. */
            Lexer ahead = lexer;
            Token gen = ahead.next();
            Token r = ahead.next();
            if (is_integer(text, t) && is_integer(text, gen) && is_r(text, r)) {
                int64_t num_value = 0, gen_value = 0;
                bool fits = integer_value(s, t.len, &num_value) &&
                            integer_value(text + gen.start, gen.len, &gen_value) &&
                            num_value >= 1 && num_value < xref_len && gen_value >= 0 &&
                            (uint64_t)gen_value <= GENERATION_MAX;
                if (!fits)
                    return flawed(SourceFlaw::reference_range, t.start, r.start + r.len - t.start);
                lexer = ahead;
            } else {
                SourceFlaw flaw = number_flaw(s, t.len);
                if (flaw != SourceFlaw::none)
                    return flawed(flaw, t.start, t.len);
                /* Outside an array, two integers start a reference: the
                 * engine reads a dictionary's value "1 2 3" as null, and
                 * refuses it as a whole object. */
                if ((!level || level->dict) && is_integer(text, t) && is_integer(text, gen)) {
                    size_t end = r.kind == Kind::end ? gen.start + gen.len : r.start + r.len;
                    return flawed(SourceFlaw::malformed_reference, t.start, end - t.start);
                }
            }
        }
        /* A value is complete: its dictionary wants a key again, or the
         * object's one value has been read. */
        if (levels.empty())
            value_done = true;
        else
            levels.back().key_pending = false;
    }
    if (!levels.empty()) {
        const Level &level = levels.back();
        if (level.key_pending)
            return flawed(SourceFlaw::key_without_value, level.key.start, level.key.len);
        return flawed(SourceFlaw::unclosed, level.open, level.dict ? 2 : 1);
    }
    return {SourceFlaw::none, 0, 0};
}

size_t source_line_at(const char *text, size_t offset)
{
    size_t line = 1;
    for (size_t i = 0; i < offset && text[i]; i++) {
        /* The text view's line breaks: LF, CR, CR LF and U+2029. */
        if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n'))
            line++;
        else if ((unsigned char)text[i] == 0xE2 && (unsigned char)text[i + 1] == 0x80 &&
                 (unsigned char)text[i + 2] == 0xA9)
            line++;
    }
    return line;
}

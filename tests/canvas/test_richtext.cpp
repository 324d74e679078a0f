/* The rich text of free texts: XHTML parsed to styled runs, runs written back
 * to XHTML and read again, hostile input, and the Pango attributes of a
 * layout. */
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <string>
#include <utility>
#include <vector>

#include "canvas/annot/richtext.h"

namespace {

using Runs = std::vector<std::pair<std::string, RtStyle>>;

// Takes one run from the parser. The text is counted by length, not ended by a NUL, because
// consecutive runs lie in one continuous buffer. The string made here is a copy, so the collected
// runs stay valid once the parse is over.
void collect_cb(const char *text, int64_t length, RtStyle style, gpointer data)
{
    ((Runs *)data)->emplace_back(std::string(text, (size_t)length), style);
}

/* The runs of a rich text; false when it does not parse. */
bool parse(const char *rich, Runs *runs)
{
    // Lets a caller pass the same list twice. After a refused parse the list stays empty, because
    // the parser then makes no callback at all.
    runs->clear();
    return richtext_parse(rich, collect_cb, runs);
}

// Folds the runs into one string, so that a failed comparison prints every run's text and style.
// The run "a", line break, "b" without style becomes [a\nb|0].
std::string describe(const Runs &runs)
{
    std::string out;
    for (const auto &[text, style] : runs) {
        // Escaping shows line breaks as \n and non-ASCII bytes as octal, so differences in white
        // space or encoding can be read in a failure message.
        g_autofree char *escaped = g_strescape(text.c_str(), nullptr);
        char hex[32];
        g_snprintf(hex, sizeof hex, "%#llx", (unsigned long long)style);
        out += "[" + std::string(escaped) + "|" + hex + "]";
    }
    return out;
}

/* The rich text the writer makes of runs, or "" for none. */
std::string write(const Runs &runs)
{
    // The calls run in a fixed order: new, one append per run, then finish. Finish returns a
    // string the caller frees with g_free, or null when no run has a style, which is turned into
    // "" here.
    RichTextWriter *writer = richtext_writer_new();
    for (const auto &[text, style] : runs)
        richtext_writer_append(writer, text.c_str(), (gssize)text.size(), style);
    char *rich = richtext_writer_finish(writer);
    std::string out = rich ? rich : "";
    g_free(rich);
    return out;
}

// A size in whole points, placed in its own bits so it can be combined with the flags by OR. The
// cast comes before the shift so that the shift is done in RtStyle and not in int.
constexpr RtStyle size_of(int points)
{
    return (RtStyle)points << RT_SIZE_SHIFT;
}

// The separate set flag tells black from no colour: color_of(0) is not zero, and the writer must
// print it as #000000.
constexpr RtStyle color_of(uint32_t rgb)
{
    return ((RtStyle)rgb << RT_COLOR_SHIFT) | RT_COLOR_SET;
}

// The exact start of what the writer emits. The Output test compares whole strings, so a change to
// the writer's head has to be made here too.
const char *const ENVELOPE_HEAD =
    "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
    "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:spec=\"2.0.2\">";

// A bare body with no XML declaration or namespace, which the parser must accept as well as the
// full envelope.
std::string body(const char *inner)
{
    return std::string("<body>") + inner + "</body>";
}

// One input and the runs it must give. Neighbouring text of equal style is expected as a single
// run, even across elements: b followed by strong gives one bold "ab".
struct ParseCase {
    const char *name;
    std::string rich;
    Runs runs;
};

// Sizes are rounded to whole points, and 10 pt, the base size, is stored as 0: 16px is 16 * 0.75 =
// 12, and a bare 9.6 counts as points and rounds to 10, so 0. Values that are out of range or not
// understood (300pt, 1em, -4pt, 0.2pt) keep the enclosing span's 14.
std::vector<ParseCase> parse_cases()
{
    // Colour channels are rounded and clamped: 50% is 127.5 and becomes 0x80, while
    // rgb(300,-5,7.4) becomes ff0007. A bad colour keeps the enclosing one. A br that ends a
    // paragraph adds no line of its own, so a, br, end of paragraph, b gives one line break,
    // whereas a paragraph holding just a br is an empty line.
    return {
        {"bold elements", body("<p><b>a</b><strong>b</strong>c</p>"), {{"ab", RT_BOLD}, {"c", 0}}},
        {"italic elements", body("<p><i>a</i><em>b</em></p>"), {{"ab", RT_ITALIC}}},
        {"underline and strike", body("<p><u>a</u><s>b</s><strike>c</strike><del>d</del></p>"),
         {{"a", RT_UNDERLINE}, {"bcd", RT_STRIKE}}},
        {"nested spans",
         body("<p><b>a<i>b<span style=\"font-weight:normal\">c</span></i>d</b></p>"),
         {{"a", RT_BOLD}, {"b", RT_BOLD | RT_ITALIC}, {"c", RT_ITALIC}, {"d", RT_BOLD}}},
        {"weight numbers",
         body("<p><span style=\"font-weight:600\">a</span>"
              "<span style=\"font-weight: 599\">b</span>"
              "<span style=\"FONT-WEIGHT : Bolder\">c</span></p>"),
         {{"a", RT_BOLD}, {"b", 0}, {"c", RT_BOLD}}},
        {"font style",
         body("<p><span style=\"font-style:oblique\">a<span style=\"font-style:normal\">b</span>"
              "</span></p>"),
         {{"a", RT_ITALIC}, {"b", 0}}},
        {"text decoration",
         body("<p><span style=\"text-decoration:underline line-through\">a"
              "<span style=\"text-decoration-line:none\">b</span></span></p>"),
         {{"a", RT_UNDERLINE | RT_STRIKE}, {"b", 0}}},
        {"font sizes",
         body("<p><span style=\"font-size:16px\">a</span><span style=\"font-size:14pt\">b"
              "<span style=\"font-size:10pt\">c</span>"
              "<span style=\"font-size:300pt\">d</span>"
              "<span style=\"font-size:12 pt\">e</span>"
              "<span style=\"font-size:9.6\">f</span>"
              "<span style=\"font-size:1em\">g</span>"
              "<span style=\"font-size:-4pt\">h</span>"
              "<span style=\"font-size:0.2pt\">i</span>"
              "<span style=\"font-size:99999999999999999999999999999pt\">j</span></span></p>"),
         {{"a", size_of(12)}, {"b", size_of(14)}, {"c", 0}, {"d", size_of(14)},
          {"e", size_of(12)}, {"f", 0}, {"ghij", size_of(14)}}},
        {"colours",
         body("<p><span style=\"color:#abc\">a</span><span style=\"color:rgb(100%, 0, 50%)\">b"
              "<span style=\"color:red\">c</span><span style=\"color:#abcd\">d</span>"
              "<span style=\"color:#12345g\">e</span>"
              "<span style=\"color:rgb(300,-5,7.4)\">f</span>"
              "<span style=\"color:rgb(1,2)\">g</span>"
              "<span style=\"color:rgb(1,2,3)x\">h</span>"
              "<span style=\"color:#00FF00\">i</span></span></p>"),
         {{"a", color_of(0xaabbcc)}, {"bcde", color_of(0xff0080)}, {"f", color_of(0xff0007)},
          {"gh", color_of(0xff0080)}, {"i", color_of(0x00ff00)}}},
        {"declarations in one attribute",
         body("<p><span style=\"font-weight:bold;;junk;color:#010203 ;font-size:20pt;\">a"
              "</span></p>"),
         {{"a", RT_BOLD | color_of(0x010203) | size_of(20)}}},
        {"line break closing a paragraph", body("<p>a<br/></p><p>b</p>"), {{"a\nb", 0}}},
        {"two paragraphs", body("<p>a</p><p>b</p>"), {{"a\nb", 0}}},
        {"empty line between paragraphs", body("<p>a</p><p><br/></p><p>b</p>"),
         {{"a\n\nb", 0}}},
        {"line breaks inside a paragraph", body("<p>a<br/><br/>b<br/></p>"), {{"a\n\nb", 0}}},
        {"newlines between paragraphs",
         "<?xml version=\"1.0\"?>\n<html>\n  <body>\n    <p><b>a</b></p>\n    <div>b</div>\n"
         "  </body>\n</html>\n",
         {{"a", RT_BOLD}, {"\nb", 0}}},
        {"white space inside a paragraph kept", body("<p>  a  <b> </b></p>"),
         {{"  a  ", 0}, {" ", RT_BOLD}}},
        {"newlines in text", body("<p>a\nb\r\nc\rd</p>"), {{"a\nb\nc\nd", 0}}},
        {"entities and character references",
         body("<p>&amp;&lt;&gt;&apos;&quot;&#233;&#x263A;</p>"),
         {{"&<>'\"\xc3\xa9\xe2\x98\xba", 0}}},
        {"cdata, comments and instructions skipped",
         body("<!-- note --><p><?pi x?><![CDATA[<b>x</b>]]>y</p>"), {{"y", 0}}},
        {"namespace prefixes",
         "<x:body xmlns:x=\"http://www.w3.org/1999/xhtml\" xmlns:y=\"urn:y\"><x:p>"
         "<x:b>a</x:b><x:span y:style=\"color:#ff0000\">b</x:span></x:p></x:body>",
         {{"a", RT_BOLD}, {"b", color_of(0xff0000)}}},
        {"unknown elements pass their text", body("<p><blink><marquee>a</marquee></blink></p>"),
         {{"a", 0}}},
        {"text at the top level", "<body>a<p>b</p></body>", {{"a\nb", 0}}},
        {"empty document", "<body></body>", {}},
    };
}

TEST(RichTextParse, CasesAndRoundTrip)
{
    for (const ParseCase &c : parse_cases()) {
        Runs runs;
        ASSERT_TRUE(parse(c.rich.c_str(), &runs)) << c.name;
        EXPECT_EQ(describe(runs), describe(c.runs)) << c.name;

        /* Written back and read again: the same runs, or no rich text when
         * nothing is styled. */
        std::string again = write(runs);
        // Decides which outcome to expect from the writer. An empty run list counts as unstyled
        // too.
        bool styled = false;
        for (const auto &run : runs)
            styled = styled || run.second != 0;
        if (!styled) {
            EXPECT_EQ(again, "") << c.name;
            continue;
        }
        Runs reread;
        ASSERT_TRUE(parse(again.c_str(), &reread)) << c.name << ": " << again;
        // Compared with the runs of the first parse, so this checks that writing loses nothing;
        // the written text is added to the message.
        EXPECT_EQ(describe(reread), describe(runs)) << c.name << ": " << again;
    }
}

TEST(RichTextParse, RunsCoverTheTextWithoutGaps)
{
    /* Each run's pointer follows the previous run's end in one text. */
    struct Seen {
        // End of the previous run, null before the first one. It points into the parser's text, so
        // it is compared only while the parse is running.
        const char *next = nullptr;
        int calls = 0;
    } seen;
    // A lambda without captures converts to the plain function pointer the parser takes, so the
    // state travels through data.
    auto cb = [](const char *text, int64_t length, RtStyle, gpointer data) {
        Seen *s = (Seen *)data;
        if (s->next) {
            // On char pointers EXPECT_EQ compares addresses, not contents, which is what shows
            // that there is neither a gap nor an overlap.
            EXPECT_EQ(text, s->next);
        }
        s->next = text + length;
        s->calls++;
    };
    ASSERT_TRUE(richtext_parse(body("<p>a<b>b</b></p><p><i>c</i></p>").c_str(), cb, &seen));
    // The runs are "a", bold "b", the line break between the paragraphs, and italic "c". The break
    // has no style, so it joins neither neighbour.
    EXPECT_EQ(seen.calls, 4);
}

// The inputs break XML itself: an entity XML does not predefine, mismatched or unclosed tags, a
// second root, invalid UTF-8, a reference to character 0, text without an element.
TEST(RichTextParse, MalformedInputIsRefused)
{
    const char *cases[] = {
        nullptr,
        "",
        "<body><p>a&nbsp;b</p></body>",
        "<body><p>a</body>",
        "<body><p>a</q></body>",
        "<body><p>a</p></body><body>",
        "<body><p style=\"unterminated>a</p></body>",
        "<body><p>\xff\xfe</p></body>",
        "<body><p>&#0;</p></body>",
        "plain text",
    };
    for (const char *rich : cases) {
        int calls = 0;
        auto cb = [](const char *, int64_t, RtStyle, gpointer data) { (*(int *)data)++; };
        EXPECT_FALSE(richtext_parse(rich, cb, &calls)) << (rich ? rich : "(null)");
        // No run may be delivered even when good text precedes the fault, as the "a" before a
        // wrong end tag, so a caller has nothing to undo.
        EXPECT_EQ(calls, 0);
    }
}

TEST(RichTextParse, DeepNestingAndLongTextHoldUp)
{
    // Deep enough that a parser recursing once per element could run out of stack.
    constexpr int depth = 200000;
    std::string rich = "<body><p>";
    for (int i = 0; i < depth; i++)
        rich += i % 2 ? "<b>" : "<span style=\"font-size:300000pt;color:rgb(1e9,2,3)\">";
    rich += std::string(1 << 20, 'x');
    // Closes in reverse order with the same parity rule, since the tags must nest exactly.
    for (int i = depth - 1; i >= 0; i--)
        rich += i % 2 ? "</b>" : "</span>";
    rich += "</p></body>";
    Runs runs;
    ASSERT_TRUE(parse(rich.c_str(), &runs));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].first.size(), (size_t)1 << 20);
    // Only bold remains: 300000pt is out of range, and the exponent in rgb(1e9,2,3) makes the
    // colour invalid instead of being clamped.
    EXPECT_EQ(runs[0].second, RT_BOLD);
}

// Each line break ends a paragraph and an empty line is written as a paragraph with a br, so "b",
// two breaks and "c" make three paragraphs. Style declarations come in a fixed order, whatever
// order the flags were combined in.
TEST(RichTextWriter, Output)
{
    struct Case {
        const char *name;
        Runs runs;
        const char *inner; /* between the envelope's body tags; nullptr: no rich text */
    } cases[] = {
        {"nothing styled", {{"a\nb", 0}}, nullptr},
        {"empty", {}, nullptr},
        {"styled letter then a line break", {{"a\n", RT_BOLD}},
         "<p><span style=\"font-weight:bold;\">a</span></p><p><br/></p>"},
        {"every declaration in order",
         {{"x", RT_STRIKE | RT_UNDERLINE | RT_ITALIC | RT_BOLD | size_of(12) |
                    color_of(0xff0080)}},
         "<p><span style=\"font-weight:bold;font-style:italic;"
         "text-decoration:underline line-through;font-size:12pt;color:#ff0080;\">x</span></p>"},
        {"strike alone and colour black", {{"x", RT_STRIKE | color_of(0)}},
         "<p><span style=\"text-decoration:line-through;color:#000000;\">x</span></p>"},
        {"plain text beside styled, blank lines",
         {{"a", 0}, {"b\n\n", RT_ITALIC}, {"c", 0}},
         "<p>a<span style=\"font-style:italic;\">b</span></p><p><br/></p><p>c</p>"},
        {"leading line break", {{"\n", 0}, {"a", RT_BOLD}},
         "<p><br/></p><p><span style=\"font-weight:bold;\">a</span></p>"},
        {"escaped characters", {{"&<>'\"", RT_BOLD}},
         "<p><span style=\"font-weight:bold;\">&amp;&lt;&gt;&apos;&quot;</span></p>"},
    };
    for (const Case &c : cases) {
        std::string got = write(c.runs);
        if (!c.inner) {
            EXPECT_EQ(got, "") << c.name;
            continue;
        }
        EXPECT_EQ(got, std::string(ENVELOPE_HEAD) + c.inner + "</body>") << c.name;
        Runs reread;
        // Only parsing is checked, not equal runs: the break in a bold "a" plus line break is
        // written outside the span, so its style is not kept.
        ASSERT_TRUE(parse(got.c_str(), &reread)) << c.name;
    }
}

TEST(RichTextWriter, AppendEdges)
{
    // Finish and append must both accept a null writer.
    EXPECT_EQ(richtext_writer_finish(nullptr), nullptr);
    richtext_writer_append(nullptr, "a", -1, RT_BOLD);

    RichTextWriter *writer = richtext_writer_new();
    richtext_writer_append(writer, nullptr, -1, RT_BOLD);
    richtext_writer_append(writer, "ignored", 0, RT_BOLD);
    // Length -1 means up to the NUL, so "cd" is not taken; the explicit length 1 below takes just
    // "x" of "xyz".
    richtext_writer_append(writer, "ab\0cd", -1, RT_ITALIC);
    richtext_writer_append(writer, "xyz", 1, RT_BOLD);
    g_autofree char *rich = richtext_writer_finish(writer);
    ASSERT_NE(rich, nullptr);
    Runs runs;
    ASSERT_TRUE(parse(rich, &runs));
    // Exactly two runs also proves that the null text and the zero length left nothing behind.
    EXPECT_EQ(describe(runs), describe({{"ab", RT_ITALIC}, {"x", RT_BOLD}}));
}

/* ---- layout ---- */

struct AttrSeen {
    PangoAttrType type;
    // Byte offsets into the layout's UTF-8 text, not character counts; the end is exclusive.
    guint start, end;
    double value; /* scale, weight, style, underline, strikethrough or packed colour */
};

std::vector<AttrSeen> layout_attrs(PangoLayout *layout)
{
    std::vector<AttrSeen> out;
    // Borrowed from the layout and not freed here; it is null when no attributes are set.
    PangoAttrList *list = pango_layout_get_attributes(layout);
    if (!list)
        return out;
    // Returns a new list of copied attributes, so both the list and its elements are freed below.
    GSList *attrs = pango_attr_list_get_attributes(list);
    for (GSList *l = attrs; l; l = l->next) {
        PangoAttribute *a = (PangoAttribute *)l->data;
        double value = 0;
        // The attribute type decides which struct the pointer may be cast to. The default suits
        // integer attributes such as weight or underline; a type with another payload needs its
        // own case.
        switch (a->klass->type) {
        case PANGO_ATTR_SCALE:
            value = ((PangoAttrFloat *)a)->value;
            break;
        case PANGO_ATTR_FOREGROUND: {
            PangoColor c = ((PangoAttrColor *)a)->color;
            // Pango channels have 16 bits. Dividing by 257 gives back the 8-bit value: 0x10 is
            // stored as 0x1010, and 0x1010 / 257 = 0x10.
            value = (double)(((c.red / 257) << 16) | ((c.green / 257) << 8) | (c.blue / 257));
            break;
        }
        default:
            value = ((PangoAttrInt *)a)->value;
        }
        out.push_back({a->klass->type, a->start_index, a->end_index, value});
    }
    g_slist_free_full(attrs, (GDestroyNotify)pango_attribute_destroy);
    return out;
}

TEST(RichTextLayout, AttributesFollowTheRuns)
{
    PangoFontMap *map = pango_cairo_font_map_get_default();
    PangoContext *context = pango_font_map_create_context(map);
    g_autoptr(PangoLayout) layout = pango_layout_new(context);
    // The layout holds its own reference to the context, so ours can go now.
    g_object_unref(context);

    std::string rich = body("<p><b>ab</b><span style=\"font-size:20pt;color:#102030;"
                            "font-style:italic;text-decoration:underline line-through\">"
                            "\xc3\xa9</span>c</p>");
    richtext_layout_set(layout, rich.c_str(), "plain");
    // The literal is split because a hex escape takes every hex digit that follows, and "c" is
    // one. The accented letter is two bytes, hence the range 2 to 4 below.
    EXPECT_STREQ(pango_layout_get_text(layout), "ab\xc3\xa9" "c");
    std::vector<AttrSeen> attrs = layout_attrs(layout);
    // The scale is relative to the 10 pt base, so 20pt gives 2.0. The final "c" has no style and
    // gets no attribute.
    struct Want {
        PangoAttrType type;
        guint start, end;
        double value;
    } want[] = {
        {PANGO_ATTR_WEIGHT, 0, 2, PANGO_WEIGHT_BOLD},
        {PANGO_ATTR_SCALE, 2, 4, 2.0},
        {PANGO_ATTR_FOREGROUND, 2, 4, 0x102030},
        {PANGO_ATTR_STYLE, 2, 4, PANGO_STYLE_ITALIC},
        {PANGO_ATTR_UNDERLINE, 2, 4, PANGO_UNDERLINE_SINGLE},
        {PANGO_ATTR_STRIKETHROUGH, 2, 4, 1},
    };
    // Equal counts together with the search below rule out extra attributes without fixing their
    // order.
    ASSERT_EQ(attrs.size(), G_N_ELEMENTS(want));
    for (const Want &w : want) {
        bool found = false;
        for (const AttrSeen &a : attrs)
            found = found || (a.type == w.type && a.start == w.start && a.end == w.end &&
                              a.value == w.value);
        EXPECT_TRUE(found) << "attribute type " << w.type << " over " << w.start << ".." << w.end;
    }

    /* Rich text that does not parse, and none at all: the plain text bare. */
    richtext_layout_set(layout, body("<p>&nbsp;</p>").c_str(), "plain");
    EXPECT_STREQ(pango_layout_get_text(layout), "plain");
    // The same layout had six attributes from the call before, so this also shows that they are
    // removed.
    EXPECT_TRUE(layout_attrs(layout).empty());
    richtext_layout_set(layout, nullptr, nullptr);
    EXPECT_STREQ(pango_layout_get_text(layout), "");
    EXPECT_TRUE(layout_attrs(layout).empty());
}

TEST(RichTextLayout, ScaleByTen)
{
    // Checked at compile time, so the function has to stay constexpr; 1.5 is exact in binary,
    // which allows ==.
    static_assert(rt_scale_by_ten(1.5) == 15.0);
    // 4/3 is not exact in binary, so the comparison allows for a few units of rounding.
    EXPECT_DOUBLE_EQ(rt_scale_by_ten(4.0 / 3.0), 40.0 / 3.0);
}

} // namespace

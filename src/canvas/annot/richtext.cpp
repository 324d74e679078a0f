/*
 * Converts rich text between XHTML-like markup and runs of characters that share one packed
 * RtStyle value. Parsing feeds GMarkup callbacks that keep a stack of inherited styles and gather
 * text and runs in one ParseState; the runs go to the caller's function only after the whole input
 * has parsed. The writer works the other way, turning appended spans into one paragraph per line.
 * Create it, append in text order, then finish it once, which frees it. The layout part uses the
 * parser to fill a PangoLayout and falls back to plain text when parsing fails.
 */
#include "canvas/annot/richtext.h"

#include <string.h>

/* ---- parsing ---- */

namespace {

// Shared by the GMarkup callbacks for the length of one parse. Line breaks are the delicate part:
// they depend on has_content and pending_newline together, so change the two as a pair.
struct ParseState {
    GString *text;
    // Runs hold byte offsets into text, not pointers, because the string may move in memory as it
    // grows.
    GArray *runs;   /* RichTextRun */
    GArray *styles; /* RtStyle, one per open element */
    int32_t depth;  /* open elements other than html and body */
    // Set once the current paragraph has text or a line break. The next paragraph start then adds
    // the newline that separates the two, so the first paragraph gets none before it.
    int32_t has_content;
    // A line break that has been read but not yet written. It is written when more content follows
    // and dropped when the paragraph ends, so "<p>a<br/></p><p>b</p>" gives "a\nb", with one
    // newline.
    int32_t pending_newline;
};

/* A name without its namespace prefix. */
const char *local_name(const char *name)
{
    const char *colon = strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool is_root(const char *name)
{
    return strcmp(name, "html") == 0 || strcmp(name, "body") == 0;
}

bool is_paragraph(const char *name)
{
    return strcmp(name, "p") == 0 || strcmp(name, "div") == 0;
}

// An element starts from the style of its parent, which is the top of the stack; outside all
// elements the style is 0.
RtStyle top_style(const ParseState *st)
{
    return st->styles->len ? g_array_index(st->styles, RtStyle, st->styles->len - 1) : 0;
}

// Extends the last run when the style is the same and the bytes adjoin, so "a<span>b</span>"
// reaches the caller as one run of two bytes rather than two runs.
void append_styled(ParseState *st, const char *text, gsize length, RtStyle style)
{
    if (length == 0)
        return;
    int64_t old_len = (int64_t)st->text->len;
    g_string_append_len(st->text, text, (gssize)length);
    if (st->runs->len) {
        RichTextRun &last = g_array_index(st->runs, RichTextRun, st->runs->len - 1);
        if (last.style == style && last.offset + last.length == old_len) {
            last.length += (int64_t)length;
            return;
        }
    }
    RichTextRun run = {old_len, (int64_t)length, style};
    g_array_append_val(st->runs, run);
}

void settle_pending_newline(ParseState *st)
{
    if (st->pending_newline) {
        st->pending_newline = 0;
        append_styled(st, "\n", 1, 0);
    }
}

// Empty text returns before the pending newline is settled; otherwise an empty piece at the end of
// a paragraph would turn its final break into a real newline.
void emit_text(ParseState *st, const char *text, gsize length)
{
    if (length == 0)
        return;
    settle_pending_newline(st);
    append_styled(st, text, length, top_style(st));
    st->has_content = 1;
}

/* A plain decimal number (digits with an optional fraction) at *p, without
 * sign, exponent or locale; *p moves past it. */
bool parse_decimal(const char **p, double *out)
{
    const char *s = *p;
    double value = 0;
    bool digits = false;
    while (g_ascii_isdigit(*s)) {
        value = value * 10 + (*s - '0');
        digits = true;
        s++;
    }
    if (*s == '.') {
        s++;
        double scale = 0.1;
        while (g_ascii_isdigit(*s)) {
            value += (*s - '0') * scale;
            scale /= 10;
            digits = true;
            s++;
        }
    }
    // Failure leaves *p where it was, so the caller can still look at the value from its start. A
    // lone "." has no digits and fails.
    if (!digits)
        return false;
    *p = s;
    *out = value;
    return true;
}

void skip_spaces(const char **p)
{
    while (**p == ' ')
        (*p)++;
}

/* A font size in points from "N", "Npt" or "Npx" (spaces allowed before the
 * unit), rounded; 0 when the form is not one of these or the number is not
 * above 0. */
int64_t parse_font_size(const char *value)
{
    const char *p = value;
    double number;
    if (!parse_decimal(&p, &number) || !(number > 0))
        return 0;
    skip_spaces(&p);
    // CSS has 96 pixels and 72 points to the inch, so "16px" becomes 12 points.
    if (strcmp(p, "px") == 0)
        number *= 0.75;
    else if (*p && strcmp(p, "pt") != 0)
        return 0;
    // The limit also keeps a very long digit string, which can grow to infinity, away from the
    // integer cast below.
    if (number >= 1000)
        return 0;
    return (int64_t)(number + 0.5);
}

/* A colour as 0xRRGGBB from "#rrggbb", "#rgb" or "rgb(r, g, b)" with numbers
 * or percentages; false for any other form. */
bool parse_color(const char *value, uint32_t *out)
{
    size_t len = strlen(value);
    if (value[0] == '#' && (len == 7 || len == 4)) {
        uint32_t rgb = 0;
        for (size_t i = 1; i < len; i++) {
            int32_t digit = g_ascii_xdigit_value(value[i]);
            if (digit < 0)
                return false;
            // Each digit of the short form is doubled by the factor 0x11: "#f80" gives ff, 88 and
            // 00, the same as "#ff8800".
            rgb = len == 7 ? (rgb << 4) | (uint32_t)digit
                           : (rgb << 8) | (uint32_t)(digit * 0x11);
        }
        *out = rgb;
        return true;
    }
    if (strncmp(value, "rgb(", 4) != 0)
        return false;
    const char *p = value + 4;
    uint32_t rgb = 0;
    for (int i = 0; i < 3; i++) {
        skip_spaces(&p);
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            p++;
        double number;
        if (!parse_decimal(&p, &number))
            return false;
        skip_spaces(&p);
        if (*p == '%') {
            number = number * 255 / 100;
            p++;
            skip_spaces(&p);
        }
        if (negative)
            number = -number;
        // Adding 0.5 makes the later cast round, and the clamp keeps each channel within its eight
        // bits: 50% is 127.5 and becomes 128, 300 becomes 255 and -5 becomes 0.
        number = CLAMP(number + 0.5, 0.0, 255.0);
        rgb = (rgb << 8) | (uint32_t)number;
        if (*p != (i < 2 ? ',' : ')'))
            return false;
        p++;
    }
    if (*p)
        return false;
    *out = rgb;
    return true;
}

RtStyle with_flag(RtStyle style, RtStyle flag, bool on)
{
    return on ? style | flag : style & ~flag;
}

// Returns the style with one declaration applied. Unknown properties, and sizes or colours that
// don't parse, leave the inherited style alone, whereas an unknown weight or font style clears its
// flag. Both strings must already be trimmed and in lower case, as the comparisons are exact.
RtStyle apply_declaration(RtStyle style, const char *property, const char *value)
{
    if (strcmp(property, "font-weight") == 0) {
        bool bold = strcmp(value, "bold") == 0 || strcmp(value, "bolder") == 0;
        const char *p = value;
        double weight;
        // The whole value must be a number for this test, so "600" is bold and "500" is not; words
        // such as "normal" leave bold false and switch off an inherited weight.
        if (!bold && parse_decimal(&p, &weight) && *p == '\0')
            bold = weight > 599;
        return with_flag(style, RT_BOLD, bold);
    }
    if (strcmp(property, "font-style") == 0)
        return with_flag(style, RT_ITALIC,
                         strcmp(value, "italic") == 0 || strcmp(value, "oblique") == 0);
    if (strcmp(property, "text-decoration") == 0 ||
        strcmp(property, "text-decoration-line") == 0) {
        // Both flags are set from the one value, so "none" clears them both and "underline" alone
        // removes an inherited strike.
        style = with_flag(style, RT_UNDERLINE, strstr(value, "underline") != nullptr);
        return with_flag(style, RT_STRIKE, strstr(value, "line-through") != nullptr);
    }
    if (strcmp(property, "font-size") == 0) {
        int64_t size = parse_font_size(value);
        if (size >= 1 && size <= 255) {
            // The default size is kept as an empty size field. Text that names the default size
            // therefore has the same style as text that names none, and the two can share a run.
            style &= ~RT_SIZE_MASK;
            if (size != RT_DEFAULT_SIZE)
                style |= (RtStyle)size << RT_SIZE_SHIFT;
        }
        return style;
    }
    if (strcmp(property, "color") == 0) {
        uint32_t rgb;
        if (parse_color(value, &rgb))
            style = (style & ~RT_COLOR_MASK) | ((RtStyle)rgb << RT_COLOR_SHIFT) | RT_COLOR_SET;
        return style;
    }
    return style;
}

// Declarations apply from left to right, so a later one overrides an earlier one for the same
// property. Pieces without a colon, such as the empty one after a final ";", are skipped.
RtStyle apply_style_attribute(RtStyle style, const char *css)
{
    g_auto(GStrv) declarations = g_strsplit(css, ";", -1);
    for (char **d = declarations; *d; d++) {
        char *colon = strchr(*d, ':');
        if (!colon)
            continue;
        *colon = '\0';
        g_autofree char *property = g_ascii_strdown(*d, -1);
        g_autofree char *value = g_ascii_strdown(colon + 1, -1);
        g_strstrip(property);
        g_strstrip(value);
        style = apply_declaration(style, property, value);
    }
    return style;
}

void on_start(GMarkupParseContext *, const char *element, const char **names,
              const char **values, gpointer data, GError **)
{
    ParseState *st = (ParseState *)data;
    const char *name = local_name(element);
    RtStyle style = top_style(st);
    if (strcmp(name, "b") == 0 || strcmp(name, "strong") == 0)
        style |= RT_BOLD;
    else if (strcmp(name, "i") == 0 || strcmp(name, "em") == 0)
        style |= RT_ITALIC;
    else if (strcmp(name, "u") == 0)
        style |= RT_UNDERLINE;
    else if (strcmp(name, "s") == 0 || strcmp(name, "strike") == 0 || strcmp(name, "del") == 0)
        style |= RT_STRIKE;
    // The style attribute is applied after the element's own meaning and so wins over it: <b
    // style="font-weight:normal"> is not bold.
    for (int i = 0; names[i]; i++)
        if (strcmp(local_name(names[i]), "style") == 0)
            style = apply_style_attribute(style, values[i]);
    // Pushed for each element, including html, body and br, because on_end pops one entry for each
    // without looking at the name.
    g_array_append_val(st->styles, style);
    if (!is_root(name) && st->depth < G_MAXINT32)
        st->depth++;

    if (is_paragraph(name)) {
        st->pending_newline = 0;
        if (st->has_content)
            append_styled(st, "\n", 1, 0);
        st->has_content = 0;
    } else if (strcmp(name, "br") == 0) {
        // A second break in a row makes the first one real: "a<br/><br/>b" writes one newline here
        // and the other when "b" arrives. Counting the break as content lets "<p><br/></p>" stand
        // for an empty line.
        settle_pending_newline(st);
        st->has_content = 1;
        st->pending_newline = 1;
    }
}

void on_end(GMarkupParseContext *, const char *element, gpointer data, GError **)
{
    ParseState *st = (ParseState *)data;
    const char *name = local_name(element);
    if (st->styles->len)
        g_array_set_size(st->styles, st->styles->len - 1);
    if (!is_root(name) && st->depth > 0)
        st->depth--;
    // Drops a break that ends the paragraph, since the next paragraph start adds the separating
    // newline itself.
    if (is_paragraph(name))
        st->pending_newline = 0;
}

bool only_ascii_space(const char *text, gsize length)
{
    for (gsize i = 0; i < length; i++)
        if (!g_ascii_isspace(text[i]))
            return false;
    return true;
}

void on_text(GMarkupParseContext *, const char *text, gsize length, gpointer data, GError **)
{
    ParseState *st = (ParseState *)data;
    // Drops the white space that lays out the markup directly under html or body; spaces inside
    // any other element are kept as text.
    if (length == 0 || (st->depth == 0 && only_ascii_space(text, length)))
        return;
    gsize start = 0;
    for (gsize i = 0; i < length; i++) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        // A line end within the text acts like a br element: the piece before it is written, and
        // the break then waits for more content. "\r\n" counts as one break.
        emit_text(st, text + start, i - start);
        settle_pending_newline(st);
        st->has_content = 1;
        st->pending_newline = 1;
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n')
            i++;
        start = i + 1;
    }
    emit_text(st, text + start, length - start);
}

} // namespace

// Returns FALSE for null, empty or malformed input, and func is then not called at all, so the
// caller needs no clean-up of partial results. A well-formed document without text returns TRUE
// with no calls. A null func just checks that the input parses.
gboolean richtext_parse(const char *rich, RichTextRunFunc func, gpointer user_data)
{
    if (!rich || !*rich)
        return FALSE;
    static const GMarkupParser parser = {on_start, on_end, on_text, nullptr, nullptr};
    ParseState st = {};
    g_autoptr(GString) text = g_string_new(nullptr);
    g_autoptr(GArray) runs = g_array_new(FALSE, FALSE, sizeof(RichTextRun));
    g_autoptr(GArray) styles = g_array_new(FALSE, FALSE, sizeof(RtStyle));
    st.text = text;
    st.runs = runs;
    st.styles = styles;
    g_autoptr(GMarkupParseContext) context =
        g_markup_parse_context_new(&parser, (GMarkupParseFlags)0, &st, nullptr);
    if (!g_markup_parse_context_parse(context, rich, -1, nullptr) ||
        !g_markup_parse_context_end_parse(context, nullptr))
        return FALSE;
    if (func)
        for (guint i = 0; i < runs->len; i++) {
            const RichTextRun &run = g_array_index(runs, RichTextRun, i);
            // The text passed on is a slice of the shared buffer: it is not ended by a NUL at
            // run.length, and it is freed when this function returns, so func must copy what it
            // keeps.
            func(text->str + run.offset, run.length, run.style, user_data);
        }
    return TRUE;
}

/* ---- writing ---- */

struct RichTextWriter {
    GString *out;
    // Set once a span with a non-zero style is written; it decides whether finish returns markup
    // or nullptr.
    int32_t styled;
    int32_t paragraph_open;
    int32_t paragraph_has_content;
};

namespace {

void writer_open_paragraph(RichTextWriter *w)
{
    if (!w->paragraph_open) {
        g_string_append(w->out, "<p>");
        w->paragraph_open = 1;
        w->paragraph_has_content = 0;
    }
}

// Opens a paragraph first if none is open, so an empty line is written as "<p><br/></p>", which
// on_start and on_end read back as an empty line.
void writer_close_paragraph(RichTextWriter *w)
{
    writer_open_paragraph(w);
    if (!w->paragraph_has_content)
        g_string_append(w->out, "<br/>");
    g_string_append(w->out, "</p>");
    w->paragraph_open = 0;
}

// Writes one piece of a line, which must hold no newline. The declarations used here are ones
// apply_declaration understands, so the style can be read back.
void writer_span(RichTextWriter *w, const char *text, gsize length, RtStyle style)
{
    writer_open_paragraph(w);
    w->paragraph_has_content = 1;
    g_autofree char *escaped = g_markup_escape_text(text, (gssize)length);
    if (style == 0) {
        g_string_append(w->out, escaped);
        return;
    }
    w->styled = 1;
    g_string_append(w->out, "<span style=\"");
    if (style & RT_BOLD)
        g_string_append(w->out, "font-weight:bold;");
    if (style & RT_ITALIC)
        g_string_append(w->out, "font-style:italic;");
    if (style & (RT_UNDERLINE | RT_STRIKE)) {
        g_string_append(w->out, "text-decoration:");
        if (style & RT_UNDERLINE)
            g_string_append(w->out, "underline");
        if ((style & RT_UNDERLINE) && (style & RT_STRIKE))
            g_string_append_c(w->out, ' ');
        if (style & RT_STRIKE)
            g_string_append(w->out, "line-through");
        g_string_append_c(w->out, ';');
    }
    if (rt_style_size(style))
        g_string_append_printf(w->out, "font-size:%dpt;", rt_style_size(style));
    if (style & RT_COLOR_SET)
        g_string_append_printf(w->out, "color:#%06x;", rt_style_color(style));
    g_string_append(w->out, "\">");
    g_string_append(w->out, escaped);
    g_string_append(w->out, "</span>");
}

} // namespace

RichTextWriter *richtext_writer_new(void)
{
    RichTextWriter *w = g_new0(RichTextWriter, 1);
    w->out = g_string_new(nullptr);
    return w;
}

// A negative length means that text ends with a NUL. Each newline closes a paragraph, and the open
// paragraph carries over between calls: "a" in bold followed by "b\n" in plain makes a single
// paragraph with two pieces. The style of a newline itself is not kept.
void richtext_writer_append(RichTextWriter *w, const char *text, gssize length, RtStyle style)
{
    if (!w || !text || length == 0)
        return;
    size_t len = length < 0 ? strlen(text) : (size_t)length;
    const char *end = text + len;
    const char *piece = text;
    while (piece < end) {
        const char *nl = (const char *)memchr(piece, '\n', (size_t)(end - piece));
        const char *stop = nl ? nl : end;
        if (stop > piece)
            writer_span(w, piece, (gsize)(stop - piece), style);
        if (!nl)
            break;
        writer_close_paragraph(w);
        piece = nl + 1;
    }
}

// Frees the writer in either case, so it must not be used afterwards. Returns nullptr when no text
// had a style; otherwise the caller owns the string and releases it with g_free.
char *richtext_writer_finish(RichTextWriter *w)
{
    if (!w)
        return nullptr;
    char *result = nullptr;
    if (w->styled) {
        // Closes the last line even if it is empty, so a styled "a\n" ends in "<p><br/></p>" and
        // keeps its final newline when parsed.
        writer_close_paragraph(w);
        result = g_strconcat("<?xml version=\"1.0\"?>"
                             "<body xmlns=\"http://www.w3.org/1999/xhtml\" "
                             "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
                             "xfa:spec=\"2.0.2\">",
                             w->out->str, "</body>", nullptr);
    }
    g_string_free(w->out, TRUE);
    g_free(w);
    return result;
}

/* ---- layout ---- */

namespace {

struct LayoutBuild {
    GString *text;
    PangoAttrList *attrs;
};

// The indexes are byte positions, as Pango expects, and the list takes ownership of the attribute.
void layout_insert(LayoutBuild *b, PangoAttribute *attr, guint start, guint end)
{
    attr->start_index = start;
    attr->end_index = end;
    pango_attr_list_insert(b->attrs, attr);
}

// Appends the run to the layout's text and covers exactly those bytes with its attributes.
// Positions come from the string's length before and after the append, so runs must arrive in text
// order.
void layout_run_cb(const char *text, int64_t length, RtStyle style, gpointer data)
{
    LayoutBuild *b = (LayoutBuild *)data;
    guint start = (guint)b->text->len;
    g_string_append_len(b->text, text, (gssize)length);
    guint end = (guint)b->text->len;
    if (style == 0)
        return;
    // The size is set as a scale of the layout's own font rather than in points, so a run at twice
    // the default size gets 2.0 and follows whatever font size the layout has.
    if (rt_style_size(style))
        layout_insert(b, pango_attr_scale_new(rt_style_size(style) / (double)RT_DEFAULT_SIZE),
                      start, end);
    if (style & RT_COLOR_SET) {
        uint32_t rgb = rt_style_color(style);
        // Pango colours have 16 bits per channel; the factor 257 maps 0xff to 65535 exactly and 0
        // to 0.
        layout_insert(b,
                      pango_attr_foreground_new((guint16)(((rgb >> 16) & 0xff) * 257),
                                                (guint16)(((rgb >> 8) & 0xff) * 257),
                                                (guint16)((rgb & 0xff) * 257)),
                      start, end);
    }
    if (style & RT_BOLD)
        layout_insert(b, pango_attr_weight_new(PANGO_WEIGHT_BOLD), start, end);
    if (style & RT_ITALIC)
        layout_insert(b, pango_attr_style_new(PANGO_STYLE_ITALIC), start, end);
    if (style & RT_UNDERLINE)
        layout_insert(b, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
    if (style & RT_STRIKE)
        layout_insert(b, pango_attr_strikethrough_new(TRUE), start, end);
}

} // namespace

// Shows rich when it parses, else plain, with null plain shown as empty text. Both branches set
// text and attributes together, so a layout that is used again keeps no styling from its former
// text.
void richtext_layout_set(PangoLayout *layout, const char *rich, const char *plain)
{
    if (!layout)
        return;
    g_autoptr(GString) text = g_string_new(nullptr);
    PangoAttrList *attrs = pango_attr_list_new();
    LayoutBuild build = {text, attrs};
    if (richtext_parse(rich, layout_run_cb, &build)) {
        pango_layout_set_text(layout, text->str, (int)text->len);
        pango_layout_set_attributes(layout, attrs);
    } else {
        pango_layout_set_text(layout, plain ? plain : "", -1);
        pango_layout_set_attributes(layout, nullptr);
    }
    // The layout holds its own reference to the list, so the one made here is released on both
    // paths.
    pango_attr_list_unref(attrs);
}

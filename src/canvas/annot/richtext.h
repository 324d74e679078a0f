/* The rich text of free-text annotations: the XHTML a PDF stores, parsed to
 * plain text and styled runs, written back from styled text, and set on a
 * Pango layout for drawing. Pure functions without state between calls;
 * main thread. */
#pragma once

#include <glib.h>
#include <pango/pango.h>
#include <stdint.h>

/* A packed text style; bits not listed are 0. Style 0 is plain text in the
 * box's font, size and colour. */
using RtStyle = uint64_t;

constexpr RtStyle RT_BOLD = 1u << 0;
constexpr RtStyle RT_ITALIC = 1u << 1;
constexpr RtStyle RT_UNDERLINE = 1u << 2;
constexpr RtStyle RT_STRIKE = 1u << 3;
constexpr RtStyle RT_FORMAT_MASK = RT_BOLD | RT_ITALIC | RT_UNDERLINE | RT_STRIKE;
/* Font size in points, 1..255; 0 is the box's default (10 points, which is
 * always stored as 0). */
constexpr int RT_SIZE_SHIFT = 8;
constexpr RtStyle RT_SIZE_MASK = (RtStyle)0xff << RT_SIZE_SHIFT;
/* Text colour 0xRRGGBB, valid while RT_COLOR_SET is set; otherwise the box's
 * colour applies. */
constexpr int RT_COLOR_SHIFT = 16;
constexpr RtStyle RT_COLOR_MASK = (RtStyle)0xffffff << RT_COLOR_SHIFT;
constexpr RtStyle RT_COLOR_SET = (RtStyle)1 << 40;

/* The free text's default size in points. */
constexpr int RT_DEFAULT_SIZE = 10;

constexpr int32_t rt_style_size(RtStyle style)
{
    return (int32_t)((style & RT_SIZE_MASK) >> RT_SIZE_SHIFT);
}

constexpr uint32_t rt_style_color(RtStyle style)
{
    return (uint32_t)((style & RT_COLOR_MASK) >> RT_COLOR_SHIFT);
}

/* One piece of parsed text in one style: byte offset and length in the
 * UTF-8 plain text. Runs follow one another without gaps. */
struct RichTextRun {
    int64_t offset;
    int64_t length;
    RtStyle style;
};

/* Called once per run in text order: the run's first byte inside the parsed
 * text (valid only during the call, not terminated) and its byte length. */
using RichTextRunFunc = void (*)(const char *text, int64_t length, RtStyle style,
                                 gpointer user_data);

/* Parses rich text. On success calls func for every run and answers TRUE;
 * for no input or input that is not well-formed answers FALSE and calls
 * nothing. */
gboolean richtext_parse(const char *rich, RichTextRunFunc func, gpointer user_data);

struct RichTextWriter;

RichTextWriter *richtext_writer_new(void);
/* Appends UTF-8 text in one style; length -1 is up to the terminating zero.
 * Nothing for no writer, no text or length 0. */
void richtext_writer_append(RichTextWriter *writer, const char *text, gssize length,
                            RtStyle style);
/* The XHTML document when any appended text was styled, else nullptr (the
 * plain contents are then all there is). Frees the writer in both cases. */
char *richtext_writer_finish(RichTextWriter *writer);

/* Sets the layout's text and attributes from the rich text when it parses,
 * else the plain text (empty when none) without attributes. The caller has
 * set the layout's font (the box default size), width and wrapping. */
void richtext_layout_set(PangoLayout *layout, const char *rich, const char *plain);

/* The pixel size of the free-text default font (10 points) at view scale x. */
constexpr double rt_scale_by_ten(double x)
{
    return RT_DEFAULT_SIZE * x;
}

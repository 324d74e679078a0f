/* The rich-text editor of free texts: a GtkTextView made to edit styled text
 * with text tags (bold, italic, underline, strike-through, size, colour), a
 * "fmt" action group with shortcuts, a context popover with clipboard
 * commands, format toggles and font-size and colour pages, and a pending
 * style at the cursor for size and colour. It keeps its state as object data
 * on the view, its buffer and its tags. Main thread only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/annot/richtext.h"

/* One format toggle: its style bit, tag, action, label (untranslated),
 * accelerator, shortcut hint and icon. */
struct RtFormat {
    RtStyle mask;
    const char *tag;
    const char *action;
    const char *label;
    const char *accel;
    const char *hint;
    const char *icon;
};

constexpr int32_t RT_FORMAT_COUNT = 4;
extern const RtFormat rt_formats[RT_FORMAT_COUNT];

/* The sizes in points the font-size page offers. */
constexpr int32_t RT_FONT_SIZE_COUNT = 15;
extern const int32_t rt_font_sizes[RT_FONT_SIZE_COUNT];

/* One colour of the palette: its name (shown untranslated), components and
 * packed 0xRRGGBB value. */
struct RtSwatch {
    const char *name;
    double r, g, b;
    uint32_t packed;
};

constexpr int32_t RT_PALETTE_COUNT = 8;
extern const RtSwatch rt_palette[RT_PALETTE_COUNT];

/* Makes the text view a rich-text editor: tags, actions, shortcuts, the
 * context popover's triggers and the buffer's handlers. */
void rtedit_attach(GtkTextView *view);
/* Fills the buffer from the rich text when it parses, else from the plain
 * text (empty when none); the cursor goes to the start. */
void rtedit_load(GtkTextView *view, const char *rich, const char *plain);
/* The buffer as rich text, or nullptr when nothing in it is styled. */
char *rtedit_serialize(GtkTextView *view);
/* The editor's base font (size in pixels) and the box colour. */
void rtedit_set_base_style(GtkTextView *view, double size_px, double r, double g, double b);

RtStyle rtedit_style_at_iter(GtkTextBuffer *buffer, const GtkTextIter *iter);
/* Replaces every tag of the range with the tags of style. */
void rtedit_apply_style_range(GtkTextBuffer *buffer, const GtkTextIter *start,
                              const GtkTextIter *end, RtStyle style);
/* A size or colour change: on the selection, the tags carrying key give way
 * to tag (none: the box default); without one, the pending style at the
 * cursor takes value in the bits of mask. */
void rtedit_apply_attr(GtkTextView *view, const char *key, RtStyle mask, RtStyle value,
                       GtkTextTag *tag);
/* The buffer's tag for a size in points or a packed colour, made on first
 * use. */
GtkTextTag *rtedit_size_tag(GtkTextBuffer *buffer, int32_t size);
GtkTextTag *rtedit_color_tag(GtkTextBuffer *buffer, uint32_t rgb);
/* Components of 0..1 packed as 0xRRGGBB. */
uint32_t rt_rgb_pack(double r, double g, double b);

/* Brings the states of the "fmt" actions up to date with the selection or
 * the cursor. */
void rtedit_sync_actions(GtkTextView *view);

/* Opens the context popover pointing at (x, y) of the view's widget
 * coordinates. */
void rtmenu_popup(GtkTextView *view, double x, double y);

/* The symbolic icon of an icon name of the program's bundle ("-symbolic" is
 * added). */
GtkWidget *symbolic_image_new(const char *name);

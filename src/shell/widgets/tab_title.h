/* TabTitle: the title of a tab chip. It shows the full file name when it fits,
 * otherwise a shortened name (extension removed) that gives way in the
 * middle, keeping its start and its end.
 * The caller keeps the full label and changes the title by setting its text;
 * the short label follows by itself. */
#pragma once

#include <gtk/gtk.h>
#include <stddef.h>

G_BEGIN_DECLS

#define TAB_TYPE_TITLE (tab_title_get_type())
G_DECLARE_FINAL_TYPE(TabTitle, tab_title, TAB, TITLE, GtkWidget)

/* A new title showing text; *out_full_label (when not nullptr) receives the full
 * label, owned by the title. */
GtkWidget *tab_title_new(const char *text, GtkWidget **out_full_label);

G_END_DECLS

/* The unsaved-changes marker that may open a title. */
#define TAB_TITLE_MARKER "\xe2\x97\x8f " /* "● " */

/* Byte length of the short text of a title: the text without a short ASCII
 * extension (1 to 8 letters, digits, "_" or "-" after the last dot), or the
 * whole length when there is none. A leading marker is kept. */
size_t tab_title_short_length(const char *text);
/* The short text itself (g_free). */
char *tab_title_short_text(const char *text);

/* How many characters of the short text a title keeps however narrow the
 * tab strip: fewer say too little to tell tabs apart, and the strip
 * scrolls instead. */
constexpr int TAB_TITLE_MIN_CHARS = 10;
/* The narrowest text a title shows for text: its short text when that has at
 * most TAB_TITLE_MIN_CHARS characters, else its first and last ones with "…"
 * between them (TAB_TITLE_MIN_CHARS in all); a leading marker is kept and not
 * counted (g_free). */
char *tab_title_min_text(const char *text);

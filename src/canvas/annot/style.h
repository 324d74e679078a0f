/* The current colour and line width of the annotation tools, carried to the
 * selected items and taken from the primary one. Main thread only (the
 * width table lookups are pure). */
#pragma once

#include <stdint.h>

struct DocView;

/* The line widths a tool draws with, in page points, by width index. */
constexpr double ANNOT_LINE_WIDTHS[] = {0.5, 1.0, 1.5, 2.5, 4.0};
constexpr int32_t ANNOT_LINE_WIDTH_COUNT = sizeof ANNOT_LINE_WIDTHS / sizeof *ANNOT_LINE_WIDTHS;
/* The width of a highlighter stroke, in page points. */
constexpr double ANNOT_HIGHLIGHTER_WIDTH = 10.0;

/* The width of the table entry at index; an index outside the table reads
 * as 1. */
double annot_line_width(int32_t width_index);
/* The index of the table entry nearest to width (the smaller width on a
 * tie). */
int32_t annot_width_index_for(double width);

/* With the select tool: the selected items take the current colour (with
 * colour) and line width (with width; strokes that are not highlighter
 * strokes and markup that is not a highlight), as one undo step recorded
 * before the first change. */
void annot_apply_style(DocView *view, bool colour, bool width);
/* With the select tool and a primary item: the current colour becomes the
 * item's and the width index the one nearest to its line width (strokes
 * that are not highlighter strokes, markup that is not a highlight). */
void annot_pick_style(DocView *view);
/* annot_apply_style for a loaded view whose document may be annotated. */
void docview_apply_style(DocView *view, bool colour, bool width);

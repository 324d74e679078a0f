/* The watermark writer: stamps a WatermarkSpec's text into a PDF page's
 * content. Worker thread only. */
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdint.h>

#include "worker/records.h"

/* Writes one line of watermark text at (x, y) of the watermark's own space. */
using WatermarkLineFn = void (*)(double x, double y, void *line_ctx);

/* Hooks of the optional watermark module that the worker calls. This edition
 * has no such module: watermark_draw_lines calls nothing and
 * watermark_page_in_range answers 0 for every page. */
/* Calls emit for each line of a multi-line watermark of text length length on
 * a page of width x height points. */
void watermark_draw_lines(const WatermarkSpec *spec, double length, double width, double height,
                          WatermarkLineFn emit, void *line_ctx);
/* Whether page_number (from 1) lies in the page-range text. */
int32_t watermark_page_in_range(const char *range, int32_t page_number);

/* Appends the watermark to the page's content (resources PVWmF, PVWmGS), the
 * old content wrapped in one q ... Q. Engine errors propagate to the caller. */
void watermark_apply(fz_context *ctx, pdf_document *doc, pdf_page *page,
                     const WatermarkSpec *spec);
/* The line writer watermark_apply hands to watermark_draw_lines. */
void watermark_emit_line(double x, double y, void *line_ctx);

/* The text as the bytes of a PDF string body: CP1252 (characters outside it
 * become "?", undecodable text is "?") with "(", ")" and "\" escaped. A new
 * string for g_free. */
char *watermark_pdf_text(const char *utf8);

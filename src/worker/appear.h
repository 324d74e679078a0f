/* Page-content writers and readers of annotation saving: the appearance
 * streams of text-markup annotations and the count of graphics-state levels a
 * page's content leaves open. Each takes the engine context it runs in
 * (the worker's). */
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdint.h>

#include "worker/records.h"

/* Builds and sets the normal appearance and /Rect of a text-markup
 * annotation from the item's rectangles (page space, y down). Any error is
 * swallowed: the annotation keeps the appearance the engine gave it. */
void appear_text_markup(fz_context *ctx, pdf_document *doc, pdf_page *page, pdf_annot *annot,
                        const MarkupItem *item);

/* Appends "x y op" with (x, y) transformed by m (single precision) and grows
 * box (x0, y0, x1, y1) to hold it; op is 'm' or 'l'. */
void appear_move_line(fz_context *ctx, fz_buffer *buf, fz_matrix m, double box[4], double x,
                      double y, char op);
/* Appends a cubic curve "x1 y1 x2 y2 x3 y3 c" through m, growing box. */
void appear_curve_to(fz_context *ctx, fz_buffer *buf, fz_matrix m, double box[4], double x1,
                     double y1, double x2, double y2, double x3, double y3);

/* A new content stream object of the document holding text (a new
 * reference). */
pdf_obj *appear_new_stream(fz_context *ctx, pdf_document *doc, const char *text);

/* The number of q operators that contents (a stream or an array of streams,
 * read as one) leaves open; 0 on any error. */
int32_t appear_unbalanced_q(fz_context *ctx, pdf_document *doc, pdf_page *page, pdf_obj *contents);

/* The open depth of a content pass: q adds one level, Q closes one when one
 * is open. */
void appear_on_save(int32_t *depth);
void appear_on_restore(int32_t *depth);

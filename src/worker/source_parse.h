/* The text of one edited PDF object read back into an engine object: exactly
 * one complete object and nothing after it. Kept apart from the handlers so
 * that it can be fuzzed on its own. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

/* Parses text (len bytes, not necessarily terminated) as one PDF object for
 * doc: a value of any type, or an indirect reference "num gen R". Comments
 * and white space may surround it; anything else after it raises, as does
 * text that holds no complete object. Returns a new reference. */
pdf_obj *source_parse_object(fz_context *ctx, pdf_document *doc, const char *text, size_t len);

/* Whether replacing an object whose value is old with value keeps what it
 * is: a dictionary stays a dictionary and an array an array; any other
 * value (a reference too) may take any form. */
bool source_edit_keeps_kind(fz_context *ctx, pdf_obj *old, pdf_obj *value);

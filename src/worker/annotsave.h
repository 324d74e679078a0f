/* SAVE_ANNOTATIONS and FLATTEN_ANNOTATIONS: a view's annotation edits written
 * into its PDF, annotations deleted, moved or flattened into the page content,
 * and the document saved. Worker thread only; each helper takes the engine
 * context it runs in. */
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <stdint.h>

#include "worker/records.h"

/* A page's /Annots array, or null. With create, a missing /Annots becomes a
 * new empty array of the page, and an /Annots held by reference is replaced
 * in the page by a direct copy, which is returned. */
pdf_obj *annotsave_page_annots(fz_context *ctx, pdf_document *doc, pdf_obj *page_obj, int create);

/* Moves annotation objnum (with its popup) to page target: 1 when it was
 * found on another page and moved (*from_page tells which), 0 when it
 * already sits on target, -1 for a bad number or page or when no page lists
 * it. Engine errors propagate. */
int32_t annotsave_move_annot(fz_context *ctx, pdf_document *doc, int32_t objnum, int32_t target,
                             int32_t *from_page);
/* The same inside its own try frame: -1 on any engine error. */
int32_t annotsave_move_annot_guarded(fz_context *ctx, pdf_document *doc, int32_t objnum,
                                     int32_t target, int32_t *from_page);

/* Rewrites the existing annotation of inks[index] from the item (a freehand
 * stroke with every stroke of the list that shares its object number): 1 when
 * done, 0 when anything failed. */
int32_t annotsave_update_stroke(fz_context *ctx, pdf_document *doc, const InkItem *inks,
                                int32_t count, int32_t index);

/* Puts the popup of a note that moved pages beside the note: 4 points right
 * of it, 200 wide and 100 high, top-aligned. Errors are swallowed. */
void annotsave_place_popup(fz_context *ctx, pdf_document *doc, const BoxItem *box);

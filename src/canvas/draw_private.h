/* The layers of the page drawing that come with annotation editing, form
 * fields, 3D models and watermarks: what only the draw files share. Each
 * layer draws one page; none allocates more than the texts it shows. Main
 * thread only. */
#pragma once

#include <cairo.h>
#include <stdint.h>

#include "canvas/docview.h"

/* The two passes of canvas_draw: every page of the range with all its
 * layers, then the page of a selection being moved, with only the moved
 * items and their outlines, above the neighbouring pages. */
enum DrawPass : int32_t { DRAW_PASS_PAGE = 1, DRAW_PASS_DRAGGED = 2 };

/* Adds a rectangle with corners of radius r (a plain one for r <= 0). */
void draw_rounded_rect(cairo_t *cr, double x, double y, double w, double h, double r);

/* ---- annotation items (draw_annots.cpp) ---- */

/* Strokes and shapes, notes, free texts and image stamps of the page: in
 * DRAW_PASS_PAGE all of them but, on the drag page, the selected ones; in
 * DRAW_PASS_DRAGGED only those. Items of the document that were not changed
 * are part of the page bitmap and are not drawn. */
void draw_ink_items(cairo_t *cr, DocView *view, int32_t page, DrawPass pass, int32_t drag_page);
void draw_box_items(cairo_t *cr, DocView *view, int32_t page, DrawPass pass, int32_t drag_page);
/* Text markup of the page. */
void draw_markup_items(cairo_t *cr, DocView *view, int32_t page);
/* The rubber band of the selection, on its page. */
void draw_rubber_band(cairo_t *cr, DocView *view, int32_t page);
/* The outlines of the selected items on the page, with the handles of a
 * single item that has them. */
void draw_selection_outlines(cairo_t *cr, DocView *view, int32_t page);

/* ---- form fields, 3D placeholders and the watermark (draw_fields.cpp) ---- */

/* A white rectangle under the field being edited (its editor sits on it). */
void draw_edited_form_field(cairo_t *cr, DocView *view, int32_t page);
void draw_watermark(cairo_t *cr, DocView *view, int32_t page);
void draw_model3d_placeholders(cairo_t *cr, DocView *view, int32_t page);
/* The pending values of the page's fields, but for the field in the editor. */
void draw_form_values(cairo_t *cr, DocView *view, int32_t page);
void draw_required_markers(cairo_t *cr, DocView *view, int32_t page);
void draw_hovered_form_field(cairo_t *cr, DocView *view, int32_t page);
void draw_focused_form_field(cairo_t *cr, DocView *view, int32_t page);
void draw_alerted_form_field(cairo_t *cr, DocView *view, int32_t page);

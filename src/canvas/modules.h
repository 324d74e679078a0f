/* Entry points of the optional form, 3D and watermark modules. This edition
 * carries none of the three: every hook does nothing and answers 0, nullptr or
 * "Sans", and the rest of the program calls them unconditionally. */
#pragma once

#include <cairo.h>
#include <stdint.h>

#include "worker/records.h"

struct DocView;

void modules_init(void);

/* forms */
FormWidget *forms_page_fields(DocView *view, int32_t page, double x, double y);
const char *forms_field_value(DocView *view, int32_t page);
void forms_click_type_1(DocView *view, int32_t page, int32_t field);
void forms_click_type_2(DocView *view, int32_t page, int32_t field);
void forms_click_types_3_4(DocView *view, int32_t page, int32_t field);
void forms_click_types_5_6(DocView *view, int32_t page, int32_t field);
void forms_apply_event(DocView *view, int32_t page, int32_t field, const char *text);
void forms_pages_freed(void);
void forms_commit_edit(DocView *view, int32_t commit);
void forms_focus_next(DocView *view, int32_t direction);
void forms_activate_field(DocView *view);

/* 3D models */
void *model3d_load_entry_new(DocView *view, Model3DItem *item);
void model3d_load_entry_free(void *entry);
void model3d_place_view(void *item_view);
int32_t model3d_has_frame(const void *frame);
void model3d_draw_frame(cairo_t *cr, int32_t flags, double x, double y, double width,
                        double height);
void model3d_draw_begin(cairo_t *cr);
void model3d_draw_end(cairo_t *cr);
void model3d_item_updated(Model3DItem *item);

/* watermark */
WatermarkSpec *watermark_copy(const WatermarkSpec *spec);
void watermark_free(WatermarkSpec *spec);
int32_t watermark_on_page(DocView *view);
const char *watermark_font_family(const char *font_code);
/* The hooks the worker thread calls (watermark_draw_lines,
 * watermark_page_in_range) are in worker/watermark.h. */

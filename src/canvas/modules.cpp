/*
 * Gives the form, 3D and watermark hooks bodies that ignore their arguments, so callers link and
 * run without testing whether a module is present. No state is kept, so the calls may come in any
 * order.
 */
#include "canvas/modules.h"

void modules_init(void) {}

FormWidget *forms_page_fields(DocView *, int32_t, double, double) { return nullptr; }
const char *forms_field_value(DocView *, int32_t) { return nullptr; }
void forms_click_type_1(DocView *, int32_t, int32_t) {}
void forms_click_type_2(DocView *, int32_t, int32_t) {}
void forms_click_types_3_4(DocView *, int32_t, int32_t) {}
void forms_click_types_5_6(DocView *, int32_t, int32_t) {}
void forms_apply_event(DocView *, int32_t, int32_t, const char *) {}
void forms_pages_freed(void) {}
void forms_commit_edit(DocView *, int32_t) {}
void forms_focus_next(DocView *, int32_t) {}
void forms_activate_field(DocView *) {}

// Allocates nothing, so the matching free has nothing to release.
void *model3d_load_entry_new(DocView *, Model3DItem *) { return nullptr; }
void model3d_load_entry_free(void *) {}
void model3d_place_view(void *) {}
int32_t model3d_has_frame(const void *) { return 0; }
void model3d_draw_frame(cairo_t *, int32_t, double, double, double, double) {}
void model3d_draw_begin(cairo_t *) {}
void model3d_draw_end(cairo_t *) {}
void model3d_item_updated(Model3DItem *) {}

// Null comes back even for a non-null spec, so callers must accept a missing copy.
WatermarkSpec *watermark_copy(const WatermarkSpec *) { return nullptr; }
void watermark_free(WatermarkSpec *) {}
int32_t watermark_on_page(DocView *) { return 0; }
// A string literal: callers must not free it.
const char *watermark_font_family(const char *) { return "Sans"; }

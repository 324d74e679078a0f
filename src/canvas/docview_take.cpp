#include "canvas/docview_take.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/history.h"
#include "canvas/annot/item_selection.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/navigate.h"
#include "canvas/page_menu.h"
#include "canvas/pointer.h"
#include "canvas/schedule.h"
#include "canvas/search.h"
#include "canvas/zoom.h"
#include "common/pixel_buffer.h"

namespace {

constexpr float ZOOM_100_SCALE = 4.0f / 3.0f;
constexpr double FIT_MARGIN = 24.0;

void redraw(GtkWidget *widget)
{
    if (widget)
        gtk_widget_queue_draw(widget);
}

bool page_in_range(const DocView *view, int32_t page)
{
    return view->pages && page >= 0 && page < view->page_count;
}

/* Replaces an owned array and its count by the result's array, which the
 * result gives up. */
template <typename T>
void take_array(T **into, int32_t *count, T **from, int32_t from_count)
{
    g_free(*into);
    *into = *from;
    *count = *from ? from_count : 0;
    *from = nullptr;
}

/* The same for one page's entry of a per-page array of the result. */
template <typename T>
void take_page_array(T **per_page, int32_t *counts, int32_t page, T **into, int32_t *count)
{
    if (!per_page || !counts)
        return;
    take_array(into, count, &per_page[page], counts[page]);
    counts[page] = 0;
}

/* Appends copies of one page's items of the result to the view's array. */
template <typename T>
void copy_page_items(GPtrArray *into, T *const *per_page, const int32_t *counts, int32_t page,
                     void (*copy)(T *, const T *))
{
    for (int32_t i = 0; per_page && counts && into && i < counts[page]; i++) {
        T *item = g_new0(T, 1);
        copy(item, &per_page[page][i]);
        g_ptr_array_add(into, item);
    }
}

} // namespace

/* ---- open ---- */

float dispatch_opening_zoom(int32_t open_zoom, int32_t default_width, int32_t page_count,
                            double first_page_width)
{
    if (open_zoom == OPEN_ZOOM_100)
        return ZOOM_100_SCALE;
    if (page_count <= 0 || first_page_width <= 1.0)
        return 1.5f;
    double zoom = (default_width - FIT_MARGIN) / first_page_width;
    return (float)CLAMP(zoom, 0.2, 4.0);
}

/* The annotation items of the file replace those the view held: after a
 * reopen the file carries what was saved. */
static void annotations_replace(DocView *view, const WorkerResult *result, int32_t pages)
{
    selection_clear(view);
    annot_free_all(view);
    for (int32_t p = 0; p < pages; p++) {
        copy_page_items(view->inks, result->inks, result->ink_counts, p, ink_item_copy);
        copy_page_items(view->markups, result->markups, result->markup_counts, p,
                        markup_item_copy);
        copy_page_items(view->boxes, result->boxes, result->box_counts, p, box_item_copy);
    }
}

static void open_fill_pages(DocView *view, WorkerResult *result, int32_t pages)
{
    view->pages = pages > 0 ? g_new0(PageSlot, pages) : nullptr;
    for (int32_t p = 0; p < pages; p++) {
        PageSlot *slot = &view->pages[p];
        slot->width_pt = result->widths[p];
        slot->height_pt = result->heights[p];
        take_page_array(result->links, result->link_counts, p, &slot->links, &slot->link_count);
        take_page_array(result->models, result->model_counts, p, &slot->media,
                        &slot->media_count);
        take_page_array(result->form_fields, result->form_field_counts, p, &slot->form_widgets,
                        &slot->form_widget_count);
    }
    for (int32_t i = 0; result->unreadable_pages && i < result->unreadable_count; i++) {
        int32_t p = result->unreadable_pages[i];
        if (p >= 0 && p < pages)
            view->pages[p].unreadable = 1;
    }
}

static void open_set_scale(DocView *view, OpenZoom open_zoom, int32_t default_width)
{
    double first_width = view->page_count > 0 ? view->pages[0].width_pt : 0;
    view->scale = dispatch_opening_zoom(open_zoom, default_width, view->page_count, first_width);
    view->fit_page = 0;
    if (open_zoom == OPEN_ZOOM_100) {
        view->fit_width = 0;
    } else if (open_zoom == OPEN_ZOOM_FIT_PAGE) {
        view->fit_page_pending = 1;
        view->fit_width = 0;
    }
}

/* The link destination the view was opened for is used once; answers
 * whether it was not found. */
static bool open_apply_dest(DocView *view, const WorkerResult *result)
{
    g_autofree char *dest = view->initial_dest;
    view->initial_dest = nullptr;
    bool missing = dest && result->dest_page == -1;
    if (result->dest_page < 0 || result->dest_page >= view->page_count)
        return missing;
    view->fit_page_pending = 0;
    if (result->dest_zoom > 0) {
        view->fit_width = 0;
        view->fit_page = 0;
        docview_zoom_to(view, (float)result->dest_zoom);
    }
    docview_goto(view, result->dest_page, result->dest_y);
    return missing;
}

static GtkAdjustment *vadjustment(DocView *view)
{
    return view->scrolled ? gtk_scrolled_window_get_vadjustment(view->scrolled) : nullptr;
}

DocOpenTaken docview_take_open(DocView *view, WorkerResult *result, OpenZoom open_zoom,
                               int32_t default_width)
{
    view->open_failed = result->error != nullptr;
    if (result->error || result->needs_password) {
        view->loaded = 0;
        view->asked_password |= result->needs_password;
        return {result->error ? DOC_TAKEN_FAILED : DOC_TAKEN_NEEDS_PASSWORD, false};
    }

    float old_scale = view->scale;
    double old_value = 0;
    if (result->reopened && vadjustment(view))
        old_value = gtk_adjustment_get_value(vadjustment(view));

    docview_free_pages(view);
    int32_t pages = MAX(result->page_count, 0);
    if (pages > 0 && (!result->widths || !result->heights))
        pages = 0;
    view->loaded = 1;
    view->doc_kind = (DocKind)result->doc_kind;
    view->page_count = pages;
    view->encrypted = result->encrypted;
    view->restricted = result->restricted;
    open_fill_pages(view, result, pages);
    if (result->reopened)
        annot_undo_clear(view);
    annotations_replace(view, result, pages);

    if (result->reopened)
        view->scale = old_scale;
    else
        open_set_scale(view, open_zoom, default_width);

    view->outline_items = result->outline;
    view->outline_count = result->outline ? result->outline_count : 0;
    result->outline = nullptr;
    result->outline_count = 0;

    view->render_gen++;
    docview_relayout(view);
    if (view->tab_label && GTK_IS_LABEL(view->tab_label) && result->file_name)
        gtk_label_set_text(GTK_LABEL(view->tab_label), result->file_name);
    if (vadjustment(view))
        gtk_adjustment_set_value(vadjustment(view), old_value);

    bool dest_missing = open_apply_dest(view, result);

    if (view->fit_page_pending && view->scrolled &&
        gtk_widget_get_height(GTK_WIDGET(view->scrolled)) > 0) {
        view->fit_page_pending = 0;
        docview_fit_page(view);
    }
    if (!result->reopened) {
        view->start_pending = 1;
        docview_start_if_sized(view);
    }

    docview_request_visible(view);
    redraw(view->hit_strip);
    return {DOC_TAKEN_APPLIED, dest_missing};
}

/* ---- render ---- */

static const cairo_user_data_key_t pixels_key = {};

/* A surface over the result's pixels (taken over) of device_scale pixels per
 * canvas pixel; nullptr, the pixels freed, when it cannot be made. */
static cairo_surface_t *render_surface(WorkerResult *result, double device_scale)
{
    guint8 *pixels = result->pixels;
    result->pixels = nullptr;
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        pixels, CAIRO_FORMAT_ARGB32, result->width, result->height, result->stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &pixels_key, pixels, pixel_buffer_free) !=
            CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        pixel_buffer_free(pixels);
        return nullptr;
    }
    cairo_surface_set_device_scale(surface, device_scale, device_scale);
    return surface;
}

/* Stores the result's pixels as the page's bitmap of the current generation
 * (of the view's device scale, which a change of makes a new generation),
 * redraws and schedules further pages. */
static void store_render(DocView *view, int32_t page, WorkerResult *result)
{
    /* Rendered in device pixels: the surface spans the page's display size,
     * painted one to one on a canvas of the screen's scale when it is sharp,
     * stretched when it is softer. */
    const bool sharp = !(result->zoom > 0) || result->zoom == docview_sharp_zoom(view);
    const double device_scale = sharp || !(view->scale > 0) ? docview_device_scale(view)
                                                            : (double)result->zoom / view->scale;
    cairo_surface_t *surface = render_surface(result, device_scale);
    if (!surface)
        return;
    PageSlot *slot = &view->pages[page];
    if (slot->surface)
        cairo_surface_destroy(slot->surface);
    slot->surface = surface;
    slot->surface_rotation = view->rotation;
    slot->surface_gen = view->render_gen;
    slot->too_large = 0;
    /* A prefetched page comes into view by scrolling, which draws it. */
    if (docview_page_shown(view, page))
        redraw(view->canvas);
    docview_request_visible(view);
}

/* The worker's buffer holds height rows of the cairo ARGB32 stride for its
 * width: pixels that disagree with their size would be read past their end. */
static bool render_size_fits(const WorkerResult *result)
{
    if (!result->pixels || result->width <= 0 || result->height <= 0)
        return false;
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, result->width);
    return stride > 0 && result->stride == stride &&
           (int64_t)stride * result->height <= G_MAXINT32;
}

/* A region of a page: kept when it is of the current generation and sharp
 * zoom and still shows part of the page; the failure of the one asked for
 * last is told as the page's (the whole bitmap stays), that of an older one
 * dropped. */
static DocTaken take_region(DocView *view, WorkerResult *result)
{
    PageSlot *slot = &view->pages[result->page];
    if (result->generation != view->render_gen)
        return DOC_TAKEN_DROPPED;
    const float zoom = docview_sharp_zoom(view);
    if (result->cancelled) {
        if (result->zoom == slot->region_asked_zoom)
            slot->region_asked_zoom = 0;
        docview_request_visible(view);
        return DOC_TAKEN_DROPPED;
    }
    if (result->error)
        return result->zoom == slot->region_asked_zoom &&
                       result->region_x == slot->region_asked.x0 &&
                       result->region_y == slot->region_asked.y0
                   ? DOC_TAKEN_FAILED
                   : DOC_TAKEN_DROPPED;
    if (!render_size_fits(result) || result->zoom != zoom ||
        !docview_page_shown(view, result->page))
        return DOC_TAKEN_DROPPED;
    const PixelRect rect = {result->region_x, result->region_y, result->region_x + result->width,
                            result->region_y + result->height};
    const PixelRect now = docview_shown_region(view, result->page, 0);
    if (now.x0 >= rect.x1 || now.x1 <= rect.x0 || now.y0 >= rect.y1 || now.y1 <= rect.y0)
        return DOC_TAKEN_DROPPED;
    cairo_surface_t *surface = render_surface(result, docview_device_scale(view));
    if (!surface)
        return DOC_TAKEN_DROPPED;
    if (slot->region)
        cairo_surface_destroy(slot->region);
    slot->region = surface;
    slot->region_rect = rect;
    slot->region_zoom = zoom;
    slot->region_gen = view->render_gen;
    redraw(view->canvas);
    return DOC_TAKEN_APPLIED;
}

DocTaken docview_take_render(DocView *view, WorkerResult *result)
{
    if (!page_in_range(view, result->page))
        return DOC_TAKEN_DROPPED;
    if (result->region)
        return take_region(view, result);
    PageSlot *slot = &view->pages[result->page];
    slot->render_requested = 0;
    slot->render_urgent = 0;
    if (result->generation != view->render_gen)
        return DOC_TAKEN_DROPPED;
    if (result->cancelled) {
        /* Stopped as no longer wanted: asked again should it be wanted by now. */
        docview_request_visible(view);
        return DOC_TAKEN_DROPPED;
    }
    if (result->error && result->too_large) {
        slot->too_large = 1;
        slot->too_large_gen = result->generation;
        g_clear_pointer(&slot->surface, cairo_surface_destroy);
        redraw(view->canvas);
    }
    if (result->error)
        return slot->unreadable ? DOC_TAKEN_DROPPED : DOC_TAKEN_FAILED;
    if (!render_size_fits(result))
        return DOC_TAKEN_DROPPED;
    store_render(view, result->page, result);
    return DOC_TAKEN_APPLIED;
}

/* ---- search and selection ---- */

DocTaken docview_take_search_hits(DocView *view, WorkerResult *result)
{
    if (result->search_id != view->search_serial || !view->pages)
        return DOC_TAKEN_DROPPED;
    if (result->page >= view->page_count || result->page < -1)
        return DOC_TAKEN_DROPPED;
    if (result->page >= 0) {
        int32_t page = result->page;
        int32_t count = result->hits ? MAX(result->hit_count, 0) : 0;
        docview_search_add_hits(view, page, result->hits, count, result->hit_pieces,
                                result->hit_piece_count);
        result->hits = nullptr;
        result->hit_pieces = nullptr;
        view->search_total += count;
        if (result->too_large)
            view->search_refused_pages++;
        if (view->search_current_page < 0 && count > 0)
            docview_search_goto_hit(view, page, 0);
        redraw(view->canvas);
        redraw(view->hit_strip);
        return DOC_TAKEN_APPLIED;
    }

    view->search_done = 1;
    view->search_total = view->search_local_hits + result->total_hits;
    view->search_capped = result->hits_capped != 0;
    if (view->search_current_page < 0) {
        for (int32_t p = 0; p < view->page_count; p++) {
            if (view->pages[p].search_hit_count > 0) {
                docview_search_goto_hit(view, p, 0);
                break;
            }
        }
    }
    return DOC_TAKEN_FINISHED;
}

DocTaken docview_take_select(DocView *view, WorkerResult *result)
{
    if (result->select_serial != view->select_serial || result->page != view->sel_page)
        return DOC_TAKEN_DROPPED;
    take_array(&view->sel_rects, &view->sel_rect_count, &result->select_rects,
               result->select_count);
    if (result->snapped) {
        view->sel_start_x = result->snap_x0;
        view->sel_start_y = result->snap_y0;
        view->sel_end_x = result->snap_x1;
        view->sel_end_y = result->snap_y1;
    }
    redraw(view->canvas);
    return DOC_TAKEN_APPLIED;
}

/* ---- text and image rectangles ---- */

DocTaken docview_take_text_rects(DocView *view, WorkerResult *result)
{
    if (!page_in_range(view, result->page))
        return DOC_TAKEN_DROPPED;
    PageSlot *slot = &view->pages[result->page];
    take_array(&slot->text_rects, &slot->text_rect_count, &result->text_rects,
               result->text_rect_count);
    slot->text_rects_requested = 0;
    slot->text_rects_known = 1;
    /* The cursor at the last pointer position may now be over text. */
    docview_refresh_cursor(view);
    return DOC_TAKEN_APPLIED;
}

DocTaken docview_take_image_rects(DocView *view, WorkerResult *result)
{
    if (!page_in_range(view, result->page))
        return DOC_TAKEN_DROPPED;
    PageSlot *slot = &view->pages[result->page];
    int32_t count = result->image_rects ? MAX(result->image_rect_count, 0) : 0;
    g_free(slot->image_rects);
    slot->image_rects = (PageRect *)g_memdup2(result->image_rects, sizeof(PageRect) * count);
    slot->image_rect_count = count;
    slot->image_rects_requested = 0;
    slot->image_rects_known = 1;
    pagemenu_image_rects_known(view, result->page);
    return DOC_TAKEN_APPLIED;
}

/* ---- destinations, signatures, saving ---- */

DocTaken docview_take_dest(DocView *view, WorkerResult *result)
{
    if (!view->loaded || !view->pages)
        return DOC_TAKEN_DROPPED;
    if (!page_in_range(view, result->dest_page))
        return DOC_TAKEN_DEST_MISSING;
    if (result->dest_zoom > 0) {
        view->fit_width = 0;
        view->fit_page = 0;
        docview_zoom_to(view, (float)result->dest_zoom);
    }
    docview_goto(view, result->dest_page, result->dest_y);
    docview_request_visible(view);
    return DOC_TAKEN_APPLIED;
}

DocTaken docview_take_signatures(DocView *view, WorkerResult *result, bool current)
{
    take_array(&view->signatures, &view->signature_count, &result->signatures,
               result->signature_count);
    result->signature_count = 0;
    view->signatures_known = 1;
    view->selected_signature = -1;
    /* A tab in the background gets its bar when it is shown. */
    if (current && docview_claim_signature_bar(view))
        return DOC_TAKEN_OPEN_PROTECT_BAR;
    return DOC_TAKEN_APPLIED;
}

bool docview_claim_signature_bar(DocView *view)
{
    if (!view || view->signature_count <= 0 || view->signatures_bar_opened ||
        view->bar_mode != BAR_NONE)
        return false;
    view->signatures_bar_opened = 1;
    return true;
}

/* Kept items of a save join the view's list as pending items again. An item
 * that came from the document replaces the file's copy of its annotation,
 * which the reopen put in the list. */
template <typename T>
static void restore_kept(GPtrArray *into, T *kept, int32_t count, void (*clear)(T *),
                         void (*copy)(T *, const T *))
{
    if (!into)
        return;
    for (int32_t k = 0; kept && k < count; k++) {
        if (!kept[k].from_document)
            continue;
        for (guint i = into->len; i-- > 0;) {
            T *item = (T *)g_ptr_array_index(into, i);
            if (item->from_document && item->objnum == kept[k].objnum) {
                clear(item);
                g_free(item);
                g_ptr_array_remove_index(into, i);
            }
        }
    }
    for (int32_t k = 0; kept && k < count; k++) {
        T *item = g_new0(T, 1);
        copy(item, &kept[k]);
        g_ptr_array_add(into, item);
    }
}

DocTaken docview_take_save(DocView *view, WorkerResult *result,
                           void (*release)(WatermarkSpec *watermark))
{
    /* After a reopen the worker hands back the edits the document's own file
     * did not take; they stay pending. Deletions the file took are done. */
    restore_kept(view->inks, result->kept_inks, result->kept_ink_count, ink_item_clear,
                 ink_item_copy);
    restore_kept(view->markups, result->kept_markups, result->kept_markup_count,
                 markup_item_clear, markup_item_copy);
    restore_kept(view->boxes, result->kept_boxes, result->kept_box_count, box_item_clear,
                 box_item_copy);
    if (result->saved_in_place && view->deleted_objnums)
        g_array_set_size(view->deleted_objnums, 0);
    if (result->error)
        return DOC_TAKEN_FAILED;
    if (result->save_as)
        return DOC_TAKEN_DROPPED;
    /* A save that wrote the file is preceded by the reopen's OPEN result: the
     * pages, their fresh renders and the annotation items (edits embedded or
     * not) are already the file's, so nothing is discarded or rendered again
     * here; only the marks of unsaved changes are cleared. */
    view->annots_modified = 0;
    if (!result->flatten) {
        if (view->watermark) {
            release(view->watermark);
            view->watermark = nullptr;
        }
        annot_undo_clear(view);
    }
    view->forms_modified = 0;
    return DOC_TAKEN_APPLIED;
}

/* ---- 3D items and form events (posted only where the optional modules
 * exist) ---- */

DocTaken docview_take_model3d(DocView *view, WorkerResult *result, const DocModelHooks *hooks)
{
    if (!page_in_range(view, result->page))
        return DOC_TAKEN_DROPPED;
    PageSlot *slot = &view->pages[result->page];
    if (result->model_item < 0 || result->model_item >= slot->media_count)
        return DOC_TAKEN_DROPPED;
    Model3DItem *item = &slot->media[result->model_item];
    Model3DData *data = &result->model_data;
    if (data->data) {
        g_free(item->name);
        g_free(item->format);
        g_free(item->data);
        item->name = data->name;
        item->format = data->format;
        item->data = data->data;
        item->data_size = data->data_size;
        data->name = data->format = nullptr;
        data->data = nullptr;
        data->data_size = 0;
    }
    hooks->updated(item);
    if (!view->protected_mode) {
        void *entry = hooks->entry_new(view, item);
        if (entry && !item->data && view->media_to_load)
            g_ptr_array_add(view->media_to_load, entry);
        else if (entry)
            hooks->entry_free(entry);
        docview_place_overlays_if_pages(view);
    }
    redraw(view->canvas);
    return DOC_TAKEN_APPLIED;
}

DocTaken docview_take_form_event(DocView *view, WorkerResult *result,
                                 void (*apply)(DocView *view, int32_t page, int32_t field,
                                               const char *text))
{
    if (!page_in_range(view, result->form_page))
        return DOC_TAKEN_DROPPED;
    if (result->form_focus) {
        view->alert_form_page = result->form_page;
        view->alert_form_index = result->form_field;
        redraw(view->canvas);
    } else if (result->form_text) {
        apply(view, result->form_page, result->form_field, result->form_text);
    }
    for (int32_t i = 0; result->form_updates && i < result->form_update_count; i++) {
        const FormUpdate *update = &result->form_updates[i];
        if (page_in_range(view, update->page))
            apply(view, update->page, update->field_index, update->value);
    }
    return DOC_TAKEN_APPLIED;
}

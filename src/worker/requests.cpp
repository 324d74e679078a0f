/*
 * Allocates, copies and frees the request and result records and the items they own. New records
 * are zero-filled, so a record filled only in part can be freed as well: null pointers and zero
 * counts free nothing. Functions ending in _clear release what an item owns but not the item
 * itself, which lies inside an array or another record, while those ending in _free release the
 * memory of the record too. The per-page sets of a result take their length from its page count,
 * so that count has to stay valid until the last set is gone. Stamp images are shared by reference
 * count instead of being copied.
 */
#include "worker/requests.h"

#include <string.h>

#include "common/pixel_buffer.h"
#include "common/text.h"

/* ---- records ---- */

/* Frees an owned array of items, clearing each item first; the array may be
 * null. */
template <typename T, typename Clear>
static void free_items(T *items, int32_t count, Clear clear)
{
    // Without an array the count is not looked at, so a stale count beside a null pointer does no
    // harm.
    if (!items)
        return;
    for (int32_t i = 0; i < count; i++)
        clear(&items[i]);
    // This frees only the block of items. Where the items are pointers, the clear callback has
    // already freed what they point to.
    g_free(items);
}

// The new image has one reference, which belongs to the caller, and zeroed pixels. It takes a
// reference of its own on encoded, so the caller still has to drop theirs.
StampImage *stamp_image_new(int32_t width, int32_t height, GBytes *encoded)
{
    StampImage *image = g_new0(StampImage, 1);
    image->refcount = 1;
    image->width = width;
    image->height = height;
    image->stride = width * 4;
    // The factors are widened before they are multiplied, since stride times height can pass the
    // range of a 32-bit int: 40000 by 20000 pixels have a stride of 160000 and need 3,200,000,000
    // bytes.
    image->pixels = (guint8 *)g_malloc0((gsize)image->stride * (gsize)height);
    image->encoded = encoded ? g_bytes_ref(encoded) : nullptr;
    return image;
}

// Returns its argument, null included, so that taking a reference and storing it can be one
// expression, as in box_item_copy.
StampImage *stamp_image_ref(StampImage *image)
{
    if (image)
        g_atomic_int_inc(&image->refcount);
    return image;
}

void stamp_image_unref(StampImage *image)
{
    // The decrement and the test are one atomic step: when two threads drop the last two
    // references at once, exactly one of them sees zero and frees the image.
    if (!image || !g_atomic_int_dec_and_test(&image->refcount))
        return;
    if (image->encoded)
        g_bytes_unref(image->encoded);
    g_free(image->pixels);
    g_free(image);
}

void ink_item_clear(InkItem *item)
{
    // The pointer becomes null as it is freed, so a second clear does nothing. The point count and
    // capacity keep their old values and describe nothing from here on.
    g_clear_pointer(&item->points, g_free);
}

void markup_item_clear(MarkupItem *item)
{
    g_clear_pointer(&item->rects, g_free);
}

void box_item_clear(BoxItem *item)
{
    g_clear_pointer(&item->contents, g_free);
    g_clear_pointer(&item->rich_contents, g_free);
    // Copies made by box_item_copy share the image, so this gives up one reference; the pixels go
    // with the last one.
    g_clear_pointer(&item->image, stamp_image_unref);
}

// The destination is overwritten without being cleared, so it must not own anything yet.
// Afterwards each item has its own points and is cleared on its own.
void ink_item_copy(InkItem *dst, const InkItem *src)
{
    *dst = *src;
    // A point is two doubles, so 3 points take 48 bytes. The lower bound of 0 keeps a negative
    // count from becoming a huge size, and g_memdup2 answers null for a size of 0.
    dst->points = (double *)g_memdup2(src->points, sizeof(double) * 2 * MAX(src->point_count, 0));
    // The copy has room for exactly its points, whatever the source had spare: 3 points in room
    // for 8 give a capacity of 3. Keeping the 8 would let a later append write past the block.
    dst->point_capacity = dst->points ? src->point_count : 0;
}

void markup_item_copy(MarkupItem *dst, const MarkupItem *src)
{
    *dst = *src;
    // Until this line dst points at the source's rectangles; the duplicate replaces that pointer,
    // so the two items never free the same block.
    dst->rects = (PageRect *)g_memdup2(src->rects, sizeof(PageRect) * MAX(src->rect_count, 0));
}

void box_item_copy(BoxItem *dst, const BoxItem *src)
{
    *dst = *src;
    dst->contents = g_strdup(src->contents);
    dst->rich_contents = g_strdup(src->rich_contents);
    // The strings above are duplicated but the image is shared, so a change to its pixels would
    // show in both items.
    dst->image = src->image ? stamp_image_ref(src->image) : nullptr;
}

void link_info_clear(LinkInfo *link)
{
    g_clear_pointer(&link->uri, g_free);
    g_clear_pointer(&link->action_name, g_free);
    g_clear_pointer(&link->file, g_free);
    g_clear_pointer(&link->fragment, g_free);
}

void outline_item_free(OutlineItem *item)
{
    if (!item)
        return;
    g_free(item->title);
    g_free(item->uri);
    // Recurses into the children, so the call depth grows with the nesting of the outline. The
    // node is freed after this because its child array is read here.
    outline_items_free(item->children, item->child_count);
    g_free(item);
}

void outline_items_free(OutlineItem **items, int32_t count)
{
    // The array holds pointers, so the callback receives the address of a pointer and frees the
    // node behind it. Null entries are accepted.
    free_items(items, count, [](OutlineItem **item) { outline_item_free(*item); });
}

void model3d_item_clear(Model3DItem *item)
{
    g_clear_pointer(&item->name, g_free);
    g_clear_pointer(&item->format, g_free);
    g_clear_pointer(&item->data, g_free);
    g_clear_pointer(&item->poster, g_free);
    g_clear_pointer(&item->error, g_free);
    // The sizes go to zero with their buffers, so a cleared item announces no bytes behind a null
    // pointer.
    item->data_size = 0;
    item->poster_size = 0;
}

void form_widget_clear(FormWidget *widget)
{
    g_clear_pointer(&widget->name, g_free);
    g_clear_pointer(&widget->value, g_free);
    // Both option lists are null-terminated, so g_strfreev frees the strings and the list without
    // a count.
    g_clear_pointer(&widget->option_values, g_strfreev);
    g_clear_pointer(&widget->option_labels, g_strfreev);
    g_clear_pointer(&widget->on_state, g_free);
}

/* Frees one per-page set of an OPEN result: each page's items up to the page
 * count, the page arrays, then the two outer arrays; leaves both null. */
template <typename T, typename Clear>
static void free_page_sets(T **&sets, int32_t *&counts, int32_t page_count, Clear clear)
{
    if (sets) {
        // Counts of 2 and 0 over two pages clear two items on the first page and none on the
        // second. Without a counts array the page arrays are still freed, but no item in them is
        // cleared.
        for (int32_t p = 0; p < page_count; p++)
            free_items(sets[p], counts ? counts[p] : 0, clear);
    }
    g_clear_pointer(&sets, g_free);
    g_clear_pointer(&counts, g_free);
}

/* ---- requests ---- */

static const char *const request_kind_names[] = {
    "OPEN", "RENDER", "SEARCH", "SELECT", "TEXT_RECTS", "COPY", "IMAGE_RECTS",
    "EXTRACT_IMAGE", "EXTRACT_EXIF", "METADATA", "SAVE_ANNOTATIONS",
    "FLATTEN_ANNOTATIONS", "FORM_JS_EVENT", "SET_PASSWORD", "EXTRACT_SOURCE",
    "SAVE_SOURCE", "RESOLVE_DEST", "VERIFY_SIGNATURES", "OPTIMIZE",
    "CHECK_OWNER_PASSWORD", "CLOSE", "QUIT",
};

const char *worker_request_kind_name(int32_t kind)
{
    // The table is indexed by the enum value, so its order must follow WorkerRequestKind: 0 gives
    // OPEN and 21 gives QUIT. A kind added to the enum needs its name at the same place here.
    if (kind < 0 || kind >= (int32_t)G_N_ELEMENTS(request_kind_names))
        return "?";
    return request_kind_names[kind];
}

WorkerRequest *worker_request_new(WorkerRequestKind kind, int32_t doc_id)
{
    WorkerRequest *request = g_new0(WorkerRequest, 1);
    request->kind = kind;
    request->doc_id = doc_id;
    return request;
}

static void form_value_clear(FormValue *value)
{
    g_clear_pointer(&value->value, g_free);
}

static void source_edit_clear(SourceEdit *edit)
{
    g_clear_pointer(&edit->text, g_free);
}

void worker_watermark_free(WatermarkSpec *spec)
{
    if (!spec)
        return;
    g_free(spec->text);
    g_free(spec->range);
    g_free(spec);
}

// The request owns what it points to, so strings and arrays put into it must be heap copies of its
// own. The kind is not consulted: fields it does not use are null.
void worker_request_free(WorkerRequest *request)
{
    if (!request)
        return;
    g_free(request->path);
    text_secret_free(request->password);
    g_free(request->dest);
    g_free(request->search_text);
    g_free(request->target_path);
    g_free(request->output_path);
    text_secret_free(request->new_password);
    g_free(request->trust_dir);
    g_free(request->hidden_objnums);
    g_free(request->deleted_objnums);
    free_items(request->inks, request->ink_count, ink_item_clear);
    free_items(request->markups, request->markup_count, markup_item_clear);
    free_items(request->boxes, request->box_count, box_item_clear);
    free_items(request->form_values, request->form_value_count, form_value_clear);
    worker_watermark_free(request->watermark);
    free_items(request->source_edits, request->source_edit_count, source_edit_clear);
    g_free(request);
}

void worker_request_free_notify(gpointer request)
{
    worker_request_free((WorkerRequest *)request);
}

/* ---- results ---- */

WorkerResult *worker_result_new(WorkerResultKind kind, int32_t doc_id)
{
    WorkerResult *result = g_new0(WorkerResult, 1);
    result->kind = kind;
    result->doc_id = doc_id;
    // Zero filling would name page 0, the first page, so these two start at -1 to tell "not set"
    // from a real value.
    result->dest_page = -1;
    result->bad_objnum = -1;
    return result;
}

void worker_result_free_links(WorkerResult *result)
{
    free_page_sets(result->links, result->link_counts, result->page_count, link_info_clear);
}

void worker_result_free_models(WorkerResult *result)
{
    free_page_sets(result->models, result->model_counts, result->page_count, model3d_item_clear);
}

void worker_result_free_form_fields(WorkerResult *result)
{
    free_page_sets(result->form_fields, result->form_field_counts, result->page_count,
                   form_widget_clear);
}

void worker_result_free_boxes(WorkerResult *result)
{
    free_page_sets(result->boxes, result->box_counts, result->page_count, box_item_clear);
}

void worker_result_free_inks(WorkerResult *result)
{
    free_page_sets(result->inks, result->ink_counts, result->page_count, ink_item_clear);
}

void worker_result_free_markups(WorkerResult *result)
{
    free_page_sets(result->markups, result->markup_counts, result->page_count, markup_item_clear);
}

static void form_update_clear(FormUpdate *update)
{
    g_clear_pointer(&update->name, g_free);
    g_clear_pointer(&update->value, g_free);
}

void worker_result_free_form_event(WorkerResult *result)
{
    g_clear_pointer(&result->form_text, g_free);
    g_clear_pointer(&result->form_alert, g_free);
    // The helper takes the array pointer by value and cannot reset the field, so pointer and count
    // are reset by hand below. Without that, worker_result_free would free the array again after
    // an earlier call.
    free_items(result->form_updates, result->form_update_count, form_update_clear);
    result->form_updates = nullptr;
    result->form_update_count = 0;
}

void worker_result_clear_open(WorkerResult *result)
{
    outline_items_free(result->outline, result->outline_count);
    result->outline = nullptr;
    result->outline_count = 0;
    g_clear_pointer(&result->widths, g_free);
    g_clear_pointer(&result->heights, g_free);
    g_clear_pointer(&result->unreadable_pages, g_free);
    result->unreadable_count = 0;
    g_clear_pointer(&result->left_files, g_strfreev);
    g_clear_pointer(&result->kept_backup, g_free);
    worker_result_free_links(result);
    worker_result_free_models(result);
    worker_result_free_form_fields(result);
    worker_result_free_boxes(result);
    worker_result_free_inks(result);
    worker_result_free_markups(result);
    // Reset only now, because the six calls above take the length of their arrays from it. With a
    // count of 0 they would free the outer arrays and leak every page's items.
    result->page_count = 0;
}

/* Frees an array of owned strings of the given length; either may be null. */
static void free_string_array(char **strings, int32_t count)
{
    free_items(strings, count, [](char **string) { g_free(*string); });
}

static void model_data_clear(Model3DData *data)
{
    g_clear_pointer(&data->error, g_free);
    g_clear_pointer(&data->name, g_free);
    g_clear_pointer(&data->format, g_free);
    g_clear_pointer(&data->data, g_free);
}

void worker_result_free(WorkerResult *result)
{
    if (!result)
        return;
    g_free(result->error);
    g_free(result->warning);
    g_free(result->file_name);
    g_free(result->signatures);
    // This and the next call may already have been made on their own; they leave null pointers
    // behind, so repeating them here is harmless.
    worker_result_clear_open(result);
    worker_result_free_form_event(result);
    // The pixels are a pixel buffer and go back through that module, not through g_free.
    pixel_buffer_free(result->pixels);
    g_free(result->hits);
    g_free(result->hit_pieces);
    g_free(result->select_rects);
    g_free(result->text_rects);
    g_free(result->text);
    g_free(result->image_rects);
    g_free(result->png);
    g_free(result->target_path);
    g_free(result->output_path);
    free_items(result->kept_inks, result->kept_ink_count, ink_item_clear);
    free_items(result->kept_markups, result->kept_markup_count, markup_item_clear);
    free_items(result->kept_boxes, result->kept_box_count, box_item_clear);
    // Labels and values are parallel arrays under one count, so both must be allocated at that
    // length.
    free_string_array(result->meta_labels, result->meta_count);
    free_string_array(result->meta_values, result->meta_count);
    free_string_array(result->exif_labels, result->exif_count);
    free_string_array(result->exif_values, result->exif_count);
    model_data_clear(&result->model_data);
    g_free(result->source_text);
    g_free(result->spans);
    g_free(result);
}

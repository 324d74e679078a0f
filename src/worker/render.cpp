/* RENDER, IMAGE_RECTS and EXTRACT_IMAGE: a page drawn into cairo-ready pixels,
 * the places where a page draws images, and one of those images as PNG (or,
 * to be saved, a JPEG image as its own file). */
#include <cairo.h>
#include <mupdf/pdf.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include "common/pixel_buffer.h"
#include "common/text.h"
#include "worker/engine_budget.h"
#include "worker/worker_private.h"

/* The largest pixel buffer a render may ask for. A page of 14,400 points at
 * a zoom of 150/72 would need gigabytes; no screen or printer needs that. */
constexpr int64_t render_max_bytes = (int64_t)512 * 1024 * 1024;

/* ---- the image-rectangle collector ---- */

struct ImageRectDevice {
    fz_device super;
    fz_rect *rects;
    int count;
    int capacity;
};

static void image_rect_fill_image(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm,
                                  float alpha, fz_color_params color_params)
{
    (void)image, (void)alpha, (void)color_params;
    ImageRectDevice *d = (ImageRectDevice *)dev;
    if (d->count == d->capacity) {
        int capacity = d->capacity ? d->capacity * 2 : 8;
        d->rects = (fz_rect *)fz_realloc_array(ctx, d->rects, capacity, fz_rect);
        d->capacity = capacity;
    }
    d->rects[d->count++] = fz_transform_rect(fz_unit_rect, ctm);
}

static void image_rect_drop(fz_context *ctx, fz_device *dev)
{
    ImageRectDevice *d = (ImageRectDevice *)dev;
    fz_free(ctx, d->rects);
    d->rects = nullptr;
    d->count = d->capacity = 0;
}

static ImageRectDevice *image_rect_device_new(fz_context *ctx)
{
    ImageRectDevice *d = fz_new_derived_device(ctx, ImageRectDevice);
    d->super.fill_image = image_rect_fill_image;
    d->super.drop_device = image_rect_drop;
    return d;
}

/* ---- the image picker ---- */

struct ImagePickDevice {
    fz_device super;
    int wanted;
    int seen;
    fz_image *image;
};

static void image_pick_fill_image(fz_context *ctx, fz_device *dev, fz_image *image, fz_matrix ctm,
                                  float alpha, fz_color_params color_params)
{
    (void)ctm, (void)alpha, (void)color_params;
    ImagePickDevice *d = (ImagePickDevice *)dev;
    if (d->seen == d->wanted && !d->image)
        d->image = fz_keep_image(ctx, image);
    d->seen++;
}

static void image_pick_drop(fz_context *ctx, fz_device *dev)
{
    ImagePickDevice *d = (ImagePickDevice *)dev;
    fz_drop_image(ctx, d->image);
    d->image = nullptr;
}

fz_image *worker_pick_image(fz_context *ctx, fz_document *doc, int page_index, int index)
{
    fz_page *volatile page = nullptr;
    ImagePickDevice *volatile d = nullptr;
    fz_image *volatile image = nullptr;
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, page_index);
        d = fz_new_derived_device(ctx, ImagePickDevice);
        d->super.fill_image = image_pick_fill_image;
        d->super.drop_device = image_pick_drop;
        d->wanted = index;
        fz_run_page(ctx, page, &d->super, fz_identity, worker_cookie());
        fz_close_device(ctx, &d->super);
        worker_throw_if_stopped(ctx);
        image = d->image;
        d->image = nullptr;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, d ? &d->super : nullptr);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx)
    {
        fz_drop_image(ctx, image);
        fz_rethrow(ctx);
    }
    if (!image)
        fz_throw(ctx, FZ_ERROR_ARGUMENT, "%s", _("Image not found"));
    return image;
}

/* ---- RENDER ---- */

static bool objnum_hidden(int num, const int32_t *hidden, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (hidden[i] == num)
            return true;
    return false;
}

/* Runs a PDF page without the annotations whose object numbers are hidden;
 * form widgets are always drawn. */
static void run_pdf_page_without(fz_context *ctx, pdf_page *page, fz_device *dev, fz_matrix ctm,
                                 const int32_t *hidden, int32_t hidden_count, fz_cookie *cookie)
{
    pdf_run_page_contents(ctx, page, dev, ctm, cookie);
    for (pdf_annot *annot = pdf_first_annot(ctx, page); annot; annot = pdf_next_annot(ctx, annot)) {
        if (!objnum_hidden(pdf_to_num(ctx, pdf_annot_obj(ctx, annot)), hidden, hidden_count))
            pdf_run_annot(ctx, annot, dev, ctm, cookie);
    }
    pdf_run_page_widgets(ctx, page, dev, ctm, cookie);
}

/* The cairo row length of an ARGB32 surface of the given size and the bytes
 * the buffer takes, or an error text when it cannot or must not be made. */
static const char *render_buffer_size(int64_t width, int64_t height, int32_t *stride_out,
                                      int64_t *bytes_out)
{
    if (width <= 0 || height <= 0)
        return _("The page has no area to render");
    if (width > INT32_MAX || height > INT32_MAX)
        return _("The page is too large to render at this zoom");
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, (int)width);
    if (stride <= 0)
        return _("The page is too large to render at this zoom");
    int64_t bytes = (int64_t)stride * height;
    if (bytes > render_max_bytes)
        return _("The page is too large to render at this zoom");
    *stride_out = stride;
    *bytes_out = bytes;
    return nullptr;
}

void worker_handle_render(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(WORKER_RESULT_RENDER, request->doc_id);
    result->generation = request->generation;
    result->page = request->page;
    const float zoom = request->zoom;
    result->zoom = zoom;
    /* A region that fails answers with the place asked for. */
    result->region = request->region ? 1 : 0;
    result->region_x = (int32_t)request->x0;
    result->region_y = (int32_t)request->y0;

    fz_page *volatile pg = nullptr;
    fz_pixmap *volatile pix = nullptr;
    fz_device *volatile dev = nullptr;
    guint8 *volatile pixels = nullptr;
    const char *volatile refused = nullptr;
    engine_budget_take_refusals();
    fz_try(ctx)
    {
        pg = fz_load_page(ctx, doc, request->page);
        fz_matrix ctm = fz_pre_rotate(fz_scale(zoom, zoom), (float)request->rotation * 90.0f);
        fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, pg), ctm));
        if (request->region) {
            /* The same pixels as those of the whole bitmap there: the pixmap
             * lies on the page's own pixel grid. */
            const fz_irect page_box = box;
            box = fz_intersect_irect(
                box, fz_make_irect((int)fmin(box.x0 + request->x0, INT_MAX / 2),
                                   (int)fmin(box.y0 + request->y0, INT_MAX / 2),
                                   (int)fmin(box.x0 + request->x1, INT_MAX / 2),
                                   (int)fmin(box.y0 + request->y1, INT_MAX / 2)));
            result->region_x = box.x0 - page_box.x0;
            result->region_y = box.y0 - page_box.y0;
            /* The view asks only for what it shows of the page: nothing of
             * it here is what the engine's pixel range cannot reach. */
            if (fz_is_empty_irect(box)) {
                refused = _("The page is too large to render at this zoom");
                break;
            }
        }
        int32_t stride = 0;
        int64_t bytes = 0;
        refused = render_buffer_size((int64_t)box.x1 - box.x0, (int64_t)box.y1 - box.y0, &stride,
                                     &bytes);
        if (refused)
            break;

        /* The engine draws straight into the cairo-shaped buffer: its BGRA
         * samples with alpha 255 are cairo's ARGB32 on little-endian machines,
         * and the pixmap takes the cairo row length as its own. */
        int width = box.x1 - box.x0;
        int height = box.y1 - box.y0;
        pixels = pixel_buffer_new((size_t)bytes);
        if (!pixels) {
            refused = _("The page is too large to render at this zoom");
            break;
        }
        pix = fz_new_pixmap_with_data(ctx, fz_device_bgr(ctx), width, height, nullptr, 1, stride,
                                      pixels);
        pix->x = box.x0;
        pix->y = box.y0;
        fz_clear_pixmap_with_value(ctx, pix, 255);
        dev = fz_new_draw_device(ctx, ctm, pix);
        pdf_page *pdf = pdf_page_from_fz_page(ctx, pg);
        if (request->hidden_count > 0 && request->hidden_objnums && pdf)
            run_pdf_page_without(ctx, pdf, dev, fz_identity, request->hidden_objnums,
                                 request->hidden_count, worker_cookie());
        else
            fz_run_page(ctx, pg, dev, fz_identity, worker_cookie());
        fz_close_device(ctx, dev);
        /* A stopped run leaves a partial bitmap behind. */
        worker_throw_if_stopped(ctx);

        result->pixels = pixels;
        result->width = width;
        result->height = height;
        result->stride = stride;
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev);
        fz_drop_pixmap(ctx, pix);
        fz_drop_page(ctx, pg);
    }
    fz_catch(ctx)
    {
        pixel_buffer_free(pixels);
        result->pixels = nullptr;
        result->width = result->height = result->stride = 0;
        result->error = g_strdup(fz_caught_message(ctx));
    }
    /* Past the engine's budget the interpreter goes on without what it could
     * not allocate: the page is not drawn whole. */
    if (engine_budget_take_refusals() > 0 && !worker_pass_stopped()) {
        pixel_buffer_free(result->pixels);
        result->pixels = nullptr;
        result->width = result->height = result->stride = 0;
        refused = _("The page is too large to draw");
        result->too_large = 1;
        g_clear_pointer(&result->error, g_free);
    }
    if (refused)
        result->error = g_strdup(refused);
    worker_post_result(result);
}

/* ---- IMAGE_RECTS ---- */

void worker_handle_image_rects(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(WORKER_RESULT_IMAGE_RECTS, request->doc_id);
    result->page = request->page;

    fz_page *volatile pg = nullptr;
    ImageRectDevice *volatile dev = nullptr;
    PageRect *volatile rects = nullptr;
    volatile int count = 0;
    fz_try(ctx)
    {
        pg = fz_load_page(ctx, doc, request->page);
        dev = image_rect_device_new(ctx);
        fz_run_page(ctx, pg, &dev->super, fz_identity, worker_cookie());
        fz_close_device(ctx, &dev->super);
        worker_throw_if_stopped(ctx);
        if (dev->count > 0) {
            rects = g_new(PageRect, dev->count);
            for (int i = 0; i < dev->count; i++)
                rects[i] = {dev->rects[i].x0, dev->rects[i].y0, dev->rects[i].x1, dev->rects[i].y1};
            count = dev->count;
        }
    }
    fz_always(ctx)
    {
        fz_drop_device(ctx, dev ? &dev->super : nullptr);
        fz_drop_page(ctx, pg);
    }
    fz_catch(ctx)
    {
        /* An image list is a hint for the pointer: a failure lists nothing. */
        g_free(rects);
        rects = nullptr;
        count = 0;
    }
    result->image_rects = rects;
    result->image_rect_count = count;
    worker_post_result(result);
}

/* ---- EXTRACT_IMAGE ---- */

/* The JPEG data of an image that a JPEG file shows as the page does: gray or
 * RGB, no decode array, colour key, mask or colour transform of the PDF's
 * own; nullptr otherwise. */
static fz_buffer *image_jpeg_file(fz_context *ctx, fz_image *image)
{
    fz_compressed_buffer *compressed = fz_compressed_image_buffer(ctx, image);
    if (!compressed || !compressed->buffer || compressed->params.type != FZ_IMAGE_JPEG)
        return nullptr;
    enum fz_colorspace_type type = fz_colorspace_type(ctx, image->colorspace);
    if (type != FZ_COLORSPACE_GRAY && type != FZ_COLORSPACE_RGB)
        return nullptr;
    if (image->use_decode || image->use_colorkey || image->mask || image->imagemask ||
        compressed->params.u.jpeg.color_transform != -1)
        return nullptr;
    return compressed->buffer;
}

void worker_handle_extract_image(const WorkerRequest *request, fz_document *doc)
{
    fz_context *ctx = worker_ctx();
    WorkerResult *result = worker_result_new(WORKER_RESULT_IMAGE, request->doc_id);
    result->page = request->page;
    result->image_index = request->image_index;
    result->to_clipboard = request->to_clipboard;

    fz_image *volatile image = nullptr;
    fz_buffer *volatile png = nullptr;
    fz_try(ctx)
    {
        image = worker_pick_image(ctx, doc, request->page, request->image_index);
        /* A JPEG image is saved as it is stored: re-encoding a photograph
         * as PNG makes a file many times larger and no better. */
        fz_buffer *jpeg = request->to_clipboard ? nullptr : image_jpeg_file(ctx, image);
        if (jpeg)
            png = fz_keep_buffer(ctx, jpeg);
        else
            png = fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params);
        unsigned char *data = nullptr;
        size_t size = fz_buffer_storage(ctx, png, &data);
        result->png = (guint8 *)g_memdup2(data, size);
        result->png_size = (int64_t)size;
        result->image_jpeg = jpeg ? 1 : 0;
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, png);
        fz_drop_image(ctx, image);
    }
    fz_catch(ctx)
    {
        g_clear_pointer(&result->png, g_free);
        result->png_size = 0;
        result->image_jpeg = 0;
        result->error = g_strdup(fz_caught_message(ctx));
    }
    worker_post_result(result);
}

/*
 * Turns an image file into a StampImage and puts such an image on a page as a new box. Loading
 * produces two forms of the same upright picture: encoded bytes to embed, and premultiplied
 * pixels, scaled down when large, to draw. The size handed back is the one before that scaling,
 * and insertion works out the box in page points from a pixel size, so the display limit need not
 * shrink the box.
 */
#include "canvas/annot/stamp.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <string.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/clipboard.h"
#include "canvas/annot/history.h"
#include "canvas/annot/item_selection.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "common/text.h"

/* Points per pixel at 96 pixels per inch. */
constexpr double POINTS_PER_PIXEL = 72.0 / 96.0;

/* The formats whose file bytes a stamp embeds as they are. */
static bool embeds_as_is(const char *format)
{
    static const char *const formats[] = {"png", "jpeg", "tiff", "gif", "bmp", "pnm"};
    for (const char *name : formats)
        if (strcmp(format, name) == 0)
            return true;
    return false;
}

// Picks the bytes to embed: the file's own, or the turned image encoded again. Returns nullptr
// with the error set by whichever read or save failed.
static GBytes *encoded_bytes(const char *path, const char *format, bool upright,
                             GdkPixbuf *image, GError **error)
{
    char *data = nullptr;
    gsize size = 0;
    // The file's bytes still hold the unturned picture, so they are used only when no turning was
    // needed.
    if (upright && embeds_as_is(format)) {
        if (!g_file_get_contents(path, &data, &size, error))
            return nullptr;
    } else if (strcmp(format, "jpeg") == 0) {
        if (!gdk_pixbuf_save_to_buffer(image, &data, &size, "jpeg", error, "quality", "92",
                                       nullptr))
            return nullptr;
    } else if (!gdk_pixbuf_save_to_buffer(image, &data, &size, "png", error, nullptr)) {
        return nullptr;
    }
    // The GBytes takes over the buffer, so data must not be freed here.
    return g_bytes_new_take(data, size);
}

/* Premultiplied ARGB32 in native byte order from a pixbuf of 8-bit RGB or
 * RGBA rows. */
static void fill_argb(StampImage *stamp, GdkPixbuf *pixbuf)
{
    int32_t channels = gdk_pixbuf_get_n_channels(pixbuf);
    int32_t rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guint8 *rows = gdk_pixbuf_read_pixels(pixbuf);
    for (int32_t y = 0; y < stamp->height; y++) {
        // Rows start rowstride bytes apart, which can exceed width times channels because of
        // padding. The cast keeps the offset from being computed in 32 bits.
        const guint8 *src = rows + (gsize)y * rowstride;
        auto *dst = (uint32_t *)(stamp->pixels + (gsize)y * stamp->stride);
        for (int32_t x = 0; x < stamp->width; x++, src += channels) {
            uint32_t a = alpha ? src[3] : 255;
            // Integer division rounds down: a red of 200 at alpha 128 gives 25600 / 255 = 100. No
            // channel can exceed its alpha.
            uint32_t r = src[0] * a / 255, g = src[1] * a / 255, b = src[2] * a / 255;
            dst[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
}

StampImage *stamp_image_load(const char *path, int32_t *width, int32_t *height, GError **error)
{
    // The format belongs to gdk-pixbuf and is not freed, unlike its name below. A null path ends
    // in the same error as an unknown format.
    GdkPixbufFormat *format = path ? gdk_pixbuf_get_file_info(path, nullptr, nullptr) : nullptr;
    if (!format) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                            _("Unsupported image format"));
        return nullptr;
    }
    g_autofree char *format_name = gdk_pixbuf_format_get_name(format);
    g_autoptr(GdkPixbuf) loaded = gdk_pixbuf_new_from_file(path, error);
    if (!loaded)
        return nullptr;
    const char *orientation = gdk_pixbuf_get_option(loaded, "orientation");
    // A missing tag counts as upright, as does the value 1.
    bool upright = !orientation || strcmp(orientation, "1") == 0;
    g_autoptr(GdkPixbuf) image = gdk_pixbuf_apply_embedded_orientation(loaded);
    if (!image) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED,
                            _("The image could not be read"));
        return nullptr;
    }
    g_autoptr(GBytes) encoded = encoded_bytes(path, format_name, upright, image, error);
    if (!encoded)
        return nullptr;

    int32_t w = gdk_pixbuf_get_width(image), h = gdk_pixbuf_get_height(image);
    // A reference of its own lets image and shown each be released once, even when they are the
    // same pixbuf.
    g_autoptr(GdkPixbuf) shown = (GdkPixbuf *)g_object_ref(image);
    int32_t longer = MAX(w, h);
    if (longer > STAMP_DISPLAY_MAX) {
        double factor = (double)STAMP_DISPLAY_MAX / longer;
        // Rounds to the nearest pixel but never to zero: 8000 by 1 has factor 0.256, and its
        // height of 0.756 would truncate to 0, so it becomes 2048 by 1.
        int32_t sw = MAX(1, (int32_t)(w * factor + 0.5)), sh = MAX(1, (int32_t)(h * factor + 0.5));
        g_object_unref(shown);
        shown = gdk_pixbuf_scale_simple(image, sw, sh, GDK_INTERP_BILINEAR);
        if (!shown) {
            g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                                _("The image could not be read"));
            return nullptr;
        }
    }
    StampImage *stamp =
        stamp_image_new(gdk_pixbuf_get_width(shown), gdk_pixbuf_get_height(shown), encoded);
    fill_argb(stamp, shown);
    *width = w;
    *height = h;
    return stamp;
}

void stamp_insert(DocView *view, StampImage *image, int32_t pixel_width, int32_t pixel_height)
{
    int32_t page;
    double cx, cy;
    // Every check comes before the undo push, so a refused insertion leaves no step behind.
    if (!view || !image || pixel_width <= 0 || pixel_height <= 0 ||
        !annot_view_centre(view, &page, &cx, &cy))
        return;
    const PageSlot *slot = &view->pages[page];
    double w = pixel_width * POINTS_PER_PIXEL, h = pixel_height * POINTS_PER_PIXEL;
    // The smaller ratio keeps the proportions, and 1.0 prevents enlarging. On a 612 by 792 page,
    // 1600 by 800 pixels are 1200 by 600 points; the ratios are 0.66 and 0.255, giving a box of
    // 306 by 153.
    double factor = MIN(MIN(slot->height_pt / 2 / h, slot->width_pt / 2 / w), 1.0);
    w *= factor;
    h *= factor;

    annot_undo_push(view);
    BoxItem *box = g_new0(BoxItem, 1);
    box->page = page;
    box->subtype = BOX_IMAGE;
    box->x0 = cx - w / 2;
    box->y0 = cy - h / 2;
    box->x1 = cx + w / 2;
    box->y1 = cy + h / 2;
    box->contents = g_strdup("");
    box->image = stamp_image_ref(image);
    g_ptr_array_add(view->boxes, box);
    annot_mark_changed(view);
    if (view->tool == TOOL_SELECT)
        selection_clear(view);
    view->tool = TOOL_SELECT;
    // The new box was appended last, so its index is the length less one.
    selection_set_single(view, ANNOT_BOX, (int32_t)view->boxes->len - 1);
    docview_queue_canvas_draw(view);
}

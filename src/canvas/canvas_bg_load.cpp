/* The canvas background picture: decoded on a GTask thread, once for all
 * tabs, and handed to the main thread, which alone stores it. */
#include <glib/gstdio.h>
#include <stdio.h>

#include <atomic>

#include "canvas/canvas_bg.h"
#include "worker/exif.h"

/* ---- decoding ---- */

GdkPixbuf *canvasbg_orient(GdkPixbuf *pixbuf, uint32_t orientation)
{
    // Only orientations 5 and 7 use this: they need two steps, so the half-turned picture has to
    // be released after the mirror. The other cases return the one new pixbuf directly.
    GdkPixbuf *turned = nullptr;
    switch (orientation) {
    case 2:
        return gdk_pixbuf_flip(pixbuf, TRUE);
    case 3:
        return gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_UPSIDEDOWN);
    case 4:
        return gdk_pixbuf_flip(pixbuf, FALSE);
    case 5:
        turned = gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_CLOCKWISE);
        break;
    case 6:
        return gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_CLOCKWISE);
    case 7:
        turned = gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE);
        break;
    case 8:
        return gdk_pixbuf_rotate_simple(pixbuf, GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE);
    default:
        // An unchanged picture still gains a reference, so the caller unrefs the result in every
        // case.
        return (GdkPixbuf *)g_object_ref(pixbuf);
    }
    /* The transposed orientations: a quarter turn, then a mirror. */
    if (!turned)
        return nullptr;
    // Flipping with TRUE mirrors left to right. For orientation 5 the clockwise turn sends pixel
    // (x, y) to (height - 1 - y, x), and the mirror then gives (y, x), a swap of the two axes. A
    // failed flip gives nullptr, and the turned picture is released either way.
    GdkPixbuf *mirrored = gdk_pixbuf_flip(turned, TRUE);
    g_object_unref(turned);
    return mirrored;
}

cairo_surface_t *canvasbg_surface_from_pixbuf(const GdkPixbuf *pixbuf)
{
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    // The loop below reads one byte per channel, and a fourth one when there is alpha; other
    // layouts are refused before a surface is made.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3))
        return nullptr;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports failure through an error surface, not through nullptr, so the status decides;
    // the error surface is released like any other.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo requires a flush before the pixels are written directly, and the mark_dirty after the
    // loop tells it that they have changed.
    cairo_surface_flush(surface);
    const guint8 *src = gdk_pixbuf_read_pixels(pixbuf);
    const int src_stride = gdk_pixbuf_get_rowstride(pixbuf);
    guint8 *dst = cairo_image_surface_get_data(surface);
    const int dst_stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; y++) {
        // Rows are found by their stride, which may be larger than the pixels need. The cast to
        // size_t keeps the product from overflowing an int in large pictures.
        const guint8 *in = src + (size_t)y * src_stride;
        auto *out = (uint32_t *)(dst + (size_t)y * dst_stride);
        for (int x = 0; x < width; x++, in += channels) {
            const uint32_t a = alpha ? in[3] : 255;
            // Cairo wants each colour multiplied by alpha in a native-endian 32-bit word, hence
            // shifts instead of byte writes. With a = 128 a red of 200 becomes 200 * 128 / 255 =
            // 100, rounded down; no colour can exceed its alpha.
            out[x] = a << 24 | (in[0] * a / 255) << 16 | (in[1] * a / 255) << 8 | in[2] * a / 255;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

/* The EXIF orientation of a JPEG file. Its EXIF segment (at most 64 KiB)
 * comes before the picture data, after at most a few small segments; the
 * picture itself is decoded from the file, which for progressive JPEGs is
 * much faster than from bytes fed to a loader. */
static uint32_t file_orientation(const char *file_name)
{
    constexpr size_t HEAD_BYTES = 256 * 1024;
    FILE *file = g_fopen(file_name, "rb");
    // A file that cannot be opened counts as upright.
    if (!file)
        return 1;
    g_autofree guint8 *head = (guint8 *)g_malloc(HEAD_BYTES);
    // A shorter file gives a smaller length, and only that many bytes are passed on.
    const size_t length = fread(head, 1, HEAD_BYTES, file);
    fclose(file);
    return exif_jpeg_orientation(head, length);
}

cairo_surface_t *canvasbg_decode(const char *path)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) decoded = nullptr;
    /* The settings hold the path in UTF-8; the file system may not. */
    g_autofree char *file_name = g_filename_from_utf8(path, -1, nullptr, nullptr, &error);
    // When the conversion fails, error is already set and decoded stays nullptr, so both kinds of
    // failure end in the one message below.
    if (file_name)
        decoded = gdk_pixbuf_new_from_file(file_name, &error);
    if (!decoded) {
        g_message("canvas background: cannot read %s: %s", path,
                  error && error->message ? error->message : "?");
        return nullptr;
    }

    // For an upright picture this is a second reference to the same pixbuf; each of the two
    // autoptrs drops its own.
    g_autoptr(GdkPixbuf) upright = canvasbg_orient(decoded, file_orientation(file_name));
    if (!upright)
        return nullptr;
    int width = 0, height = 0;
    if (canvasbg_limited_size(gdk_pixbuf_get_width(upright), gdk_pixbuf_get_height(upright),
                              &width, &height)) {
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(upright, width, height, GDK_INTERP_BILINEAR);
        if (!scaled)
            return nullptr;
        // The larger picture is released by hand before upright takes the scaled one, which the
        // autoptr then frees. When scaling fails, upright is untouched and is freed on return.
        g_object_unref(upright);
        upright = scaled;
    }
    return canvasbg_surface_from_pixbuf(upright);
}

/* ---- loading ---- */

static std::atomic<const CanvasBgLoadHooks *> load_hooks{nullptr};

void canvasbg_set_load_hooks(const CanvasBgLoadHooks *hooks)
{
    // Only the pointer is kept, so the hooks must outlive the loads that use them. It is atomic
    // because the load's thread reads it too.
    load_hooks.store(hooks);
}

/* The data of one load. */
struct BgLoadTask {
    // A copy of its own, as the main thread may free the loaded path while the thread still reads
    // this one.
    char *path;
    int32_t generation;
};

// GLib calls this when the task lets go of its data; the path belongs to the task alone.
static void canvasbg_task_data_free(gpointer data)
{
    BgLoadTask *task = (BgLoadTask *)data;
    g_free(task->path);
    g_free(task);
}

// Runs off the main thread, so it works only from the task's data and the hooks and leaves the
// host alone.
static void canvasbg_load_image_thread(GTask *task, gpointer, gpointer task_data, GCancellable *)
{
    const BgLoadTask *load = (const BgLoadTask *)task_data;
    const CanvasBgLoadHooks *hooks = load_hooks.load();
    if (hooks && hooks->before_decode)
        hooks->before_decode(load->path);
    cairo_surface_t *surface = canvasbg_decode(load->path);
    // A failed decode travels as a nullptr result without a GError. The destroy function frees a
    // surface that nobody collects.
    g_task_return_pointer(task, surface, (GDestroyNotify)cairo_surface_destroy);
}

static void canvasbg_load_done(GObject *, GAsyncResult *result, gpointer data)
{
    const ViewHost *host = (const ViewHost *)data;
    GTask *task = G_TASK(result);
    const BgLoadTask *load = (const BgLoadTask *)g_task_get_task_data(task);
    // Propagating hands the surface over to this function, which must store or destroy it.
    auto *surface = (cairo_surface_t *)g_task_propagate_pointer(task, nullptr);
    const ViewBackgroundRef &bg = host->background;
    // If a load started as generation 1 and another path has since raised the counter to 2, the
    // first result is not stored.
    const bool stored = canvasbg_load_wanted(load->generation, *bg.generation,
                                             bg.quitting && *bg.quitting);
    if (stored) {
        // A failed newest load is stored as well: the surface becomes nullptr while the loaded
        // path stays, which keeps the path from being tried again.
        g_clear_pointer(bg.surface, cairo_surface_destroy);
        *bg.surface = surface;
        canvasbg_redraw_all(host);
    } else if (surface) {
        cairo_surface_destroy(surface);
    }
    const CanvasBgLoadHooks *hooks = load_hooks.load();
    if (hooks && hooks->completed)
        hooks->completed(load->generation, stored);
}

static bool has_picture_state(const ViewHost *host)
{
    return host && host->background.surface && host->background.loaded_path &&
           host->background.generation;
}

cairo_surface_t *canvasbg_ensure_image(const ViewHost *host)
{
    if (!has_picture_state(host) || !host->settings.canvas_bg_image)
        return nullptr;
    const char *path = *host->settings.canvas_bg_image;
    // An empty setting leaves the stored picture and path alone, so returning to the same path
    // needs no new load.
    if (!path || !*path)
        return nullptr;
    const ViewBackgroundRef &bg = host->background;
    if (g_strcmp0(path, *bg.loaded_path) != 0) {
        // Raised before the new task takes its number, so that loads still running no longer
        // match.
        ++*bg.generation;
        g_clear_pointer(bg.surface, cairo_surface_destroy);
        g_free(*bg.loaded_path);
        *bg.loaded_path = g_strdup(path);

        BgLoadTask *load = g_new0(BgLoadTask, 1);
        load->path = g_strdup(path);
        load->generation = *bg.generation;
        // The host goes along as a plain pointer and must outlive the load. GTask holds its own
        // reference while it runs, so dropping this one at the end of the block is fine.
        g_autoptr(GTask) task = g_task_new(nullptr, nullptr, canvasbg_load_done, (gpointer)host);
        g_task_set_task_data(task, load, canvasbg_task_data_free);
        g_task_run_in_thread(task, canvasbg_load_image_thread);
    }
    return *bg.surface;
}

void canvasbg_reset_image(const ViewHost *host)
{
    if (!has_picture_state(host))
        return;
    // Clearing the path alone would not stop a running load from storing its result; the new
    // generation does. With no loaded path, even an unchanged setting counts as different at the
    // next draw.
    ++*host->background.generation;
    g_clear_pointer(host->background.surface, cairo_surface_destroy);
    g_clear_pointer(host->background.loaded_path, g_free);
}

void canvasbg_redraw_all(const ViewHost *host)
{
    if (host && host->redraw_backgrounds)
        host->redraw_backgrounds(host->data);
}

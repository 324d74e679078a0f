/*
 * Shows the user what finished work produced: a text or image on the clipboard, an image saved to
 * a file, or an alert about an optimisation. An image takes the longest path: result_dialog_image
 * takes the bytes out of the result and either puts them on the clipboard or opens a Save dialog,
 * whose answer arrives later in image_save_chosen. That callback writes the file and reports it
 * through result_dialog_saved. Everything here depends on the main window and does nothing visible
 * without one.
 */
#include "shell/dialogs/result_dialogs.h"

#include <gtk/gtk.h>
#include <string.h>

#include "canvas/page_menu.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"

namespace {

constexpr size_t DETAIL_TEXT_SIZE = 512;

// The clipboard belongs to the display, so callers must not release it.
GdkClipboard *app_clipboard(AppWindow *app)
{
    if (!app->window)
        return nullptr;
    return gdk_display_get_clipboard(gtk_widget_get_display(GTK_WIDGET(app->window)));
}

/* The prepared PNG waiting for the Save dialog's answer. */
struct ImageSave {
    // Borrowed, and used when the dialog answers, so it must outlive the open dialog.
    AppWindow *app;
    // An owned reference, released in image_save_chosen.
    GBytes *bytes;
};

// Runs once for each dialog and ends the life of save, whether or not a file was chosen. Without
// files, or for a location with no local path, nothing is written.
void image_save_chosen(GListModel *files, gpointer user_data)
{
    g_autofree ImageSave *save = (ImageSave *)user_data;
    g_autoptr(GFile) file = files ? (GFile *)g_list_model_get_item(files, 0) : nullptr;
    g_autofree char *path = file ? g_file_get_path(file) : nullptr;
    /* A file that could not be written is reported in the error bar; one
     * that was, with its name and folder. */
    if (path && pagemenu_write_image(&save->app->view_host, path, save->bytes))
        result_dialog_saved(save->app, _("Image saved"), path);
    // Must come after the write, which reads these bytes; save itself is freed when the scope
    // ends.
    g_bytes_unref(save->bytes);
}

} // namespace

void result_dialog_alert(AppWindow *app, const char *title, const char *detail)
{
    if (app->window)
        compat_alert_show(app->window, title, detail, nullptr, 0, 0, nullptr, nullptr);
}

void result_dialog_saved(AppWindow *app, const char *title, const char *path)
{
    // The display forms are for reading only; they may differ from the real name when that is not
    // valid UTF-8.
    g_autofree char *name = g_filename_display_basename(path);
    g_autofree char *folder_path = g_path_get_dirname(path);
    g_autofree char *folder = g_filename_display_name(folder_path);
    g_autofree char *detail = g_strdup_printf(_("Saved as %s in %s."), name, folder);
    result_dialog_alert(app, title, detail);
}

void result_dialog_copy_text(AppWindow *app, const char *text)
{
    GdkClipboard *clipboard = app_clipboard(app);
    if (text && clipboard)
        gdk_clipboard_set_text(clipboard, text);
}

char *result_dialog_image_name(const char *document_path, int32_t page, bool jpeg)
{
    // An empty base name falls back to "document"; *base is read at once, so it must not be null
    // here.
    const char *base = path_base_name(document_path);
    g_autofree char *stem = g_strdup(*base ? base : _("document"));
    char *dot = strrchr(stem, '.');
    // Only the last dot counts: "report.v2.pdf" on page index 0 gives "report.v2-page-1.png". A
    // name such as ".notes" keeps its dot and is not emptied.
    if (dot && dot != stem)
        *dot = '\0';
    return g_strdup_printf(jpeg ? _("%s-page-%d.jpg") : _("%s-page-%d.png"), stem, page + 1);
}

void result_dialog_image(AppWindow *app, const char *document_path, WorkerResult *result)
{
    if (result->error || !result->png || result->png_size <= 0)
        return;
    // The bytes object takes the buffer over without copying it, so the result must forget it
    // below; dispatch_result frees the result afterwards.
    g_autoptr(GBytes) bytes = g_bytes_new_take(result->png, (gsize)result->png_size);
    result->png = nullptr;
    result->png_size = 0;
    if (result->to_clipboard) {
        // Null when the bytes cannot be decoded as an image; the clipboard is then left as it was.
        g_autoptr(GdkTexture) texture = gdk_texture_new_from_bytes(bytes, nullptr);
        GdkClipboard *clipboard = app_clipboard(app);
        if (texture && clipboard)
            gdk_clipboard_set_texture(clipboard, texture);
        return;
    }
    // Returning here releases the bytes through g_autoptr.
    if (!app->window)
        return;
    /* The name and the filter follow the format of the bytes written. */
    bool jpeg = result->image_jpeg != 0;
    static const char *const png_patterns[] = {"*.png", nullptr};
    static const char *const jpeg_patterns[] = {"*.jpg", "*.jpeg", nullptr};
    g_autoptr(GtkFileFilter) filter =
        jpeg ? compat_file_filter_new(_("JPEG images"), jpeg_patterns)
             : compat_file_filter_new(_("PNG files"), png_patterns);
    GtkFileFilter *filters[] = {filter, nullptr};
    CompatFileRequest request = {};
    request.mode = COMPAT_FILE_SAVE;
    g_autofree char *name = result_dialog_image_name(document_path, result->page, jpeg);
    // Without a document path no folder is proposed.
    g_autofree char *folder_path = document_path ? g_path_get_dirname(document_path) : nullptr;
    g_autoptr(GFile) folder = folder_path ? g_file_new_for_path(folder_path) : nullptr;
    request.title = _("Save image");
    request.initial_name = name;
    request.initial_folder = folder;
    request.filters = filters;
    // On the heap because the answer comes after this function has returned. The name, folder and
    // filter are locals, released on return, so only save may be relied on later.
    ImageSave *save = g_new0(ImageSave, 1);
    save->app = app;
    save->bytes = (GBytes *)g_steal_pointer(&bytes);
    compat_file_dialog_show(app->window, &request, image_save_chosen, save);
}

int32_t result_dialog_optimize_percent(int64_t old_size, int64_t new_size)
{
    if (old_size <= 0)
        return 0;
    // Rounds the remaining share to the nearest per cent and subtracts it from 100: from 3 to 2
    // bytes, (200 + 1) / 3 = 67, so 33 per cent smaller.
    int64_t percent = 100 - (new_size * 100 + old_size / 2) / old_size;
    // A file that grew would give a negative value, which is reported as 0.
    return percent < 0 ? 0 : (int32_t)percent;
}

// The checks go from failure to success: an error wins over not_smaller, and the sizes are
// reported only when neither is set.
void result_dialog_optimize(AppWindow *app, const WorkerResult *result)
{
    if (result->error) {
        result_dialog_alert(app, _("Optimization failed"), result->error);
        return;
    }
    if (result->not_smaller) {
        result_dialog_alert(app, _("The file is already optimized"),
                            _("The optimized copy was not smaller, so the original file was "
                              "kept unchanged."));
        return;
    }
    // Raised to 0 before the cast, since a negative size would turn into a huge unsigned one.
    g_autofree char *old_text = g_format_size((guint64)MAX(result->old_size, 0));
    g_autofree char *new_text = g_format_size((guint64)MAX(result->new_size, 0));
    char detail[DETAIL_TEXT_SIZE];
    g_snprintf(detail, sizeof detail, _("From %s to %s (%d%% smaller)."), old_text, new_text,
               result_dialog_optimize_percent(result->old_size, result->new_size));
    // Without an output path there is no file name to add, and the sizes alone are shown.
    if (!result->output_path) {
        result_dialog_alert(app, _("Document optimized"), detail);
        return;
    }
    // A second buffer is needed because detail is an input here, and g_snprintf must not read from
    // the buffer it writes.
    char with_path[DETAIL_TEXT_SIZE];
    g_snprintf(with_path, sizeof with_path, _("%s Saved as %s."), detail, result->output_path);
    result_dialog_alert(app, _("Document optimized"), with_path);
}

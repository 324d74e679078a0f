#include "shell/dispatch.h"

#include <gtk/gtk.h>
#include <string.h>

#include "canvas/annot/annot.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/page_menu.h"
#include "canvas/pointer.h"
#include "canvas/search.h"
#include "canvas/zoom.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/dialogs/doc_dialogs.h"
#include "shell/findbar.h"
#include "shell/menus.h"
#include "canvas/modules.h"
#include "canvas/navigate.h"
#include "shell/outline.h"
#include "shell/protect.h"
#include "shell/source_window.h"
#include "shell/tabs.h"

#define ERROR_TEXT_SIZE 512
#define LOADING_TEXT_SIZE 128
#define SEARCH_TEXT_SIZE 64

#define OPEN_ZOOM_FIT_PAGE 1
#define OPEN_ZOOM_100 2
#define ZOOM_100_SCALE (4.0f / 3.0f)
#define MAX_RENDER_SIDE 4000.0

/* ---- small helpers ---- */

static void loading_show(AppWindow *app, const char *text)
{
    if (!app->loading_label)
        return;
    gtk_label_set_text(GTK_LABEL(app->loading_label), text);
    gtk_widget_set_visible(app->loading_label, TRUE);
}

static void loading_hide(AppWindow *app)
{
    if (app->loading_label)
        gtk_widget_set_visible(app->loading_label, FALSE);
}

static void redraw(GtkWidget *widget)
{
    if (widget)
        gtk_widget_queue_draw(widget);
}

static gboolean page_in_range(DocView *view, int32_t page)
{
    return view->pages && page >= 0 && page < view->page_count;
}

/* An alert on the main window with a title and a detail text. */
static void alert_show(AppWindow *app, const char *title, const char *detail)
{
    if (!app->window)
        return;
    GtkWidget *dialog =
        gtk_message_dialog_new(app->window, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                               "%s", title);
    if (detail)
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_window_destroy), NULL);
    gtk_window_present(GTK_WINDOW(dialog));
}

/* ---- pure arithmetic ---- */

float dispatch_opening_zoom(int32_t open_zoom, int32_t default_width, int32_t page_count,
                            double first_page_width, double max_page_side)
{
    if (open_zoom == OPEN_ZOOM_100) {
        if (ZOOM_100_SCALE * max_page_side > MAX_RENDER_SIDE)
            return (float)(MAX_RENDER_SIDE / max_page_side);
        return ZOOM_100_SCALE;
    }
    if (page_count <= 0 || first_page_width <= 1.0)
        return 1.5f;
    double zoom = (default_width - 24) / first_page_width;
    zoom = CLAMP(zoom, 0.2, 4.0);
    if (zoom * max_page_side > MAX_RENDER_SIDE)
        zoom = MAX_RENDER_SIDE / max_page_side;
    return (float)zoom;
}

int32_t dispatch_optimize_percent(int64_t old_size, int64_t new_size)
{
    if (old_size <= 0)
        return 0;
    int64_t percent = 100 - (new_size * 100 + old_size / 2) / old_size;
    return percent < 0 ? 0 : (int32_t)percent;
}

/* ---- loading label and batch ---- */

void app_open_progress_step(AppWindow *app, int32_t doc_id)
{
    if (app->batch_total > 1) {
        app->batch_done++;
        if (app->batch_done < app->batch_total) {
            char text[LOADING_TEXT_SIZE];
            g_snprintf(text, sizeof text, _("Opening PDF %d of %d - Loading 0%%"),
                       app->batch_done + 1, app->batch_total);
            loading_show(app, text);
            return;
        }
        loading_hide(app);
        app->batch_total = 0;
        app->batch_done = 0;
        if (app->batch_doc_ids)
            g_array_set_size(app->batch_doc_ids, 0);
        app->loading_doc_id = -1;
        return;
    }
    if (app->loading_doc_id == -1 || app->loading_doc_id == doc_id) {
        loading_hide(app);
        app->loading_doc_id = -1;
    }
}

static int32_t batch_position(AppWindow *app, int32_t doc_id)
{
    for (guint i = 0; app->batch_doc_ids && i < app->batch_doc_ids->len; i++) {
        if (g_array_index(app->batch_doc_ids, int32_t, i) == doc_id)
            return (int32_t)i + 1;
    }
    return MIN(app->batch_done + 1, app->batch_total);
}

static void dispatch_open_progress(AppWindow *app, WorkerResult *result)
{
    char text[LOADING_TEXT_SIZE];
    if (app->batch_total > 1) {
        g_snprintf(text, sizeof text, _("Opening PDF %d of %d - Loading %d%%"),
                   batch_position(app, result->doc_id), app->batch_total, result->percent);
    } else if (app->loading_doc_id == result->doc_id || app->loading_doc_id == -1) {
        g_snprintf(text, sizeof text, _("Loading %d%%"), result->percent);
    } else {
        return;
    }
    loading_show(app, text);
}

/* ---- OPEN ---- */

/* The annotation items of the file replace those the view held: after a
 * reopen the file carries what was saved. */
static void annotations_replace(DocView *view, WorkerResult *result, int32_t pages)
{
    annot_free_all(view);
    for (int32_t p = 0; p < pages; p++) {
        for (int32_t i = 0; result->inks && view->inks && i < result->ink_counts[p]; i++) {
            InkItem *item = g_new0(InkItem, 1);
            ink_item_copy(item, &result->inks[p][i]);
            g_ptr_array_add(view->inks, item);
        }
        for (int32_t i = 0; result->markups && view->markups && i < result->markup_counts[p];
             i++) {
            MarkupItem *item = g_new0(MarkupItem, 1);
            markup_item_copy(item, &result->markups[p][i]);
            g_ptr_array_add(view->markups, item);
        }
        for (int32_t i = 0; result->boxes && view->boxes && i < result->box_counts[p]; i++) {
            BoxItem *item = g_new0(BoxItem, 1);
            box_item_copy(item, &result->boxes[p][i]);
            g_ptr_array_add(view->boxes, item);
        }
    }
}

static void open_fill_pages(DocView *view, WorkerResult *result, int32_t pages)
{
    view->pages = pages > 0 ? g_new0(PageSlot, pages) : NULL;
    view->max_page_side = 0;
    for (int32_t p = 0; p < pages; p++) {
        PageSlot *slot = &view->pages[p];
        slot->width_pt = result->widths[p];
        slot->height_pt = result->heights[p];
        view->max_page_side = MAX(view->max_page_side, MAX(slot->width_pt, slot->height_pt));
        if (result->links && result->link_counts) {
            slot->links = result->links[p];
            slot->link_count = slot->links ? result->link_counts[p] : 0;
            result->links[p] = NULL;
            result->link_counts[p] = 0;
        }
        if (result->models && result->model_counts) {
            slot->media = result->models[p];
            slot->media_count = slot->media ? result->model_counts[p] : 0;
            result->models[p] = NULL;
            result->model_counts[p] = 0;
        }
        if (result->form_fields && result->form_field_counts) {
            slot->form_widgets = result->form_fields[p];
            slot->form_widget_count = slot->form_widgets ? result->form_field_counts[p] : 0;
            result->form_fields[p] = NULL;
            result->form_field_counts[p] = 0;
        }
    }
}

static void open_failed(AppWindow *app, DocView *view, WorkerResult *result)
{
    char text[ERROR_TEXT_SIZE];
    g_snprintf(text, sizeof text, _("Unable to open file: %s"), result->error);
    app_show_error(app, text);
    view->loaded = 0;
    app_update_sensitivity(app);
}

static void open_apply_dest(AppWindow *app, DocView *view, WorkerResult *result)
{
    char *dest = view->initial_dest;
    view->initial_dest = NULL;
    if (dest && result->dest_page == -1)
        app_show_error(app,
                       _("The linked document does not contain the destination specified by "
                         "the link"));
    g_free(dest);
    if (result->dest_page < 0 || result->dest_page >= view->page_count)
        return;
    view->fit_page_pending = 0;
    if (result->dest_zoom > 0) {
        view->fit_width = 0;
        docview_zoom_to(view, (float)result->dest_zoom);
    }
    docview_goto(view, result->dest_page, result->dest_y);
}

static void dispatch_open(AppWindow *app, DocView *view, WorkerResult *result)
{
    /* A reopen (after a save, a repair or an optimisation in place) is not
     * one of the opens the loading label counts. It arrives before the result
     * of the operation that caused it. */
    if (!result->reopened)
        app_open_progress_step(app, result->doc_id);
    if (result->error) {
        open_failed(app, view, result);
        return;
    }
    if (result->needs_password) {
        app_hide_error(app);
        view->loaded = 0;
        app_update_sensitivity(app);
        pwdlg_show_for_document(app, view, result->wrong_password);
        return;
    }

    app_hide_error(app);
    float old_scale = view->scale;
    double old_value = 0;
    if (result->reopened && view->scrolled)
        old_value = gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(view->scrolled));

    docview_free_pages(view);
    int32_t pages = MAX(result->page_count, 0);
    if (pages > 0 && (!result->widths || !result->heights))
        pages = 0;
    view->loaded = 1;
    view->doc_kind = (DocKind)result->doc_kind;
    view->page_count = pages;
    view->encrypted = result->encrypted;
    open_fill_pages(view, result, pages);
    if (result->reopened)
        annot_undo_clear(view);
    annotations_replace(view, result, pages);

    if (result->reopened) {
        view->scale = old_scale;
    } else {
        double first_width = pages > 0 ? view->pages[0].width_pt : 0;
        view->scale = dispatch_opening_zoom(app->open_zoom, app->default_width, pages,
                                            first_width, view->max_page_side);
        if (app->open_zoom == OPEN_ZOOM_100) {
            view->fit_width = 0;
        } else if (app->open_zoom == OPEN_ZOOM_FIT_PAGE) {
            view->fit_page_pending = 1;
            view->fit_width = 0;
        }
    }

    view->outline_items = result->outline;
    view->outline_count = result->outline ? result->outline_count : 0;
    result->outline = NULL;
    result->outline_count = 0;

    view->render_gen++;
    docview_relayout(view);
    if (view->tab_label && GTK_IS_LABEL(view->tab_label) && result->file_name)
        gtk_label_set_text(GTK_LABEL(view->tab_label), result->file_name);
    if (view->scrolled)
        gtk_adjustment_set_value(gtk_scrolled_window_get_vadjustment(view->scrolled), old_value);

    open_apply_dest(app, view, result);

    if (view->fit_page_pending && view->scrolled &&
        gtk_widget_get_height(GTK_WIDGET(view->scrolled)) > 0) {
        view->fit_page_pending = 0;
        docview_fit_page(view);
    }

    docview_request_visible(view);
    redraw(view->hit_strip);
    app_bar_refresh_unless_quitting(app);
    app_update_sensitivity(app);
    app_sync_outline_toggle(app);
    app_refresh_title(app);

    if (app->verify_signatures_on_open && view->doc_kind == DOC_KIND_PDF) {
        WorkerRequest *request = worker_request_new(VERIFY_SIGNATURES, view->doc_id);
        request->trust_dir = app_trusted_roots_dir();
        app_queue_push(app, request);
    }
}

/* ---- RENDER ---- */

static void dispatch_render(AppWindow *app, DocView *view, WorkerResult *result)
{
    (void)app;
    /* Drops out-of-range pages, stale generations and buffers that disagree
     * with their size; stores the bitmap, redraws and schedules further pages. */
    docview_take_render_result(view, result);
}

static void dispatch_print_render(AppWindow *app, WorkerResult *result)
{
    g_free(app->print_error);
    app->print_error = result->error;
    result->error = NULL;
    g_free(app->print_pixels);
    app->print_pixels = result->pixels;
    result->pixels = NULL;
    app->print_width = result->width;
    app->print_height = result->height;
    app->print_stride = result->stride;
    app->print_ready = 1;
}

/* ---- search ---- */

static void dispatch_search_hits(AppWindow *app, DocView *view, WorkerResult *result)
{
    if (result->search_id != view->search_serial || !view->pages)
        return;
    if (result->page >= view->page_count || result->page < -1)
        return;
    if (result->page >= 0) {
        int32_t page = result->page;
        int32_t count = result->hits ? MAX(result->hit_count, 0) : 0;
        docview_search_add_hits(view, page, result->hits, count);
        result->hits = NULL;
        view->search_total += count;
        if (view->search_current_page < 0)
            docview_search_goto_hit(view, page, 0);
        redraw(view->canvas);
        redraw(view->hit_strip);
        findbar_update_label_current(app);
        app_refresh_outline_counts(app);
        return;
    }

    view->search_done = 1;
    view->search_total = view->search_local_hits + result->total_hits;
    if (view->search_current_page < 0) {
        for (int32_t p = 0; p < view->page_count; p++) {
            if (view->pages[p].search_hit_count > 0) {
                docview_search_goto_hit(view, p, 0);
                break;
            }
        }
    }
    gboolean current = app_current_view(app) == view;
    if (app->loading_doc_id == -1 && current)
        loading_hide(app);
    if (result->error && current && app->result_label)
        gtk_label_set_text(GTK_LABEL(app->result_label), result->error);
    else
        findbar_update_label_current(app);
}

static void dispatch_search_progress(AppWindow *app, DocView *view, WorkerResult *result)
{
    if (app_current_view(app) != view || result->search_id != view->search_serial ||
        view->search_done || app->loading_doc_id != -1)
        return;
    char text[SEARCH_TEXT_SIZE];
    g_snprintf(text, sizeof text, _("Searching %d%% (%d/%d)"), result->search_percent,
               result->pages_done, result->page_total);
    loading_show(app, text);
}

/* ---- selection, text and image rectangles, clipboard ---- */

static void dispatch_select(DocView *view, WorkerResult *result)
{
    if (result->select_serial != view->select_serial || result->page != view->sel_page)
        return;
    g_free(view->sel_rects);
    view->sel_rects = result->select_rects;
    view->sel_rect_count = result->select_rects ? result->select_count : 0;
    result->select_rects = NULL;
    if (result->snapped) {
        view->sel_start_x = result->snap_x0;
        view->sel_start_y = result->snap_y0;
        view->sel_end_x = result->snap_x1;
        view->sel_end_y = result->snap_y1;
    }
    redraw(view->canvas);
}

static void dispatch_text_rects(DocView *view, WorkerResult *result)
{
    if (!page_in_range(view, result->page))
        return;
    PageSlot *slot = &view->pages[result->page];
    g_free(slot->text_rects);
    slot->text_rects = result->text_rects;
    slot->text_rect_count = result->text_rects ? result->text_rect_count : 0;
    result->text_rects = NULL;
    slot->text_rects_requested = 0;
    slot->text_rects_known = 1;
    /* The cursor at the last pointer position may now be over text. */
    docview_refresh_cursor(view);
}

static void dispatch_image_rects(DocView *view, WorkerResult *result)
{
    if (!page_in_range(view, result->page))
        return;
    PageSlot *slot = &view->pages[result->page];
    int32_t count = result->image_rects ? MAX(result->image_rect_count, 0) : 0;
    g_free(slot->image_rects);
    slot->image_rects = (PageRect *)g_memdup2(result->image_rects, sizeof(PageRect) * count);
    slot->image_rect_count = count;
    slot->image_rects_requested = 0;
    slot->image_rects_known = 1;
}

static GdkClipboard *app_clipboard(AppWindow *app)
{
    if (!app->window)
        return NULL;
    return gdk_display_get_clipboard(gtk_widget_get_display(GTK_WIDGET(app->window)));
}

static void dispatch_copy(AppWindow *app, WorkerResult *result)
{
    GdkClipboard *clipboard = app_clipboard(app);
    if (result->text && clipboard)
        gdk_clipboard_set_text(clipboard, result->text);
}

/* The prepared PNG waiting for the Save dialog's answer. */
struct ImageSave {
    AppWindow *app;
    GBytes *bytes;
};

static void image_save_response(GtkNativeDialog *dialog, int response, gpointer user_data)
{
    ImageSave *save = (ImageSave *)user_data;
    if (response == GTK_RESPONSE_ACCEPT) {
        g_autoptr(GFile) file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
        g_autofree char *path = file ? g_file_get_path(file) : NULL;
        /* A file that could not be written is reported in the error bar. */
        if (path)
            pagemenu_write_image(&save->app->view_host, path, save->bytes);
    }
    g_bytes_unref(save->bytes);
    g_free(save);
    g_object_unref(dialog);
}

static void dispatch_image(AppWindow *app, WorkerResult *result)
{
    if (result->error || !result->png || result->png_size <= 0)
        return;
    GBytes *bytes = g_bytes_new_take(result->png, (gsize)result->png_size);
    result->png = NULL;
    result->png_size = 0;
    if (result->to_clipboard) {
        GdkTexture *texture = gdk_texture_new_from_bytes(bytes, NULL);
        GdkClipboard *clipboard = app_clipboard(app);
        if (texture && clipboard)
            gdk_clipboard_set_texture(clipboard, texture);
        if (texture)
            g_object_unref(texture);
        g_bytes_unref(bytes);
        return;
    }
    if (!app->window) {
        g_bytes_unref(bytes);
        return;
    }
    GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
        _("Save image"), app->window, GTK_FILE_CHOOSER_ACTION_SAVE, NULL, NULL);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, _("PNG files"));
    gtk_file_filter_add_pattern(filter, "*.png");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    g_object_unref(filter);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "");
    ImageSave *save = g_new0(ImageSave, 1);
    save->app = app;
    save->bytes = bytes;
    g_signal_connect(dialog, "response", G_CALLBACK(image_save_response), save);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

/* ---- destinations, signatures, saving, optimising ---- */

static void dispatch_dest(AppWindow *app, DocView *view, WorkerResult *result)
{
    if (!view->loaded || !view->pages)
        return;
    if (result->dest_page < 0 || result->dest_page >= view->page_count) {
        app_show_error(app,
                       _("The linked document does not contain the destination specified by "
                         "the link"));
        return;
    }
    if (result->dest_zoom > 0) {
        view->fit_width = 0;
        docview_zoom_to(view, (float)result->dest_zoom);
    }
    docview_goto(view, result->dest_page, result->dest_y);
    docview_request_visible(view);
}

static void dispatch_signatures(AppWindow *app, DocView *view, WorkerResult *result)
{
    g_free(view->signatures);
    view->signatures = result->signatures;
    view->signature_count = result->signatures ? result->signature_count : 0;
    result->signatures = NULL;
    result->signature_count = 0;
    view->signatures_known = 1;
    view->selected_signature = -1;
    if (view->signature_count > 0 && !view->signatures_bar_opened &&
        app_current_view(app) == view && view->bar_mode == BAR_NONE) {
        view->signatures_bar_opened = 1;
        app_bar_open(app, BAR_PROTECT);
    }
    app_bar_refresh_unless_quitting(app);
}

static void dispatch_save(AppWindow *app, DocView *view, WorkerResult *result)
{
    if (result->error) {
        char text[ERROR_TEXT_SIZE];
        g_snprintf(text, sizeof text, "%s: %s",
                   result->flatten ? _("Embed annotations failed") : _("Save failed"),
                   result->error);
        app_show_error(app, text);
        if (result->offer_save_as)
            app_save_as_view(app, view);
        app_on_saved(app, result->doc_id, FALSE);
        return;
    }
    if (result->save_as) {
        app_on_saved(app, result->doc_id, FALSE);
        return;
    }
    /* A save that wrote the file is preceded by the reopen's OPEN result: the
     * pages, their fresh renders and the annotation items (edits embedded or
     * not) are already the file's, so nothing is discarded or rendered again
     * here; only the marks of unsaved changes are cleared. */
    view->annots_modified = 0;
    if (!result->flatten) {
        if (view->watermark) {
            watermark_free(view->watermark);
            view->watermark = NULL;
        }
        annot_undo_clear(view);
    }
    view->forms_modified = 0;
    app_on_saved(app, result->doc_id, !result->flatten);
}

static void dispatch_optimize(AppWindow *app, WorkerResult *result)
{
    if (result->error) {
        alert_show(app, _("Optimization failed"), result->error);
        return;
    }
    if (result->not_smaller) {
        alert_show(app, _("The file is already optimized"),
                   _("The optimized copy was not smaller, so the original file was kept "
                     "unchanged."));
        return;
    }
    g_autofree char *old_text = g_format_size((guint64)MAX(result->old_size, 0));
    g_autofree char *new_text = g_format_size((guint64)MAX(result->new_size, 0));
    char detail[ERROR_TEXT_SIZE];
    g_snprintf(detail, sizeof detail, _("From %s to %s (%d%% smaller)."), old_text, new_text,
               dispatch_optimize_percent(result->old_size, result->new_size));
    if (result->output_path) {
        char with_path[ERROR_TEXT_SIZE];
        g_snprintf(with_path, sizeof with_path, _("%s Saved as %s."), detail,
                   result->output_path);
        alert_show(app, _("Document optimized"), with_path);
        return;
    }
    alert_show(app, _("Document optimized"), detail);
}

/* ---- form events and 3D items (posted only where the optional modules
 * exist) ---- */

static void dispatch_form_event(AppWindow *app, DocView *view, WorkerResult *result)
{
    if (page_in_range(view, result->form_page)) {
        if (result->form_focus) {
            view->alert_form_page = result->form_page;
            view->alert_form_index = result->form_field;
            redraw(view->canvas);
        } else if (result->form_text) {
            forms_apply_event(view, result->form_page, result->form_field, result->form_text);
        }
        for (int32_t i = 0; result->form_updates && i < result->form_update_count; i++) {
            const FormUpdate *update = &result->form_updates[i];
            if (page_in_range(view, update->page))
                forms_apply_event(view, update->page, update->field_index, update->value);
        }
    }
    if (result->form_alert)
        alert_show(app, result->form_alert, NULL);
}

static void dispatch_model3d(DocView *view, WorkerResult *result)
{
    if (!page_in_range(view, result->page))
        return;
    PageSlot *slot = &view->pages[result->page];
    if (result->model_item < 0 || result->model_item >= slot->media_count)
        return;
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
        data->name = data->format = NULL;
        data->data = NULL;
        data->data_size = 0;
    }
    model3d_item_updated(item);
    if (!view->protected_mode) {
        void *entry = model3d_load_entry_new(view, item);
        if (entry && !item->data && view->media_to_load)
            g_ptr_array_add(view->media_to_load, entry);
        else if (entry)
            model3d_load_entry_free(entry);
        docview_place_overlays_if_pages(view);
    }
    redraw(view->canvas);
}

/* ---- routing ---- */

static void dispatch_to_view(AppWindow *app, DocView *view, WorkerResult *result)
{
    switch (result->kind) {
    case WORKER_RESULT_OPEN:
        dispatch_open(app, view, result);
        break;
    case WORKER_RESULT_OPEN_PROGRESS:
        dispatch_open_progress(app, result);
        break;
    case WORKER_RESULT_RENDER:
        dispatch_render(app, view, result);
        break;
    case WORKER_RESULT_SEARCH_HITS:
        dispatch_search_hits(app, view, result);
        break;
    case WORKER_RESULT_SEARCH_PROGRESS:
        dispatch_search_progress(app, view, result);
        break;
    case WORKER_RESULT_SELECT:
        dispatch_select(view, result);
        break;
    case WORKER_RESULT_TEXT_RECTS:
        dispatch_text_rects(view, result);
        break;
    case WORKER_RESULT_COPY:
        dispatch_copy(app, result);
        break;
    case WORKER_RESULT_IMAGE_RECTS:
        dispatch_image_rects(view, result);
        break;
    case WORKER_RESULT_IMAGE:
        dispatch_image(app, result);
        break;
    case WORKER_RESULT_EXIF:
        exif_dialog_show(app, result->error, result->exif_labels, result->exif_values,
                         result->exif_count);
        break;
    case WORKER_RESULT_METADATA:
        props_dialog_show(app, view, result->meta_labels, result->meta_values,
                          result->meta_count);
        break;
    case WORKER_RESULT_SAVE:
        dispatch_save(app, view, result);
        /* A tab close or a quit may wait for this save (may free the view). */
        if (!result->save_as && !result->flatten)
            tabs_on_save_result(app, result->doc_id, result->error == NULL);
        break;
    case WORKER_RESULT_MODEL3D:
        dispatch_model3d(view, result);
        break;
    case WORKER_RESULT_FORM_EVENT:
        dispatch_form_event(app, view, result);
        break;
    case WORKER_RESULT_PASSWORD:
        protect_result_show(app, result->doc_id, result->removed, result->target_path,
                            result->error);
        break;
    case WORKER_RESULT_DEST:
        dispatch_dest(app, view, result);
        break;
    case WORKER_RESULT_SIGNATURES:
        dispatch_signatures(app, view, result);
        break;
    case WORKER_RESULT_OPTIMIZE:
        dispatch_optimize(app, result);
        break;
    default:
        break;
    }
}

void dispatch_result(AppWindow *app, WorkerResult *result)
{
    if (!result)
        return;
    if (!app) {
        worker_result_free(result);
        return;
    }
    switch (result->kind) {
    case WORKER_RESULT_SOURCE_PROGRESS:
        srcview_on_progress(app, result);
        worker_result_free(result);
        return;
    case WORKER_RESULT_SOURCE:
        srcview_on_extracted(app, result);
        worker_result_free(result);
        return;
    case WORKER_RESULT_SOURCE_SAVED:
        srcview_on_saved(app, result);
        worker_result_free(result);
        return;
    default:
        break;
    }
    if (result->kind == WORKER_RESULT_RENDER && result->generation == -1) {
        dispatch_print_render(app, result);
        worker_result_free(result);
        return;
    }

    DocView *view = app_view_by_id(app, result->doc_id);
    if (!view) {
        /* The tab was closed while the worker worked. */
        if (result->kind == WORKER_RESULT_OPEN) {
            if (!result->reopened)
                app_open_progress_step(app, result->doc_id);
        } else if (app->loading_doc_id == result->doc_id && app->batch_total <= 1) {
            loading_hide(app);
            app->loading_doc_id = -1;
        }
        worker_result_free(result);
        return;
    }
    dispatch_to_view(app, view, result);
    worker_result_free(result);
}

namespace {
struct PostedResult {
    AppWindow *app;
    WorkerResult *result;
};
} // namespace

void app_post_result(WorkerResult *result, gpointer app)
{
    PostedResult *posted = g_new(PostedResult, 1);
    posted->app = (AppWindow *)app;
    posted->result = result;
    g_idle_add(worker_dispatch_result, posted);
}

gboolean worker_dispatch_result(gpointer data)
{
    PostedResult *posted = (PostedResult *)data;
    dispatch_result(posted->app, posted->result);
    g_free(posted);
    return G_SOURCE_REMOVE;
}

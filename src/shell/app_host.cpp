/* The application's side of ViewHost: the calls views make up into the shell,
 * and the status-bar labels and panels it refreshes when a view changes. */
#include <unistd.h>

#include "canvas/canvas_bg.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/zoom.h"
#include "common/pixel_buffer.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/errorbar.h"
#include "shell/findbar.h"
#include "shell/loading.h"
#include "shell/outline.h"
#include "shell/tabs.h"

/* Views may still call while the application shuts down, after the queue
 * is gone: their requests are dropped then. */
static void host_submit(void *data, WorkerRequest *request, bool front)
{
    // The request belongs to this function once it is handed over, so one that cannot be queued is
    // freed here or it would leak.
    if (!((AppWindow *)data)->request_queue)
        worker_request_free(request);
    else if (front)
        app_queue_push_front((AppWindow *)data, request);
    else
        app_queue_push((AppWindow *)data, request);
}

static bool host_cancel_render(void *data, int32_t doc_id, int32_t page, int32_t generation,
                               bool region)
{
    return app_cancel_queued_render((AppWindow *)data, doc_id, page, generation, region);
}

static GArray *host_prune_renders(void *data, int32_t doc_id, int32_t first_page,
                                  int32_t last_page)
{
    return app_prune_queued_renders((AppWindow *)data, doc_id, first_page, last_page);
}

// The text chooses between showing and hiding, the id chooses the bar: a null text hides, and
// ERRORBAR_WINDOW stands for the window's own bar where other ids name a document's.
static void host_show_error(void *data, int32_t doc_id, const char *text)
{
    AppWindow *app = (AppWindow *)data;
    if (text && doc_id == ERRORBAR_WINDOW)
        app_show_error(app, text);
    else if (text)
        app_show_doc_error(app, doc_id, text);
    else if (doc_id == ERRORBAR_WINDOW)
        app_hide_error(app);
    else
        app_hide_doc_error(app, doc_id);
}

// Both directions carry the ERROR_LINK tag, so the hide names the kind of message it is meant for.
// The untagged path for document errors is host_show_error.
static void host_show_link_refusal(void *data, int32_t doc_id, const char *text)
{
    AppWindow *app = (AppWindow *)data;
    if (text)
        app_show_doc_error(app, doc_id, text, ERROR_LINK);
    else
        app_hide_doc_error_from(app, doc_id, ERROR_LINK);
}

static void host_changed(void *data, DocView *view, uint32_t what)
{
    app_on_view_changed((AppWindow *)data, view, what);
}

static void host_keep_bitmaps_under_budget(void *data)
{
    AppWindow *app = (AppWindow *)data;
    // The pointer array's storage is passed on as a plain array of views, with the budget that
    // app_view_host_init worked out. Without a tab array there is nothing to release.
    if (app->tabs)
        docview_release_over_budget((DocView *const *)app->tabs->pdata, app->tabs->len,
                                    app->bitmap_budget);
}

static void host_redraw_backgrounds(void *data)
{
    AppWindow *app = (AppWindow *)data;
    // The null test sits in the loop condition, so a missing tab array simply gives no rounds.
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (view->background)
            gtk_widget_queue_draw(view->background);
    }
}

static DocView *host_view_by_id(void *data, int32_t doc_id)
{
    return app_view_by_id((AppWindow *)data, doc_id);
}

// Fills in the table through which views reach the application. It has to run before app_new_view,
// which hands the table's address to the new view. The table holds addresses of fields inside app,
// so app must stay at its place in memory for as long as a view can use them.
void app_view_host_init(AppWindow *app)
{
    ViewHost &host = app->view_host;
    host.data = app;
    // The initialiser goes by position, here and for the background below: the order must match
    // the fields of the struct. Entries passed by address let a view read the present value of a
    // setting, so a later change needs no new call here.
    host.settings = {app->sel_color, &app->sel_corner_radius, &app->low_memory_mode,
                     &app->link_allow_internal, &app->clipboard_count,
                     &app->safe_rewrite_on_save_failure, &app->canvas_bg,
                     app->canvas_bg_color, &app->canvas_bg_image, &app->canvas_bg_fit,
                     &app->canvas_bg_parallax};
    host.background = {&app->canvas_bg_surface, &app->canvas_bg_loaded_path,
                       &app->canvas_bg_generation, &app->quitting};
    host.submit = host_submit;
    host.cancel_render = host_cancel_render;
    host.prune_renders = host_prune_renders;
    host.show_error = host_show_error;
    host.show_link_refusal = host_show_link_refusal;
    host.changed = host_changed;
    host.view_by_id = host_view_by_id;
    host.keep_bitmaps_under_budget = host_keep_bitmaps_under_budget;
    host.redraw_backgrounds = host_redraw_backgrounds;
    host.clipboard = &app->clipboard;
    host.clipboard_count = &app->clipboard_count;
    // Physical memory is the number of pages times the page size. The cast comes before the
    // product, so it is computed in 64 bits even where long has 32: 2097152 pages of 4096 bytes
    // give 8589934592.
    app->bitmap_budget =
        schedule_bitmap_budget((int64_t)sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE));
    // The spare limit is derived from the budget, so this must follow the line that sets it.
    pixel_buffer_set_spare_limit((size_t)schedule_spare_limit(app->bitmap_budget));
}

// The cast back is valid because app_view_host_init stores the AppWindow as the host's data. A
// null view, or one without a host, gives null.
AppWindow *app_of_view(const DocView *view)
{
    return view && view->host ? (AppWindow *)view->host->data : nullptr;
}

// The id counter moves on with each view made here, so two views from this function do not share
// an id. The view is not added to app->tabs here; that is left to the caller.
DocView *app_new_view(AppWindow *app, const char *path)
{
    DocView *view = new DocView();
    docview_new(view, &app->view_host, app->next_doc_id++, path, app->open_continuous,
                app->protected_default);
    return view;
}

// The argument is a set of bits and several may arrive at once, hence separate tests and no else.
void app_on_view_changed(AppWindow *app, DocView *view, uint32_t what)
{
    if (what & (VIEW_CHANGED_PAGE | VIEW_CHANGED_ZOOM))
        app_update_page_labels(app);
    if (what & VIEW_CHANGED_SEARCH)
        findbar_update_label_current(app);
    if (what & VIEW_CHANGED_ANNOTS) {
        docview_update_tab_title(view);
        app_bar_refresh_unless_quitting(app);
    }
    if (what & VIEW_CHANGED_SEARCH_CLEARED) {
        app_refresh_outline_counts(app);
        // The loading display is hidden only when no document is loading (a negative id) and the
        // cleared search was in the current tab. A search cleared in a background tab thus leaves
        // it alone.
        if (app->loading_doc_id < 0 && app_current_view(app) == view)
            loading_hide(app);
    }
}

/* ---- status-bar labels ---- */

int32_t app_decimal_digits(int32_t n)
{
    int32_t digits = 1;
    // The value is widened before it is negated, since the negative of the lowest int32_t does not
    // fit in 32 bits. 1234 goes 123, 12, 1: three divisions, so 4 digits. Zero has 1, and a minus
    // sign is not counted.
    for (int64_t v = n < 0 ? -(int64_t)n : n; v >= 10; v /= 10)
        digits++;
    return digits;
}

// Turns the zero-based page into the number shown, forced into range first: page 12 of 10 is
// clamped to 9 and shown as 10, page -1 is shown as 1. Without pages the result is 0.
int32_t app_shown_page_number(int32_t current_page, int32_t page_count)
{
    return page_count > 0 ? CLAMP(current_page, 0, page_count - 1) + 1 : 0;
}

// Works on an editable widget or on a plain label. A null text changes the width and leaves the
// content as it is.
static void page_entry_show(GtkWidget *entry, const char *text, int32_t chars)
{
    if (!entry)
        return;
    if (GTK_IS_EDITABLE(entry)) {
        gtk_editable_set_width_chars(GTK_EDITABLE(entry), chars);
        gtk_editable_set_max_width_chars(GTK_EDITABLE(entry), chars);
        if (text)
            gtk_editable_set_text(GTK_EDITABLE(entry), text);
    } else if (GTK_IS_LABEL(entry)) {
        gtk_label_set_width_chars(GTK_LABEL(entry), chars);
        gtk_label_set_max_width_chars(GTK_LABEL(entry), chars);
        if (text)
            gtk_label_set_text(GTK_LABEL(entry), text);
    }
}

static void label_show(GtkWidget *label, const char *text)
{
    if (label && GTK_IS_LABEL(label))
        gtk_label_set_text(GTK_LABEL(label), text);
}

void app_update_page_labels(AppWindow *app)
{
    if (!app)
        return;
    DocView *view = app_current_view(app);
    if (!view || !view->loaded) {
        page_entry_show(app->page_entry, "-", 1);
        label_show(app->page_count_label, _("/ -"));
        label_show(app->zoom_label, _("--%"));
        return;
    }
    char text[32];
    // While the user is typing a page number the text must not be replaced, so a null goes to
    // page_entry_show below.
    bool editing = app->page_entry && GTK_IS_EDITABLE_LABEL(app->page_entry) &&
                   gtk_editable_label_get_editing(GTK_EDITABLE_LABEL(app->page_entry));
    g_snprintf(text, sizeof text, "%d",
               app_shown_page_number(docview_current_page(view), view->page_count));
    // The width comes from the page count, not from the current page, so it stays the same while
    // paging: with 120 pages, page 7 also gets 3 characters.
    page_entry_show(app->page_entry, editing ? nullptr : text,
                    app_decimal_digits(view->page_count));
    // The buffer can be used again because GTK copies the text it is given.
    g_snprintf(text, sizeof text, _("/ %d"), view->page_count);
    label_show(app->page_count_label, text);
    /* Without pages nothing is shown at any zoom. */
    if (view->page_count > 0)
        g_snprintf(text, sizeof text, _("%d%%"), zoom_percent(view->scale));
    else
        g_strlcpy(text, _("--%"), sizeof text);
    label_show(app->zoom_label, text);
}

#include "shell/tabs.h"

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/page_canvas.h"
#include "canvas/zoom.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/findbar.h"
#include "shell/menus.h"
#include "shell/outline.h"

#define LOADING_TEXT_SIZE 64

/* The tab page: the page canvas in a scrolled window, with the search-hit
 * strip laid over its right edge. */
static GtkWidget *tab_page_new(DocView *view)
{
    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_widget_set_hexpand(scrolled, TRUE);
    gtk_widget_set_vexpand(scrolled, TRUE);
    docview_set_scrolled(view, GTK_SCROLLED_WINDOW(scrolled));

    GtkWidget *canvas = page_canvas_new(view);
    view->canvas = canvas;
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), canvas);

    GtkWidget *strip = docview_hit_strip_new(view);
    view->hit_strip = strip;

    GtkWidget *overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), strip);
    return overlay;
}

DocView *app_open_document_tab(AppWindow *app, const char *path, const char *dest)
{
    if (!path)
        return NULL;
    DocView *view = new DocView();
    docview_new(view, app, path);
    if (dest && *dest)
        view->initial_dest = g_strdup(dest);

    /* The view is in the list before its page joins the notebook: appending
     * the first page switches to it at once. */
    g_ptr_array_add(app->tabs, view);
    if (app->notebook) {
        g_autofree char *name = g_path_get_basename(path);
        GtkWidget *label = gtk_label_new(name);
        view->tab_label = label;
        GtkWidget *page = tab_page_new(view);
        int index = gtk_notebook_append_page(app->notebook, page, label);
        gtk_notebook_set_current_page(app->notebook, index);
    }
    app_hide_error(app);

    WorkerRequest *request = worker_request_new(OPEN, view->doc_id);
    request->path = g_strdup(path);
    request->dest = g_strdup(view->initial_dest);
    app_show_loading(app, view->doc_id);
    app_queue_push(app, request);
    return view;
}

DocView *app_open_document(AppWindow *app, const char *path)
{
    return app_open_document_tab(app, path, NULL);
}

DocView *app_open_document_at_dest(AppWindow *app, const char *path, const char *dest)
{
    return app_open_document_tab(app, path, dest);
}

void app_show_loading(AppWindow *app, int32_t doc_id)
{
    app->loading_doc_id = doc_id;
    if (!app->loading_label)
        return;
    char text[LOADING_TEXT_SIZE];
    if (app->batch_total < 2)
        g_snprintf(text, sizeof text, "%s", _("Loading 0%"));
    else
        g_snprintf(text, sizeof text, _("Opening PDF %d of %d - Loading 0%%"),
                   MIN(app->batch_done + 1, app->batch_total), app->batch_total);
    gtk_label_set_text(GTK_LABEL(app->loading_label), text);
    gtk_widget_set_visible(app->loading_label, TRUE);
}

/* The window keeps its plain title until the header row with the tab chips
 * is built; the calls stay where the title must follow the tabs. */
void app_update_title(AppWindow *app)
{
    (void)app;
}

void app_refresh_title(AppWindow *app)
{
    if (app->window)
        app_update_title(app);
}

/* The page entry only makes sense for a loaded document; the menu items whose
 * sensitivity follows the tab come with the menus. */
void app_update_sensitivity(AppWindow *app)
{
    DocView *view = app_current_view(app);
    gboolean loaded = view && view->loaded;
    if (app->page_entry)
        gtk_widget_set_sensitive(app->page_entry, loaded);
}

void app_on_switch_page(GtkNotebook *notebook, GtkWidget *, guint page_num, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    /* The notebook hands its pages back while the window is destroyed. */
    if (gtk_widget_in_destruction(GTK_WIDGET(notebook)))
        return;
    app_update_page_labels(app);
    app_bar_refresh_unless_quitting(app);
    app_update_sensitivity(app);
    app_sync_outline_toggle(app);
    findbar_update_label_current(app);
    /* Only the shown tab keeps page bitmaps; the others render again when
     * they are shown. */
    for (guint i = 0; i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (i != page_num && view->loaded)
            docview_evict_outside(view, 0, -1);
    }
    if (page_num < app->tabs->len) {
        DocView *shown = (DocView *)g_ptr_array_index(app->tabs, page_num);
        if (shown->loaded)
            docview_request_visible(shown);
    }
    app_refresh_title(app);
}

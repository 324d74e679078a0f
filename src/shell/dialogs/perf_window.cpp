#include "shell/dialogs/perf_window.h"

#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/dialogs/perf_rows.h"
#include "shell/menus.h"
#include "shell/platform/platform.h"
#include "shell/tabs.h"

namespace {

constexpr char APP_KEY[] = "app";
constexpr char SCROLLER_KEY[] = "scroller";
constexpr char TIMER_KEY[] = "refresh-timer";
constexpr char DOC_ID_KEY[] = "doc-id";
constexpr int COLUMNS = 5;
constexpr int NAME_WIDTH_CHARS = 32;

void add_heading(GtkGrid *grid, int column, const char *text)
{
    GtkWidget *label = gtk_label_new(nullptr);
    g_autofree char *markup = g_markup_printf_escaped("<b>%s</b>", text);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(grid, label, column, 0, 1, 1);
}

GtkWidget *cell_new(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

void on_close_tab(GtkButton *button, gpointer window)
{
    auto *app = (AppWindow *)g_object_get_data(G_OBJECT(window), APP_KEY);
    int32_t doc_id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), DOC_ID_KEY));
    if (DocView *view = app_view_by_id(app, doc_id))
        app_confirm_close_tab(app, view);
    perf_refresh(window);
}

void add_tab_row(GtkGrid *grid, int row_index, DocView *view, GtkWidget *window)
{
    PerfRow row = {};
    perf_row_fill(&row, view);
    GtkWidget *name = cell_new(row.name);
    gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_MIDDLE);
    gtk_label_set_max_width_chars(GTK_LABEL(name), NAME_WIDTH_CHARS);
    gtk_widget_set_tooltip_text(name, row.path);
    gtk_grid_attach(grid, name, 0, row_index, 1, 1);
    gtk_grid_attach(grid, cell_new(row.memory), 1, row_index, 1, 1);
    gtk_grid_attach(grid, cell_new(row.pages), 2, row_index, 1, 1);
    gtk_grid_attach(grid, cell_new(row.zoom), 3, row_index, 1, 1);

    GtkWidget *close = ui_close_button(_("Close this tab"));
    g_object_set_data(G_OBJECT(close), DOC_ID_KEY, GINT_TO_POINTER(row.doc_id));
    g_signal_connect(close, "clicked", G_CALLBACK(on_close_tab), window);
    gtk_grid_attach(grid, close, 4, row_index, 1, 1);
    perf_row_clear(&row);
}

/* The grid of the tabs: headings, then one row a tab or a note for none. */
GtkWidget *perf_page_build(AppWindow *app, GtkWidget *window)
{
    GtkWidget *widget = gtk_grid_new();
    GtkGrid *grid = GTK_GRID(widget);
    gtk_grid_set_row_spacing(grid, 6);
    gtk_grid_set_column_spacing(grid, 24);
    add_heading(grid, 0, _("Document"));
    add_heading(grid, 1, _("Memory"));
    add_heading(grid, 2, _("Rendered pages"));
    add_heading(grid, 3, "Zoom");
    gtk_grid_attach(grid, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, 1, COLUMNS, 1);

    guint tab_count = app->tabs ? app->tabs->len : 0;
    if (tab_count == 0) {
        GtkWidget *none = gtk_label_new(_("No tabs open."));
        gtk_widget_add_css_class(none, "dim-label");
        gtk_widget_set_margin_top(none, 8);
        gtk_grid_attach(grid, none, 0, 2, COLUMNS, 1);
        return widget;
    }
    for (guint i = 0; i < tab_count; i++)
        add_tab_row(grid, 2 + (int)i, (DocView *)app->tabs->pdata[i], window);
    return widget;
}

void on_destroy(GtkWidget *window, gpointer)
{
    guint timer = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(window), TIMER_KEY));
    if (timer)
        g_source_remove(timer);
    g_object_set_data(G_OBJECT(window), TIMER_KEY, nullptr);
}

} // namespace

gboolean perf_refresh(gpointer window)
{
    auto *app = (AppWindow *)g_object_get_data(G_OBJECT(window), APP_KEY);
    auto *scroller = (GtkScrolledWindow *)g_object_get_data(G_OBJECT(window), SCROLLER_KEY);
    gtk_scrolled_window_set_child(scroller, perf_page_build(app, GTK_WIDGET(window)));
    return G_SOURCE_CONTINUE;
}

GtkWindow *perf_window_open(AppWindow *app)
{
    if (!app->window)
        return nullptr;
    /* The title stays as it is in every language. */
    GtkWindow *window = dialog_window_new_full(app->window, "Performance", FALSE, TRUE);
    gtk_window_set_default_size(window, 600, 320);
    GtkWidget *scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_margin_top(scroller, 16);
    gtk_widget_set_margin_end(scroller, 16);
    gtk_widget_set_margin_bottom(scroller, 16);
    gtk_widget_set_margin_start(scroller, 16);
    gtk_window_set_child(window, scroller);
    g_object_set_data(G_OBJECT(window), APP_KEY, app);
    g_object_set_data(G_OBJECT(window), SCROLLER_KEY, scroller);
    perf_refresh(window);

    guint timer = g_timeout_add(PERF_REFRESH_MS, perf_refresh, window);
    g_object_set_data(G_OBJECT(window), TIMER_KEY, GUINT_TO_POINTER(timer));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    gtk_window_present(window);
    return window;
}

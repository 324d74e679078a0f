/* The Properties, Image Exif Data, About and Performance windows on real
 * documents opened by the real worker in this process: what they show, that
 * they stand over the main window, close on Escape and open with nothing
 * selected, and that the Performance window refreshes its rows in place until
 * it is destroyed. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
/* After gtest and GTK: Xlib's macros would break them. */
#include <X11/extensions/XTest.h>
#include "gui/gui_support.h"

#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/page_menu.h"
#include "canvas/schedule.h"
#include "canvas/zoom.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "fixtures_docs.h"
#include "fixtures_images.h"
#include "shell/about.h"
#include "shell/app.h"
#include "shell/dialogs/perf_window.h"
#include "shell/dialogs/props_dialog.h"
#include "worker/worker.h"

namespace {

bool titled(GtkWidget *w, const char *title)
{
    const char *t = gtk_window_get_title(GTK_WINDOW(w));
    return t && !g_strcmp0(t, title);
}
bool is_properties(GtkWidget *w) { return titled(w, "Properties"); }
bool is_exif(GtkWidget *w) { return titled(w, "Image Exif Data"); }

/* The texts of the labels below root, in tree order. */
std::vector<std::string> label_texts(GtkWidget *root)
{
    std::vector<GtkWidget *> widgets;
    collect_widgets(root, widgets);
    std::vector<std::string> out;
    for (GtkWidget *w : widgets)
        if (GTK_IS_LABEL(w))
            out.push_back(gtk_label_get_text(GTK_LABEL(w)));
    return out;
}

/* The label after the one reading caption (the value of its row), or
 * "<none>". */
std::string value_after(const std::vector<std::string> &texts, const std::string &caption)
{
    for (size_t i = 0; i + 1 < texts.size(); i++)
        if (texts[i] == caption)
            return texts[i + 1];
    return "<none>";
}

bool has_text(const std::vector<std::string> &texts, const std::string &text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

/* The left edge, in the window, of the value label after the caption. */
double value_left(GtkWidget *window, const std::string &caption)
{
    std::vector<GtkWidget *> widgets;
    collect_widgets(window, widgets);
    GtkWidget *previous = nullptr;
    for (GtkWidget *w : widgets) {
        if (!GTK_IS_LABEL(w))
            continue;
        if (previous && caption == gtk_label_get_text(GTK_LABEL(previous))) {
            graphene_point_t at = GRAPHENE_POINT_INIT(0, 0), out;
            return gtk_widget_compute_point(w, window, &at, &out) ? out.x : -1;
        }
        previous = w;
    }
    return -1;
}

/* The height of the window below its lowest label: the margin, when the
 * window is sized to its rows. */
double blank_below_rows(GtkWidget *window)
{
    std::vector<GtkWidget *> widgets;
    collect_widgets(window, widgets);
    double bottom = 0;
    for (GtkWidget *w : widgets) {
        graphene_rect_t bounds;
        if (GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) &&
            gtk_widget_compute_bounds(w, window, &bounds))
            bottom = MAX(bottom, bounds.origin.y + bounds.size.height);
    }
    return gtk_widget_get_height(window) - bottom;
}

/* Escape through the window's key controllers, as a key press reaches them. */
void press_escape(GtkWidget *window)
{
    GListModel *controllers = gtk_widget_observe_controllers(window);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); i++) {
        auto *controller = (GtkEventController *)g_list_model_get_item(controllers, i);
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller)) {
            gboolean handled = FALSE;
            g_signal_emit_by_name(controller, "key-pressed", GDK_KEY_Escape, 0, (GdkModifierType)0,
                                  &handled);
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);
}

class DocDialogs : public PageAreaTest {
protected:
    /* Waits for a window of the kind, checks that it stands modal over the
     * main window and answers it. */
    GtkWidget *wait_dialog(bool (*matches)(GtkWidget *))
    {
        GtkWidget *dialog = nullptr;
        pump_until([&] { return (dialog = find_toplevel(matches, true)) != nullptr; }, 20);
        if (dialog) {
            EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window));
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        }
        return dialog;
    }

    /* The texts of the dialog's labels with a selection, once it is shown:
     * none until the user selects. */
    std::vector<std::string> selected_texts(GtkWidget *dialog)
    {
        pump_until([&] { return gtk_widget_get_mapped(dialog); }, 5);
        pump_until([] { return false; }, 0.2);
        std::vector<GtkWidget *> widgets;
        collect_widgets(dialog, widgets);
        std::vector<std::string> out;
        for (GtkWidget *w : widgets) {
            int start = 0, end = 0;
            if (GTK_IS_LABEL(w) && gtk_label_get_selection_bounds(GTK_LABEL(w), &start, &end))
                out.push_back(gtk_label_get_text(GTK_LABEL(w)));
        }
        return out;
    }

    /* Escape closes the window. */
    void expect_escape_closes(GtkWidget *dialog, bool (*matches)(GtkWidget *))
    {
        press_escape(dialog);
        EXPECT_TRUE(pump_until([&] { return find_toplevel(matches, false) == nullptr; }, 5))
            << "Escape did not close the window";
    }
};

TEST_F(DocDialogs, PropertiesOfAPdf)
{
    open(fixture_pdf("dialog-props.pdf", 2, 595, 842));
    app_queue_push(&app, worker_request_new(METADATA, view->doc_id));
    GtkWidget *dialog = wait_dialog(is_properties);
    ASSERT_NE(dialog, nullptr) << "no Properties window";

    auto texts = label_texts(dialog);
    EXPECT_EQ(value_after(texts, "Page size"), "21.0 x 29.7 cm (623.5 cm²)");
    EXPECT_EQ(value_after(texts, "Number of pages"), "2");
    EXPECT_EQ(value_after(texts, "PDF version").substr(0, 2), "1.");
    EXPECT_EQ(value_after(texts, "File name"), "dialog-props.pdf");
    EXPECT_NE(value_after(texts, "File size").find(" bytes)"), std::string::npos);
    EXPECT_FALSE(has_text(texts, "No metadata available for this document."));
    EXPECT_FALSE(has_text(texts, "3D models in the document"));
    EXPECT_EQ(selected_texts(dialog), std::vector<std::string>{});
    /* The metadata and the file facts: one column of values. */
    double metadata = value_left(dialog, "PDF version");
    EXPECT_GT(metadata, 0);
    EXPECT_EQ(value_left(dialog, "File name"), metadata);
    /* Sized to its rows: below the last one only the margin. */
    EXPECT_LE(blank_below_rows(dialog), 16 + 4);
    expect_escape_closes(dialog, is_properties);
}

TEST_F(DocDialogs, PropertiesOfAnEpub)
{
    open(fixture_doc_epub());
    app_queue_push(&app, worker_request_new(METADATA, view->doc_id));
    GtkWidget *dialog = wait_dialog(is_properties);
    ASSERT_NE(dialog, nullptr) << "no Properties window";

    auto texts = label_texts(dialog);
    EXPECT_FALSE(has_text(texts, "PDF version"));
    EXPECT_NE(value_after(texts, "Format"), "<none>");
    EXPECT_EQ(value_after(texts, "Number of pages"), std::to_string(view->page_count));
    EXPECT_EQ(value_after(texts, "File name"), "book.epub");
    gtk_window_destroy(GTK_WINDOW(dialog));
}

/* The 3D section: one grid a model, pages in order; the arrows wrap. */
TEST_F(DocDialogs, PropertiesStepsThroughThe3dModels)
{
    open(fixture_pdf("dialog-models.pdf", 2));
    const char *formats[3] = {"U3D", "PRC", "U3D"};
    const int32_t pages[3] = {0, 0, 1};
    for (int32_t p = 0; p < 2; p++) {
        view->pages[p].media_count = p == 0 ? 2 : 1;
        view->pages[p].media = g_new0(Model3DItem, view->pages[p].media_count);
    }
    int32_t on_page[2] = {0, 0};
    for (int i = 0; i < 3; i++) {
        Model3DItem *item = &view->pages[pages[i]].media[on_page[pages[i]]++];
        item->format = g_strdup(formats[i]);
        item->vertex_count = (guint32)(100 + i);
    }
    props_dialog_show(&app, view, nullptr, nullptr, 0);
    GtkWidget *dialog = wait_dialog(is_properties);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(has_text(label_texts(dialog), "3D models in the document"));

    std::vector<GtkWidget *> widgets;
    collect_widgets(dialog, widgets);
    GtkStack *stack = nullptr;
    GtkWidget *previous = nullptr, *next = nullptr;
    for (GtkWidget *w : widgets) {
        if (GTK_IS_STACK(w))
            stack = GTK_STACK(w);
        else if (GTK_IS_BUTTON(w) && string_property(w, "tooltip-text") == "Previous model")
            previous = w;
        else if (GTK_IS_BUTTON(w) && string_property(w, "tooltip-text") == "Next model")
            next = w;
    }
    ASSERT_TRUE(stack && previous && next);

    /* The shown model's vertex count and the position label. */
    auto shown = [&]() {
        auto texts = label_texts(gtk_stack_get_visible_child(stack));
        auto all = label_texts(dialog);
        std::string position = "<none>";
        for (const auto &t : all)
            if (t.rfind("3D Model ", 0) == 0)
                position = t;
        return value_after(texts, "Page") + " " + value_after(texts, "Vertices") + " " + position;
    };
    EXPECT_EQ(shown(), "1 100 3D Model 1 of 3");
    g_signal_emit_by_name(previous, "clicked");
    EXPECT_EQ(shown(), "2 102 3D Model 3 of 3");
    g_signal_emit_by_name(next, "clicked");
    EXPECT_EQ(shown(), "1 100 3D Model 1 of 3");
    g_signal_emit_by_name(next, "clicked");
    EXPECT_EQ(shown(), "1 101 3D Model 2 of 3");
    gtk_window_destroy(GTK_WINDOW(dialog));
}

TEST_F(DocDialogs, ImageExifDataOfAJpegOnThePage)
{
    open(fixture_image_pdf());
    docview_request_exif(view, 0, 0);
    GtkWidget *dialog = wait_dialog(is_exif);
    ASSERT_NE(dialog, nullptr) << "no Image Exif Data window";

    auto texts = label_texts(dialog);
    EXPECT_EQ(value_after(texts, "Width"), "64 px");
    EXPECT_EQ(value_after(texts, "Height"), "48 px");
    EXPECT_EQ(value_after(texts, "Resolution"), "300 x 300 dpi");
    EXPECT_EQ(value_after(texts, "Camera manufacturer"), "TestCam");
    EXPECT_FALSE(has_text(texts, "No Exif data available for this image."));
    EXPECT_EQ(selected_texts(dialog), std::vector<std::string>{});
    EXPECT_LE(blank_below_rows(dialog), 16 + 4);
    expect_escape_closes(dialog, is_exif);

    /* The Flate image has its size but no EXIF. */
    docview_request_exif(view, 0, 1);
    dialog = wait_dialog(is_exif);
    ASSERT_NE(dialog, nullptr);
    texts = label_texts(dialog);
    EXPECT_EQ(value_after(texts, "Width"), "32 px");
    EXPECT_EQ(value_after(texts, "Exif data"),
              "No Exif data available (the image is not in JPEG format)");
    gtk_window_destroy(GTK_WINDOW(dialog));
}

TEST_F(DocDialogs, AboutOpensWithNothingSelected)
{
    open(fixture_pdf("dialog-about.pdf", 1));
    GtkWindow *about = about_window_show(&app);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(selected_texts(GTK_WIDGET(about)), std::vector<std::string>{});
    gtk_window_destroy(about);
}

TEST_F(DocDialogs, PerformanceRefreshesUntilClosed)
{
    open(fixture_pdf("dialog-perf.pdf", 3));
    ASSERT_TRUE(pump_until([&] { return docview_rendered_page_count(view) > 0; }, 20))
        << "no page was rendered";
    GtkWindow *perf = perf_window_open(&app);
    ASSERT_NE(perf, nullptr);
    EXPECT_EQ(gtk_window_get_transient_for(perf), GTK_WINDOW(window));
    EXPECT_STREQ(gtk_window_get_title(perf), "Performance");
    auto *scroller = (GtkWidget *)g_object_get_data(G_OBJECT(perf), "scroller");
    ASSERT_NE(scroller, nullptr);
    /* Sized to its one row: below it only the margin. */
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(scroller); }, 5));
    pump_until([] { return false; }, 0.2);
    EXPECT_LE(blank_below_rows(GTK_WIDGET(perf)), 16 + 4);

    auto texts = label_texts(GTK_WIDGET(perf));
    EXPECT_TRUE(has_text(texts, "dialog-perf.pdf"));
    char pages[32], zoom[32];
    g_snprintf(pages, sizeof pages, "%d/3", docview_rendered_page_count(view));
    EXPECT_TRUE(has_text(texts, pages)) << pages;
    g_snprintf(zoom, sizeof zoom, "%d%%", zoom_percent(view->scale));
    EXPECT_TRUE(has_text(texts, zoom)) << "the zoom the status row shows: " << zoom;

    /* A zoom change and unsaved changes show at the next refresh, in the
     * same widgets. */
    std::vector<GtkWidget *> before, after;
    collect_widgets(GTK_WIDGET(perf), before);
    view->annots_modified = 1;
    docview_zoom_to(view, 8.0f / 3.0f);
    ASSERT_TRUE(pump_until([&] { return has_text(label_texts(GTK_WIDGET(perf)), "200%"); },
                           PERF_REFRESH_MS / 1000.0 + 2))
        << "no refresh";
    texts = label_texts(GTK_WIDGET(perf));
    EXPECT_TRUE(has_text(texts, "● dialog-perf.pdf"));
    collect_widgets(GTK_WIDGET(perf), after);
    EXPECT_EQ(after, before) << "the refresh made new widgets";
    view->annots_modified = 0;

    guint timer = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(perf), "refresh-timer"));
    ASSERT_NE(timer, 0u);
    ASSERT_NE(g_main_context_find_source_by_id(nullptr, timer), nullptr);
    press_escape(GTK_WIDGET(perf));
    pump_until([] { return false; }, 0.2);
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, timer), nullptr)
        << "the refresh outlived its window";
}

/* The close button of the Performance window's last tab row, or nullptr. */
GtkWidget *tab_close_button(GtkWindow *perf)
{
    std::vector<GtkWidget *> widgets;
    collect_widgets(GTK_WIDGET(perf), widgets);
    GtkWidget *close = nullptr;
    for (GtkWidget *w : widgets)
        if (GTK_IS_BUTTON(w) && string_property(w, "tooltip-text") == "Close this tab")
            close = w;
    return close;
}

TEST_F(DocDialogs, PerformanceWithoutTabsAndItsCloseButton)
{
    open(fixture_pdf("dialog-perf-close.pdf", 1));
    GtkWindow *perf = perf_window_open(&app);
    ASSERT_NE(perf, nullptr);

    GtkWidget *close = tab_close_button(perf);
    ASSERT_NE(close, nullptr);
    g_signal_emit_by_name(close, "clicked");
    EXPECT_EQ(app.tabs->len, 0u) << "an unmodified tab closes without asking";
    view = nullptr;
    EXPECT_TRUE(has_text(label_texts(GTK_WIDGET(perf)), "No tabs open."));
    gtk_window_destroy(perf);
}

/* The root-window point at the middle of a widget on the display. */
void root_center(GtkWidget *widget, int *rx, int *ry)
{
    GtkNative *native = gtk_widget_get_native(widget);
    graphene_point_t in = GRAPHENE_POINT_INIT(gtk_widget_get_width(widget) / 2.0f,
                                              gtk_widget_get_height(widget) / 2.0f);
    graphene_point_t out;
    ASSERT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out));
    double sx, sy;
    gtk_native_get_surface_transform(native, &sx, &sy);
    Display *dpy = gdk_x11_display_get_xdisplay(gtk_widget_get_display(widget));
    Window child;
    XTranslateCoordinates(dpy, gdk_x11_surface_get_xid(gtk_native_get_surface(native)),
                          DefaultRootWindow(dpy), (int)(out.x + sx), (int)(out.y + sy), rx, ry,
                          &child);
}

/* A click on a tab's close button whose press and release a refresh falls
 * between, as the two-second refresh does under a user's click: the button
 * stays, hovered, and the click closes the tab. */
TEST_F(DocDialogs, PerformanceCloseButtonClickedAcrossARefresh)
{
    Display *dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
    open(fixture_pdf("dialog-perf-click.pdf", 1));
    GtkWindow *perf = perf_window_open(&app);
    ASSERT_NE(perf, nullptr);
    GtkWidget *close = tab_close_button(perf);
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(close) &&
                                        gtk_widget_get_width(close) > 0; }, 5));
    pump_until([] { return false; }, 0.3);

    int x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(root_center(close, &x, &y));
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, CurrentTime);
    XFlush(dpy);
    pump_until([] { return false; }, 0.2);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XFlush(dpy);
    pump_until([] { return false; }, 0.1);
    perf_refresh(perf);
    EXPECT_EQ(tab_close_button(perf), close) << "the refresh replaced the button";
    EXPECT_TRUE(gtk_widget_get_state_flags(close) & GTK_STATE_FLAG_PRELIGHT)
        << "the refresh lost the hover";
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    EXPECT_TRUE(pump_until([&] { return app.tabs->len == 0; }, 3)) << "the click was lost";
    if (app.tabs->len == 0)
        view = nullptr;
    EXPECT_TRUE(has_text(label_texts(GTK_WIDGET(perf)), "No tabs open."));
    gtk_window_destroy(perf);
}

} // namespace

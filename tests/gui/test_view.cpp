/* Documents on screen: the real program opens a generated PDF and shows its
 * first page; a 2,000-page PDF opens under both renderers and scrolls to its
 * end, driven through XTest like a user. In-process, the dispatcher's error
 * bar and loading label on real widgets. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures.h"
#include "fixtures_text.h"
#include "shell/app.h"
#include "shell/dispatch.h"

namespace {

Display *display(void)
{
    static Display *dpy = XOpenDisplay(NULL);
    return dpy;
}

long window_pid(Display *dpy, Window w)
{
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom == None)
        return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long pid = 0;
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1)
        pid = *(long *)data;
    if (data)
        XFree(data);
    return pid;
}

Window window_of(Display *dpy, pid_t pid)
{
    Window root, parent, *children = NULL, found = 0;
    unsigned int n = 0;
    XSync(dpy, False);
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        return 0;
    for (unsigned int i = 0; i < n && !found; i++) {
        XWindowAttributes attrs;
        if (window_pid(dpy, children[i]) == pid && XGetWindowAttributes(dpy, children[i], &attrs) &&
            attrs.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

/* The program, started with a document under the given renderer. */
struct Program {
    pid_t pid = 0;
    bool exited = false;
    int status = 0;

    Program(const std::string &document, const char *renderer)
    {
        static std::string config = fixture_dir() + "/config-view";
        const char *exe = g_getenv("ZUZODEZUR_EXE");
        char *argv[] = {(char *)exe, (char *)document.c_str(), NULL};
        char **envp = g_get_environ();
        const char *vars[][2] = {{"XDG_CONFIG_HOME", config.c_str()}, {"GDK_BACKEND", "x11"},
                                 {"GSK_RENDERER", renderer},          {"GTK_A11Y", "none"},
                                 {"NO_AT_BRIDGE", "1"},               {"G_DEBUG", "fatal-criticals"}};
        for (auto &v : vars)
            envp = g_environ_setenv(envp, v[0], v[1], TRUE);
        GError *error = NULL;
        /* Its own instance: a test of the other binary may still be running. */
        char *argv_sep[] = {argv[0], (char *)"--new-instance", argv[1], NULL};
        g_spawn_async(NULL, argv_sep, envp, G_SPAWN_DO_NOT_REAP_CHILD, NULL, NULL, &pid, &error);
        g_strfreev(envp);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~Program()
    {
        if (pid && !exited) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 100 && waitpid(pid, NULL, WNOHANG) != pid; i++)
                g_usleep(50000);
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
    }
    bool running()
    {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        return !exited;
    }
    Window wait_window(int seconds)
    {
        for (int i = 0; i < seconds * 20 && running(); i++) {
            if (Window w = window_of(display(), pid))
                return w;
            g_usleep(50000);
        }
        return 0;
    }
};

/* What a region of the window shows: pure white (a page), dark (text) and
 * mid-grey (placeholder or frame) pixels. */
struct Shot {
    int white = 0, dark = 0, total = 0;
    std::vector<unsigned long> pixels;
    int width = 0, height = 0;
};

Shot screenshot(Window w)
{
    Shot shot;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display(), w, &attrs))
        return shot;
    XImage *image = XGetImage(display(), w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image)
        return shot;
    shot.width = attrs.width;
    shot.height = attrs.height;
    shot.pixels.resize((size_t)shot.width * shot.height);
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
            shot.pixels[(size_t)y * shot.width + x] = XGetPixel(image, x, y);
    XDestroyImage(image);
    return shot;
}

/* Counts the page pixels of the middle of the window: the area that the
 * first page fills at fit width, away from the tabs and the status row. */
Shot page_area(Window w)
{
    Shot shot = screenshot(w);
    int x0 = shot.width / 10, x1 = shot.width * 9 / 10;
    int y0 = shot.height / 8, y1 = shot.height * 7 / 8;
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            unsigned long p = shot.pixels[(size_t)y * shot.width + x];
            int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            shot.total++;
            if (r == 255 && g == 255 && b == 255)
                shot.white++;
            else if (r < 96 && g < 96 && b < 96)
                shot.dark++;
        }
    }
    return shot;
}

/* Waits until the page area shows a rendered page: mostly white, with text. */
bool wait_for_page(Window w, Shot *out, int seconds)
{
    for (int i = 0; i < seconds * 10; i++) {
        Shot shot = page_area(w);
        if (shot.total > 0 && shot.white > shot.total / 2 && shot.dark > 50) {
            *out = shot;
            return true;
        }
        *out = shot;
        g_usleep(100000);
    }
    return false;
}

void move_pointer(Window w, int x, int y)
{
    Window child;
    int rx, ry;
    XTranslateCoordinates(display(), w, DefaultRootWindow(display()), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display(), DefaultScreen(display()), rx, ry, CurrentTime);
    XFlush(display());
}

class View : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(display(), nullptr) << "no X display";
        ASSERT_NE(g_getenv("ZUZODEZUR_EXE"), nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display(), &event, &error, &major, &minor))
            << "the X server has no XTest";
    }
};

TEST_F(View, TheFirstPageOfATwentyPagePdfIsShown)
{
    Program p(fixture_pdf("view-20.pdf", 20), "cairo");
    Window w = p.wait_window(30);
    ASSERT_NE(w, 0u) << "no window appeared";
    Shot shot;
    EXPECT_TRUE(wait_for_page(w, &shot, 20))
        << "white " << shot.white << ", dark " << shot.dark << " of " << shot.total;
    EXPECT_TRUE(p.running());
}

void click(int button)
{
    XTestFakeButtonEvent(display(), button, True, CurrentTime);
    XTestFakeButtonEvent(display(), button, False, CurrentTime);
    XFlush(display());
}

/* Scrolls to the end like a user: the pointer goes to the scrollbar at the
 * right edge of the page area and clicks the bottom of its trough, which
 * takes the slider there. */
void scroll_to_end(Window w, const Shot &before)
{
    move_pointer(w, before.width / 2, before.height / 2);
    g_usleep(200000);
    for (int i = 0; i < 10; i++) {
        move_pointer(w, before.width - 12 + i, before.height / 2 + i);
        g_usleep(30000);
    }
    move_pointer(w, before.width - 4, before.height - 45);
    g_usleep(300000);
    click(1);
    if (g_getenv("VIEW_TEST_SHOTS")) {
        g_usleep(2000000);
        g_autofree char *cmd = g_strdup_printf("import -window root %s/after-end.png",
                                               g_getenv("VIEW_TEST_SHOTS"));
        (void)system(cmd);
    }
}

/* 2,000 pages, each with "Page N" near its top and again near its bottom, so
 * that the end of the document shows the last page's number. */
const std::string &long_pdf(void)
{
    static std::string path = [] {
        std::vector<std::vector<FixtureTextLine>> pages;
        for (int i = 1; i <= 2000; i++) {
            std::string text = "Page " + std::to_string(i);
            pages.push_back({{72, 96, text}, {72, 740, text}});
        }
        return fixture_text_pdf("view-2000.pdf", pages, 24);
    }();
    return path;
}

void expect_long_document_scrolls_to_its_end(const char *renderer)
{
    Program p(long_pdf(), renderer);
    Window w = p.wait_window(60);
    ASSERT_NE(w, 0u) << "no window appeared";
    Shot first;
    ASSERT_TRUE(wait_for_page(w, &first, 60))
        << "white " << first.white << ", dark " << first.dark << " of " << first.total;

    scroll_to_end(w, first);
    /* The bottom of the last page: rendered white (not the grey placeholder)
     * with "Page 2000", which has more ink than "Page 1". */
    Shot last;
    bool reached = false;
    for (int i = 0; i < 30 && !reached; i++)
        reached = wait_for_page(w, &last, 1) && last.dark > first.dark;
    EXPECT_TRUE(reached) << "white " << last.white << ", dark " << last.dark << " of "
                         << last.total << "; the first page had dark " << first.dark;
    EXPECT_TRUE(p.running()) << "the program ended under GSK_RENDERER=" << renderer;
}

TEST_F(View, TwoThousandPagesScrollToTheEndWithGl)
{
    expect_long_document_scrolls_to_its_end("gl");
}

TEST_F(View, TwoThousandPagesScrollToTheEndWithCairo)
{
    expect_long_document_scrolls_to_its_end("cairo");
}

/* ---- the dispatcher's error bar and loading label on real widgets ---- */

class DispatchWidgets : public ::testing::Test {
protected:
    AppWindow app{};
    GtkWidget *holder = NULL;

    void SetUp() override
    {
        g_setenv("GTK_A11Y", "none", TRUE);
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        ASSERT_TRUE(gtk_init_check()) << "no display for GTK";
        app.loading_doc_id = -1;
        app.batch_doc_ids = g_array_new(FALSE, TRUE, sizeof(int32_t));
        app.tabs = g_ptr_array_new();
        app.request_queue = g_async_queue_new();
        app.default_width = 1024;
        holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        g_object_ref_sink(holder);
        app.error_bar = gtk_info_bar_new();
        app.error_label = gtk_label_new("");
        app.loading_label = gtk_label_new("");
        gtk_widget_set_visible(app.error_bar, FALSE);
        gtk_widget_set_visible(app.loading_label, FALSE);
        gtk_box_append(GTK_BOX(holder), app.error_bar);
        gtk_box_append(GTK_BOX(holder), app.error_label);
        gtk_box_append(GTK_BOX(holder), app.loading_label);
    }
    void TearDown() override
    {
        while (WorkerRequest *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue))
            worker_request_free(r);
        for (guint i = 0; i < app.tabs->len; i++) {
            DocView *view = (DocView *)g_ptr_array_index(app.tabs, i);
            docview_free(view);
            delete view;
        }
        g_ptr_array_unref(app.tabs);
        g_array_unref(app.batch_doc_ids);
        g_async_queue_unref(app.request_queue);
        g_clear_object(&holder);
    }
    DocView *add_view(const char *path)
    {
        DocView *view = new DocView();
        docview_new(view, &app, path);
        g_ptr_array_add(app.tabs, view);
        return view;
    }
    WorkerResult *open_result(int32_t doc_id, int32_t pages)
    {
        WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN, doc_id);
        r->doc_kind = DOC_KIND_PDF;
        r->page_count = pages;
        r->widths = g_new0(double, pages);
        r->heights = g_new0(double, pages);
        for (int32_t p = 0; p < pages; p++) {
            r->widths[p] = 612;
            r->heights[p] = 792;
        }
        return r;
    }
    WorkerResult *progress(int32_t doc_id, int32_t percent)
    {
        WorkerResult *r = worker_result_new(WORKER_RESULT_OPEN_PROGRESS, doc_id);
        r->percent = percent;
        return r;
    }
    std::string error_text() { return gtk_label_get_text(GTK_LABEL(app.error_label)); }
    std::string loading_text() { return gtk_label_get_text(GTK_LABEL(app.loading_label)); }
    bool error_shown() { return gtk_widget_get_visible(app.error_bar); }
    bool loading_shown() { return gtk_widget_get_visible(app.loading_label); }
};

TEST_F(DispatchWidgets, ARenderErrorNamesThePageAndTheNextSuccessHidesIt)
{
    DocView *view = add_view("/tmp/render.pdf");
    dispatch_result(&app, open_result(view->doc_id, 3));
    ASSERT_TRUE(view->loaded);

    WorkerResult *failed = worker_result_new(WORKER_RESULT_RENDER, view->doc_id);
    failed->page = 0;
    failed->generation = view->render_gen;
    failed->error = g_strdup("out of memory");
    dispatch_result(&app, failed);
    EXPECT_TRUE(error_shown());
    EXPECT_EQ(error_text(), "Unable to render page 1: out of memory");

    /* A stale success changes nothing; a current one of any page hides it. */
    WorkerResult *ok = worker_result_new(WORKER_RESULT_RENDER, view->doc_id);
    ok->page = 2;
    ok->generation = view->render_gen - 1;
    ok->width = 4;
    ok->height = 4;
    ok->stride = 16;
    ok->pixels = (guint8 *)g_malloc0(64);
    dispatch_result(&app, ok);
    EXPECT_TRUE(error_shown());

    ok = worker_result_new(WORKER_RESULT_RENDER, view->doc_id);
    ok->page = 2;
    ok->generation = view->render_gen;
    ok->width = 4;
    ok->height = 4;
    ok->stride = 16;
    ok->pixels = (guint8 *)g_malloc0(64);
    dispatch_result(&app, ok);
    EXPECT_FALSE(error_shown());

    WorkerResult *broken = worker_result_new(WORKER_RESULT_OPEN, view->doc_id);
    broken->error = g_strdup("not a PDF");
    dispatch_result(&app, broken);
    EXPECT_EQ(error_text(), "Unable to open file: not a PDF");
}

TEST_F(DispatchWidgets, TheLoadingLabelOfABatchOfThree)
{
    std::string a = fixture_pdf("batch-a.pdf", 1), b = fixture_pdf("batch-b.pdf", 1),
                c = fixture_pdf("batch-c.pdf", 1);
    char *paths[] = {(char *)a.c_str(), (char *)b.c_str(), (char *)c.c_str()};
    app_open_paths(&app, paths, 3);
    ASSERT_EQ(app.tabs->len, 3u);
    int32_t ids[3];
    for (int i = 0; i < 3; i++)
        ids[i] = ((DocView *)g_ptr_array_index(app.tabs, i))->doc_id;
    EXPECT_TRUE(loading_shown());
    EXPECT_EQ(loading_text(), "Opening PDF 1 of 3 - Loading 0%");

    dispatch_result(&app, progress(ids[0], 50));
    EXPECT_EQ(loading_text(), "Opening PDF 1 of 3 - Loading 50%");
    dispatch_result(&app, open_result(ids[0], 1));
    EXPECT_EQ(loading_text(), "Opening PDF 2 of 3 - Loading 0%");
    dispatch_result(&app, progress(ids[2], 40));
    EXPECT_EQ(loading_text(), "Opening PDF 3 of 3 - Loading 40%") << "each its own position";

    /* The second tab is closed before its result comes. */
    DocView *second = (DocView *)g_ptr_array_index(app.tabs, 1);
    g_ptr_array_remove(app.tabs, second);
    docview_free(second);
    delete second;
    dispatch_result(&app, open_result(ids[1], 1));
    EXPECT_TRUE(loading_shown());
    dispatch_result(&app, open_result(ids[2], 1));
    EXPECT_FALSE(loading_shown());
    EXPECT_EQ(app.loading_doc_id, -1);

    /* A single document afterwards counts in per cent. */
    std::string d = fixture_pdf("single.pdf", 1);
    char *one[] = {(char *)d.c_str()};
    app_open_paths(&app, one, 1);
    DocView *single = (DocView *)g_ptr_array_index(app.tabs, app.tabs->len - 1);
    EXPECT_EQ(loading_text(), "Loading 0%");
    dispatch_result(&app, progress(single->doc_id, 70));
    EXPECT_EQ(loading_text(), "Loading 70%");
    dispatch_result(&app, open_result(single->doc_id, 1));
    EXPECT_FALSE(loading_shown());
}

} // namespace

/*
 * Drives the program for GUI tests in two ways. As a child process, Program starts it, and the x_
 * functions find its windows by process id, send input through XTest and read back titles and
 * pixels. In the test process, the worker's results go through worker_results_sink into one queue,
 * and pump_until hands them to dispatch_result between turns of the GTK main loop. That queue must
 * exist before the worker starts, and the worker must be joined before the queue is released; the
 * fixtures at the end keep this order.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>

#include "gui/gui_support.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>

#include "canvas/docview.h"
#include "canvas/page_canvas.h"
#include "common/text.h"
#include "fixtures.h"
#include "fixtures_app.h"
#include "shell/dispatch.h"
#include "shell/protect.h"
#include "shell/settings.h"
#include "shell/tabs.h"
#include "shell/window.h"
#include "worker/worker.h"

/* ---- the real program ---- */

Display *x_display(void)
{
    // One connection, opened on first use and kept for the whole process. It is null without a
    // display, which ProgramTest::SetUp checks before a test goes on.
    static Display *dpy = XOpenDisplay(NULL);
    return dpy;
}

bool x_has_xtest(void)
{
    int event, error, major, minor;
    return XTestQueryExtension(x_display(), &event, &error, &major, &minor);
}

long x_window_pid(Window w)
{
    Display *dpy = x_display();
    // With True the atom is looked up but not created: if nobody has made it yet, no window can
    // carry the property, and the answer is 0.
    Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", True);
    if (pid_atom == None)
        return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long pid = 0;
    // Xlib returns 32-bit property items as an array of long, whatever the size of long, so the
    // value is read as one.
    if (XGetWindowProperty(dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1)
        pid = *(long *)data;
    if (data)
        XFree(data);
    return pid;
}

std::vector<Window> x_windows_of(pid_t pid, int min_width)
{
    Display *dpy = x_display();
    std::vector<Window> found;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    XSync(dpy, False);
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        return found;
    // Only direct children of the root window are looked at. They come in stacking order from the
    // bottom up, so x_window_of returns the lowest match. A window exactly min_width wide does not
    // count.
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes attrs;
        if (x_window_pid(children[i]) == pid && XGetWindowAttributes(dpy, children[i], &attrs) &&
            attrs.map_state == IsViewable && attrs.width > min_width)
            found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

Window x_window_of(pid_t pid, int min_width)
{
    std::vector<Window> found = x_windows_of(pid, min_width);
    return found.empty() ? 0 : found[0];
}

std::string x_window_title(Window w)
{
    /* The UTF-8 title first: the older property holds Latin-1 only. */
    Display *dpy = x_display();
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    std::string title;
    // The length is given in 32-bit units, so up to 4096 bytes of title are read.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 8)
        title.assign((const char *)data, count);
    if (data)
        XFree(data);
    if (!title.empty())
        return title;
    char *name = NULL;
    if (XFetchName(dpy, w, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return title;
}

std::string x_wait_title(Window w, const std::string &expected, int tries)
{
    std::string title;
    // Reads before each sleep and returns the last title read, matching or not, so the caller's
    // comparison can show what was there. 20 tries wait about a second; with 0 tries the window is
    // not read and the result is empty.
    for (int i = 0; i < tries && (title = x_window_title(w)) != expected; i++)
        g_usleep(50000);
    return title;
}

void x_request_close(Window w)
{
    Display *dpy = x_display();
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    // The message a window manager sends for its close button. It asks the program to close the
    // window, so the program can still prompt or refuse, unlike when the window is destroyed from
    // outside.
    ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

void x_move_pointer(Window w, int x, int y)
{
    Display *dpy = x_display();
    Window child;
    int rx, ry;
    // XTest moves the pointer in screen coordinates, so the point inside the window is translated
    // to the root window first.
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx, ry, CurrentTime);
    XFlush(dpy);
}

void x_click_button(int button)
{
    Display *dpy = x_display();
    // The event carries no position: the click lands wherever the pointer is, so x_move_pointer
    // has to come first.
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XFlush(dpy);
}

void x_click_at(Window w, int x, int y)
{
    x_move_pointer(w, x, y);
    // Gives the program time to handle the motion, and so to know what lies under the pointer,
    // before the button goes down.
    g_usleep(150000);
    x_click_button(1);
}

void x_press_key(unsigned long keysym)
{
    Display *dpy = x_display();
    // A keycode names a physical key without its shift level, so a capital letter or other shifted
    // symbol needs Shift pressed as well, through x_press_chord.
    KeyCode code = XKeysymToKeycode(dpy, keysym);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
}

void x_press_chord(const std::vector<unsigned long> &keysyms)
{
    Display *dpy = x_display();
    for (unsigned long keysym : keysyms)
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, keysym), True, CurrentTime);
    // Keys are released in reverse order: for Control and S the events are Control down, S down, S
    // up, Control up, so the modifier is held during the whole stroke.
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it)
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, *it), False, CurrentTime);
    XFlush(dpy);
}

ProgramSetup program_with_document(const std::string &document, const std::string &config)
{
    ProgramSetup setup;
    setup.args = {"--new-instance", document};
    setup.config = config;
    setup.unset = {"ZUZODEZUR_CSD"};
    setup.terminate_first = true;
    return setup;
}

Program::Program(const ProgramSetup &setup) : terminate_first(setup.terminate_first)
{
    std::string config = fixture_dir() + "/" + setup.config;
    // The argument pointers are borrowed from setup and the environment; they need to live only
    // until the spawn call returns.
    std::vector<char *> argv;
    argv.push_back((char *)g_getenv("ZUZODEZUR_EXE"));
    for (const auto &a : setup.args)
        argv.push_back((char *)a.c_str());
    argv.push_back(NULL);
    char **envp = g_get_environ();
    const char *vars[][2] = {{"XDG_CONFIG_HOME", config.c_str()},
                             {"GDK_BACKEND", "x11"},
                             {"GSK_RENDERER", setup.renderer.c_str()},
                             {"GTK_A11Y", "none"},
                             {"NO_AT_BRIDGE", "1"},
                             {"G_DEBUG", "fatal-criticals"}};
    // Later steps win: the fixed variables first, then the removals, then the test's own values. A
    // test can so override any of the fixed ones, or set again a name it also removed.
    for (auto &v : vars)
        envp = g_environ_setenv(envp, v[0], v[1], TRUE);
    for (const auto &name : setup.unset)
        envp = g_environ_unsetenv(envp, name.c_str());
    for (const auto &[name, value] : setup.env)
        envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    /* Under the sanitizers the program may be checked more strictly than the
     * test process (for leaks, say). */
    if (const char *options = g_getenv("ZUZODEZUR_ASAN_OPTIONS"))
        envp = g_environ_setenv(envp, "ASAN_OPTIONS", options, TRUE);
    GError *error = NULL;
    // Without this flag GLib would reap the child itself, and the waitpid calls below could not
    // get its exit status.
    g_spawn_async(NULL, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, NULL, NULL, &pid, &error);
    g_strfreev(envp);
    if (error) {
        spawn_error = error->message;
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
}

Program::~Program()
{
    // A child already reaped must not be signalled, since the system may have given its process id
    // to another process.
    if (!pid || exited)
        return;
    if (terminate_first) {
        kill(pid, SIGTERM);
        // Polls every 50 ms, 100 times at most, so the program has about 5 seconds to end after
        // SIGTERM.
        for (int i = 0; i < 100 && waitpid(pid, NULL, WNOHANG) != pid; i++)
            g_usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
}

bool Program::running()
{
    // With WNOHANG, waitpid returns 0 while the child runs. When it returns the pid, the child is
    // reaped and its status kept for exited_cleanly; from then on the flag answers, as a second
    // wait would find no child.
    if (!exited && waitpid(pid, &status, WNOHANG) == pid)
        exited = true;
    return !exited;
}

bool Program::wait_exit(int seconds)
{
    // 20 polls of 50 ms make one second. An exit already seen by running() is reported at once.
    for (int i = 0; i < seconds * 20 && !exited; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        else
            g_usleep(50000);
    }
    return exited;
}

bool Program::exited_cleanly() const
{
    // Death by a signal, such as the abort after a fatal critical, fails WIFEXITED and so does not
    // count as clean.
    return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Window Program::wait_window(int seconds, int min_width)
{
    // Using running() as the condition ends the wait early when the program has exited; 0 then
    // means the same as a timeout.
    for (int i = 0; i < seconds * 20 && running(); i++) {
        if (Window w = x_window_of(pid, min_width))
            return w;
        g_usleep(50000);
    }
    return 0;
}

void ProgramTest::SetUp()
{
    ASSERT_NE(x_display(), nullptr) << "no X display";
    ASSERT_NE(g_getenv("ZUZODEZUR_EXE"), nullptr);
}

void XTestProgramTest::SetUp()
{
    // A failed ASSERT returns only from the function it stands in, so this wrapper is needed to
    // stop here too when the base set-up fails.
    ASSERT_NO_FATAL_FAILURE(ProgramTest::SetUp());
    ASSERT_TRUE(x_has_xtest()) << "the X server has no XTest";
}

void Shot::count(int x0, int y0, int x1, int y1, int *white, int *dark) const
{
    *white = *dark = 0;
    // The area excludes x1 and y1 and is clipped to the picture, so 0 to 10 covers ten columns.
    // Only pure white counts as white, and dark needs all three channels below 96; other colours
    // count as neither.
    for (int y = MAX(y0, 0); y < MIN(y1, height); y++) {
        for (int x = MAX(x0, 0); x < MIN(x1, width); x++) {
            unsigned long p = at(x, y);
            int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (r == 255 && g == 255 && b == 255)
                (*white)++;
            else if (r < 96 && g < 96 && b < 96)
                (*dark)++;
        }
    }
}

int Shot::changed(const Shot &other, int x0, int y0, int x1, int y1) const
{
    int n = 0;
    // The area is clipped to this shot's size alone, so the two shots are expected to have the
    // same size.
    for (int y = MAX(y0, 0); y < MIN(y1, height); y++)
        for (int x = MAX(x0, 0); x < MIN(x1, width); x++)
            n += at(x, y) != other.at(x, y);
    return n;
}

Shot widget_shot(GtkWidget *widget)
{
    Shot shot;
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    g_autoptr(GdkPaintable) paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot *snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    g_autoptr(GskRenderNode) node = gtk_snapshot_free_to_node(snapshot);
    // A widget that draws nothing yields no node.
    if (!node)
        return shot;
    // The renderer belongs to the widget's window, so the widget must already be inside a realized
    // one.
    GskRenderer *renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, (float)width, (float)height);
    g_autoptr(GdkTexture) texture = gsk_renderer_render_texture(renderer, node, &area);
    shot.width = gdk_texture_get_width(texture);
    shot.height = gdk_texture_get_height(texture);
    /* Downloaded as CAIRO_FORMAT_ARGB32: one native-endian 0xAARRGGBB each. */
    std::vector<guint32> argb((size_t)shot.width * shot.height);
    gdk_texture_download(texture, (guchar *)argb.data(), (gsize)shot.width * 4);
    shot.pixels.reserve(argb.size());
    for (guint32 p : argb)
        shot.pixels.push_back(p & 0xffffff);
    return shot;
}

Shot x_screenshot(Window w, bool with_popovers)
{
    Display *dpy = x_display();
    Shot shot;
    XWindowAttributes attrs;
    if (with_popovers)
        XSync(dpy, False);
    if (!XGetWindowAttributes(dpy, w, &attrs))
        return shot;
    XImage *image;
    // A popover is an X window of its own and is missing from its parent's image. The same
    // rectangle is therefore read from the root window, which shows whatever is on screen there,
    // including other windows that overlap it.
    if (with_popovers) {
        Window child;
        int rx, ry;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
        image = XGetImage(dpy, DefaultRootWindow(dpy), rx, ry, attrs.width, attrs.height,
                          AllPlanes, ZPixmap);
    } else {
        image = XGetImage(dpy, w, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    }
    if (!image)
        return shot;
    shot.width = attrs.width;
    shot.height = attrs.height;
    shot.pixels.resize((size_t)shot.width * shot.height);
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
            shot.pixels[(size_t)y * shot.width + x] = XGetPixel(image, x, y) & 0xffffff;
    XDestroyImage(image);
    return shot;
}

/* ---- in-process ---- */

namespace {

// Holds results between the sink and the main thread. It is set between worker_results_collect and
// worker_results_stop and null otherwise.
GAsyncQueue *posted;

} // namespace

void worker_results_sink(WorkerResult *result, gpointer)
{
    // Does nothing but queue the result, because GTK may be used only from the main thread; the
    // queue itself can be filled from another thread.
    g_async_queue_push(posted, result);
}

bool gtk_init_for_test(void)
{
    // Set before GTK starts, since it reads them while initializing.
    g_setenv("GTK_A11Y", "none", TRUE);
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    return gtk_init_check();
}

void worker_results_collect(void)
{
    posted = g_async_queue_new();
}

void worker_results_stop(void)
{
    // Frees the results no test has taken. The worker must have ended by now, or it could still
    // push into a queue that is gone.
    while (WorkerResult *r = (WorkerResult *)g_async_queue_try_pop(posted))
        worker_result_free(r);
    g_async_queue_unref(posted);
    posted = NULL;
}

bool pump_until(AppWindow *app, const std::function<bool()> &done, double seconds)
{
    gint64 end = g_get_monotonic_time() + (gint64)(seconds * G_USEC_PER_SEC);
    // Each round empties the main loop, dispatches the waiting results and then tests the
    // condition, so done() sees their effects. It is tested once more after the time is up, so a
    // wait of 0 seconds still checks it.
    while (g_get_monotonic_time() < end) {
        while (g_main_context_iteration(NULL, FALSE)) {
        }
        // Without a queue this only runs the main loop, which window_app_close relies on when it
        // pumps after worker_results_stop.
        while (WorkerResult *r = posted ? (WorkerResult *)g_async_queue_try_pop(posted) : NULL)
            dispatch_result(app, r);
        if (done())
            return true;
        g_usleep(5000);
    }
    return done();
}

void pump_for(AppWindow *app, double seconds)
{
    pump_until(app, [] { return false; }, seconds);
}

void run_pending_events(int most)
{
    // A negative limit runs until nothing is pending. A positive one guards against a loop that
    // always has more to do, as during an animation.
    for (int i = 0; (most < 0 || i < most) && g_main_context_iteration(NULL, FALSE); i++) {
    }
}

void worker_quit(AppWindow *app, GThread *worker)
{
    g_async_queue_push(app->request_queue, worker_request_new(QUIT, -1));
    // Once the join returns the thread has ended, so no further result can be posted and the
    // results queue may go.
    g_thread_join(worker);
}

void window_app_close(AppWindow *app, GThread *worker)
{
    if (worker)
        worker_quit(app, worker);
    worker_results_stop();
    if (app->window) {
        // The closing flag is set and the handler removed before the window goes, because a
        // notebook losing its pages can emit switch-page while the record is being taken apart.
        app->closing = 1;
        if (app->notebook)
            g_signal_handlers_disconnect_by_func(app->notebook, (gpointer)app_on_switch_page, app);
        gtk_window_destroy(app->window);
    }
    pump_for(app, 0.1);
    fixture_app_free(app);
}

void tabs_window_forget(GtkWidget *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    // These pointers are borrowed from the window, which owns its widgets. Clearing them keeps
    // later teardown from touching freed widgets; window_app_close, for one, skips the destruction
    // when the window is null.
    app->window = nullptr;
    app->notebook = nullptr;
    app->tab_box = nullptr;
    app->error_bar = app->error_label = app->loading_label = nullptr;
}

/* A window is unrealized before its destruction frees any widget: from then
 * on the notebook, handing its pages back, no longer tells the record, whose
 * chips may be freed before it. */
static void tabs_column_on_unrealize(GtkWidget *notebook, gpointer app)
{
    g_signal_handlers_disconnect_by_func(notebook, (gpointer)app_on_switch_page, app);
}

GtkWidget *tabs_column_new(AppWindow *app, bool new_tab_button)
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    app->error_bar = gtk_info_bar_new();
    app->error_label = gtk_label_new("");
    gtk_info_bar_add_child(GTK_INFO_BAR(app->error_bar), app->error_label);
    gtk_widget_set_visible(app->error_bar, FALSE);
    app->tab_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    if (new_tab_button) {
        app->new_tab_button = gtk_button_new_with_label("+");
        gtk_box_append(GTK_BOX(app->tab_box), app->new_tab_button);
    }
    app->notebook = GTK_NOTEBOOK(gtk_notebook_new());
    gtk_notebook_set_show_tabs(app->notebook, FALSE);
    gtk_widget_set_vexpand(GTK_WIDGET(app->notebook), TRUE);
    // Connected to run after the notebook's own handler, so the notebook has already changed its
    // current page when app_on_switch_page is called.
    g_signal_connect_after(app->notebook, "switch-page", G_CALLBACK(app_on_switch_page), app);
    g_signal_connect(app->notebook, "unrealize", G_CALLBACK(tabs_column_on_unrealize), app);
    app->loading_label = gtk_label_new("");
    gtk_box_append(GTK_BOX(box), app->error_bar);
    gtk_box_append(GTK_BOX(box), app->tab_box);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(app->notebook));
    gtk_box_append(GTK_BOX(box), app->loading_label);
    return box;
}

/* The application a main window belongs to: the process's default one, else
 * one made and registered once for the whole test process. */
static bool have_application(void)
{
    if (g_application_get_default())
        return true;
    // The initializer runs once. If registration fails, the pointer stays null and later calls
    // return false without trying again, unless a default application exists by then.
    static GtkApplication *application = [] {
        GtkApplication *made =
            gtk_application_new("org.zuzodezur.WindowTest", G_APPLICATION_NON_UNIQUE);
        g_autoptr(GError) error = nullptr;
        if (!g_application_register(G_APPLICATION(made), nullptr, &error)) {
            ADD_FAILURE() << "cannot register the application: " << error->message;
            g_clear_object(&made);
        }
        return made;
    }();
    return application != nullptr;
}

bool main_window_open(AppWindow *app)
{
    if (!have_application())
        return false;
    fixture_app_init(app, 1024);
    settings_defaults(app);
    app->outline_count_labels = g_ptr_array_new();
    app_build_window(app);
    gtk_window_present(app->window);
    run_pending_events(50);
    return true;
}

void main_window_close(AppWindow *app)
{
    // The window may already be gone, if the test closed it; the record is still freed below in
    // that case.
    if (app->window) {
        app->closing = 1;
        gtk_window_destroy(app->window);
    }
    run_pending_events(50);
    fixture_app_free(app);
    protectbar_free(app);
    g_clear_pointer(&app->outline_count_labels, g_ptr_array_unref);
    if (app->close_wait) {
        close_wait_clear(app->close_wait);
        g_clear_pointer(&app->close_wait, g_free);
    }
}

void collect_widgets(GtkWidget *root, std::vector<GtkWidget *> &out)
{
    // Each widget comes before its children, in their order on screen lists. The vector is added
    // to, not cleared.
    out.push_back(root);
    for (GtkWidget *c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        collect_widgets(c, out);
}

GtkWidget *find_toplevel(bool (*matches)(GtkWidget *), bool visible_only)
{
    GListModel *toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); i++) {
        GtkWidget *w = GTK_WIDGET(g_list_model_get_item(toplevels, i));
        g_object_unref(w); /* the list keeps its own reference */
        if (matches(w) && (!visible_only || gtk_widget_get_visible(w)))
            return w;
    }
    return NULL;
}

std::string string_property(GtkWidget *widget, const char *property)
{
    g_autofree char *text = NULL;
    g_object_get(widget, property, &text, NULL);
    // g_object_get returns a new copy of the string, freed on return; an unset property reads as
    // empty.
    return text ? text : "";
}

static bool is_file_chooser(GtkWidget *w)
{
    return GTK_IS_FILE_CHOOSER_DIALOG(w);
}

bool save_chooser_accept(AppWindow *app, const std::string &target)
{
    GtkWidget *chooser = nullptr;
    // The condition also stores the dialog it finds, so chooser is set once the wait succeeds.
    auto shown = [&] { return (chooser = find_toplevel(is_file_chooser, true)) != nullptr; };
    if (!pump_until(app, shown, 10))
        return false;
    /* The chooser checks the name and the folder before it answers. */
    pump_for(app, 0.3);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), target.c_str());
    GtkWidget *accept =
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    if (!accept)
        return false;
    pump_for(app, 0.3);
    // Clicks the dialog's own button, so the chooser does its checks as for a user. If it refuses
    // the name it stays open, and the wait below returns false after 5 seconds.
    g_signal_emit_by_name(accept, "clicked");
    return pump_until(app, [] { return find_toplevel(is_file_chooser, true) == nullptr; }, 5);
}

bool shows_label(GtkWidget *root, const char *text)
{
    std::vector<GtkWidget *> all;
    collect_widgets(root, all);
    for (GtkWidget *w : all)
        if (GTK_IS_LABEL(w) && gtk_widget_is_visible(w) &&
            g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), text) == 0)
            return true;
    return false;
}

void x_click_widget(GtkWidget *widget)
{
    GtkNative *native = gtk_widget_get_native(widget);
    ASSERT_NE(native, nullptr);
    // The middle of the widget is converted to window coordinates and then moved by the surface
    // transform, the space between the surface's edge and the window's content. A 200 x 40 widget
    // placed at 300, 50 is clicked at 400, 70 plus that offset.
    graphene_point_t middle = GRAPHENE_POINT_INIT(gtk_widget_get_width(widget) / 2.0f,
                                                  gtk_widget_get_height(widget) / 2.0f);
    graphene_point_t at;
    ASSERT_TRUE(gtk_widget_compute_point(widget, GTK_WIDGET(native), &middle, &at));
    double dx, dy;
    gtk_native_get_surface_transform(native, &dx, &dy);
    /* Without a window manager, windows left by other tests may lie above. */
    Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
    XRaiseWindow(x_display(), xid);
    XSync(x_display(), False);
    run_pending_events(20);
    x_click_at(xid, (int)(at.x + dx), (int)(at.y + dy));
}

/* ---- the main window with the worker ---- */

ScopedLanguage::ScopedLanguage(const std::string &code)
{
    const char *exe = g_getenv("ZUZODEZUR_EXE");
    g_autofree char *dir = g_path_get_dirname(exe ? exe : ".");
    g_autofree char *locale = g_build_filename(dir, "locale", nullptr);
    g_autofree char *catalogue = g_build_filename(locale, code.c_str(), "LC_MESSAGES",
                                                  GETTEXT_DOMAIN ".mo", nullptr);
    // The empty code stands for the untranslated texts, which need no catalogue. Otherwise the
    // file must exist under the locale folder beside the program.
    available_ = code.empty() || g_file_test(catalogue, G_FILE_TEST_IS_REGULAR);
    bindtextdomain(GETTEXT_DOMAIN, locale);
    bind_textdomain_codeset(GETTEXT_DOMAIN, "UTF-8");
    textdomain(GETTEXT_DOMAIN);
    if (code.empty())
        g_unsetenv("LANGUAGE");
    else
        g_setenv("LANGUAGE", code.c_str(), TRUE);
}

ScopedLanguage::~ScopedLanguage()
{
    g_unsetenv("LANGUAGE");
    textdomain("messages");
}

void MainWindowTest::SetUp()
{
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default())) << "run with GDK_BACKEND=x11";
    // The queue is made before the worker starts, so that its first result has somewhere to go.
    worker_results_collect();
    ASSERT_TRUE(main_window_open(&app));
    worker = worker_start(app.request_queue, worker_results_sink, nullptr);
}

void MainWindowTest::TearDown()
{
    /* The tabs go first, as they do when the program ends. */
    while (app.tabs && app.tabs->len > 0)
        app_close_tab(&app, (DocView *)g_ptr_array_index(app.tabs, app.tabs->len - 1));
    if (worker)
        worker_quit(&app, worker);
    worker_results_stop();
    main_window_close(&app);
}

DocView *MainWindowTest::open(const std::string &path)
{
    DocView *view = app_open_document(&app, path.c_str());
    // Loading and layout finish separately, so both are awaited, for up to 30 seconds; the short
    // pump after that lets the view settle. A null result means the document did not open in time.
    if (!view || !pump_until([&] { return view->loaded && gtk_widget_get_mapped(view->canvas); },
                             30))
        return nullptr;
    pump_for(0.3);
    return view;
}

/* ---- a window with the page area of a document ---- */

void PageAreaTest::SetUp()
{
    g_setenv("GTK_CSD", "0", TRUE);
    ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
    ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default())) << "run with GDK_BACKEND=x11";
    worker_results_collect();
    fixture_app_init(&app, 800);
    app.open_continuous = 1;
    worker = worker_start(app.request_queue, worker_results_sink, nullptr);
}

void PageAreaTest::TearDown()
{
    if (worker)
        worker_quit(&app, worker);
    worker_results_stop();
    if (window)
        gtk_window_destroy(GTK_WINDOW(window));
    // The notebook was destroyed with the window, so its pointer is cleared before the tabs are
    // freed.
    app.notebook = nullptr;
    // Without a request queue the set-up stopped before the record was filled, and there is
    // nothing more to release.
    if (!app.request_queue)
        return;
    fixture_free_tabs(&app);
    g_array_unref(app.batch_doc_ids);
    // Requests still waiting are discarded before the queue is released, since the worker that
    // would have taken them has ended.
    fixture_discard_requests(&app);
    g_async_queue_unref(app.request_queue);
    pump_until([] { return false; }, 0.2);
}

void PageAreaTest::open(const std::string &path)
{
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 700);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    app.error_bar = gtk_info_bar_new();
    app.error_label = gtk_label_new("");
    gtk_widget_set_visible(app.error_bar, FALSE);
    gtk_box_append(GTK_BOX(box), app.error_bar);
    gtk_box_append(GTK_BOX(box), app.error_label);
    app.window = GTK_WINDOW(window);

    // The view is added before the request is sent, because the request carries its doc_id and the
    // result is matched to the view by it.
    view = fixture_add_view(&app, path.c_str());
    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_widget_set_vexpand(scrolled, TRUE);
    docview_set_scrolled(view, GTK_SCROLLED_WINDOW(scrolled));
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), page_canvas_new(view));
    /* the view is the shown tab: the error bar shows its messages */
    app.notebook = GTK_NOTEBOOK(gtk_notebook_new());
    gtk_notebook_set_show_tabs(app.notebook, FALSE);
    gtk_notebook_append_page(app.notebook, scrolled, nullptr);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(app.notebook));
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));

    WorkerRequest *request = worker_request_new(OPEN, view->doc_id);
    // The request gets its own copy of the path, as the worker reads it later from another thread.
    request->path = g_strdup(path.c_str());
    app_queue_push(&app, request);
    // A mapped canvas can still lack its final size, so a height above 100 is awaited as well, to
    // be sure the layout has taken place.
    ASSERT_TRUE(pump_until([&] { return view->loaded && gtk_widget_get_mapped(view->canvas) &&
                                        gtk_widget_get_height(view->canvas) > 100; },
                           30))
        << "the document did not open";
    pump_until([] { return false; }, 0.3);
}

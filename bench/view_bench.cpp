/* The document view benchmark: on a generated 1,000-page PDF, the time from
 * launching the program to its first page on screen as screen grabs see it,
 * with its CPU time, memory and threads after the launch, its CPU time over a
 * hundred pages read at a reading pace and its memory after paging through
 * (by default and under the cairo and the GL renderer, beside the GNOME
 * document viewer and zathura when installed, medians of alternated runs,
 * with Mesa's shader cache empty and filled), in-process the time from
 * pushing OPEN to the first page's pixels on screen, a zoom step to its first
 * changed and its settled frame, and the resident memory with the document
 * open at 100 % after scrolling through it once, under the budget of bitmaps,
 * and once its bitmaps are released. With --reading, only reading and a
 * broken file beside the GNOME document viewer (report_reading); with
 * --scale N, the first page, paging as a user pages and memory beside it on
 * a screen of N device pixels per pixel, as launched and at 200 % and 400 %,
 * and the program again in a window of the peer's size (report_scale). Needs a
 * display (scripts/bench_view runs it under a virtual one). Not a test. */
#include <fcntl.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/page_canvas.h"
#include "canvas/zoom.h"
#include "fixtures.h"
#include "shell/app.h"
#include "shell/dispatch.h"
#include "worker/worker.h"

namespace {

constexpr int PAGES = 1000;
/* The broken document: a book of this many pages cut to this many bytes. */
constexpr int BROKEN_PAGES = 300;
constexpr int BROKEN_BYTES = 3000;
AppWindow app;

/* Resident set size and its peak, in MiB, and the number of threads, from
 * /proc/<pid>/status ("self" for this process). */
void process_figures(const char *pid, double *rss, double *peak, int *threads)
{
    *rss = *peak = 0;
    *threads = 0;
    g_autofree char *path = g_strdup_printf("/proc/%s/status", pid);
    g_autofree char *status = NULL;
    if (!g_file_get_contents(path, &status, NULL, NULL))
        return;
    for (char *line = strtok(status, "\n"); line; line = strtok(NULL, "\n")) {
        long kib = 0;
        if (sscanf(line, "VmRSS: %ld", &kib) == 1)
            *rss = kib / 1024.0;
        else if (sscanf(line, "VmHWM: %ld", &kib) == 1)
            *peak = kib / 1024.0;
        else
            sscanf(line, "Threads: %d", threads);
    }
}

bool page_current(DocView *view, int page)
{
    return view->pages && page < view->page_count && view->pages[page].surface &&
           view->pages[page].surface_gen == view->render_gen;
}

/* Runs the main loop until cond holds or the time runs out. */
template <typename Cond>
bool run_until(Cond cond, double seconds)
{
    gint64 end = g_get_monotonic_time() + (gint64)(seconds * G_USEC_PER_SEC);
    while (!cond()) {
        if (g_get_monotonic_time() > end)
            return false;
        g_main_context_iteration(NULL, TRUE);
    }
    return true;
}

/* The screen as a shared-memory image the server copies into, made on first
 * use; nullptr where the server does not share memory. A grab through the
 * connection of a 2560 x 1800 screen takes the server hundreds of
 * milliseconds on a busy machine, which would blur the first page's time. */
XImage *shared_screen_image(Display *x, int width, int height)
{
    static XImage *image;
    static XShmSegmentInfo segment;
    static bool tried;
    if (tried)
        return image;
    tried = true;
    if (!XShmQueryExtension(x))
        return nullptr;
    XImage *made = XShmCreateImage(x, DefaultVisual(x, DefaultScreen(x)),
                                   DefaultDepth(x, DefaultScreen(x)), ZPixmap, nullptr, &segment,
                                   width, height);
    if (!made)
        return nullptr;
    segment.shmid = shmget(IPC_PRIVATE, (size_t)made->bytes_per_line * height, IPC_CREAT | 0600);
    void *at = segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : (void *)-1;
    if (at == (void *)-1 || !XShmAttach(x, &segment)) {
        if (at != (void *)-1)
            shmdt(at);
        if (segment.shmid >= 0)
            shmctl(segment.shmid, IPC_RMID, nullptr);
        XDestroyImage(made);
        return nullptr;
    }
    made->data = segment.shmaddr = (char *)at;
    segment.readOnly = False;
    XSync(x, False);
    /* Removed once both sides are attached: it goes when the process ends. */
    shmctl(segment.shmid, IPC_RMID, nullptr);
    image = made;
    return image;
}

/* A grab of the whole screen: how many of its pixels are dark with a light
 * one two pixels to their right, the edges of text. The virtual display's
 * black background has none; window bars a few; a page of text many. */
long screen_ink(Display *x)
{
    Window root = DefaultRootWindow(x);
    XWindowAttributes attrs;
    XGetWindowAttributes(x, root, &attrs);
    XImage *shared = shared_screen_image(x, attrs.width, attrs.height);
    XImage *image = shared && XShmGetImage(x, root, shared, 0, 0, AllPlanes)
                        ? shared
                        : XGetImage(x, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    long ink = 0;
    auto brightest_channel = [](unsigned long p) {
        return std::max({(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff});
    };
    auto dimmest_channel = [](unsigned long p) {
        return std::min({(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff});
    };
    /* Read straight from a 32-bit image: XGetPixel on every pixel of a large
     * screen takes long enough to blur the time of the first page. */
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    auto pixel = [&](int px, int y) -> unsigned long {
        return direct ? ((const uint32_t *)(image->data + (size_t)y * image->bytes_per_line))[px]
                      : XGetPixel(image, px, y);
    };
    for (int y = 0; y < image->height; y += 2)
        for (int px = 0; px + 2 < image->width; px++)
            if (brightest_channel(pixel(px, y)) < 96 && dimmest_channel(pixel(px + 2, y)) > 160)
                ink++;
    if (image != shared)
        XDestroyImage(image);
    return ink;
}

/* Resident memory (MiB), threads and the CPU time used so far (s) of a
 * process. */
struct Usage {
    double rss = 0, cpu = 0;
    int threads = 0;
};

Usage process_usage(GPid pid)
{
    Usage out;
    g_autofree char *id = g_strdup_printf("%d", (int)pid);
    double peak;
    process_figures(id, &out.rss, &peak, &out.threads);
    g_autofree char *path = g_strdup_printf("/proc/%d/stat", (int)pid);
    g_autofree char *stat = NULL;
    if (g_file_get_contents(path, &stat, NULL, NULL)) {
        /* utime and stime are the 14th and 15th fields; the 2nd (the name
         * in brackets) may hold spaces, so count from its end. */
        const char *rest = strrchr(stat, ')');
        unsigned long utime = 0, stime = 0;
        if (rest && sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                           &utime, &stime) == 2)
            out.cpu = (double)(utime + stime) / sysconf(_SC_CLK_TCK);
    }
    return out;
}

/* The X server of the display the benchmark draws on (its Xvfb), found in
 * /proc by its name and display number; 0 without one. A viewer whose
 * toolkit draws through the X server spends part of its drawing's CPU time
 * there rather than in its own process. */
GPid x_server_pid(void)
{
    const char *display = g_getenv("DISPLAY");
    g_autoptr(GDir) dir = display ? g_dir_open("/proc", 0, NULL) : NULL;
    const char *name;
    while (dir && (name = g_dir_read_name(dir))) {
        g_autofree char *comm_path = g_strdup_printf("/proc/%s/comm", name);
        g_autofree char *cmdline_path = g_strdup_printf("/proc/%s/cmdline", name);
        g_autofree char *comm = NULL, *cmdline = NULL;
        gsize length = 0;
        if (!g_file_get_contents(comm_path, &comm, NULL, NULL) || strcmp(comm, "Xvfb\n") != 0 ||
            !g_file_get_contents(cmdline_path, &cmdline, &length, NULL))
            continue;
        for (gsize i = 0; i < length; i += strlen(cmdline + i) + 1)
            if (strcmp(cmdline + i, display) == 0)
                return (GPid)atoi(name);
    }
    return 0;
}

/* Presses a key through the test extension, with the pointer over the
 * window at the top left of the screen (no window manager gives focus). */
void press_key(Display *x, KeySym sym)
{
    KeyCode code = XKeysymToKeycode(x, sym);
    XTestFakeKeyEvent(x, code, True, 0);
    XTestFakeKeyEvent(x, code, False, 0);
    XFlush(x);
}

/* One viewer as launched by a user: its command and the renderer asked for. */
struct Viewer {
    const char *name;
    std::vector<std::string> command; /* the document is appended */
    const char *gsk_renderer;         /* nullptr: GSK_RENDERER unset */
    const char *gdk_scale = nullptr;  /* GDK_SCALE, the screen's device pixels per pixel */
};

/* What one launch measured. */
struct Launch {
    double first_page_ms = -1;
    Usage opened;          /* LAUNCH_SECONDS after the launch */
    double reading_cpu = 0; /* over the first READING_PRESSES, when paging through */
    double reading_x_cpu = 0; /* the X server's over them */
    Usage paged;           /* after paging through, when asked */
    int stderr_lines = 0;  /* what the viewer printed on stderr by LAUNCH_SECONDS */
    int window_w = 0, window_h = 0; /* its window's size in X pixels, when focused */
};

constexpr double LAUNCH_SECONDS = 6;
constexpr int PAGE_PRESSES = 1500;
/* Paging through at each zoom of --scale, before its memory is read: past
 * what the bitmap budget holds and the peer's caches settle at. */
constexpr int SCALE_PAGE_PRESSES = 300;
/* A reading pace: Page Down every 30 ms this many times, then a second for
 * the last page to be drawn, with the CPU time it took. */
constexpr int READING_PRESSES = 100;
constexpr int PRESS_INTERVAL_US = 30000;

/* Lines in a file (its last line counts without a newline). */
int count_lines(const char *path)
{
    g_autofree char *text = NULL;
    gsize length = 0;
    if (!g_file_get_contents(path, &text, &length, NULL))
        return -1;
    int lines = 0;
    for (gsize i = 0; i < length; i++)
        lines += text[i] == '\n';
    return lines + (length > 0 && text[length - 1] != '\n');
}

/* The top-level window of a process, as the window manager lists it
 * (_NET_CLIENT_LIST, _NET_WM_PID); None when it lists none of it. */
Window client_window(Display *x, GPid pid)
{
    Atom list_atom = XInternAtom(x, "_NET_CLIENT_LIST", False);
    Atom pid_atom = XInternAtom(x, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    Window found = None;
    if (XGetWindowProperty(x, DefaultRootWindow(x), list_atom, 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) != Success || !data)
        return None;
    const Window *clients = (const Window *)data;
    for (unsigned long i = 0; i < count && found == None; i++) {
        unsigned char *value = nullptr;
        unsigned long n = 0;
        if (XGetWindowProperty(x, clients[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &n, &after, &value) == Success && value && n == 1 &&
            *(const unsigned long *)value == (unsigned long)pid)
            found = clients[i];
        if (value)
            XFree(value);
    }
    XFree(data);
    return found;
}

/* Asks the window manager to focus the process's window, as a click on it
 * would, first giving it the size w x h in X pixels unless w is 0 (a second
 * to draw itself again at it), and puts the pointer in its middle; false
 * without such a window. The window's size is left in *size_w, *size_h. */
bool focus_window(Display *x, GPid pid, int w, int h, int *size_w, int *size_h)
{
    Window window = client_window(x, pid);
    if (window == None)
        return false;
    if (w > 0 && h > 0) {
        XResizeWindow(x, window, (unsigned)w, (unsigned)h);
        XFlush(x);
        g_usleep(G_USEC_PER_SEC);
    }
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; /* from a pager: the user's own request */
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, DefaultRootWindow(x), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XWindowAttributes attrs;
    int wx = 0, wy = 0;
    Window child;
    if (XGetWindowAttributes(x, window, &attrs) &&
        XTranslateCoordinates(x, window, DefaultRootWindow(x), attrs.width / 2, attrs.height / 2,
                              &wx, &wy, &child)) {
        XTestFakeMotionEvent(x, DefaultScreen(x), wx, wy, 0);
        *size_w = attrs.width;
        *size_h = attrs.height;
    }
    XFlush(x);
    return true;
}

/* How a launch is measured. By default: screen grabs for LAUNCH_SECONDS and
 * no paging. page_through presses Page Down PAGE_PRESSES times after them,
 * the CPU time of the first READING_PRESSES read until a second after the
 * last of them, with the pointer over the window at the top left of the
 * screen (no window manager gives focus). focused is the way a user pages:
 * screen grabs for settle_seconds, then the window manager focuses the
 * window, zoom_keys presses of '=' zoom in (two seconds to settle), and the
 * CPU time is read over the READING_PRESSES presses themselves. The memory
 * is read two seconds after the last of presses. */
struct LaunchWay {
    bool page_through = false;
    bool focused = false;
    double settle_seconds = LAUNCH_SECONDS;
    int zoom_keys = 0;
    int presses = PAGE_PRESSES; /* in all, before the memory is read */
    int window_w = 0, window_h = 0; /* the window's size when focused, 0: as opened */
};

/* Launches the viewer on path with Mesa's shader cache in cache_dir, grabs
 * the screen until the launch has settled and takes the first page on
 * screen as the first grab with at least half the ink of the last one; then
 * pages through as way says. The viewer is ended afterwards. */
Launch launch_viewer(Display *x, const Viewer &viewer, const std::string &path,
                     const char *cache_dir, const LaunchWay &way = {})
{
    Launch out;
    g_auto(GStrv) env = g_get_environ();
    env = viewer.gsk_renderer ? g_environ_setenv(env, "GSK_RENDERER", viewer.gsk_renderer, TRUE)
                              : g_environ_unsetenv(env, "GSK_RENDERER");
    env = g_environ_setenv(env, "MESA_SHADER_CACHE_DIR", cache_dir, TRUE);
    env = viewer.gdk_scale ? g_environ_setenv(env, "GDK_SCALE", viewer.gdk_scale, TRUE)
                           : g_environ_unsetenv(env, "GDK_SCALE");
    std::vector<char *> argv;
    for (const std::string &arg : viewer.command)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(const_cast<char *>(path.c_str()));
    argv.push_back(nullptr);
    GPid pid = 0;
    g_autofree char *stderr_path = g_build_filename(g_get_tmp_dir(), "view-bench-stderr", NULL);
    int stderr_fd = open(stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    long before = screen_ink(x);
    gint64 t0 = g_get_monotonic_time();
    bool spawned = stderr_fd >= 0 &&
                   g_spawn_async_with_fds(nullptr, argv.data(), env,
                                          (GSpawnFlags)(G_SPAWN_DO_NOT_REAP_CHILD |
                                                        G_SPAWN_SEARCH_PATH |
                                                        G_SPAWN_STDOUT_TO_DEV_NULL),
                                          nullptr, nullptr, &pid, -1, -1, stderr_fd, nullptr);
    if (stderr_fd >= 0)
        close(stderr_fd);
    if (!spawned)
        return out;
    std::vector<std::pair<gint64, long>> grabs;
    while (g_get_monotonic_time() - t0 < (gint64)(way.settle_seconds * G_USEC_PER_SEC)) {
        long ink = screen_ink(x);
        grabs.emplace_back(g_get_monotonic_time() - t0, ink);
        g_usleep(5000);
    }
    out.opened = process_usage(pid);
    out.stderr_lines = count_lines(stderr_path);
    long last = grabs.empty() ? 0 : grabs.back().second;
    if (last > before + 1000)
        for (const auto &[at, ink] : grabs)
            if (ink - before >= (last - before) / 2) {
                out.first_page_ms = at / 1000.0;
                break;
            }
    if (way.page_through || way.focused) {
        if (way.focused) {
            focus_window(x, pid, way.window_w, way.window_h, &out.window_w, &out.window_h);
            g_usleep(300000);
            for (int i = 0; i < way.zoom_keys; i++) {
                press_key(x, XK_equal);
                g_usleep(100000);
            }
            if (way.zoom_keys)
                g_usleep(2 * G_USEC_PER_SEC);
        } else {
            XTestFakeMotionEvent(x, DefaultScreen(x), 400, 400, 0);
        }
        const GPid server = x_server_pid();
        double cpu0 = process_usage(pid).cpu, x_cpu0 = server ? process_usage(server).cpu : 0;
        for (int i = 0; i < READING_PRESSES; i++) {
            press_key(x, XK_Next);
            g_usleep(PRESS_INTERVAL_US);
        }
        if (!way.focused)
            g_usleep(G_USEC_PER_SEC);
        out.reading_cpu = process_usage(pid).cpu - cpu0;
        out.reading_x_cpu = server ? process_usage(server).cpu - x_cpu0 : 0;
        for (int i = READING_PRESSES; i < way.presses; i++) {
            press_key(x, XK_Next);
            g_usleep(PRESS_INTERVAL_US);
        }
        g_usleep(2 * G_USEC_PER_SEC);
        out.paged = process_usage(pid);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
    g_usleep(300000); /* the server forgets the window before the next grab */
    g_unlink(stderr_path);
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/* The program by default (and under the cairo and the GL renderer when
 * renderers), the one of VIEW_BENCH_BEFORE_EXE and the peers that are
 * installed (zathura when with_zathura). */
std::vector<Viewer> bench_viewers(bool renderers, bool with_zathura)
{
    const char *exe = g_getenv("VIEW_BENCH_EXE") ? g_getenv("VIEW_BENCH_EXE") : VIEWER_EXE;
    std::vector<Viewer> viewers = {{"ours, default", {exe, "--new-instance"}, nullptr}};
    if (renderers) {
        viewers.push_back({"ours, cairo", {exe, "--new-instance"}, "cairo"});
        viewers.push_back({"ours, GL", {exe, "--new-instance"}, "gl"});
    }
    if (g_autofree char *evince = g_find_program_in_path("evince"))
        viewers.push_back({"GNOME viewer", {evince}, nullptr});
    else
        printf("the GNOME document viewer (evince) is not installed: no figures beside\n");
    if (with_zathura) {
        if (g_autofree char *zathura = g_find_program_in_path("zathura"))
            viewers.push_back({"zathura", {zathura}, nullptr});
        else
            printf("zathura is not installed: no figures beside\n");
    }
    /* The program as built elsewhere (another branch), by default, for
     * figures before and after a change in one run. */
    if (const char *before = g_getenv("VIEW_BENCH_BEFORE_EXE"))
        viewers.insert(viewers.begin(), {"before, dflt", {before, "--new-instance"}, nullptr});
    printf("the program: %s\n", exe);
    return viewers;
}

/* The median of a field over launches, of those that showed a first page
 * unless all count. */
template <typename Field>
double column(const std::vector<Launch> &launches, Field field, bool all = false)
{
    std::vector<double> v;
    for (const Launch &l : launches)
        if (all || l.first_page_ms >= 0)
            v.push_back(field(l));
    return median(v);
}

/* Launches of the whole program (by default, and under each renderer) and
 * of the peers that are installed, alternated so that the machine's load
 * falls on all alike: with Mesa's shader cache empty (a first launch) and
 * filled by earlier launches; the last warm launch of each pages through. */
void report_launches(const std::string &path, int runs)
{
    Display *x = XOpenDisplay(nullptr);
    if (!x) {
        printf("no display for the launches\n");
        return;
    }
    std::vector<Viewer> viewers = bench_viewers(true, true);

    g_autofree char *warm_cache = g_dir_make_tmp("view-bench-cache-XXXXXX", NULL);
    for (const Viewer &v : viewers) /* fills the warm cache */
        launch_viewer(x, v, path, warm_cache);
    size_t n = viewers.size();
    std::vector<Launch> cold[16], warm[16];
    for (int i = 0; i < runs; i++)
        for (size_t v = 0; v < n; v++) {
            g_autofree char *empty = g_dir_make_tmp("view-bench-cache-XXXXXX", NULL);
            cold[v].push_back(launch_viewer(x, viewers[v], path, empty));
            fixture_remove_tree(empty);
            warm[v].push_back(
                launch_viewer(x, viewers[v], path, warm_cache, {.page_through = i == runs - 1}));
        }
    fixture_remove_tree(warm_cache);
    XCloseDisplay(x);

    printf("launch to first page on screen (screen grabs), medians of %d; cold: Mesa's shader\n"
           "cache empty; CPU, memory and threads %.0f s after the launch; paged: after %d x Page "
           "Down\n",
           runs, LAUNCH_SECONDS, PAGE_PRESSES);
    printf("%-14s %9s %9s %8s %8s %8s %8s %8s %10s %11s\n", "", "warm ms", "cold ms", "CPU s",
           "cold CPU", "threads", "RSS MiB", "cold RSS", "paged RSS", "reading CPU");
    for (size_t v = 0; v < n; v++) {
        const Launch &last = warm[v].back();
        printf("%-14s %9.0f %9.0f %8.2f %8.2f %8.0f %8.1f %8.1f %10.1f %11.2f\n", viewers[v].name,
               column(warm[v], [](const Launch &l) { return l.first_page_ms; }),
               column(cold[v], [](const Launch &l) { return l.first_page_ms; }),
               column(warm[v], [](const Launch &l) { return l.opened.cpu; }),
               column(cold[v], [](const Launch &l) { return l.opened.cpu; }),
               column(warm[v], [](const Launch &l) { return (double)l.opened.threads; }),
               column(warm[v], [](const Launch &l) { return l.opened.rss; }),
               column(cold[v], [](const Launch &l) { return l.opened.rss; }), last.paged.rss,
               last.reading_cpu);
    }
}

/* Reading beside the peers, launches alternated as above (Mesa's shader
 * cache filled first): the CPU time of READING_PRESSES x Page Down at a
 * reading pace through the book and the memory after paging through it;
 * then the CPU time of the first LAUNCH_SECONDS and the lines printed on
 * stderr, on an intact document and on the same cut short. */
void report_reading(const std::string &book, const std::string &intact,
                    const std::string &broken, int runs)
{
    Display *x = XOpenDisplay(nullptr);
    if (!x) {
        printf("no display for the launches\n");
        return;
    }
    std::vector<Viewer> viewers = bench_viewers(false, false);
    size_t n = viewers.size();
    g_autofree char *cache = g_dir_make_tmp("view-bench-cache-XXXXXX", NULL);
    for (const Viewer &v : viewers)
        launch_viewer(x, v, book, cache);
    std::vector<Launch> reading[16], whole[16], cut[16];
    for (int i = 0; i < runs; i++)
        for (size_t v = 0; v < n; v++) {
            reading[v].push_back(launch_viewer(x, viewers[v], book, cache, {.page_through = true}));
            whole[v].push_back(launch_viewer(x, viewers[v], intact, cache));
            cut[v].push_back(launch_viewer(x, viewers[v], broken, cache));
        }
    fixture_remove_tree(cache);
    XCloseDisplay(x);

    printf("reading: CPU s over %d x Page Down every %d ms and a second after, in the %d-page "
           "book,\nand resident MiB after %d; broken: CPU s in the first %.0f s and lines on "
           "stderr,\non a %d-page document and on it cut to %d bytes; medians of %d\n",
           READING_PRESSES, PRESS_INTERVAL_US / 1000, PAGES, PAGE_PRESSES, LAUNCH_SECONDS,
           BROKEN_PAGES, BROKEN_BYTES, runs);
    printf("%-14s %8s %9s %9s %8s %9s %8s %10s\n", "", "reading", "paged RSS", "whole CPU",
           "lines", "cut CPU", "lines", "cut/whole");
    auto reading_cpu = [](const Launch &l) { return l.reading_cpu; };
    auto paged_rss = [](const Launch &l) { return l.paged.rss; };
    auto cpu = [](const Launch &l) { return l.opened.cpu; };
    auto lines = [](const Launch &l) { return (double)l.stderr_lines; };
    for (size_t v = 0; v < n; v++) {
        double whole_cpu = column(whole[v], cpu, true), cut_cpu = column(cut[v], cpu, true);
        printf("%-14s %8.2f %9.1f %9.2f %8.0f %9.2f %8.0f %10.2f\n", viewers[v].name,
               column(reading[v], reading_cpu, true), column(reading[v], paged_rss, true),
               whole_cpu, column(whole[v], lines, true), cut_cpu, column(cut[v], lines, true),
               whole_cpu > 0 ? cut_cpu / whole_cpu : 0.0);
    }
}

/* The zoom a --scale series pages at: as launched, or a zoom in percent the
 * program reaches by presses of '=' from 100 % and the GNOME viewer opens
 * at (its default zoom, through a settings file of its own). */
struct ScaleZoom {
    const char *name;
    int percent;   /* 0: as launched */
    int zoom_keys; /* steps from 100 % to percent */
};

/* Settings files in the benchmark's configuration folder (XDG_CONFIG_HOME)
 * that open both viewers at 100 % (the program) and at percent (the GNOME
 * viewer, whose GSettings are read from a key file); percent 0 removes them
 * and both open as they do by default. */
void set_opening_zoom(const char *home, int percent)
{
    g_autofree char *ours_dir = g_build_filename(home, "quorvelline-qelt", NULL);
    g_autofree char *ours = g_build_filename(ours_dir, "settings.ini", NULL);
    g_autofree char *peer_dir = g_build_filename(home, "glib-2.0", "settings", NULL);
    g_autofree char *peer = g_build_filename(peer_dir, "keyfile", NULL);
    g_unlink(ours);
    g_unlink(peer);
    if (percent <= 0)
        return;
    g_mkdir_with_parents(ours_dir, 0700);
    g_mkdir_with_parents(peer_dir, 0700);
    fixture_write_file(ours, "[General]\nopen_zoom=100\n");
    g_autofree char *keys = g_strdup_printf(
        "[org/gnome/evince/default]\nsizing-mode='free'\nzoom=%g\n", percent / 100.0);
    fixture_write_file(peer, keys);
}

/* The program beside the GNOME document viewer on a screen of scale device
 * pixels per pixel (GDK_SCALE), as a user pages: under a window manager
 * (openbox), each launch left 4 s, its window focused, then READING_PRESSES
 * x Page Down at a reading pace with the CPU time over them, and the memory
 * after paging through; as launched and at 200 % and 400 %, launches
 * alternated (Mesa's shader cache filled first). Each figure of the program
 * is also given over the peer's. */
void report_scale(const std::string &book, const char *scale, const char *home, int runs)
{
    Display *x = XOpenDisplay(nullptr);
    if (!x) {
        printf("no display for the launches\n");
        return;
    }
    GPid wm = 0;
    g_autofree char *openbox = g_find_program_in_path("openbox");
    if (openbox) {
        const char *argv[] = {openbox, "--sm-disable", nullptr};
        g_spawn_async(nullptr, (char **)argv, nullptr,
                      (GSpawnFlags)(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                    G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, &wm, nullptr);
        g_usleep(G_USEC_PER_SEC);
    } else {
        printf("openbox is not installed: no window manager focuses the windows\n");
    }
    g_setenv("GSETTINGS_BACKEND", "keyfile", TRUE);
    std::vector<Viewer> viewers = bench_viewers(false, false);
    for (Viewer &v : viewers)
        v.gdk_scale = scale;
    const size_t n = viewers.size();
    const bool has_peer = strcmp(viewers.back().name, "GNOME viewer") == 0;
    size_t ours = 0; /* this build, after the one of VIEW_BENCH_BEFORE_EXE */
    while (ours + 1 < n && strcmp(viewers[ours].name, "ours, default") != 0)
        ours++;
    const ScaleZoom zooms[] = {{"as launched", 0, 0}, {"200 %", 200, 5}, {"400 %", 400, 11}};
    constexpr size_t ZOOMS = G_N_ELEMENTS(zooms);
    g_autofree char *cache = g_dir_make_tmp("view-bench-cache-XXXXXX", NULL);
    for (const Viewer &v : viewers)
        launch_viewer(x, v, book, cache);
    std::vector<Launch> launches[ZOOMS][16];
    for (int i = 0; i < runs; i++)
        for (size_t z = 0; z < ZOOMS; z++) {
            set_opening_zoom(home, zooms[z].percent);
            for (size_t v = 0; v < n; v++) {
                LaunchWay way;
                way.focused = true;
                way.settle_seconds = 4;
                way.zoom_keys = has_peer && v == n - 1 ? 0 : zooms[z].zoom_keys;
                way.presses = SCALE_PAGE_PRESSES;
                launches[z][v].push_back(launch_viewer(x, viewers[v], book, cache, way));
            }
            /* The program again in a window of the size the peer's opened
             * at: the same pixels to draw. */
            if (has_peer) {
                LaunchWay way;
                way.focused = true;
                way.settle_seconds = 4;
                way.zoom_keys = zooms[z].zoom_keys;
                way.presses = SCALE_PAGE_PRESSES;
                way.window_w = launches[z][n - 1].back().window_w;
                way.window_h = launches[z][n - 1].back().window_h;
                launches[z][n].push_back(launch_viewer(x, viewers[ours], book, cache, way));
            }
        }
    set_opening_zoom(home, 0);
    fixture_remove_tree(cache);
    if (wm) {
        kill(wm, SIGTERM);
        waitpid(wm, nullptr, 0);
        g_spawn_close_pid(wm);
    }
    XCloseDisplay(x);

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    printf("GDK_SCALE=%s: first page on screen (ms), CPU s over %d x Page Down every %d ms with "
           "the\nwindow focused 4 s after the launch, resident MiB after %d, in the %d-page "
           "book;\nmedians of %d; ratios to the GNOME viewer; load average %.1f %.1f %.1f\n",
           scale, READING_PRESSES, PRESS_INTERVAL_US / 1000, SCALE_PAGE_PRESSES, PAGES, runs,
           load[0], load[1], load[2]);
    if (has_peer)
        printf("windows as opened (X pixels): %s %dx%d, %s %dx%d; the last rows of each zoom "
               "are the\nprogram's in a window of the peer's size\n",
               viewers[ours].name, launches[0][ours].back().window_w,
               launches[0][ours].back().window_h,
               viewers[n - 1].name, launches[0][n - 1].back().window_w,
               launches[0][n - 1].back().window_h);
    printf("'X server' is the CPU time the X server spent over the same presses, and\n'with X x' "
           "the ratio of the two together\n");
    printf("%-12s %-17s %9s %8s %8s %9s %8s %8s %9s %8s\n", "zoom", "", "first ms", "paging",
           "X server", "paged RSS", "first x", "CPU x", "with X x", "RSS x");
    auto first = [](const Launch &l) { return l.first_page_ms; };
    auto reading_cpu = [](const Launch &l) { return l.reading_cpu; };
    auto reading_x_cpu = [](const Launch &l) { return l.reading_x_cpu; };
    auto with_x = [](const Launch &l) { return l.reading_cpu + l.reading_x_cpu; };
    auto paged_rss = [](const Launch &l) { return l.paged.rss; };
    for (size_t z = 0; z < ZOOMS; z++) {
        const std::vector<Launch> &peer = launches[z][n - 1];
        for (size_t v = 0; v < n + (has_peer ? 1 : 0); v++) {
            const std::vector<Launch> &l = launches[z][v];
            const char *name = v < n ? viewers[v].name : "ours, peer's size";
            /* At a zoom reached by keys after the launch, the first page was
             * drawn at 100 %; in a window resized after it, at its own size. */
            double f = (zooms[z].percent && !(has_peer && v == n - 1)) || v == n
                           ? -1
                           : column(l, first);
            double c = column(l, reading_cpu, true), r = column(l, paged_rss, true);
            g_autofree char *first_ms = f >= 0 ? g_strdup_printf("%.0f", f) : g_strdup("-");
            g_autofree char *first_x =
                f >= 0 ? g_strdup_printf("%.2f", f / column(peer, first)) : g_strdup("-");
            const double xc = column(l, reading_x_cpu, true);
            printf("%-12s %-17s %9s %8.2f %8.2f %9.1f", zooms[z].name, name, first_ms, c, xc, r);
            if (has_peer)
                printf(" %8s %8.2f %9.2f %8.2f", first_x, c / column(peer, reading_cpu, true),
                       column(l, with_x, true) / column(peer, with_x, true),
                       r / column(peer, paged_rss, true));
            printf("\n");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    /* "--low-memory" runs with the setting that frees pages scrolled past;
     * "--reading" only measures reading and broken files beside the peer;
     * "--scale N" the first page, reading and memory beside it at GDK_SCALE=N. */
    bool low_memory = argc > 1 && strcmp(argv[1], "--low-memory") == 0;
    bool reading_only = argc > 1 && strcmp(argv[1], "--reading") == 0;
    const char *scale = argc > 2 && strcmp(argv[1], "--scale") == 0 ? argv[2] : nullptr;
    g_autofree char *home = g_dir_make_tmp("view-bench-XXXXXX", NULL);
    g_setenv("XDG_CONFIG_HOME", home, TRUE);
    gtk_init();
    std::string path = fixture_book_pdf("view-bench.pdf", PAGES, 40);
    const char *runs_env = g_getenv("VIEW_BENCH_RUNS");
    if (scale) {
        report_scale(path, scale, home, runs_env ? MAX(1, atoi(runs_env)) : 3);
        fixture_remove_tree(home);
        fixture_dir_remove();
        return 0;
    }
    if (reading_only) {
        std::string intact = fixture_book_pdf("view-bench-intact.pdf", BROKEN_PAGES, 40);
        g_autofree char *bytes = NULL;
        gsize length = 0;
        if (!g_file_get_contents(intact.c_str(), &bytes, &length, NULL) || length < BROKEN_BYTES)
            return 1;
        std::string broken = fixture_path("view-bench-broken.pdf");
        fixture_write_file(broken, std::string(bytes, BROKEN_BYTES));
        report_reading(path, intact, broken, runs_env ? MAX(1, atoi(runs_env)) : 3);
        fixture_remove_tree(home);
        fixture_dir_remove();
        return 0;
    }
    report_launches(path, runs_env ? MAX(1, atoi(runs_env)) : 7);

    app_init(&app);
    app.open_zoom = 2; /* "100" */
    app.low_memory_mode = low_memory;
    app.default_width = 1000;

    GtkWidget *window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
    GtkWidget *scrolled = gtk_scrolled_window_new();
    DocView *view = app_new_view(&app, path.c_str());
    GtkWidget *canvas = page_canvas_new(view);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), canvas);
    gtk_window_set_child(GTK_WINDOW(window), scrolled);
    g_ptr_array_add(app.tabs, view);
    gtk_window_present(GTK_WINDOW(window));
    run_until([&] { return gtk_widget_get_mapped(window); }, 10);

    gint64 first_paint_us = 0;
    std::function<void()> on_after_paint = [&] {
        if (!first_paint_us && page_current(view, 0))
            first_paint_us = g_get_monotonic_time();
    };
    GdkFrameClock *clock = gtk_widget_get_frame_clock(window);
    g_signal_connect(clock, "after-paint", G_CALLBACK(fixture_run_function), &on_after_paint);

    gint64 t0 = g_get_monotonic_time();
    WorkerRequest *open = worker_request_new(OPEN, view->doc_id);
    open->path = g_strdup(path.c_str());
    app_queue_push(&app, open);
    gint64 opened_us = 0;
    bool shown = run_until(
        [&] {
            if (!opened_us && view->loaded)
                opened_us = g_get_monotonic_time();
            return first_paint_us != 0;
        },
        60);
    if (!shown) {
        fprintf(stderr, "the first page never reached the screen\n");
        return 1;
    }
    printf("pages                                   %d%s\n", view->page_count,
           low_memory ? " (low-memory mode)" : "");
    printf("zoom                                    %d %%\n",
           (int)(view->scale / (4.0 / 3.0) * 100 + 0.5));
    printf("OPEN to pages laid out (ms)             %.1f\n", (opened_us - t0) / 1000.0);
    printf("OPEN to first page on screen (ms)       %.1f\n", (first_paint_us - t0) / 1000.0);

    /* A zoom step: the first frame that changes, and the frame from which
     * every visible page is drawn at the new scale. */
    {
        gint64 z0 = g_get_monotonic_time();
        gint64 changed_us = 0, settled_us = 0;
        GtkAdjustment *vadj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(canvas));
        std::function<void()> on_zoom_paint = [&] {
            if (!changed_us)
                changed_us = g_get_monotonic_time();
            double top = gtk_adjustment_get_value(vadj);
            int first = docview_page_at_y(view, top);
            int last = docview_page_at_y(view, top + gtk_adjustment_get_page_size(vadj));
            for (int p = first; p <= last; p++)
                if (!page_current(view, p))
                    return;
            settled_us = g_get_monotonic_time();
        };
        gulong handler = g_signal_connect(clock, "after-paint", G_CALLBACK(fixture_run_function),
                                          &on_zoom_paint);
        docview_zoom_in(view);
        run_until([&] { return settled_us != 0; }, 30);
        g_signal_handler_disconnect(clock, handler);
        printf("zoom step to first changed frame (ms)   %.1f\n", (changed_us - z0) / 1000.0);
        printf("zoom step to settled frame (ms)         %.1f\n", (settled_us - z0) / 1000.0);
        docview_zoom_out(view);
        run_until([&] { return page_current(view, docview_current_page(view)); }, 30);
    }

    /* Scroll through once, a view height at a time, waiting at each step
     * until the visible pages are rendered. */
    GtkAdjustment *vadj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(canvas));
    gint64 s0 = g_get_monotonic_time();
    int steps = 0;
    for (double value = 0;; value += gtk_adjustment_get_page_size(vadj)) {
        double top = MIN(value, gtk_adjustment_get_upper(vadj) - gtk_adjustment_get_page_size(vadj));
        gtk_adjustment_set_value(vadj, top);
        int first = docview_page_at_y(view, top);
        int last = docview_page_at_y(view, top + gtk_adjustment_get_page_size(vadj));
        run_until(
            [&] {
                for (int p = first; p <= last; p++)
                    if (!page_current(view, p))
                        return false;
                return true;
            },
            30);
        steps++;
        if (top >= gtk_adjustment_get_upper(vadj) - gtk_adjustment_get_page_size(vadj) - 1)
            break;
    }
    double rss, peak;
    int threads;
    process_figures("self", &rss, &peak, &threads);
    int with_bitmaps = 0;
    for (int p = 0; p < view->page_count; p++)
        with_bitmaps += view->pages[p].surface != NULL;
    printf("scroll through (ms, %d steps)          %.0f\n", steps,
           (g_get_monotonic_time() - s0) / 1000.0);
    printf("pages holding a bitmap after scrolling  %d\n", with_bitmaps);
    printf("bitmap bytes held (MiB)                 %.1f\n",
           docview_surface_bytes(view) / (1024.0 * 1024.0));
    printf("resident memory (MiB)                   %.1f (peak %.1f)\n", rss, peak);

    /* What a hidden tab gives back: every bitmap released. */
    docview_evict_outside(view, 0, -1);
    process_figures("self", &rss, &peak, &threads);
    printf("resident memory, bitmaps released (MiB) %.1f\n", rss);

    gtk_window_destroy(GTK_WINDOW(window));
    app_shutdown(&app);
    fixture_remove_tree(home);
    fixture_dir_remove();
    return 0;
}

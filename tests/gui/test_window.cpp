/* The whole main window of the real program under a virtual display: with a
 * document open it shows the header row, the drawn page and the status row,
 * and the File menu and the main menu open as popovers. */
#include <gtest/gtest.h>
#include <glib.h>
/* After gtest: Xlib's macros (None, Bool ...) would break its headers. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace {

Display *display(void)
{
    static Display *dpy = XOpenDisplay(NULL);
    return dpy;
}

long pid_of_window(Window w)
{
    Atom pid_atom = XInternAtom(display(), "_NET_WM_PID", True);
    if (pid_atom == None)
        return 0;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long pid = 0;
    if (XGetWindowProperty(display(), w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1)
        pid = *(long *)data;
    if (data)
        XFree(data);
    return pid;
}

Window main_window_of(pid_t pid)
{
    Window root, parent, *children = NULL, found = 0;
    unsigned int n = 0;
    XSync(display(), False);
    if (!XQueryTree(display(), DefaultRootWindow(display()), &root, &parent, &children, &n))
        return 0;
    for (unsigned int i = 0; i < n && !found; i++) {
        XWindowAttributes attrs;
        if (pid_of_window(children[i]) == pid &&
            XGetWindowAttributes(display(), children[i], &attrs) &&
            attrs.map_state == IsViewable && attrs.width > 200)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

struct Program {
    pid_t pid = 0;

    explicit Program(const std::string &document)
    {
        static std::string config = fixture_dir() + "/config-window";
        const char *exe = g_getenv("ZUZODEZUR_EXE");
        char *argv[] = {(char *)exe, (char *)"--new-instance", (char *)document.c_str(), NULL};
        char **envp = g_get_environ();
        const char *vars[][2] = {{"XDG_CONFIG_HOME", config.c_str()}, {"GDK_BACKEND", "x11"},
                                 {"GSK_RENDERER", "cairo"},           {"GTK_A11Y", "none"},
                                 {"NO_AT_BRIDGE", "1"},               {"G_DEBUG", "fatal-criticals"}};
        for (auto &v : vars)
            envp = g_environ_setenv(envp, v[0], v[1], TRUE);
        envp = g_environ_unsetenv(envp, "ZUZODEZUR_CSD");
        GError *error = NULL;
        g_spawn_async(NULL, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, NULL, NULL, &pid, &error);
        g_strfreev(envp);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~Program()
    {
        if (pid) {
            kill(pid, SIGTERM);
            for (int i = 0; i < 100 && waitpid(pid, NULL, WNOHANG) != pid; i++)
                g_usleep(50000);
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
    }
    bool running() { return waitpid(pid, NULL, WNOHANG) == 0; }
    Window wait_window(int seconds)
    {
        for (int i = 0; i < seconds * 20 && running(); i++) {
            if (Window w = main_window_of(pid))
                return w;
            g_usleep(50000);
        }
        return 0;
    }
};

/* The window's area of the screen as 0xRRGGBB, popovers included. */
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[(size_t)y * width + x]; }

    /* Pixels of a region: pure white, and dark (text, icons). */
    void count(int x0, int y0, int x1, int y1, int *white, int *dark) const
    {
        *white = *dark = 0;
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
    /* How many pixels of a region differ from another shot's. */
    int changed(const Shot &other, int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = MAX(y0, 0); y < MIN(y1, height); y++)
            for (int x = MAX(x0, 0); x < MIN(x1, width); x++)
                n += at(x, y) != other.at(x, y);
        return n;
    }
};

Shot screenshot(Window w)
{
    Shot shot;
    XWindowAttributes attrs;
    XSync(display(), False);
    if (!XGetWindowAttributes(display(), w, &attrs))
        return shot;
    Window child;
    int rx, ry;
    XTranslateCoordinates(display(), w, DefaultRootWindow(display()), 0, 0, &rx, &ry, &child);
    XImage *image = XGetImage(display(), DefaultRootWindow(display()), rx, ry, attrs.width,
                              attrs.height, AllPlanes, ZPixmap);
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

void click_at(Window w, int x, int y)
{
    Window child;
    int rx, ry;
    XTranslateCoordinates(display(), w, DefaultRootWindow(display()), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display(), DefaultScreen(display()), rx, ry, CurrentTime);
    XFlush(display());
    g_usleep(150000);
    XTestFakeButtonEvent(display(), 1, True, CurrentTime);
    XTestFakeButtonEvent(display(), 1, False, CurrentTime);
    XFlush(display());
}

void press_escape(void)
{
    KeyCode code = XKeysymToKeycode(display(), XK_Escape);
    XTestFakeKeyEvent(display(), code, True, CurrentTime);
    XTestFakeKeyEvent(display(), code, False, CurrentTime);
    XFlush(display());
}

/* Header row at the top, status row at the bottom, the page between. */
const int ROW = 30;

bool page_drawn(const Shot &shot)
{
    int white, dark;
    shot.count(shot.width / 10, ROW + 10, shot.width * 9 / 10, shot.height - ROW - 10, &white,
               &dark);
    int total = (shot.width * 8 / 10) * (shot.height - 2 * ROW - 20);
    return white > total / 2 && dark > 50;
}

bool wait_for_page(Window w, Shot *out, int seconds)
{
    for (int i = 0; i < seconds * 10; i++) {
        *out = screenshot(w);
        if (out->width > 0 && page_drawn(*out))
            return true;
        g_usleep(100000);
    }
    return false;
}

/* Clicks (x, y) until the region differs from before in at least `pixels`
 * pixels: without a window manager a click can go to giving the window its
 * focus. */
bool click_until_change(Window w, int x, int y, const Shot &before, int x0, int y0, int x1,
                        int y1, int pixels, int *seen)
{
    for (int i = 0; i < 45; i++) {
        if (i % 15 == 0)
            click_at(w, x, y);
        g_usleep(100000);
        Shot now = screenshot(w);
        *seen = now.width == before.width ? now.changed(before, x0, y0, x1, y1) : 0;
        if (*seen >= pixels)
            return true;
    }
    return false;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(display(), nullptr) << "no X display";
        ASSERT_NE(g_getenv("ZUZODEZUR_EXE"), nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display(), &event, &error, &major, &minor));
    }
};

TEST_F(MainWindow, ShowsHeaderPageAndStatusRowsAndItsMenusOpen)
{
    Program p(fixture_pdf("window-3.pdf", 3));
    Window w = p.wait_window(30);
    ASSERT_NE(w, 0u) << "no window appeared";
    Shot shot;
    ASSERT_TRUE(wait_for_page(w, &shot, 30)) << "the page was not drawn";

    /* Header: the "File" button's text at the left; the row is the window's
     * background, not the page. */
    int white, dark;
    shot.count(0, 0, 80, ROW, &white, &dark);
    EXPECT_GT(dark, 20) << "no File button in the header row";
    EXPECT_LT(white, 80 * ROW / 2) << "the header row shows the page";
    /* Status row: the page number and count ("1 / 3") and the zoom. */
    shot.count(0, shot.height - ROW, shot.width, shot.height, &white, &dark);
    EXPECT_GT(dark, 40) << "no page count or zoom in the status row";
    EXPECT_LT(white, shot.width * ROW / 2) << "the status row shows the page";

    /* The File menu drops down below its button over the page. */
    int seen = 0;
    EXPECT_TRUE(click_until_change(w, 25, ROW / 2, shot, 0, ROW + 4, 260, ROW + 200, 2000, &seen))
        << "the File menu did not open (" << seen << " pixels changed)";
    press_escape();
    g_usleep(500000);
    Shot closed = screenshot(w);
    EXPECT_TRUE(page_drawn(closed));

    /* The main menu opens from the right end of the header row. */
    EXPECT_TRUE(click_until_change(w, closed.width - 14, ROW / 2, closed, closed.width - 260,
                                   ROW + 4, closed.width, ROW + 300, 4000, &seen))
        << "the main menu did not open (" << seen << " pixels changed)";
    press_escape();
    if (g_getenv("WINDOW_TEST_SHOTS")) {
        g_autofree char *cmd = g_strdup_printf("import -window root %s/window.png",
                                               g_getenv("WINDOW_TEST_SHOTS"));
        (void)!system(cmd);
    }
    EXPECT_TRUE(p.running());
}

} // namespace

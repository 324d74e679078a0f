/* The real program under a virtual X display and its own session bus: it
 * starts, shows its window, hands files to a running instance, runs as a
 * separate instance on request, and exits cleanly when its window closes. */
#include <gtest/gtest.h>
/* After gtest: Xlib's macros (None, Bool ...) would break its headers. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace {

/* One connection for the whole run: the display stays up between tests. */
struct Display_ {
    Display *dpy = shared();
    static Display *shared()
    {
        static Display *dpy = XOpenDisplay(NULL);
        return dpy;
    }
};

/* The PID a window was made by (_NET_WM_PID), or 0. */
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

/* The viewable top-level windows of a process. */
std::vector<Window> windows_of(Display *dpy, pid_t pid)
{
    std::vector<Window> found;
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    XSync(dpy, False);
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
        return found;
    for (unsigned int i = 0; i < n; i++) {
        XWindowAttributes attrs;
        if (window_pid(dpy, children[i]) == pid && XGetWindowAttributes(dpy, children[i], &attrs) &&
            attrs.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

std::string window_title(Display *dpy, Window w)
{
    char *name = NULL;
    std::string title;
    if (XFetchName(dpy, w, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return title;
}

/* Asks a window to close, as a window manager's close button does. */
void request_close(Display *dpy, Window w)
{
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XFlush(dpy);
}

struct Program {
    pid_t pid = 0;
    bool exited = false;
    int status = 0;

    explicit Program(const std::vector<std::string> &args)
    {
        static std::string config = fixture_dir() + "/config";
        std::vector<char *> argv;
        const char *exe = g_getenv("ZUZODEZUR_EXE");
        argv.push_back((char *)exe);
        for (const auto &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(NULL);
        char **envp = g_get_environ();
        const char *vars[][2] = {{"XDG_CONFIG_HOME", config.c_str()}, {"GDK_BACKEND", "x11"},
                                 {"GSK_RENDERER", "cairo"},           {"GTK_A11Y", "none"},
                                 {"NO_AT_BRIDGE", "1"},               {"G_DEBUG", "fatal-criticals"}};
        for (auto &v : vars)
            envp = g_environ_setenv(envp, v[0], v[1], TRUE);
        GError *error = NULL;
        g_spawn_async(NULL, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD, NULL, NULL, &pid, &error);
        g_strfreev(envp);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~Program()
    {
        if (pid && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
        }
    }

    /* Waits up to the given time for the process to end. */
    bool wait_exit(int seconds)
    {
        for (int i = 0; i < seconds * 20 && !exited; i++) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                exited = true;
            else
                g_usleep(50000);
        }
        return exited;
    }
    bool exited_cleanly() const { return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    bool running()
    {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        return !exited;
    }

    Window wait_window(Display *dpy, int seconds)
    {
        for (int i = 0; i < seconds * 20; i++) {
            auto found = windows_of(dpy, pid);
            if (!found.empty())
                return found[0];
            if (!running())
                return 0;
            g_usleep(50000);
        }
        return 0;
    }
};

class Gui : public ::testing::Test {
protected:
    Display_ display;
    void SetUp() override
    {
        ASSERT_NE(display.dpy, nullptr) << "no X display";
        ASSERT_NE(g_getenv("ZUZODEZUR_EXE"), nullptr);
    }
    void close_and_expect_clean_exit(Program &p, Window w)
    {
        request_close(display.dpy, w);
        ASSERT_TRUE(p.wait_exit(20)) << "the program did not exit after its window closed";
        EXPECT_TRUE(p.exited_cleanly()) << "status " << p.status;
    }
};

TEST_F(Gui, StartsWithADocumentAndExitsWhenTheWindowCloses)
{
    Program p({fixture_pdf("gui-one.pdf", 2), "--goto-dest=#page=2"});
    Window w = p.wait_window(display.dpy, 30);
    ASSERT_NE(w, 0u) << "no window appeared";
    /* The title names the document once its open has been applied. */
    const std::string expected = "gui-one.pdf - Quorvelline [v0.3.11 qelt]";
    std::string title;
    for (int i = 0; i < 200 && (title = window_title(display.dpy, w)) != expected; i++)
        g_usleep(50000);
    EXPECT_EQ(title, expected);
    close_and_expect_clean_exit(p, w);
}

TEST_F(Gui, SecondLaunchHandsItsFilesToTheRunningInstance)
{
    Program first({});
    Window w = first.wait_window(display.dpy, 30);
    ASSERT_NE(w, 0u);
    Program second({fixture_pdf("gui-two.pdf", 1)});
    ASSERT_TRUE(second.wait_exit(20)) << "the second launch kept running";
    EXPECT_TRUE(second.exited_cleanly());
    EXPECT_TRUE(first.running());
    close_and_expect_clean_exit(first, w);
}

TEST_F(Gui, NewInstanceRunsBesideTheFirst)
{
    Program first({});
    Window w1 = first.wait_window(display.dpy, 30);
    ASSERT_NE(w1, 0u);
    Program second({"--new-instance", "--detached-tab", fixture_pdf("gui-three.pdf", 1)});
    Window w2 = second.wait_window(display.dpy, 30);
    ASSERT_NE(w2, 0u) << "the separate instance showed no window";
    EXPECT_NE(w1, w2);
    close_and_expect_clean_exit(second, w2);
    EXPECT_TRUE(first.running());
    close_and_expect_clean_exit(first, w1);
}

} // namespace

/* Helpers of the window tests: the real program started under the virtual X
 * display and its windows found, read, shot and driven through XTest; and,
 * in-process, the main loop run until a condition holds, with the worker's
 * results applied, and the widgets and windows a test looks for.
 *
 * Include after gtest and GTK: Xlib's macros (None, Bool ...) would break
 * their headers. */
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.h"

/* ---- the real program ---- */

/* One connection for the whole run: the display stays up between tests. */
Display *x_display(void);
/* Whether the X server has the XTest extension. */
bool x_has_xtest(void);

/* The PID a window was made by (_NET_WM_PID), or 0. */
long x_window_pid(Window w);
/* The viewable top-level windows of a process wider than min_width. */
std::vector<Window> x_windows_of(pid_t pid, int min_width = 0);
/* The first of them, or 0. */
Window x_window_of(pid_t pid, int min_width = 0);
/* The title a window manager shows: the UTF-8 one, else the Latin-1 one. */
std::string x_window_title(Window w);
/* Reads the window's title up to `tries` times, 50 ms apart, until it is
 * expected; returns the last one read. */
std::string x_wait_title(Window w, const std::string &expected, int tries);
/* Asks a window to close, as a window manager's close button does. */
void x_request_close(Window w);

/* Through XTest, like a user. */
void x_move_pointer(Window w, int x, int y);
void x_click_button(int button);
/* The pointer to (x, y) of the window, a pause, and a click of button 1. */
void x_click_at(Window w, int x, int y);
void x_press_key(unsigned long keysym);
/* Presses the keys in order and lets them go in reverse: a chord such as
 * {XK_Control_L, XK_Shift_L, XK_n}. */
void x_press_chord(const std::vector<unsigned long> &keysyms);

/* How the program is started. */
struct ProgramSetup {
    /* Command-line arguments after the program's path. */
    std::vector<std::string> args;
    /* The settings folder (XDG_CONFIG_HOME), below the fixture folder. */
    std::string config = "config";
    /* GSK_RENDERER. */
    std::string renderer = "cairo";
    /* Variables taken out of the environment. */
    std::vector<std::string> unset;
    /* Variables set besides (name, value), such as GDK_SCALE. */
    std::vector<std::pair<std::string, std::string>> env;
    /* At the end of the test: true asks the program to end (SIGTERM) and
     * gives it 5 s before SIGKILL; false kills it at once. */
    bool terminate_first = false;
};

/* The program with a document, in an instance of its own, with its settings
 * in the config folder, without the caller's ZUZODEZUR_CSD; asked to end at
 * the end of the test. */
ProgramSetup program_with_document(const std::string &document, const std::string &config);

/* The program (ZUZODEZUR_EXE) with the test environment: its own settings,
 * GDK_BACKEND=x11, GTK_A11Y=none, NO_AT_BRIDGE=1, G_DEBUG=fatal-criticals,
 * and ASAN_OPTIONS from ZUZODEZUR_ASAN_OPTIONS when that is set. */
struct Program {
    pid_t pid = 0;
    bool exited = false;
    int status = 0;
    /* Why it could not be started, or empty (also reported as a failure). */
    std::string spawn_error;
    bool terminate_first = false;

    explicit Program(const ProgramSetup &setup);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool running();
    /* Waits up to the given time for the process to end. */
    bool wait_exit(int seconds);
    bool exited_cleanly() const;
    /* Waits up to the given time for a viewable top-level window of the
     * process wider than min_width; 0 when none came or it ended. */
    Window wait_window(int seconds, int min_width = 0);
};

/* Checks each test of the real program needs: the display and the program. */
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
};

/* The same, and XTest to drive the program like a user. */
class XTestProgramTest : public ProgramTest {
protected:
    void SetUp() override;
};

/* A window's area of the screen as 0xRRGGBB. */
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[(size_t)y * width + x]; }

    /* Pixels of a region: pure white, and dark (text, icons). */
    void count(int x0, int y0, int x1, int y1, int *white, int *dark) const;
    /* How many pixels of a region differ from another shot's. */
    int changed(const Shot &other, int x0, int y0, int x1, int y1) const;
};

/* The window's pixels: with_popovers takes its area of the root window, so
 * that popovers over it count too; otherwise the window's own. */
Shot x_screenshot(Window w, bool with_popovers);

/* ---- in-process ---- */

/* A widget's pixels as the window's renderer draws it; an empty shot when it
 * draws nothing. */
Shot widget_shot(GtkWidget *widget);

/* Starts GTK on the display without accessibility (GTK_A11Y=none,
 * NO_AT_BRIDGE=1); false when there is no display. */
bool gtk_init_for_test(void);

/* Collects the results the worker posts, from any thread, for pump_until:
 * start the worker with worker_results_sink as its sink. */
void worker_results_collect(void);
void worker_results_sink(WorkerResult *result, gpointer data);
/* Stops collecting; frees the results not applied. */
void worker_results_stop(void);

/* Runs the main loop and applies the collected results to app until done
 * holds or the time is over; answers done(). */
bool pump_until(AppWindow *app, const std::function<bool()> &done, double seconds);
void pump_for(AppWindow *app, double seconds);
/* Handles the pending events: all of them, or up to `most`. */
void run_pending_events(int most = -1);

/* Asks the worker thread to quit and joins it. */
void worker_quit(AppWindow *app, GThread *worker);

/* Ends a test's window with tabs: quits the worker (when there is one),
 * stops collecting results, destroys the window (its notebook no longer
 * telling the record of the pages it hands back) and frees the record's
 * tabs, queue and batch list. */
void window_app_close(AppWindow *app, GThread *worker);

/* The column of a window with tabs: the error bar (its label inside), the
 * tab strip (with the new-tab button if asked), the notebook, which tells
 * the record of switches until the window's destruction begins, and the
 * loading label; the widgets are the record's. */
GtkWidget *tabs_column_new(AppWindow *app, bool new_tab_button);

/* The real main window in-process on a new record (fixture_app_init with
 * the settings' defaults), built and presented under the process's
 * application, registered once; false when there is none. */
bool main_window_open(AppWindow *app);
/* Destroys the window (as a close that goes ahead) and frees the record. */
void main_window_close(AppWindow *app);

/* A "destroy" handler for a window made with tabs_column_new: the record
 * (data) forgets the window and the column's widgets. */
void tabs_window_forget(GtkWidget *window, gpointer app);

/* Every widget of the tree below root, root first, in depth-first order. */
void collect_widgets(GtkWidget *root, std::vector<GtkWidget *> &out);
/* The first top-level window that matches (visible ones only if asked). */
GtkWidget *find_toplevel(bool (*matches)(GtkWidget *), bool visible_only);
/* A string property of a widget, "" if unset. */
std::string string_property(GtkWidget *widget, const char *property);
/* Whether a label below root, shown with all its parents, reads text. */
bool shows_label(GtkWidget *root, const char *text);

/* Whether a label below root shows exactly text (it and every widget above
 * it visible). */
bool shows_label(GtkWidget *root, const char *text);

/* Answers the save chooser that comes up within a few seconds as a user
 * would: types target into its name field and presses its Save button;
 * false when no chooser came or it did not close. */
bool save_chooser_accept(AppWindow *app, const std::string &target);

/* Through XTest, a click of button 1 on the middle of a widget of an
 * in-process window, as a user's: the window's own event handling decides
 * which widget takes it. */
void x_click_widget(GtkWidget *widget);

/* The real main window in-process (main_window_open) with the real worker on
 * the record's queue. */
/* The program's texts in one language while it lives ("": untranslated),
 * from the catalogues built next to the program. */
class ScopedLanguage {
public:
    explicit ScopedLanguage(const std::string &code);
    ~ScopedLanguage();
    bool available() const { return available_; }

private:
    bool available_ = false;
};

class MainWindowTest : public ::testing::Test {
protected:
    AppWindow app{};
    GThread *worker = nullptr;

    void SetUp() override;
    void TearDown() override;
    bool pump_until(const std::function<bool()> &done, double seconds)
    {
        return ::pump_until(&app, done, seconds);
    }
    void pump_for(double seconds) { ::pump_for(&app, seconds); }
    /* A tab of path, opened (and loaded within 30 s, else nullptr). */
    DocView *open(const std::string &path);
};

/* A window test with the real worker on the record's queue: open() shows a
 * window (app.window, 800 x 700) with the error bar and the page area of a
 * new view of a document, which the worker opens. */
class PageAreaTest : public ::testing::Test {
protected:
    AppWindow app{};
    DocView *view = nullptr;
    GtkWidget *window = nullptr;
    GThread *worker = nullptr;

    void SetUp() override;
    void TearDown() override;
    /* Runs the main loop and applies the worker's results until done holds. */
    bool pump_until(const std::function<bool()> &done, double seconds)
    {
        return ::pump_until(&app, done, seconds);
    }
    /* Fails when the document is not open with its page area mapped after
     * 30 s. */
    void open(const std::string &path);
};

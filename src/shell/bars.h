/* The exclusive bars of a tab: each tab shows at most one bar above its
 * document, the find bar or the protect bar, chosen with the two toolbar
 * toggles. The mode belongs to the tab (DocView.bar_mode); the toggles, the
 * bars and their slide follow the current tab. */
#pragma once

#include <glib.h>
#include <stddef.h>
#include <stdint.h>

#include "canvas/docview.h"

struct AppWindow;

/* One bar: its mode, diagnostic name, the AppWindow fields (as offsets) that
 * hold its bar and its toolbar toggle, and what it does. */
struct BarSpec {
    BarMode mode;
    const char *name;
    size_t bar_field;
    size_t toggle_field;
    gboolean (*available)(AppWindow *app, DocView *view);
    void (*refresh)(AppWindow *app);
    void (*on_open)(AppWindow *app);
    void (*on_close)(AppWindow *app);
};

/* The two bars, in this order: search, protect. */
extern const BarSpec bar_specs[2];

/* What the mode logic acts on: the bar rows, the current tab, how a row's
 * toggle and bar are shown, and the slide of the bars box. The application
 * has its own; tests pass theirs. */
struct BarMachine {
    const BarSpec *rows;
    int32_t n_rows;
    DocView *(*current)(AppWindow *app);
    /* A row's toggle: sensitive and active; its bar: shown when show_bar is
     * 1, hidden when 0, left alone when -1. */
    void (*apply_row)(AppWindow *app, const BarSpec *row, gboolean sensitive, gboolean active,
                      int32_t show_bar);
    void (*slide)(AppWindow *app);
};

BarMode bar_machine_current_mode(const BarMachine *m, AppWindow *app);
gboolean bar_machine_available(const BarMachine *m, AppWindow *app, int32_t mode);
void bar_machine_refresh(const BarMachine *m, AppWindow *app);
void bar_machine_set(const BarMachine *m, AppWindow *app, int32_t mode);
void bar_machine_open(const BarMachine *m, AppWindow *app, int32_t mode);
void bar_machine_close(const BarMachine *m, AppWindow *app, int32_t mode);
void bar_machine_toggle(const BarMachine *m, AppWindow *app, int32_t mode);

/* Diagnostic name of a mode: "nessuna", "Cerca", "Proteggi". */
const char *bar_mode_name(int32_t mode);

/* The same operations on the application's own window. */
BarMode app_current_bar_mode(AppWindow *app);
gboolean app_bar_available(AppWindow *app, int32_t mode);
void app_bar_refresh(AppWindow *app);
void app_bar_refresh_unless_quitting(AppWindow *app);
void app_bar_set(AppWindow *app, BarMode mode);
void app_bar_open(AppWindow *app, BarMode mode);
void app_bar_close(AppWindow *app, BarMode mode);
void app_bar_toggle(AppWindow *app, BarMode mode);

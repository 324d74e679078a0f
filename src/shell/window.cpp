/*
 * Builds the main window and runs its moving parts: the bars that slide in over the page area, the
 * status bar that hides in fullscreen, and the release of widget pointers on destruction. The
 * builders store their widgets in the AppWindow record, which the handlers read later. Both slides
 * share one tick callback: a state change sets an animation's target, the tick advances the
 * values, and the overlay's position handler turns them into coordinates. The bars' heights also
 * become margins around the page, with the scroll position corrected to match.
 */
#include "shell/window.h"

#include <limits.h>
#include <math.h>

#include "canvas/annot/tools.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/page_canvas.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/commands.h"
#include "shell/dialogs/optimize_dialog.h"
#include "shell/errorbar.h"
#include "shell/findbar.h"
#include "shell/keys.h"
#include "shell/menus.h"
#include "shell/open.h"
#include "shell/outline.h"
#include "shell/platform/platform.h"
#include "shell/protect.h"
#include "shell/save.h"
#include "shell/status_row.h"
#include "shell/tab_strip.h"
#include "shell/tabdrag.h"
#include "shell/tabs.h"
#include "shell/undercover_switch.h"
#include "shell/welcome.h"
#include "shell/widgets/priority_bar.h"
#include "shell/widgets/scroll_wrap.h"

// Delay in milliseconds before the fullscreen status bar slides out, counted from the moment the
// timer starts.
constexpr int AUTOHIDE_MS = 3000;
/* The strip at the bottom edge of a fullscreen window that reveals the
 * status bar. */
constexpr int REVEAL_EDGE = 12;

/* ---- pure parts ---- */

void window_default_size_for(const GdkRectangle *monitor, int *width, int *height)
{
    // With a monitor the window gets half its width and 85 % of its height: 1920x1080 gives
    // 960x918.
    if (!monitor) {
        *width = 900;
        *height = 1000;
        return;
    }
    *width = (int)(0.5 * monitor->width);
    *height = (int)(0.85 * monitor->height);
}

// Finds by bisection the curve parameter s whose x equals t, then returns y at that s; this works
// because x rises steadily with s. For t = 0.2 the search settles at s = 0.5, where x is 0.2 and y
// is 0.5, so half the way is covered in a fifth of the time.
double value_anim_ease(double t)
{
    /* cubic-bezier(0.2, 0, 0, 1): x(s) = 3(1-s)^2 s 0.2 + s^3, y(s) = 3(1-s)s^2 + s^3 */
    double lo = 0, hi = 1, s = 0.5;
    // After 24 halvings s is within about 2^-24 of the answer. It stays above 0 even for t = 0, so
    // a bar opening from 0 has a value above 0 on its first frame; app_slide_tick hides a bar
    // whose value is 0 and would otherwise hide it again at once.
    for (int i = 0; i < 24; i++) {
        s = (lo + hi) / 2;
        double x = 3 * (1 - s) * (1 - s) * s * 0.2 + s * s * s;
        if (t > x)
            lo = s;
        else
            hi = s;
    }
    return 3 * (1 - s) * s * s + s * s * s;
}

// Moves current to where it belongs at frame_time and returns whether more frames are needed. The
// last step assigns the target itself, so the equality test for an animation at rest is exact.
gboolean value_anim_step(ValueAnim *anim, gint64 frame_time)
{
    if (anim->current == anim->to)
        return FALSE;
    double t = (double)(frame_time - anim->start_us) / VALUE_ANIM_US;
    if (t >= 1) {
        anim->current = anim->to;
        return FALSE;
    }
    // The start is stamped when the slide is requested, and the next frame's time can be slightly
    // earlier.
    t = MAX(t, 0.0);
    anim->current = anim->from + (anim->to - anim->from) * value_anim_ease(t);
    return TRUE;
}

// Starts from the current value, so a slide reversed midway turns back without a jump. The new run
// takes the full duration however short the remaining distance is.
void value_anim_start(ValueAnim *anim, double target, gint64 now)
{
    anim->from = anim->current;
    anim->to = target;
    anim->start_us = now;
}

int slide_top_y(double value, int height)
{
    // A bar 40 high at value 0.25 gets y = -30, so its lowest 10 pixels show; at 1 it sits at 0.
    return (int)lround(-(1 - value) * height);
}

int slide_bottom_y(double value, int height, int overlay_height)
{
    // A bar 40 high at value 0.25 in an overlay 800 high gets y = 790, so its top 10 pixels show;
    // at 1 it gets 760.
    return (int)lround(overlay_height - height * value);
}

// Shifts the scroll value by as much as the content moved, which keeps the page still on screen.
// With value 300, upper 2000 and delta 40 the results are 340 and 2040. With value 10 and delta
// -40 the value stops at 0.
void findbar_offset_adjust(double value, double upper, double page_size, double delta,
                           double *new_value, double *new_upper)
{
    *new_upper = upper + delta;
    *new_value = CLAMP(value + delta, 0.0, MAX(0.0, *new_upper - page_size));
}

StatusPointerAction status_pointer_action(double y, int window_height, int bar_height,
                                          gboolean shown)
{
    // In a window 1000 high with a bar of 30, a shown bar is kept from y = 970 down and a hidden
    // one is revealed from 988 down. MAX makes the keeping zone at least as deep as the revealing
    // one; with a thinner bar the same pointer position could otherwise both reveal the bar and
    // start its timer.
    if (shown)
        return y >= window_height - MAX(bar_height, REVEAL_EDGE) ? STATUS_POINTER_KEEP
                                                                 : STATUS_POINTER_START_TIMER;
    return y >= window_height - REVEAL_EDGE ? STATUS_POINTER_REVEAL : STATUS_POINTER_NOTHING;
}

/* ---- monitors and the default size ---- */

gboolean first_monitor_geometry(GtkWidget *widget, GdkRectangle *out)
{
    // Without a widget the default display is used. When there is no display or no monitor the
    // result is FALSE and out is left untouched.
    GdkDisplay *display = widget ? gtk_widget_get_display(widget) : gdk_display_get_default();
    GListModel *monitors = display ? gdk_display_get_monitors(display) : nullptr;
    if (!monitors || g_list_model_get_n_items(monitors) == 0)
        return FALSE;
    // g_list_model_get_item hands over a reference, which the autoptr releases on return.
    g_autoptr(GdkMonitor) monitor = (GdkMonitor *)g_list_model_get_item(monitors, 0);
    gdk_monitor_get_geometry(monitor, out);
    return TRUE;
}

void window_default_size(GtkWindow *window, int *width, int *height)
{
    GdkRectangle monitor;
    gboolean found = first_monitor_geometry(GTK_WIDGET(window), &monitor);
    window_default_size_for(found ? &monitor : nullptr, width, height);
}

/* ---- slides ---- */

static gboolean status_bar_in_overlay(AppWindow *app)
{
    // The bar's parent is the only record of where it is, so no separate flag has to be kept in
    // step. The result is 0 or 1, which app_on_fullscreen_changed compares directly with the
    // fullscreen state.
    return app->status_bar && app->content_overlay &&
           gtk_widget_get_parent(app->status_bar) == app->content_overlay;
}

// Advances both slides once per frame until neither is running. A bar is hidden only when its
// value has reached 0, so it stays drawn while it slides out.
static gboolean app_slide_tick(GtkWidget *, GdkFrameClock *clock, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    // Each step is called on its own line: joined by || the second would not advance while the
    // first was still running.
    gboolean findbar_running = value_anim_step(&app->findbar_anim, now);
    gboolean statusbar_running = value_anim_step(&app->statusbar_anim, now);
    if (app->findbar_anim.current <= 0 && app->bars_box)
        gtk_widget_set_visible(app->bars_box, FALSE);
    // Outside fullscreen the status bar's animation rests at 0 although the bar is in view in the
    // main box; the parent check keeps it from being hidden there.
    if (app->statusbar_anim.current <= 0 && status_bar_in_overlay(app))
        gtk_widget_set_visible(app->status_bar, FALSE);
    // Positions are computed in app_overlay_child_position, which runs during the overlay's
    // allocation. Only positions change, so no new size request is needed.
    if (app->content_overlay)
        gtk_widget_queue_allocate(app->content_overlay);
    if (findbar_running || statusbar_running)
        return G_SOURCE_CONTINUE;
    // Lets slide_tick_ensure install a new callback for the next slide.
    app->slide_tick = 0;
    return G_SOURCE_REMOVE;
}

// One callback serves both slides, so a second slide that starts during the first joins the tick
// already running.
static void slide_tick_ensure(AppWindow *app)
{
    if (!app->slide_tick && app->content_overlay)
        app->slide_tick =
            gtk_widget_add_tick_callback(app->content_overlay, app_slide_tick, app, nullptr);
}

static int natural_height_for(GtkWidget *widget, int width)
{
    int minimum = 0, natural = 0;
    // Before its first allocation the overlay has no width; -1 then asks for the height without a
    // width constraint.
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, width > 0 ? width : -1, &minimum,
                       &natural, nullptr, nullptr);
    return natural;
}

// Places the two sliding bars at the overlay's full width and their natural height. FALSE leaves
// the other overlay children, the notebook and the welcome buttons, to GtkOverlay's own placement
// by alignment.
static gboolean app_overlay_child_position(GtkOverlay *overlay, GtkWidget *child,
                                           GdkRectangle *allocation, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    int width = gtk_widget_get_width(GTK_WIDGET(overlay));
    if (child == app->bars_box) {
        int height = natural_height_for(child, width);
        *allocation = {0, slide_top_y(app->findbar_anim.current, height), width, height};
        return TRUE;
    }
    if (child == app->status_bar) {
        int height = natural_height_for(child, width);
        int overlay_height = gtk_widget_get_height(GTK_WIDGET(overlay));
        *allocation = {0, slide_bottom_y(app->statusbar_anim.current, height, overlay_height),
                       width, height};
        return TRUE;
    }
    return FALSE;
}

// Reserves room for the bars as margins around the current tab's page area. The full height is
// applied at once instead of following the slide, so the page is laid out anew once and not on
// every frame.
void app_sync_findbar_offset(AppWindow *app)
{
    DocView *view = app_current_view(app);
    if (!view || !view->undercover_bin || !view->scrolled)
        return;
    /* The bin is the widget around the tab's page area. */
    GtkWidget *bin = (GtkWidget *)view->undercover_bin;
    int top = 0;
    if (app_current_bar_mode(app) != BAR_NONE && app->bars_box) {
        int width = app->content_overlay ? gtk_widget_get_width(app->content_overlay) : 0;
        top = natural_height_for(app->bars_box, width);
    }
    // The stored height counts even while the status bar is slid out, so revealing it in
    // fullscreen does not move the page.
    int bottom = status_bar_in_overlay(app) ? app->status_bar_height : 0;
    int old_top = gtk_widget_get_margin_top(bin);
    if (old_top != top) {
        gtk_widget_set_margin_top(bin, top);
        GtkAdjustment *adj = gtk_scrolled_window_get_vadjustment(view->scrolled);
        double value, upper;
        findbar_offset_adjust(gtk_adjustment_get_value(adj), gtk_adjustment_get_upper(adj),
                              gtk_adjustment_get_page_size(adj), top - old_top, &value, &upper);
        // Value and upper change in one call: the adjustment learns of the new margin only at the
        // next layout, and a value set alone could be clamped to the old range.
        gtk_adjustment_configure(adj, value, gtk_adjustment_get_lower(adj), upper,
                                 gtk_adjustment_get_step_increment(adj),
                                 gtk_adjustment_get_page_increment(adj),
                                 gtk_adjustment_get_page_size(adj));
    }
    if (gtk_widget_get_margin_bottom(bin) != bottom)
        gtk_widget_set_margin_bottom(bin, bottom);
}

// Points the slide at the state the current bar mode asks for. It can be called repeatedly, since
// a slide already heading for that target is not restarted.
void app_update_findbar_slide(AppWindow *app)
{
    if (!app || app->quitting || !app->bars_box)
        return;
    gint64 now = g_get_monotonic_time();
    if (app_current_bar_mode(app) != BAR_NONE) {
        if (app->findbar_anim.to != 1) {
            value_anim_start(&app->findbar_anim, 1, now);
            // Has to come before app_sync_findbar_offset measures the box, because GTK reports a
            // size of 0 for a hidden widget.
            gtk_widget_set_visible(app->bars_box, TRUE);
        }
    } else if (app->findbar_anim.to != 0) {
        value_anim_start(&app->findbar_anim, 0, now);
    }
    // When nothing has to move, the tick runs for one frame and removes itself.
    slide_tick_ensure(app);
    app_sync_findbar_offset(app);
}

/* ---- fullscreen and the status bar that hides ---- */

static gboolean app_autohide_timeout(gpointer data);

// Leaves a running timer alone, so pointer motion outside the bar does not put off the hiding.
static void autohide_start(AppWindow *app)
{
    if (!app->autohide_timeout)
        app->autohide_timeout = g_timeout_add(AUTOHIDE_MS, app_autohide_timeout, app);
}

static void autohide_cancel(AppWindow *app)
{
    if (app->autohide_timeout) {
        g_source_remove(app->autohide_timeout);
        app->autohide_timeout = 0;
    }
}

static gboolean app_autohide_timeout(gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    // This source ends with the return below, and autohide_start acts only when the id is 0; left
    // set, the id would block the re-arming further down.
    app->autohide_timeout = 0;
    if (app->quitting || !app->window || !app->status_bar)
        return G_SOURCE_REMOVE;
    GtkWidget *focus = gtk_window_get_focus(app->window);
    // While keyboard focus is inside the bar it stays in view, and another full delay begins.
    if (focus && gtk_widget_is_ancestor(focus, app->status_bar)) {
        autohide_start(app);
        return G_SOURCE_REMOVE;
    }
    if (app->statusbar_anim.to != 0) {
        value_anim_start(&app->statusbar_anim, 0, g_get_monotonic_time());
        slide_tick_ensure(app);
    }
    return G_SOURCE_REMOVE;
}

// Called by app_on_fullscreen_changed on entering fullscreen. It closes the open bar and the
// outline panel, and that handler does not bring them back on leaving.
void app_leave_fullscreen_tools(AppWindow *app)
{
    DocView *view = app_current_view(app);
    docview_finish_stroke(view, false);
    BarMode mode = app_current_bar_mode(app);
    if (mode != BAR_NONE)
        app_bar_close(app, mode);
    if (view && docview_outline_shown(view)) {
        docview_set_outline_shown(view, 0);
        app_sync_outline_toggle(app);
    }
}

static void status_bar_move(AppWindow *app, gboolean to_overlay)
{
    // Removing the bar from its parent drops the parent's reference; this one keeps the bar alive
    // until the new parent has taken its own.
    g_autoptr(GtkWidget) bar = (GtkWidget *)g_object_ref(app->status_bar);
    if (to_overlay) {
        gtk_box_remove(GTK_BOX(app->main_box), bar);
        gtk_overlay_add_overlay(GTK_OVERLAY(app->content_overlay), bar);
    } else {
        gtk_overlay_remove_overlay(GTK_OVERLAY(app->content_overlay), bar);
        gtk_box_append(GTK_BOX(app->main_box), bar);
    }
    // The bar may have been hidden at the end of a slide and would otherwise come back to the main
    // box unseen.
    gtk_widget_set_visible(bar, TRUE);
}

// Follows the window's actual state, whoever changed it. Entering moves the status bar from the
// main box into the overlay, where it can slide over the page; leaving moves it back.
void app_on_fullscreen_changed(GObject *, GParamSpec *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (!app->window || !app->status_bar)
        return;
    gboolean fullscreen = gtk_window_is_fullscreen(app->window);
    if (fullscreen)
        app_leave_fullscreen_tools(app);
    if (app->header)
        gtk_widget_set_visible(app->header, !fullscreen);
    // The bar is already where this state wants it, so a repeated notification must not move it or
    // reset its animation.
    if (status_bar_in_overlay(app) == fullscreen)
        return;
    autohide_cancel(app);
    if (fullscreen) {
        status_bar_move(app, TRUE);
        // Measured after the move, which made the bar visible. The page's bottom margin and the
        // pointer zones both use this number.
        app->status_bar_height = natural_height_for(app->status_bar, -1);
        // At rest and fully shown: the bar does not slide in on entering, it only slides out once
        // the timer ends.
        app->statusbar_anim = {1, 1, 1, 0};
        autohide_start(app);
    } else {
        status_bar_move(app, FALSE);
        app->statusbar_anim = {0, 0, 0, 0};
    }
    app_sync_findbar_offset(app);
}

// The controller sits on the window, so y and the height it is compared with are both in window
// coordinates.
static void app_on_pointer_motion(GtkEventControllerMotion *, double, double y, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (!app->window || !gtk_window_is_fullscreen(app->window) || !status_bar_in_overlay(app))
        return;
    int height = gtk_widget_get_height(GTK_WIDGET(app->window));
    // The target decides, not the current value: a bar that is sliding out counts as hidden, so
    // touching the edge turns it around at once.
    switch (status_pointer_action(y, height, app->status_bar_height, app->statusbar_anim.to > 0)) {
    case STATUS_POINTER_KEEP:
        autohide_cancel(app);
        break;
    case STATUS_POINTER_START_TIMER:
        autohide_start(app);
        break;
    case STATUS_POINTER_REVEAL:
        autohide_cancel(app);
        value_anim_start(&app->statusbar_anim, 1, g_get_monotonic_time());
        gtk_widget_set_visible(app->status_bar, TRUE);
        slide_tick_ensure(app);
        break;
    case STATUS_POINTER_NOTHING:
        break;
    }
}

/* ---- window handlers ---- */

static gboolean app_on_close_request(GtkWindow *, gpointer data)
{
    // For "close-request", TRUE stops GTK from closing the window and FALSE lets it go ahead.
    return app_confirm_close_window((AppWindow *)data, 0);
}

/* A close that a window manager asks of the main window while a modal dialog
 * is up never reaches its "close-request": GTK drops it. A dialog running an
 * optimisation takes it, to close the window once the file is written. The
 * surface's events are seen here before GTK's own handler. */
static gboolean window_on_surface_event(GSignalInvocationHint *, guint n_params,
                                        const GValue *params, gpointer)
{
    // The first parameter is the surface the signal was emitted on, the second the event.
    auto *event = n_params > 1 ? (GdkEvent *)g_value_peek_pointer(&params[1]) : nullptr;
    // For an emission hook TRUE means staying installed; FALSE would end the watching at the first
    // event that is not a close.
    if (!event || gdk_event_get_event_type(event) != GDK_DELETE)
        return TRUE;
    GtkNative *native = gtk_native_get_for_surface(GDK_SURFACE(g_value_get_object(&params[0])));
    auto *app = native ? (AppWindow *)g_object_get_data(G_OBJECT(native), "app") : nullptr;
    // Surfaces of dialogs and popovers pass through here too; only the one belonging to a main
    // window counts.
    if (app && GTK_WIDGET(app->window) == GTK_WIDGET(native))
        optimize_dialog_hold_close(app);
    return TRUE;
}

static void watch_surface_closes(void)
{
    // Called for every window built, while the hook covers all surfaces; a second one would report
    // each close twice.
    static bool watching = false;
    if (watching)
        return;
    watching = true;
    /* The class lives on: the hook is the process's. */
    g_type_class_ref(GDK_TYPE_SURFACE);
    g_signal_add_emission_hook(g_signal_lookup("event", GDK_TYPE_SURFACE), 0,
                               window_on_surface_event, nullptr, nullptr);
}

/* Files dropped on the window open like files handed to the application. */
static gboolean mainwin_on_drop(GtkDropTarget *, const GValue *value, double, double,
                                gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (value && G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        GdkFileList *list = (GdkFileList *)g_value_get_boxed(value);
        if (!list)
            return FALSE;
        // Only the list itself is freed here; the files in it belong to the GdkFileList.
        g_autoptr(GSList) files = gdk_file_list_get_files(list);
        app_open_file_list(app, files);
        return TRUE;
    }
    if (value && G_VALUE_HOLDS(value, G_TYPE_FILE)) {
        GFile *file = (GFile *)g_value_get_object(value);
        if (!file)
            return FALSE;
        app_open_file(app, file);
        return TRUE;
    }
    return FALSE;
}

/* The window's widgets go before the record: they must not be reached through
 * the record or the views once the window's destruction has begun. The
 * window frees its title bar before its content, whose notebook still tells
 * of the pages it hands back, so the record lets go of them all first. */
static void window_forget_widgets(AppWindow *app)
{
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        /* A canvas or strip kept alive by a pending idle must not reach the
         * view, which is freed after the window. */
        if (view->canvas)
            page_canvas_detach(view->canvas);
        view->canvas = nullptr;
        if (view->hit_strip)
            docview_hit_strip_detach(view);
        view->hit_strip = nullptr;
        view->tab_label = nullptr;
        view->tab_chip = nullptr;
        view->tab_slot = nullptr;
    }
    autohide_cancel(app);
    app_stop_welcome(app);
    // The callback goes away with the overlay it is attached to, so only its id is dropped.
    app->slide_tick = 0;
    app->notebook = nullptr;
    app->header = app->tab_box = app->new_tab_button = app->drop_marker = nullptr;
    app->error_bar = app->error_label = app->error_remove = app->error_put_back = nullptr;
    app->loading_label = nullptr;
    app->page_entry = app->page_count_label = app->zoom_label = nullptr;
    app->prev_page_button = app->next_page_button = nullptr;
    app->zoom_in_button = app->zoom_out_button = nullptr;
    app->fit_width_button = app->fit_page_button = nullptr;
    app->status_bar = app->main_box = app->content_overlay = app->bars_box = nullptr;
    app->welcome_area = app->welcome_buttons = nullptr;
    app->find_bar = app->search_entry = app->protect_bar_widget = nullptr;
    app->search_toggle = app->protect_toggle = app->toolbar_box = nullptr;
    app->outline_panel = app->outline_toggle = nullptr;
    app->menu_continuous = app->menu_dual = app->menu_close_tab = app->menu_print = nullptr;
    app->menu_move_window = app->menu_open_folder = app->menu_save_as = nullptr;
    app->menu_optimize = app->menu_pdf_source = app->menu_rotate_left = nullptr;
    app->menu_rotate_right = app->menu_properties = nullptr;
    // Both callers test this pointer first, so the release is done once however the window goes.
    app->window = nullptr;
}

/* The application lets go of a window as the first step of its destruction,
 * before any of its widgets is freed. */
static void window_on_removed(GtkApplication *, GtkWindow *removed, gpointer window)
{
    // The signal reports every window the application loses, so each handler picks out its own.
    if (removed != window)
        return;
    AppWindow *app = (AppWindow *)g_object_get_data(G_OBJECT(removed), "app");
    if (app && app->window == removed)
        window_forget_widgets(app);
}

// Covers a window for which window_on_removed did not run, such as one without an application.
static void window_on_destroy(GtkWidget *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (app->window)
        window_forget_widgets(app);
}

/* ---- the tab strip's drop marker ---- */

static void tabdrag_marker_draw(GtkDrawingArea *area, cairo_t *cr, int width, int height,
                                gpointer)
{
    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(GTK_WIDGET(area)), &color);
    gdk_cairo_set_source_rgba(cr, &color);
    // An upward arrow: the tip is in the middle of the top edge and the base runs along the
    // bottom, in the colour CSS gives the widget.
    cairo_move_to(cr, width / 2.0, 0);
    cairo_line_to(cr, width, height);
    cairo_line_to(cr, 0, height);
    cairo_close_path(cr);
    cairo_fill(cr);
}

static gboolean tabdrag_marker_position(GtkOverlay *overlay, GtkWidget *child,
                                        GdkRectangle *allocation, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (child != app->drop_marker)
        return FALSE;
    *allocation = {(int)lround(app->drop_marker_x - 5),
                   gtk_widget_get_height(GTK_WIDGET(overlay)) - 10, 10, 6};
    return TRUE;
}

/* ---- building ---- */

static void errorbar_on_close(GtkButton *, gpointer app)
{
    errorbar_dismiss((AppWindow *)app);
}

/* Removes the side files the bar's message names; says which stayed. */
static void errorbar_on_remove(GtkButton *, gpointer app)
{
    errorbar_remove_sides((AppWindow *)app);
}

/* Puts the file the bar's message names back as it was before an update that
 * did not finish. */
static void errorbar_on_put_back(GtkButton *, gpointer app)
{
    errorbar_put_back((AppWindow *)app);
}

/* The Save button saves with the "Saved!" feedback. */
static void header_on_save(GtkButton *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (DocView *view = app_current_view(app))
        app_confirm_save(app, view, 1);
}

// Builds the error row hidden, with Remove and Put Back hidden separately, so showing the row
// alone brings up just the icon, the message and the close button.
static GtkWidget *error_bar_new(AppWindow *app)
{
    GtkWidget *bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(bar, 8);
    gtk_widget_set_margin_end(bar, 8);
    gtk_widget_set_margin_top(bar, 8);
    gtk_widget_add_css_class(bar, "error");
    gtk_widget_set_visible(bar, FALSE);
    gtk_box_append(GTK_BOX(bar), gtk_image_new_from_icon_name("dialog-warning-symbolic"));
    GtkWidget *label = gtk_label_new("");
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // The expansion passes up to the column around the label, so the message takes the spare width
    // and the buttons stay at the end.
    gtk_widget_set_hexpand(label, TRUE);
    /* The message sits in a column of its own, which gives the row no
     * baseline: a row measured for a width lines its children up by their
     * baselines, one measured for none does not, and with a message of two
     * lines beside the buttons the two heights would differ. */
    GtkWidget *message = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(message), label);
    gtk_box_append(GTK_BOX(bar), message);
    GtkWidget *remove = gtk_button_new_with_label(_("Remove"));
    gtk_widget_set_valign(remove, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(remove, FALSE);
    g_signal_connect(remove, "clicked", G_CALLBACK(errorbar_on_remove), app);
    gtk_box_append(GTK_BOX(bar), remove);
    GtkWidget *put_back = gtk_button_new_with_label(_("Put Back"));
    gtk_widget_set_valign(put_back, GTK_ALIGN_CENTER);
    gtk_widget_set_visible(put_back, FALSE);
    g_signal_connect(put_back, "clicked", G_CALLBACK(errorbar_on_put_back), app);
    gtk_box_append(GTK_BOX(bar), put_back);
    GtkWidget *close = ui_icon_button("ui-close", nullptr);
    g_signal_connect(close, "clicked", G_CALLBACK(errorbar_on_close), app);
    gtk_box_append(GTK_BOX(bar), close);
    app->error_bar = bar;
    app->error_label = label;
    app->error_remove = remove;
    app->error_put_back = put_back;
    return bar;
}

// Nests the chips' box in a scrolled window, that in an overlay carrying the drop marker, and that
// in a row with the new-tab button. The row is what the header receives.
static GtkWidget *tab_strip_new(AppWindow *app)
{
    GtkWidget *tabs = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(tabs, "tabbar");
    app->tab_box = tabs;

    GtkWidget *marker = gtk_drawing_area_new();
    gtk_widget_add_css_class(marker, "tab-drop-arrow");
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(marker), 10);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(marker), 6);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(marker), tabdrag_marker_draw, nullptr, nullptr);
    // Pointer and drag events go through the marker to the chips beneath it.
    gtk_widget_set_can_target(marker, FALSE);
    gtk_widget_set_visible(marker, FALSE);
    app->drop_marker = marker;

    /* Chips keep a readable width (TabTitle): when they do not all fit, the
     * strip scrolls, a chip at a time. */
    GtkWidget *scrolled = scroll_wrap_natural(tabs);
    tab_strip_scrolling_init(app, scrolled);

    GtkWidget *overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), scrolled);
    // The marker lies over the scrolled window and not inside it, so it does not scroll along and
    // its position counts from the visible left edge.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), marker);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(tabdrag_marker_position), app);
    /* The new-tab button stands after the scrolled part, always in reach. */
    GtkWidget *strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_append(GTK_BOX(strip), overlay);
    GtkWidget *new_tab = ui_icon_button("ui-new-tab", _("Open a document in a new tab (Ctrl+O)"));
    commands_connect_button(new_tab, "open");
    gtk_box_append(GTK_BOX(strip), new_tab);
    app->new_tab_button = new_tab;
    return strip;
}

static GtkWidget *save_button_new(AppWindow *app, gboolean native)
{
    GtkWidget *button = gtk_button_new_with_label(_("Save"));
    gtk_widget_add_css_class(button, "suggested-action");
    if (native)
        gtk_widget_add_css_class(button, "header-save");
    gtk_widget_set_tooltip_text(button, _("Save changes (Ctrl+S)"));
    gtk_widget_set_visible(button, FALSE);
    g_signal_connect(button, "clicked", G_CALLBACK(header_on_save), app);
    app->save_button = button;
    // GObject sets the pointer to null when the button goes, which is why window_forget_widgets
    // does not list it.
    g_object_add_weak_pointer(G_OBJECT(button), (gpointer *)&app->save_button);
    return button;
}

static void add_classes(GtkWidget *widget, gboolean native, const char *role)
{
    if (!native)
        return;
    gtk_widget_add_css_class(widget, "header-action");
    gtk_widget_add_css_class(widget, role);
}

/* The header row; returns the box to put first in the main box with the
 * native frame, nullptr when the header bar is the title bar. */
static GtkWidget *header_new(AppWindow *app, gboolean native)
{
    GtkWidget *row = priority_bar_new(6);
    PriorityBar *bar = PRIORITY_BAR(row);
    GtkWidget *outer = nullptr;
    if (native) {
        outer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_add_css_class(outer, "app-header");
        gtk_widget_set_hexpand(row, TRUE);
        gtk_box_append(GTK_BOX(outer), row);
        app->header = outer;
    } else {
        GtkWidget *header_bar = gtk_header_bar_new();
        // The header bar's own buttons are off because the priority bar gets window controls of
        // its own below.
        gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(header_bar), FALSE);
        gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header_bar), row);
        gtk_window_set_titlebar(app->window, header_bar);
        app->header = header_bar;
    }

    GtkWidget *file_menu = app_build_file_menu(app);
    add_classes(file_menu, native, "header-file");
    GtkWidget *strip = tab_strip_new(app);
    GtkWidget *main_menu = app_build_hamburger_menu(app);
    add_classes(main_menu, native, "header-hamburger");
    GtkWidget *save = save_button_new(app, native);
    GtkWidget *toolbar = app_build_toolbar(app);
    add_classes(toolbar, native, "header-toolbar");

    priority_bar_add(bar, file_menu, PRIORITY_START, 3);
    priority_bar_add(bar, strip, PRIORITY_START, 1);
    priority_bar_set_min_width(bar, strip, 120);
    priority_bar_add(bar, save, PRIORITY_END, 4);
    priority_bar_add(bar, toolbar, PRIORITY_END, 2);
    priority_bar_add(bar, main_menu, PRIORITY_END, 4);
    if (!native) {
        GtkWidget *controls = gtk_window_controls_new(GTK_PACK_END);
        // In a decoration layout the names after the colon belong to the end side. Giving the
        // layout here fixes the buttons and their order whatever the desktop's setting says.
        gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls),
                                                  ":minimize,maximize,close");
        priority_bar_add(bar, controls, PRIORITY_END, PRIORITY_NEVER_HIDE);
        priority_bar_set_spacing(bar, controls, 0);
    }
    return outer;
}

/* The area the welcome background (shell/welcome.h) draws into. */
static GtkWidget *welcome_area_new(AppWindow *app)
{
    GtkWidget *area = wave_area_new(app, "wave-bg");
    app->welcome_area = area;
    return area;
}

static GtkWidget *welcome_buttons_new(AppWindow *app)
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(box, GTK_ALIGN_END);
    gtk_widget_set_valign(box, GTK_ALIGN_END);
    gtk_widget_set_margin_end(box, 12);
    gtk_widget_set_margin_bottom(box, 12);
    // The three arrays run in parallel: entry i holds the icon, the tooltip and the handler of
    // button i.
    const char *icons[] = {"nav-prev-page", "nav-next-page"};
    const char *tips[] = {_("Previous background"), _("Next background")};
    GCallback handlers[] = {G_CALLBACK(wave_prev_background), G_CALLBACK(wave_next_background)};
    for (int i = 0; i < 2; i++) {
        GtkWidget *button = ui_icon_button(icons[i], tips[i]);
        gtk_widget_remove_css_class(button, "flat");
        gtk_widget_add_css_class(button, "osd");
        gtk_widget_add_css_class(button, "circular");
        g_signal_connect(button, "clicked", handlers[i], app);
        gtk_box_append(GTK_BOX(box), button);
    }
    app->welcome_buttons = box;
    return box;
}

static GtkWidget *content_new(AppWindow *app)
{
    GtkWidget *notebook = gtk_notebook_new();
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(notebook), FALSE);
    gtk_notebook_set_show_border(GTK_NOTEBOOK(notebook), FALSE);
    gtk_widget_set_vexpand(notebook, TRUE);
    app->notebook = GTK_NOTEBOOK(notebook);
    // Connected to run after GtkNotebook's own handler, so the notebook already reports the new
    // page as current when app_on_switch_page is called.
    g_signal_connect_after(notebook, "switch-page", G_CALLBACK(app_on_switch_page), app);

    GtkWidget *bars = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Each bar has its own wrapper whose visibility follows the bar, so the one not in use adds no
    // height to the box.
    gtk_box_append(GTK_BOX(bars), scroll_wrap_natural(findbar_new(app)));
    gtk_box_append(GTK_BOX(bars), scroll_wrap_natural(protectbar_new(app)));
    gtk_widget_set_visible(bars, FALSE);
    app->bars_box = bars;

    GtkWidget *overlay = gtk_overlay_new();
    // Cuts off the parts of the sliding bars that lie above or below the overlay.
    gtk_widget_set_overflow(overlay, GTK_OVERFLOW_HIDDEN);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), welcome_area_new(app));
    // Later children are drawn above earlier ones: the welcome area is at the bottom, then the
    // notebook, the welcome buttons and the bars.
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notebook);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), welcome_buttons_new(app));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bars);
    g_signal_connect(overlay, "get-child-position", G_CALLBACK(app_overlay_child_position), app);
    app->content_overlay = overlay;

    GtkWidget *paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_widget_set_vexpand(paned, TRUE);
    /* The outline panel; the status row's toggle shows and hides it. */
    gtk_paned_set_start_child(GTK_PANED(paned), outline_panel_new(app));
    // Extra window width goes to the page side, and the panel is never squeezed below its minimum
    // width.
    gtk_paned_set_resize_start_child(GTK_PANED(paned), FALSE);
    gtk_paned_set_shrink_start_child(GTK_PANED(paned), FALSE);
    gtk_paned_set_end_child(GTK_PANED(paned), overlay);
    gtk_paned_set_resize_end_child(GTK_PANED(paned), TRUE);
    gtk_paned_set_position(GTK_PANED(paned), 240);
    outline_panel_set_shown(app, FALSE);
    return paned;
}

static void add_window_controllers(AppWindow *app, GtkWidget *window)
{
    // This controller keeps the default bubble phase, so it sees the keys that the focused widget
    // has left unhandled.
    GtkEventController *keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(mainwin_on_key_pressed), app);
    gtk_widget_add_controller(window, keys);
    /* The page view's scrolled window binds Page Up and Down itself; the
     * table decides them, so they are taken on the way down. */
    GtkEventController *first = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(first, GTK_PHASE_CAPTURE);
    g_signal_connect(first, "key-pressed", G_CALLBACK(mainwin_on_key_captured), app);
    gtk_widget_add_controller(window, first);
    /* Undercover's keys, before the focused widget: Space would scroll. */
    GtkEventController *undercover = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(undercover, GTK_PHASE_CAPTURE);
    g_signal_connect(undercover, "key-pressed", G_CALLBACK(undercover_on_key_pressed), app);
    gtk_widget_add_controller(window, undercover);

    g_signal_connect(window, "notify::fullscreened", G_CALLBACK(app_on_fullscreen_changed), app);

    GtkEventController *motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(app_on_pointer_motion), app);
    gtk_widget_add_controller(window, motion);

    /* Files only: a tab dragged along the strip offers none of these types,
     * so it is never taken for a file. */
    GtkDropTarget *drop = gtk_drop_target_new(G_TYPE_INVALID, GDK_ACTION_COPY);
    GType types[] = {GDK_TYPE_FILE_LIST, G_TYPE_FILE};
    gtk_drop_target_set_gtypes(drop, types, G_N_ELEMENTS(types));
    g_signal_connect(drop, "drop", G_CALLBACK(mainwin_on_drop), app);
    gtk_widget_add_controller(window, GTK_EVENT_CONTROLLER(drop));
}

// Builds the window from the outside in without presenting it. The window pointer is stored first
// because the header may be set as title bar on it; the key and pointer controllers come after the
// rows whose widgets their handlers read from the record.
void app_build_window(AppWindow *app)
{
    GtkWidget *window = gtk_application_window_new(GTK_APPLICATION(g_application_get_default()));
    app->window = GTK_WINDOW(window);
    // window_on_removed and window_on_surface_event find the record through this key, as they are
    // handed only the window or its surface.
    g_object_set_data(G_OBJECT(window), "app", app);
    g_signal_connect(window, "close-request", G_CALLBACK(app_on_close_request), app);
    g_signal_connect(window, "destroy", G_CALLBACK(window_on_destroy), app);
    watch_surface_closes();
    GtkApplication *application = gtk_window_get_application(GTK_WINDOW(window));
    // The application outlives the window; connecting through the window object drops the handler
    // with it.
    if (application)
        g_signal_connect_object(application, "window-removed", G_CALLBACK(window_on_removed),
                                window, G_CONNECT_DEFAULT);

    app_refresh_title(app);

    GdkDisplay *display = gtk_widget_get_display(window);
    ui_install_css(display);
    theme_init_win32(display);
    theme_set_preference(app->theme);
    ui_install_icons(display);

    int width, height;
    window_default_size(GTK_WINDOW(window), &width, &height);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    window_restore_geometry(GTK_WINDOW(window));
    // Read back because window_restore_geometry may have changed the size computed above.
    gtk_window_get_default_size(GTK_WINDOW(window), &width, &height);
    app->default_width = width;

    gboolean native = native_frame_mode();
    GtkWidget *main_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    app->main_box = main_box;
    GtkWidget *header_box = header_new(app, native);
    // With a header bar as title bar, header_new has already attached it to the window and there
    // is nothing to add here.
    if (header_box)
        gtk_box_append(GTK_BOX(main_box), header_box);
    gtk_box_append(GTK_BOX(main_box), error_bar_new(app));
    gtk_box_append(GTK_BOX(main_box), content_new(app));
    // The status row is the last child; status_bar_move relies on that when it appends the bar
    // again after fullscreen.
    gtk_box_append(GTK_BOX(main_box), status_row_new(app));
    gtk_window_set_child(GTK_WINDOW(window), main_box);

    commands_install(app, GTK_WINDOW(window));
    add_window_controllers(app, window);
    app_install_window_controllers(app);
    app_update_welcome(app);
    app_update_page_labels(app);
    app_update_sensitivity(app);
    /* Presented by the "activate" and "open" handlers, after the files handed
     * over are open: the window first appears with its tabs and title. */
}

/* The main window's size, maximised state and position across runs, kept in
 * window.ini. Size and maximised state are restored on every display; the
 * position only on X11, the one display here that lets a program place its
 * window. */
#include "shell/platform/platform.h"

#include <dlfcn.h>

#include "shell/app.h"

#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>
#endif

constexpr char GEOMETRY_GROUP[] = "Window";
/* The point probed for the saved position's monitor, inside the title bar. */
constexpr int PROBE_DX = 60;
constexpr int PROBE_DY = 15;
/* Maximising waits for the window's first frame at this idle priority. */
constexpr int MAXIMIZE_IDLE_PRIORITY = 300;
/* After the map, the window manager's frame is looked for this often, this
 * many times at most. */
constexpr guint FRAME_POLL_MS = 20;
constexpr int32_t FRAME_POLLS = 100;

/* The main window while its saved position is still to be applied. */
struct GeometryTracking {
    GtkWindow *window;
    int32_t x, y; /* screen pixels */
    int32_t have_position;
    int32_t maximize;    /* it is restored maximised */
    int32_t frame_polls; /* times the frame was looked for after the map */
};
static GeometryTracking tracking;

/* The last position known for the not-maximised window, kept for the next
 * save when the display can't be asked. */
static int32_t known_x, known_y;

/* ---- pure rules ---- */

static gboolean read_int(GKeyFile *file, const char *key, int32_t *out)
{
    g_autoptr(GError) error = nullptr;
    int value = g_key_file_get_integer(file, GEOMETRY_GROUP, key, &error);
    if (error)
        return FALSE;
    *out = value;
    return TRUE;
}

gboolean window_geometry_read(GKeyFile *file, WindowGeometry *out)
{
    WindowGeometry geometry = {};
    if (!read_int(file, "x", &geometry.x) || !read_int(file, "y", &geometry.y) ||
        !read_int(file, "width", &geometry.width) || !read_int(file, "height", &geometry.height))
        return FALSE;
    geometry.maximized = g_key_file_get_boolean(file, GEOMETRY_GROUP, "maximized", nullptr) ? 1 : 0;
    *out = geometry;
    return TRUE;
}

char *window_geometry_to_data(const WindowGeometry *geometry)
{
    g_autoptr(GKeyFile) file = g_key_file_new();
    g_key_file_set_integer(file, GEOMETRY_GROUP, "x", geometry->x);
    g_key_file_set_integer(file, GEOMETRY_GROUP, "y", geometry->y);
    g_key_file_set_integer(file, GEOMETRY_GROUP, "width", geometry->width);
    g_key_file_set_integer(file, GEOMETRY_GROUP, "height", geometry->height);
    g_key_file_set_boolean(file, GEOMETRY_GROUP, "maximized", geometry->maximized != 0);
    return g_key_file_to_data(file, nullptr, nullptr);
}

int window_geometry_scale_for_dpi(int dpi)
{
    return dpi < 192 ? 1 : dpi / 96;
}

void window_geometry_clamp(WindowGeometry *geometry, const GdkRectangle *work_area, int scale,
                           int frame_width, int frame_height)
{
    if (scale < 1)
        scale = 1;
    geometry->width = MIN(geometry->width, (work_area->width - frame_width) / scale);
    geometry->height = MIN(geometry->height, (work_area->height - frame_height) / scale);
    int outer_width = geometry->width * scale + frame_width;
    int outer_height = geometry->height * scale + frame_height;
    int right = work_area->x + work_area->width;
    int bottom = work_area->y + work_area->height;
    if (geometry->x + outer_width > right)
        geometry->x = right - outer_width;
    if (geometry->y + outer_height > bottom)
        geometry->y = bottom - outer_height;
    geometry->x = MAX(geometry->x, work_area->x);
    geometry->y = MAX(geometry->y, work_area->y);
}

/* Squared distance from a point to a rectangle (0 inside). */
static gint64 distance_to(const GdkRectangle *area, int x, int y)
{
    gint64 dx = x < area->x ? area->x - x : x >= area->x + area->width ? x - (area->x + area->width - 1) : 0;
    gint64 dy = y < area->y ? area->y - y : y >= area->y + area->height ? y - (area->y + area->height - 1) : 0;
    return dx * dx + dy * dy;
}

int window_geometry_nearest_monitor(const GdkRectangle *areas, int n, int x, int y,
                                    gboolean *contains)
{
    int best = -1;
    gint64 best_distance = G_MAXINT64;
    for (int i = 0; i < n; i++) {
        gint64 distance = distance_to(&areas[i], x, y);
        if (distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    if (contains)
        *contains = best >= 0 && best_distance == 0;
    return best;
}

char *window_geometry_path(void)
{
    g_autofree char *dir = app_config_dir();
    return g_build_filename(dir, "window.ini", nullptr);
}

/* ---- X11 placement ----
 * Xlib is loaded with the toolkit; its two calls are looked up at run time so
 * that the program does not link it for this alone. */

#ifdef GDK_WINDOWING_X11
typedef int (*XMoveWindowFn)(Display *, Window, int, int);
typedef Bool (*XTranslateCoordinatesFn)(Display *, Window, Window, int, int, int *, int *,
                                        Window *);

static gboolean x11_surface(GtkWindow *window, Display **display, Window *xid)
{
    GdkSurface *surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface || !GDK_IS_X11_SURFACE(surface))
        return FALSE;
    *display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    *xid = gdk_x11_surface_get_xid(surface);
    return *display && *xid;
}

static void x11_move(GtkWindow *window, int x, int y)
{
    Display *display;
    Window xid;
    XMoveWindowFn move = (XMoveWindowFn)dlsym(RTLD_DEFAULT, "XMoveWindow");
    if (move && x11_surface(window, &display, &xid))
        move(display, xid, x, y);
}

/* The frame the window manager put around the window (_NET_FRAME_EXTENTS):
 * FALSE while it has not said yet. */
static gboolean x11_frame_extents(GtkWindow *window, long *left, long *top)
{
    typedef int (*XGetWindowPropertyFn)(Display *, Window, Atom, long, long, Bool, Atom, Atom *,
                                        int *, unsigned long *, unsigned long *,
                                        unsigned char **);
    typedef int (*XFreeFn)(void *);
    Display *display;
    Window xid;
    XGetWindowPropertyFn get = (XGetWindowPropertyFn)dlsym(RTLD_DEFAULT, "XGetWindowProperty");
    XFreeFn free_fn = (XFreeFn)dlsym(RTLD_DEFAULT, "XFree");
    if (!get || !free_fn || !x11_surface(window, &display, &xid))
        return FALSE;
    Atom property = gdk_x11_get_xatom_by_name_for_display(
        gtk_widget_get_display(GTK_WIDGET(window)), "_NET_FRAME_EXTENTS");
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    gboolean found = FALSE;
    if (get(display, xid, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
            &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4 && data) {
        const long *extents = (const long *)data; /* left, right, top, bottom */
        *left = extents[0];
        *top = extents[2];
        found = TRUE;
    }
    if (data)
        free_fn(data);
    return found;
}

/* Whether a window manager frames the windows and says how (it then also
 * decides where a window goes when it is mapped). */
static gboolean x11_frames_windows(GtkWindow *window)
{
    GdkDisplay *display = gtk_widget_get_display(GTK_WIDGET(window));
    return GDK_IS_X11_DISPLAY(display) &&
           gdk_x11_screen_supports_net_wm_hint(gdk_x11_display_get_screen(display),
                                               "_NET_FRAME_EXTENTS");
}

static gboolean x11_position(GtkWindow *window, int *x, int *y)
{
    Display *display;
    Window xid, child;
    XTranslateCoordinatesFn translate =
        (XTranslateCoordinatesFn)dlsym(RTLD_DEFAULT, "XTranslateCoordinates");
    if (!translate || !x11_surface(window, &display, &xid))
        return FALSE;
    return translate(display, xid, DefaultRootWindow(display), 0, 0, x, y, &child) != 0;
}
#else
static void x11_move(GtkWindow *, int, int) {}
static gboolean x11_frame_extents(GtkWindow *, long *, long *)
{
    return FALSE;
}
static gboolean x11_frames_windows(GtkWindow *)
{
    return FALSE;
}
static gboolean x11_position(GtkWindow *, int *, int *)
{
    return FALSE;
}
#endif

/* ---- monitors ---- */

struct MonitorAreas {
    GdkRectangle *geometry; /* screen pixels */
    GdkRectangle *work;     /* screen pixels */
    int *scale;
    int n;
};

static GdkRectangle to_screen_pixels(GdkRectangle area, int scale)
{
    return {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

static void monitor_areas_load(GdkDisplay *display, MonitorAreas *areas)
{
    GListModel *monitors = gdk_display_get_monitors(display);
    int n = (int)g_list_model_get_n_items(monitors);
    areas->n = n;
    areas->geometry = g_new0(GdkRectangle, MAX(n, 1));
    areas->work = g_new0(GdkRectangle, MAX(n, 1));
    areas->scale = g_new0(int, MAX(n, 1));
    for (int i = 0; i < n; i++) {
        g_autoptr(GdkMonitor) monitor = GDK_MONITOR(g_list_model_get_item(monitors, (guint)i));
        int scale = MAX(1, gdk_monitor_get_scale_factor(monitor));
        GdkRectangle geometry, work;
        gdk_monitor_get_geometry(monitor, &geometry);
        work = geometry;
#ifdef GDK_WINDOWING_X11
        if (GDK_IS_X11_MONITOR(monitor))
            gdk_x11_monitor_get_workarea(monitor, &work);
#endif
        areas->geometry[i] = to_screen_pixels(geometry, scale);
        areas->work[i] = to_screen_pixels(work, scale);
        areas->scale[i] = scale;
    }
}

static void monitor_areas_clear(MonitorAreas *areas)
{
    g_free(areas->geometry);
    g_free(areas->work);
    g_free(areas->scale);
}

/* ---- restore ---- */

static gboolean maximize_idle(gpointer user_data)
{
    g_autoptr(GtkWindow) window = GTK_WINDOW(user_data);
    if (gtk_widget_get_mapped(GTK_WIDGET(window)))
        gtk_window_maximize(window);
    return G_SOURCE_REMOVE;
}

static void window_maximize_on_map(GtkWidget *widget, gpointer)
{
    g_signal_handlers_disconnect_by_func(widget, (gpointer)window_maximize_on_map, nullptr);
    g_idle_add_full(MAXIMIZE_IDLE_PRIORITY, maximize_idle, g_object_ref(widget), nullptr);
}

static void window_position_apply(GtkWidget *widget, gpointer)
{
    g_signal_handlers_disconnect_by_func(widget, (gpointer)window_position_apply, nullptr);
    if (tracking.window == GTK_WINDOW(widget) && tracking.have_position)
        x11_move(tracking.window, tracking.x, tracking.y);
}

/* A window manager places a window as it maps it, whatever it was asked
 * before, and puts the frame's corner where it is asked: once it has framed
 * the window, it is moved so that its content lands on the saved point. */
static gboolean window_position_after_frame(gpointer user_data)
{
    g_autoptr(GtkWindow) window = GTK_WINDOW(user_data);
    long left = 0, top = 0;
    gboolean framed = x11_frame_extents(window, &left, &top);
    if (!framed && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
        ++tracking.frame_polls < FRAME_POLLS)
        return G_SOURCE_CONTINUE;
    /* A window restored maximised is left where maximising puts it. */
    if (framed && tracking.window == window && tracking.have_position &&
        !gtk_window_is_maximized(window) && !tracking.maximize)
        x11_move(window, tracking.x - (int)left, tracking.y - (int)top);
    if (tracking.window == window)
        tracking = {};
    return G_SOURCE_REMOVE;
}

static void window_position_on_map(GtkWidget *widget, gpointer)
{
    g_signal_handlers_disconnect_by_func(widget, (gpointer)window_position_on_map, nullptr);
    if (tracking.window != GTK_WINDOW(widget))
        return;
    if (tracking.have_position && x11_frames_windows(tracking.window))
        g_timeout_add(FRAME_POLL_MS, window_position_after_frame, g_object_ref(widget));
    else
        tracking = {};
}

void window_restore_geometry(GtkWindow *window)
{
    g_signal_connect_after(window, "close-request", G_CALLBACK(window_save_geometry), nullptr);

    g_autofree char *path = window_geometry_path();
    g_autoptr(GKeyFile) file = g_key_file_new();
    WindowGeometry geometry = {};
    gboolean loaded = g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, nullptr) &&
                      window_geometry_read(file, &geometry);
    if (!loaded)
        return;
    known_x = geometry.x;
    known_y = geometry.y;

    MonitorAreas areas = {};
    monitor_areas_load(gtk_widget_get_display(GTK_WIDGET(window)), &areas);
    gboolean contains = FALSE;
    int monitor = window_geometry_nearest_monitor(areas.geometry, areas.n, geometry.x + PROBE_DX,
                                                  geometry.y + PROBE_DY, &contains);
    if (geometry.width > 0 && geometry.height > 0) {
        if (monitor >= 0) {
            /* The frame is drawn by the window manager, outside what the
             * toolkit can measure before the window is shown: counted as 0. */
            window_geometry_clamp(&geometry, &areas.work[monitor], areas.scale[monitor], 0, 0);
            monitor = window_geometry_nearest_monitor(areas.geometry, areas.n,
                                                      geometry.x + PROBE_DX,
                                                      geometry.y + PROBE_DY, &contains);
        }
        if (geometry.width > 0 && geometry.height > 0)
            gtk_window_set_default_size(window, geometry.width, geometry.height);
    }
    monitor_areas_clear(&areas);

    if (geometry.maximized)
        g_signal_connect_after(window, "map", G_CALLBACK(window_maximize_on_map), nullptr);

    if (contains) {
        tracking = {window, geometry.x, geometry.y, 1, geometry.maximized, 0};
        known_x = geometry.x;
        known_y = geometry.y;
        g_signal_connect_after(window, "realize", G_CALLBACK(window_position_apply), nullptr);
        g_signal_connect_after(window, "map", G_CALLBACK(window_position_on_map), nullptr);
    }
}

/* ---- save ---- */

gboolean window_save_geometry(GtkWindow *window, gpointer)
{
    GdkSurface *surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!surface)
        return FALSE;
    WindowGeometry geometry = {};
    geometry.maximized = gtk_window_is_maximized(window) ? 1 : 0;
    GdkToplevelState state = GDK_IS_TOPLEVEL(surface)
                                 ? gdk_toplevel_get_state(GDK_TOPLEVEL(surface))
                                 : (GdkToplevelState)0;
    gboolean normal = !geometry.maximized && !gtk_window_is_fullscreen(window) &&
                      !(state & GDK_TOPLEVEL_STATE_MINIMIZED);
    int x = 0, y = 0;
    if (normal && x11_position(window, &x, &y)) {
        known_x = x;
        known_y = y;
    }
    geometry.x = known_x;
    geometry.y = known_y;
    gtk_window_get_default_size(window, &geometry.width, &geometry.height);
    if (geometry.width <= 0 || geometry.height <= 0)
        return FALSE;

    g_autofree char *data = window_geometry_to_data(&geometry);
    g_autofree char *path = window_geometry_path();
    g_file_set_contents(path, data, -1, nullptr);
    return FALSE;
}

/* The process-level platform layer: environment, executable path, frame mode
 * and translations. The program was designed for another desktop; on Linux
 * these are the small equivalents, kept here in one place. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

/* Sets a variable in the process environment. With overwrite off, an existing
 * variable (even empty) is kept and the call still succeeds. False for a nullptr
 * name or value, or when setting fails. */
gboolean win_setenv(const char *name, const char *value, gboolean overwrite);

/* The executable's full path (malloc'ed, free with free), or nullptr. */
char *win_exe_path(void);
/* Its folder (malloc'ed), or nullptr when the path has no separator. */
char *win_exe_dir(void);

/* True unless ZUZODEZUR_CSD is exactly "1": windows keep the system frame. */
gboolean native_frame_mode(void);

/* Before the toolkit starts: GTK_CSD "0" in native mode. */
void platform_early_init(void);

/* LANGUAGE from the settings, the C locale from the environment, and the
 * "zuzodezur" text domain bound to the "locale" folder beside the executable. */
void i18n_init(const char *language);

/* ---- text, paths and process helpers ----
 * Results from the C allocator are released with free. The UTF-16
 * conversions of the other desktop have no use here and are left out. */

/* The part of path after its last "/" (a pointer into path); "\\" is an
 * ordinary file-name character here. The empty text for nullptr. */
const char *path_base_name(const char *path);
/* The base name without its extension (from its last "." unless that is the
 * name's first character), newly allocated (g_free). */
char *path_stem(const char *path);
/* The suffix of executable files: none here. */
const char *win_exe_suffix(void);
/* A new file in the temporary folder named from prefix ("zuzodezur" when
 * nullptr or empty) holding the bytes; its path, or nullptr (the file deleted)
 * when writing fails. */
char *win_temp_file_write(const char *prefix, const void *bytes, size_t length);
gboolean win_delete_file(const char *path);
int win_process_id(void);
/* Starts argv (argv[0] the program's path) as a process of its own, in the
 * current folder with this environment, not waited for. FALSE with error set
 * when it could not be started. */
gboolean win_spawn(char **argv, GError **error);
/* Replaces what win_spawn does (tests); nullptr restores it. */
typedef gboolean (*WinSpawnFn)(char **argv, GError **error);
void win_set_spawn_fn(WinSpawnFn fn);
/* Flushes standard output (there is no text mode to leave here). */
void win_stdout_binary(void);
/* The absolute path of an existing file or folder with every link resolved,
 * or nullptr. */
char *win_canonical_path(const char *path);

/* ---- application stylesheet ---- */

struct SwatchColor {
    const char *name;
    double red, green, blue; /* 0 .. 1 */
};
constexpr int ANNOT_SWATCH_COUNT = 8;
extern const SwatchColor annot_swatch_palette[ANNOT_SWATCH_COUNT];

/* The stylesheet with one ".annot-swatch-N" line per palette colour (g_free). */
char *ui_css_text(void);
/* Installs the stylesheet for the display at application priority. Called
 * once when the main window is built. */
void ui_install_css(GdkDisplay *display);

/* ---- window frame ---- */

/* A header bar with the close button (and maximise when with_maximize) as the
 * window's title bar with client-side decorations; with the native frame the
 * window has none. In both modes Escape closes the window. Returns the header
 * bar in use, or nullptr with the native frame. */
GtkWidget *dialog_install_header(GtkWindow *window, gboolean with_maximize);
/* A modal dialog window titled title, transient for parent (may be nullptr) and
 * destroyed with it, with the header of dialog_install_header (no maximise). */
GtkWindow *dialog_window_new(GtkWindow *parent, const char *title);
/* The same, modal or not, with maximise in the header when asked. */
GtkWindow *dialog_window_new_full(GtkWindow *parent, const char *title, gboolean modal,
                                  gboolean with_maximize);
/* Presents a window of selectable values with none of them selected. */
void dialog_present_unselected(GtkWindow *window);
/* The widget to set as the window's child: with the native frame a vertical
 * box with the header bar (title buttons hidden) above content; with
 * client-side decorations the header bar becomes the title bar and content
 * is returned. */
GtkWidget *window_wrap_header(GtkWindow *window, GtkWidget *header, GtkWidget *content);
/* The header bar as title bar with client-side decorations; otherwise it is
 * dropped (the caller passes its floating reference). */
void header_set_titlebar(GtkWindow *window, GtkWidget *header);
/* A key controller that closes the window on Escape. */
void dialog_close_on_escape(GtkWindow *window);

/* ---- theme ---- */

struct ThemeState {
    int32_t preference;     /* 0 system, 1 light, 2 dark */
    int32_t dark;           /* what is applied now */
    int32_t reread_pending; /* a re-read of the system scheme is queued */
    int32_t initialized;    /* the scheme has been applied once */
};
extern ThemeState theme_state;

/* The environment variable that stands in for the desktop's colour scheme in
 * tests: "1" dark, "0" light. */
constexpr char THEME_OVERRIDE_ENV[] = "ZUZODEZUR_TEST_DARK";

/* Dark or not for a preference, given what the system prefers. */
gboolean theme_effective_dark(int preference, gboolean system_dark);
/* A desktop-portal colour-scheme value (1 prefer dark, 2 prefer light, 0 no
 * preference) in any nesting of variants; FALSE when it is not dark or not a
 * number. */
gboolean theme_color_scheme_is_dark(GVariant *value);
/* What the desktop prefers: the override variable when set to "0" or "1",
 * else the portal's colour scheme when a session bus answers, else light. */
gboolean theme_system_prefers_dark(void);
/* The effective dark value for the stored preference. */
gboolean win32_system_prefers_dark(void);
/* Stores the preference (0..2) and applies the theme when it changes. The
 * first call with a toolkit present applies it whatever it was before, so a
 * light choice wins over a dark desktop. */
void theme_set_preference(int preference);
/* Stores dark and sets the toolkit's dark-theme switch. */
void theme_set_dark(gboolean dark);
/* Once per process: applies the scheme and follows the desktop's changes of
 * colour scheme (while the preference is "system"). */
void theme_init_win32(GdkDisplay *display);

/* ---- main window geometry (window.ini) ---- */

struct WindowGeometry {
    int32_t x, y;          /* outer position in screen pixels */
    int32_t width, height; /* the window's default size */
    int32_t maximized;
};

/* Reads group "Window" of a window.ini: FALSE when x, y, width or height is
 * missing or not an integer; a missing or bad "maximized" reads false. */
gboolean window_geometry_read(GKeyFile *file, WindowGeometry *out);
/* The text of a window.ini holding geometry (g_free). */
char *window_geometry_to_data(const WindowGeometry *geometry);
/* The scale of a screen with the given horizontal dots per inch: 1 under
 * 192, else dpi / 96 rounded down. */
int window_geometry_scale_for_dpi(int dpi);
/* Shrinks width and height to the work area (less the frame, in units of
 * scale) and moves x, y so that the outer window lies inside it. */
void window_geometry_clamp(WindowGeometry *geometry, const GdkRectangle *work_area, int scale,
                           int frame_width, int frame_height);
/* Index of the monitor area containing (x, y), else of the nearest one;
 * *contains tells which. -1 for no areas. */
int window_geometry_nearest_monitor(const GdkRectangle *areas, int n, int x, int y,
                                    gboolean *contains);
/* The path of window.ini in the per-user folder (g_free). */
char *window_geometry_path(void);

/* Applies the saved size and maximised state (and position where the display
 * allows it) to the main window, after its default size has been set, and
 * saves them again when a close of the window goes ahead. */
void window_restore_geometry(GtkWindow *window);
/* The "close-request" handler that writes window.ini; returns FALSE. */
gboolean window_save_geometry(GtkWindow *window, gpointer user_data);

/* The application record, start-up, shut-down and the request queue. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "canvas/view_host.h"
#include "common/app_folder.h"
#include "worker/requests.h"

constexpr char APP_ID[] = "org.zuzodezur.Viewer";
#define APP_VERSION "0.3.11"
#define APP_EDITION "qelt"

struct DocView;
struct ProtectBar;
struct ClipEntry;

/* A value sliding from one number to another over time. */
struct ValueAnim {
    double current, from, to;
    gint64 start_us;
};

struct AppWindow {
    /* window chrome */
    GtkWindow *window;
    GtkWidget *header;
    GtkNotebook *notebook;
    GtkWidget *tab_box;
    GtkWidget *new_tab_button;
    double drop_marker_x;
    GtkWidget *drop_marker;

    /* Save button */
    GtkWidget *save_button; /* weak pointer */
    int32_t saved_armed;
    int32_t saved_doc_id;
    guint saved_timeout;

    /* status bar and content boxes */
    GtkWidget *page_entry;
    GtkWidget *page_count_label;
    GtkWidget *zoom_label;
    GtkWidget *prev_page_button;
    GtkWidget *next_page_button;
    GtkWidget *zoom_out_button;
    GtkWidget *zoom_in_button;
    GtkWidget *fit_width_button;
    GtkWidget *fit_page_button;
    GtkWidget *toolbar_box;
    GtkWidget *status_bar;
    GtkWidget *main_box;
    GtkWidget *content_overlay;
    GtkWidget *bars_box;

    /* slides */
    guint autohide_timeout;
    int32_t status_bar_height;
    ValueAnim findbar_anim;
    ValueAnim statusbar_anim;
    guint slide_tick;

    /* loading */
    GtkWidget *loading_label;
    int32_t loading_doc_id;
    int32_t batch_total;
    int32_t batch_done;
    GArray *batch_doc_ids; /* of int32_t */

    /* welcome */
    GtkWidget *welcome_area;
    guint welcome_timer;
    double welcome_phase;
    int32_t welcome_style;
    GtkWidget *welcome_buttons;
    GBytes *bg_picture_bytes;
    const guint8 *bg_picture_pixels;
    int32_t bg_picture_width;
    int32_t bg_picture_height;
    int32_t bg_picture_tried;

    /* settings */
    float sel_color[4];
    double sel_corner_radius;
    int32_t theme;
    int32_t canvas_bg;
    float canvas_bg_color[4];
    char *canvas_bg_image;
    int32_t canvas_bg_fit;
    int32_t canvas_bg_parallax;
    char language[8];
    int32_t open_zoom;
    int32_t open_continuous;
    int32_t protected_default;
    int32_t undercover_default;
    int32_t verify_signatures_on_open;
    int32_t link_allow_internal;
    int32_t safe_rewrite_on_save_failure;
    int32_t low_memory_mode;

    /* canvas background */
    cairo_surface_t *canvas_bg_surface;
    char *canvas_bg_loaded_path;
    int32_t canvas_bg_generation;

    /* process state */
    char language_at_start[8];
    char **relaunch_argv;
    char *goto_dest;
    int32_t detached_tab;
    int32_t closing;
    int32_t quitting;

    /* error bar */
    GtkWidget *error_bar;
    GtkWidget *error_label;
    GPtrArray *error_messages;  /* owned ErrorMessage, one a tab at most and the window's */
    GtkWidget *error_remove;   /* the bar's Remove button, shown with a message's side files */
    GtkWidget *error_put_back; /* the bar's Put Back button, shown with a message that offers
                                  to cut a file back before an unfinished update */
    char *open_notice;          /* owned; shown when document open_notice_doc has opened */
    int32_t open_notice_doc;

    /* find bar */
    GtkWidget *find_bar;
    GtkWidget *search_toggle;
    GtkWidget *search_entry;
    GtkWidget *case_toggle;
    GtkWidget *regex_toggle;
    GtkWidget *whole_word_toggle;
    GtkWidget *notes_toggle;
    GtkWidget *forms_toggle;
    GtkWidget *result_label;
    int32_t chip_select_busy;
    int32_t findbar_sync_busy;

    /* menu items whose sensitivity follows the current tab */
    GtkWidget *menu_continuous;
    GtkWidget *menu_dual;
    GtkWidget *menu_close_tab;
    GtkWidget *menu_print;
    GtkWidget *menu_move_window;
    GtkWidget *menu_open_folder;
    GtkWidget *menu_save_as;
    GtkWidget *menu_optimize;
    GtkWidget *menu_pdf_source;
    GtkWidget *menu_rotate_left;
    GtkWidget *menu_rotate_right;
    GtkWidget *menu_properties;

    /* protect bar */
    ProtectBar *protect_bar;
    GtkWidget *protect_toggle;
    GtkWidget *protect_bar_widget;

    /* outline panel */
    GtkWidget *outline_panel;
    GtkWidget *outline_toggle;
    GtkWidget *outline_box;
    GtkWidget *outline_empty_label;
    GPtrArray *outline_count_labels;

    /* worker */
    GThread *worker_thread;
    int32_t worker_left; /* the quit left the worker busy in the engine: the process
                            ends at once after the application */
    GAsyncQueue *request_queue;
    GAsyncQueue *result_queue; /* of WorkerResult*, posted and not yet taken */

    /* documents */
    GPtrArray *tabs; /* of DocView*, in notebook order */
    int32_t next_doc_id;
    /* The document whose OPEN was queued at start-up before its tab existed
     * (open.cpp), under the id its tab gets; nullptr once the tab has it. */
    char *open_ahead_path;
    int32_t open_ahead_doc_id;
    int32_t default_width;
    GPtrArray *source_windows;

    /* print slot */
    int32_t print_ready;
    char *print_error;
    guint8 *print_pixels; /* a pixel buffer (common/pixel_buffer.h) */
    int32_t print_width;
    int32_t print_height;
    int32_t print_stride;

    /* annotation clipboard */
    ClipEntry *clipboard;
    int32_t clipboard_count;

    /* Tab closes and a window close or quit held until the saves that their
     * prompts asked for have succeeded (tabs.cpp); nullptr while none waits. */
    struct CloseWait *close_wait;

    /* What every view of this record calls up into the application. */
    ViewHost view_host;
    /* The bytes of page bitmaps all views together may hold (set with
     * view_host). */
    int64_t bitmap_budget;
};

/* The options main() reads from the command line before the toolkit starts. */
struct AppOptions {
    int32_t new_instance;
    int32_t detached_tab;
    char *goto_dest; /* owned; nullptr when absent */
};

/* Reads --new-instance, --detached-tab and --goto-dest= from argv[1..]; every
 * other argument is left for the application. */
void app_parse_options(int argc, char **argv, AppOptions *options);

/* Whether the display may be opened without OpenGL: the renderer asked for
 * (GSK_RENDERER) is cairo and the toolkit's debug flags (GDK_DEBUG) are not
 * set. Opening GL costs a software renderer's threads and memory even when
 * nothing draws with it. */
bool app_display_gl_unneeded(const char *gsk_renderer, const char *gdk_debug);

/* The renderer for the whole process (shell/renderer.h), called first in
 * main(): with GSK_RENDERER unset, an X server without direct rendering gets
 * the cairo renderer at once, before the toolkit loads OpenGL. Otherwise the
 * application's start-up asks the display's GL_RENDERER before any window is
 * realized. One debug line says what was chosen and why. */
void app_choose_renderer_before_display(void);

void app_init(AppWindow *app);
int app_run(int argc, char **argv, AppWindow *app, GCallback on_activate, GCallback on_open,
            GCallback on_shutdown, int32_t separate_instance);
void app_on_activate(GApplication *application, gpointer user_data);
void app_on_open(GApplication *application, GFile **files, int n_files, const char *hint,
                 gpointer user_data);
void app_on_shutdown(GApplication *application, gpointer user_data);
void app_ensure_window(AppWindow *app);
void app_shutdown(AppWindow *app);
/* Starts the program again with the relaunch list, when one was set. */
void app_relaunch(AppWindow *app);

const char *app_version_string(void);
const char *app_build_marker(void);

/* The request queue: the queue owns a request once pushed. */
void app_queue_push(AppWindow *app, WorkerRequest *request);
void app_queue_push_front(AppWindow *app, WorkerRequest *request);
bool app_cancel_queued_render(AppWindow *app, int32_t doc_id, int32_t page, int32_t generation,
                              bool region);
/* Removes and frees the queued renders that view_host_render_prunable picks
 * (print renders stay); answers their pages in queue order. */
GArray *app_prune_queued_renders(AppWindow *app, int32_t doc_id, int32_t first_page,
                                 int32_t last_page);

/* Tabs and documents. */
/* Fills app->view_host with the application's calls and sets the bitmap
 * budget from the machine's memory (app_init does). */
void app_view_host_init(AppWindow *app);
/* The application record a view was made for, nullptr for a view without
 * a host. */
AppWindow *app_of_view(const DocView *view);
/* A new view of the file at path, with the next document id and the
 * application's defaults; the caller holds it and frees it with
 * docview_free and delete. */
DocView *app_new_view(AppWindow *app, const char *path);
/* Refreshes what shows a view's state after it changed (ViewChange bits):
 * the status-bar labels, the find bar's result label, the outline's hit
 * counts and the loading label. */
void app_on_view_changed(AppWindow *app, DocView *view, uint32_t what);
/* The status bar's page entry, page count and zoom labels for the active tab;
 * the entry is as wide as the page count's decimal digits. */
void app_update_page_labels(AppWindow *app);
/* The number of decimal digits of n (at least 1). */
int32_t app_decimal_digits(int32_t n);
/* The number the page entry shows for the current page (from 0): counted
 * from 1, and 0 when the document has no page. */
int32_t app_shown_page_number(int32_t current_page, int32_t page_count);
DocView *app_current_view(AppWindow *app);
DocView *app_view_by_id(AppWindow *app, int32_t doc_id);
DocView *app_find_view(AppWindow *app, int32_t doc_id);
DocView *app_view_by_path(AppWindow *app, const char *path);
int app_view_index(AppWindow *app, DocView *view);
/* Brings the view's tab to the front. */
void app_show_tab(AppWindow *app, DocView *view);
GtkWidget *app_window_widget(AppWindow *app);

/* Folders. */
char *app_config_dir(void);
char *app_trusted_roots_dir(void);

/* Error bar: the window's own message, about no document, shown over every
 * tab (shell/errorbar.h has those of the tabs). */
void app_show_error(AppWindow *app, const char *text);
void app_hide_error(AppWindow *app);

/* Save button feedback. */
void app_set_save_visible(AppWindow *app, gboolean visible);
void app_expect_saved(AppWindow *app, int32_t doc_id);
void app_on_saved(AppWindow *app, int32_t doc_id, gboolean success);

/* Opening files handed to the application. A directory or a file without a
 * document's extension is not opened; the error bar names it. A file already
 * open brings its tab to the front, and opens again there when its open
 * failed. */
void app_open_files(AppWindow *app, GFile **files, int n_files);
void app_open_paths(AppWindow *app, char **paths, int n_paths);

/* The compiled-in resource bundles. */
extern "C" {
GResource *icons_get_resource(void);
GResource *images_background_get_resource(void);
GResource *trust_get_resource(void);
}

/* Tabs: one notebook page and one chip in the tab strip per open document,
 * switching, closing with the unsaved-changes prompts, closing the window or
 * quitting with them, and moving a tab into a new window. */
#pragma once

#include <gtk/gtk.h>
#include <stddef.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* ---- opening ---- */

/* Opens a document in a new tab and sends its OPEN request; dest is the
 * destination to show first (nullptr or empty for none). Returns the new view, or
 * nullptr without a path. */
DocView *app_open_document_tab(AppWindow *app, const char *path, const char *dest);
DocView *app_open_document(AppWindow *app, const char *path);
DocView *app_open_document_at_dest(AppWindow *app, const char *path, const char *dest);
/* Closes the tab without asking and opens its path again in a new tab at the
 * end; returns the new view. */
DocView *app_reopen_tab(AppWindow *app, DocView *view);
/* Every other tab of the file of view (by device and inode) reads it again:
 * its file was changed in place under them. */
void app_reopen_views_of_file(AppWindow *app, const DocView *view);
/* Sends the OPEN request of the view's path (with the password, nullptr for
 * none, and the view's first destination) and shows the loading label. */
void app_request_open(AppWindow *app, DocView *view, const char *password);
/* Queues the OPEN of path for the document doc_id (password and dest may be
 * nullptr). */
void app_queue_open(AppWindow *app, int32_t doc_id, const char *path, const char *password,
                    const char *dest);

/* ---- the strip, the title and the labels ---- */

/* The loading label for a document whose open was just sent. */
void app_show_loading(AppWindow *app, int32_t doc_id);
void app_update_title(AppWindow *app);
/* The same, only once the window exists. */
void app_refresh_title(AppWindow *app);
/* Marks the chip of tab index as selected (-1: none). */
void tabbar_mark_selected(AppWindow *app, int index);
/* The chip's title: the base name, "● " before it while the document has
 * unsaved changes; the Save button follows the current tab. */
void docview_update_tab_title(DocView *view);

/* The notebook's "switch-page" handler (connected after the default one). */
void app_on_switch_page(GtkNotebook *notebook, GtkWidget *page, guint page_num,
                        gpointer user_data);

/* ---- closing ---- */

/* Closes a tab without asking. */
void app_close_tab(AppWindow *app, DocView *view);
/* Closes a tab, asking first when it has unsaved changes. With "Save" the tab
 * stays until its save has succeeded. */
void app_confirm_close_tab(AppWindow *app, DocView *view);
/* Asks every tab but keep (all of them for nullptr) to close, in tab order. */
void app_close_other_tabs(AppWindow *app, DocView *keep);
/* FALSE when closing the window (quit 0) or quitting (quit 1) may go on at
 * once; TRUE when it was stopped and a prompt, or saves still under way,
 * now decide. */
gboolean app_confirm_close_window(AppWindow *app, int32_t quit);
/* Idle callback: closes a window left without tabs. */
gboolean app_close_window_idle(gpointer app);
/* The dispatcher's report of an in-place save of a document. */
void tabs_on_save_result(AppWindow *app, int32_t doc_id, gboolean success);

/* ---- new windows ---- */

/* Starts the program again as its own instance, with the path (and the
 * destination) to open and, when detached, as the window of a moved tab. 1
 * when the process started; otherwise the error bar says why and 0. */
int32_t app_open_new_window(AppWindow *app, const char *path, const char *dest,
                            int32_t detached);
/* Moves a tab into a new window: the tab closes here (through the prompt)
 * only once the new process has started. */
void app_move_tab_to_new_window(AppWindow *app, DocView *view);

/* ---- saving on close ----
 * How a save asked for by a prompt started. */
enum TabSaveStart : int32_t {
    TAB_SAVE_QUEUED = 0,      /* a save request went out; its result decides */
    TAB_SAVE_NOTHING = 1,     /* nothing was pending: closing loses nothing */
};
typedef TabSaveStart (*TabSaveFn)(AppWindow *app, DocView *view);
/* Replaces the function that starts a save (tests); nullptr restores it. */
void tabs_set_save_fn(TabSaveFn fn);

/* ---- pure logic ---- */

/* The window title for the current tab's path (nullptr or empty: none) and the
 * version label (g_free). */
char *tabs_window_title(const char *path, const char *version);
/* The loading text of an open just sent, into a buffer of size bytes. */
void tabs_loading_text(char *buf, size_t size, int32_t batch_total, int32_t batch_done);

/* The texts of an unsaved-changes prompt. */
constexpr size_t TAB_PROMPT_MESSAGE_SIZE = 512;
struct ClosePrompt {
    char message[TAB_PROMPT_MESSAGE_SIZE];
    char *detail;       /* nullptr or g_malloc'ed */
    const char *accept; /* the label of button 2 */
};
/* A tab's prompt: "Save changes to "name"?". */
void close_prompt_for_tab(ClosePrompt *prompt, const char *path, int32_t watermark);
/* The window's prompt for the given documents (at least one). */
void close_prompt_for_window(ClosePrompt *prompt, const char *const *paths, guint count,
                             int32_t any_watermark);
void close_prompt_clear(ClosePrompt *prompt);

/* Closes and quits held until their saves succeed. */
struct CloseWait {
    GArray *tab_ids;    /* int32_t: tabs that close once saved */
    GArray *window_ids; /* int32_t: saves the held window close waits for */
    int32_t window_held;
    int32_t window_quit;
};
/* What a save result or a closed tab asks of the caller (bits). */
enum CloseWaitAction : int32_t {
    CLOSE_WAIT_NOTHING = 0,
    CLOSE_WAIT_CLOSE_TAB = 1,     /* close the tab of the document */
    CLOSE_WAIT_FINISH_WINDOW = 2, /* every save succeeded: close or quit now */
    CLOSE_WAIT_WINDOW_FAILED = 4, /* a save failed: the window stays */
    CLOSE_WAIT_QUIT = 8,          /* with FINISH_WINDOW: the close was a quit */
};
void close_wait_init(CloseWait *wait);
void close_wait_clear(CloseWait *wait);
gboolean close_wait_idle(const CloseWait *wait);
/* The tab of doc_id closes once its save succeeds. */
void close_wait_hold_tab(CloseWait *wait, int32_t doc_id);
/* The window close (quit 0) or quit (1) waits for the saves of the given
 * documents; with none the caller goes on at once. */
void close_wait_hold_window(CloseWait *wait, const int32_t *doc_ids, guint count, int32_t quit);
gboolean close_wait_window_held(const CloseWait *wait);
int32_t close_wait_on_save(CloseWait *wait, int32_t doc_id, gboolean success);
/* The tab of doc_id was closed by other means. */
int32_t close_wait_on_tab_closed(CloseWait *wait, int32_t doc_id);

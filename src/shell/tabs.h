/* Tabs: one notebook page per open document, with its DocView. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* Opens a document in a new tab and sends its OPEN request; dest is the
 * destination to show first (NULL or empty for none). Returns the new view, or
 * NULL without a path. */
DocView *app_open_document_tab(AppWindow *app, const char *path, const char *dest);
DocView *app_open_document(AppWindow *app, const char *path);
DocView *app_open_document_at_dest(AppWindow *app, const char *path, const char *dest);

/* The loading label for a document whose open was just sent. */
void app_show_loading(AppWindow *app, int32_t doc_id);

void app_update_title(AppWindow *app);
void app_refresh_title(AppWindow *app);
void app_update_sensitivity(AppWindow *app);

/* The notebook's "switch-page" handler (connected after the default one). */
void app_on_switch_page(GtkNotebook *notebook, GtkWidget *page, guint page_num,
                        gpointer user_data);

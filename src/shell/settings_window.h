/* The Settings window: three pages of preferences, each change applied at
 * once and written to settings.ini. */
#pragma once

#include <gtk/gtk.h>

struct AppWindow;

/* Builds the window on first use and presents it. At most one exists. */
void settings_window_open(AppWindow *app);
/* Same as settings_window_open. */
void settings_window_show(AppWindow *app);
/* Builds the window's content from the current values (first open and after
 * Restore Defaults). Building never writes settings.ini. */
void settings_page_build(AppWindow *app);
/* The "Restart Now" button: refused while a tab has unsaved changes;
 * otherwise stores the open documents' paths in AppWindow.relaunch_argv and
 * quits the application, which then starts again with them. */
void settings_restart_now(AppWindow *app);

/* The Settings window while it exists, else nullptr. */
GtkWindow *settings_window_get(void);
/* Asks whether to restore the defaults (an alert over the Settings window). */
void settings_restore_defaults_prompt(AppWindow *app);
/* Every setting back to its default, written, applied and shown. Does
 * nothing once the Settings window is gone. */
void settings_restore_defaults_apply(AppWindow *app);
/* A background picture was chosen in the file dialog: it becomes the
 * background, and the window and settings.ini follow. */
void settings_on_background_image_chosen(AppWindow *app, const char *path);

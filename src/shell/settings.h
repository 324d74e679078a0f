/* The user's preferences and their file, settings.ini. */
#pragma once

#include <stddef.h>

struct AppWindow;

/* Path of settings.ini in the per-user folder (created, mode 0700). */
char *settings_file_path(void);
void settings_defaults(AppWindow *app);
/* Reads settings.ini over the current values, migrating the older Italian
 * names (and rewriting the file at once when it used them). */
void settings_load(AppWindow *app);
/* Writes settings.ini anew, whole, from the current values. */
void settings_save(AppWindow *app);
/* The early read of the interface language before the toolkit starts: "it",
 * "en" or the empty text. */
void settings_read_language(char *buf, size_t size);

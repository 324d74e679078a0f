/* The process-level platform layer: environment, executable path, frame mode
 * and translations. The program was designed for another desktop; on Linux
 * these are the small equivalents, kept here in one place. */
#pragma once

#include <glib.h>

/* Sets a variable in the process environment. With overwrite off, an existing
 * variable (even empty) is kept and the call still succeeds. False for a NULL
 * name or value, or when setting fails. */
gboolean win_setenv(const char *name, const char *value, gboolean overwrite);

/* The executable's full path (malloc'ed, free with free), or NULL. */
char *win_exe_path(void);
/* Its folder (malloc'ed), or NULL when the path has no separator. */
char *win_exe_dir(void);

/* True unless ZUZODEZUR_CSD is exactly "1": windows keep the system frame. */
gboolean native_frame_mode(void);

/* Before the toolkit starts: GTK_CSD "0" in native mode. */
void platform_early_init(void);

/* LANGUAGE from the settings, the C locale from the environment, and the
 * "zuzodezur" text domain bound to the "locale" folder beside the executable. */
void i18n_init(const char *language);

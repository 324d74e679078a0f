/* The program's entry: language, translations and environment first, then the
 * command line, the application record with its worker, and the GTK
 * application. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "shell/app.h"
#include "canvas/modules.h"
#include "shell/platform/platform.h"
#include "shell/settings.h"

int main(int argc, char **argv)
{
    char language[8];
    settings_read_language(language, sizeof language);
    i18n_init(language);
    win_setenv("GTK_IM_MODULE", "simple", FALSE);
    app_choose_renderer_before_display();
    if (app_display_gl_unneeded(g_getenv("GSK_RENDERER"), g_getenv("GDK_DEBUG")))
        win_setenv("GDK_DEBUG", "gl-disable", TRUE);
    platform_early_init();
    char *exe_dir = win_exe_dir();
    if (exe_dir) {
        win_setenv("G_SPAWN_WIN32_HELPER_DIR", exe_dir, FALSE);
        free(exe_dir);
    }
    modules_init();

    AppOptions options = {};
    app_parse_options(argc, argv, &options);

    AppWindow app;
    app_init(&app);
    if (options.goto_dest && *options.goto_dest)
        app.goto_dest = g_strdup(options.goto_dest);
    app.detached_tab = options.detached_tab;
    g_free(options.goto_dest);

    int status = app_run(argc, argv, &app, G_CALLBACK(app_on_activate), G_CALLBACK(app_on_open),
                         G_CALLBACK(app_on_shutdown), options.new_instance);
    /* A launch that handed its files to the running instance never started
     * up: its worker and record end here (a shutdown that left its worker
     * behind has ended already). */
    if (app.tabs && !app.worker_left)
        app_shutdown(&app);
    app_relaunch(&app);
    /* A worker left inside the engine is not waited for, nor are the
     * process's exit handlers run under it. */
    if (app.worker_left) {
        fflush(nullptr);
        _exit(status);
    }
    return status;
}

/*
 * Wraps process-level services: the environment, the executable's location, translations,
 * temporary files and starting other programs. i18n_init finds the translations through
 * win_exe_dir, which cuts the path that win_exe_path reads. State is process-wide: environment
 * variables, the locale and the spawn_fn pointer. platform_early_init and i18n_init change the
 * environment, so they belong at startup, before other threads read it. Ownership differs by
 * function: some results come from malloc, path_stem's from GLib, and path_base_name returns a
 * pointer into its argument.
 */
#include "shell/platform/platform.h"

#include <errno.h>
#include <glib/gstdio.h>
#include <libintl.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <stdio.h>

#include "common/text.h"

gboolean win_setenv(const char *name, const char *value, gboolean overwrite)
{
    if (!name || !value)
        return FALSE;
    if (!overwrite && g_getenv(name))
        return TRUE;
    return g_setenv(name, value, TRUE);
}

char *win_exe_path(void)
{
    /* Grow the buffer while the answer fills it, like the system call it
     * stands in for: 512 characters, doubled, at most 7 tries. */
    size_t size = 512;
    // The sizes run from 512 to 32768; a path that fills even the last buffer gives nullptr.
    for (int attempt = 0; attempt < 7; attempt++, size *= 2) {
        char *buf = (char *)malloc(size);
        if (!buf)
            return nullptr;
        ssize_t n = readlink("/proc/self/exe", buf, size);
        if (n < 0) {
            free(buf);
            return nullptr;
        }
        // readlink adds no terminator and cuts a long path without an error. A count of 512 in a
        // 512-character buffer may therefore be a cut path and is tried again with 1024; a smaller
        // count leaves room for the terminator.
        if ((size_t)n < size) {
            buf[n] = '\0';
            return buf;
        }
        free(buf);
    }
    return nullptr;
}

char *win_exe_dir(void)
{
    char *path = win_exe_path();
    if (!path)
        return nullptr;
    char *slash = strrchr(path, '/');
    if (!slash) {
        free(path);
        return nullptr;
    }
    /* A separator in first place stays: the folder is the root. */
    slash[slash == path ? 1 : 0] = '\0';
    return path;
}

gboolean native_frame_mode(void)
{
    return g_strcmp0(g_getenv("ZUZODEZUR_CSD"), "1") != 0;
}

void platform_early_init(void)
{
    if (native_frame_mode())
        win_setenv("GTK_CSD", "0", TRUE);
    /* The application user-model id has no equivalent here. */
}

void i18n_init(const char *language)
{
    if (language && *language)
        win_setenv("LANGUAGE", language, TRUE);
    setlocale(LC_ALL, "");
    /* gettext ignores LANGUAGE under the "C" locale, which a session without
     * LANG gets: a language chosen in the settings still has to apply. */
    const char *messages = setlocale(LC_MESSAGES, nullptr);
    // Asked after the environment's locale was applied, so a session with a real language keeps
    // its own LC_MESSAGES.
    bool plain_c = !messages || !strcmp(messages, "C") || !strcmp(messages, "POSIX");
    if (language && *language && plain_c)
        setlocale(LC_MESSAGES, "C.UTF-8");
    char *dir = win_exe_dir();
    if (dir) {
        g_autofree char *locale_dir = g_build_filename(dir, "locale", nullptr);
        if (g_file_test(locale_dir, G_FILE_TEST_IS_DIR)) {
            g_autofree char *native =
                g_filename_from_utf8(locale_dir, -1, nullptr, nullptr, nullptr);
            bindtextdomain(GETTEXT_DOMAIN, native ? native : locale_dir);
        }
        free(dir);
    }
    bind_textdomain_codeset(GETTEXT_DOMAIN, "UTF-8");
    textdomain(GETTEXT_DOMAIN);
}

/* ---- text, paths and process helpers ---- */

const char *path_base_name(const char *path)
{
    if (!path)
        return "";
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

char *path_stem(const char *path)
{
    const char *base = path_base_name(path);
    const char *dot = strrchr(base, '.');
    // "a.tar.gz" gives "a.tar", while ".profile" stays whole because its only dot comes first.
    return dot && dot != base ? g_strndup(base, (gsize)(dot - base)) : g_strdup(base);
}

const char *win_exe_suffix(void)
{
    return "";
}

char *win_temp_file_write(const char *prefix, const void *bytes, size_t length)
{
    g_autofree char *pattern =
        g_strdup_printf("%s-XXXXXX", prefix && *prefix ? prefix : "zuzodezur");
    g_autofree char *path = nullptr;
    int fd = g_file_open_tmp(pattern, &path, nullptr);
    if (fd < 0)
        return nullptr;
    const char *data = (const char *)bytes;
    size_t done = 0;
    gboolean ok = TRUE;
    // write may take only part of the data, so done advances by what was accepted. An interrupted
    // call is repeated; zero length skips the loop and leaves an empty file.
    while (ok && done < length) {
        ssize_t n = write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += (size_t)n;
    }
    // close can report a delayed write error, so its failure also discards the file.
    if (close(fd) != 0)
        ok = FALSE;
    if (!ok) {
        g_unlink(path);
        return nullptr;
    }
    // Copied with strdup because path belongs to GLib's allocator and callers release the result
    // with free.
    return strdup(path);
}

gboolean win_delete_file(const char *path)
{
    return path && g_unlink(path) == 0;
}

int win_process_id(void)
{
    return (int)getpid();
}

// Without a search flag GLib doesn't look in PATH, so argv[0] must be a path.
static gboolean spawn_default(char **argv, GError **error)
{
    return g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                         error);
}

static WinSpawnFn spawn_fn = spawn_default;

gboolean win_spawn(char **argv, GError **error)
{
    return spawn_fn(argv, error);
}

void win_set_spawn_fn(WinSpawnFn fn)
{
    spawn_fn = fn ? fn : spawn_default;
}

void win_stdout_binary(void)
{
    fflush(stdout);
}

char *win_canonical_path(const char *path)
{
    if (!path || !*path)
        return nullptr;
    return realpath(path, nullptr);
}

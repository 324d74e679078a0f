/* Stand-ins for toolkit calls newer than the GTK 4.8 we build with: alert
 * dialogs, file dialogs, colour buttons, launching URIs and a few small
 * helpers. Every caller goes through these, so the rest of the code reads as
 * if the newer calls were there. */
#pragma once

#include <gtk/gtk.h>

/* ---- alert dialog ---- */

/* Called once with the index of the button chosen; Escape or closing the
 * window gives cancel_index. */
typedef void (*CompatAlertCallback)(int response, gpointer user_data);

/* Shows a modal alert transient for parent with a message, an optional detail
 * (plain text, never markup) and the buttons (a NULL-terminated list of
 * labels, shown left to right; nullptr: one "Close" button). default_index is
 * activated by Enter (-1: none). callback may be nullptr. Returns the dialog,
 * which destroys itself after answering. */
GtkWidget *compat_alert_show(GtkWindow *parent, const char *message, const char *detail,
                             const char *const *buttons, int cancel_index, int default_index,
                             CompatAlertCallback callback, gpointer user_data);

/* ---- file dialog ---- */

typedef enum {
    COMPAT_FILE_OPEN,          /* one existing file */
    COMPAT_FILE_OPEN_MULTIPLE, /* one or more existing files */
    COMPAT_FILE_SAVE,          /* a file name to write */
    COMPAT_FILE_SELECT_FOLDER, /* one folder */
} CompatFileMode;

/* Called once: files is a list of GFile (owned by the callee's caller: do not
 * unref, take references to keep them), nullptr when the dialog was cancelled. */
typedef void (*CompatFilesCallback)(GListModel *files, gpointer user_data);

struct CompatFileRequest {
    CompatFileMode mode;
    const char *title;
    const char *accept_label;  /* nullptr: the toolkit's default */
    const char *initial_name;  /* SAVE: the suggested file name */
    GFile *initial_folder;     /* nullptr: the toolkit's choice */
    GtkFileFilter **filters;   /* NULL-terminated, may be nullptr; references are taken */
    GtkFileFilter *default_filter; /* one of filters, or nullptr */
};

/* The local path of the first file of a chooser's answer; nullptr when it was
 * cancelled or the file has no path. g_free. */
char *compat_files_first_path(GListModel *files);

/* Shows a modal native file chooser transient for parent. */
void compat_file_dialog_show(GtkWindow *parent, const CompatFileRequest *request,
                             CompatFilesCallback callback, gpointer user_data);

/* A save chooser titled title that suggests name and starts in the folder
 * of beside (a file's path; nullptr: the toolkit's choice of folder). */
void compat_save_dialog_beside(GtkWindow *parent, const char *title, const char *name,
                               const char *beside, CompatFilesCallback callback,
                               gpointer user_data);

/* A filter named name that accepts the given glob patterns ("*.pdf", ...),
 * NULL-terminated; the caller owns the result. */
GtkFileFilter *compat_file_filter_new(const char *name, const char *const *patterns);

/* ---- colour button ---- */

/* Called when the user picks a colour in the button's dialog. */
typedef void (*CompatColorCallback)(GtkWidget *button, const GdkRGBA *rgba, gpointer user_data);

/* A colour button showing rgba (no alpha); callback may be nullptr. */
GtkWidget *compat_color_button_new(const GdkRGBA *rgba, CompatColorCallback callback,
                                   gpointer user_data);
void compat_color_button_set_rgba(GtkWidget *button, const GdkRGBA *rgba);

/* ---- launching ---- */

/* Opens uri with the desktop's default handler (asynchronously, errors are
 * logged at debug level and otherwise ignored). */
void compat_launch_uri(GtkWindow *parent, const char *uri);

/* ---- small helpers ---- */

/* Loads a stylesheet text into provider. */
void compat_css_provider_load_string(GtkCssProvider *provider, const char *text);
/* The toolkit's dark-theme switch. */
void compat_settings_set_dark(GtkSettings *settings, gboolean dark);

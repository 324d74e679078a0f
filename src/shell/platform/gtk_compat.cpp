/* The GTK 4.8 forms of the newer dialog, launcher and helper calls. */
#include "shell/platform/gtk_compat.h"

#include "common/text.h"

/* ---- alert dialog ---- */

struct AlertCall {
    CompatAlertCallback callback;
    gpointer user_data;
    // Handed to the callback with no range check, so a value outside the buttons, such as -1, can
    // tell a dismissal from a button.
    int cancel_index;
    int n_buttons;
};

// Ends an alert: it takes over the AlertCall made in compat_alert_show and frees it on return, so
// it must run once per alert.
static void alert_on_response(GtkDialog *dialog, int response, gpointer data)
{
    g_autofree AlertCall *call = (AlertCall *)data;
    // With three buttons, response 1 stays 1, while GTK_RESPONSE_DELETE_EVENT (-4) becomes
    // cancel_index.
    int chosen = (response >= 0 && response < call->n_buttons) ? response : call->cancel_index;
    CompatAlertCallback callback = call->callback;
    gpointer user_data = call->user_data;
    // The alert goes before the callback runs, so the callback can open another dialog without
    // this modal one in its way. A caller that kept the returned widget must not use it from then
    // on.
    gtk_window_destroy(GTK_WINDOW(dialog));
    if (callback)
        callback(chosen, user_data);
}

/* The widest an alert's text runs, in pixels: wider, a line is hard to
 * read and the alert can outgrow the window it stands over. */
constexpr int ALERT_TEXT_WIDTH = 400;
/* What an alert keeps beside its text: the message area's margins on both
 * sides and some of the parent window showing around it. */
constexpr int ALERT_TEXT_INSET = 2 * (30 + 16);
/* The fewest characters a line of an alert's text is given. */
constexpr int ALERT_TEXT_MIN_CHARS = 16;
/* Without client-side decorations the theme's title bar above the text is
 * missing: the text keeps that room, and the buttons the theme's usual
 * margins. */
constexpr int ALERT_TOP_ROOM = 20;
constexpr int ALERT_BUTTON_MARGIN = 12;
constexpr int ALERT_BUTTON_SPACING = 6;

/* Wraps each text of the alert at width pixels (in its own font), at
 * spaces and, for long names, anywhere. */
static void alert_limit_width(GtkMessageDialog *dialog, int width)
{
    GtkWidget *area = gtk_message_dialog_get_message_area(dialog);
    for (GtkWidget *child = gtk_widget_get_first_child(area); child;
         child = gtk_widget_get_next_sibling(child)) {
        if (!GTK_IS_LABEL(child))
            continue;
        // Measured for each label, since the message and the detail can have different fonts and
        // then need different character counts for the same pixel width.
        PangoFontMetrics *metrics =
            pango_context_get_metrics(gtk_widget_get_pango_context(child), nullptr, nullptr);
        /* A label counts its characters at the wider of a letter and a digit. */
        int char_width = MAX(pango_font_metrics_get_approximate_char_width(metrics),
                             pango_font_metrics_get_approximate_digit_width(metrics)) /
                         PANGO_SCALE;
        pango_font_metrics_unref(metrics);
        // A width of 400 at 8 pixels a character gives 50 characters. The test keeps a font that
        // reports less than one pixel from causing a division by zero.
        int chars = char_width > 0 ? width / char_width : ALERT_TEXT_MIN_CHARS;
        gtk_label_set_wrap(GTK_LABEL(child), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(child), PANGO_WRAP_WORD_CHAR);
        // The lower limit also catches a small or negative width: 108 pixels at 8 give 13, raised
        // to 16.
        gtk_label_set_max_width_chars(GTK_LABEL(child), MAX(chars, ALERT_TEXT_MIN_CHARS));
    }
}

/* Run once the alert knows whether it draws its own title bar. */
static void alert_on_realize(GtkWidget *dialog, gpointer button)
{
    if (gtk_widget_has_css_class(dialog, "csd"))
        return;
    GtkWidget *area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_widget_set_margin_top(area, ALERT_TOP_ROOM);
    // The button row is reached through a button in it, which is why the signal carries one.
    GtkWidget *buttons = gtk_widget_get_parent(GTK_WIDGET(button));
    gtk_widget_set_margin_start(buttons, ALERT_BUTTON_MARGIN);
    gtk_widget_set_margin_end(buttons, ALERT_BUTTON_MARGIN);
    gtk_widget_set_margin_bottom(buttons, ALERT_BUTTON_MARGIN);
    if (GTK_IS_BOX(buttons))
        gtk_box_set_spacing(GTK_BOX(buttons), ALERT_BUTTON_SPACING);
}

// Returns at once with the alert on screen; the answer comes later through callback. Buttons are
// added in order with their index as response id, so the response is already the index the
// callback gets. Without a button list there is a single translated Close button, index 0.
GtkWidget *compat_alert_show(GtkWindow *parent, const char *message, const char *detail,
                             const char *const *buttons, int cancel_index, int default_index,
                             CompatAlertCallback callback, gpointer user_data)
{
    // Passed through "%s" so that a percent sign in the message is shown and not read as a format.
    GtkWidget *dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                               GTK_BUTTONS_NONE, "%s", message ? message : "");
    if (detail && *detail)
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
    static const char *const close_only[] = {N_("Close"), nullptr};
    const char *const *labels = buttons ? buttons : close_only;
    int n = 0;
    GtkWidget *first_button = nullptr;
    for (; labels[n]; n++) {
        // Only the built-in label is translated here, as N_ merely marks it; a caller's labels are
        // shown as given.
        GtkWidget *button =
            gtk_dialog_add_button(GTK_DIALOG(dialog), buttons ? labels[n] : _(labels[n]), n);
        first_button = first_button ? first_button : button;
    }
    int text_width = ALERT_TEXT_WIDTH;
    // Only a mapped parent has a width worth measuring. One 450 pixels wide leaves 450 - 92 = 358
    // for the text; one 1000 wide leaves 908, so the 400 limit holds.
    if (parent && gtk_widget_get_mapped(GTK_WIDGET(parent)))
        text_width = MIN(text_width, gtk_widget_get_width(GTK_WIDGET(parent)) - ALERT_TEXT_INSET);
    alert_limit_width(GTK_MESSAGE_DIALOG(dialog), text_width);
    // Connected before the alert is presented, because presenting realizes it.
    g_signal_connect_after(dialog, "realize", G_CALLBACK(alert_on_realize), first_button);
    // An index outside the buttons, such as -1, sets no default response.
    if (default_index >= 0 && default_index < n)
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), default_index);
    AlertCall *call = g_new0(AlertCall, 1);
    call->callback = callback;
    call->user_data = user_data;
    call->cancel_index = cancel_index;
    call->n_buttons = n;
    /* Escape and the window's close button answer GTK_RESPONSE_DELETE_EVENT,
     * which becomes the cancel index. */
    g_signal_connect(dialog, "response", G_CALLBACK(alert_on_response), call);
    gtk_window_present(GTK_WINDOW(dialog));
    return dialog;
}

/* ---- file dialog ---- */

struct FileCall {
    CompatFilesCallback callback;
    gpointer user_data;
};

// Reports the chosen files, or nullptr when the user cancels, then disposes of the dialog and the
// FileCall.
static void file_on_response(GtkNativeDialog *dialog, int response, gpointer data)
{
    g_autofree FileCall *call = (FileCall *)data;
    g_autoptr(GListModel) files = nullptr;
    if (response == GTK_RESPONSE_ACCEPT)
        files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    // An empty list is turned into nullptr, so the callback has one case to test for "nothing
    // chosen".
    if (files && g_list_model_get_n_items(files) == 0)
        g_clear_object(&files);
    // The list is released when this handler returns: a callback that needs it longer must take
    // its own reference.
    if (call->callback)
        call->callback(files, call->user_data);
    gtk_native_dialog_destroy(dialog);
    // A native dialog is no widget, and destroying it leaves the reference from its creation in
    // place; that one is dropped here.
    g_object_unref(dialog);
}

void compat_save_dialog_beside(GtkWindow *parent, const char *title, const char *name,
                               const char *beside, CompatFilesCallback callback,
                               gpointer user_data)
{
    // For "/tmp/a.txt" the dialog opens in "/tmp"; without beside, the starting folder is left to
    // the chooser.
    g_autofree char *folder_path = beside ? g_path_get_dirname(beside) : nullptr;
    g_autoptr(GFile) folder = folder_path ? g_file_new_for_path(folder_path) : nullptr;
    // Zeroed, so that the fields not set below, such as the filters, count as not given.
    CompatFileRequest request = {};
    request.mode = COMPAT_FILE_SAVE;
    request.title = title;
    request.initial_name = name;
    request.initial_folder = folder;
    compat_file_dialog_show(parent, &request, callback, user_data);
}

// Reads the request before returning and keeps no pointer to the structure, so it can live on the
// caller's stack. The reference to the dialog passes to file_on_response.
void compat_file_dialog_show(GtkWindow *parent, const CompatFileRequest *request,
                             CompatFilesCallback callback, gpointer user_data)
{
    // Opening one file and opening several share this action; only the multiple selection set
    // below differs.
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    if (request->mode == COMPAT_FILE_SAVE)
        action = GTK_FILE_CHOOSER_ACTION_SAVE;
    else if (request->mode == COMPAT_FILE_SELECT_FOLDER)
        action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    GtkFileChooserNative *dialog = gtk_file_chooser_native_new(
        request->title ? request->title : "", parent, action, request->accept_label, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request->mode == COMPAT_FILE_OPEN_MULTIPLE);
    for (GtkFileFilter **filter = request->filters; filter && *filter; filter++)
        gtk_file_chooser_add_filter(chooser, *filter);
    // Chosen after the list is filled, as the current filter should be one of those on offer.
    if (request->default_filter)
        gtk_file_chooser_set_filter(chooser, request->default_filter);
    // A folder that can't be set is no reason to stop: the error is ignored and the dialog still
    // opens.
    if (request->initial_folder)
        gtk_file_chooser_set_current_folder(chooser, request->initial_folder, nullptr);
    if (request->mode == COMPAT_FILE_SAVE && request->initial_name)
        gtk_file_chooser_set_current_name(chooser, request->initial_name);
    FileCall *call = g_new0(FileCall, 1);
    call->callback = callback;
    call->user_data = user_data;
    g_signal_connect(dialog, "response", G_CALLBACK(file_on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The caller owns the result. With no patterns the filter has no rule and matches no file.
GtkFileFilter *compat_file_filter_new(const char *name, const char *const *patterns)
{
    GtkFileFilter *filter = gtk_file_filter_new();
    if (name)
        gtk_file_filter_set_name(filter, name);
    for (const char *const *pattern = patterns; pattern && *pattern; pattern++)
        gtk_file_filter_add_pattern(filter, *pattern);
    return filter;
}

/* ---- colour button ---- */

struct ColorCall {
    CompatColorCallback callback;
    gpointer user_data;
};

// Can run many times for one button, so unlike the dialog handlers it doesn't free its call. The
// colour is on the stack: a callback that keeps it must copy it.
static void color_on_set(GtkColorButton *button, gpointer data)
{
    ColorCall *call = (ColorCall *)data;
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
    if (call->callback)
        call->callback(GTK_WIDGET(button), &rgba, call->user_data);
}

GtkWidget *compat_color_button_new(const GdkRGBA *rgba, CompatColorCallback callback,
                                   gpointer user_data)
{
    GtkWidget *button = rgba ? gtk_color_button_new_with_rgba(rgba) : gtk_color_button_new();
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(button), FALSE);
    gtk_color_button_set_modal(GTK_COLOR_BUTTON(button), TRUE);
    ColorCall *call = g_new0(ColorCall, 1);
    call->callback = callback;
    call->user_data = user_data;
    // The call lives as long as the signal connection, and g_free releases it with the closure.
    // The cast goes through a plain function type because g_free takes one argument and a
    // GClosureNotify two.
    g_signal_connect_data(button, "color-set", G_CALLBACK(color_on_set), call,
                          (GClosureNotify)(void (*)(void))g_free, (GConnectFlags)0);
    return button;
}

// The "color-set" signal reports the user's choices only, so setting a colour here doesn't run the
// callback.
void compat_color_button_set_rgba(GtkWidget *button, const GdkRGBA *rgba)
{
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(button), rgba);
}

/* ---- launching ---- */

static void launch_done(GObject *, GAsyncResult *result, gpointer)
{
    g_autoptr(GError) error = nullptr;
    // A failed launch is only logged for debugging; the caller of compat_launch_uri isn't told.
    if (!g_app_info_launch_default_for_uri_finish(result, &error))
        g_debug("user interaction: could not open a location: %s", error->message);
}

void compat_launch_uri(GtkWindow *parent, const char *uri)
{
    if (!uri || !*uri)
        return;
    g_autoptr(GdkAppLaunchContext) context = nullptr;
    if (parent)
        context = gdk_display_get_app_launch_context(gtk_widget_get_display(GTK_WIDGET(parent)));
    g_app_info_launch_default_for_uri_async(uri, context ? G_APP_LAUNCH_CONTEXT(context) : nullptr,
                                            nullptr, launch_done, nullptr);
}

/* ---- small helpers ---- */

void compat_css_provider_load_string(GtkCssProvider *provider, const char *text)
{
    gtk_css_provider_load_from_data(provider, text, -1);
}

void compat_settings_set_dark(GtkSettings *settings, gboolean dark)
{
    /* Every write reloads the toolkit's theme (about 10 ms), even of the
     * value it has: at start-up the light one usually is. */
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    // Negating both sides compares truth values, so a dark of 2 equals a stored TRUE and causes no
    // write.
    if (!current != !dark)
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

char *compat_files_first_path(GListModel *files)
{
    if (!files || g_list_model_get_n_items(files) == 0)
        return nullptr;
    g_autoptr(GFile) file = (GFile *)g_list_model_get_item(files, 0);
    // The caller frees the path. It is nullptr too when the first file has no local path, not just
    // when the list is empty.
    return g_file_get_path(file);
}

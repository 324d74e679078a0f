/*
 * Builds the window where the user picks how a PDF is optimised, and follows one optimisation from
 * the click to the worker's answer. The window owns the record of its controls, and callbacks find
 * the record again through the window. Replace and Save Copy both end in optimize_apply, which
 * stores the choices, queues the request and locks the dialog. The answer comes back through
 * optimize_dialog_take_result, which finds the dialog by document id and closes it or keeps it
 * with the reason. Closes asked in between are held and carried out after a success.
 */
#include "shell/dialogs/optimize_dialog.h"

#include <gtk/gtk.h>
#include <string.h>

#include "canvas/docview.h"
#include "common/file_identity.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"

namespace {

// Image downsampling and the drop options start off, so the user has to tick them. The preset 1 is
// the Medium entry of preset_drop_down, already chosen for when images is ticked.
constexpr OptimizeOptions PROGRAM_START_OPTIONS = {
    .garbage = 1,
    .compress = 1,
    .object_streams = 1,
    .clean = 1,
    .images = 0,
    .image_preset = 1,
    .subset_fonts = 1,
    .drop_metadata = 0,
    .drop_thumbnails = 0,
    .drop_structure = 0,
    .drop_attachments = 0,
    .drop_javascript = 0,
};

constexpr char DIALOG_KEY[] = "optimize-dialog";
// Widest line of a wrapped note, in characters; it keeps a long text from stretching the window.
constexpr int NOTE_WIDTH_CHARS = 52;

/* The dialog's record: object data of its window, freed with it. The
 * controls follow the fields of OptimizeOptions. */
struct OptimizeDialog {
    AppWindow *app;
    // The id is kept instead of a DocView pointer because the tab can close while the dialog is
    // open; dialog_view looks it up again at each use.
    int32_t doc_id;
    // A plain pointer without a reference: the window owns this record, and a reference back would
    // keep both alive for good.
    GtkWindow *window;
    GtkWidget *garbage, *compress, *object_streams, *clean, *images;
    GtkWidget *image_preset;
    GtkWidget *subset_fonts, *drop_metadata, *drop_thumbnails, *drop_structure,
        *drop_attachments, *drop_javascript;
    /* the options and buttons, insensitive while the worker optimises */
    GtkWidget *options, *buttons, *replace;
    /* shown while the worker optimises */
    GtkWidget *busy, *spinner;
    /* why the last optimisation in place was refused */
    GtkWidget *refusal;
    // Changed only by set_running, so that it agrees with the sensitivity of the controls;
    // hold_close and running_dialog rely on it.
    bool running;
    bool in_place; /* the running optimisation replaces the document's file */
    bool close_after; /* a close came while it ran: the window closes once it is done */
};

/* One check button of the dialog and the option it stands for. */
struct OptionControl {
    // Both fields are pointers to members, so one table serves any dialog and any set of options:
    // dialog->*c.control gives the widget, options.*c.option the value.
    GtkWidget *OptimizeDialog::*control;
    int32_t OptimizeOptions::*option;
};

// optimize_apply reads the check buttons through this table alone, so a new check button needs an
// entry here or its state never reaches the request. The image preset is absent because it is a
// drop-down and is read separately.
constexpr OptionControl check_controls[] = {
    {&OptimizeDialog::garbage, &OptimizeOptions::garbage},
    {&OptimizeDialog::compress, &OptimizeOptions::compress},
    {&OptimizeDialog::object_streams, &OptimizeOptions::object_streams},
    {&OptimizeDialog::clean, &OptimizeOptions::clean},
    {&OptimizeDialog::images, &OptimizeOptions::images},
    {&OptimizeDialog::subset_fonts, &OptimizeOptions::subset_fonts},
    {&OptimizeDialog::drop_metadata, &OptimizeOptions::drop_metadata},
    {&OptimizeDialog::drop_thumbnails, &OptimizeOptions::drop_thumbnails},
    {&OptimizeDialog::drop_structure, &OptimizeOptions::drop_structure},
    {&OptimizeDialog::drop_attachments, &OptimizeOptions::drop_attachments},
    {&OptimizeDialog::drop_javascript, &OptimizeOptions::drop_javascript},
};

// Either kind of unsaved change counts. The request names the file by its path and carries no
// edits, so optimize_dialog_open disables both writing buttons when this is true.
bool view_modified(const DocView *view)
{
    return view->annots_modified || view->forms_modified;
}

/* The dialog of a window while it is still shown, else null. */
OptimizeDialog *live_dialog(GtkWindow *window)
{
    // Windows of other kinds have no data under this key and give null. The visibility test
    // matters for a window that was destroyed while a callback still held a reference: its data is
    // still there, but it must not be acted on.
    auto *dialog = (OptimizeDialog *)g_object_get_data(G_OBJECT(window), DIALOG_KEY);
    return dialog && gtk_widget_get_visible(GTK_WIDGET(window)) ? dialog : nullptr;
}

/* The tab of the dialog's document, when it still has a path. */
DocView *dialog_view(const OptimizeDialog *dialog)
{
    // Null covers both a closed tab and a view without a path, so callers can use view->path
    // without a further test.
    DocView *view = app_view_by_id(dialog->app, dialog->doc_id);
    return view && view->path ? view : nullptr;
}

void optimize_add_note(GtkWidget *box, const char *text)
{
    GtkWidget *note = gtk_label_new(text);
    gtk_widget_set_halign(note, GTK_ALIGN_START);
    // halign places the label at the start of the box, while xalign aligns the wrapped lines
    // inside the label; both are needed for a flush left edge.
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_label_set_wrap(GTK_LABEL(note), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(note), NOTE_WIDTH_CHARS);
    gtk_widget_add_css_class(note, "dim-label");
    gtk_box_append(GTK_BOX(box), note);
}

void optimize_section_heading(GtkWidget *box, const char *title)
{
    GtkWidget *heading = gtk_label_new(nullptr);
    // The title is escaped, so a translation with "&" or "<" cannot break the markup.
    g_autofree char *markup = g_markup_printf_escaped("<b>%s</b>", title);
    gtk_label_set_markup(GTK_LABEL(heading), markup);
    gtk_widget_set_halign(heading, GTK_ALIGN_START);
    gtk_widget_set_margin_top(heading, 6);
    gtk_box_append(GTK_BOX(box), heading);
}

GtkWidget *add_check(GtkWidget *box, const char *label, int32_t active)
{
    GtkWidget *check = gtk_check_button_new_with_label(label);
    gtk_check_button_set_active(GTK_CHECK_BUTTON(check), active != 0);
    gtk_box_append(GTK_BOX(box), check);
    return check;
}

/* While the worker optimises, the dialog shows that it is busy and takes no
 * other choice; the engine's passes cannot be stopped, so nothing offers to
 * cancel them. */
void set_running(OptimizeDialog *dialog, bool running)
{
    // The flag and the widgets change together, in both directions. Options and buttons are
    // switched through their containers, which leaves each child's own sensitivity as it was: a
    // Replace button that was disabled stays so after the run.
    dialog->running = running;
    gtk_widget_set_sensitive(dialog->options, !running);
    gtk_widget_set_sensitive(dialog->buttons, !running);
    // This takes away the close button of the title bar only; a close sent by the window manager
    // can still arrive and is held by on_close_request.
    gtk_window_set_deletable(dialog->window, !running);
    gtk_widget_set_visible(dialog->busy, running);
    if (running) {
        // The reason of an earlier refusal no longer applies once a new attempt starts.
        gtk_widget_set_visible(dialog->refusal, FALSE);
        gtk_spinner_start(GTK_SPINNER(dialog->spinner));
    } else {
        gtk_spinner_stop(GTK_SPINNER(dialog->spinner));
    }
}

/* Reads the controls into optimize_last_options and sends the request for
 * the tab, if it is still there; the dialog then waits for the answer, or
 * closes when the tab has gone. */
void optimize_apply(OptimizeDialog *dialog, const char *output_path)
{
    // The tab is looked up again because it can close while the alert or the file chooser is open.
    DocView *view = dialog_view(dialog);
    if (!view) {
        gtk_window_destroy(dialog->window);
        return;
    }
    // The choices go into the shared options first, so the next dialog starts from them, and the
    // request then takes its own copy of the whole set.
    for (const OptionControl &c : check_controls)
        optimize_last_options.*c.option =
            gtk_check_button_get_active(GTK_CHECK_BUTTON(dialog->*c.control)) ? 1 : 0;
    // The position in the list is the preset itself: 0 high, 1 medium, 2 low.
    optimize_last_options.image_preset =
        (int32_t)gtk_drop_down_get_selected(GTK_DROP_DOWN(dialog->image_preset));
    WorkerRequest *request = worker_request_new(OPTIMIZE, dialog->doc_id);
    request->path = g_strdup(view->path);
    request->optimize = optimize_last_options;
    // A null output path means replacing the file. A chosen path that turns out to be the
    // document's own file becomes null too, so a copy saved over the original is treated as a
    // replacement.
    request->output_path = optimize_output_path(output_path, view->path);
    // Taken from the request, not from the argument, to include that case, and read before the
    // push, after which the request is not touched here.
    dialog->in_place = request->output_path == nullptr;
    app_queue_push(dialog->app, request);
    set_running(dialog, true);
}

/* A running dialog stays until the answer comes, unless its tab has gone
 * (whose answer is dropped). A close asked of it meanwhile (a window manager
 * sends Alt+F4 to the window in front, this one) is the main window's: it
 * is carried out once the file is written. */
bool hold_close(OptimizeDialog *dialog)
{
    // The null test lets callers pass the result of a lookup directly. With the tab gone no answer
    // is to be expected, so the close is let through at once.
    bool waits = dialog && dialog->running && dialog_view(dialog);
    if (waits)
        dialog->close_after = true;
    return waits;
}

// TRUE stops GTK from destroying the window. gtk_window_destroy does not emit this signal, so the
// dialog's own calls to it are not held back.
gboolean on_close_request(GtkWindow *window, gpointer)
{
    return hold_close(live_dialog(window));
}

/* The running dialog of a document (any: doc_id -1) of app, or null. */
OptimizeDialog *running_dialog(const AppWindow *app, int32_t doc_id)
{
    // The list belongs to GTK, but each item comes with a new reference, which g_autoptr drops at
    // the end of every turn. The returned record stays valid because its window, still a toplevel,
    // owns it. With doc_id 7 only the dialog of document 7 matches; with -1 the first running one
    // does.
    GListModel *toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); i++) {
        g_autoptr(GtkWindow) window = (GtkWindow *)g_list_model_get_item(toplevels, i);
        OptimizeDialog *dialog = live_dialog(window);
        if (dialog && dialog->app == app && dialog->running &&
            (doc_id < 0 || dialog->doc_id == doc_id))
            return dialog;
    }
    return nullptr;
}

// The data is the preset drop-down, which is usable only while image downsampling is ticked.
void on_images_toggled(GtkCheckButton *images, gpointer data)
{
    gtk_widget_set_sensitive(GTK_WIDGET(data), gtk_check_button_get_active(images));
}

void on_cancel(GtkButton *, gpointer data)
{
    gtk_window_destroy(GTK_WINDOW(data));
}

/* The answer of the replace alert; data is a reference to the window. */
void on_replace_answer(int response, gpointer data)
{
    // Takes over the reference made in on_replace, so it is dropped on every path, whatever the
    // answer.
    g_autoptr(GtkWindow) window = (GtkWindow *)data;
    // The index of the button in the array of on_replace: Cancel is 0, Replace is 1.
    constexpr int REPLACE = 1;
    // The window can have been destroyed while the alert was open; the reference keeps the object
    // but not the dialog.
    OptimizeDialog *dialog = live_dialog(window);
    if (response == REPLACE && dialog)
        optimize_apply(dialog, nullptr);
}

// Nothing is written here: the click only asks, and on_replace_answer starts the work. The extra
// reference keeps the window object valid until that answer.
void on_replace(GtkButton *, gpointer data)
{
    GtkWindow *window = GTK_WINDOW(data);
    const char *buttons[] = {_("Cancel"), _("Replace"), nullptr};
    compat_alert_show(window, _("Replace the original file?"),
                      _("The optimization cannot be undone: removed content and downsampled "
                        "images are lost for good. To keep the original, save a copy instead."),
                      buttons, 0, 0, on_replace_answer, g_object_ref(window));
}

/* The file chosen for the copy; data is a reference to the window. */
void on_copy_chosen(GListModel *files, gpointer data)
{
    g_autoptr(GtkWindow) window = (GtkWindow *)data;
    g_autofree char *path = compat_files_first_path(files);
    OptimizeDialog *dialog = live_dialog(window);
    // Without a chosen path, or with the dialog gone in the meantime, nothing is sent and the
    // options stay unsaved.
    if (path && dialog)
        optimize_apply(dialog, path);
}

// Asks for the target first; on_copy_chosen sends the request. The view is needed here for the
// suggested name, so a closed tab makes the click do nothing.
void on_save_copy(GtkButton *, gpointer data)
{
    GtkWindow *window = GTK_WINDOW(data);
    OptimizeDialog *dialog = live_dialog(window);
    DocView *view = dialog ? dialog_view(dialog) : nullptr;
    if (!view)
        return;
    g_autofree char *name = optimize_copy_name(view->path);
    compat_save_dialog_beside(window, _("Save optimized copy"), name, view->path, on_copy_chosen,
                              g_object_ref(window));
}

GtkWidget *preset_drop_down(int32_t preset)
{
    // The order is the meaning of image_preset, as optimize_apply stores the selected index
    // unchanged. Entries may be reworded, but not reordered on their own.
    const char *presets[] = {_("High (300 dpi, JPEG 85)"), _("Medium (150 dpi, JPEG 75)"),
                             _("Low (96 dpi, JPEG 60)"), nullptr};
    GtkWidget *drop = gtk_drop_down_new_from_strings(presets);
    // A preset outside 0 to 2 falls back to 1, the medium entry: both -1 and 5 select it.
    gtk_drop_down_set_selected(GTK_DROP_DOWN(drop),
                               preset >= 0 && preset <= 2 ? (guint)preset : 1u);
    gtk_widget_set_halign(drop, GTK_ALIGN_START);
    gtk_widget_set_margin_start(drop, 24);
    return drop;
}

} // namespace

OptimizeOptions optimize_last_options = PROGRAM_START_OPTIONS;

void optimize_defaults_init(void)
{
    optimize_last_options = PROGRAM_START_OPTIONS;
}

char *optimize_copy_name(const char *path)
{
    g_autofree char *base = g_path_get_basename(path ? path : "");
    size_t len = strlen(base);
    // The length test keeps the pointer inside the string for names shorter than four characters.
    // "Report.PDF" has 10 characters, is cut at index 6 and gives "Report-optimized.pdf"; "notes"
    // has no such ending and gives "notes-optimized.pdf".
    if (len >= 4 && g_ascii_strcasecmp(base + len - 4, ".pdf") == 0)
        base[len - 4] = '\0';
    return g_strdup_printf(_("%s-optimized.pdf"), base);
}

gboolean optimize_dialog_hold_close(AppWindow *app)
{
    return hold_close(running_dialog(app, -1));
}

gboolean optimize_dialog_take_result(AppWindow *app, const WorkerResult *result)
{
    // Only a dialog that is still shown and running for this document takes the answer; otherwise
    // the caller has to report it.
    OptimizeDialog *dialog = running_dialog(app, result->doc_id);
    if (!dialog)
        return FALSE;
    // Cleared before any window is closed below: while the flag is set, hold_close would hold the
    // main window's close again.
    set_running(dialog, false);
    /* A close that waited goes ahead once the file is written; a failure is
     * shown instead, the window kept. */
    if (dialog->close_after && !result->error) {
        // The record can be freed together with the window here, so the lines after this use app
        // from the parameter and leave dialog alone.
        gtk_window_destroy(dialog->window);
        if (app->window)
            gtk_window_close(app->window);
        return TRUE;
    }
    // The dialog stays only for a failed replacement whose answer offers saving elsewhere. A
    // success, a failed copy and any other error close it, and FALSE leaves the report to the
    // caller.
    if (!result->error || !result->offer_save_as || !dialog->in_place) {
        gtk_window_destroy(dialog->window);
        return FALSE;
    }
    /* The file refused the new content: the dialog stays to write it into
     * a copy instead. */
    g_autofree char *text = g_strdup_printf(_("Optimization failed: %s"), result->error);
    gtk_label_set_text(GTK_LABEL(dialog->refusal), text);
    gtk_widget_set_visible(dialog->refusal, TRUE);
    // Replacing was just refused, so only Save Copy and Cancel remain. set_running has enabled the
    // row again, but this button's own setting outlasts later runs.
    gtk_widget_set_sensitive(dialog->replace, FALSE);
    return TRUE;
}

char *optimize_output_path(const char *chosen, const char *document_path)
{
    // The empty test comes first, so file_same only sees a real choice. The result is a new string
    // because on_copy_chosen frees its path when it returns.
    if (!chosen || !*chosen || file_same(chosen, document_path))
        return nullptr;
    return g_strdup(chosen);
}

void optimize_dialog_open(AppWindow *app, DocView *view)
{
    if (!view || !view->loaded || !view->path)
        return;
    GtkWindow *window = dialog_window_new(app->window, _("Optimize PDF"));
    gtk_window_set_resizable(window, FALSE);
    // Zeroed memory is the right start: no run in progress, no close waiting.
    OptimizeDialog *dialog = g_new0(OptimizeDialog, 1);
    dialog->app = app;
    dialog->doc_id = view->doc_id;
    dialog->window = window;
    // From here on the window owns the record, and g_free runs when the window is finalized.
    g_object_set_data_full(G_OBJECT(window), DIALOG_KEY, dialog, g_free);

    GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_margin_top(outer, 16);
    gtk_widget_set_margin_end(outer, 16);
    gtk_widget_set_margin_bottom(outer, 16);
    gtk_widget_set_margin_start(outer, 16);
    // The options have a box of their own, so a run can disable them together while the refusal
    // and the busy row in the outer box stay unaffected.
    GtkWidget *box = dialog->options = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_box_append(GTK_BOX(outer), box);

    g_autofree char *name = g_filename_display_basename(view->path);
    int64_t bytes = 0;
    // A size that cannot be read shows as "?" and does not keep the dialog from opening.
    g_autofree char *size = file_size(view->path, &bytes) ? g_format_size((guint64)bytes)
                                                          : g_strdup("?");
    g_autofree char *about = g_strdup_printf(_("%s — %s"), name, size);
    optimize_add_note(box, about);

    const OptimizeOptions &o = optimize_last_options;
    optimize_section_heading(box, _("Cleanup and compression"));
    dialog->garbage = add_check(box, _("Remove unused and duplicate objects"), o.garbage);
    dialog->compress = add_check(box, _("Compress streams"), o.compress);
    dialog->object_streams =
        add_check(box, _("Pack small objects into object streams"), o.object_streams);
    dialog->clean = add_check(box, _("Rewrite page contents in a clean form"), o.clean);
    optimize_section_heading(box, _("Images"));
    dialog->images = add_check(box, _("Downsample and recompress images (lossy)"), o.images);
    dialog->image_preset = preset_drop_down(o.image_preset);
    // Set by hand, because add_check has already set the button before the handler below is
    // connected, and no toggled signal comes for the initial state.
    gtk_widget_set_sensitive(dialog->image_preset, o.images != 0);
    g_signal_connect(dialog->images, "toggled", G_CALLBACK(on_images_toggled),
                     dialog->image_preset);
    gtk_box_append(GTK_BOX(box), dialog->image_preset);
    optimize_section_heading(box, _("Fonts"));
    dialog->subset_fonts =
        add_check(box, _("Keep only the characters used in embedded fonts"), o.subset_fonts);
    optimize_section_heading(box, _("Remove"));
    dialog->drop_metadata = add_check(box, _("XMP metadata"), o.drop_metadata);
    dialog->drop_thumbnails = add_check(box, _("Page thumbnails"), o.drop_thumbnails);
    dialog->drop_structure =
        add_check(box, _("Tag structure (accessibility)"), o.drop_structure);
    dialog->drop_attachments = add_check(box, _("Attached files"), o.drop_attachments);
    dialog->drop_javascript =
        add_check(box, _("JavaScript (including form calculations)"), o.drop_javascript);

    // One reading serves both the note and the two writing buttons, so the explanation appears
    // exactly when they are disabled.
    bool modified = view_modified(view);
    if (modified)
        optimize_add_note(box, _("Save or discard the changes to this document first."));
    // A signature only brings a warning; the buttons stay usable.
    if (view->signature_count > 0)
        optimize_add_note(box, _("This document is signed: the signatures will no longer be "
                                 "valid."));

    dialog->refusal = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(dialog->refusal), 0);
    gtk_label_set_wrap(GTK_LABEL(dialog->refusal), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(dialog->refusal), NOTE_WIDTH_CHARS);
    gtk_widget_add_css_class(dialog->refusal, "error-text");
    gtk_widget_set_visible(dialog->refusal, FALSE);
    gtk_box_append(GTK_BOX(outer), dialog->refusal);

    dialog->busy = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    dialog->spinner = gtk_spinner_new();
    gtk_box_append(GTK_BOX(dialog->busy), dialog->spinner);
    gtk_box_append(GTK_BOX(dialog->busy), gtk_label_new(_("Optimizing...")));
    gtk_widget_set_visible(dialog->busy, FALSE);
    gtk_box_append(GTK_BOX(outer), dialog->busy);

    gtk_box_append(GTK_BOX(outer), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    GtkWidget *row = dialog->buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_widget_set_margin_top(row, 4);
    GtkWidget *cancel = gtk_button_new_with_label(_("Cancel"));
    GtkWidget *replace = dialog->replace = gtk_button_new_with_label(_("Replace Original"));
    GtkWidget *save_copy = gtk_button_new_with_label(_("Save Copy..."));
    gtk_widget_add_css_class(save_copy, "suggested-action");
    gtk_widget_set_sensitive(replace, !modified);
    gtk_widget_set_sensitive(save_copy, !modified);
    // The three handlers get the window and not the record, so they can look the dialog up anew or
    // hand a reference to an asynchronous answer.
    g_signal_connect(cancel, "clicked", G_CALLBACK(on_cancel), window);
    g_signal_connect(replace, "clicked", G_CALLBACK(on_replace), window);
    g_signal_connect(save_copy, "clicked", G_CALLBACK(on_save_copy), window);
    gtk_box_append(GTK_BOX(row), cancel);
    gtk_box_append(GTK_BOX(row), replace);
    gtk_box_append(GTK_BOX(row), save_copy);
    gtk_box_append(GTK_BOX(outer), row);

    g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), nullptr);
    gtk_window_set_child(window, outer);
    gtk_window_present(window);
}

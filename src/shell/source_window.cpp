/*
 * Shows the object source of a PDF in a window of its own, one per document, and sends edited
 * objects back to be written. Opening queues an extraction; its answer fills the buffer and
 * records segments, each following one object's editable lines by two marks. Saving reads the
 * segments, queues the changed ones, and the answer makes the sent texts the new originals.
 * Windows are kept in app->source_windows and looked up by doc_id when an answer arrives, since
 * they may have been closed. The flags loading, modified, close_after_save and prompt_waits decide
 * what closing and the answers do.
 */
#include "shell/source_window.h"

#include "canvas/docview.h"
#include "canvas/modules.h"
#include "canvas/schedule.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/errorbar.h"
#include "shell/menus.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"
#include "shell/protect.h"
#include "shell/save.h"
#include "shell/source_edits.h"
#include "shell/tabs.h"

namespace {

constexpr int DEFAULT_WIDTH = 700, DEFAULT_HEIGHT = 800;
constexpr int SPINNER_SIZE = 32;
constexpr size_t PROGRESS_TEXT_SIZE = 32;
constexpr size_t PROMPT_TEXT_SIZE = 512;
/* How long the Save button says that the edits were written. */
constexpr guint SAVED_SHOWN_MS = 2000;

// The values match the positions of the labels in each prompt's button array, so moving a label
// means changing its number too.
enum { UNSAVED_CANCEL = 0, UNSAVED_DISCARD = 1, UNSAVED_SAVE = 2 };
enum { CLOSE_CANCEL = 0, CLOSE_DONT_SAVE = 1, CLOSE_SAVE = 2 };
enum { EDIT_CANCEL = 0, EDIT_CONTINUE = 1 };
enum { REFUSED_CLOSE = 0, REFUSED_SAVE_COPY = 1 };

/* What an answer that comes later needs to find its window again: the
 * window may be gone by then. */
struct SourceRef {
    AppWindow *app;
    int32_t doc_id;
};

// Every prompt or dialog gets its own ref, and the handler that receives it frees it through
// g_autofree; one ref can't serve two of them.
SourceRef *source_ref_new(AppWindow *app, int32_t doc_id)
{
    SourceRef *ref = g_new0(SourceRef, 1);
    ref->app = app;
    ref->doc_id = doc_id;
    return ref;
}

GtkTextBuffer *buffer_of(SourceWindow *sw)
{
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(sw->view));
}

void show_alert(SourceWindow *sw, const char *message)
{
    compat_alert_show(sw->window, message, nullptr, nullptr, 0, 0, nullptr, nullptr);
}

/* The tab shows the document as it is now: every page is drawn again. */
void refresh_tab(AppWindow *app, int32_t doc_id)
{
    DocView *view = app_view_by_id(app, doc_id);
    if (!view)
        return;
    view->render_gen++;
    docview_evict_surfaces(view, -1, -1);
    docview_invalidate_renders(view);
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

/* The value of a segment as the buffer holds it now: the lines after its
 * head line up to its end mark. */
char *segment_text(GtkTextBuffer *buffer, const SourceSegment &segment)
{
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_mark(buffer, &from, segment.start);
    gtk_text_iter_forward_line(&from);
    gtk_text_buffer_get_iter_at_mark(buffer, &to, segment.end);
    // With no line left between head and end mark the value is an empty string, not null, and
    // still compares with the original as text.
    if (gtk_text_iter_compare(&from, &to) >= 0)
        return g_strdup("");
    return gtk_text_buffer_get_text(buffer, &from, &to, FALSE);
}

// Called by the array for each element it drops. The marks are not released here: they belong to
// the text buffer and go with it.
void segment_clear(gpointer data)
{
    SourceSegment *segment = (SourceSegment *)data;
    g_clear_pointer(&segment->original, g_free);
    g_clear_pointer(&segment->sent, g_free);
}

/* ---- signal handlers of the window's own widgets ---- */

void srcview_on_changed(GtkTextBuffer *, gpointer data)
{
    // Undoing an edit also emits "changed", so modified stays 1 even when the text is back at its
    // original. A save then queues a request with no edits in it.
    SourceWindow *sw = (SourceWindow *)data;
    if (!sw->loading)
        sw->modified = 1;
}

void srcview_on_destroy(GtkWidget *, gpointer data)
{
    // This is where sw is freed, whichever way the window goes, so no caller may use sw after
    // gtk_window_destroy.
    SourceWindow *sw = (SourceWindow *)data;
    // The pending timeout has sw as its data and would otherwise run on freed memory.
    if (sw->saved_timeout)
        g_source_remove(sw->saved_timeout);
    // The array was created without a free function, so removal only forgets the pointer and the
    // delete below stays the single one.
    if (sw->app->source_windows)
        g_ptr_array_remove(sw->app->source_windows, sw);
    g_free(sw->path);
    if (sw->segments)
        g_array_unref(sw->segments);
    delete sw;
}

void srcview_on_close_response(int response, gpointer data)
{
    g_autofree SourceRef *ref = (SourceRef *)data;
    SourceWindow *sw = srcview_find(ref->app, ref->doc_id);
    if (!sw)
        return;
    if (response == CLOSE_SAVE) {
        /* The window stays, insensitive, until the answer says the edits
         * are written: a failure is shown over it. */
        if (srcview_save(sw)) {
            // While this is set, further close requests are refused. srcview_on_saved destroys the
            // window on success and clears the flag on failure.
            sw->close_after_save = 1;
            // Blocks typing after the text was taken for the save: the window is destroyed on
            // success, and a later edit would go with it.
            gtk_widget_set_sensitive(GTK_WIDGET(sw->window), FALSE);
            return;
        }
        // srcview_save fails only when there are no segments, that is, before the source was
        // extracted; there is nothing to send then.
        gtk_window_destroy(sw->window);
    } else if (response == CLOSE_DONT_SAVE) {
        gtk_window_destroy(sw->window);
    }
}

void srcview_ask_save_on_close(SourceWindow *sw)
{
    char message[PROMPT_TEXT_SIZE];
    text_format_capped(message, sizeof message, _("Save changes to the source of \"%s\"?"),
                       path_base_name(sw->path));
    const char *buttons[] = {_("Cancel"), _("Don't save"), _("Save"), nullptr};
    compat_alert_show(sw->window, message, nullptr, buttons, CLOSE_CANCEL, CLOSE_SAVE,
                      srcview_on_close_response, source_ref_new(sw->app, sw->doc_id));
}

// TRUE stops GTK from closing the window, FALSE lets it go on. When the prompt is shown, its
// handler closes the window with gtk_window_destroy, which does not emit "close-request", so the
// question is not asked twice.
gboolean srcview_on_close_request(GtkWindow *, gpointer data)
{
    SourceWindow *sw = (SourceWindow *)data;
    if (sw->close_after_save)
        return TRUE;
    if (!sw->modified)
        return FALSE;
    srcview_ask_save_on_close(sw);
    return TRUE;
}

void srcview_on_edit_confirmed(int response, gpointer data)
{
    g_autofree SourceRef *ref = (SourceRef *)data;
    SourceWindow *sw = srcview_find(ref->app, ref->doc_id);
    if (!sw || response != EDIT_CONTINUE)
        return;
    sw->editing = 1;
    // The view's setting is only the default for text without an "editable" tag, so the lines
    // locked by lock_lines stay read-only after this.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(sw->view), TRUE);
    gtk_widget_set_visible(sw->edit_button, FALSE);
    gtk_widget_set_visible(sw->save_button, TRUE);
    gtk_widget_grab_focus(GTK_WIDGET(sw->view));
}

void srcview_on_edit_clicked(GtkButton *, gpointer data)
{
    SourceWindow *sw = (SourceWindow *)data;
    const char *buttons[] = {_("Cancel"), _("Continue"), nullptr};
    compat_alert_show(sw->window, _("Editing the source can irreversibly corrupt the PDF."),
                      _("A syntax error in an object, or an edit to a reference inconsistent "
                        "with the rest of the document, can make the file unreadable by other "
                        "PDF readers (or by this viewer itself). Are you sure you want to "
                        "continue?"),
                      buttons, EDIT_CANCEL, EDIT_CANCEL, srcview_on_edit_confirmed,
                      source_ref_new(sw->app, sw->doc_id));
}

gboolean srcview_saved_shown(gpointer data)
{
    SourceWindow *sw = (SourceWindow *)data;
    // Returning G_SOURCE_REMOVE ends the timeout, so its id must be forgotten: a kept one would
    // later be passed to g_source_remove for a source that is gone.
    sw->saved_timeout = 0;
    ui_save_button_show_saved(sw->save_button, FALSE);
    return G_SOURCE_REMOVE;
}

/* The Save button says for a moment that the edits are written. */
void srcview_show_saved(SourceWindow *sw)
{
    // A second save restarts the time. With saves confirmed at 0 and 1500 ms the message stays
    // until 3500 ms; the old timeout would have ended it at 2000.
    if (sw->saved_timeout)
        g_source_remove(sw->saved_timeout);
    ui_save_button_show_saved(sw->save_button, TRUE);
    sw->saved_timeout = g_timeout_add(SAVED_SHOWN_MS, srcview_saved_shown, sw);
}

void srcview_on_save_clicked(GtkButton *, gpointer data)
{
    srcview_save((SourceWindow *)data);
}

void srcview_on_unsaved_response(int response, gpointer data)
{
    g_autofree SourceRef *ref = (SourceRef *)data;
    // Looked up again by id, because the tab may have been closed while the prompt was open.
    // Cancel falls through both branches and does nothing.
    DocView *view = app_view_by_id(ref->app, ref->doc_id);
    if (!view)
        return;
    if (response == UNSAVED_SAVE) {
        /* The extraction is queued behind the save. */
        app_save_view(ref->app, view);
        srcview_open(ref->app, view);
    } else if (response == UNSAVED_DISCARD) {
        // The source window is opened for the view that the reopening returns, not for the old
        // pointer, and not at all when it returns null.
        if (DocView *fresh = app_reopen_tab(ref->app, view))
            srcview_open(ref->app, fresh);
    }
}

/* ---- building the window ---- */

GtkWidget *loading_page(SourceWindow *sw)
{
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_widget_set_vexpand(box, TRUE);
    sw->spinner = GTK_SPINNER(gtk_spinner_new());
    gtk_widget_set_size_request(GTK_WIDGET(sw->spinner), SPINNER_SIZE, SPINNER_SIZE);
    gtk_spinner_start(sw->spinner);
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(sw->spinner));
    gtk_box_append(GTK_BOX(box), gtk_label_new(_("Loading source...")));
    // Empty until srcview_on_progress writes the first percentage.
    sw->progress_label = GTK_LABEL(gtk_label_new(""));
    gtk_widget_add_css_class(GTK_WIDGET(sw->progress_label), "dim-label");
    gtk_box_append(GTK_BOX(box), GTK_WIDGET(sw->progress_label));
    return box;
}

/* Inserted text takes the tag that keeps line wrapping from drawing hyphens:
 * in raw object text a drawn hyphen would read as part of the data. */
void on_insert_unhyphenated(GtkTextBuffer *buffer, GtkTextIter *end, char *text, int length,
                            gpointer tag)
{
    // The default handler has already run and left end behind the inserted text, so the start lies
    // that text's length back. length counts bytes while iterators move by characters: "né" is 3
    // bytes but 2 steps.
    GtkTextIter start = *end;
    gtk_text_iter_backward_chars(&start, (int)g_utf8_strlen(text, length));
    gtk_text_buffer_apply_tag(buffer, GTK_TEXT_TAG(tag), &start, end);
}

GtkWidget *editor_page(SourceWindow *sw)
{
    GtkSourceBuffer *buffer = gtk_source_buffer_new(nullptr);
    sw->view = GTK_SOURCE_VIEW(gtk_source_view_new_with_buffer(buffer));
    // The view holds its own reference from here on, so the buffer lives as long as the view uses
    // it.
    g_object_unref(buffer);
    gtk_source_view_set_show_line_numbers(sw->view, TRUE);
    /* Long lines wrap at any character: wrapping at words makes the layout
     * of a line without spaces (a long name or string) search it anew for
     * each wrapped line, at every keystroke, until the window stops
     * answering. */
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(sw->view), GTK_WRAP_CHAR);
    GtkTextTag *unhyphenated = gtk_text_buffer_create_tag(GTK_TEXT_BUFFER(buffer), nullptr,
                                                          "insert-hyphens", FALSE, nullptr);
    // Connected after the default handler, because a tag can only be applied to text that is
    // already in the buffer.
    g_signal_connect_after(buffer, "insert-text", G_CALLBACK(on_insert_unhyphenated),
                           unhyphenated);
    gtk_text_view_set_monospace(GTK_TEXT_VIEW(sw->view), TRUE);
    // Stays read-only until srcview_on_edit_confirmed, even once the source is loaded.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(sw->view), FALSE);
    g_signal_connect(buffer, "changed", G_CALLBACK(srcview_on_changed), sw);
    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), GTK_WIDGET(sw->view));
    gtk_widget_set_hexpand(scrolled, TRUE);
    gtk_widget_set_vexpand(scrolled, TRUE);
    return scrolled;
}

// Reads sw->window and sw->path, so srcview_open has to set both before calling it.
GtkWidget *header_bar(SourceWindow *sw)
{
    GtkWidget *header = gtk_header_bar_new();
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(header), ":minimize,maximize,close");
    g_autofree char *title = g_strdup_printf(_("Source of %s"), path_base_name(sw->path));
    /* The window manager's frame and task list show the window's own title. */
    gtk_window_set_title(sw->window, title);
    GtkWidget *label = gtk_label_new(title);
    gtk_widget_add_css_class(label, "title");
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), label);

    sw->edit_button = gtk_button_new_with_label(_("Edit"));
    // Edit appears once the source is extracted, and Save takes its place once the warning is
    // confirmed.
    gtk_widget_set_visible(sw->edit_button, FALSE);
    g_signal_connect(sw->edit_button, "clicked", G_CALLBACK(srcview_on_edit_clicked), sw);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), sw->edit_button);

    sw->save_button = gtk_button_new_with_label(_("Save"));
    gtk_widget_add_css_class(sw->save_button, "suggested-action");
    gtk_widget_set_visible(sw->save_button, FALSE);
    g_signal_connect(sw->save_button, "clicked", G_CALLBACK(srcview_on_save_clicked), sw);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(header), sw->save_button);
    return header;
}

/* Locks the lines from first up to (not including) end. */
void lock_lines(GtkTextBuffer *buffer, GtkTextTag *tag, int32_t first, int32_t end)
{
    if (end <= first)
        return;
    GtkTextIter from, to;
    gtk_text_buffer_get_iter_at_line(buffer, &from, first);
    // Returns FALSE when the buffer has no such line, as when the range reaches past the last one;
    // the lock then runs to the end of the text.
    if (!gtk_text_buffer_get_iter_at_line(buffer, &to, end))
        gtk_text_buffer_get_end_iter(buffer, &to);
    gtk_text_buffer_apply_tag(buffer, tag, &from, &to);
}

} // namespace

/* ---- opening ---- */

SourceWindow *srcview_find(AppWindow *app, int32_t doc_id)
{
    // The array is null until the first window is opened. The first match is enough, since
    // srcview_open presents an existing window instead of making a second one for the same
    // document.
    for (guint i = 0; app->source_windows && i < app->source_windows->len; i++) {
        SourceWindow *sw = (SourceWindow *)g_ptr_array_index(app->source_windows, i);
        if (sw->doc_id == doc_id)
            return sw;
    }
    return nullptr;
}

void srcview_open(AppWindow *app, DocView *view)
{
    if (SourceWindow *open = srcview_find(app, view->doc_id)) {
        gtk_window_present(open->window);
        return;
    }
    SourceWindow *sw = new SourceWindow{};
    sw->app = app;
    sw->path = g_strdup(view->path);
    sw->doc_id = view->doc_id;
    // Cleared by srcview_on_extracted. Until then progress answers are shown and changes of the
    // buffer don't count as edits.
    sw->loading = 1;

    sw->window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(sw->window, DEFAULT_WIDTH, DEFAULT_HEIGHT);
    gtk_window_set_icon_name(sw->window, "text-x-generic-symbolic");
    // Destruction along with the main window does not pass through "close-request", so this
    // window's own prompt is not shown then; srcview_unsaved lets the main window ask beforehand.
    if (app->window) {
        gtk_window_set_transient_for(sw->window, app->window);
        gtk_window_set_destroy_with_parent(sw->window, TRUE);
    }
    dialog_close_on_escape(sw->window);
    g_signal_connect(sw->window, "close-request", G_CALLBACK(srcview_on_close_request), sw);
    g_signal_connect(sw->window, "destroy", G_CALLBACK(srcview_on_destroy), sw);

    GtkWidget *header = header_bar(sw);
    sw->stack = GTK_STACK(gtk_stack_new());
    // Both pages are built at once, so that sw->view and its buffer exist when the extraction's
    // answer arrives.
    gtk_stack_add_named(sw->stack, loading_page(sw), "loading");
    gtk_stack_add_named(sw->stack, editor_page(sw), "editor");
    gtk_stack_set_visible_child_name(sw->stack, "loading");
    gtk_window_set_child(sw->window, window_wrap_header(sw->window, header,
                                                        GTK_WIDGET(sw->stack)));

    if (!app->source_windows)
        app->source_windows = g_ptr_array_new();
    // The window is registered before the extraction is queued, because the answer finds it
    // through this array.
    g_ptr_array_add(app->source_windows, sw);
    gtk_window_present(sw->window);
    app_queue_push(app, worker_request_new(EXTRACT_SOURCE, view->doc_id));
}

void srcview_open_checked(AppWindow *app)
{
    DocView *view = app_current_view(app);
    if (!view || view->doc_kind != DOC_KIND_PDF)
        return;
    // A form field still being edited is committed first, so that the test of forms_modified below
    // can take it into account.
    forms_commit_edit(view, 1);
    if (!view->annots_modified && !view->forms_modified) {
        srcview_open(app, view);
        return;
    }
    char message[PROMPT_TEXT_SIZE];
    text_format_capped(message, sizeof message,
                       _("You need to save the changes to \"%s\" before opening the source, "
                         "otherwise they will be lost."),
                       path_base_name(view->path));
    const char *buttons[] = {_("Cancel"), _("Discard changes"), _("Save"), nullptr};
    compat_alert_show(app->window, message, nullptr, buttons, UNSAVED_CANCEL, UNSAVED_SAVE,
                      srcview_on_unsaved_response, source_ref_new(app, view->doc_id));
}

/* ---- the worker's answers ---- */

void srcview_on_progress(AppWindow *app, WorkerResult *result)
{
    SourceWindow *sw = srcview_find(app, result->doc_id);
    // Progress that arrives after the window was closed or the text was loaded is dropped.
    if (!sw || !sw->loading)
        return;
    char text[PROGRESS_TEXT_SIZE];
    text_format_capped(text, sizeof text, _("Loading: %d%%"), result->source_percent);
    gtk_label_set_text(sw->progress_label, text);
}

void srcview_on_extracted(AppWindow *app, WorkerResult *result)
{
    SourceWindow *sw = srcview_find(app, result->doc_id);
    if (!sw)
        return;
    sw->loading = 0;
    if (result->error) {
        g_autofree char *message =
            g_strdup_printf(_("Unable to extract the PDF source: %s"), result->error);
        /* Over the main window: the source window goes at once. */
        compat_alert_show(app->window ? app->window : sw->window, message, nullptr, nullptr, 0, 0,
                          nullptr, nullptr);
        gtk_window_destroy(sw->window);
        return;
    }

    GtkTextBuffer *buffer = buffer_of(sw);
    // loading is already 0 here, so without the block srcview_on_changed would count the loaded
    // text as an edit and closing would ask to save it.
    g_signal_handlers_block_by_func(buffer, (gpointer)srcview_on_changed, sw);
    // Keeps the load out of the undo history: otherwise Undo could take it back and empty the
    // window.
    gtk_text_buffer_begin_irreversible_action(buffer);
    gtk_text_buffer_set_text(buffer, result->source_text ? result->source_text : "", -1);
    gtk_text_buffer_end_irreversible_action(buffer);
    g_signal_handlers_unblock_by_func(buffer, (gpointer)srcview_on_changed, sw);

    GtkTextTag *locked = gtk_text_buffer_create_tag(buffer, nullptr, "editable", FALSE, nullptr);
    sw->segments = g_array_sized_new(FALSE, FALSE, sizeof(SourceSegment),
                                     (guint)MAX(result->span_count, 0));
    g_array_set_clear_func(sw->segments, segment_clear);
    for (int32_t i = 0; result->spans && i < result->span_count; i++) {
        const SourceSpan *span = &result->spans[i];
        if (span->read_only) {
            lock_lines(buffer, locked, span->start_line, span->end_line);
            continue;
        }
        GtkTextIter at;
        SourceSegment segment = {};
        segment.objnum = span->objnum;
        gtk_text_buffer_get_iter_at_line(buffer, &at, span->start_line);
        // The start mark has left gravity and the end mark right gravity, so text inserted at
        // either one lands between them. A line added just before the stream line therefore still
        // belongs to the value.
        segment.start = gtk_text_buffer_create_mark(buffer, nullptr, &at, TRUE);
        gtk_text_buffer_get_iter_at_line(buffer, &at, span->stream_line);
        segment.end = gtk_text_buffer_create_mark(buffer, nullptr, &at, FALSE);
        // Read back from the buffer with the same function that push_save uses, so an untouched
        // object compares equal and is not sent.
        segment.original = segment_text(buffer, segment);
        // The array copies the struct and so takes over its original string, which segment_clear
        // frees.
        g_array_append_val(sw->segments, segment);
        /* Only the value is ever sent: the head line, the stream and the
         * "endobj" line stay as they are. */
        lock_lines(buffer, locked, span->start_line, span->start_line + 1);
        lock_lines(buffer, locked, span->stream_line, span->end_line);
    }

    gtk_spinner_stop(sw->spinner);
    gtk_widget_set_visible(sw->edit_button, TRUE);
    gtk_stack_set_visible_child_name(sw->stack, "editor");
    gtk_widget_grab_focus(GTK_WIDGET(sw->view));
}

namespace {

/* Sends the edited objects: into the document's own file, or with output
 * into a separate copy. */
gboolean push_save(SourceWindow *sw, const char *output)
{
    if (!sw->segments)
        return FALSE;
    GtkTextBuffer *buffer = buffer_of(sw);
    guint n = sw->segments->len;
    g_autofree SourceValue *values = g_new0(SourceValue, MAX(n, 1u));
    for (guint i = 0; i < n; i++) {
        SourceSegment &segment = g_array_index(sw->segments, SourceSegment, i);
        // An earlier save whose answer has not come yet may have left a text here; the newest one
        // replaces it.
        g_free(segment.sent);
        segment.sent = segment_text(buffer, segment);
        // These records only borrow the segment's strings. source_edits_changed copies the texts
        // it keeps, so the request does not depend on the window staying open.
        values[i] = {segment.objnum, segment.original, segment.sent};
    }
    WorkerRequest *request = worker_request_new(SAVE_SOURCE, sw->doc_id);
    request->path = g_strdup(sw->path);
    request->allow_rewrite = sw->app->safe_rewrite_on_save_failure;
    request->source_edits = source_edits_changed(values, (int32_t)n, &request->source_edit_count);
    // g_strdup of null gives null, which marks a save into the document's own file.
    // srcview_on_saved tells the two kinds of answer apart by the result's output_path.
    request->output_path = g_strdup(output);
    app_queue_push(sw->app, request);
    return TRUE;
}

/* The file chosen for a copy of the edits; data is the window's reference. */
void on_copy_chosen(GListModel *files, gpointer data)
{
    g_autofree SourceRef *ref = (SourceRef *)data;
    g_autofree char *path = compat_files_first_path(files);
    SourceWindow *sw = srcview_find(ref->app, ref->doc_id);
    // Nothing is sent when the dialog gave no path or the window was closed while it was open.
    if (path && sw)
        push_save(sw, path);
}

/* The answer to a refusal that offers a copy. */
void on_refusal_answer(int response, gpointer data)
{
    g_autofree SourceRef *ref = (SourceRef *)data;
    SourceWindow *sw = srcview_find(ref->app, ref->doc_id);
    if (response != REFUSED_SAVE_COPY || !sw)
        return;
    g_autofree char *name = protect_suggested_name(sw->path, _("-edited"));
    // The dialog needs a new ref, because the one received here is freed on return.
    compat_save_dialog_beside(sw->window, _("Save edited copy"), name, sw->path,
                              on_copy_chosen, source_ref_new(sw->app, sw->doc_id));
}

/* The answer to a copy of the edits: the document's own file did not take
 * them, so the window still holds edits of its own. */
void copy_saved(SourceWindow *sw, const WorkerResult *result)
{
    // The sent texts are dropped instead of becoming the originals, so the next save into the
    // document's own file sends these edits again. For the same reason modified is left as it is.
    for (guint i = 0; sw->segments && i < sw->segments->len; i++)
        g_clear_pointer(&g_array_index(sw->segments, SourceSegment, i).sent, g_free);
    if (result->error) {
        g_autofree char *message =
            g_strdup_printf(_("Unable to save the PDF source: %s"), result->error);
        show_alert(sw, message);
        return;
    }
    g_autofree char *detail = g_strdup_printf(_("Copy written to:\n%s"), result->output_path);
    compat_alert_show(sw->window, _("The edits were saved to a copy"), detail, nullptr, 0, 0,
                      nullptr, nullptr);
}

/* The line of the view, from 1, of line (from 1) of the refused object's
 * text, which starts on the line after its "obj" line; 0 when unknown. */
int32_t refused_view_line(SourceWindow *sw, int32_t objnum, int32_t line)
{
    for (guint i = 0; line > 0 && sw->segments && i < sw->segments->len; i++) {
        const SourceSegment &segment = g_array_index(sw->segments, SourceSegment, i);
        if (segment.objnum != objnum)
            continue;
        GtkTextIter start;
        gtk_text_buffer_get_iter_at_mark(gtk_text_mark_get_buffer(segment.start), &start,
                                         segment.start);
        return gtk_text_iter_get_line(&start) + 1 + line;
    }
    return 0;
}

} // namespace

// TRUE means only that the request was queued; whether the edits were written is known when
// srcview_on_saved runs.
gboolean srcview_save(SourceWindow *sw)
{
    return push_save(sw, nullptr);
}

void srcview_on_saved(AppWindow *app, WorkerResult *result)
{
    SourceWindow *sw = srcview_find(app, result->doc_id);
    // The answer to a copy ends here: the tab is not redrawn, and the flags for closing and for a
    // waiting prompt stay as they are.
    if (result->output_path) {
        if (sw)
            copy_saved(sw, result);
        return;
    }
    g_autofree char *message = nullptr;
    // The message is as precise as the answer allows: object and line, the object alone when
    // bad_objnum is 0 or more, or neither. Without a window there are no marks to compute a line
    // from, so line is 0.
    int32_t line = sw ? refused_view_line(sw, result->bad_objnum, result->bad_line) : 0;
    if (result->error && line > 0)
        message = g_strdup_printf(_("Unable to save the PDF source (object %d, line %d): %s"),
                                  result->bad_objnum, line, result->error);
    else if (result->error)
        message = result->bad_objnum >= 0
                      ? g_strdup_printf(_("Unable to save the PDF source (object %d): %s"),
                                        result->bad_objnum, result->error)
                      : g_strdup_printf(_("Unable to save the PDF source: %s"), result->error);
    // Done before the window is looked at, because the file has changed even if the source window
    // is already gone.
    if (!result->error)
        refresh_tab(app, result->doc_id);

    if (!sw) {
        /* Its window was closed without waiting: the main window tells. */
        if (message)
            app_show_doc_error(app, result->doc_id, message);
        return;
    }
    // Copied out first, because gtk_window_destroy below frees sw while the last step still needs
    // the value. Clearing it keeps a later save from answering the same prompt again.
    int32_t prompt_waits = sw->prompt_waits;
    sw->prompt_waits = 0;
    if (message) {
        // After a failure the window is usable again: modified is still set, so closing it asks
        // once more.
        sw->close_after_save = 0;
        gtk_widget_set_sensitive(GTK_WIDGET(sw->window), TRUE);
        const char *offer[] = {_("Close"), _("Save Copy..."), nullptr};
        /* A file that refused the edits leaves a copy to take them. */
        compat_alert_show(sw->window, message, nullptr,
                          result->offer_save_as ? offer : nullptr, REFUSED_CLOSE,
                          REFUSED_SAVE_COPY, on_refusal_answer,
                          source_ref_new(sw->app, sw->doc_id));
    } else {
        sw->modified = 0;
        /* What the save sent is now what the document holds. */
        for (guint i = 0; sw->segments && i < sw->segments->len; i++) {
            SourceSegment &segment = g_array_index(sw->segments, SourceSegment, i);
            if (segment.sent) {
                // g_steal_pointer leaves sent null, so the string has one owner and segment_clear
                // frees it once.
                g_free(segment.original);
                segment.original = g_steal_pointer(&segment.sent);
            }
        }
        if (sw->close_after_save)
            gtk_window_destroy(sw->window);
        else
            srcview_show_saved(sw);
    }
    // Works from local values only, since sw may have been destroyed just above.
    if (prompt_waits)
        tabs_on_save_result(app, result->doc_id, message == nullptr);
}

/* ---- the main window's prompts ---- */

gboolean srcview_unsaved(AppWindow *app, int32_t doc_id)
{
    SourceWindow *sw = srcview_find(app, doc_id);
    return sw && sw->modified;
}

gboolean srcview_save_for_prompt(AppWindow *app, int32_t doc_id)
{
    // FALSE tells the prompt that nothing was queued, so no answer will follow. After TRUE,
    // prompt_waits makes srcview_on_saved report the outcome through tabs_on_save_result, if the
    // window is still there.
    SourceWindow *sw = srcview_find(app, doc_id);
    if (!sw || !sw->modified || !srcview_save(sw))
        return FALSE;
    sw->close_after_save = 1;
    sw->prompt_waits = 1;
    gtk_widget_set_sensitive(GTK_WIDGET(sw->window), FALSE);
    return TRUE;
}

void srcview_discard(AppWindow *app, int32_t doc_id)
{
    // gtk_window_destroy skips "close-request", so the edits are dropped without another question.
    if (SourceWindow *sw = srcview_find(app, doc_id))
        gtk_window_destroy(sw->window);
}

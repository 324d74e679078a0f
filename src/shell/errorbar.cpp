/*
 * Keeps at most one message per owner, a document id or ERRORBAR_WINDOW, and shows the current
 * tab's and the window's together in one bar. Changes go through store or forget, then
 * errorbar_refresh, which brings the label, the two buttons and the bar in line with what is
 * stored. The offers to remove side files or put a file back hang on a stored message, and storing
 * a new text drops them, so an offer has to be made after its text.
 */
#include "shell/errorbar.h"

#include <gtk/gtk.h>

#include "canvas/docview.h"
#include "shell/app.h"
#include "shell/dispatch.h"

// Run by the array on removal and when the array itself is freed, so a message owns its text and
// its sides list.
static void error_message_free(gpointer data)
{
    auto *message = (ErrorMessage *)data;
    g_free(message->text);
    g_strfreev(message->sides);
    g_free(message);
}

static ErrorMessage *message_of(const AppWindow *app, int32_t doc_id)
{
    // The array is created by the first store; until then the loop ends at once and no owner has a
    // message.
    for (guint i = 0; app->error_messages && i < app->error_messages->len; i++) {
        auto *message = (ErrorMessage *)g_ptr_array_index(app->error_messages, i);
        if (message->doc_id == doc_id)
            return message;
    }
    return nullptr;
}

const ErrorMessage *errorbar_message(const AppWindow *app, int32_t doc_id)
{
    return message_of(app, doc_id);
}

/* Sets the message of one owner, replacing the one it had. */
static void store(AppWindow *app, int32_t doc_id, const char *text, ErrorOrigin origin)
{
    ErrorMessage *message = message_of(app, doc_id);
    if (!message) {
        if (!app->error_messages)
            app->error_messages = g_ptr_array_new_with_free_func(error_message_free);
        message = g_new0(ErrorMessage, 1);
        message->doc_id = doc_id;
        g_ptr_array_add(app->error_messages, message);
    }
    g_free(message->text);
    message->text = g_strdup(text);
    message->origin = origin;
    // Offers belong to the text they came with: left in place, they would show their buttons
    // beside an unrelated error.
    g_clear_pointer(&message->sides, g_strfreev);
    message->put_back = false;
}

// Removal frees the message, so a pointer to it must not be used afterwards. An owner without a
// message is left alone.
static void forget(AppWindow *app, int32_t doc_id)
{
    if (ErrorMessage *message = message_of(app, doc_id))
        g_ptr_array_remove(app->error_messages, message);
}

/* The messages the bar shows: the current tab's, then the window's (either
 * may be nullptr). */
static void shown_messages(AppWindow *app, ErrorMessage *parts[2])
{
    DocView *view = app_current_view(app);
    parts[0] = view ? message_of(app, view->doc_id) : nullptr;
    parts[1] = message_of(app, ERRORBAR_WINDOW);
}

char *errorbar_text(AppWindow *app)
{
    GString *text = g_string_new(nullptr);
    ErrorMessage *parts[2];
    shown_messages(app, parts);
    for (const ErrorMessage *part : parts) {
        if (!part)
            continue;
        // The newline only goes between two parts: "A" and "B" give "A\nB", while a window message
        // alone gives "B".
        if (text->len > 0)
            g_string_append_c(text, '\n');
        g_string_append(text, part->text);
    }
    // Hands the buffer to the caller to free; with no message it is an empty string, not nullptr,
    // which errorbar_refresh relies on.
    return g_string_free(text, FALSE);
}

/* The message shown that names side files: the current tab's first. */
static ErrorMessage *message_with_sides(AppWindow *app)
{
    ErrorMessage *parts[2];
    shown_messages(app, parts);
    for (ErrorMessage *part : parts) {
        if (part && part->sides)
            return part;
    }
    return nullptr;
}

/* The current tab's message when it offers to put its file back. */
static ErrorMessage *message_with_put_back(AppWindow *app)
{
    ErrorMessage *parts[2];
    shown_messages(app, parts);
    return parts[0] && parts[0]->put_back ? parts[0] : nullptr;
}

void errorbar_refresh(AppWindow *app)
{
    g_autofree char *text = errorbar_text(app);
    // With nothing to say the label keeps its former text, as the bar is hidden below.
    if (app->error_label && *text)
        gtk_label_set_text(GTK_LABEL(app->error_label), text);
    if (app->error_remove)
        gtk_widget_set_visible(app->error_remove, message_with_sides(app) != nullptr);
    if (app->error_put_back)
        gtk_widget_set_visible(app->error_put_back, message_with_put_back(app) != nullptr);
    if (app->error_bar)
        gtk_widget_set_visible(app->error_bar, *text != '\0');
}

void app_show_error(AppWindow *app, const char *text)
{
    store(app, ERRORBAR_WINDOW, text, ERROR_OTHER);
    errorbar_refresh(app);
}

void app_hide_error(AppWindow *app)
{
    forget(app, ERRORBAR_WINDOW);
    errorbar_refresh(app);
}

void app_show_doc_error(AppWindow *app, int32_t doc_id, const char *text, ErrorOrigin origin)
{
    // A document without a tab could never be the current one, so its error goes to the window's
    // message, replacing the one there.
    store(app, app_view_by_id(app, doc_id) ? doc_id : ERRORBAR_WINDOW, text, origin);
    errorbar_refresh(app);
}

void errorbar_offer_side_removal(AppWindow *app, int32_t doc_id, const char *const *sides)
{
    // Picks the owner as app_show_doc_error does, so that the offer lands on the message just
    // stored.
    ErrorMessage *message = message_of(app, app_view_by_id(app, doc_id) ? doc_id : ERRORBAR_WINDOW);
    if (!message || !sides || !*sides)
        return;
    g_strfreev(message->sides);
    // The message keeps its own copy; the caller's list stays the caller's.
    message->sides = g_strdupv((char **)sides);
    errorbar_refresh(app);
}

void errorbar_remove_sides(AppWindow *app)
{
    ErrorMessage *message = message_with_sides(app);
    if (!message)
        return;
    int32_t owner = message->doc_id;
    // Taken out of the message first, so the list outlives store or forget and is freed on return.
    g_auto(GStrv) sides = g_steal_pointer(&message->sides);
    g_autofree char *kept = dispatch_remove_left_files(sides);
    // What could not be removed replaces the notice, without a further offer; otherwise the notice
    // goes.
    if (kept)
        store(app, owner, kept, ERROR_OTHER);
    else
        forget(app, owner);
    errorbar_refresh(app);
}

void errorbar_offer_put_back(AppWindow *app, int32_t doc_id)
{
    // Unlike side removal, this has no fallback to the window: putting back needs the path of an
    // open view.
    ErrorMessage *message = app_view_by_id(app, doc_id) ? message_of(app, doc_id) : nullptr;
    if (!message)
        return;
    message->put_back = true;
    errorbar_refresh(app);
}

void errorbar_put_back(AppWindow *app)
{
    ErrorMessage *message = message_with_put_back(app);
    DocView *view = message ? app_view_by_id(app, message->doc_id) : nullptr;
    if (!view)
        return;
    WorkerRequest *request = worker_request_new(OPEN, view->doc_id);
    request->path = g_strdup(view->path);
    request->cut_back = 1;
    app_queue_push(app, request);
    // Frees message, so the id comes from the view.
    forget(app, view->doc_id);
    errorbar_refresh(app);
}

void app_hide_doc_error(AppWindow *app, int32_t doc_id)
{
    forget(app, doc_id);
    errorbar_refresh(app);
}

void app_hide_doc_error_from(AppWindow *app, int32_t doc_id, ErrorOrigin origin)
{
    const ErrorMessage *message = message_of(app, doc_id);
    // A message stored since by another origin has replaced the expected one and stays.
    if (message && message->origin == origin)
        app_hide_doc_error(app, doc_id);
}

// Drops just the messages on show; those of other tabs appear when their tab is current and the
// bar is refreshed.
void errorbar_dismiss(AppWindow *app)
{
    if (DocView *view = app_current_view(app))
        forget(app, view->doc_id);
    forget(app, ERRORBAR_WINDOW);
    errorbar_refresh(app);
}

void errorbar_free(AppWindow *app)
{
    g_clear_pointer(&app->error_messages, g_ptr_array_unref);
}

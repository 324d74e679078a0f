/*
 * Writes the status label's text for single opens, batches of opens and searches, and counts a
 * batch's finished opens. The state is kept in AppWindow: batch_total above 1 marks a running
 * batch, batch_done counts its finished opens, and loading_doc_id is the document waited for, or
 * -1. Progress calls only rewrite the text, while app_open_progress_step advances the count and,
 * after the last open, clears the batch and hides the label.
 */
#include "shell/loading.h"

#include <gtk/gtk.h>

#include "common/text.h"
#include "shell/app.h"

void loading_show(AppWindow *app, const char *text)
{
    if (!app->loading_label)
        return;
    gtk_label_set_text(GTK_LABEL(app->loading_label), text);
    gtk_widget_set_visible(app->loading_label, TRUE);
}

namespace {

/* A document's place in the batch counted from 1; one not listed is taken
 * for the next to finish. */
int32_t batch_position(const AppWindow *app, int32_t doc_id)
{
    for (guint i = 0; app->batch_doc_ids && i < app->batch_doc_ids->len; i++) {
        if (g_array_index(app->batch_doc_ids, int32_t, i) == doc_id)
            return (int32_t)i + 1;
    }
    // The cap keeps the position within the total: with 3 of 3 done it gives 3, not 4.
    return MIN(app->batch_done + 1, app->batch_total);
}

/* Nothing loads any more. */
void loading_stop(AppWindow *app)
{
    loading_hide(app);
    app->loading_doc_id = -1;
}

} // namespace

void loading_hide(AppWindow *app)
{
    if (app->loading_label)
        gtk_widget_set_visible(app->loading_label, FALSE);
}

void app_open_progress_step(AppWindow *app, int32_t doc_id)
{
    if (app->batch_total > 1) {
        // In a batch of 3, the first step makes the count 1 and shows "2 of 3"; the third makes it
        // 3, which resets the batch so that later opens count as single ones.
        app->batch_done++;
        if (app->batch_done < app->batch_total) {
            char text[LOADING_TEXT_SIZE];
            g_snprintf(text, sizeof text, _("Opening PDF %d of %d - Loading 0%%"),
                       app->batch_done + 1, app->batch_total);
            loading_show(app, text);
            return;
        }
        app->batch_total = 0;
        app->batch_done = 0;
        if (app->batch_doc_ids)
            g_array_set_size(app->batch_doc_ids, 0);
        loading_stop(app);
        return;
    }
    if (app->loading_doc_id == -1 || app->loading_doc_id == doc_id)
        loading_stop(app);
}

void loading_show_open_progress(AppWindow *app, int32_t doc_id, int32_t percent)
{
    char text[LOADING_TEXT_SIZE];
    if (app->batch_total > 1) {
        g_snprintf(text, sizeof text, _("Opening PDF %d of %d - Loading %d%%"),
                   batch_position(app, doc_id), app->batch_total, percent);
    } else if (app->loading_doc_id == doc_id || app->loading_doc_id == -1) {
        g_snprintf(text, sizeof text, _("Loading %d%%"), percent);
    } else {
        return;
    }
    loading_show(app, text);
}

void loading_show_search(AppWindow *app, int32_t percent, int32_t pages_done,
                         int32_t page_total)
{
    char text[SEARCH_TEXT_SIZE];
    g_snprintf(text, sizeof text, _("Searching %d%% (%d/%d)"), percent, pages_done, page_total);
    loading_show(app, text);
}

void loading_forget(AppWindow *app, int32_t doc_id)
{
    // During a batch the label belongs to the whole batch, so closing one tab must not hide it.
    if (app->loading_doc_id == doc_id && app->batch_total <= 1)
        loading_stop(app);
}

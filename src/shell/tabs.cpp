/*
 * Opens, switches and closes document tabs, keeping three orders in step: the list app->tabs, the
 * notebook's pages and the slots in the tab box. A position in the list serves as the page number,
 * so the order of steps matters wherever a tab is added or removed. Opening builds the widgets and
 * then queues an OPEN request; closing aborts the document's work, queues CLOSE and frees the
 * view. When changes are unsaved, a prompt's answer starts the saves and notes the document ids in
 * a CloseWait record, and tabs_on_save_result later uses that record to finish the close or to
 * leave things open.
 */
#include "shell/tabs.h"

#include <string.h>

#include "canvas/canvas_bg.h"
#include "canvas/docview.h"
#include "canvas/docview_take.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/page_canvas.h"
#include "canvas/pointer.h"
#include "canvas/undercover.h"
#include "common/file_identity.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/errorbar.h"
#include "shell/findbar.h"
#include "shell/loading.h"
#include "shell/menus.h"
#include "canvas/modules.h"
#include "shell/outline.h"
#include "shell/platform/gtk_compat.h"
#include "shell/platform/platform.h"
#include "shell/save.h"
#include "shell/source_window.h"
#include "shell/tab_menu.h"
#include "shell/tab_strip.h"
#include "shell/tabdrag.h"
#include "shell/undercover_switch.h"
#include "shell/welcome.h"
#include "shell/widgets/tab_slot.h"
#include "shell/widgets/tab_title.h"
#include "shell/window.h"
#include "worker/worker.h"

constexpr size_t COUNT_TEXT_SIZE = 256;
constexpr int CHIP_GAP = 2;

/* ---- pure logic ---- */

char *tabs_window_title(const char *path, const char *version)
{
    if (path && *path)
        return g_strdup_printf("%s - Quorvelline [%s]", path_base_name(path), version);
    return g_strdup_printf("Quorvelline [%s]", version);
}

void tabs_loading_text(char *buf, size_t size, int32_t batch_total, int32_t batch_done)
{
    // Only a batch of two or more is counted. With a total of 3 and 0 done the text says 1 of 3,
    // and with 3 done MIN keeps it at 3 of 3. The plain text is copied as it is, so its percent
    // sign is single, while the formatted one needs two.
    if (batch_total < 2)
        text_copy_capped(buf, size, _("Loading 0%"));
    else
        text_format_capped(buf, size, _("Opening PDF %d of %d - Loading 0%%"),
                      MIN(batch_done + 1, batch_total), batch_total);
}

void close_prompt_for_tab(ClosePrompt *prompt, const char *path, int32_t watermark)
{
    text_format_capped(prompt->message, sizeof prompt->message, _("Save changes to \"%s\"?"),
                  path_base_name(path));
    // detail is an owned copy, while accept points to translated text that is not owned;
    // close_prompt_clear therefore frees detail alone.
    prompt->detail = watermark ? g_strdup(save_watermark_notice()) : nullptr;
    prompt->accept = _("Save");
}

void close_prompt_for_window(ClosePrompt *prompt, const char *const *paths, guint count,
                             int32_t any_watermark)
{
    GString *detail = g_string_new(nullptr);
    // A single document is named in the message itself; several are counted there and listed by
    // name in the detail, one on each line.
    if (count == 1) {
        text_format_capped(prompt->message, sizeof prompt->message,
                      _("Save changes to \"%s\" before closing?"), path_base_name(paths[0]));
        prompt->accept = _("Save");
    } else {
        char count_text[COUNT_TEXT_SIZE];
        text_format_capped(count_text, sizeof count_text, _("%u documents have unsaved changes"),
                      count);
        text_copy_capped(prompt->message, sizeof prompt->message, count_text);
        for (guint i = 0; i < count; i++) {
            if (i > 0)
                g_string_append_c(detail, '\n');
            g_string_append(detail, path_base_name(paths[i]));
        }
        prompt->accept = _("Save all");
    }
    if (any_watermark) {
        if (detail->len > 0)
            g_string_append(detail, "\n\n");
        g_string_append(detail, save_watermark_notice());
    }
    // Two files a.pdf and b.pdf with a watermark give both names on their own lines, an empty line
    // and the notice. One file without a watermark leaves the text empty, and detail becomes
    // nullptr instead of an empty string.
    if (detail->len > 0) {
        prompt->detail = g_string_free(detail, FALSE);
    } else {
        g_string_free(detail, TRUE);
        prompt->detail = nullptr;
    }
}

void close_prompt_clear(ClosePrompt *prompt)
{
    g_clear_pointer(&prompt->detail, g_free);
}

// The two lists are independent: tab_ids are tabs that close on their own save, window_ids the
// saves a held window still waits for. One document may stand in both.
void close_wait_init(CloseWait *wait)
{
    wait->tab_ids = g_array_new(FALSE, FALSE, sizeof(int32_t));
    wait->window_ids = g_array_new(FALSE, FALSE, sizeof(int32_t));
    wait->window_held = 0;
    wait->window_quit = 0;
}

// Leaves both arrays null, so the record needs close_wait_init before the other functions can use
// it again.
void close_wait_clear(CloseWait *wait)
{
    g_clear_pointer(&wait->tab_ids, g_array_unref);
    g_clear_pointer(&wait->window_ids, g_array_unref);
    wait->window_held = 0;
    wait->window_quit = 0;
}

gboolean close_wait_idle(const CloseWait *wait)
{
    // window_ids needs no look of its own, because it holds entries only while window_held is set.
    return wait->tab_ids->len == 0 && !wait->window_held;
}

/* Removes doc_id from ids; TRUE when it was there. */
static gboolean ids_remove(GArray *ids, int32_t doc_id)
{
    for (guint i = 0; i < ids->len; i++) {
        if (g_array_index(ids, int32_t, i) == doc_id) {
            g_array_remove_index(ids, i);
            // Stopping at the first match is enough, since ids_add_once lets no id in twice.
            return TRUE;
        }
    }
    return FALSE;
}

// A second entry for the same id would outlast the one save result that removes it, and the wait
// would not end.
static void ids_add_once(GArray *ids, int32_t doc_id)
{
    for (guint i = 0; i < ids->len; i++) {
        if (g_array_index(ids, int32_t, i) == doc_id)
            return;
    }
    g_array_append_val(ids, doc_id);
}

void close_wait_hold_tab(CloseWait *wait, int32_t doc_id)
{
    ids_add_once(wait->tab_ids, doc_id);
}

void close_wait_hold_window(CloseWait *wait, const int32_t *doc_ids, guint count, int32_t quit)
{
    for (guint i = 0; i < count; i++)
        ids_add_once(wait->window_ids, doc_ids[i]);
    // With nothing to wait for, no save result would come to end the hold, so none is begun.
    if (wait->window_ids->len == 0)
        return;
    wait->window_held = 1;
    // A wish to quit sticks: a later hold without it does not turn the quit back into a plain
    // close of the window.
    wait->window_quit = wait->window_quit || quit;
}

gboolean close_wait_window_held(const CloseWait *wait)
{
    return wait->window_held;
}

static void window_release(CloseWait *wait)
{
    g_array_set_size(wait->window_ids, 0);
    wait->window_held = 0;
    wait->window_quit = 0;
}

/* The last save of a held window succeeded: the hold ends. */
static int32_t window_finish(CloseWait *wait)
{
    // The quit flag is read first because window_release resets it.
    int32_t action = CLOSE_WAIT_FINISH_WINDOW | (wait->window_quit ? CLOSE_WAIT_QUIT : 0);
    window_release(wait);
    return action;
}

int32_t close_wait_on_save(CloseWait *wait, int32_t doc_id, gboolean success)
{
    int32_t action = CLOSE_WAIT_NOTHING;
    // The tab's wait ends with either result, but only a success closes the tab; after a failure
    // it stays open with its changes.
    if (ids_remove(wait->tab_ids, doc_id) && success)
        action |= CLOSE_WAIT_CLOSE_TAB;
    // For a window waiting on 4 and 7, a success for 4 only shortens the list, and a success for 7
    // then finishes the window. A failure of either drops the whole hold, so a later success of
    // the other closes nothing.
    if (wait->window_held && ids_remove(wait->window_ids, doc_id)) {
        if (!success) {
            window_release(wait);
            action |= CLOSE_WAIT_WINDOW_FAILED;
        } else if (wait->window_ids->len == 0) {
            action |= window_finish(wait);
        }
    }
    return action;
}

int32_t close_wait_on_tab_closed(CloseWait *wait, int32_t doc_id)
{
    ids_remove(wait->tab_ids, doc_id);
    // A closed tab no longer has to be saved. If it was the last one the window waited for, the
    // window finishes as it would after a successful save.
    if (wait->window_held && ids_remove(wait->window_ids, doc_id) && wait->window_ids->len == 0)
        return window_finish(wait);
    return CLOSE_WAIT_NOTHING;
}

/* ---- the application's wait record ---- */

static CloseWait *app_close_wait(AppWindow *app)
{
    // Made on first use, so a null pointer means that nothing waits, and callers can skip the
    // whole matter.
    if (!app->close_wait) {
        app->close_wait = g_new0(CloseWait, 1);
        close_wait_init(app->close_wait);
    }
    return app->close_wait;
}

/* Drops the record once nothing waits. */
static void app_close_wait_trim(AppWindow *app)
{
    if (app->close_wait && close_wait_idle(app->close_wait)) {
        // Clearing frees the arrays only; the record itself was allocated separately and goes in
        // the next step.
        close_wait_clear(app->close_wait);
        g_clear_pointer(&app->close_wait, g_free);
    }
}

/* ---- saving for a prompt ---- */

static gboolean view_modified(const DocView *view)
{
    return view->annots_modified || view->forms_modified;
}

/* Unsaved anywhere: in the tab, or in the document's source window. */
static gboolean tab_unsaved(AppWindow *app, const DocView *view)
{
    return view_modified(view) || srcview_unsaved(app, view->doc_id);
}

static TabSaveStart tabs_save_default(AppWindow *app, DocView *view)
{
    return app_save_view(app, view) ? TAB_SAVE_QUEUED : TAB_SAVE_NOTHING;
}

static TabSaveFn tabs_save_fn = tabs_save_default;

void tabs_set_save_fn(TabSaveFn fn)
{
    // Passing nullptr brings back the default, so the pointer can be called without a check.
    tabs_save_fn = fn ? fn : tabs_save_default;
}

/* The saves a prompt's "Save" asks of a tab: its own changes and the edits
 * of its source window. */
static TabSaveStart tab_save_for_prompt(AppWindow *app, DocView *view)
{
    TabSaveStart start = TAB_SAVE_NOTHING;
    // Both saves are asked for, and one of them being queued is enough to make the caller wait.
    if (srcview_save_for_prompt(app, view->doc_id))
        start = TAB_SAVE_QUEUED;
    // The tab's own save is skipped when only its source window has edits.
    if (view_modified(view) && tabs_save_fn(app, view) == TAB_SAVE_QUEUED)
        start = TAB_SAVE_QUEUED;
    return start;
}

/* ---- the window title, the loading label, the chips ---- */

void app_show_loading(AppWindow *app, int32_t doc_id)
{
    app->loading_doc_id = doc_id;
    char text[LOADING_TEXT_SIZE];
    tabs_loading_text(text, sizeof text, app->batch_total, app->batch_done);
    loading_show(app, text);
}

void app_update_title(AppWindow *app)
{
    if (!app->window)
        return;
    DocView *view = app_current_view(app);
    // Without a current tab the title shows just the program and its version.
    g_autofree char *title = tabs_window_title(view ? view->path : nullptr, app_version_string());
    gtk_window_set_title(app->window, title);
}

void app_refresh_title(AppWindow *app)
{
    if (app->window)
        app_update_title(app);
}

void tabbar_mark_selected(AppWindow *app, int index)
{
    // While this is set, tabbar_on_chip_pressed ignores presses, so marking the chips cannot start
    // another switch.
    app->chip_select_busy = 1;
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (!view->tab_chip)
            continue;
        // An index of -1 matches no chip and so takes the mark off all of them.
        if ((int)i == index)
            gtk_widget_add_css_class(view->tab_chip, "selected");
        else
            gtk_widget_remove_css_class(view->tab_chip, "selected");
    }
    app->chip_select_busy = 0;
    if (app->window)
        app_update_title(app);
}

void docview_update_tab_title(DocView *view)
{
    AppWindow *app = app_of_view(view);
    // While the application quits, the label and the save button are left as they are.
    if (app && app->quitting)
        return;
    const char *base = path_base_name(view->path);
    if (view->tab_label) {
        // The text is built from the path each time instead of from the label, so the marker
        // cannot pile up and goes away after a save.
        g_autofree char *text =
            view_modified(view) ? g_strdup_printf("%s%s", TAB_TITLE_MARKER, base) : g_strdup(base);
        gtk_label_set_text(GTK_LABEL(view->tab_label), text);
    }
    // The save button belongs to the shown tab, so a background tab changes its own label only.
    if (app && app_current_view(app) == view)
        app_set_save_visible(app, view_modified(view));
}

/* ---- switching ---- */

void app_on_switch_page(GtkNotebook *notebook, GtkWidget *, guint page_num, gpointer user_data)
{
    AppWindow *app = (AppWindow *)user_data;
    /* The notebook hands its pages back while the window is destroyed, after
     * the record has let go of the window. */
    if (!app->window || gtk_widget_in_destruction(GTK_WIDGET(notebook)) || !app->tabs)
        return;
    // The page number is used as a position in app->tabs, which is why opening and closing must
    // keep the two in step.
    tabbar_mark_selected(app, (int)page_num);
    tab_strip_show_current(app);
    app_update_page_labels(app);
    DocView *shown =
        page_num < app->tabs->len ? (DocView *)g_ptr_array_index(app->tabs, page_num) : nullptr;
    /* Signature results that came while the tab was in the background open
     * its protect bar now, as they would have done for a shown tab. */
    if (!app->quitting && docview_claim_signature_bar(shown))
        app_bar_open(app, BAR_PROTECT);
    app_bar_refresh_unless_quitting(app);
    app_update_sensitivity(app);
    app_sync_outline_toggle(app);
    findbar_update_label_current(app);
    errorbar_refresh(app);
    if (app->window && gtk_window_is_fullscreen(app->window))
        app_leave_fullscreen_tools(app);

    /* Only the shown tab keeps page bitmaps; the others render again when
     * they are shown. */
    for (guint i = 0; i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        // The range from 0 to -1 contains no page, so every page counts as outside it.
        if (i != page_num && view->loaded)
            docview_evict_outside(view, 0, -1);
    }
    // Without a tab there is nothing to save or render, so the rest is skipped after the save
    // button is hidden.
    if (!shown) {
        app_set_save_visible(app, FALSE);
        return;
    }
    // Bitmaps dropped while the tab was in the background are asked for again. A document that has
    // not loaded yet has no pages to ask for.
    if (shown->loaded)
        docview_request_visible(shown);
    docview_update_tab_title(shown);
}

/* ---- the chip ---- */

static void tabbar_on_close_clicked(GtkButton *, gpointer data)
{
    DocView *view = (DocView *)data;
    // This may free the view at once, so nothing here reads it afterwards.
    app_confirm_close_tab(app_of_view(view), view);
}

/* A press on the chip selects its tab, unless it lands on its close button. */
static void tabbar_on_chip_pressed(GtkGestureClick *gesture, int, double x, double y,
                                   gpointer data)
{
    DocView *view = (DocView *)data;
    GtkWidget *chip = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    GtkWidget *target = gtk_widget_pick(chip, x, y, GTK_PICK_DEFAULT);
    // The press usually lands on something inside the button, such as its icon, so the search
    // climbs from the picked widget up to the chip.
    for (GtkWidget *w = target; w && w != chip; w = gtk_widget_get_parent(w)) {
        if (GTK_IS_BUTTON(w))
            return;
    }
    // Claimed only after the button test, since claiming earlier would take the press away from
    // the close button.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    AppWindow *app = app_of_view(view);
    if (app->chip_select_busy || !app->notebook)
        return;
    int index = app_view_index(app, view);
    if (index >= 0)
        gtk_notebook_set_current_page(app->notebook, index);
}

static void tabbar_on_middle_click(GtkGestureClick *gesture, int, double, double, gpointer data)
{
    DocView *view = (DocView *)data;
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    app_confirm_close_tab(app_of_view(view), view);
}

static GtkGesture *chip_add_click(GtkWidget *chip, guint button, GCallback handler,
                                  DocView *view)
{
    GtkGesture *click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), button);
    g_signal_connect(click, "pressed", handler, view);
    gtk_widget_add_controller(chip, GTK_EVENT_CONTROLLER(click));
    // The chip owns the gesture. The returned pointer is borrowed and serves to group the primary
    // click with the drag source.
    return click;
}

/* The chip: the title and a close button, in a TabSlot; it can be dragged
 * along the strip or out of it. */
static GtkWidget *tab_chip_new(DocView *view)
{
    const char *base = path_base_name(view->path);
    GtkWidget *chip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_add_css_class(chip, "tab-chip");
    /* The full path: crowded chips shorten their titles, and files of the same
     * name in different folders are told apart. */
    g_autofree char *shown = view->path ? g_filename_display_name(view->path) : g_strdup(base);
    gtk_widget_set_tooltip_text(chip, shown);
    GtkWidget *full_label = nullptr;
    GtkWidget *title = tab_title_new(base, &full_label);
    // docview_update_tab_title writes the title through this pointer later, with the marker for
    // unsaved changes in front.
    view->tab_label = full_label;
    gtk_box_append(GTK_BOX(chip), title);
    GtkWidget *close = ui_close_button(nullptr);
    g_signal_connect(close, "clicked", G_CALLBACK(tabbar_on_close_clicked), view);
    gtk_box_append(GTK_BOX(chip), close);

    GtkGesture *primary =
        chip_add_click(chip, GDK_BUTTON_PRIMARY, G_CALLBACK(tabbar_on_chip_pressed), view);
    tabdrag_attach_source(view, chip, primary);
    chip_add_click(chip, GDK_BUTTON_MIDDLE, G_CALLBACK(tabbar_on_middle_click), view);
    chip_add_click(chip, GDK_BUTTON_SECONDARY, G_CALLBACK(tabmenu_popup), view);
    view->tab_chip = chip;
    // The strip holds the slot and not the chip, so reordering and removing work on tab_slot,
    // while the selected mark and the drop measurements use tab_chip.
    view->tab_slot = tab_slot_new(chip, CHIP_GAP);
    return view->tab_slot;
}

/* After the last tab's slot, so before the new-tab button. */
static void tabbar_insert_slot(AppWindow *app, GtkWidget *slot)
{
    if (!app->tab_box)
        return;
    // Stays null for the first tab, which puts the slot at the very start of the box.
    GtkWidget *last = nullptr;
    for (guint i = 0; i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        // Slots that are not children of the tab box cannot serve as a place to insert after, and
        // the new slot itself is passed over as well.
        if (view->tab_slot && view->tab_slot != slot &&
            gtk_widget_get_parent(view->tab_slot) == app->tab_box)
            last = view->tab_slot;
    }
    gtk_box_insert_child_after(GTK_BOX(app->tab_box), slot, last);
}

/* ---- the page ---- */

static GtkWidget *undercover_hint_new(DocView *view)
{
    GtkWidget *hint = gtk_label_new(
        _("Undercover: press Space to switch between circle and band, Ctrl+Shift+N to turn it "
          "off"));
    gtk_widget_add_css_class(hint, "osd");
    gtk_widget_add_css_class(hint, "gl3d-zoom-osd");
    gtk_widget_set_halign(hint, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(hint, GTK_ALIGN_END);
    gtk_widget_set_margin_bottom(hint, 24);
    // Lets clicks through to the canvas below the hint.
    gtk_widget_set_can_target(hint, FALSE);
    gtk_widget_set_visible(hint, FALSE);
    view->osd_label = hint;
    return hint;
}

/* The tab page: the protected-mode banner above an overlay of the canvas
 * background under the page canvas in its Undercover bin in its scrolled
 * window, the search-hit strip along its right edge and the Undercover hint. */
static GtkWidget *tab_page_new(DocView *view)
{
    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_widget_set_hexpand(scrolled, TRUE);
    gtk_widget_set_vexpand(scrolled, TRUE);
    docview_set_scrolled(view, GTK_SCROLLED_WINDOW(scrolled));
    GtkWidget *canvas = page_canvas_new(view);
    view->canvas = canvas;
    /* The bin hands the scrolled window's adjustments on to the canvas. */
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), undercover_bin_new(view, canvas));

    GtkWidget *overlay = gtk_overlay_new();
    gtk_widget_set_vexpand(overlay, TRUE);
    view->background = canvasbg_new(view->host, GTK_SCROLLED_WINDOW(scrolled));
    // The background is the overlay's main child and so lies at the bottom; the widgets added
    // after it stack in the order of the calls, with the hint on top.
    gtk_overlay_set_child(GTK_OVERLAY(overlay), view->background);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), scrolled);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), docview_hit_strip_new(view));
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), undercover_hint_new(view));

    GtkWidget *page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The banner stands outside the overlay, so it takes height from the page instead of covering
    // it.
    gtk_box_append(GTK_BOX(page), docview_protected_banner_new(view));
    gtk_box_append(GTK_BOX(page), overlay);
    return page;
}

/* ---- opening ---- */

DocView *app_open_document_tab(AppWindow *app, const char *path, const char *dest)
{
    if (!path)
        return nullptr;
    DocView *current = app_current_view(app);
    DocView *view = app_new_view(app, path);
    // The default setting wins; otherwise the new tab takes over the mode of the tab that was
    // current when it was opened.
    view->undercover_on = app->undercover_default ? 1 : (current ? current->undercover_on : 0);
    // Kept on the view, so that a later request for the same tab, for instance one with a
    // password, still carries the destination.
    if (dest && *dest)
        view->initial_dest = g_strdup(dest);

    /* The view is in the list before its page joins the notebook: appending
     * the first page switches to it at once. */
    if (app->notebook) {
        GtkWidget *slot = tab_chip_new(view);
        tabbar_insert_slot(app, slot);
        GtkWidget *page = tab_page_new(view);
        g_ptr_array_add(app->tabs, view);
        int index = gtk_notebook_append_page(app->notebook, page, nullptr);
        gtk_notebook_set_current_page(app->notebook, index);
        tabbar_mark_selected(app, index);
    } else {
        // Without a notebook the tab exists in the list alone, with no chip and no page.
        g_ptr_array_add(app->tabs, view);
    }
    app_update_welcome(app);
    if (view->undercover_on)
        undercover_show_hint(view);
    app_update_title(app);
    app_hide_error(app);
    app_request_open(app, view, nullptr);
    return view;
}

void app_request_open(AppWindow *app, DocView *view, const char *password)
{
    if (app->open_ahead_path) {
        // The record of an open ahead fits only when id and path match and no password is given.
        // Then the loading label is shown and no second OPEN is queued.
        bool ahead = view->doc_id == app->open_ahead_doc_id && !password &&
                     g_strcmp0(view->path, app->open_ahead_path) == 0;
        // Dropped at the first request whether it fits or not, so it can spare one OPEN at most.
        g_clear_pointer(&app->open_ahead_path, g_free);
        if (ahead) {
            app_show_loading(app, view->doc_id);
            return;
        }
    }
    app_show_loading(app, view->doc_id);
    app_queue_open(app, view->doc_id, view->path, password, view->initial_dest);
}

void app_queue_open(AppWindow *app, int32_t doc_id, const char *path, const char *password,
                    const char *dest)
{
    WorkerRequest *request = worker_request_new(OPEN, doc_id);
    // The request gets its own copies of the strings, so it does not depend on the view still
    // being there. g_strdup turns a null password or destination into null again.
    request->path = g_strdup(path);
    request->password = g_strdup(password);
    request->dest = g_strdup(dest);
    app_queue_push(app, request);
}

DocView *app_open_document(AppWindow *app, const char *path)
{
    return app_open_document_tab(app, path, nullptr);
}

DocView *app_open_document_at_dest(AppWindow *app, const char *path, const char *dest)
{
    return app_open_document_tab(app, path, dest);
}

DocView *app_reopen_tab(AppWindow *app, DocView *view)
{
    // Copied first, because closing the tab frees the view together with its path. The new tab is
    // added at the end of the strip.
    g_autofree char *path = g_strdup(view->path);
    app_close_tab(app, view);
    return app_open_document_tab(app, path, nullptr);
}

void app_reopen_views_of_file(AppWindow *app, const DocView *view)
{
    for (guint i = 0; app->tabs && view->path && i < app->tabs->len; i++) {
        auto *other = (DocView *)g_ptr_array_index(app->tabs, i);
        // The files are compared with file_same rather than by their path text, and the given view
        // itself is passed over.
        if (other == view || !other->path || !file_same(other->path, view->path))
            continue;
        WorkerRequest *request = worker_request_new(OPEN, other->doc_id);
        request->path = g_strdup(other->path);
        // The tabs stay where they are; the request goes straight to the queue, without the
        // loading label that app_request_open shows.
        request->reopen = 1;
        app_queue_push(app, request);
    }
}

/* ---- closing ---- */

static void finish_held_window(AppWindow *app, int32_t action);

gboolean app_close_window_idle(gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    // Checked again because the call comes later: a tab may have been opened or quitting begun
    // since it was scheduled.
    if (!app->quitting && app->window && app->tabs && app->tabs->len == 0)
        gtk_window_close(app->window);
    return G_SOURCE_REMOVE;
}

void app_close_tab(AppWindow *app, DocView *view)
{
    // A view that is no longer in the list has been closed already, so a second call does nothing.
    int index = app_view_index(app, view);
    if (index < 0)
        return;
    /* The engine's work on the document ends now, not when it would. */
    worker_abort_document(view->doc_id);
    app_queue_push(app, worker_request_new(CLOSE, view->doc_id));
    docview_free_pages(view);
    // The tick has to go before the view is freed further down.
    if (view->scroll_tick && view->scrolled)
        gtk_widget_remove_tick_callback(GTK_WIDGET(view->scrolled), view->scroll_tick);
    view->scroll_tick = 0;

    /* The notebook switches away from a current page while it removes it,
     * with the page still counted; switching first keeps the notebook's
     * pages and the tab list in step. */
    GtkNotebook *notebook = app->notebook;
    if (notebook && gtk_notebook_get_current_page(notebook) == index &&
        gtk_notebook_get_n_pages(notebook) > 1) {
        // The right neighbour is taken, or the left one for the last page: of four pages, closing
        // 1 goes to 2 and closing 3 goes to 2.
        int next = index + 1 < gtk_notebook_get_n_pages(notebook) ? index + 1 : index - 1;
        gtk_notebook_set_current_page(notebook, next);
    }

    g_ptr_array_remove_index(app->tabs, (guint)index);
    // Has to come before the view is freed, because the drag state holds a plain pointer to it.
    tabdrag_forget(app, view);
    srcview_discard(app, view->doc_id);
    // The notebook still has all its pages here, so the old index finds the right one although the
    // list has already shrunk.
    GtkWidget *page = notebook ? gtk_notebook_get_nth_page(notebook, index) : nullptr;
    if (page)
        g_object_ref(page);
    // The extra references keep the page and the slot alive after they leave their parents, until
    // docview_free is done with the view.
    GtkWidget *slot = view->tab_slot ? (GtkWidget *)g_object_ref(view->tab_slot) : nullptr;
    if (slot && app->tab_box && gtk_widget_get_parent(slot) == app->tab_box)
        gtk_box_remove(GTK_BOX(app->tab_box), slot);
    if (page)
        gtk_notebook_remove_page(notebook, index);
    // Saved because the error bar and the close wait still need the id after the view is gone.
    int32_t doc_id = view->doc_id;
    docview_free(view);
    delete view;
    g_clear_object(&slot);
    g_clear_object(&page);
    app_hide_doc_error(app, doc_id);

    app_update_welcome(app);
    int current = -1;
    if (app->notebook)
        current = gtk_notebook_get_current_page(app->notebook);
    // No page is left, so the labels, the save button and the bars go to their empty state.
    if (current < 0 || !app->notebook) {
        tabbar_mark_selected(app, -1);
        app_update_page_labels(app);
        app_update_sensitivity(app);
        app_set_save_visible(app, FALSE);
        app_bar_refresh_unless_quitting(app);
        app_sync_outline_toggle(app);
        // Closing the window is put off to an idle call, so it does not happen in the middle of
        // this function or its callers.
        if (app->detached_tab)
            g_idle_add(app_close_window_idle, app);
    } else {
        tabbar_mark_selected(app, current);
        app_update_page_labels(app);
        app_update_sensitivity(app);
    }

    if (app->close_wait) {
        // This tab may have been the last one a held window waited for. The action is a plain
        // number, so the record can be trimmed before it is carried out.
        int32_t action = close_wait_on_tab_closed(app->close_wait, doc_id);
        app_close_wait_trim(app);
        if (action & CLOSE_WAIT_FINISH_WINDOW)
            finish_held_window(app, action);
    }
}

/* The answer to a tab's prompt, closed over the document id: a tab closed
 * meanwhile is simply skipped. */
struct CloseTabConfirm {
    AppWindow *app;
    int32_t doc_id;
};

// The values are the positions of the buttons in prompt_buttons, so both have to change together.
enum { PROMPT_CANCEL = 0, PROMPT_DONT_SAVE = 1, PROMPT_SAVE = 2 };

static void app_close_tab_response(int response, gpointer data)
{
    // The callback owns the record, and it is freed on each way out.
    g_autofree CloseTabConfirm *confirm = (CloseTabConfirm *)data;
    AppWindow *app = confirm->app;
    DocView *view = app_view_by_id(app, confirm->doc_id);
    if (!view)
        return;
    if (response == PROMPT_DONT_SAVE) {
        app_close_tab(app, view);
    } else if (response == PROMPT_SAVE) {
        /* The tab stays until its save result says the changes are written. */
        switch (tab_save_for_prompt(app, view)) {
        case TAB_SAVE_QUEUED:
            close_wait_hold_tab(app_close_wait(app), view->doc_id);
            break;
        case TAB_SAVE_NOTHING:
            // Nothing was queued, so no save result will come to close the tab later; it closes
            // right away.
            app_close_tab(app, view);
            break;
        }
    }
}

static const char *const *prompt_buttons(const char *accept)
{
    // One array serves all prompts and is overwritten by each call, so a returned pointer must not
    // be kept.
    static const char *buttons[4];
    buttons[0] = _("Cancel");
    buttons[1] = _("Don't save");
    buttons[2] = accept;
    buttons[3] = nullptr;
    return buttons;
}

void app_confirm_close_tab(AppWindow *app, DocView *view)
{
    if (!view || app_view_index(app, view) < 0)
        return;
    // A form field still being edited is committed first, since this can be the very change that
    // makes the tab unsaved.
    forms_commit_edit(view, 1);
    // Without a window there is nothing to attach a prompt to, and the tab closes without asking.
    if (!tab_unsaved(app, view) || !app->window) {
        app_close_tab(app, view);
        return;
    }
    ClosePrompt prompt = {};
    close_prompt_for_tab(&prompt, view->path, view->watermark != nullptr);
    CloseTabConfirm *confirm = g_new0(CloseTabConfirm, 1);
    confirm->app = app;
    confirm->doc_id = view->doc_id;
    compat_alert_show(app->window, prompt.message, prompt.detail, prompt_buttons(prompt.accept),
                      PROMPT_CANCEL, PROMPT_SAVE, app_close_tab_response, confirm);
    close_prompt_clear(&prompt);
}

void app_close_other_tabs(AppWindow *app, DocView *keep)
{
    // The tabs are gathered first, because closing removes entries from app->tabs and would upset
    // a loop over it.
    g_autoptr(GPtrArray) others = g_ptr_array_new();
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (view != keep)
            g_ptr_array_add(others, view);
    }
    /* Each close is looked up again: an earlier one may have closed more. */
    for (guint i = 0; i < others->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(others, i);
        if (app_view_index(app, view) >= 0)
            app_confirm_close_tab(app, view);
    }
}

/* ---- closing the window or quitting ---- */

struct CloseConfirm {
    AppWindow *app;
    int32_t quit;
};

/* The answer was given and every save it asked for has succeeded. */
static void close_window_go_on(AppWindow *app, int32_t quit)
{
    // Set before the window is asked to close: app_confirm_close_window then returns FALSE and
    // does not prompt a second time.
    app->closing = 1;
    /* Nothing waits any more: the queued saves still run before the CLOSE
     * and QUIT requests that follow them. */
    if (app->close_wait) {
        close_wait_clear(app->close_wait);
        g_clear_pointer(&app->close_wait, g_free);
    }
    if (quit) {
        GApplication *application = g_application_get_default();
        if (application)
            g_application_quit(application);
    } else if (app->window) {
        gtk_window_close(app->window);
    }
}

static void finish_held_window(AppWindow *app, int32_t action)
{
    if (!app->quitting)
        close_window_go_on(app, (action & CLOSE_WAIT_QUIT) != 0);
}

static void app_close_window_response(int response, gpointer data)
{
    g_autofree CloseConfirm *confirm = (CloseConfirm *)data;
    AppWindow *app = confirm->app;
    int32_t quit = confirm->quit;
    // The prompt is answered later than it was shown, so the window and the tab list are checked
    // anew.
    if (app->quitting || !app->window || !app->tabs)
        return;
    if (response == PROMPT_DONT_SAVE) {
        close_window_go_on(app, quit);
        return;
    }
    // Any other answer counts as a cancel and leaves the window as it is.
    if (response != PROMPT_SAVE)
        return;
    g_autoptr(GArray) waiting = g_array_new(FALSE, FALSE, sizeof(int32_t));
    for (guint i = 0; i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        if (!tab_unsaved(app, view))
            continue;
        // A tab that had nothing to queue is not waited for, as its id would stay in the list
        // without a result to remove it.
        if (tab_save_for_prompt(app, view) == TAB_SAVE_QUEUED)
            g_array_append_val(waiting, view->doc_id);
    }
    if (waiting->len == 0) {
        close_window_go_on(app, quit);
        return;
    }
    close_wait_hold_window(app_close_wait(app), (const int32_t *)(void *)waiting->data,
                           waiting->len, quit);
}

// TRUE means the close is held back, for a prompt or for running saves; FALSE means the caller may
// go on.
gboolean app_confirm_close_window(AppWindow *app, int32_t quit)
{
    if (app->closing || !app->tabs)
        return FALSE;
    /* A close already waits for its saves: it goes on when they succeed. */
    if (app->close_wait && close_wait_window_held(app->close_wait)) {
        // No second prompt appears, but a quit asked for meanwhile is remembered and turns the
        // waiting close into a quit.
        app->close_wait->window_quit = app->close_wait->window_quit || quit;
        return TRUE;
    }
    g_autoptr(GPtrArray) paths = g_ptr_array_new();
    int32_t any_watermark = 0;
    for (guint i = 0; i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        // Run for every tab before its test, so that a field still being edited counts among the
        // unsaved changes.
        forms_commit_edit(view, 1);
        if (!tab_unsaved(app, view))
            continue;
        // The paths are borrowed from the views, which is enough because the prompt's text is
        // built from them before this function returns.
        g_ptr_array_add(paths, view->path);
        any_watermark = any_watermark || view->watermark != nullptr;
    }
    if (paths->len == 0 || !app->window)
        return FALSE;
    ClosePrompt prompt = {};
    close_prompt_for_window(&prompt, (const char *const *)paths->pdata, paths->len, any_watermark);
    CloseConfirm *confirm = g_new0(CloseConfirm, 1);
    confirm->app = app;
    confirm->quit = quit;
    compat_alert_show(app->window, prompt.message, prompt.detail, prompt_buttons(prompt.accept),
                      PROMPT_CANCEL, PROMPT_SAVE, app_close_window_response, confirm);
    close_prompt_clear(&prompt);
    return TRUE;
}

void tabs_on_save_result(AppWindow *app, int32_t doc_id, gboolean success)
{
    DocView *saved = app_view_by_id(app, doc_id);
    if (saved)
        docview_update_tab_title(saved);
    if (!app->close_wait)
        return;
    // The answer is taken and the record trimmed before anything closes, because app_close_tab
    // looks at app->close_wait itself.
    int32_t action = close_wait_on_save(app->close_wait, doc_id, success);
    app_close_wait_trim(app);
    // Both flags can be set when a document was held for its tab and for the window; the tab then
    // closes first. After a failed save the window simply stays open.
    if (action & CLOSE_WAIT_CLOSE_TAB) {
        DocView *view = app_view_by_id(app, doc_id);
        if (view)
            app_close_tab(app, view);
    }
    if (action & CLOSE_WAIT_FINISH_WINDOW)
        finish_held_window(app, action);
}

/* ---- new windows ---- */

int32_t app_open_new_window(AppWindow *app, const char *path, const char *dest, int32_t detached)
{
    char *exe = win_exe_path();
    if (!exe) {
        app_show_error(app, _("Could not determine the executable path to open a new window"));
        return 0;
    }
    g_autoptr(GPtrArray) argv = g_ptr_array_new_with_free_func(g_free);
    g_ptr_array_add(argv, g_strdup(exe));
    // The path came from malloc and needs free, while the entries of argv are GLib copies that the
    // array frees with g_free.
    free(exe);
    g_ptr_array_add(argv, g_strdup("--new-instance"));
    if (detached)
        g_ptr_array_add(argv, g_strdup("--detached-tab"));
    // A destination makes sense only together with a file. A detached tab without one gives the
    // program, --new-instance, --detached-tab and the path, in that order.
    if (path && dest && *dest)
        g_ptr_array_add(argv, g_strconcat("--goto-dest=", dest, nullptr));
    if (path)
        g_ptr_array_add(argv, g_strdup(path));
    // The spawn call finds the end of the arguments by this null entry.
    g_ptr_array_add(argv, nullptr);

    g_autoptr(GError) error = nullptr;
    if (!win_spawn((char **)argv->pdata, &error)) {
        char text[ERROR_TEXT_SIZE];
        text_format_capped(text, sizeof text, _("Could not open a new window: %s"), error->message);
        app_show_error(app, text);
        return 0;
    }
    return 1;
}

void app_move_tab_to_new_window(AppWindow *app, DocView *view)
{
    // The new window gets its document by path, so a tab without one stays here.
    if (!view || !view->path || !*view->path)
        return;
    // The tab closes only once the new process has started, so a failed start loses nothing. The
    // close takes the usual way and asks about unsaved changes.
    if (app_open_new_window(app, view->path, nullptr, 1))
        app_confirm_close_tab(app, view);
}

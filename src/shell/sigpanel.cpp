/*
 * Shows a document's digital signatures as a status button with a popover that has one row per
 * signature. sigbutton_build creates the widgets once, hidden; sigbutton_update then follows the
 * current view and calls sigpanel_rebuild when the results differ from those last shown, which the
 * bar's shown_ fields record. Rows keep an index instead of a pointer to a result, and a click
 * looks it up again in the view that is current at that moment. The popover ends with notes on
 * trust and a button that opens the folder for the user's own certificates.
 */
#include "shell/sigpanel.h"

#include <glib/gstdio.h>

#include <string>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/navigate.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/menus.h"
#include "shell/platform/gtk_compat.h"
#include "shell/protect.h"
#include "shell/sigpanel_text.h"
#include "worker/sig_validation/trust_store.h"

namespace {

/* Widths of the popover's texts, in characters. */
constexpr int LINE_WIDTH_CHARS = 46;
constexpr int NOTE_WIDTH_CHARS = 52;
/* "Show on page" leaves this much of the page above the box, in points. */
constexpr double SHOW_MARGIN_PT = 60.0;
constexpr int ROW_ICON_SIZE = 24;

GtkWidget *wrapped_label(const char *text, int width_chars, const char *css_class)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    // A width of zero or less sets no limit, as the row headings do with -1.
    if (width_chars > 0)
        gtk_label_set_max_width_chars(GTK_LABEL(label), width_chars);
    if (css_class)
        gtk_widget_add_css_class(label, css_class);
    return label;
}

// Gives g_free the two-argument form that GClosureNotify requires. It runs when the button's
// handler goes away, so each SigRowRef lives exactly as long as its connection.
void free_row_ref(gpointer data, GClosure *)
{
    g_free(data);
}

// Builds icon, text column and, if the text asks for it, a button. The level's CSS class serves
// twice, as the name of the icon and as its style.
GtkWidget *signature_row(ProtectBar *bar, const SignatureResult *result, int32_t index)
{
    SigRowText text = sig_row_text(result);
    const char *css_class = sig_status_class(text.level);

    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    GtkWidget *icon = ui_icon_image_sized(css_class, ROW_ICON_SIZE);
    gtk_widget_add_css_class(icon, css_class);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(row), icon);

    GtkWidget *column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(column, TRUE);
    gtk_box_append(GTK_BOX(column), wrapped_label(text.heading.c_str(), -1, "heading"));
    for (const SigLine &line : text.lines)
        gtk_box_append(GTK_BOX(column),
                       wrapped_label(line.text.c_str(), LINE_WIDTH_CHARS,
                                     line.kind == SIG_LINE_DETAIL ? "dim-label" : nullptr));
    gtk_box_append(GTK_BOX(row), column);

    if (text.end == SIG_ROW_END_SHOW_BUTTON) {
        GtkWidget *show = gtk_button_new_with_label(_("Show on page"));
        gtk_widget_set_valign(show, GTK_ALIGN_START);
        // The button needs both the bar and the row's index, but a signal carries one data
        // pointer, so the pair is allocated here and owned by the connection.
        SigRowRef *ref = g_new(SigRowRef, 1);
        ref->bar = bar;
        ref->index = index;
        g_signal_connect_data(show, "clicked", G_CALLBACK(sigpanel_show_on_page), ref,
                              free_row_ref, (GConnectFlags)0);
        gtk_box_append(GTK_BOX(row), show);
    }
    return row;
}

// Swaps the button's icon and colour for those of the given level. The symbolic icon is named
// after the CSS class; the buffer holds class names of up to 54 characters before the suffix is
// cut.
void set_button_level(ProtectBar *bar, SigStatusLevel level)
{
    const char *css_class = sig_status_class(level);
    char icon_name[64];
    g_snprintf(icon_name, sizeof icon_name, "%s-symbolic", css_class);
    gtk_image_set_from_icon_name(GTK_IMAGE(bar->sig_icon), icon_name);
    // The class of the former level has to go first, or the styles of both would apply at once.
    // Removing a class that is not set does nothing.
    for (const char *each : SIG_STATUS_CLASSES)
        gtk_widget_remove_css_class(bar->sig_icon, each);
    gtk_widget_add_css_class(bar->sig_icon, css_class);
}

} // namespace

void sigbutton_build(ProtectBar *bar)
{
    bar->sig_separator = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
    gtk_widget_set_visible(bar->sig_separator, FALSE);

    bar->sig_button = gtk_menu_button_new();
    menu_button_make_flat(GTK_MENU_BUTTON(bar->sig_button));
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    // A starting icon only: the button stays hidden until sigbutton_update has set the real level.
    bar->sig_icon = ui_icon_image(SIG_STATUS_CLASSES[SIG_LEVEL_UNVERIFIABLE]);
    bar->sig_label = gtk_label_new("");
    gtk_box_append(GTK_BOX(content), bar->sig_icon);
    gtk_box_append(GTK_BOX(content), bar->sig_label);
    gtk_menu_button_set_child(GTK_MENU_BUTTON(bar->sig_button), content);
    gtk_widget_set_tooltip_text(bar->sig_button, _("Digital signatures of this document"));
    gtk_widget_set_visible(bar->sig_button, FALSE);

    GtkWidget *popover = gtk_popover_new();
    bar->sig_box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_top(bar->sig_box, 10);
    gtk_widget_set_margin_bottom(bar->sig_box, 10);
    gtk_widget_set_margin_start(bar->sig_box, 12);
    gtk_widget_set_margin_end(bar->sig_box, 12);
    gtk_popover_set_child(GTK_POPOVER(popover), bar->sig_box);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(bar->sig_button), popover);

    /* The bar record outlives its window: the widgets forget themselves. */
    for (GtkWidget **widget : {&bar->sig_separator, &bar->sig_button, &bar->sig_icon,
                               &bar->sig_label, &bar->sig_box})
        g_object_add_weak_pointer(G_OBJECT(*widget), reinterpret_cast<gpointer *>(widget));
}

// Can be called at any time, also with no bar, no view or after the window is gone, when the weak
// pointers have cleared the widget fields.
void sigbutton_update(ProtectBar *bar, DocView *view)
{
    if (!bar || !bar->sig_button || !bar->sig_separator || !bar->sig_icon || !bar->sig_label ||
        !bar->sig_box)
        return;
    if (!view || !view->signatures || view->signature_count < 1) {
        gtk_widget_set_visible(bar->sig_button, FALSE);
        gtk_widget_set_visible(bar->sig_separator, FALSE);
        // Forgetting what was shown forces a rebuild for the next signed document, even if its
        // results have the same address and count.
        bar->shown_view = nullptr;
        bar->shown_results = nullptr;
        bar->shown_count = 0;
        return;
    }
    gtk_widget_set_visible(bar->sig_button, TRUE);
    gtk_widget_set_visible(bar->sig_separator, TRUE);
    /* The signatures lead to their pages: a document without any offers none. */
    gtk_widget_set_sensitive(bar->sig_button, sensitivity_rule_holds(SENSITIVE_WITH_PAGES, view));
    // Compares the addresses and the count, not the contents, so a repeated call leaves the rows
    // of an open popover alone. Visibility and sensitivity are set before this test because they
    // must be refreshed even when the signatures are the same.
    if (bar->shown_view == view && bar->shown_results == view->signatures &&
        bar->shown_count == view->signature_count)
        return;

    set_button_level(bar, sig_worst_level(view->signatures, view->signature_count));
    gtk_label_set_text(GTK_LABEL(bar->sig_label),
                       sig_button_label(view->signatures, view->signature_count).c_str());
    sigpanel_rebuild(bar, view);
    bar->shown_view = view;
    bar->shown_results = view->signatures;
    bar->shown_count = view->signature_count;
}

// Empties the popover and fills it from the view. It neither reads nor sets the shown_ fields, so
// a direct call always refreshes; without signatures only the notes and the folder button appear.
void sigpanel_rebuild(ProtectBar *bar, DocView *view)
{
    GtkWidget *box = bar->sig_box;
    if (!box)
        return;
    // Removing a row drops the box's reference to it, and its button's SigRowRef is freed along
    // with the handler.
    while (GtkWidget *child = gtk_widget_get_first_child(box))
        gtk_box_remove(GTK_BOX(box), child);

    /* The rows sit in a list of their own: the popover's spacing would leave
     * an empty band on both sides of each separator between them. */
    int32_t count = view && view->signatures ? view->signature_count : 0;
    if (count > 0) {
        GtkWidget *list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        for (int32_t i = 0; i < count; i++) {
            // Separators go between rows only: three signatures get two.
            if (i > 0)
                gtk_box_append(GTK_BOX(list), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
            gtk_box_append(GTK_BOX(list), signature_row(bar, &view->signatures[i], i));
        }
        gtk_box_append(GTK_BOX(box), list);
    }

    gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    gtk_box_append(GTK_BOX(box), wrapped_label(sig_offline_note(), NOTE_WIDTH_CHARS, "dim-label"));
    TrustListInfo info;
    if (trust_list_info(&info)) {
        // g_get_real_time counts microseconds, while the note takes seconds.
        std::string note = sig_list_note(&info, (int64_t)(g_get_real_time() / G_USEC_PER_SEC));
        if (!note.empty())
            gtk_box_append(GTK_BOX(box), wrapped_label(note.c_str(), NOTE_WIDTH_CHARS,
                                                       "dim-label"));
    }

    GtkWidget *folder = gtk_button_new_with_label(_("Open the trusted certificates folder"));
    gtk_widget_set_halign(folder, GTK_ALIGN_START);
    gtk_widget_set_tooltip_text(
        folder, _("Copy a certificate file (.pem, .crt, .cer) here to trust its signatures, in "
                  "addition to the EU trusted list built into the app. The app never downloads "
                  "or installs certificates by itself. Re-open the document to apply."));
    // The bar is passed without a destroy function: the button borrows it, unlike the rows'
    // SigRowRef.
    g_signal_connect(folder, "clicked", G_CALLBACK(sigpanel_open_trust_folder), bar);
    gtk_box_append(GTK_BOX(box), folder);
}

void sigpanel_show_on_page(GtkButton *, gpointer data)
{
    const SigRowRef *ref = static_cast<const SigRowRef *>(data);
    ProtectBar *bar = ref->bar;
    DocView *view = app_current_view(bar->app);
    // The current view may have changed since the row was built, so the stored index is checked
    // against its results before use.
    if (!view || !view->signatures || ref->index < 0 || ref->index >= view->signature_count)
        return;
    const SignatureResult *result = &view->signatures[ref->index];
    view->selected_signature = ref->index;
    // A signature without a usable page, such as page -1, is still selected, but the view does not
    // scroll.
    if (view->pages && result->page >= 0 && result->page < view->page_count) {
        const PageSlot *slot = &view->pages[result->page];
        double x0, top, x1, bottom;
        // Turns the box into the coordinates of the page as rotated on screen, since its upper
        // edge depends on the rotation. Only top is used afterwards.
        page_rot_rect(view->rotation, slot->width_pt, slot->height_pt, result->rect[0],
                      result->rect[1], result->rect[2], result->rect[3], &x0, &top, &x1,
                      &bottom);
        // A box 200 points down scrolls to offset 140; one at 40 would give -20 and goes to 0, the
        // top of the page.
        docview_goto_offset(view, result->page, top > SHOW_MARGIN_PT ? top - SHOW_MARGIN_PT : 0);
    }
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
    if (bar->sig_button)
        gtk_menu_button_popdown(GTK_MENU_BUTTON(bar->sig_button));
}

void sigpanel_open_trust_folder(GtkButton *, gpointer data)
{
    ProtectBar *bar = static_cast<ProtectBar *>(data);
    g_autofree char *dir = app_trusted_roots_dir();
    // Creates missing parent folders too and succeeds if the folder already exists. Mode 0700
    // keeps a new one private to the user.
    g_mkdir_with_parents(dir, 0700);
    g_autoptr(GFile) folder = g_file_new_for_path(dir);
    // GFile builds the URI so that characters such as spaces in the path are escaped.
    g_autofree char *uri = g_file_get_uri(folder);
    compat_launch_uri(bar->app ? bar->app->window : nullptr, uri);
}

/*
 * Builds the context menu of a page and carries out its rows. A click is mapped to a page point
 * and, if the page's image rectangles are still unknown, may be put aside until they arrive; then
 * the things found at that point decide which rows go into a popover that is reused from menu to
 * menu. Row handlers receive just their button and the view, so the page, point and image a row
 * refers to are stored in the view while the menu is built. Each handler closes the menu before it
 * acts, and image work leaves as requests submitted through the host.
 */
#include "canvas/page_menu.h"

#include "canvas/annot/clipboard.h"
#include "canvas/annot/deletion.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/markup.h"
#include "canvas/annot/notepopup.h"
#include "canvas/annot/transform.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/page_canvas.h"
#include "canvas/pointer.h"
#include "canvas/selection.h"
#include "canvas/undercover.h"
#include "common/text.h"

/* ---- requests ---- */

static bool image_valid(DocView *view, int32_t page, int32_t index)
{
    // An index of -1, meaning no image, is refused here; the upper end is not checked, since the
    // number of images is not looked up. The host is required because the request is submitted
    // through it.
    return view && view->pages && page >= 0 && page < view->page_count && index >= 0 &&
           view->host;
}

void docview_request_extract_image(DocView *view, int32_t page, int32_t index,
                                   int32_t to_clipboard)
{
    if (!image_valid(view, page, index))
        return;
    WorkerRequest *request = worker_request_new(EXTRACT_IMAGE, view->doc_id);
    request->page = page;
    request->image_index = index;
    // Any non-zero value is stored as 1.
    request->to_clipboard = to_clipboard ? 1 : 0;
    view_host_submit(view->host, request, false);
}

void docview_request_exif(DocView *view, int32_t page, int32_t index)
{
    if (!image_valid(view, page, index))
        return;
    WorkerRequest *request = worker_request_new(EXTRACT_EXIF, view->doc_id);
    request->page = page;
    request->image_index = index;
    view_host_submit(view->host, request, false);
}

int32_t pagemenu_write_image(const ViewHost *host, const char *path, GBytes *png)
{
    // Fails without a message, whereas a failed write below is reported if there is a host. The
    // result is 1 for a written file and 0 otherwise.
    if (!path || !png)
        return 0;
    gsize size = 0;
    const char *data = (const char *)g_bytes_get_data(png, &size);
    g_autoptr(GError) error = nullptr;
    // g_bytes_get_data may give null for empty data, so an empty string stands in and an empty
    // file is written.
    if (g_file_set_contents(path, data ? data : "", (gssize)size, &error))
        return 1;
    if (host) {
        g_autofree char *text =
            g_strdup_printf(_("Unable to save the image: %s"), error ? error->message : "?");
        char message[ERROR_TEXT_SIZE];
        // The translated text and the system's error have no fixed length, so they are cut to the
        // size of the message buffer.
        text_copy_capped(message, sizeof message, text);
        /* about the file written, not a document */
        view_host_show_error(host, -1, message);
    }
    return 0;
}

/* ---- the menu ---- */

/* Object data of a markup row: its MarkupKind. */
constexpr char MARKUP_KIND_KEY[] = "markup-kind";

static void close_menu(DocView *view)
{
    // The popover is only hidden, not destroyed, as menu_popover hands out the same one next time.
    // A null view is accepted, which lets the handlers call this before their own check.
    if (view && view->context_popover)
        gtk_popover_popdown(GTK_POPOVER(view->context_popover));
}

void pagemenu_copy_image(GtkButton *, DocView *view)
{
    close_menu(view);
    // The page and index were stored by menu_open when it added the image rows. Copying and saving
    // send the same request and differ in the last argument.
    if (view)
        docview_request_extract_image(view, view->context_image_page, view->context_image_index,
                                      1);
}

void pagemenu_save_image(GtkButton *, DocView *view)
{
    close_menu(view);
    if (view)
        docview_request_extract_image(view, view->context_image_page, view->context_image_index,
                                      0);
}

void pagemenu_show_image_metadata(GtkButton *, DocView *view)
{
    close_menu(view);
    if (view)
        docview_request_exif(view, view->context_image_page, view->context_image_index);
}

void pagemenu_copy_text(GtkButton *, DocView *view)
{
    close_menu(view);
    if (view)
        docview_copy_text(view);
}

void pagemenu_delete(GtkButton *, DocView *view)
{
    close_menu(view);
    if (!view)
        return;
    // The selection is counted again at the click instead of relying on what it was when the menu
    // opened.
    if (selection_count(view) > 0)
        annot_delete_selection(view);
    docview_queue_canvas_draw(view);
}

void pagemenu_copy_annot(GtkButton *, DocView *view)
{
    close_menu(view);
    annot_copy(view);
}

void pagemenu_paste(GtkButton *, DocView *view)
{
    close_menu(view);
    // Pastes at the page point where the menu was opened, not where the pointer is when the row is
    // clicked.
    if (view)
        annot_paste_at(view, view->context_page, view->context_x, view->context_y);
}

void pagemenu_duplicate(GtkButton *, DocView *view)
{
    close_menu(view);
    annot_duplicate(view);
}

/* The kind a markup row stands for. */
static MarkupKind row_markup_kind(GtkButton *button)
{
    // The kind travels as an integer inside the pointer. A button without this data would read as
    // 0, the first kind, so only rows made by markup_row_new may use it.
    return (MarkupKind)GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), MARKUP_KIND_KEY));
}

void pagemenu_markup(GtkButton *button, DocView *view)
{
    close_menu(view);
    if (!view || !button)
        return;
    // The markup is made from the text selection, so the selection is cleared only afterwards.
    markup_from_selection(view, row_markup_kind(button));
    docview_text_selection_clear(view);
}

void pagemenu_change_markup(GtkButton *button, DocView *view)
{
    close_menu(view);
    if (!view || !button)
        return;
    // The item is looked up again from the stored point, because an index kept since the menu
    // opened could have gone stale. If no markup is there any more, nothing changes.
    int32_t index = markup_item_at(view, view->markup_menu_page, view->markup_menu_x,
                                   view->markup_menu_y);
    if (index >= 0)
        markup_change_kind(view, index, row_markup_kind(button));
}

void pagemenu_clear_formatting(GtkButton *, DocView *view)
{
    close_menu(view);
    if (view)
        markup_erase_at(view, view->markup_menu_page, view->markup_menu_x, view->markup_menu_y);
}

void pagemenu_rotate(GtkButton *, DocView *view)
{
    close_menu(view);
    annot_rotate_selection(view);
}

PageMenuInputs pagemenu_inputs(DocView *view, int32_t page, double x, double y)
{
    PageMenuInputs in = {};
    // 0 is a valid image index, so the zeroed structure alone would claim the first image.
    in.image = -1;
    if (!view)
        return in;
    // A page number alone is not enough: the selection must also have rectangles.
    in.text = view->sel_page >= 0 && view->sel_rects && view->sel_rect_count > 0;
    in.annotation = view->primary_kind != ANNOT_NONE;
    // Protected mode stops here, so image, paste and markup keep their empty values and just the
    // copy and annotation rows can appear.
    if (view->protected_mode)
        return in;
    in.image = docview_image_rect_at(view, page, x, y);
    // The count is reached through the host's settings, so the host is tested before the pointer
    // is followed.
    in.paste = doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS) && view->host &&
               *view->host->settings.clipboard_count > 0;
    in.markup = doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS) &&
                markup_any_at(view, page, x, y);
    return in;
}

int32_t pagemenu_has_rows(const PageMenuInputs *in)
{
    // Has to match the sections menu_open builds: a new kind of row needs its condition here too,
    // or a menu with that row alone would not open.
    return in->text || in->image >= 0 || in->annotation || in->paste || in->markup;
}

/* One row of the menu: a frameless button with an icon, the label and the
 * shortcut shown dimmed after it. */
static GtkWidget *row_new(GtkWidget *box, const char *icon, const char *label, const char *accel,
                          void (*handler)(GtkButton *, DocView *), DocView *view)
{
    GtkWidget *content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    // Callers give the name without its ending: "menu-copy" becomes "menu-copy-symbolic".
    g_autofree char *icon_name = g_strconcat(icon, "-symbolic", nullptr);
    gtk_box_append(GTK_BOX(content), gtk_image_new_from_icon_name(icon_name));
    GtkWidget *text = gtk_label_new(label);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    // The label takes the spare width, which pushes the shortcuts to the right edge of the menu.
    gtk_widget_set_hexpand(text, TRUE);
    gtk_box_append(GTK_BOX(content), text);
    if (accel && *accel) {
        GtkWidget *hint = gtk_label_new(accel);
        gtk_widget_add_css_class(hint, "dim-label");
        gtk_box_append(GTK_BOX(content), hint);
    }
    GtkWidget *button = gtk_button_new();
    gtk_button_set_has_frame(GTK_BUTTON(button), FALSE);
    gtk_widget_add_css_class(button, "menu-popover-item");
    gtk_button_set_child(GTK_BUTTON(button), content);
    // The view is passed as a bare pointer, so it must outlive the button's clicks.
    g_signal_connect(button, "clicked", G_CALLBACK(handler), view);
    gtk_box_append(GTK_BOX(box), button);
    return button;
}

static void separator(GtkWidget *box)
{
    // An empty box gets no line, so a section can ask for a separator without knowing whether it
    // comes first.
    if (gtk_widget_get_first_child(box))
        gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
}

/* The rows of the markup kinds, in MarkupKind order. */
struct MarkupRow {
    const char *icon;
    const char *label;
    const char *accel;
};

// N_ only marks the labels for translation, since a static table cannot be translated when it is
// set up; markup_row_new looks up the translation each time.
static const MarkupRow markup_rows[] = {
    {"annot-highlight", N_("Highlight text"), "Ctrl+H"},
    {"menu-underline", N_("Underline"), "Ctrl+U"},
    {"menu-strikeout", N_("Strikethrough"), "Ctrl+Shift+X"},
    {"menu-squiggly", N_("Squiggly underline"), "Ctrl+Shift+U"},
};

/* A row for a markup kind with the kind as its object data; plain rows show
 * no shortcut. */
static void markup_row_new(GtkWidget *box, MarkupKind kind, bool plain,
                           void (*handler)(GtkButton *, DocView *), DocView *view)
{
    // The kind is used directly as an index, so it must be smaller than the table's length; both
    // callers loop over exactly that range.
    const MarkupRow &row = markup_rows[kind];
    GtkWidget *button =
        row_new(box, row.icon, _(row.label), plain ? nullptr : row.accel, handler, view);
    g_object_set_data(G_OBJECT(button), MARKUP_KIND_KEY, GINT_TO_POINTER(kind));
}

/* The markup section: the kinds the markup under the click may change to,
 * and clearing it. */
static void markup_section(GtkWidget *box, DocView *view, const PageMenuInputs *in,
                           int32_t page, double x, double y)
{
    // Stored for the change and clear handlers, which find the markup again by this point.
    view->markup_menu_page = page;
    view->markup_menu_x = x;
    view->markup_menu_y = y;
    separator(box);
    // With text selected, the kind rows for that selection are already in the menu, so the rows
    // that change existing markup are left out and just the clearing row is added.
    int32_t under = in->text ? -1 : markup_item_at(view, page, x, y);
    if (under >= 0) {
        MarkupKind current = ((MarkupItem *)g_ptr_array_index(view->markups, under))->kind;
        // The markup's present kind is skipped: over a highlight, the other three kinds are
        // offered.
        for (int32_t kind = 0; kind < (int32_t)G_N_ELEMENTS(markup_rows); kind++)
            if (kind != current)
                markup_row_new(box, (MarkupKind)kind, true, pagemenu_change_markup, view);
        gtk_box_append(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));
    }
    row_new(box, "annot-eraser", _("Clear formatting"), nullptr, pagemenu_clear_formatting,
            view);
}

/* The popover is a child of the page area and leaves with it. */
static void on_canvas_destroy(GtkWidget *, gpointer popover)
{
    gtk_widget_unparent(GTK_WIDGET(popover));
}

static GtkWidget *menu_popover(DocView *view)
{
    if (!view->context_popover) {
        GtkWidget *popover = gtk_popover_new();
        // A popover given a parent this way is not released with it by itself, hence the destroy
        // handler below.
        gtk_widget_set_parent(popover, view->canvas);
        gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
        // Makes the menu extend from the click point instead of being centred on it.
        gtk_widget_set_halign(popover, GTK_ALIGN_START);
        g_signal_connect(view->canvas, "destroy", G_CALLBACK(on_canvas_destroy), popover);
        view->context_popover = popover;
        docview_undercover_watch_popover(popover, view);
    }
    return view->context_popover;
}

/* The menu for a click at page point (px, py) of page, shown at (x, y) of
 * the page area. */
static void menu_open(DocView *view, int32_t page, double px, double py, double x, double y)
{
    PageMenuInputs in = pagemenu_inputs(view, page, px, py);
    if (!pagemenu_has_rows(&in))
        return;

    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(box, "menu-page");
    if (in.text) {
        row_new(box, "menu-copy", _("Copy"), "Ctrl+C", pagemenu_copy_text, view);
        // Marking text adds annotations, so it needs a document kind that supports them and a view
        // that is not protected; copying the text needs neither.
        if (!view->protected_mode && doc_kind_supports(view->doc_kind, DOC_CAP_ANNOTATIONS)) {
            separator(box);
            for (int32_t kind = 0; kind < (int32_t)G_N_ELEMENTS(markup_rows); kind++)
                markup_row_new(box, (MarkupKind)kind, false, pagemenu_markup, view);
        }
    }
    if (in.image >= 0) {
        separator(box);
        // Written only when image rows are added, for their three handlers to read.
        view->context_image_page = page;
        view->context_image_index = in.image;
        row_new(box, "menu-copy-image", _("Copy image"), nullptr, pagemenu_copy_image, view);
        row_new(box, "menu-save-image", _("Save image..."), nullptr, pagemenu_save_image, view);
        row_new(box, "menu-properties", _("Show image metadata"), nullptr,
                pagemenu_show_image_metadata, view);
    }
    // Annotation and paste rows form one section with a single line above it. The paste point is
    // stored here because both branches below can add that row.
    if (in.annotation || in.paste) {
        separator(box);
        if (in.paste) {
            view->context_page = page;
            view->context_x = px;
            view->context_y = py;
        }
    }
    if (in.annotation) {
        row_new(box, "menu-copy", _("Copy"), "Ctrl+C", pagemenu_copy_annot, view);
        if (in.paste)
            row_new(box, "menu-paste", _("Paste"), "Ctrl+V", pagemenu_paste, view);
        row_new(box, "menu-copy", _("Duplicate"), "Ctrl+D", pagemenu_duplicate, view);
        if (annot_can_rotate(view))
            row_new(box, "menu-rotate-right", _("Rotate 90° clockwise"), "Ctrl+R",
                    pagemenu_rotate, view);
        row_new(box, "annot-clear", _("Delete"), "Canc", pagemenu_delete, view);
    } else if (in.paste) {
        row_new(box, "menu-paste", _("Paste"), "Ctrl+V", pagemenu_paste, view);
    }
    if (in.markup)
        markup_section(box, view, &in, page, px, py);
    if (!gtk_widget_get_first_child(box)) {
        // The box has no parent yet and holds a floating reference, so it is sunk and then dropped
        // to free it.
        g_object_unref(g_object_ref_sink(box));
        return;
    }

    GtkWidget *popover = menu_popover(view);
    // Replaces the rows of the previous menu.
    gtk_popover_set_child(GTK_POPOVER(popover), box);
    // The popover's parent is the canvas, so this one-pixel target is in widget coordinates, not
    // in layout or page coordinates.
    GdkRectangle at = {(int)x, (int)y, 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &at);
    gtk_popover_popup(GTK_POPOVER(popover));
}

void pagemenu_popup(GtkGestureClick *, int, double x, double y, DocView *view)
{
    if (!view || !view->loaded || !view->pages || !view->canvas)
        return;
    notepopup_close(view, 1);
    // A new click gives up the menu an earlier one may still be waiting for.
    view->menu_wait_page = -1;
    double cx, cy;
    // The click goes from widget to canvas coordinates and from there to a point on the page; the
    // original x and y are kept for placing the popover.
    page_canvas_to_canvas_coords(view->canvas, x, y, &cx, &cy);
    int32_t page = docview_page_at_point(view, cx, cy);
    double px, py;
    docview_pointer_page_point(view, page, cx, cy, &px, &py);
    /* Only a hover asks for a page's image rectangles: a click the pointer
     * did not rest before waits for them, so that the image rows are not
     * missing. */
    if (!view->protected_mode && docview_page_valid(view, page) &&
        !view->pages[page].image_rects_known) {
        docview_request_image_rects(view, page);
        // Waits only if the request was really marked as made. Otherwise no answer could be
        // counted on to open the menu, so it opens at once without the image rows.
        if (view->pages[page].image_rects_requested) {
            view->menu_wait_page = page;
            // Both points are kept: the page point decides the rows, the widget point places the
            // menu.
            view->menu_wait_px = px;
            view->menu_wait_py = py;
            view->menu_wait_x = x;
            view->menu_wait_y = y;
            return;
        }
    }
    menu_open(view, page, px, py, x, y);
}

void pagemenu_image_rects_known(DocView *view, int32_t page)
{
    // Answers for other pages, or ones no click is waiting for, open nothing.
    if (!view || view->menu_wait_page != page || !view->canvas)
        return;
    // Cleared before opening, so a second answer for the same page does not open the menu again.
    // What lies at the point is evaluated now, with the rectangles known, while the point itself
    // is still that of the click.
    view->menu_wait_page = -1;
    menu_open(view, page, view->menu_wait_px, view->menu_wait_py, view->menu_wait_x,
              view->menu_wait_y);
}

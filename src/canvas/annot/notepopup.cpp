/*
 * Opens, places and closes the in-canvas editor of a note or free text, a widget in the view's
 * GtkFixed. notepopup_open builds a note popup (swatch, delete button, text, resize grip) or a
 * bare free text editor, and records it in view->editor and view->editor_box, which the other
 * functions rely on. Losing focus closes and commits, Escape closes and discards. close_editor
 * clears that state and disconnects the view's handlers before it writes text back, then leaves
 * the widget's removal to an idle callback. Edits push an undo step before changing the box,
 * except for the colour.
 */
#include "canvas/annot/notepopup.h"

#include <glib/gi18n.h>

#include <algorithm>
#include <cmath>

#include "canvas/annot/annot.h"
#include "canvas/annot/deletion.h"
#include "canvas/annot/history.h"
#include "canvas/annot/rtedit.h"
#include "canvas/annot/tools.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/layout.h"

namespace {

/* The width of a note placed by the note tool, in page points. */
constexpr float NOTE_ICON_PT = 18.0f;
/* The gap between a note and its popup, in pixels. */
constexpr double POPUP_GAP = 4.0;
/* The base font size of a free text, in points. */
constexpr double FREETEXT_FONT_PT = 10.0;

// Keys of data attached to widgets: the first on the popup, the second on the swatch, the last two
// on a free text's text view. Each is freed together with its widget.
constexpr const char *RESIZE_KEY = "note-resize-data";
constexpr const char *PICK_KEY = "note-color-pick-data";
constexpr const char *ORIG_TEXT_KEY = "rt-orig-text";
constexpr const char *ORIG_RICH_KEY = "rt-orig-rich";

/* The grip-resize state of a note popup. */
struct NoteResize {
    DocView *view;
    GtkWidget *popup;
    // The popup's position in the GtkFixed. Like the size below, it stays at its starting value
    // while a drag runs.
    double x, y;
    double width, height;
    // Set when the popup stands above its note: the bottom edge then stays put and dragging
    // changes the top.
    int32_t flipped_up;
    // Where the drag began, in the GtkFixed's coordinates when the conversion succeeds.
    double begin_x, begin_y;
    // The displacement of the latest update, which the end of the drag uses to settle the height.
    double last_dx, last_dy;
};

/* What the colour swatch changes. */
struct ColorPick {
    // Belongs to the swatch it points at and is freed with it, so it holds no reference.
    DocView *view;
    int32_t box;
    GtkWidget *swatch;
};

// Answers nullptr for an index that no longer names a box. The pointer belongs to the list, so
// look it up again after anything that may delete boxes.
BoxItem *box_at(DocView *view, int32_t index)
{
    if (!annot_item_exists(view, ANNOT_BOX, index))
        return nullptr;
    return (BoxItem *)g_ptr_array_index(view->boxes, index);
}

// display_rect and the placing functions index view->pages without a check; call this before them.
bool page_valid(DocView *view, int32_t page)
{
    return view->pages && page >= 0 && page < view->page_count;
}

/* The box's rectangle in display coordinates of its page, unscaled. */
void display_rect(DocView *view, const BoxItem *box, double *x0, double *y0, double *x1,
                  double *y1)
{
    const PageSlot *slot = &view->pages[box->page];
    page_rot_rect(view->rotation, slot->width_pt, slot->height_pt, box->x0, box->y0, box->x1,
                  box->y1, x0, y0, x1, y1);
}

/* The canvas position of the box's displayed top-left corner. */
void canvas_top_left(DocView *view, const BoxItem *box, double *x, double *y)
{
    // Scale first, then add the page's canvas offset: a corner at 100 points, scale 1.5, on a page
    // at x 20 lands at 170.
    double x0, y0, x1, y1;
    display_rect(view, box, &x0, &y0, &x1, &y1);
    *x = x0 * view->scale + view->pages[box->page].x;
    *y = y0 * view->scale + view->pages[box->page].y;
}

/* The whole text of a buffer, hidden characters left out. */
char *buffer_text(GtkTextView *text_view)
{
    // The caller frees the result with g_free. An empty buffer gives an empty string, not nullptr.
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(text_view);
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    return gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
}

/* The box is about to change: its file's copy leaves the page. */
void box_changed(DocView *view, int32_t index)
{
    annot_touch_item(view, ANNOT_BOX, index);
}

/* ---- closing ---- */

gboolean notepopup_remove_idle(gpointer data)
{
    GtkWidget *editor = (GtkWidget *)data;
    GtkWidget *parent = gtk_widget_get_parent(editor);
    // The editor may have lost its parent by now, for instance when its tab was torn down.
    if (parent && GTK_IS_FIXED(parent))
        gtk_fixed_remove(GTK_FIXED(parent), editor);
    // Releases the reference that close_editor took for this callback.
    g_object_unref(editor);
    return G_SOURCE_REMOVE;
}

/* Cuts every handler of the editor's subtree that points at the view: a
 * closed editor lives on until the idle removes it and must not call in. */
void disconnect_from_view(GtkWidget *widget, DocView *view)
{
    // Matches by the data pointer alone, so a handler that calls into the view is cut only if the
    // view itself was passed as its data. Keep to that when adding handlers.
    g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         view);
    // Controllers are objects of their own: disconnecting the widget's signals does not reach the
    // focus and key handlers.
    g_autoptr(GListModel) controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); i++) {
        g_autoptr(GObject) controller = (GObject *)g_list_model_get_item(controllers, i);
        g_signal_handlers_disconnect_matched(controller, G_SIGNAL_MATCH_DATA, 0, 0, nullptr,
                                             nullptr, view);
    }
    for (GtkWidget *child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        disconnect_from_view(child, view);
}

/* A new free text closed without any text (none typed either) goes, with
 * the undo step of its placing. */
bool retract_new_freetext(DocView *view, int32_t index, const char *text)
{
    // Any text stops the test before the box is touched. True means the box is gone, and the
    // caller must not use its pointer again.
    return !(text && *text) && freetext_remove_if_empty(view, index);
}

/* Writes the editor's text into its box when it changed. */
void commit_text(DocView *view, int32_t index, GtkWidget *editor)
{
    BoxItem *box = box_at(view, index);
    GtkTextView *text_view = widget_find_text_view(editor);
    if (!box || !text_view)
        return;
    g_autofree char *text = buffer_text(text_view);
    // Comes before any use of the box, since a true answer has removed it.
    if (retract_new_freetext(view, index, text))
        return;
    if (box->subtype == BOX_FREETEXT) {
        g_autofree char *rich = rtedit_serialize(text_view);
        // Compares with what the editor returned right after loading, not with the box. If loading
        // and serialising alter the rich text's form, an untouched text still does not count as
        // edited.
        const char *orig_text = (const char *)g_object_get_data(G_OBJECT(text_view),
                                                                ORIG_TEXT_KEY);
        const char *orig_rich = (const char *)g_object_get_data(G_OBJECT(text_view),
                                                                ORIG_RICH_KEY);
        // Both forms must match: changing only the formatting leaves the plain text equal but
        // still has to be saved.
        if (g_strcmp0(text, orig_text) == 0 && g_strcmp0(rich, orig_rich) == 0)
            return;
        // The undo step must be recorded while the box still holds the old text.
        annot_undo_push(view);
        box_changed(view, index);
        g_free(box->contents);
        // g_steal_pointer clears the local variable, so g_autofree does not free the string the
        // box now owns.
        box->contents = g_steal_pointer(&text);
        g_free(box->rich_contents);
        box->rich_contents = g_steal_pointer(&rich);
    } else {
        // A note without contents counts as empty text, so opening and closing it unchanged
        // records nothing.
        if (g_strcmp0(text, box->contents ? box->contents : "") == 0)
            return;
        annot_undo_push(view);
        box_changed(view, index);
        g_free(box->contents);
        box->contents = g_steal_pointer(&text);
    }
    annot_mark_changed(view);
}

/* ---- keys and focus ---- */

void close_editor(DocView *view, int32_t commit, bool drop_new_empty);

gboolean notepopup_on_key(GtkEventControllerKey *, guint keyval, guint, GdkModifierType,
                          gpointer data)
{
    // FALSE lets every other key go on to the text view.
    if (keyval != GDK_KEY_Escape)
        return FALSE;
    // Calls close_editor directly, because notepopup_close with commit 0 would keep a new free
    // text that is still empty.
    DocView *view = (DocView *)data;
    /* The typed text goes; a new free text left empty goes with it. */
    close_editor(view, 0, true);
    if (view->canvas)
        gtk_widget_grab_focus(view->canvas);
    return TRUE;
}

void notepopup_on_focus_leave(GtkEventControllerFocus *controller, gpointer data)
{
    DocView *view = (DocView *)data;
    GtkWidget *outer = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
    // An editor that is already closed or replaced is no longer view->editor and must not close
    // its successor.
    if (view->editor != outer)
        return;
    GtkRoot *root = gtk_widget_get_root(outer);
    GtkWidget *focus = root ? gtk_root_get_focus(root) : nullptr;
    // Focus moving within the editor, say from the text to the delete button, does not close it.
    if (focus && (focus == outer || gtk_widget_is_ancestor(focus, outer)))
        return;
    notepopup_close(view, 1);
}

void notepopup_focus_on_map(GtkWidget *widget, gpointer)
{
    // Runs once: a later map, such as on return to a hidden tab, does not take the focus again.
    // The data must be nullptr as in the connect call, or the handler is not found.
    g_signal_handlers_disconnect_by_func(widget, (gpointer)notepopup_focus_on_map, nullptr);
    widget_focus_text_view(widget);
}

gboolean notepopup_focus_idle(gpointer data)
{
    GtkWidget *editor = (GtkWidget *)data;
    // The editor may have been closed before the idle ran; close_editor hides it at once, so the
    // visibility test catches that.
    if (gtk_widget_get_parent(editor) && gtk_widget_get_visible(editor))
        widget_focus_text_view(editor);
    g_object_unref(editor);
    return G_SOURCE_REMOVE;
}

/* ---- colour swatch ---- */

void notepopup_swatch_draw(GtkDrawingArea *, cairo_t *cr, int width, int height, gpointer data)
{
    // Reads the colour from the box at each drawing, so queueing a redraw is enough after a
    // change.
    const ColorPick *pick = (const ColorPick *)data;
    const BoxItem *box = box_at(pick->view, pick->box);
    // One pixel stays free on each side for the outline: a 12 by 12 area gives a radius of 5.
    double radius = (std::min(width, height) - 2) / 2.0;
    if (radius <= 0)
        radius = 4;
    cairo_arc(cr, width / 2.0, height / 2.0, radius, 0, 2 * G_PI);
    if (box)
        cairo_set_source_rgb(cr, box->r, box->g, box->b);
    // Keeps the circle as the current path so that the stroke below can outline it.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

/* What the colour dialog answers for: the view is found again by its
 * document id after the modal wait (the tab may have closed), and the index
 * must still name the same note. */
struct ColorAnswer {
    const ViewHost *host;
    int32_t doc_id;
    int32_t box;
    const BoxItem *item; /* compared, never read */
    GtkWidget *swatch;   /* one reference */
};

/* The colour dialog finished: a chosen colour goes to the note (no undo
 * step); a cancelled dialog, a closed tab or a note gone or moved in the
 * list changes nothing. */
void notepopup_color_chosen(GtkDialog *dialog, int response, gpointer data)
{
    ColorAnswer *answer = (ColorAnswer *)data;
    // The view is looked up only for an accepted dialog; any other response leaves it nullptr and
    // goes straight to the clean-up.
    DocView *view = response == GTK_RESPONSE_OK
                        ? view_host_view_by_id(answer->host, answer->doc_id)
                        : nullptr;
    BoxItem *box = view ? box_at(view, answer->box) : nullptr;
    // The same index could name another box after a deletion or an undo, so the address must match
    // as well.
    if (box && box == answer->item) {
        GdkRGBA rgba;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
        box_changed(view, answer->box);
        box->r = rgba.red;
        box->g = rgba.green;
        box->b = rgba.blue;
        annot_mark_changed(view);
        gtk_widget_queue_draw(answer->swatch);
        docview_queue_canvas_draw(view);
    }
    // Runs for every response: the swatch reference and the answer belong to this handler, and the
    // dialog does not close by itself.
    g_object_unref(answer->swatch);
    g_free(answer);
    gtk_window_destroy(GTK_WINDOW(dialog));
}

void notepopup_swatch_released(GtkGestureClick *, int, double, double, gpointer data)
{
    const ColorPick *pick = (const ColorPick *)data;
    const BoxItem *box = box_at(pick->view, pick->box);
    if (!box)
        return;
    GtkRoot *root = gtk_widget_get_root(pick->swatch);
    GtkWidget *dialog = gtk_color_chooser_dialog_new(
        _("Note color"), GTK_IS_WINDOW(root) ? GTK_WINDOW(root) : nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    GdkRGBA initial = {(float)box->r, (float)box->g, (float)box->b, 1.0f};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &initial);
    // Copies the values instead of keeping pick, which is freed with the swatch if the popup
    // closes while the dialog is up. The extra reference keeps the swatch valid for the redraw.
    ColorAnswer *answer = g_new(ColorAnswer, 1);
    *answer = {pick->view->host, pick->view->doc_id, pick->box, box,
               GTK_WIDGET(g_object_ref(pick->swatch))};
    g_signal_connect(dialog, "response", G_CALLBACK(notepopup_color_chosen), answer);
    gtk_window_present(GTK_WINDOW(dialog));
}

/* ---- resize grip ---- */

void notepopup_grip_draw(GtkDrawingArea *, cairo_t *cr, int width, int height, gpointer)
{
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.6);
    cairo_set_line_width(cr, 1.2);
    for (int i = 0; i < 3; i++) {
        // Diagonals that shorten toward the corner: in a 14 by 14 area the first runs from (12, 4)
        // to (4, 12), the second from (12, 8) to (8, 12).
        cairo_move_to(cr, width - 2, height - 10 + 4 * i);
        cairo_line_to(cr, width - 10 + 4 * i, height - 2);
    }
    cairo_stroke(cr);
}

/* A child's position in a GtkFixed, read from its transform (GTK 4.8's
 * gtk_fixed_get_child_position answers 0, 0). */
void fixed_child_position(GtkFixed *fixed, GtkWidget *child, double *x, double *y)
{
    // Works for plain translations, which is what gtk_fixed_put and gtk_fixed_move set. Do not use
    // it for a free text editor, whose transform may contain a rotation. Without a transform the
    // answer is 0, 0.
    float fx = 0, fy = 0;
    if (GskTransform *transform = gtk_fixed_get_child_transform(fixed, child))
        gsk_transform_to_translate(transform, &fx, &fy);
    *x = fx;
    *y = fy;
}

NoteResize *resize_of(GtkGesture *gesture)
{
    GtkWidget *grip = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    // The nearest GtkBox is the footer, which carries no resize data, so the loop climbs on to the
    // popup. Answers nullptr when no ancestor has the data.
    GtkWidget *popup = gtk_widget_get_ancestor(grip, GTK_TYPE_BOX);
    while (popup && !g_object_get_data(G_OBJECT(popup), RESIZE_KEY))
        popup = gtk_widget_get_parent(popup);
    return popup ? (NoteResize *)g_object_get_data(G_OBJECT(popup), RESIZE_KEY) : nullptr;
}

/* A point of the grip in the GtkFixed's coordinates. */
bool grip_point_in_fixed(GtkGesture *gesture, NoteResize *rs, double x, double y,
                         graphene_point_t *out)
{
    // The grip moves as the popup grows, so offsets in its own coordinates would shift under the
    // pointer. The GtkFixed stays still during the drag.
    GtkWidget *grip = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    GtkWidget *fixed = gtk_widget_get_parent(rs->popup);
    graphene_point_t in = GRAPHENE_POINT_INIT((float)x, (float)y);
    return fixed && gtk_widget_compute_point(grip, fixed, &in, out);
}

void notepopup_grip_drag_begin(GtkGestureDrag *gesture, double x, double y, gpointer)
{
    NoteResize *rs = resize_of(GTK_GESTURE(gesture));
    if (!rs)
        return;
    /* Once allocated, the size with the popup's border, as its size request
     * counts it (gtk_widget_get_width() leaves the border out). */
    graphene_rect_t bounds;
    if (gtk_widget_get_width(rs->popup) > 0 && gtk_widget_get_height(rs->popup) > 0 &&
        gtk_widget_compute_bounds(rs->popup, rs->popup, &bounds)) {
        rs->width = bounds.size.width;
        rs->height = bounds.size.height;
    }
    GtkWidget *fixed = gtk_widget_get_parent(rs->popup);
    // Reads the actual position again, since the popup may have been moved after it was built.
    if (fixed && GTK_IS_FIXED(fixed))
        fixed_child_position(GTK_FIXED(fixed), rs->popup, &rs->x, &rs->y);
    graphene_point_t start;
    if (grip_point_in_fixed(GTK_GESTURE(gesture), rs, x, y, &start)) {
        rs->begin_x = start.x;
        rs->begin_y = start.y;
    } else {
        rs->begin_x = x;
        rs->begin_y = y;
    }
    rs->last_dx = rs->last_dy = 0;
}

/* The popup's height for a vertical displacement. */
double resized_height(const NoteResize *rs, double dy)
{
    // Above the note, dragging up enlarges: height 200 and dy -30 give 230. Below the note the
    // same movement gives 170, unless the minimum is larger.
    return std::max(rs->flipped_up ? rs->height - dy : rs->height + dy, NOTEPOPUP_MIN_HEIGHT);
}

void notepopup_grip_drag_update(GtkGestureDrag *gesture, double off_x, double off_y, gpointer)
{
    NoteResize *rs = resize_of(GTK_GESTURE(gesture));
    if (!rs)
        return;
    double start_x = 0, start_y = 0;
    // Start point plus offset is the pointer's present place in the grip's coordinates, which the
    // conversion below expects.
    gtk_gesture_drag_get_start_point(gesture, &start_x, &start_y);
    graphene_point_t now;
    double dx = off_x, dy = off_y;
    if (grip_point_in_fixed(GTK_GESTURE(gesture), rs, start_x + off_x, start_y + off_y, &now)) {
        dx = now.x - rs->begin_x;
        dy = now.y - rs->begin_y;
    }
    rs->last_dx = dx;
    rs->last_dy = dy;
    // Computed from the size at the start of the drag, which no update alters, so repeated updates
    // do not add up.
    double width = std::max(rs->width + dx, NOTEPOPUP_MIN_WIDTH);
    double height = resized_height(rs, dy);
    GtkWidget *fixed = gtk_widget_get_parent(rs->popup);
    // Moves the top by as much as the height grows, so the bottom edge stays: y 300 and height 200
    // become y 270 and height 230, both ending at 500.
    if (rs->flipped_up && fixed && GTK_IS_FIXED(fixed))
        gtk_fixed_move(GTK_FIXED(fixed), rs->popup, rs->x, rs->y - (height - rs->height));
    gtk_widget_set_size_request(rs->popup, (int)width, (int)height);
}

void notepopup_grip_drag_end(GtkGestureDrag *gesture, double, double, gpointer)
{
    NoteResize *rs = resize_of(GTK_GESTURE(gesture));
    // A popup below its note keeps its position, and the next drag measures its size anew, so
    // there is nothing to settle.
    if (!rs || !rs->flipped_up)
        return;
    double height = resized_height(rs, rs->last_dy);
    // Uses the old height, so it must come before the height is overwritten.
    rs->y -= height - rs->height;
    rs->height = height;
}

/* ---- building ---- */

GtkWidget *build_swatch(DocView *view, int32_t index)
{
    GtkWidget *swatch = gtk_drawing_area_new();
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(swatch), 12);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(swatch), 12);
    gtk_widget_set_valign(swatch, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(swatch, 2);
    gtk_widget_set_margin_end(swatch, 4);
    gtk_widget_set_cursor_from_name(swatch, "pointer");
    gtk_widget_set_tooltip_text(swatch, _("Change note color..."));
    ColorPick *pick = g_new(ColorPick, 1);
    *pick = {view, index, swatch};
    // The swatch owns pick; the draw function and the click handler share the same pointer, so
    // both are good for as long as the widget exists.
    g_object_set_data_full(G_OBJECT(swatch), PICK_KEY, pick, g_free);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(swatch), notepopup_swatch_draw, pick,
                                   nullptr);
    GtkGesture *click = gtk_gesture_click_new();
    g_signal_connect(click, "released", G_CALLBACK(notepopup_swatch_released), pick);
    // The widget takes ownership of the gesture, so it is not released here.
    gtk_widget_add_controller(swatch, GTK_EVENT_CONTROLLER(click));
    return swatch;
}

GtkWidget *build_header(DocView *view, int32_t index)
{
    GtkWidget *header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_add_css_class(header, "note-popup-header");
    gtk_box_append(GTK_BOX(header), build_swatch(view, index));
    GtkWidget *title = gtk_label_new(_("Note"));
    gtk_widget_add_css_class(title, "note-popup-title");
    gtk_box_append(GTK_BOX(header), title);
    // An empty box that expands pushes the delete button to the right end.
    GtkWidget *spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);
    gtk_box_append(GTK_BOX(header), spacer);
    /* A flat icon button as the shell's icon buttons are made. */
    GtkWidget *remove = gtk_button_new();
    GtkWidget *image = symbolic_image_new("annot-clear");
    gtk_image_set_pixel_size(GTK_IMAGE(image), 16);
    gtk_button_set_child(GTK_BUTTON(remove), image);
    gtk_widget_add_css_class(remove, "flat");
    gtk_widget_add_css_class(remove, "note-popup-btn");
    gtk_widget_set_tooltip_text(remove, _("Delete note"));
    // Passes the view itself as data, so disconnect_from_view cuts this handler when the editor
    // closes.
    g_signal_connect(remove, "clicked", G_CALLBACK(notepopup_on_delete), view);
    gtk_box_append(GTK_BOX(header), remove);
    return header;
}

GtkWidget *build_footer(void)
{
    GtkWidget *footer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_add_css_class(footer, "note-popup-footer");
    GtkWidget *spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_hexpand(spacer, TRUE);
    gtk_box_append(GTK_BOX(footer), spacer);
    GtkWidget *grip = gtk_drawing_area_new();
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(grip), 14);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(grip), 14);
    gtk_widget_add_css_class(grip, "note-popup-grip");
    gtk_widget_set_cursor_from_name(grip, "nwse-resize");
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(grip), notepopup_grip_draw, nullptr, nullptr);
    GtkGesture *drag = gtk_gesture_drag_new();
    // The grip handlers get no data because the footer is built before the popup's NoteResize
    // exists; resize_of finds it at run time.
    g_signal_connect(drag, "drag-begin", G_CALLBACK(notepopup_grip_drag_begin), nullptr);
    g_signal_connect(drag, "drag-update", G_CALLBACK(notepopup_grip_drag_update), nullptr);
    g_signal_connect(drag, "drag-end", G_CALLBACK(notepopup_grip_drag_end), nullptr);
    gtk_widget_add_controller(grip, GTK_EVENT_CONTROLLER(drag));
    gtk_box_append(GTK_BOX(footer), grip);
    return footer;
}

GtkWidget *build_note_popup(DocView *view, int32_t index, const BoxItem *box,
                            GtkWidget *text_view, double *x, double *y)
{
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(text_view));
    gtk_text_buffer_set_text(buffer, box->contents ? box->contents : "", -1);

    GtkWidget *popup = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(popup, "note-popup");
    gtk_box_append(GTK_BOX(popup), build_header(view, index));

    GtkWidget *body = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(body), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_add_css_class(body, "note-popup-body");
    // The text area takes the height gained by resizing, while header and footer keep theirs.
    gtk_widget_set_vexpand(body, TRUE);
    gtk_widget_set_margin_top(text_view, 4);
    gtk_widget_set_margin_bottom(text_view, 4);
    gtk_widget_set_margin_start(text_view, 6);
    gtk_widget_set_margin_end(text_view, 6);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(body), text_view);
    gtk_box_append(GTK_BOX(popup), body);
    gtk_box_append(GTK_BOX(popup), build_footer());

    gtk_widget_set_size_request(popup, (int)NOTEPOPUP_WIDTH, (int)NOTEPOPUP_HEIGHT);
    NoteResize *rs = g_new0(NoteResize, 1);
    rs->view = view;
    rs->popup = popup;
    rs->width = NOTEPOPUP_WIDTH;
    rs->height = NOTEPOPUP_HEIGHT;
    // Fills in the position and direction that later grip drags start from; the same position goes
    // back to the caller for gtk_fixed_put.
    notepopup_place_beside(view, box, NOTEPOPUP_WIDTH, NOTEPOPUP_HEIGHT, &rs->x, &rs->y,
                           &rs->flipped_up);
    g_object_set_data_full(G_OBJECT(popup), RESIZE_KEY, rs, g_free);
    *x = rs->x;
    *y = rs->y;
    return popup;
}

GtkWidget *build_freetext_editor(DocView *view, const BoxItem *box, GtkWidget *text_view)
{
    GtkTextView *tv = GTK_TEXT_VIEW(text_view);
    rtedit_attach(tv);
    rtedit_load(tv, box->rich_contents, box->contents);
    // Taken after loading, as the baseline against which commit_text detects an edit.
    g_object_set_data_full(G_OBJECT(text_view), ORIG_TEXT_KEY, buffer_text(tv), g_free);
    g_object_set_data_full(G_OBJECT(text_view), ORIG_RICH_KEY, rtedit_serialize(tv), g_free);

    GtkWidget *scrolled = gtk_scrolled_window_new();
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_add_css_class(scrolled, "freetext-editor");
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), text_view);
    double x0, y0, x1, y1;
    display_rect(view, box, &x0, &y0, &x1, &y1);
    // A first size from the displayed rectangle. Once the editor is in the GtkFixed,
    // freetext_editor_place replaces it with the size of the unturned box.
    gtk_widget_set_size_request(
        scrolled, (int)std::max((x1 - x0) * view->scale, FREETEXT_EDITOR_MIN_WIDTH),
        (int)std::max((y1 - y0) * view->scale, FREETEXT_EDITOR_MIN_HEIGHT));
    return scrolled;
}

} // namespace

/* ---- geometry ---- */

void notepopup_place_beside(DocView *view, const BoxItem *box, double width, double height,
                            double *x, double *y, int32_t *flipped_up)
{
    // The box's page must be valid; callers check page_valid first.
    const PageSlot *slot = &view->pages[box->page];
    const double s = view->scale;
    double left, top;
    canvas_top_left(view, box, &left, &top);
    double page_w, page_h;
    // The page's size as displayed: a quarter turn exchanges width and height.
    page_rot_size(view->rotation, slot->width_pt, slot->height_pt, &page_w, &page_h);
    page_w *= s;
    page_h *= s;

    *x = left + (float)(NOTE_ICON_PT * (float)s) + POPUP_GAP;
    // Moves to the left only if the right side overflows the page and the left side has room. At
    // scale 1, on a page from x 0 to 600, a note at 500 with a popup 200 wide would reach 522 +
    // 200 = 722, so the popup goes to 500 - 200 - 4 = 296. If neither side fits, it stays on the
    // right.
    if (*x + width > slot->x + page_w && slot->x <= left - width - POPUP_GAP)
        *x = left - width - POPUP_GAP;
    *y = top + POPUP_GAP;
    *flipped_up = 0;
    // The same rule vertically: a popup that fits neither below nor above stays below.
    if (*y + height > slot->y + page_h && top - height - POPUP_GAP >= slot->y) {
        *y = top - height - POPUP_GAP;
        *flipped_up = 1;
    }
}

FreetextGeometry freetext_editor_geometry(DocView *view, const BoxItem *box)
{
    FreetextGeometry g = {};
    const double s = view->scale;
    // Takes the sides of the unturned box, since the editor itself is rotated later; fabs allows
    // corners in either order.
    g.width = std::max(std::fabs(box->x1 - box->x0) * s, FREETEXT_EDITOR_MIN_WIDTH);
    g.height = std::max(std::fabs(box->y1 - box->y0) * s, FREETEXT_EDITOR_MIN_HEIGHT);
    double x0, y0, x1, y1;
    display_rect(view, box, &x0, &y0, &x1, &y1);
    const PageSlot *slot = &view->pages[box->page];
    // The centre is the same point whichever way the box is turned, and an editor enlarged to the
    // minimum size grows evenly around it. Displayed x 100 to 200 at scale 2 on a page at x 20
    // gives 20 + 150 * 2 = 320.
    g.center_x = slot->x + (x0 + x1) / 2 * s;
    g.center_y = slot->y + (y0 + y1) / 2 * s;
    // The view's rotation counts quarter turns: 1 gives 90 degrees.
    g.angle = view->rotation * 90.0;
    return g;
}

void freetext_editor_place(DocView *view, const BoxItem *box, GtkWidget *editor)
{
    if (!view || !box || !editor || !page_valid(view, box->page))
        return;
    // The font follows the zoom: 10 points at scale 1.5 become 15.
    if (GtkTextView *text_view = widget_find_text_view(editor))
        rtedit_set_base_style(text_view, FREETEXT_FONT_PT * view->scale, box->r, box->g, box->b);
    FreetextGeometry g = freetext_editor_geometry(view, box);
    gtk_widget_set_size_request(editor, (int)g.width, (int)g.height);
    GtkWidget *fixed = gtk_widget_get_parent(editor);
    // Without a GtkFixed as parent only the font and size are set, so call this again once the
    // editor has been put there.
    if (!fixed || !GTK_IS_FIXED(fixed))
        return;
    graphene_point_t center = GRAPHENE_POINT_INIT((float)g.center_x, (float)g.center_y);
    // Halves the truncated size, the same one the size request uses: a width of 100.7 is requested
    // as 100 and shifted by 50.
    graphene_point_t corner =
        GRAPHENE_POINT_INIT((float)(-(int)g.width / 2.0), (float)(-(int)g.height / 2.0));
    // Read from the last step to the first: the editor is shifted so that its middle lies at the
    // origin, rotated there, then moved to the box's centre. Another order would swing it around
    // its corner.
    GskTransform *transform = gsk_transform_translate(nullptr, &center);
    transform = gsk_transform_rotate(transform, (float)g.angle);
    transform = gsk_transform_translate(transform, &corner);
    gtk_fixed_set_child_transform(GTK_FIXED(fixed), editor, transform);
    // Each gsk call above consumed the transform passed to it, and the GtkFixed holds its own
    // reference, so only the final one is released here.
    gsk_transform_unref(transform);
}

/* ---- text view lookup ---- */

GtkTextView *widget_find_text_view(GtkWidget *widget)
{
    if (!widget)
        return nullptr;
    if (GTK_IS_TEXT_VIEW(widget))
        return GTK_TEXT_VIEW(widget);
    // Searches depth first and answers the first text view found, or nullptr if the subtree has
    // none.
    for (GtkWidget *child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        if (GtkTextView *found = widget_find_text_view(child))
            return found;
    return nullptr;
}

void widget_focus_text_view(GtkWidget *widget)
{
    if (GtkTextView *text_view = widget_find_text_view(widget))
        gtk_widget_grab_focus(GTK_WIDGET(text_view));
}

/* ---- opening, closing, placing ---- */

void notepopup_open(DocView *view, int32_t box_index)
{
    // Opening the box that is already being edited does nothing, so its typed text and cursor
    // stay.
    if (!view || !box_at(view, box_index) || (view->editor && view->editor_box == box_index))
        return;
    if (view->editor)
        notepopup_close(view, 1);
    /* Committing may have changed the list. */
    const BoxItem *box = box_at(view, box_index);
    // Images have no editor, and without the GtkFixed there is nowhere to put one.
    if (!box || !page_valid(view, box->page) || box->subtype == BOX_IMAGE || !view->fixed)
        return;

    double x, y;
    // This position is for a free text; build_note_popup overwrites it with the place beside the
    // note.
    canvas_top_left(view, box, &x, &y);
    GtkWidget *text_view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text_view), GTK_WRAP_WORD_CHAR);

    GtkWidget *editor = box->subtype == BOX_FREETEXT
                            ? build_freetext_editor(view, box, text_view)
                            : build_note_popup(view, box_index, box, text_view, &x, &y);

    GtkEventController *focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "leave", G_CALLBACK(notepopup_on_focus_leave), view);
    // Sits on the outer widget, so that it covers the header and grip as well as the text.
    gtk_widget_add_controller(editor, focus);
    GtkEventController *keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(notepopup_on_key), view);
    gtk_widget_add_controller(text_view, keys);

    gtk_fixed_put(GTK_FIXED(view->fixed), editor, x, y);
    // Only after gtk_fixed_put, because the rotation is set through the GtkFixed parent.
    if (box->subtype == BOX_FREETEXT)
        freetext_editor_place(view, box, editor);
    view->editor_box = box_index;
    view->editor = editor;
    /* A tab torn down before the view is freed takes the editor with it. */
    g_object_add_weak_pointer(G_OBJECT(editor), (gpointer *)&view->editor);
    g_signal_connect(editor, "map", G_CALLBACK(notepopup_focus_on_map), nullptr);
    // A second try at the focus besides the map handler; the reference keeps the editor alive
    // until the idle has run.
    g_idle_add(notepopup_focus_idle, g_object_ref(editor));
}

namespace {

/* Closes the open editor; drop_new_empty lets a new free text that stays
 * empty go away with the undo step that made it (never while the model
 * itself is being replaced or freed). */
void close_editor(DocView *view, int32_t commit, bool drop_new_empty)
{
    if (!view)
        return;
    if (!view->editor) {
        view->editor_box = -1; /* its widget went with its tab */
        return;
    }
    GtkWidget *editor = view->editor;
    int32_t index = view->editor_box;
    // The weak pointer is removed while view->editor still holds the address. The fields are
    // cleared before the commit and the hiding, so a focus change caused by either finds no open
    // editor to close again.
    g_object_remove_weak_pointer(G_OBJECT(editor), (gpointer *)&view->editor);
    view->editor = nullptr;
    view->editor_box = -1;
    disconnect_from_view(editor, view);
    if (commit)
        commit_text(view, index, editor);
    else if (drop_new_empty && box_at(view, index))
        retract_new_freetext(view, index, nullptr);
    gtk_widget_set_visible(editor, FALSE);
    // Removal waits for an idle because this may run inside a signal handler of the editor's own
    // widgets, such as Escape in the text view.
    g_idle_add(notepopup_remove_idle, g_object_ref(editor));
    docview_queue_canvas_draw(view);
}

} // namespace

void notepopup_close(DocView *view, int32_t commit)
{
    // With commit 0 a new free text that is still empty stays in the list; only Escape discards
    // text and also drops such a box.
    close_editor(view, commit, commit != 0);
}

void docview_place_note_editor(DocView *view)
{
    if (!view || !view->editor)
        return;
    const BoxItem *box = box_at(view, view->editor_box);
    if (!box || !page_valid(view, box->page))
        return;
    if (box->subtype == BOX_FREETEXT) {
        freetext_editor_place(view, box, view->editor);
        return;
    }
    NoteResize *rs = (NoteResize *)g_object_get_data(G_OBJECT(view->editor), RESIZE_KEY);
    GtkWidget *fixed = gtk_widget_get_parent(view->editor);
    if (!rs || !fixed || !GTK_IS_FIXED(fixed))
        return;
    int width = 0, height = 0;
    // The size request holds what the user set with the grip, so a resized popup keeps its size
    // when it is placed again.
    gtk_widget_get_size_request(view->editor, &width, &height);
    // May change the side the popup stands on; flipped_up is updated with it, so the next grip
    // drag resizes in the right direction.
    notepopup_place_beside(view, box, width, height, &rs->x, &rs->y, &rs->flipped_up);
    gtk_fixed_move(GTK_FIXED(fixed), view->editor, rs->x, rs->y);
}

void notepopup_on_delete(GtkButton *, gpointer data)
{
    DocView *view = (DocView *)data;
    // Takes the open editor's index at the time of the click; after the editor has closed it is
    // -1, and the check below ends the call.
    int32_t index = view->editor_box;
    if (!box_at(view, index))
        return;
    // Recorded before the deletion, so that undoing brings the note back.
    annot_undo_push(view);
    annot_delete_box(view, index);
    docview_queue_canvas_draw(view);
}

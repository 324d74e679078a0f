/*
 * Turns pointer input over the page area into cursor changes, text selection, and actions on
 * links, forms, 3D items and annotations. The controllers look the view up on each event and
 * convert widget pixels to canvas coordinates before calling pointer_press or
 * docview_update_cursor. A press without a tool notes the one thing it hit in the view's press
 * fields, a drag extends the selection, and pointer_release acts on those notes when the movement
 * was small enough for a click. With a tool active, the same three steps go to the tool functions
 * instead. Hovering also asks the worker for a page's text lines and image rectangles, but not
 * while pages scroll by.
 */
#include "canvas/pointer.h"

#include <math.h>
#include <string.h>

#include "canvas/annot/annot.h"
#include "canvas/annot/hit_test.h"
#include "canvas/annot/item_selection.h"
#include "canvas/annot/notepopup.h"
#include "canvas/annot/style.h"
#include "canvas/annot/tools.h"
#include "canvas/annot/transform.h"
#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/modules.h"
#include "canvas/page_canvas.h"
#include "canvas/page_menu.h"
#include "canvas/schedule.h"
#include "canvas/selection.h"
#include "canvas/undercover.h"
#include "common/text.h"

constexpr char ERASER_ICON[] = "/org/zuzodezur/icons/scalable/actions/annot-eraser-symbolic.svg";

/* ---- pure helpers ---- */

int32_t pointer_is_click(double dx, double dy)
{
    // The axes are tested apart, so the tolerated area is a square around the press point, and a
    // movement of exactly POINTER_CLICK_SLOP on either axis already counts as a drag.
    return fabs(dx) < POINTER_CLICK_SLOP && fabs(dy) < POINTER_CLICK_SLOP;
}

// The corners may come in any order and the edges count as inside: the rectangle (10, 20, 4, 8)
// holds the point (4, 20). On an edge shared by two rectangles both match, and item_at then takes
// the earlier one.
int32_t pointer_rect_contains(double x0, double y0, double x1, double y1, double x, double y)
{
    return x >= fmin(x0, x1) && x <= fmax(x0, x1) && y >= fmin(y0, y1) && y <= fmax(y0, y1);
}

// Answers for the kind of document as a whole, not for what the page at hand contains.
static bool can(const DocView *view, int32_t capability)
{
    return doc_kind_supports(view->doc_kind, capability) != 0;
}

/* ---- what lies at a page point ---- */

/* The index of the first item whose rectangle (x0, y0, x1, y1) holds the
 * point; -1 for none. */
template <typename Item>
static int32_t item_at(const Item *items, int32_t count, double x, double y)
{
    // A null array gives -1 whatever count says, so callers need not check whether a page's list
    // was ever filled. Where items overlap, the one earlier in the array wins.
    for (int32_t i = 0; items && i < count; i++)
        if (pointer_rect_contains(items[i].x0, items[i].y0, items[i].x1, items[i].y1, x, y))
            return i;
    return -1;
}

int32_t docview_link_at(DocView *view, int32_t page, double x, double y)
{
    if (!docview_page_valid(view, page))
        return -1;
    return item_at(view->pages[page].links, view->pages[page].link_count, x, y);
}

int32_t docview_media_at(DocView *view, int32_t page, double x, double y)
{
    if (!docview_page_valid(view, page))
        return -1;
    return item_at(view->pages[page].media, view->pages[page].media_count, x, y);
}

int32_t docview_image_rect_at(DocView *view, int32_t page, double x, double y)
{
    if (!docview_page_valid(view, page))
        return -1;
    return item_at(view->pages[page].image_rects, view->pages[page].image_rect_count, x, y);
}

// The outputs are zeroed first, so an invalid page gives (0, 0) instead of unset values.
// browse_cursor and pointer_press rely on this: they pass the page unchecked and leave it to the
// lookups that follow to refuse it.
void docview_pointer_page_point(DocView *view, int32_t page, double cx, double cy, double *px,
                                double *py)
{
    *px = *py = 0;
    if (docview_page_valid(view, page))
        docview_canvas_to_page_clamped(view, page, cx, cy, px, py);
}

/* The form field of the page under a page point, from the forms module, as
 * an index of the page's fields; -1 for none. */
static int32_t form_at(DocView *view, int32_t page, double x, double y)
{
    if (!docview_page_valid(view, page))
        return -1;
    const PageSlot *slot = &view->pages[page];
    // The forms module answers with a pointer, while the view keeps indexes. The pointer must lie
    // inside the page's own array before the subtraction means anything; a pointer to the third
    // element gives 2. The array is read after the call, so one set during the call is the one
    // compared.
    FormWidget *field = forms_page_fields(view, page, x, y);
    if (!field || !slot->form_widgets || field < slot->form_widgets ||
        field >= slot->form_widgets + slot->form_widget_count)
        return -1;
    return (int32_t)(field - slot->form_widgets);
}

// Checks the page, the index and the array on every call, because form_click passes an index noted
// at the press and used only at the release. The pointer is borrowed from the page's array; keep
// the index across events, not the pointer.
const FormWidget *docview_form_field(DocView *view, int32_t page, int32_t index)
{
    if (!docview_page_valid(view, page) || index < 0 ||
        index >= view->pages[page].form_widget_count ||
        !view->pages[page].form_widgets)
        return nullptr;
    return &view->pages[page].form_widgets[index];
}

// A null field counts as not read-only, so callers must test for null themselves.
static bool form_read_only(const FormWidget *field)
{
    return field && (field->flags & FORM_FLAG_READ_ONLY);
}

/* ---- requests ---- */

static void request_rects(DocView *view, int32_t page, WorkerRequestKind kind)
{
    if (!docview_page_valid(view, page) || !view->host)
        return;
    PageSlot *slot = &view->pages[page];
    // Kinds other than IMAGE_RECTS use the text flags, so a new kind needs its own pair here.
    int32_t *requested = kind == IMAGE_RECTS ? &slot->image_rects_requested
                                             : &slot->text_rects_requested;
    int32_t known = kind == IMAGE_RECTS ? slot->image_rects_known : slot->text_rects_known;
    // Pointer motion calls this again and again. The requested flag covers the time until the
    // answer and the known flag the time after it, so a page is not asked for twice.
    if (*requested || known)
        return;
    WorkerRequest *request = worker_request_new(kind, view->doc_id);
    request->page = page;
    *requested = 1;
    view_host_submit(view->host, request, false);
}

void docview_request_image_rects(DocView *view, int32_t page)
{
    request_rects(view, page, IMAGE_RECTS);
}

void docview_request_text_rects(DocView *view, int32_t page)
{
    request_rects(view, page, TEXT_RECTS);
}

/* ---- links ---- */

void docview_activate_link(DocView *view, int32_t page, int32_t index)
{
    // Protected Mode is refused here as well as in pointer_press, so a caller that does not come
    // through a click cannot follow a link either. The index is checked again because it was noted
    // at the press, before the release that brings it here.
    if (!view || view->protected_mode || !docview_page_valid(view, page))
        return;
    const PageSlot *slot = &view->pages[page];
    if (!slot->links || index < 0 || index >= slot->link_count)
        return;
    link_activate(view, &slot->links[index]);
}

/* ---- the drawn cursors ---- */

static GdkTexture *texture_from_surface(cairo_surface_t *surface)
{
    // Cairo may still hold pending drawing; the pixels can be read directly only after a flush.
    cairo_surface_flush(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // The pixels are copied, which lets cursor_from_surface destroy the surface right afterwards.
    // Rows are stride bytes apart; a 32 by 32 surface with a stride of 128 gives 4096 bytes. The
    // cast comes before the product so that it is not computed as int.
    g_autoptr(GBytes) bytes =
        g_bytes_new(cairo_image_surface_get_data(surface), (gsize)stride * height);
    // GDK_MEMORY_DEFAULT has the same layout as cairo's ARGB32 (premultiplied, native byte order),
    // so no conversion is needed. Surfaces passed in must have that format.
    return gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, (gsize)stride);
}

/* A cursor of the drawn surface (taken over) with its hot spot, over the
 * named cursor where textures cannot be shown. */
static GdkCursor *cursor_from_surface(cairo_surface_t *surface, int hot_x, int hot_y,
                                      const char *fallback_name)
{
    g_autoptr(GdkTexture) texture = texture_from_surface(surface);
    cairo_surface_destroy(surface);
    g_autoptr(GdkCursor) fallback = gdk_cursor_new_from_name(fallback_name, nullptr);
    // The cursor takes its own references to the texture and the fallback, so both local ones can
    // be dropped on return.
    return gdk_cursor_new_from_texture(texture, hot_x, hot_y, fallback);
}

/* One arrow head: the triangle (0,0), (-5,-3.2), (-5,3.2) at the point of the
 * arc at angle alpha, turned by beta. */
static void rotate_arrow_head(cairo_t *cr, double alpha, double beta)
{
    // Only adds to the current path. The save and restore undo the translation and rotation but
    // leave the path in place, so the caller can stroke or fill both heads and the dot in one go.
    // The tip is the origin and the body lies towards negative x, so the head points in direction
    // beta.
    cairo_save(cr);
    cairo_translate(cr, 16 + 11 * cos(alpha), 16 + 11 * sin(alpha));
    cairo_rotate(cr, beta);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, -5, -3.2);
    cairo_line_to(cr, -5, 3.2);
    cairo_close_path(cr);
    cairo_restore(cr);
}

static void rotate_heads_and_dot(cairo_t *cr)
{
    // Each tip lies 5/11 = 0.4545 radians beyond an end of the arc, which is 5 units along a
    // radius of 11, the length of a head. So the base of a head meets the end of the line: 6.9107
    // + 0.4545 = 7.3653 here, and 2.5140 - 0.4545 = 2.0595 for the other. Beta is alpha plus or
    // minus a quarter turn, along the tangent. A change to the arc angles or the radius must be
    // carried over to these numbers.
    rotate_arrow_head(cr, 7.365289443416071, 8.936085770210967);
    rotate_arrow_head(cr, 2.059488517353309, 0.4886921905584125);
    // Without a new sub-path cairo would join the last arrow head to the start of the dot with a
    // line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 16, 16, 1.7, 0, 2 * G_PI);
}

static GdkCursor *rotate_cursor_new(void)
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t *cr = cairo_create(surface);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double a0 = 2.5140339718987637, a1 = 6.910743988870617;

    /* White halo first, then the dark glyph over it. */
    cairo_set_source_rgba(cr, 1, 1, 1, 0.95);
    // The halo shows 1.2 units on each side: (4.4 - 2) / 2 for the arc, and half of the 2.4 stroke
    // around the heads and the dot, which the dark pass only fills.
    cairo_set_line_width(cr, 4.4);
    cairo_arc(cr, 16, 16, 11, a0, a1);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.4);
    rotate_heads_and_dot(cr);
    // The preserve variant keeps the path for the fill after it; a plain stroke would clear it and
    // leave the halo of the heads hollow.
    cairo_stroke_preserve(cr);
    cairo_fill(cr);

    cairo_set_source_rgba(cr, 0.1, 0.1, 0.1, 1.0);
    cairo_set_line_width(cr, 2);
    cairo_arc(cr, 16, 16, 11, a0, a1);
    cairo_stroke(cr);
    rotate_heads_and_dot(cr);
    cairo_fill(cr);
    cairo_destroy(cr);

    // The hot spot is the centre of the ring, where the dot is drawn.
    return cursor_from_surface(surface, 16, 16, "all-scroll");
}

/* The eraser icon with a white outline, or nullptr when the icon is missing. */
static GdkCursor *eraser_cursor_new(void)
{
    // TRUE keeps the icon's proportions, so it may fill less than 24 by 24. The error is dropped,
    // since drawn_cursor has a replacement for a null result.
    g_autoptr(GdkPixbuf) icon =
        gdk_pixbuf_new_from_resource_at_scale(ERASER_ICON, 24, 24, TRUE, nullptr);
    if (!icon)
        return nullptr;
    // The icon goes onto a surface of its own first because cairo_mask_surface needs one: its
    // alpha is the shape through which the outline is painted.
    cairo_surface_t *glyph = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
    cairo_t *gcr = cairo_create(glyph);
    gdk_cairo_set_source_pixbuf(gcr, icon, 0, 0);
    cairo_paint(gcr);
    cairo_destroy(gcr);

    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t *cr = cairo_create(surface);
    // White is painted through the icon's shape once for each of the eight neighbouring pixels,
    // which leaves a rim one pixel wide. The icon sits at (32 - 24) / 2 = 4, so the shifted copies
    // cover at most 3 to 29 and stay inside the surface.
    static const int offsets[8][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1},
                                      {0, -1},  {0, 1},  {-1, 0}, {1, 0}};
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (const auto &o : offsets)
        cairo_mask_surface(cr, glyph, 4 + o[0], 4 + o[1]);
    // The icon itself must come last, or the white copies would cover it.
    cairo_set_source_surface(cr, glyph, 4, 4);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(glyph);

    // The hot spot counts from the surface's corner, so (10, 22) is the point (6, 18) of the icon.
    return cursor_from_surface(surface, 10, 22, "crosshair");
}

/* The two drawn cursors are built on first use and kept for the process. */
static GdkCursor *drawn_cursor(const char *name)
{
    // Names other than "rotate" get the eraser, so docview_set_cursor must send only the two drawn
    // names here. The cursors returned are borrowed: the statics keep the reference and callers
    // must not release it.
    static GdkCursor *rotate, *eraser;
    static bool eraser_tried;
    if (strcmp(name, "rotate") == 0) {
        if (!rotate)
            rotate = rotate_cursor_new();
        return rotate;
    }
    // The icon is tried once. If it cannot be loaded, the crosshair takes its place for the rest
    // of the process.
    if (!eraser_tried) {
        eraser_tried = true;
        eraser = eraser_cursor_new();
        if (!eraser)
            eraser = gdk_cursor_new_from_name("crosshair", nullptr);
    }
    return eraser;
}

/* The named cursors are kept for the process too: the display forgets a
 * cursor's pixels with the last reference to it, and the cursor over a page
 * changes with every page scrolled under a pointer at rest (text or not),
 * each time read from the cursor theme's files again. */
static GdkCursor *named_cursor(const char *name)
{
    // The table owns a copy of each name and the one reference to each cursor, so name may be
    // short-lived here and the result is borrowed. Entries are not removed.
    static GHashTable *cursors;
    if (!cursors)
        cursors = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
    GdkCursor *cursor = (GdkCursor *)g_hash_table_lookup(cursors, name);
    if (!cursor) {
        cursor = gdk_cursor_new_from_name(name, nullptr);
        g_hash_table_insert(cursors, g_strdup(name), cursor);
    }
    return cursor;
}

void docview_set_cursor(DocView *view, const char *name)
{
    if (!view || !view->canvas)
        return;
    // Compared by content, so the stream of motion events touches the widget only when the cursor
    // really changes. A null name is a state of its own and lets the widget inherit its parent's
    // cursor.
    if (g_strcmp0(name, view->cursor_name) == 0)
        return;
    if (name && (strcmp(name, "rotate") == 0 || strcmp(name, "eraser") == 0))
        gtk_widget_set_cursor(view->canvas, drawn_cursor(name));
    else
        gtk_widget_set_cursor(view->canvas, name ? named_cursor(name) : nullptr);
    // The pointer is stored, not a copy of the text, and read at the next call. Pass a string
    // literal or another string that outlives its use here.
    view->cursor_name = name;
}

const char *docview_tool_cursor_name(DocView *view)
{
    if (!view || view->tool == TOOL_NONE)
        return nullptr;
    return view->tool == TOOL_ERASER ? "eraser" : "crosshair";
}

/* ---- cursor ---- */

static void forget_hovered_form(DocView *view)
{
    // An index of -1 means that nothing is hovered. The early return matters because browse_cursor
    // calls this on nearly every motion away from forms, and each would otherwise queue a redraw.
    if (view->hover_form_index < 0)
        return;
    view->hover_form_page = -1;
    view->hover_form_index = -1;
    docview_queue_canvas_draw(view);
    if (view->canvas)
        gtk_widget_set_tooltip_text(view->canvas, nullptr);
}

static void hover_form(DocView *view, int32_t page, int32_t index)
{
    // Redraws and sets the tooltip only when another field is entered, not on each motion within
    // one.
    if (view->hover_form_page == page && view->hover_form_index == index)
        return;
    view->hover_form_page = page;
    view->hover_form_index = index;
    docview_queue_canvas_draw(view);
    const FormWidget *field = docview_form_field(view, page, index);
    // An unnamed field sets a null tooltip, which also removes the one of the field hovered
    // before.
    const char *tip = field && field->name && *field->name ? field->name : nullptr;
    if (view->canvas)
        gtk_widget_set_tooltip_text(view->canvas, tip);
}

/* How long the view must rest after a scroll before the hover asks the
 * worker about the page under the pointer. */
constexpr gint64 HOVER_REST_US = 150000;

static gboolean hover_rested(gpointer data)
{
    DocView *view = (DocView *)data;
    // Cleared before the refresh, because the refresh can come back to scrolling_by, which starts
    // a new timer only when this is 0. The old source ends by itself with the return value.
    view->hover_rest_timeout = 0;
    docview_refresh_cursor(view);
    return G_SOURCE_REMOVE;
}

/* Whether pages are still scrolling by under the pointer: paging through
 * passes a page under it at every step, and asking for each one's text
 * lines and images would cost the worker as much as drawing it. The hover
 * is looked at again once the view rests. */
static bool scrolling_by(DocView *view)
{
    // The time left of the rest period in microseconds; 0 means the view has rested long enough to
    // ask the worker.
    const gint64 left = docview_rest_left_us(view, HOVER_REST_US);
    if (left == 0)
        return false;
    // One timer at a time. The extra millisecond rounds up, so it does not fire before the rest is
    // over: 149500 us left gives 150 ms. Further scrolling does not move the timer; if it fires
    // too early, the refresh comes back here and starts another.
    if (!view->hover_rest_timeout)
        view->hover_rest_timeout = g_timeout_add((guint)(left / 1000 + 1), hover_rested, view);
    return true;
}

/* "text" over a known text line of the page, else the default cursor; the
 * lines are asked for when not yet known (once the view rests). */
static const char *text_cursor(DocView *view, int32_t page, double x, double y)
{
    if (!can(view, DOC_CAP_SELECT) || !docview_page_valid(view, page))
        return nullptr;
    const PageSlot *slot = &view->pages[page];
    // With the lines still unknown the default cursor stands until a later motion or
    // docview_refresh_cursor looks again; the request itself changes nothing on the spot.
    if (!slot->text_rects_known) {
        if (!scrolling_by(view))
            docview_request_text_rects(view, page);
        return nullptr;
    }
    return item_at(slot->text_rects, slot->text_rect_count, x, y) >= 0 ? "text" : nullptr;
}

// Picks the cursor by the first match: link, 3D item, form field, then text line, the same order
// in which pointer_press notes a hit. It also has side effects: it moves the hover marks, sets the
// form tooltip and may send requests to the worker.
static const char *browse_cursor(DocView *view, double cx, double cy)
{
    int32_t page = docview_page_at_point(view, cx, cy);
    double x, y;
    docview_pointer_page_point(view, page, cx, cy, &x, &y);

    // Protected Mode knows only the text cursor. Hover marks are dropped here, so none stays drawn
    // from before, and links, media and forms are not looked up.
    if (view->protected_mode) {
        if (view->media_hover_page >= 0) {
            view->media_hover_page = -1;
            view->media_hover_index = 0;
            docview_queue_canvas_draw(view);
        }
        forget_hovered_form(view);
        return text_cursor(view, page, x, y);
    }

    int32_t link = can(view, DOC_CAP_LINKS) ? docview_link_at(view, page, x, y) : -1;
    int32_t media = link < 0 ? docview_media_at(view, page, x, y) : -1;
    if (link < 0) {
        // True when the hover begins, ends, or moves to another item. Going from item 0 to item 1
        // of a page leaves both sides of the first test true, so the second part has to catch it.
        bool changed = (media >= 0) != (view->media_hover_page >= 0) ||
                       (media >= 0 && (view->media_hover_page != page ||
                                       view->media_hover_index != media));
        view->media_hover_page = media >= 0 ? page : -1;
        view->media_hover_index = media >= 0 ? media : 0;
        if (changed)
            docview_queue_canvas_draw(view);
    }
    int32_t form = link < 0 && media < 0 && can(view, DOC_CAP_FORMS) ? form_at(view, page, x, y)
                                                                        : -1;
    if (form >= 0)
        hover_form(view, page, form);
    else
        forget_hovered_form(view);

    // Asked for while hovering so that the page menu finds the rectangles ready; a button-3 press
    // on a page without them has to wait for the answer.
    if (!scrolling_by(view))
        docview_request_image_rects(view, page);

    if (link >= 0 || media >= 0)
        return "pointer";
    if (form >= 0) {
        const FormWidget *field = docview_form_field(view, page, form);
        // A read-only field keeps its hover mark and tooltip but shows the cursor of the page
        // beneath, since form_click would ignore a click on it.
        if (!form_read_only(field))
            return field && field->type == 2 ? "text" : "pointer";
    }
    return text_cursor(view, page, x, y);
}

/* The resize cursor of a handle (0..7) of an item turned by angle; "default"
 * when there is none. */
static const char *resize_cursor(DocView *view, int32_t handle, float angle)
{
    const char *name = annot_resize_cursor_name(handle, angle, view->rotation);
    return name ? name : "default";
}

const char *docview_select_cursor_name(DocView *view, double x, double y)
{
    // During a drag the handle taken at its start decides, together with the angle kept from then.
    // Looking under the pointer instead would change the cursor whenever it slipped off the
    // handle.
    if (view->handle_drag_active) {
        if (view->drag_handle == HANDLE_ROTATE)
            return "rotate";
        if (view->drag_handle >= 0 && view->drag_handle < ANNOT_RESIZE_HANDLES)
            return resize_cursor(view, view->drag_handle, view->drag_start_angle);
        return view->drag_handle == HANDLE_MOVE ? "move" : "default";
    }
    float angle = 0;
    const int32_t handle = docview_select_handle_at(view, x, y, &angle);
    if (handle == HANDLE_ROTATE)
        return "rotate";
    if (handle >= 0 && handle < ANNOT_RESIZE_HANDLES)
        return resize_cursor(view, handle, angle);
    if (handle == HANDLE_MOVE)
        return "move";

    // No handle was hit, so the items of the page decide.
    const int32_t page = docview_page_at_point(view, x, y);
    if (!docview_page_valid(view, page))
        return "default";
    double px, py;
    docview_canvas_to_page(view, page, x, y, &px, &py);
    AnnotKind kind;
    int32_t index;
    // With several items selected, a press on one of them concerns the group, so this test must
    // come before the general hit test, which would answer "pointer" for the same item.
    if (selection_count(view) > 1 && selection_hit(view, page, px, py, &kind, &index))
        return "move";
    return annot_hit_test(view, page, px, py, &kind) >= 0 ? "pointer" : "default";
}

void docview_update_cursor(DocView *view, double x, double y)
{
    if (!view)
        return;
    // Stored before any check, so that a point received while the document is still loading can be
    // used by docview_refresh_cursor later. The coordinates are those of the canvas, not of the
    // widget.
    view->motion_x = x;
    view->motion_y = y;
    view->motion_known = 1;
    if (view->tool == TOOL_SELECT && view->loaded && view->pages) {
        docview_set_cursor(view, docview_select_cursor_name(view, x, y));
        return;
    }
    if (view->tool != TOOL_NONE) {
        docview_set_cursor(view, docview_tool_cursor_name(view));
        return;
    }
    if (!view->loaded || !view->pages)
        return;
    docview_set_cursor(view, browse_cursor(view, x, y));
}

// For changes under a pointer at rest, such as the end of a scroll, when no motion event comes.
// Does nothing once the pointer has left, because the leave handler clears motion_known.
void docview_refresh_cursor(DocView *view)
{
    if (view && view->motion_known && view->loaded)
        docview_update_cursor(view, view->motion_x, view->motion_y);
}

/* ---- button 1 ---- */

static void clear_press_marks(DocView *view)
{
    // pointer_release decides by press_link_page, press_form_index, press_note and
    // press_annot_index, so these must be -1 for "nothing hit"; a stale value would make the next
    // click act on an old target.
    view->press_link_page = -1;
    view->press_link_index = 0;
    view->press_media_page = -1;
    view->press_media_index = 0;
    view->press_form_page = -1;
    view->press_form_index = -1;
    view->press_note = -1;
    view->press_annot_kind = ANNOT_NONE;
    view->press_annot_index = -1;
}

/* A press in an annotation tool; toggle is Shift held. */
static void tool_press(DocView *view, double x, double y, bool toggle)
{
    // The style is picked after the press so that it follows the selection the press leaves
    // behind.
    docview_text_selection_clear(view);
    docview_tool_press(view, x, y, toggle);
    annot_pick_style(view);
}

/* A press while a note popup or free-text editor is open only closes it,
 * keeping its text; its box (when it still exists) stays selected in the
 * select tool. */
static void close_editor(DocView *view)
{
    // Read before the popup closes, since closing ends the editor and may remove the box; the
    // existence test below is needed for the same reason.
    const int32_t box = view->editor_box;
    notepopup_close(view, 1);
    if (box >= 0 && annot_item_exists(view, ANNOT_BOX, box))
        selection_set_single(view, ANNOT_BOX, box);
    else
        selection_clear(view);
    docview_set_tool(view, TOOL_SELECT);
    annot_pick_style(view);
    view_host_changed(view->host, view, VIEW_CHANGED_ANNOTS);
    docview_queue_canvas_draw(view);
}

// Takes canvas coordinates. An open editor uses up the whole press; otherwise a tool gets it,
// without Shift, and only then does browsing start. docview_on_drag_begin calls tool_press itself
// when no editor is open, because it knows the Shift state.
void pointer_press(DocView *view, double x, double y)
{
    if (!view || !view->loaded || !view->pages)
        return;
    if (view->editor) {
        close_editor(view);
        return;
    }
    if (view->tool != TOOL_NONE) {
        tool_press(view, x, y, false);
        return;
    }

    /* The selection's own press clears the selection and the press marks,
     * stores the press point and the selection start, and arms the drag. */
    docview_selection_press(view, x, y);
    view->press_x = x;
    view->press_y = y;
    clear_press_marks(view);
    view->media_pressed = 0;
    // The press marks stay empty, so the release finds nothing to activate, while the drag armed
    // by the selection's press still selects text.
    if (view->protected_mode)
        return;

    // Set by the selection's press above, so this must not be read any earlier.
    int32_t page = view->sel_page;
    double px, py;
    docview_pointer_page_point(view, page, x, y, &px, &py);
    int32_t link = can(view, DOC_CAP_LINKS) ? docview_link_at(view, page, px, py) : -1;
    int32_t media = link < 0 ? docview_media_at(view, page, px, py) : -1;
    if (link >= 0) {
        view->press_link_page = page;
        view->press_link_index = link;
    } else if (media >= 0) {
        view->press_media_page = page;
        view->press_media_index = media;
    } else {
        const int32_t form = can(view, DOC_CAP_FORMS) ? form_at(view, page, px, py) : -1;
        if (form >= 0) {
            view->press_form_page = page;
            view->press_form_index = form;
        } else if (can(view, DOC_CAP_ANNOTATIONS)) {
            /* Any box (note, free text, image stamp) before the strokes. */
            view->press_note = boxitem_at(view, page, px, py);
            // At most one kind of target is noted for a press. The stroke test runs only when no
            // box was hit, so press_note and press_annot_index are never both set by the same
            // press.
            if (view->press_note < 0) {
                AnnotKind kind;
                view->press_annot_index = annot_hit_test(view, page, px, py, &kind);
                view->press_annot_kind = kind;
            }
        }
    }

    if (media >= 0) {
        /* A pressed 3D item is orbited, not selected across. */
        view->media_pressed = 1;
        // Disarms the text selection: pointer_drag and pointer_release then go by media_pressed
        // alone.
        view->press_pending = 0;
        return;
    }
    view->press_pending = can(view, DOC_CAP_SELECT) ? 1 : 0;
}

// dx and dy are the whole offset from the press point, not the step since the last event. A press
// at (100, 50) with an offset of (30, -10) extends the selection to (130, 40).
void pointer_drag(DocView *view, double dx, double dy)
{
    if (!view || !view->loaded)
        return;
    if (view->tool != TOOL_NONE) {
        docview_tool_drag(view, dx, dy);
        return;
    }
    if (view->media_pressed) {
        /* The 3D view itself belongs to the 3D module (absent here). */
        docview_queue_canvas_draw(view);
        return;
    }
    if (view->press_pending)
        docview_selection_drag(view, view->press_x + dx, view->press_y + dy);
}

static void form_click(DocView *view, int32_t page, int32_t index)
{
    const FormWidget *field = docview_form_field(view, page, index);
    if (!field || form_read_only(field))
        return;
    // The focus is set before the field's own handler runs. A field whose type has no case below
    // still takes the focus, a read-only one does not.
    view->focused_form_page = page;
    view->focused_form_index = index;
    switch (field->type) {
    case 3:
    case 4: forms_click_types_3_4(view, page, index); break;
    case 2: forms_click_type_2(view, page, index); break;
    case 5:
    case 6: forms_click_types_5_6(view, page, index); break;
    case 1: forms_click_type_1(view, page, index); break;
    default: break;
    }
}

void pointer_release(DocView *view, double dx, double dy)
{
    if (!view || !view->loaded)
        return;
    if (view->tool != TOOL_NONE) {
        docview_end_tool_gesture_once(view);
        return;
    }
    if (view->media_pressed) {
        view->media_pressed = 0;
        docview_text_selection_clear(view);
        return;
    }
    if (!view->press_pending)
        return;
    // Set by docview_on_press for the second press and used up here, so one double click acts
    // once.
    int32_t dblclick = view->dblclick_pending;
    view->dblclick_pending = 0;

    /* The selection's release takes the pending press (sending the final
     * selection after a drag) and clears the press marks with the selection
     * after a click: keep what the press found first. */
    int32_t link_page = view->press_link_page, link_index = view->press_link_index;
    int32_t form_page = view->press_form_page, form_index = view->press_form_index;
    int32_t note = view->press_note;
    AnnotKind annot_kind = view->press_annot_kind;
    int32_t annot = view->press_annot_index;
    bool click = pointer_is_click(dx, dy);
    // Must run for drags too, as it ends the selection; hence it comes before the click test,
    // which lets only small movements go on to the targets.
    int32_t answered = docview_selection_release(view, view->press_x + dx, view->press_y + dy);
    if (!click || !answered)
        return;

    if (link_page >= 0) {
        docview_activate_link(view, link_page, link_index);
        return;
    }
    // A double click selects at its point only where the press found neither annotation nor form
    // field; on a field it acts like a click. On an annotation it falls through to the
    // single-click handling below.
    if (dblclick && note < 0 && annot < 0) {
        if (form_index < 0) {
            docview_select_begin(view, view->dblclick_x, view->dblclick_y);
            return;
        }
        form_click(view, form_page, form_index);
        return;
    }
    if (note >= 0) {
        notepopup_open(view, note);
        return;
    }
    // Switches to the select tool with the item selected, so the next press goes to the tool and
    // can work on it.
    if (annot >= 0) {
        selection_set_single(view, annot_kind, annot);
        docview_set_tool(view, TOOL_SELECT);
        annot_pick_style(view);
        docview_queue_canvas_draw(view);
        return;
    }
    if (form_index >= 0)
        form_click(view, form_page, form_index);
}

static int32_t gesture_button_is_1(GtkGesture *gesture)
{
    // A null gesture counts as button 1.
    return !gesture ||
           gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)) == GDK_BUTTON_PRIMARY;
}

static void docview_on_drag_begin(GtkGestureDrag *gesture, double x, double y, DocView *view)
{
    if (!view || !view->loaded || !gesture_button_is_1(GTK_GESTURE(gesture)))
        return;
    double cx, cy;
    page_canvas_to_canvas_coords(view->canvas, x, y, &cx, &cy);
    if (view->canvas)
        gtk_widget_grab_focus(view->canvas);
    // Handled here because only the gesture knows whether Shift is held. With an editor open the
    // press must go to pointer_press, which closes the editor instead.
    if (view->tool != TOOL_NONE && !view->editor) {
        GdkModifierType state =
            gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(gesture));
        tool_press(view, cx, cy, (state & GDK_SHIFT_MASK) != 0);
        return;
    }
    pointer_press(view, cx, cy);
}

static void docview_on_drag_update(GtkGestureDrag *, double dx, double dy, DocView *view)
{
    pointer_drag(view, dx, dy);
}

static void docview_on_release(GtkGestureDrag *, double dx, double dy, DocView *view)
{
    pointer_release(view, dx, dy);
}

static void docview_on_press(GtkGestureClick *, int n_press, double x, double y, DocView *view)
{
    if (!view || !view->loaded)
        return;
    // Each new press resets the mark, so a first or third press does not act on a double click
    // whose release never used it.
    view->dblclick_pending = 0;
    if (n_press != 2)
        return;
    if (view->tool == TOOL_NONE && !view->editor && can(view, DOC_CAP_SELECT)) {
        view->dblclick_pending = 1;
        page_canvas_to_canvas_coords(view->canvas, x, y, &view->dblclick_x, &view->dblclick_y);
    }
    /* A double click on the one selected box opens its popup or editor. */
    if (view->primary_kind == ANNOT_BOX && view->primary_index >= 0) {
        // The primary fields may lag behind the selection, so they are synced before the count is
        // tested, and primary_index is read again after it.
        selection_sync_primary(view);
        if (selection_count(view) == 1)
            notepopup_open(view, view->primary_index);
    }
}

/* "enter" and "motion" over the page area: the pointer's place over the
 * scrolled window for Undercover's sharp spot, then the cursor. */
static void docview_on_pointer_motion(GtkEventControllerMotion *, double x, double y,
                                      DocView *view)
{
    if (!view)
        return;
    // Two coordinate systems are in use: sx and sy are relative to the scrolled window, while the
    // cursor code below needs canvas coordinates.
    double sx = x, sy = y;
    if (view->canvas && view->scrolled)
        gtk_widget_translate_coordinates(view->canvas, GTK_WIDGET(view->scrolled), x, y, &sx,
                                         &sy);
    view->pointer_inside = 1;
    view->pointer_x = sx;
    view->pointer_y = sy;
    if (view->undercover_on)
        docview_undercover_queue_draw(view);

    // The pointer's place is stored above even without a loaded document. While panning, the
    // cursor is left as it is.
    if (!view->loaded || view->pan_active)
        return;
    double cx, cy;
    page_canvas_to_canvas_coords(view->canvas, x, y, &cx, &cy);
    docview_polyline_preview(view, cx, cy);
    docview_update_cursor(view, cx, cy);
}

static void docview_on_pointer_leave(GtkEventControllerMotion *, DocView *view)
{
    if (!view)
        return;
    // Keeps docview_refresh_cursor from working with a point where the pointer no longer is.
    view->motion_known = 0;
    view->pointer_inside = 0;
    if (view->undercover_on)
        docview_undercover_queue_draw(view);
}

/* ---- controllers ---- */

/* The page area may outlive its view for a moment while a tab closes, so
 * the controllers hold the view's host and document id and look the view up
 * on every event. */
static DocView *controller_view(gpointer controller, gpointer data)
{
    // The id travels inside the pointer value, so nothing has to be freed. When the host no longer
    // has a view with this id the result is null and the handlers drop the event.
    int32_t doc_id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(controller), "pointer-doc-id"));
    return view_host_view_by_id((const ViewHost *)data, doc_id);
}

static void on_drag_begin(GtkGestureDrag *gesture, double x, double y, gpointer host)
{
    if (DocView *view = controller_view(gesture, host))
        docview_on_drag_begin(gesture, x, y, view);
}

static void on_drag_update(GtkGestureDrag *gesture, double dx, double dy, gpointer host)
{
    if (DocView *view = controller_view(gesture, host))
        docview_on_drag_update(gesture, dx, dy, view);
}

static void on_drag_end(GtkGestureDrag *gesture, double dx, double dy, gpointer host)
{
    if (DocView *view = controller_view(gesture, host))
        docview_on_release(gesture, dx, dy, view);
}

static void on_pressed(GtkGestureClick *gesture, int n_press, double x, double y, gpointer host)
{
    if (DocView *view = controller_view(gesture, host))
        docview_on_press(gesture, n_press, x, y, view);
}

static void on_menu_pressed(GtkGestureClick *gesture, int n_press, double x, double y,
                            gpointer host)
{
    if (DocView *view = controller_view(gesture, host))
        pagemenu_popup(gesture, n_press, x, y, view);
}

static void on_motion(GtkEventControllerMotion *controller, double x, double y, gpointer host)
{
    if (DocView *view = controller_view(controller, host))
        docview_on_pointer_motion(controller, x, y, view);
}

static void on_leave(GtkEventControllerMotion *controller, gpointer host)
{
    if (DocView *view = controller_view(controller, host))
        docview_on_pointer_leave(controller, view);
}

static void add_controller(DocView *view, GtkEventController *controller)
{
    // The id must be on the controller before it can receive events, as controller_view reads it
    // each time. The widget takes over the controller with the next call, so callers must not
    // unref it.
    g_object_set_data(G_OBJECT(controller), "pointer-doc-id", GINT_TO_POINTER(view->doc_id));
    gtk_widget_add_controller(view->canvas, controller);
}

// Call this once for a canvas: controllers already there are not looked for, and a second set
// would handle each event twice. The host is handed to the signals as a plain pointer and must
// outlive the canvas. Button 1 has two gestures: the click gesture spots double clicks, the drag
// gesture carries press, movement and release.
void docview_attach_pointer_controllers(DocView *view)
{
    if (!view || !view->canvas || !view->host)
        return;
    gpointer host = (gpointer)view->host;

    GtkGesture *click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
    g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), host);
    add_controller(view, GTK_EVENT_CONTROLLER(click));

    add_controller(view, canvas_drag_controller_new(GDK_BUTTON_PRIMARY, G_CALLBACK(on_drag_begin),
                                                    G_CALLBACK(on_drag_update),
                                                    G_CALLBACK(on_drag_end), host));

    GtkGesture *menu = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(menu), GDK_BUTTON_SECONDARY);
    g_signal_connect(menu, "pressed", G_CALLBACK(on_menu_pressed), host);
    add_controller(view, GTK_EVENT_CONTROLLER(menu));

    GtkEventController *motion = gtk_event_controller_motion_new();
    // The enter signal shares the motion handler, so the cursor is right as soon as the pointer
    // comes in, before it moves.
    g_signal_connect(motion, "enter", G_CALLBACK(on_motion), host);
    g_signal_connect(motion, "motion", G_CALLBACK(on_motion), host);
    g_signal_connect(motion, "leave", G_CALLBACK(on_leave), host);
    add_controller(view, motion);
}

/* ---- Protected Mode ---- */

static void on_leave_protected(GtkButton *button, gpointer data)
{
    docview_leave_protected_mode(button, (DocView *)data);
}

GtkWidget *docview_protected_banner_new(DocView *view)
{
    GtkWidget *banner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(banner, 8);
    gtk_widget_set_margin_end(banner, 8);
    gtk_widget_set_margin_top(banner, 8);
    gtk_widget_set_margin_bottom(banner, 8);
    gtk_widget_add_css_class(banner, "protected-mode-banner");
    gtk_box_append(GTK_BOX(banner), gtk_image_new_from_icon_name("channel-secure-symbolic"));
    GtkWidget *label = gtk_label_new(_("This PDF was opened in Protected Mode: links and "
                                       "external components (e.g. 3D models) are disabled."));
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_hexpand(label, TRUE);
    gtk_box_append(GTK_BOX(banner), label);
    GtkWidget *button = gtk_button_new_with_label(_("Disable for this PDF"));
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    g_signal_connect(button, "clicked", G_CALLBACK(on_leave_protected), view);
    gtk_box_append(GTK_BOX(banner), button);
    // The banner is built in either mode and only hidden when not needed. The view keeps a plain
    // pointer to it, so the widget must be alive when docview_leave_protected_mode hides it.
    gtk_widget_set_visible(banner, view && view->protected_mode);
    if (view)
        view->protected_banner = banner;
    return banner;
}

// Turns link and media handling back on for this view and queues the 3D items for loading. A null
// view is ignored, which covers a banner built without one.
void docview_leave_protected_mode(GtkButton *, DocView *view)
{
    if (!view)
        return;
    view->protected_mode = 0;
    if (view->protected_banner)
        gtk_widget_set_visible(view->protected_banner, FALSE);
    for (int32_t p = 0; view->pages && p < view->page_count; p++) {
        PageSlot *slot = &view->pages[p];
        for (int32_t i = 0; slot->media && i < slot->media_count; i++) {
            // Items without data have nothing to load.
            if (!slot->media[i].data)
                continue;
            void *entry = model3d_load_entry_new(view, &slot->media[i]);
            // The list takes over the entry. Without a list it has to be freed here, or it would
            // leak.
            if (entry && view->media_to_load)
                g_ptr_array_add(view->media_to_load, entry);
            else if (entry)
                model3d_load_entry_free(entry);
        }
    }
    // Comes after the loop, so that the overlays are placed with the load list already filled.
    docview_place_overlays_if_pages(view);
    docview_queue_canvas_draw(view);
}


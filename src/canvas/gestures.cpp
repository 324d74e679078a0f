/*
 * Turns wheel, pinch, middle-button drag and pointer-enter events on the page canvas into zooming,
 * panning and layout calls, and watches the canvas for size changes. Handlers receive the canvas
 * and look up its DocView on each event, so they cope with a canvas that has none. A pinch or pan
 * first closes open editors, then records its starting state in the view, which the later steps of
 * the gesture build on. Size changes take a detour: a page-size notification on an adjustment
 * queues at most one idle per direction, and that idle calls the re-fit.
 */
#include "canvas/gestures.h"

#include <math.h>

#include "canvas/annot/notepopup.h"
#include "canvas/canvas_private.h"
#include "canvas/layout.h"
#include "canvas/modules.h"
#include "canvas/navigate.h"
#include "canvas/page_canvas.h"
#include "canvas/zoom.h"

// Falls back to the scrolled window when there is no canvas, and to 0, 0 when there is neither, so
// both outputs are always set.
static void canvas_center(DocView *view, double *x, double *y)
{
    GtkWidget *widget = view->canvas ? view->canvas : GTK_WIDGET(view->scrolled);
    *x = widget ? gtk_widget_get_width(widget) * 0.5 : 0;
    *y = widget ? gtk_widget_get_height(widget) * 0.5 : 0;
}

/* ---- gesture handlers ---- */

/* Leaves the note or free-text editor and the forms module's field editor
 * before the view moves under them. */
static void commit_open_editors(DocView *view)
{
    notepopup_close(view, 1);
    forms_commit_edit(view, 1);
}

/* The pointer position of the event being handled, in the canvas widget's
 * pixels; else the last known pointer position; else the centre. */
static void pointer_in_canvas(GtkEventController *controller, DocView *view, double *x,
                              double *y)
{
    GdkEvent *event = gtk_event_controller_get_current_event(controller);
    GtkWidget *canvas = view->canvas;
    GtkNative *native = canvas ? gtk_widget_get_native(canvas) : nullptr;
    double ex, ey;
    if (event && native && gdk_event_get_position(event, &ex, &ey)) {
        double sx, sy;
        // Event positions are relative to the surface, while the native widget may start at an
        // offset inside it. Subtracting the offset gives widget coordinates, which are then
        // converted to the canvas. An event at 130 with an offset of 20 lies at 110 in the native
        // widget.
        gtk_native_get_surface_transform(native, &sx, &sy);
        graphene_point_t in = GRAPHENE_POINT_INIT((float)(ex - sx), (float)(ey - sy)), out;
        // If the point cannot be converted, control falls through to the last known pointer
        // position.
        if (gtk_widget_compute_point(GTK_WIDGET(native), canvas, &in, &out)) {
            *x = out.x;
            *y = out.y;
            return;
        }
    }
    if (view->pointer_inside) {
        *x = view->pointer_x;
        *y = view->pointer_y;
        return;
    }
    canvas_center(view, x, y);
}

// Returning TRUE consumes the event, so nothing else scrolls by it; FALSE leaves plain wheel
// movement to normal scrolling. With Ctrl held the event is consumed even when no document is
// loaded.
static gboolean docview_on_scroll(GtkEventControllerScroll *controller, double, double dy,
                                  gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view)
        return FALSE;
    GdkModifierType state =
        gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    if (!(state & GDK_CONTROL_MASK)) {
        /* Over a 3D item the wheel moves its camera; the 3D module is a hook
         * here and keeps no view distance of its own. */
        int32_t page = view->media_hover_page, index = view->media_hover_index;
        // The page is validated before it is used as an index into pages, and the item index is
        // checked against that page's count, so the access below stays in range.
        if (!doc_kind_supports(view->doc_kind, DOC_CAP_MODEL3D) ||
            !docview_page_valid(view, page) ||
            index < 0 || index >= view->pages[page].media_count)
            return FALSE;
        model3d_item_updated(&view->pages[page].media[index]);
        docview_queue_canvas_draw(view);
        return TRUE;
    }
    if (view->loaded) {
        double x, y;
        pointer_in_canvas(GTK_EVENT_CONTROLLER(controller), view, &x, &y);
        docview_wheel_zoom(view, dy, x, y);
    }
    return TRUE;
}

static void gesture_center(GtkGesture *gesture, DocView *view, double *x, double *y)
{
    // The gesture may have no point to report, in which case the centre of the canvas is used.
    if (!gtk_gesture_get_bounding_box_center(gesture, x, y))
        canvas_center(view, x, y);
}

static void docview_pinch_begin(GtkGesture *gesture, GdkEventSequence *, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view || !view->loaded)
        return;
    commit_open_editors(view);
    // The factor reported during the gesture is relative to its beginning, so the scale at that
    // moment has to be kept.
    view->pinch_start_scale = view->scale;
    gesture_center(gesture, view, &view->pinch_center_x, &view->pinch_center_y);
    double cx, cy;
    docview_widget_to_canvas(view, view->pinch_center_x, view->pinch_center_y, &cx, &cy);
    ZoomAnchor anchor = zoom_anchor_at(view, cx, cy);
    view->pinch_doc_x = anchor.x;
    view->pinch_doc_y = anchor.y;
}

/* Each step keeps the document point that was under the gesture's centre
 * under its new centre, anchored on its page. */
static void docview_pinch_changed(GtkGestureZoom *gesture, double factor, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    // The negated comparison rejects zero, negative values and NaN alike, so a step without a
    // usable starting scale does nothing.
    if (!view || !view->loaded || !view->pages || !(view->pinch_start_scale > 0))
        return;
    // Multiplies the starting scale, not the current one, or the zoom would compound. From 1.5,
    // factors of 1.2 and then 2 give 1.8 and 3.0, before clamping.
    float scale = zoom_clamp_scale((float)(view->pinch_start_scale * factor));
    // At a zoom limit or without a change in scale nothing is laid out. The stored centre stays as
    // it was, so a movement of the fingers meanwhile is taken up by the next step that does change
    // the scale.
    if (scale == view->scale)
        return;
    double x = view->pinch_center_x, y = view->pinch_center_y;
    if (!gtk_gesture_get_bounding_box_center(GTK_GESTURE(gesture), &x, &y)) {
        x = view->pinch_center_x;
        y = view->pinch_center_y;
    }
    // Takes the previous centre and the new one; the new one must be stored only afterwards, as
    // the starting point of the next step.
    docview_rescale_live(view, scale, view->pinch_center_x, view->pinch_center_y, x, y);
    view->pinch_center_x = x;
    view->pinch_center_y = y;
}

// Serves both a normal end and a cancelled gesture, so a cancelled pinch keeps the scale it has
// reached.
static void docview_pinch_end(GtkGesture *, GdkEventSequence *, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (view && view->loaded && view->zoom_force)
        docview_zoom_to(view, view->scale);
}

// Sets both widgets, since a cursor set on the canvas would otherwise hide the one of the window
// around it. A null cursor removes the override.
static void set_pan_cursor(DocView *view, GdkCursor *cursor)
{
    if (view->scrolled)
        gtk_widget_set_cursor(GTK_WIDGET(view->scrolled), cursor);
    if (view->canvas)
        gtk_widget_set_cursor(view->canvas, cursor);
}

static void docview_pan_begin(GtkGestureDrag *, double, double, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view)
        return;
    commit_open_editors(view);
    view->scroll_start_x = canvas_adjustment_value(docview_hadjustment(view));
    view->scroll_start_y = canvas_adjustment_value(docview_vadjustment(view));
    view->pan_active = 1;
    // Target and current position both start from the actual scroll position. Values left from an
    // earlier scroll would otherwise make the view jump when the tick starts.
    view->scroll_target_x = view->scroll_current_x = view->scroll_start_x;
    view->scroll_target_y = view->scroll_current_y = view->scroll_start_y;
    // The fallback has to exist first, as it is handed to the next call for themes without a
    // "grabbing" cursor. Both local references are dropped on return.
    g_autoptr(GdkCursor) fallback = gdk_cursor_new_from_name("move", nullptr);
    g_autoptr(GdkCursor) cursor = gdk_cursor_new_from_name("grabbing", fallback);
    set_pan_cursor(view, cursor);
    view->cursor_name = "";
    docview_start_scroll_tick(view);
}

static void docview_pan_update(GtkGestureDrag *, double dx, double dy, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view || !view->pan_active)
        return;
    // dx and dy are totals since the drag began, so they are taken from the starting position and
    // not from the last target. Starting at 400, a drag of 30 to the right gives 370, and the page
    // follows the pointer. Only the target is set here; the adjustments are not touched.
    view->scroll_target_x = view->scroll_start_x - dx;
    view->scroll_target_y = view->scroll_start_y - dy;
}

static void docview_pan_end(GtkGestureDrag *, double, double, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (!view)
        return;
    view->pan_active = 0;
    set_pan_cursor(view, nullptr);
    view->cursor_name = nullptr;
}

static void docview_on_pointer_enter(GtkEventControllerMotion *, double, double, gpointer canvas)
{
    DocView *view = page_canvas_get_view(GTK_WIDGET(canvas));
    if (view && view->loaded)
        docview_finish_layout_change(view);
}

/* ---- the size watch ---- */

/* One pending idle per direction, keyed on the canvas. */
struct PageSizeWatch {
    // Also read by name at run time, which lets the same code serve both directions.
    const char *property; /* the canvas's adjustment property */
    const char *idle_key;
    // The idle calls this directly, with a null GParamSpec and the view as data.
    void (*changed)(GtkAdjustment *, GParamSpec *, gpointer);
};
const PageSizeWatch WIDTH_WATCH = {"hadjustment", "zoom-hpage-idle", docview_on_hpage_size};
const PageSizeWatch HEIGHT_WATCH = {"vadjustment", "zoom-vpage-idle", docview_on_vpage_size};

struct PageSizeIdle {
    GtkWidget *canvas;
    const PageSizeWatch *watch;
};

// Returns a new reference that the caller must release, or null while the canvas has no
// adjustment.
static GtkAdjustment *watched_adjustment(GtkWidget *canvas, const PageSizeWatch *watch)
{
    GtkAdjustment *adjustment = nullptr;
    g_object_get(canvas, watch->property, &adjustment, nullptr);
    return adjustment;
}

/* The re-fit runs just after the allocation that changed the size: it
 * relays out and tells the host of the change, whose labels must not be
 * resized from inside an allocation. */
static gboolean page_size_idle(gpointer data)
{
    PageSizeIdle *idle = (PageSizeIdle *)data;
    // Cleared before the re-fit runs, so that a further size change caused by the re-fit can queue
    // a new idle instead of being lost.
    g_object_set_data(G_OBJECT(idle->canvas), idle->watch->idle_key, nullptr);
    DocView *view = page_canvas_get_view(idle->canvas);
    // Looked up again at this point, because the adjustment may have been replaced since the idle
    // was queued.
    g_autoptr(GtkAdjustment) adjustment = watched_adjustment(idle->canvas, idle->watch);
    if (view)
        idle->watch->changed(adjustment, nullptr, view);
    return G_SOURCE_REMOVE;
}

// Runs when the source is destroyed, after its single run or if it is removed before that, so the
// canvas reference is released either way.
static void page_size_idle_free(gpointer data)
{
    PageSizeIdle *idle = (PageSizeIdle *)data;
    g_object_unref(idle->canvas);
    g_free(idle);
}

static void on_canvas_page_size(GtkAdjustment *adjustment, const PageSizeWatch *watch,
                                GtkWidget *canvas)
{
    g_autoptr(GtkAdjustment) current = watched_adjustment(canvas, watch);
    // Handlers stay connected to adjustments that were replaced, so a signal from one that is no
    // longer current is ignored. A key that is already set means an idle is pending, and several
    // changes in a row lead to one re-fit.
    if (current != adjustment || g_object_get_data(G_OBJECT(canvas), watch->idle_key))
        return;
    g_object_set_data(G_OBJECT(canvas), watch->idle_key, GINT_TO_POINTER(1));
    PageSizeIdle *idle = g_new(PageSizeIdle, 1);
    // The reference keeps the canvas alive until the idle has run, even if its window is closed
    // first. Its view may be gone by then, which the idle checks.
    idle->canvas = GTK_WIDGET(g_object_ref(canvas));
    idle->watch = watch;
    // The raised priority puts the re-fit ahead of ordinary idles, so it follows soon after the
    // allocation.
    g_idle_add_full(G_PRIORITY_HIGH_IDLE, page_size_idle, idle, page_size_idle_free);
}

static void on_canvas_hpage_size(GtkAdjustment *adjustment, GParamSpec *, gpointer canvas)
{
    on_canvas_page_size(adjustment, &WIDTH_WATCH, GTK_WIDGET(canvas));
}

static void on_canvas_vpage_size(GtkAdjustment *adjustment, GParamSpec *, gpointer canvas)
{
    on_canvas_page_size(adjustment, &HEIGHT_WATCH, GTK_WIDGET(canvas));
}

static void watch_adjustment(GtkWidget *canvas, const PageSizeWatch *watch, GCallback handler)
{
    g_autoptr(GtkAdjustment) adjustment = watched_adjustment(canvas, watch);
    // Without an adjustment there is nothing to connect yet; the notification of a later one leads
    // here again. The connection is tied to the canvas and ends with it, even if the adjustment
    // lives longer.
    if (adjustment)
        g_signal_connect_object(adjustment, "notify::page-size", handler, canvas,
                                (GConnectFlags)0);
}

static void on_canvas_hadjustment(GObject *canvas, GParamSpec *, gpointer)
{
    watch_adjustment(GTK_WIDGET(canvas), &WIDTH_WATCH, G_CALLBACK(on_canvas_hpage_size));
}

static void on_canvas_vadjustment(GObject *canvas, GParamSpec *, gpointer)
{
    watch_adjustment(GTK_WIDGET(canvas), &HEIGHT_WATCH, G_CALLBACK(on_canvas_vpage_size));
}

/* ---- attaching the controllers ---- */

GtkEventController *canvas_drag_controller_new(guint button, GCallback begin, GCallback update,
                                               GCallback end, gpointer data)
{
    // The caller owns the new controller until it hands it to a widget, which then takes it over.
    // The data pointer is not referenced, so it must outlive the controller.
    GtkGesture *drag = gtk_gesture_drag_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), button);
    g_signal_connect(drag, "drag-begin", begin, data);
    g_signal_connect(drag, "drag-update", update, data);
    g_signal_connect(drag, "drag-end", end, data);
    return GTK_EVENT_CONTROLLER(drag);
}

// Meant to be called once for a canvas: nothing here checks for existing controllers, and a second
// call would make each event act twice.
void docview_attach_zoom_controllers(DocView *view)
{
    if (!view || !view->canvas)
        return;
    GtkWidget *canvas = view->canvas;

    GtkEventController *scroll =
        gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    // In the capture phase the canvas sees the wheel before its children do and before normal
    // scrolling in the bubble phase, so Ctrl with the wheel can zoom without also scrolling.
    gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    g_signal_connect(scroll, "scroll", G_CALLBACK(docview_on_scroll), canvas);
    gtk_widget_add_controller(canvas, scroll);

    GtkGesture *pinch = gtk_gesture_zoom_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(pinch), GTK_PHASE_CAPTURE);
    g_signal_connect(pinch, "begin", G_CALLBACK(docview_pinch_begin), canvas);
    g_signal_connect(pinch, "scale-changed", G_CALLBACK(docview_pinch_changed), canvas);
    g_signal_connect(pinch, "end", G_CALLBACK(docview_pinch_end), canvas);
    g_signal_connect(pinch, "cancel", G_CALLBACK(docview_pinch_end), canvas);
    gtk_widget_add_controller(canvas, GTK_EVENT_CONTROLLER(pinch));

    gtk_widget_add_controller(
        canvas, canvas_drag_controller_new(GDK_BUTTON_MIDDLE, G_CALLBACK(docview_pan_begin),
                                           G_CALLBACK(docview_pan_update),
                                           G_CALLBACK(docview_pan_end), canvas));

    GtkEventController *motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "enter", G_CALLBACK(docview_on_pointer_enter), canvas);
    gtk_widget_add_controller(canvas, motion);

    // The adjustments can be set or replaced later, and each new one needs its own page-size
    // handler.
    g_signal_connect(canvas, "notify::hadjustment", G_CALLBACK(on_canvas_hadjustment), nullptr);
    g_signal_connect(canvas, "notify::vadjustment", G_CALLBACK(on_canvas_vadjustment), nullptr);
    // Adjustments that are already in place send no notification, so the handlers are called once
    // by hand. They do not use the null arguments.
    on_canvas_hadjustment(G_OBJECT(canvas), nullptr, nullptr);
    on_canvas_vadjustment(G_OBJECT(canvas), nullptr, nullptr);
}

/*
 * Implements a scrollable GTK widget that paints the visible part of a document view, and the
 * strip that marks search hits. The two adjustments are the shared state: layout changes and
 * allocations set their ranges, and canvas_offsets turns their values into the shift used for
 * drawing, for mapping pointer positions and for placing the editors' layer. A scroll is passed on
 * to the view at once, while a vertical change made by an allocation waits for an idle callback.
 * The view is a plain pointer that the canvas does not own, so page_canvas_detach has to run
 * before the view is freed.
 */
#include "canvas/page_canvas.h"

#include <math.h>
#include <stdio.h>

#include "canvas/canvas_private.h"
#include "canvas/draw.h"
#include "canvas/gestures.h"
#include "canvas/layout.h"
#include "canvas/schedule.h"
#include "canvas/zoom.h"
#include "canvas/pointer.h"

constexpr int HIT_STRIP_WIDTH = 14;

struct _PageCanvas {
    GtkWidget parent_instance;
    // Borrowed; nullptr after page_canvas_detach, and before page_canvas_new has filled it in, so
    // the callbacks check it.
    DocView *view;
    // The canvas holds a reference on each adjustment, taken in set_adjustment and dropped there
    // or in dispose.
    GtkAdjustment *hadjustment;
    GtkAdjustment *vadjustment;
    // Each id belongs to the adjustment of the same axis and has to be replaced together with it.
    gulong hvalue_handler;
    gulong vvalue_handler;
    GtkScrollablePolicy hscroll_policy;
    GtkScrollablePolicy vscroll_policy;
    // Source id of a queued run_pass_idle, 0 when there is none; it keeps a second one from being
    // queued.
    guint pass_idle;
    GtkWidget *fixed; /* the note and free-text editors, in layout coordinates */
};

// GObject property ids start at 1, hence the unused PROP_0. The other four are the properties that
// GtkScrollable requires.
enum { PROP_0, PROP_HADJUSTMENT, PROP_VADJUSTMENT, PROP_HSCROLL_POLICY, PROP_VSCROLL_POLICY };

G_DEFINE_FINAL_TYPE_WITH_CODE(PageCanvas, page_canvas, GTK_TYPE_WIDGET,
                              G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, nullptr))

/* ---- scroll offsets ---- */

/* The canvas position of the widget's top-left pixel. A layout narrower than
 * the widget is centred; offsets are whole pixels so bitmaps stay sharp. */
static void canvas_offsets(PageCanvas *self, double *ox, double *oy)
{
    double width = gtk_widget_get_width(GTK_WIDGET(self));
    double layout_width = self->view ? self->view->layout_width : 0;
    // A layout 600 wide in a widget 1000 wide gives -200: the layout's x 0 shows at widget x 200,
    // whatever the horizontal adjustment says.
    if (layout_width < width)
        *ox = -floor((width - layout_width) * 0.5);
    else
        *ox = self->hadjustment ? round(gtk_adjustment_get_value(self->hadjustment)) : 0;
    *oy = self->vadjustment ? round(gtk_adjustment_get_value(self->vadjustment)) : 0;
}

void page_canvas_to_canvas_coords(GtkWidget *canvas, double widget_x, double widget_y,
                                  double *canvas_x, double *canvas_y)
{
    // Zero offsets stay in force for anything but a PageCanvas, so the position then comes back
    // unchanged.
    double ox = 0, oy = 0;
    if (canvas && PAGE_IS_CANVAS(canvas))
        canvas_offsets(PAGE_CANVAS(canvas), &ox, &oy);
    *canvas_x = widget_x + ox;
    *canvas_y = widget_y + oy;
}

/* ---- adjustments ---- */

static void configure_adjustment(GtkAdjustment *adjustment, double layout_size, double size)
{
    if (!adjustment)
        return;
    // The upper bound is never below the visible size, so a small layout cannot scroll: 500 in a
    // view of 800 gives an upper of 800 and leaves 0 as the sole value. With a layout of 3000 the
    // value reaches 2200. The call also clamps the present value to the new range, which may emit
    // value-changed.
    gtk_adjustment_configure(adjustment, gtk_adjustment_get_value(adjustment), 0,
                             fmax(layout_size, size), size * 0.1, size * 0.9, size);
}

static void configure_adjustments(PageCanvas *self, int width, int height)
{
    // Without a view the layout counts as empty, which leaves nothing to scroll.
    double layout_width = self->view ? self->view->layout_width : 0;
    double layout_height = self->view ? self->view->layout_height : 0;
    configure_adjustment(self->hadjustment, layout_width, width);
    configure_adjustment(self->vadjustment, layout_height, height);
}

void page_canvas_layout_changed(GtkWidget *canvas)
{
    if (!canvas || !PAGE_IS_CANVAS(canvas))
        return;
    PageCanvas *self = PAGE_CANVAS(canvas);
    // If the new layout is too short for the present value, the value is clamped here and
    // on_value_changed runs before this returns. The redraw is asked for anyway, as pages can
    // change place under an unchanged value.
    configure_adjustments(self, gtk_widget_get_width(canvas), gtk_widget_get_height(canvas));
    gtk_widget_queue_draw(canvas);
}

/* An open editor scrolls with the pages. */
static void follow_scroll(PageCanvas *self)
{
    // The scroll offset is part of the layer's allocation, so a redraw alone would leave an editor
    // where it was. With no editor open the extra allocation is spared.
    if (self->fixed && gtk_widget_get_first_child(self->fixed))
        gtk_widget_queue_allocate(GTK_WIDGET(self));
}

/* Either way, the pages shown change: across too, a page wider than the view
 * asks for the region it now shows. */
static void on_value_changed(GtkAdjustment *adjustment, gpointer data)
{
    PageCanvas *self = PAGE_CANVAS(data);
    follow_scroll(self);
    // Both axes end up here, despite the callee's name. Without a view there is nothing to
    // schedule and a redraw is enough.
    if (self->view)
        docview_on_vscroll(adjustment, self->view);
    else
        gtk_widget_queue_draw(GTK_WIDGET(self));
}

/* The scrolled window the canvas sits in becomes the view's. */
static void adopt_scrolled_window(PageCanvas *self)
{
    // Called both when the parent changes and when an adjustment is set, so it may find either
    // still absent and simply does nothing then. Only a direct parent counts, and a view that
    // already has a scrolled window keeps it.
    GtkWidget *parent = gtk_widget_get_parent(GTK_WIDGET(self));
    if (self->view && parent && GTK_IS_SCROLLED_WINDOW(parent) && !self->view->scrolled)
        docview_set_scrolled(self->view, GTK_SCROLLED_WINDOW(parent));
}

static void set_adjustment(PageCanvas *self, GtkOrientation orientation,
                           GtkAdjustment *adjustment)
{
    bool vertical = orientation == GTK_ORIENTATION_VERTICAL;
    GtkAdjustment **slot = vertical ? &self->vadjustment : &self->hadjustment;
    gulong *handler = vertical ? &self->vvalue_handler : &self->hvalue_handler;
    // A null adjustment does not return here: it is replaced by a fresh empty one below, so the
    // slot is never left null after a call.
    if (adjustment && adjustment == *slot)
        return;
    if (!adjustment)
        adjustment = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
    if (*slot) {
        // Others, such as the scrolled window, may keep the old adjustment alive; left connected,
        // it would go on calling back into this canvas. The id is valid for this adjustment alone,
        // so this comes before the slot is overwritten.
        g_signal_handler_disconnect(*slot, *handler);
        g_object_unref(*slot);
    }
    *slot = GTK_ADJUSTMENT(g_object_ref_sink(adjustment));
    *handler = g_signal_connect(adjustment, "value-changed", G_CALLBACK(on_value_changed), self);
    // The new adjustment does not know the layout's size yet, and no allocation need follow to
    // tell it.
    configure_adjustments(self, gtk_widget_get_width(GTK_WIDGET(self)),
                          gtk_widget_get_height(GTK_WIDGET(self)));
    adopt_scrolled_window(self);
    g_object_notify(G_OBJECT(self), vertical ? "vadjustment" : "hadjustment");
}

/* ---- GObject ---- */

static void page_canvas_get_property(GObject *object, guint id, GValue *value,
                                     GParamSpec *pspec)
{
    PageCanvas *self = PAGE_CANVAS(object);
    switch (id) {
    case PROP_HADJUSTMENT: g_value_set_object(value, self->hadjustment); break;
    case PROP_VADJUSTMENT: g_value_set_object(value, self->vadjustment); break;
    case PROP_HSCROLL_POLICY: g_value_set_enum(value, self->hscroll_policy); break;
    case PROP_VSCROLL_POLICY: g_value_set_enum(value, self->vscroll_policy); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

static void page_canvas_set_property(GObject *object, guint id, const GValue *value,
                                     GParamSpec *pspec)
{
    PageCanvas *self = PAGE_CANVAS(object);
    switch (id) {
    case PROP_HADJUSTMENT:
        set_adjustment(self, GTK_ORIENTATION_HORIZONTAL,
                       (GtkAdjustment *)g_value_get_object(value));
        break;
    case PROP_VADJUSTMENT:
        set_adjustment(self, GTK_ORIENTATION_VERTICAL,
                       (GtkAdjustment *)g_value_get_object(value));
        break;
    case PROP_HSCROLL_POLICY:
        // Kept to be read back through the property; configure_adjustments does not take it into
        // account.
        self->hscroll_policy = (GtkScrollablePolicy)g_value_get_enum(value);
        break;
    case PROP_VSCROLL_POLICY:
        self->vscroll_policy = (GtkScrollablePolicy)g_value_get_enum(value);
        break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
}

void page_canvas_detach(GtkWidget *canvas)
{
    if (!canvas || !PAGE_IS_CANVAS(canvas))
        return;
    PageCanvas *self = PAGE_CANVAS(canvas);
    // The view may point at another canvas or layer by now, so a pointer is cleared only if it is
    // this canvas's own.
    if (self->view && self->view->canvas == canvas)
        self->view->canvas = nullptr;
    if (self->view && self->view->fixed == self->fixed)
        self->view->fixed = nullptr;
    self->view = nullptr;
    // The idle callback holds the canvas without a reference, so it must not stay queued once the
    // canvas goes away. Detaching twice is harmless, as the second call finds no view and no id.
    if (self->pass_idle) {
        g_source_remove(self->pass_idle);
        self->pass_idle = 0;
    }
}

static void page_canvas_dispose(GObject *object)
{
    PageCanvas *self = PAGE_CANVAS(object);
    // Comes before the layer is released, because detaching compares the view's fixed with this
    // canvas's own.
    page_canvas_detach(GTK_WIDGET(self));
    // The layer was attached with gtk_widget_set_parent, so it has to be unparented by hand.
    // Dispose may run more than once, which is why each pointer is cleared as it is released.
    g_clear_pointer(&self->fixed, gtk_widget_unparent);
    if (self->hadjustment) {
        // The adjustment can outlive the canvas, so dropping the reference would not be enough to
        // stop its signal.
        g_signal_handler_disconnect(self->hadjustment, self->hvalue_handler);
        g_clear_object(&self->hadjustment);
    }
    if (self->vadjustment) {
        g_signal_handler_disconnect(self->vadjustment, self->vvalue_handler);
        g_clear_object(&self->vadjustment);
    }
    G_OBJECT_CLASS(page_canvas_parent_class)->dispose(object);
}

/* ---- GtkWidget ---- */

/* The canvas asks for no size of its own: it is given the visible area and
 * the scrollbars reach the rest of the layout through the adjustments. */
static void page_canvas_measure(GtkWidget *, GtkOrientation, int, int *minimum, int *natural,
                                int *minimum_baseline, int *natural_baseline)
{
    *minimum = 0;
    *natural = 0;
    *minimum_baseline = -1;
    *natural_baseline = -1;
}

static gboolean run_pass_idle(gpointer data)
{
    PageCanvas *self = PAGE_CANVAS(data);
    // Cleared first: the source ends with this call, and an allocation that follows from the work
    // below can then queue a new pass.
    self->pass_idle = 0;
    if (self->view)
        docview_request_visible(self->view);
    gtk_widget_queue_draw(GTK_WIDGET(self));
    return G_SOURCE_REMOVE;
}

/* The editors' layer takes the size its children need from the layout's
 * origin, moved by the scroll offsets; with no editor it is a pixel. */
static void allocate_fixed(PageCanvas *self)
{
    if (!self->fixed)
        return;
    int fw = 0, fh = 0;
    gtk_widget_measure(self->fixed, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &fw, nullptr,
                       nullptr);
    // The height is measured for the width just found, since the children's height may depend on
    // it.
    gtk_widget_measure(self->fixed, GTK_ORIENTATION_VERTICAL, fw, nullptr, &fh, nullptr,
                       nullptr);
    double ox, oy;
    canvas_offsets(self, &ox, &oy);
    // Scrolling down by 500 places the layer at y -500, so its children keep their layout
    // coordinates and move with the pages.
    graphene_point_t at = GRAPHENE_POINT_INIT((float)-ox, (float)-oy);
    gtk_widget_allocate(self->fixed, MAX(fw, 1), MAX(fh, 1), -1,
                        gsk_transform_translate(nullptr, &at));
}

static void page_canvas_size_allocate(GtkWidget *widget, int width, int height, int)
{
    PageCanvas *self = PAGE_CANVAS(widget);
    /* Scheduling tells the host of the change, whose labels must not be
     * resized from inside an allocation: the pass runs just after it. */
    if (self->vadjustment)
        g_signal_handler_block(self->vadjustment, self->vvalue_handler);
    // Read before the ranges change: with the handler blocked, this comparison is how a clamped
    // value or a new height gets noticed.
    double old_page = self->vadjustment ? gtk_adjustment_get_page_size(self->vadjustment) : 0;
    double old_value = self->vadjustment ? gtk_adjustment_get_value(self->vadjustment) : 0;
    configure_adjustments(self, width, height);
    if (self->vadjustment)
        g_signal_handler_unblock(self->vadjustment, self->vvalue_handler);
    bool moved = self->vadjustment &&
                 (gtk_adjustment_get_page_size(self->vadjustment) != old_page ||
                  gtk_adjustment_get_value(self->vadjustment) != old_value);
    // Several allocations before the idle runs share one pass.
    if (moved && self->view && !self->pass_idle)
        self->pass_idle = g_idle_add(run_pass_idle, self);
    // Placed after the ranges are set, because its offsets come from the adjustments, whose values
    // may just have been clamped.
    allocate_fixed(self);
}

/* With ZUZODEZUR_FIRST_PAGE_STAMP set, the first frame that draws a rendered
 * page prints the monotonic clock in microseconds on stderr
 * ("first-page-on-screen N"): the view benchmark times a whole launch by it. */
static void stamp_first_page(DocView *view)
{
    // Set up once, on the first call: without the variable it starts as true, and later frames
    // return at once.
    static bool done = g_getenv("ZUZODEZUR_FIRST_PAGE_STAMP") == nullptr;
    if (done)
        return;
    int32_t page = docview_current_page(view);
    // The current page must have a surface of the present render generation; until then every
    // frame tries again.
    if (!docview_page_valid(view, page) || !view->pages[page].surface ||
        view->pages[page].surface_gen != view->render_gen)
        return;
    done = true;
    fprintf(stderr, "first-page-on-screen %" G_GINT64_FORMAT "\n", g_get_monotonic_time());
}

static void page_canvas_snapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    PageCanvas *self = PAGE_CANVAS(widget);
    DocView *view = self->view;
    int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (!view || !view->loaded || width <= 0 || height <= 0)
        return;
    double ox, oy;
    canvas_offsets(self, &ox, &oy);
    // The Cairo node covers the widget, not the layout, so its size does not grow with the
    // document.
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, (float)width, (float)height);
    cairo_t *cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    // From here on the drawing uses layout coordinates: with oy = 500, a page at y 500 is drawn at
    // the widget's top edge.
    cairo_translate(cr, -ox, -oy);
    // The height is capped before the cast, because converting a double beyond the range of int is
    // undefined.
    canvas_draw(nullptr, cr, (int)view->layout_width, (int)fmin(view->layout_height, G_MAXINT),
                view);
    cairo_destroy(cr);
    // Snapshotted after the pages, so an open editor lies on top of them.
    if (self->fixed)
        gtk_widget_snapshot_child(widget, self->fixed, snapshot);
    stamp_first_page(view);
}

static void on_parent_changed(GObject *object, GParamSpec *, gpointer)
{
    // The signal also comes when the canvas is taken out of its parent; the null parent is then
    // passed over.
    adopt_scrolled_window(PAGE_CANVAS(object));
}

/* The view renders for the screen the canvas is on: moved to a monitor of
 * another scale factor, its pages are drawn again in that many device
 * pixels. */
static void follow_scale_factor(GtkWidget *widget)
{
    PageCanvas *self = PAGE_CANVAS(widget);
    if (self->view)
        docview_set_device_scale(self->view, gtk_widget_get_scale_factor(widget));
}

static void on_scale_factor_changed(GObject *object, GParamSpec *, gpointer)
{
    follow_scale_factor(GTK_WIDGET(object));
}

static void page_canvas_class_init(PageCanvasClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);
    object_class->get_property = page_canvas_get_property;
    object_class->set_property = page_canvas_set_property;
    object_class->dispose = page_canvas_dispose;
    widget_class->measure = page_canvas_measure;
    widget_class->size_allocate = page_canvas_size_allocate;
    widget_class->snapshot = page_canvas_snapshot;
    // These properties are declared by GtkScrollable, so they are overridden here instead of being
    // installed anew.
    g_object_class_override_property(object_class, PROP_HADJUSTMENT, "hadjustment");
    g_object_class_override_property(object_class, PROP_VADJUSTMENT, "vadjustment");
    g_object_class_override_property(object_class, PROP_HSCROLL_POLICY, "hscroll-policy");
    g_object_class_override_property(object_class, PROP_VSCROLL_POLICY, "vscroll-policy");
}

static void page_canvas_init(PageCanvas *self)
{
    // The editors' layer is shifted by the scroll offsets and can reach past the canvas; clipping
    // keeps it within the visible area.
    gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_focusable(GTK_WIDGET(self), TRUE);
    g_signal_connect(self, "notify::parent", G_CALLBACK(on_parent_changed), nullptr);
    g_signal_connect(self, "notify::scale-factor", G_CALLBACK(on_scale_factor_changed), nullptr);
    g_signal_connect(self, "realize", G_CALLBACK(follow_scale_factor), nullptr);
}

GtkWidget *page_canvas_new(DocView *view)
{
    PageCanvas *self = PAGE_CANVAS(g_object_new(PAGE_TYPE_CANVAS, nullptr));
    // Set after construction, so code that runs inside g_object_new sees no view.
    self->view = view;
    self->fixed = gtk_fixed_new();
    gtk_widget_set_parent(self->fixed, GTK_WIDGET(self));
    if (view) {
        // The controller functions below are given nothing but the view, so its canvas and layer
        // are filled in first.
        view->canvas = GTK_WIDGET(self);
        view->fixed = self->fixed;
        docview_attach_pointer_controllers(view);
        docview_attach_zoom_controllers(view);
        follow_scale_factor(GTK_WIDGET(self));
    }
    return GTK_WIDGET(self);
}

DocView *page_canvas_get_view(GtkWidget *canvas)
{
    return canvas && PAGE_IS_CANVAS(canvas) ? PAGE_CANVAS(canvas)->view : nullptr;
}

/* ---- the hit strip ---- */

GtkWidget *docview_hit_strip_new(DocView *view)
{
    GtkWidget *strip = gtk_drawing_area_new();
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(strip), HIT_STRIP_WIDTH);
    gtk_widget_set_size_request(strip, HIT_STRIP_WIDTH, -1);
    gtk_widget_set_halign(strip, GTK_ALIGN_END);
    gtk_widget_set_valign(strip, GTK_ALIGN_FILL);
    // Clicks pass through to whatever lies under the strip.
    gtk_widget_set_can_target(strip, FALSE);
    gtk_widget_set_can_focus(strip, FALSE);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(strip), canvas_draw_hit_strip, view, nullptr);
    if (view) {
        view->hit_strip = strip;
        // Sets view->hit_strip to nullptr when the strip is destroyed first. GTK then holds an
        // address inside the view, and the draw function holds the view itself, so
        // docview_hit_strip_detach must run before the view is freed.
        g_object_add_weak_pointer(G_OBJECT(strip), (gpointer *)&view->hit_strip);
    }
    return strip;
}

void docview_hit_strip_detach(DocView *view)
{
    if (!view || !view->hit_strip)
        return;
    // The strip can live on after the view, so it loses its draw function along with the view
    // pointer passed to it.
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(view->hit_strip), nullptr, nullptr, nullptr);
    // Needs the strip and the same address as when it was added, so it comes before the pointer is
    // cleared.
    g_object_remove_weak_pointer(G_OBJECT(view->hit_strip), (gpointer *)&view->hit_strip);
    view->hit_strip = nullptr;
}

#include "canvas/undercover.h"

#include <math.h>

#include "canvas/docview.h"

/* The blurred picture: a quarter of the linear size, blurred by 20 canvas
 * pixels with 40 pixels of context beyond the visible area, and darkened to a
 * fifth with a slightly blue lift. */
constexpr float BLUR_SCALE = 0.25f;
constexpr float BLUR_RADIUS = 20.0f;
constexpr float BLUR_CONTEXT = 40.0f;
constexpr float DARKEN = 0.2f;
constexpr float DARKEN_OFFSET[4] = {0.04f, 0.04f, 0.048f, 0.0f};
/* Drawn instead of the blurred picture when it cannot be rendered, so that
 * nothing of the document shows; also the ground under the picture. */
constexpr GdkRGBA FALLBACK_FILL = {0.05f, 0.05f, 0.06f, 1.0f};
/* A new picture of the same area waits this long, so that a burst of content
 * changes (page bitmaps arriving) is blurred once. */
constexpr guint REFRESH_MS = 150;

/* ---- the spot ---- */

bool undercover_spot_shown(const UndercoverSpotState *state)
{
    if (!state->has_scrolled)
        return false;
    if (state->popover_open)
        return true;
    return state->pointer_inside && state->window_active;
}

graphene_rect_t undercover_spot_rect(const graphene_rect_t *area, float x, float y, bool band)
{
    if (band)
        return GRAPHENE_RECT_INIT(area->origin.x, y - UNDERCOVER_BAND_HEIGHT / 2,
                                  area->size.width, UNDERCOVER_BAND_HEIGHT);
    return GRAPHENE_RECT_INIT(x - UNDERCOVER_CIRCLE_RADIUS, y - UNDERCOVER_CIRCLE_RADIUS,
                              2 * UNDERCOVER_CIRCLE_RADIUS, 2 * UNDERCOVER_CIRCLE_RADIUS);
}

bool undercover_spot_clip(const graphene_rect_t *area, float x, float y, bool band,
                          graphene_rect_t *clip)
{
    graphene_rect_t spot = undercover_spot_rect(area, x, y, band);
    if (!graphene_rect_intersection(&spot, area, clip))
        return false;
    return clip->size.width > 0 && clip->size.height > 0;
}

/* ---- the bin ---- */

struct UndercoverBin {
    GtkWidget parent_instance;
    DocView *view;               /* not owned; nullptr once detached */
    GskRenderNode *cached_node;  /* the child's node the texture was made from */
    graphene_rect_t cached_bounds; /* the area the texture covers, bin coordinates */
    GdkTexture *cached_texture;  /* the darkened, blurred picture of that area */
    guint refresh_timeout;
    int32_t stale;               /* rebuild the picture at the next draw */
};

struct UndercoverBinClass {
    GtkWidgetClass parent_class;
};

enum { PROP_0, PROP_HADJUSTMENT, PROP_VADJUSTMENT, PROP_HSCROLL_POLICY, PROP_VSCROLL_POLICY };

/* The bin stands in the scrolled window in place of its scrollable child and
 * hands the adjustments and policies through to it. */
G_DEFINE_FINAL_TYPE_WITH_CODE(UndercoverBin, undercover_bin, GTK_TYPE_WIDGET,
                              G_IMPLEMENT_INTERFACE(GTK_TYPE_SCROLLABLE, nullptr))

static UndercoverBin *as_bin(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, undercover_bin_get_type(), UndercoverBin);
}

static void release_cache(UndercoverBin *self)
{
    g_clear_pointer(&self->cached_node, gsk_render_node_unref);
    g_clear_object(&self->cached_texture);
    g_clear_handle_id(&self->refresh_timeout, g_source_remove);
    self->stale = 0;
}

static gboolean undercover_refresh_timeout(gpointer data)
{
    UndercoverBin *self = as_bin(data);
    self->refresh_timeout = 0;
    self->stale = 1;
    gtk_widget_queue_draw(GTK_WIDGET(self));
    return G_SOURCE_REMOVE;
}

/* The darkened, blurred picture of the child's node over area, rendered at a
 * quarter size and kept while the area stays; nullptr without a renderer. */
static GdkTexture *render_blurred_texture(UndercoverBin *self, GskRenderNode *node,
                                          const graphene_rect_t *area)
{
    GtkNative *native = gtk_widget_get_native(GTK_WIDGET(self));
    GskRenderer *renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (!renderer || !gsk_renderer_is_realized(renderer))
        return nullptr;

    static const float darken_values[16] = {DARKEN, 0, 0, 0, 0, DARKEN, 0, 0,
                                            0,      0, DARKEN, 0, 0, 0, 0, 1};
    graphene_matrix_t darken;
    graphene_matrix_init_from_float(&darken, darken_values);
    graphene_vec4_t offset;
    graphene_vec4_init_from_float(&offset, DARKEN_OFFSET);
    graphene_rect_t context;
    graphene_rect_inset_r(area, -BLUR_CONTEXT, -BLUR_CONTEXT, &context);
    graphene_point_t origin = GRAPHENE_POINT_INIT(-area->origin.x, -area->origin.y);

    GtkSnapshot *snapshot = gtk_snapshot_new();
    gtk_snapshot_scale(snapshot, BLUR_SCALE, BLUR_SCALE);
    gtk_snapshot_translate(snapshot, &origin);
    gtk_snapshot_push_color_matrix(snapshot, &darken, &offset);
    gtk_snapshot_push_blur(snapshot, BLUR_RADIUS);
    gtk_snapshot_push_clip(snapshot, &context);
    gtk_snapshot_append_node(snapshot, node);
    gtk_snapshot_pop(snapshot);
    gtk_snapshot_pop(snapshot);
    gtk_snapshot_pop(snapshot);
    g_autoptr(GskRenderNode) blurred = gtk_snapshot_free_to_node(snapshot);
    if (!blurred)
        return nullptr;
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, ceilf(BLUR_SCALE * area->size.width),
                                                  ceilf(BLUR_SCALE * area->size.height));
    return gsk_renderer_render_texture(renderer, blurred, &viewport);
}

/* The picture over the dark fill: the canvas draws only the visible area, so
 * the blur fades out towards the area's edges, and they stay dark too. */
static void append_picture(GtkSnapshot *snapshot, GdkTexture *texture,
                           const graphene_rect_t *area)
{
    gtk_snapshot_append_color(snapshot, &FALLBACK_FILL, area);
    gtk_snapshot_append_texture(snapshot, texture, area);
}

/* Appends the darkened, blurred picture of area: the cached one while the
 * child's node is the same; a changed node keeps it for REFRESH_MS; a new
 * area or a stale picture is rendered again at once. */
static void undercover_render_blurred(UndercoverBin *self, GskRenderNode *node,
                                      const graphene_rect_t *area, GtkSnapshot *snapshot)
{
    if (self->cached_texture && graphene_rect_equal(&self->cached_bounds, area) &&
        (node == self->cached_node || !self->stale)) {
        if (node != self->cached_node && !self->refresh_timeout)
            self->refresh_timeout = g_timeout_add(REFRESH_MS, undercover_refresh_timeout, self);
        append_picture(snapshot, self->cached_texture, area);
        return;
    }
    GdkTexture *texture = render_blurred_texture(self, node, area);
    if (!texture) {
        gtk_snapshot_append_color(snapshot, &FALLBACK_FILL, area);
        return;
    }
    release_cache(self);
    self->cached_texture = texture;
    self->cached_node = gsk_render_node_ref(node);
    self->cached_bounds = *area;
    append_picture(snapshot, texture, area);
}

/* The visible part of the bin: its own rectangle within its parent's. */
static bool visible_area(GtkWidget *widget, graphene_rect_t *area)
{
    *area = GRAPHENE_RECT_INIT(0, 0, (float)gtk_widget_get_width(widget),
                               (float)gtk_widget_get_height(widget));
    GtkWidget *parent = gtk_widget_get_parent(widget);
    graphene_rect_t parent_bounds;
    if (parent && gtk_widget_compute_bounds(parent, widget, &parent_bounds) &&
        !graphene_rect_intersection(area, &parent_bounds, area))
        return false;
    return area->size.width > 0 && area->size.height > 0;
}

static bool popover_shown(GtkWidget *popover)
{
    return popover && gtk_widget_get_visible(popover);
}

static bool window_active(GtkWidget *widget)
{
    GtkRoot *root = gtk_widget_get_root(widget);
    return root && GTK_IS_WINDOW(root) && gtk_window_is_active(GTK_WINDOW(root));
}

/* The sharp child over the blurred picture, inside the spot and the area. */
static void append_spot(UndercoverBin *self, GskRenderNode *node, const graphene_rect_t *area,
                        GtkSnapshot *snapshot)
{
    DocView *view = self->view;
    double x, y;
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(view->scrolled), GTK_WIDGET(self),
                                          view->pointer_x, view->pointer_y, &x, &y))
        return;
    bool band = view->undercover_band != 0;
    graphene_rect_t clip;
    if (!undercover_spot_clip(area, (float)x, (float)y, band, &clip))
        return;
    gtk_snapshot_push_clip(snapshot, &clip);
    if (!band) {
        graphene_rect_t spot = undercover_spot_rect(area, (float)x, (float)y, false);
        GskRoundedRect circle;
        gsk_rounded_rect_init_from_rect(&circle, &spot, UNDERCOVER_CIRCLE_RADIUS);
        gtk_snapshot_push_rounded_clip(snapshot, &circle);
    }
    gtk_snapshot_append_node(snapshot, node);
    if (!band)
        gtk_snapshot_pop(snapshot);
    gtk_snapshot_pop(snapshot);
}

static void undercover_bin_snapshot(GtkWidget *widget, GtkSnapshot *snapshot)
{
    UndercoverBin *self = as_bin(widget);
    GtkWidget *child = gtk_widget_get_first_child(widget);
    if (!child)
        return;
    DocView *view = self->view;
    if (!view || !view->undercover_on) {
        release_cache(self);
        gtk_widget_snapshot_child(widget, child, snapshot);
        return;
    }
    graphene_rect_t area;
    if (!visible_area(widget, &area))
        return;
    GtkSnapshot *child_snapshot = gtk_snapshot_new();
    gtk_widget_snapshot_child(widget, child, child_snapshot);
    g_autoptr(GskRenderNode) node = gtk_snapshot_free_to_node(child_snapshot);
    if (!node)
        return;

    UndercoverSpotState state = {
        popover_shown(view->context_popover) || popover_shown(view->popover),
        view->pointer_inside != 0,
        view->scrolled != nullptr,
        window_active(widget),
    };
    gtk_snapshot_push_clip(snapshot, &area);
    undercover_render_blurred(self, node, &area, snapshot);
    if (undercover_spot_shown(&state))
        append_spot(self, node, &area, snapshot);
    gtk_snapshot_pop(snapshot);
}

/* ---- scrollable ---- */

static const char *const SCROLLABLE_PROPERTIES[] = {nullptr, "hadjustment", "vadjustment",
                                                    "hscroll-policy", "vscroll-policy"};

static GtkWidget *scrollable_child(GObject *object)
{
    GtkWidget *child = gtk_widget_get_first_child(GTK_WIDGET(object));
    return child && GTK_IS_SCROLLABLE(child) ? child : nullptr;
}

static void undercover_bin_get_property(GObject *object, guint id, GValue *value,
                                        GParamSpec *pspec)
{
    if (id == PROP_0 || id > PROP_VSCROLL_POLICY) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    if (GtkWidget *child = scrollable_child(object))
        g_object_get_property(G_OBJECT(child), SCROLLABLE_PROPERTIES[id], value);
}

static void undercover_bin_set_property(GObject *object, guint id, const GValue *value,
                                        GParamSpec *pspec)
{
    if (id == PROP_0 || id > PROP_VSCROLL_POLICY) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    if (GtkWidget *child = scrollable_child(object))
        g_object_set_property(G_OBJECT(child), SCROLLABLE_PROPERTIES[id], value);
}

/* ---- life ---- */

static void undercover_bin_dispose(GObject *object)
{
    UndercoverBin *self = as_bin(object);
    release_cache(self);
    while (GtkWidget *child = gtk_widget_get_first_child(GTK_WIDGET(self)))
        gtk_widget_unparent(child);
    G_OBJECT_CLASS(undercover_bin_parent_class)->dispose(object);
}

static void undercover_bin_class_init(UndercoverBinClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);
    object_class->dispose = undercover_bin_dispose;
    object_class->get_property = undercover_bin_get_property;
    object_class->set_property = undercover_bin_set_property;
    widget_class->snapshot = undercover_bin_snapshot;
    gtk_widget_class_set_layout_manager_type(widget_class, GTK_TYPE_BIN_LAYOUT);
    for (guint id = PROP_HADJUSTMENT; id <= PROP_VSCROLL_POLICY; id++)
        g_object_class_override_property(object_class, id, SCROLLABLE_PROPERTIES[id]);
}

static void undercover_bin_init(UndercoverBin *) {}

/* Scrolling moves the content under an unchanged area: the picture is made
 * again at the next draw, as for a new area. */
static void undercover_on_adjustment_changed(UndercoverBin *self)
{
    if (!self->view || !self->view->undercover_on)
        return;
    self->stale = 1;
    gtk_widget_queue_draw(GTK_WIDGET(self));
}

static void on_adjustment_value(GtkAdjustment *, gpointer bin)
{
    undercover_on_adjustment_changed(as_bin(bin));
}

static void on_adjustment_page_size(GObject *, GParamSpec *, gpointer bin)
{
    undercover_on_adjustment_changed(as_bin(bin));
}

static void watch_adjustment(UndercoverBin *self, GtkAdjustment *adjustment)
{
    if (!adjustment)
        return;
    g_signal_connect_object(adjustment, "value-changed", G_CALLBACK(on_adjustment_value), self,
                            (GConnectFlags)0);
    g_signal_connect_object(adjustment, "notify::page-size", G_CALLBACK(on_adjustment_page_size),
                            self, (GConnectFlags)0);
}

GtkWidget *undercover_bin_new(DocView *view, GtkWidget *child)
{
    UndercoverBin *self = as_bin(g_object_new(undercover_bin_get_type(), nullptr));
    self->view = view;
    if (child)
        gtk_widget_set_parent(child, GTK_WIDGET(self));
    if (view) {
        view->undercover_bin = self;
        g_object_add_weak_pointer(G_OBJECT(self), (gpointer *)&view->undercover_bin);
        if (view->scrolled) {
            watch_adjustment(self, gtk_scrolled_window_get_hadjustment(view->scrolled));
            watch_adjustment(self, gtk_scrolled_window_get_vadjustment(view->scrolled));
        }
    }
    return GTK_WIDGET(self);
}

void undercover_bin_detach(UndercoverBin *bin)
{
    if (!bin)
        return;
    DocView *view = bin->view;
    if (view && view->undercover_bin == bin) {
        g_object_remove_weak_pointer(G_OBJECT(bin), (gpointer *)&view->undercover_bin);
        view->undercover_bin = nullptr;
    }
    bin->view = nullptr;
    gtk_widget_queue_draw(GTK_WIDGET(bin));
}

void docview_undercover_queue_draw(DocView *view)
{
    if (view && view->undercover_bin)
        gtk_widget_queue_draw(GTK_WIDGET(view->undercover_bin));
}

/* The popover hangs below the page canvas inside the bin: the bin is found
 * from it, so a view freed meanwhile is never touched. */
static void on_popover_closed(GtkPopover *popover, gpointer)
{
    GtkWidget *bin = gtk_widget_get_ancestor(GTK_WIDGET(popover), undercover_bin_get_type());
    if (bin)
        gtk_widget_queue_draw(bin);
}

void docview_undercover_watch_popover(GtkWidget *popover, DocView *)
{
    if (popover && GTK_IS_POPOVER(popover))
        g_signal_connect(popover, "closed", G_CALLBACK(on_popover_closed), nullptr);
}

/*
 * Lets a tab chip be dragged to a new place in the strip or out into a window of its own. One
 * static state record links two sets of handlers: the chip's drag source fills it when a drag is
 * prepared and begun and settles it on cancel or end, while the window's drop target updates it on
 * motion and leave and acts on it at the drop. Motion turns the pointer into a drop index, and a
 * tick on the strip glides the marker to that index's gap. The index counts the other tabs only,
 * so it is also the dragged tab's final position.
 */
#include "shell/tabdrag.h"
#include "shell/tabdrag_private.h"

#include <math.h>

#include "canvas/docview.h"
#include "common/text.h"
#include "shell/app.h"
#include "shell/menus.h"
#include "shell/platform/platform.h"
#include "shell/tabs.h"
#include "shell/widgets/tab_slot.h"
#include "shell/widgets/tab_title.h"

/* The drag icon's size request and the width of its tear-off text. */
constexpr int ICON_WIDTH = 260;
constexpr int ICON_HEIGHT = 170;
constexpr int ICON_TEXT_CHARS = 22;
/* Nearer than this to its target the marker stops gliding and jumps. */
constexpr double GLIDE_SNAP = 0.25;

/* ---- the dragged tab's id ---- */

static gpointer tabdrag_id_copy(gpointer id)
{
    // The struct holds two plain integers, so a flat copy is complete and g_free alone undoes it.
    return g_memdup2(id, sizeof(TabDragId));
}

G_DEFINE_BOXED_TYPE(TabDragId, tabdrag_id, tabdrag_id_copy, g_free)

gboolean tabdrag_id_parse(const GValue *value, int32_t *doc_id)
{
    // The type is checked before the boxed pointer is read, and a value of the right type can
    // still hold nullptr. doc_id is written only on success, so a caller's preset survives a
    // refusal.
    if (!value || !G_VALUE_HOLDS(value, tabdrag_id_get_type()))
        return FALSE;
    const TabDragId *id = (const TabDragId *)g_value_get_boxed(value);
    if (!id || id->pid != win_process_id())
        return FALSE;
    *doc_id = id->doc_id;
    return TRUE;
}

/* ---- the arithmetic ---- */

gboolean tabdrag_point_near(const graphene_rect_t *strip, double x, double y)
{
    if (!strip)
        return TRUE;
    // The edges count as inside. With a strip from x 0 to 800 and y 40 to 76, the margin of 80
    // accepts x from -80 to 880 and y from -40 to 156.
    return x >= strip->origin.x - TABDRAG_NEAR_MARGIN &&
           x <= strip->origin.x + strip->size.width + TABDRAG_NEAR_MARGIN &&
           y >= strip->origin.y - TABDRAG_NEAR_MARGIN &&
           y <= strip->origin.y + strip->size.height + TABDRAG_NEAR_MARGIN;
}

int tabdrag_index_for(const double *midpoints, int count, double x)
{
    // The midpoints must ascend from left to right. With 50, 150 and 250, x = 40 gives 0, x = 150
    // gives 2 because a tie counts as passed, and x = 300 gives 3, the place after the last chip.
    int index = 0;
    while (index < count && midpoints[index] <= x)
        index++;
    return index;
}

gboolean tabdrag_gap_x(const TabDragEdge *chips, int count, const TabDragEdge *button, int index,
                       double *x)
{
    // Gaps run from 0 to count inclusive, one more than there are chips. On FALSE the caller's x
    // is left as it was.
    if (count <= 0 || index < 0 || index > count)
        return FALSE;
    if (index == 0) {
        if (!chips[0].known)
            return FALSE;
        *x = chips[0].left;
        return TRUE;
    }
    const TabDragEdge &before = chips[index - 1];
    // Past the last chip the button serves as the right-hand neighbour. It may be nullptr, which
    // then counts as unknown.
    const TabDragEdge *after = index < count ? &chips[index] : button;
    gboolean right_known = after && after->known;
    if (before.known && right_known)
        *x = (before.right + after->left) / 2;
    else if (right_known)
        *x = after->left;
    else if (before.known)
        *x = before.right;
    else
        return FALSE;
    return TRUE;
}

double tabdrag_marker_glide(double x, double target, gint64 dt_us)
{
    // The exponential step only ever covers a part of the way, so without this jump the marker
    // would creep toward the target without landing on it.
    if (fabs(target - x) < GLIDE_SNAP)
        return target;
    /* A frame clock can report a frame time a little before the moment the
     * marker was shown: no step backwards. */
    double seconds = (double)MAX(dt_us, (gint64)0) / G_USEC_PER_SEC;
    // The step depends on the elapsed time, not on the number of frames. After 45 ms about 63% of
    // the way is done, so a marker at 0 with its target at 100 stands near 63, whether that time
    // came as one frame or several.
    return x + (target - x) * (1 - exp(-seconds / TABDRAG_GLIDE_TAU));
}

double tabdrag_marker_fade(gint64 elapsed_us)
{
    // Halfway through, at 70000 microseconds, u is 0.5 and the opacity 0.5; at 35000 it is 0.25
    // and the opacity about 0.16. A negative elapsed time is raised to 0.
    double u = (double)elapsed_us / TABDRAG_FADE_US;
    if (u >= 1)
        return 1;
    u = MAX(u, 0.0);
    return u * u * (3 - 2 * u);
}

gboolean tabdrag_cancel_tears_off(gboolean left_window, gboolean escape_pressed,
                                  GdkDragCancelReason reason)
{
    return left_window && !escape_pressed && reason != GDK_DRAG_CANCEL_USER_CANCELLED;
}

/* ---- the state ---- */

static TabDragState state = {nullptr, 0, 0, 0, nullptr, nullptr, 0, 0, -1, 0, 0, 0};
/* The drag icon (owned while the drag runs) and the drag source, held until
 * its drag has ended even when the chip goes first. */
static GtkWidget *drag_icon;
static GtkDragSource *drag_source;

// Hands out the live record rather than a copy, so a caller sees later changes through the same
// pointer.
const TabDragState *tabdrag_state(void)
{
    return &state;
}

// The strip is simply whatever widget holds the marker; the tick is attached to it and the
// marker's x is measured in its coordinates.
static GtkWidget *marker_parent(AppWindow *app)
{
    return app && app->drop_marker ? gtk_widget_get_parent(app->drop_marker) : nullptr;
}

// Can be called when no marker is shown and with a null app: the index and the tick id are reset
// in every case.
static void marker_hide(AppWindow *app)
{
    state.drop_index = -1;
    if (state.marker_tick) {
        /* Without the strip the tick went with it. */
        if (GtkWidget *parent = marker_parent(app))
            gtk_widget_remove_tick_callback(parent, state.marker_tick);
        // A tick id left over here would make marker_follow believe the marker is running, and it
        // would not be shown again.
        state.marker_tick = 0;
    }
    if (app && app->drop_marker)
        gtk_widget_set_visible(app->drop_marker, FALSE);
}

static void icon_show_tearing(gboolean tearing)
{
    if (!state.icon_frame)
        return;
    if (tearing)
        gtk_widget_add_css_class(state.icon_frame, "tear");
    else
        gtk_widget_remove_css_class(state.icon_frame, "tear");
    if (state.icon_body)
        gtk_widget_set_visible(state.icon_body, tearing);
}

// The frame and body are borrowed pointers into the icon's widget tree, so they are cleared
// together with the one owned reference.
static void icon_release(void)
{
    state.icon_frame = state.icon_body = nullptr;
    g_clear_object(&drag_icon);
}

// Receives the reference that source_release held and drops it. It must run only once, or the
// source would be released twice.
static gboolean source_release_idle(gpointer source)
{
    g_object_unref(source);
    return G_SOURCE_REMOVE;
}

/* The source emits "drag-end" and then still reads its drag: it is let go
 * once that has returned. */
static void source_release(void)
{
    if (drag_source)
        g_idle_add(source_release_idle, drag_source);
    // Cleared at once, not in the idle callback, so that a drag beginning before that callback
    // runs can store its own source here.
    drag_source = nullptr;
}

/* ---- geometry on the widgets ---- */

gboolean tabdrag_pointer_in_window(GtkWidget *window, GtkWidget *marker, double x, double y)
{
    GtkWidget *strip = marker ? gtk_widget_get_parent(marker) : nullptr;
    graphene_rect_t bounds;
    // Without a measurable strip the point counts as near, so a drag does not turn into a tear-off
    // for lack of bounds.
    if (!window || !strip || !gtk_widget_compute_bounds(strip, window, &bounds))
        return tabdrag_point_near(nullptr, x, y);
    return tabdrag_point_near(&bounds, x, y);
}

// The caller owns the array but not the views in it. While no drag runs, nothing is left out.
GPtrArray *tabdrag_other_tabs(AppWindow *app)
{
    GPtrArray *others = g_ptr_array_new();
    for (guint i = 0; app->tabs && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        // With tabs A B C D and B dragged between C and D, the others are A C D and the index is
        // 2, which is where B stands after it is taken out and put back.
        if (view != state.dragged)
            g_ptr_array_add(others, view);
    }
    return others;
}

int tabdrag_drop_index(AppWindow *app, double x)
{
    if (!app->tab_box)
        return -1;
    g_autoptr(GPtrArray) others = tabdrag_other_tabs(app);
    // The spare element keeps the allocation from being empty when the dragged tab is the only
    // one; the index is then 0.
    g_autofree double *midpoints = g_new0(double, others->len + 1);
    for (guint i = 0; i < others->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(others, i);
        graphene_rect_t bounds;
        // One chip without bounds gives up the whole search, since a missing midpoint would make
        // the count wrong for the chips after it.
        if (!view->tab_chip || !gtk_widget_compute_bounds(view->tab_chip, app->tab_box, &bounds))
            return -1;
        midpoints[i] = bounds.origin.x + bounds.size.width / 2;
    }
    return tabdrag_index_for(midpoints, (int)others->len, x);
}

static TabDragEdge widget_edge(GtkWidget *widget, GtkWidget *space)
{
    TabDragEdge edge = {FALSE, 0, 0};
    graphene_rect_t bounds;
    if (widget && gtk_widget_get_visible(widget) &&
        gtk_widget_compute_bounds(widget, space, &bounds)) {
        edge.known = TRUE;
        edge.left = bounds.origin.x;
        edge.right = bounds.origin.x + bounds.size.width;
    }
    return edge;
}

gboolean tabdrag_marker_x(AppWindow *app, int index, double *x)
{
    // The chips are measured against the marker's parent here, but against the tab box in
    // tabdrag_drop_index, so the two x values must not be mixed.
    GtkWidget *strip = marker_parent(app);
    if (!strip)
        return FALSE;
    g_autoptr(GPtrArray) others = tabdrag_other_tabs(app);
    g_autofree TabDragEdge *chips = g_new0(TabDragEdge, others->len + 1);
    for (guint i = 0; i < others->len; i++)
        chips[i] = widget_edge(((DocView *)g_ptr_array_index(others, i))->tab_chip, strip);
    TabDragEdge button = widget_edge(app->new_tab_button, strip);
    return tabdrag_gap_x(chips, (int)others->len, &button, index, x);
}

/* A point of the window in the tab box's coordinates. */
static gboolean window_point_in_tab_box(AppWindow *app, double x, double y, double *box_x)
{
    if (!app->window || !app->tab_box)
        return FALSE;
    graphene_point_t in = GRAPHENE_POINT_INIT((float)x, (float)y), out;
    // Only x is handed back, because the drop index does not depend on the height of the pointer.
    if (!gtk_widget_compute_point(GTK_WIDGET(app->window), app->tab_box, &in, &out))
        return FALSE;
    *box_x = out.x;
    return TRUE;
}

static gboolean near_strip(AppWindow *app, double x, double y)
{
    return tabdrag_pointer_in_window(app->window ? GTK_WIDGET(app->window) : nullptr,
                                     app->drop_marker, x, y);
}

/* ---- the marker ---- */

static gboolean tabdrag_marker_tick(GtkWidget *strip, GdkFrameClock *clock, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    double target;
    // The gap is measured anew on each frame, so the marker follows a changed index as well as
    // chips that shift while the dragged tab's slot collapses. Without a position the frame is
    // skipped but the tick stays.
    if (!app->drop_marker || !tabdrag_marker_x(app, state.drop_index, &target))
        return G_SOURCE_CONTINUE;
    gint64 now = gdk_frame_clock_get_frame_time(clock);
    gint64 dt = now - state.marker_last_frame;
    state.marker_last_frame = now;
    app->drop_marker_x = tabdrag_marker_glide(app->drop_marker_x, target, dt);
    gtk_widget_set_opacity(app->drop_marker, tabdrag_marker_fade(now - state.marker_fade_start));
    gtk_widget_queue_allocate(strip);
    return G_SOURCE_CONTINUE;
}

/* Shows the marker at the gap of the drop index and starts its tick; a
 * running tick follows the new index by itself. */
static void marker_follow(AppWindow *app)
{
    GtkWidget *strip = marker_parent(app);
    double x;
    // state.drop_index must be set before this call. When the tick already runs, that assignment
    // alone redirects the marker.
    if (state.marker_tick || !strip || !tabdrag_marker_x(app, state.drop_index, &x))
        return;
    // A marker that was hidden starts right at its gap instead of gliding in from where it last
    // stood.
    app->drop_marker_x = x;
    // Frame times use the same time scale as the monotonic clock, so the tick can subtract these
    // values from them.
    state.marker_fade_start = state.marker_last_frame = g_get_monotonic_time();
    // Set before the marker becomes visible, so that it does not flash at the opacity of its last
    // showing.
    gtk_widget_set_opacity(app->drop_marker, 0);
    gtk_widget_set_visible(app->drop_marker, TRUE);
    gtk_widget_queue_allocate(strip);
    state.marker_tick = gtk_widget_add_tick_callback(strip, tabdrag_marker_tick, app, nullptr);
}

/* ---- the drag source ---- */

/* The icon: the chip's title and a close mark in a dark frame that grows a
 * body with the tear-off hint while the pointer is away from the strip. */
static GtkWidget *drag_icon_new(DocView *view)
{
    GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The outer box has the full size from the start, so the frame can grow its body inside it;
    // the start alignment keeps the frame itself as small as its content.
    gtk_widget_set_size_request(outer, ICON_WIDTH, ICON_HEIGHT);
    GtkWidget *frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(frame, "tab-drag-icon");
    gtk_widget_set_halign(frame, GTK_ALIGN_START);
    gtk_widget_set_valign(frame, GTK_ALIGN_START);
    gtk_widget_set_overflow(frame, GTK_OVERFLOW_HIDDEN);

    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    gtk_widget_add_css_class(row, "tab-drag-row");
    // The label's text includes the mark for unsaved changes, which the path's base name lacks.
    const char *title = view->tab_label ? gtk_label_get_text(GTK_LABEL(view->tab_label))
                                        : path_base_name(view->path);
    gtk_box_append(GTK_BOX(row), tab_title_new(title, nullptr));
    gtk_box_append(GTK_BOX(row), ui_icon_image_sized("ui-close", 12));

    GtkWidget *body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(body, "tab-drag-body");
    gtk_widget_set_visible(body, FALSE);
    GtkWidget *hint = gtk_label_new(_("Release to move to a new window."));
    gtk_label_set_wrap(GTK_LABEL(hint), TRUE);
    gtk_label_set_justify(GTK_LABEL(hint), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(hint), ICON_TEXT_CHARS);
    gtk_widget_set_vexpand(hint, TRUE);
    gtk_widget_set_valign(hint, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(body), hint);

    gtk_box_append(GTK_BOX(frame), row);
    gtk_box_append(GTK_BOX(frame), body);
    gtk_box_append(GTK_BOX(outer), frame);
    state.icon_frame = frame;
    state.icon_body = body;
    return outer;
}

GdkContentProvider *tabdrag_prepare(GtkDragSource *, double x, double y, gpointer data)
{
    DocView *view = (DocView *)data;
    // Kept here because tabdrag_begin, which places the icon under the pointer, is not given the
    // coordinates.
    state.hotspot_x = x;
    state.hotspot_y = y;
    TabDragId id = {win_process_id(), view->doc_id};
    // The id is a local variable; the provider keeps its own copy, made through tabdrag_id_copy.
    return gdk_content_provider_new_typed(tabdrag_id_get_type(), &id);
}

void tabdrag_begin(GtkDragSource *source, GdkDrag *drag, gpointer data)
{
    DocView *view = (DocView *)data;
    state.escape_pressed = state.left_window = state.tearing = 0;
    state.dragged = view;
    // A source still held from the drag before is let go first; overwriting the pointer would lose
    // its reference.
    source_release();
    drag_source = (GtkDragSource *)g_object_ref(source);

    icon_release();
    // A new widget's reference is floating. Sinking it makes the icon owned here, so the frame and
    // body pointers stay valid until icon_release.
    drag_icon = (GtkWidget *)g_object_ref_sink(drag_icon_new(view));
    if (drag) {
        GtkWidget *icon = gtk_drag_icon_get_for_drag(drag);
        gtk_drag_icon_set_child(GTK_DRAG_ICON(icon), drag_icon);
        gdk_drag_set_hotspot(drag, (int)state.hotspot_x, (int)state.hotspot_y);
    }
    // Closes the gap the dragged chip leaves in the strip; tabdrag_end opens the slot again.
    if (view->tab_slot)
        tab_slot_animate_to(TAB_SLOT(view->tab_slot), 0);
}

gboolean tabdrag_cancel(GtkDragSource *, GdkDrag *, GdkDragCancelReason reason, gpointer data)
{
    DocView *view = (DocView *)data;
    if (!view || view != state.dragged ||
        !tabdrag_cancel_tears_off(state.left_window, state.escape_pressed, reason))
        return FALSE;
    AppWindow *app = app_of_view(view);
    marker_hide(app);
    // The move can close the tab and free the view at once. tabdrag_forget then clears
    // state.dragged, which keeps tabdrag_end from touching the view. Returning TRUE tells GTK that
    // the cancelled drag was dealt with.
    app_move_tab_to_new_window(app, view);
    return TRUE;
}

void tabdrag_end(GtkDragSource *, GdkDrag *, gboolean, gpointer data)
{
    /* The view may be gone already (closed during the drag): it is only
     * looked at while it is still the dragged tab. */
    DocView *view = (DocView *)data;
    icon_release();
    // GTK reports a cancel before the end, so tabdrag_cancel has read these flags by now.
    state.escape_pressed = state.left_window = state.tearing = 0;
    if (view && view == state.dragged) {
        state.dragged = nullptr;
        marker_hide(app_of_view(view));
        // Needed after a reorder, and also when the tab stays because the drag was cancelled or a
        // close prompt is still open.
        if (view->tab_slot)
            tab_slot_animate_to(TAB_SLOT(view->tab_slot), 1);
    }
    source_release();
}

void tabdrag_attach_source(DocView *view, GtkWidget *chip, GtkGesture *click)
{
    GtkDragSource *source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
    g_signal_connect(source, "prepare", G_CALLBACK(tabdrag_prepare), view);
    g_signal_connect(source, "drag-begin", G_CALLBACK(tabdrag_begin), view);
    g_signal_connect(source, "drag-cancel", G_CALLBACK(tabdrag_cancel), view);
    g_signal_connect(source, "drag-end", G_CALLBACK(tabdrag_end), view);
    gtk_widget_add_controller(chip, GTK_EVENT_CONTROLLER(source));
    // Gestures in a group share the state of a press, so the click handler can claim the press
    // without ending the drag source's part in it.
    if (click)
        gtk_gesture_group(click, GTK_GESTURE(source));
}

void tabdrag_forget(AppWindow *app, DocView *view)
{
    if (!view || view != state.dragged)
        return;
    // Clearing this is enough to end the drag: motion then offers no action, a drop is refused and
    // tabdrag_end leaves the view alone.
    state.dragged = nullptr;
    marker_hide(app);
}

/* ---- the window's drop target ---- */

GdkDragAction tabdrag_on_motion(GtkDropTarget *, double x, double y, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (!state.dragged)
        return (GdkDragAction)0;
    state.left_window = 0;
    gboolean tearing = !near_strip(app, x, y);
    // Motion events come in a stream; the icon and the marker are switched only when the pointer
    // crosses the border of the strip's area.
    gboolean changed = tearing != (gboolean)state.tearing;
    state.tearing = tearing;
    if (changed)
        icon_show_tearing(tearing);
    if (tearing) {
        if (changed)
            marker_hide(app);
        // The move is still offered away from the strip, so that a release there reaches
        // tabdrag_on_drop, which opens the new window.
        return GDK_ACTION_MOVE;
    }
    double box_x;
    if (!window_point_in_tab_box(app, x, y, &box_x)) {
        marker_hide(app);
        return GDK_ACTION_MOVE;
    }
    state.drop_index = tabdrag_drop_index(app, box_x);
    if (state.drop_index < 0)
        marker_hide(app);
    else
        marker_follow(app);
    return GDK_ACTION_MOVE;
}

void tabdrag_on_leave(GtkDropTarget *, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    if (!state.dragged)
        return;
    // Set even when the icon already shows tearing: tabdrag_cancel needs it to tell a release
    // outside the window from one inside.
    state.left_window = 1;
    if (!state.tearing) {
        state.tearing = 1;
        icon_show_tearing(TRUE);
        marker_hide(app);
    }
}

/* Moves tab from to index to in the tab list, the notebook and the strip;
 * the current tab stays current. */
static void tabs_move(AppWindow *app, int from, int to)
{
    // Remembered as a view, because its index can change when another tab moves past it.
    DocView *current = app_current_view(app);
    DocView *view = (DocView *)g_ptr_array_index(app->tabs, from);
    GtkWidget *page = app->notebook ? gtk_notebook_get_nth_page(app->notebook, from) : nullptr;
    g_ptr_array_remove_index(app->tabs, (guint)from);
    // to is the position after the removal: moving index 1 to 2 in A B C D leaves A C D, and
    // inserting at 2 gives A C B D.
    g_ptr_array_insert(app->tabs, to, view);
    if (page)
        gtk_notebook_reorder_child(app->notebook, page, to);
    if (view->tab_slot && app->tab_box && gtk_widget_get_parent(view->tab_slot) == app->tab_box) {
        GtkWidget *after = nullptr;
        // The list already has its new order, so the entry before to is the new left neighbour.
        // Without one, nullptr puts the slot first.
        if (to > 0)
            after = ((DocView *)g_ptr_array_index(app->tabs, to - 1))->tab_slot;
        gtk_box_reorder_child_after(GTK_BOX(app->tab_box), view->tab_slot, after);
    }
    int current_index = current ? app_view_index(app, current) : -1;
    if (app->notebook && current_index >= 0 &&
        gtk_notebook_get_current_page(app->notebook) != current_index)
        gtk_notebook_set_current_page(app->notebook, current_index);
    tabbar_mark_selected(app, current_index);
}

gboolean tabdrag_on_drop(GtkDropTarget *, const GValue *value, double x, double y, gpointer data)
{
    AppWindow *app = (AppWindow *)data;
    marker_hide(app);
    DocView *view = state.dragged;
    int32_t doc_id = -1;
    // The value must name the very tab this drag began with, so an id from another process or
    // another tab is refused.
    if (!view || !tabdrag_id_parse(value, &doc_id) || doc_id != view->doc_id)
        return FALSE;
    if (!near_strip(app, x, y)) {
        app_move_tab_to_new_window(app, view);
        return TRUE;
    }
    int from = app_view_index(app, view);
    double box_x;
    if (!window_point_in_tab_box(app, x, y, &box_x))
        return FALSE;
    int to = tabdrag_drop_index(app, box_x);
    if (from < 0 || to < 0)
        return FALSE;
    // A drop on the tab's own place counts as accepted but moves nothing.
    if (MAX(from, to) >= (int)app->tabs->len || from == to)
        return TRUE;
    tabs_move(app, from, to);
    return TRUE;
}

gboolean tabdrag_on_key(GtkEventControllerKey *, guint keyval, guint, GdkModifierType, gpointer)
{
    if (state.dragged && keyval == GDK_KEY_Escape)
        state.escape_pressed = 1;
    // The key is only noted and passed on, so Escape keeps its usual effect elsewhere.
    return FALSE;
}

void app_install_window_controllers(AppWindow *app)
{
    /* Dragged tabs only: the type is the tab id's own, which the window's
     * target for files does not take, and this one takes nothing else. */
    GtkDropTarget *drop = gtk_drop_target_new(tabdrag_id_get_type(), GDK_ACTION_MOVE);
    g_signal_connect(drop, "motion", G_CALLBACK(tabdrag_on_motion), app);
    g_signal_connect(drop, "leave", G_CALLBACK(tabdrag_on_leave), app);
    g_signal_connect(drop, "drop", G_CALLBACK(tabdrag_on_drop), app);
    gtk_widget_add_controller(GTK_WIDGET(app->window), GTK_EVENT_CONTROLLER(drop));

    GtkEventController *keys = gtk_event_controller_key_new();
    // In the capture phase the window sees the key before the focused widget can use it up.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(tabdrag_on_key), app);
    gtk_widget_add_controller(GTK_WIDGET(app->window), keys);
}

#include "shell/tab_strip.h"

#include <math.h>

#include <vector>

#include "canvas/docview.h"
#include "shell/app.h"
#include "shell/strip_scroll.h"

namespace {

constexpr char STATE_KEY[] = "tab-strip-scrolling";

/* Pixels of smooth scrolling (a touchpad) that move the strip one chip. */
constexpr double SMOOTH_STEP = 48;

struct StripState {
    AppWindow *app;
    GtkAdjustment *adjustment;
    double last;     /* the offset before the latest change */
    bool snapping;   /* the offset is being set here */
    double smooth;   /* smooth scrolling not yet turned into a step */
    guint room_idle; /* the pending update of the end room */
    GtkWidget *scrolled;
    guint settle_tick;  /* waiting for the current chip's first place */
    int frames_waited;
};

/* The left edges of the chips in the tab box, ascending, 0 first. */
std::vector<double> chip_edges(AppWindow *app)
{
    std::vector<double> edges{0};
    for (guint i = 0; app->tabs && app->tab_box && i < app->tabs->len; i++) {
        DocView *view = (DocView *)g_ptr_array_index(app->tabs, i);
        graphene_rect_t bounds;
        if (view->tab_slot && gtk_widget_compute_bounds(view->tab_slot, app->tab_box, &bounds) &&
            bounds.size.width > 0 && bounds.origin.x > edges.back())
            edges.push_back(bounds.origin.x);
    }
    return edges;
}

double max_offset(GtkAdjustment *adjustment)
{
    return gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
}

void set_offset(StripState *state, double value)
{
    state->snapping = true;
    gtk_adjustment_set_value(state->adjustment, value);
    state->snapping = false;
    state->last = gtk_adjustment_get_value(state->adjustment);
}

void on_value_changed(GtkAdjustment *adjustment, gpointer data)
{
    auto *state = (StripState *)data;
    double value = gtk_adjustment_get_value(adjustment);
    if (state->snapping)
        return;
    std::vector<double> edges = chip_edges(state->app);
    double snapped = strip_snap(edges.data(), (int)edges.size(), state->last, value,
                                max_offset(adjustment));
    if (fabs(snapped - value) > 0.5)
        set_offset(state, snapped);
    else
        state->last = value;
}

/* The current tab's chip in the tab box: whether it has been laid out, and
 * where it begins and ends. */
bool current_chip_span(AppWindow *app, double *start, double *end)
{
    DocView *view = app_current_view(app);
    graphene_rect_t bounds;
    if (!view || !view->tab_slot || !app->tab_box ||
        !gtk_widget_compute_bounds(view->tab_slot, app->tab_box, &bounds) ||
        bounds.size.width <= 0)
        return false;
    *start = bounds.origin.x;
    *end = bounds.origin.x + bounds.size.width;
    return true;
}

/* After a layout, a switch of tabs or a resize: the room after the chips
 * follows the strip's width, and the strip rests at a chip edge with the
 * current chip whole in view. */
void settle(StripState *state)
{
    GtkWidget *box = state->app->tab_box;
    if (!box)
        return;
    std::vector<double> edges = chip_edges(state->app);
    int margin = gtk_widget_get_margin_end(box);
    double content = gtk_adjustment_get_upper(state->adjustment) - margin;
    double page = gtk_adjustment_get_page_size(state->adjustment);
    int room = (int)ceil(strip_end_room(edges.data(), (int)edges.size(), content, page));
    if (room != margin)
        gtk_widget_set_margin_end(box, room);
    double value = gtk_adjustment_get_value(state->adjustment);
    double max = max_offset(state->adjustment);
    double start = 0, end = 0;
    double rest = current_chip_span(state->app, &start, &end)
                      ? strip_reveal(edges.data(), (int)edges.size(), value, page, max, start, end)
                      : strip_snap(edges.data(), (int)edges.size(), value + 1, value, max);
    if (fabs(rest - value) > 0.5)
        set_offset(state, rest);
}

gboolean update_room(gpointer data)
{
    auto *state = (StripState *)data;
    state->room_idle = 0;
    settle(state);
    return G_SOURCE_REMOVE;
}

void on_changed(GtkAdjustment *, gpointer data)
{
    auto *state = (StripState *)data;
    /* Not during the allocation that changed the adjustment. */
    if (!state->room_idle)
        state->room_idle = g_idle_add(update_room, state);
}

/* The wheel over the strip moves it a chip at a time sideways; the strip
 * has no vertical scrolling to give it. */
gboolean on_scroll(GtkEventControllerScroll *controller, double dx, double dy, gpointer data)
{
    auto *state = (StripState *)data;
    double max = max_offset(state->adjustment);
    if (max <= 0)
        return FALSE;
    double delta = dy != 0 ? dy : dx;
    if (gtk_event_controller_scroll_get_unit(controller) != GDK_SCROLL_UNIT_WHEEL) {
        state->smooth += delta;
        if (fabs(state->smooth) < SMOOTH_STEP)
            return TRUE;
        delta = state->smooth;
        state->smooth = 0;
    }
    if (delta == 0)
        return TRUE;
    std::vector<double> edges = chip_edges(state->app);
    double value = gtk_adjustment_get_value(state->adjustment);
    set_offset(state, strip_step(edges.data(), (int)edges.size(), value, delta > 0 ? 1 : -1, max));
    return TRUE;
}

/* Frames a chip may wait for its first place in the strip. */
constexpr int PLACE_FRAMES = 10;

/* Settles the strip once the current chip has been laid out: a chip just
 * added has no place in the strip before the next layout. */
gboolean settle_tick(GtkWidget *, GdkFrameClock *, gpointer data)
{
    auto *state = (StripState *)data;
    double start, end;
    if (!current_chip_span(state->app, &start, &end) && ++state->frames_waited < PLACE_FRAMES &&
        app_current_view(state->app))
        return G_SOURCE_CONTINUE;
    state->settle_tick = 0;
    settle(state);
    return G_SOURCE_REMOVE;
}

void state_free(gpointer data)
{
    auto *state = (StripState *)data;
    if (state->settle_tick)
        gtk_widget_remove_tick_callback(state->scrolled, state->settle_tick);
    if (state->room_idle)
        g_source_remove(state->room_idle);
    g_signal_handlers_disconnect_by_data(state->adjustment, state);
    g_object_unref(state->adjustment);
    delete state;
}

} // namespace

void tab_strip_scrolling_init(AppWindow *app, GtkWidget *scrolled)
{
    auto *state = new StripState{};
    state->app = app;
    state->scrolled = scrolled;
    GtkAdjustment *adjustment = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled));
    state->adjustment = GTK_ADJUSTMENT(g_object_ref(adjustment));
    g_signal_connect(state->adjustment, "value-changed", G_CALLBACK(on_value_changed), state);
    g_signal_connect(state->adjustment, "changed", G_CALLBACK(on_changed), state);
    g_object_set_data_full(G_OBJECT(scrolled), STATE_KEY, state, state_free);

    GtkEventController *wheel = gtk_event_controller_scroll_new(
        (GtkEventControllerScrollFlags)(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES));
    gtk_event_controller_set_name(wheel, "tab-strip-wheel");
    gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
    g_signal_connect(wheel, "scroll", G_CALLBACK(on_scroll), state);
    gtk_widget_add_controller(scrolled, wheel);
}

void tab_strip_show_current(AppWindow *app)
{
    GtkWidget *scrolled =
        app->tab_box ? gtk_widget_get_ancestor(app->tab_box, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
    auto *state = scrolled ? (StripState *)g_object_get_data(G_OBJECT(scrolled), STATE_KEY)
                           : nullptr;
    if (!state)
        return;
    double start, end;
    if (current_chip_span(app, &start, &end))
        settle(state);
    state->frames_waited = 0;
    if (!state->settle_tick)
        state->settle_tick = gtk_widget_add_tick_callback(scrolled, settle_tick, state, nullptr);
}

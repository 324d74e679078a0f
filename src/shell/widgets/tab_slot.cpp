/*
 * Reveals or collapses one child by scaling the width the slot asks for, while the child keeps its
 * last full width and is clipped. An animation installs a tick callback that moves the fraction
 * and queues a resize; measuring and allocating then read the new fraction. The remembered width
 * is written while the slot is fully shown and read while it is not, so a partial reveal relies on
 * an earlier full allocation.
 */
#include "shell/widgets/tab_slot.h"

#include <math.h>

#include "shell/widgets/layout_class.h"

struct _TabSlot {
    GtkWidget parent_instance;
    GtkWidget *child;
    int32_t gap;
    double fraction;
    // The child's width at the last fully shown allocation, 0 until there has been one.
    int32_t cached_width;
    // Non-zero only while an animation is running.
    guint tick_id;
    gint64 anim_start;
    double anim_from, anim_to;
};

G_DEFINE_FINAL_TYPE(TabSlot, tab_slot, GTK_TYPE_WIDGET)

/* Below this the slot counts as partly revealed. */
constexpr double FULLY_SHOWN = 0.999;

/* ---- arithmetic ---- */

int tab_slot_scaled_width(int width, int gap, double fraction)
{
    // The gap shrinks along with the child, so a fraction of 0 asks for nothing. Width 100 and gap
    // 4 at 0.5 give 52.
    return (int)lround((width + gap) * fraction);
}

double tab_slot_ease(double from, double to, gint64 elapsed_us, gboolean *done)
{
    double t = (double)elapsed_us / TAB_SLOT_ANIM_US;
    // The first frame's time can lie before the start stamp, which makes elapsed_us negative.
    t = CLAMP(t, 0.0, 1.0);
    if (done)
        *done = t >= 1.0;
    double rest = 1.0 - t;
    // Halfway from 1 to 0, rest is 0.5 and the result is 1 - 0.875 = 0.125.
    return from + (to - from) * (1.0 - rest * rest * rest);
}

int tab_slot_child_width(double fraction, int width, int gap, int child_minimum,
                         int32_t *cached_width)
{
    int filled = MAX(child_minimum, width - gap);
    if (fraction >= FULLY_SHOWN) {
        *cached_width = filled;
        return filled;
    }
    // With gap 4 and 100 remembered, a slot squeezed to 52 still gives its child 100. If nothing
    // is remembered yet, the filled width stands in.
    int kept = *cached_width > 0 ? *cached_width : filled;
    return MAX(kept, child_minimum);
}

/* ---- the widget ---- */

static void tab_slot_measure(GtkWidget *widget, GtkOrientation orientation, int for_size,
                             int *minimum, int *natural, int *minimum_baseline,
                             int *natural_baseline)
{
    TabSlot *slot = TAB_SLOT(widget);
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    if (!slot->child)
        return;
    if (orientation == GTK_ORIENTATION_HORIZONTAL) {
        int m = 0, n = 0;
        gtk_widget_measure(slot->child, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
        *minimum = tab_slot_scaled_width(m, slot->gap, slot->fraction);
        *natural = tab_slot_scaled_width(n, slot->gap, slot->fraction);
        return;
    }
    int child_for = for_size < 0 ? -1 : MAX(0, for_size - slot->gap);
    // The height is asked for the width the child really keeps, so text in it does not rewrap as
    // the slot narrows.
    if (slot->fraction < FULLY_SHOWN && slot->cached_width > 0)
        child_for = slot->cached_width;
    gtk_widget_measure(slot->child, GTK_ORIENTATION_VERTICAL, child_for, minimum, natural,
                       minimum_baseline, natural_baseline);
}

static void tab_slot_size_allocate(GtkWidget *widget, int width, int height, int baseline)
{
    TabSlot *slot = TAB_SLOT(widget);
    if (!slot->child)
        return;
    int m = 0;
    gtk_widget_measure(slot->child, GTK_ORIENTATION_HORIZONTAL, -1, &m, nullptr, nullptr, nullptr);
    int child_width = tab_slot_child_width(slot->fraction, width, slot->gap, m,
                                           &slot->cached_width);
    // The child may be wider than the slot here; the hidden overflow set in tab_slot_init cuts off
    // the rest.
    GtkAllocation allocation = {0, 0, child_width, height};
    gtk_widget_size_allocate(slot->child, &allocation, baseline);
}

static void tab_slot_dispose(GObject *object)
{
    TabSlot *slot = TAB_SLOT(object);
    if (slot->tick_id) {
        gtk_widget_remove_tick_callback(GTK_WIDGET(slot), slot->tick_id);
        slot->tick_id = 0;
    }
    // Clearing the pointer lets dispose run again without unparenting twice.
    g_clear_pointer(&slot->child, gtk_widget_unparent);
    G_OBJECT_CLASS(tab_slot_parent_class)->dispose(object);
}

static void tab_slot_class_init(TabSlotClass *klass)
{
    layout_class_init(klass, tab_slot_dispose, tab_slot_measure, tab_slot_size_allocate, "tabslot");
}

static void tab_slot_init(TabSlot *slot)
{
    // GObject zero-fills the instance, and 0 would mean collapsed.
    slot->fraction = 1.0;
    gtk_widget_set_overflow(GTK_WIDGET(slot), GTK_OVERFLOW_HIDDEN);
}

GtkWidget *tab_slot_new(GtkWidget *child, int gap)
{
    TabSlot *slot = TAB_SLOT(g_object_new(TAB_TYPE_SLOT, nullptr));
    slot->gap = gap;
    slot->child = child;
    if (child)
        gtk_widget_set_parent(child, GTK_WIDGET(slot));
    return GTK_WIDGET(slot);
}

static gboolean tab_slot_on_tick(GtkWidget *widget, GdkFrameClock *clock, gpointer)
{
    TabSlot *slot = TAB_SLOT(widget);
    gboolean done = FALSE;
    slot->fraction = tab_slot_ease(slot->anim_from, slot->anim_to,
                                   gdk_frame_clock_get_frame_time(clock) - slot->anim_start,
                                   &done);
    gtk_widget_queue_resize(widget);
    if (!done)
        return G_SOURCE_CONTINUE;
    // Returning G_SOURCE_REMOVE ends the callback, so a kept id would make the next
    // tab_slot_animate_to remove one that is gone.
    slot->tick_id = 0;
    return G_SOURCE_REMOVE;
}

void tab_slot_animate_to(TabSlot *slot, double target)
{
    g_return_if_fail(TAB_IS_SLOT(slot));
    GtkWidget *widget = GTK_WIDGET(slot);
    if (slot->tick_id) {
        gtk_widget_remove_tick_callback(widget, slot->tick_id);
        slot->tick_id = 0;
    }
    gboolean animations = FALSE;
    g_object_get(gtk_widget_get_settings(widget), "gtk-enable-animations", &animations, nullptr);
    if (animations && gtk_widget_get_mapped(widget)) {
        // Starting from the present fraction lets a reveal be reversed midway without a jump.
        slot->anim_from = slot->fraction;
        slot->anim_to = target;
        slot->anim_start = g_get_monotonic_time();
        slot->tick_id = gtk_widget_add_tick_callback(widget, tab_slot_on_tick, nullptr, nullptr);
        return;
    }
    slot->fraction = target;
    gtk_widget_queue_resize(widget);
}

double tab_slot_get_fraction(TabSlot *slot)
{
    g_return_val_if_fail(TAB_IS_SLOT(slot), 1.0);
    return slot->fraction;
}

/*
 * Lays out children in one row and drops those of low priority when the width runs out. The
 * arithmetic works on plain PriorityLayoutItem arrays; the widget half fills such an array from
 * its children, in the same order, for each horizontal measure and each allocation. Measuring sums
 * the widths, while allocating decides who stays, shares out the spare width and sets the
 * positions. Nothing is kept between passes, so a child that was dropped is considered afresh at
 * the next allocation.
 */
#include "shell/widgets/priority_bar.h"

#include <stdlib.h>

#include "shell/widgets/layout_class.h"

struct PriorityBarChild {
    // Kept alive by being parented to the bar, from priority_bar_add until dispose.
    GtkWidget *widget;
    int32_t section;
    int32_t priority;
    int32_t min_width;
    int32_t spacing;
};

struct _PriorityBar {
    GtkWidget parent_instance;
    GArray *children; /* of PriorityBarChild, in insertion order */
    int32_t spacing;
};

G_DEFINE_FINAL_TYPE(PriorityBar, priority_bar, GTK_TYPE_WIDGET)

/* ---- layout arithmetic ---- */

static int gap_before(const PriorityLayoutItem *item, int bar_spacing)
{
    // Zero is a real gap of no pixels; only negative values fall back to the bar spacing.
    return item->spacing < 0 ? bar_spacing : item->spacing;
}

int priority_layout_width_sum(const PriorityLayoutItem *items, const int32_t *widths,
                              const gboolean *in_set, int n, int bar_spacing)
{
    // Members counted so far per section. The first one of a section adds no gap, whatever its own
    // spacing says. With bar spacing 6, start children of 40 and 60 and an end child of 30 give 40
    // + 6 + 60 + 30 + 6 = 142.
    int seen[3] = {0, 0, 0};
    int sum = 0;
    for (int i = 0; i < n; i++) {
        if (!in_set[i])
            continue;
        // Keeps the index inside seen[] for a section value out of range.
        int section = CLAMP(items[i].section, PRIORITY_START, PRIORITY_END);
        // Centre children are positioned independently of each other, so no gap is counted between
        // them.
        if (section != PRIORITY_CENTER && seen[section] > 0)
            sum += gap_before(&items[i], bar_spacing);
        seen[section]++;
        sum += widths[i];
    }
    int non_empty = (seen[0] > 0) + (seen[1] > 0) + (seen[2] > 0);
    if (non_empty > 1)
        sum += (non_empty - 1) * bar_spacing;
    return sum;
}

void priority_layout_measure(const PriorityLayoutItem *items, int n, int bar_spacing,
                             int *minimum, int *natural)
{
    // At least one element is allocated, so an empty bar still gets valid arrays and sums to 0.
    g_autofree gboolean *fixed = g_new0(gboolean, MAX(n, 1));
    g_autofree gboolean *visible = g_new0(gboolean, MAX(n, 1));
    g_autofree int32_t *mins = g_new0(int32_t, MAX(n, 1));
    g_autofree int32_t *nats = g_new0(int32_t, MAX(n, 1));
    for (int i = 0; i < n; i++) {
        visible[i] = items[i].visible != 0;
        // The minimum counts only what can never be dropped; this lets the row be made narrower
        // than all its children together.
        fixed[i] = visible[i] && items[i].priority == PRIORITY_NEVER_HIDE;
        mins[i] = items[i].minimum;
        nats[i] = items[i].natural;
    }
    *minimum = priority_layout_width_sum(items, mins, fixed, n, bar_spacing);
    *natural = priority_layout_width_sum(items, nats, visible, n, bar_spacing);
}

static int compare_int(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    // Comparing instead of subtracting avoids overflow with priorities far apart.
    return (x > y) - (x < y);
}

/* Total width of one section of the shown children, with the gaps. */
static int section_width(const PriorityLayoutItem *items, int n, int section, int bar_spacing)
{
    int total = 0, count = 0;
    for (int i = 0; i < n; i++) {
        if (!items[i].visible || !items[i].shown || items[i].section != section)
            continue;
        // Has to add gaps just as place_section does, or the end section would not finish at the
        // right edge.
        if (count > 0)
            total += gap_before(&items[i], bar_spacing);
        total += items[i].width;
        count++;
    }
    return total;
}

/* Places the shown children of section one after the other from x; returns
 * the x after the last and their number in *count. */
static int place_section(PriorityLayoutItem *items, int n, const gboolean *shown, int section,
                         int x, int bar_spacing, int *count)
{
    *count = 0;
    for (int i = 0; i < n; i++) {
        if (!shown[i] || items[i].section != section)
            continue;
        if (*count > 0)
            x += gap_before(&items[i], bar_spacing);
        items[i].x = x;
        x += items[i].width;
        (*count)++;
    }
    return x;
}

static gboolean section_has_shown(const PriorityLayoutItem *items, int n, int section)
{
    for (int i = 0; i < n; i++)
        if (items[i].visible && items[i].shown && items[i].section == section)
            return TRUE;
    return FALSE;
}

void priority_layout_place(PriorityLayoutItem *items, int n, int bar_spacing, int width)
{
    if (n <= 0)
        return;
    g_autofree int32_t *counted = g_new0(int32_t, n);
    g_autofree gboolean *shown = g_new0(gboolean, n);
    g_autofree int *levels = g_new0(int, n);
    int n_levels = 0;

    for (int i = 0; i < n; i++) {
        items[i].x = 0;
        items[i].width = 0;
        if (!items[i].visible) {
            items[i].shown = 0;
            continue;
        }
        // The width a child needs in order to stay: min_width, but never above its natural width
        // nor below its minimum. With minimum 50 and natural 200, a min_width of 120 counts as
        // 120, 300 as 200, and 0 as 50.
        counted[i] = MAX(items[i].minimum, MIN(items[i].natural, items[i].min_width));
        shown[i] = TRUE;
        // Not entered as a level, so the hiding loop cannot reach it, even if the row is still too
        // wide at the end.
        if (items[i].priority == PRIORITY_NEVER_HIDE)
            continue;
        gboolean known = FALSE;
        for (int k = 0; k < n_levels && !known; k++)
            known = levels[k] == items[i].priority;
        if (!known)
            levels[n_levels++] = items[i].priority;
    }
    qsort(levels, n_levels, sizeof *levels, compare_int);

    /* Whole levels go, lowest first, until the rest fits. */
    for (int k = 0; k < n_levels; k++) {
        // Checked again before each level. With width 300, spacing 10 and start children counted
        // as 100 (never hidden), 120 (priority 2) and 90 (priority 1), the sum is 330, so priority
        // 1 goes; 230 then fits and priority 2 stays. A level once dropped is not tried again,
        // even if it would fit after a higher one has gone too.
        if (priority_layout_width_sum(items, counted, shown, n, bar_spacing) <= width)
            break;
        for (int i = 0; i < n; i++)
            if (shown[i] && items[i].priority == levels[k])
                shown[i] = FALSE;
    }

    /* The space left goes towards the natural widths. */
    int n_shown = 0;
    for (int i = 0; i < n; i++)
        n_shown += shown[i] ? 1 : 0;
    g_autofree GtkRequestedSize *sizes = g_new0(GtkRequestedSize, MAX(n_shown, 1));
    for (int i = 0, j = 0; i < n; i++) {
        if (!shown[i])
            continue;
        // sizes has no entries for hidden children, so its index differs from the item's; data
        // keeps the way back.
        sizes[j].data = GINT_TO_POINTER(i);
        sizes[j].minimum_size = counted[i];
        // Natural must not be below the counted width, which can happen if a child's minimum is
        // what decided it.
        sizes[j].natural_size = MAX(counted[i], items[i].natural);
        j++;
    }
    // Negative when the never-hidden children alone are too wide; the distribution accepts no
    // negative space.
    int extra = MAX(0, width - priority_layout_width_sum(items, counted, shown, n, bar_spacing));
    if (n_shown > 0)
        gtk_distribute_natural_allocation(extra, n_shown, sizes);
    for (int j = 0; j < n_shown; j++) {
        int i = GPOINTER_TO_INT(sizes[j].data);
        // The distribution has added each child's share to minimum_size, without going past its
        // natural size. Space beyond that stays empty.
        items[i].width = sizes[j].minimum_size;
    }
    // Must come before the end section is handled: section_width and section_has_shown read
    // items[].shown, while place_section reads the local array.
    for (int i = 0; i < n; i++)
        if (items[i].visible)
            items[i].shown = shown[i] ? 1 : 0;

    /* Start section from the left edge. */
    int count = 0;
    int start_end = place_section(items, n, shown, PRIORITY_START, 0, bar_spacing, &count);
    gboolean has_start = count > 0;

    /* End section against the right edge. */
    int end_total = section_width(items, n, PRIORITY_END, bar_spacing);
    gboolean has_end = section_has_shown(items, n, PRIORITY_END);
    place_section(items, n, shown, PRIORITY_END, width - end_total, bar_spacing, &count);

    /* Each centre child centred on its own, between the other two. */
    int lo = has_start ? start_end + bar_spacing : 0;
    int hi = has_end ? width - end_total - bar_spacing : width;
    for (int i = 0; i < n; i++) {
        if (!shown[i] || items[i].section != PRIORITY_CENTER)
            continue;
        int w = items[i].width;
        // In a bar of 400 with lo 160, a child of 100 would be centred at 150 and moves to 160. If
        // the range is too small for the child, lo wins and it starts right after the start
        // section.
        items[i].x = MAX(lo, MIN(hi - w, (width - w) / 2));
    }
}

/* ---- the widget ---- */

static PriorityLayoutItem *bar_items(PriorityBar *bar, int *n_out)
{
    int n = (int)bar->children->len;
    // The caller frees the array. Item i belongs to child i, which the allocation relies on.
    PriorityLayoutItem *items = g_new0(PriorityLayoutItem, MAX(n, 1));
    for (int i = 0; i < n; i++) {
        const PriorityBarChild *child = &g_array_index(bar->children, PriorityBarChild, i);
        PriorityLayoutItem *item = &items[i];
        item->section = child->section;
        item->priority = child->priority;
        item->spacing = child->spacing;
        item->min_width = child->min_width;
        item->visible = gtk_widget_get_visible(child->widget);
        // Invisible children are not measured and keep the zeros from g_new0.
        if (item->visible)
            gtk_widget_measure(child->widget, GTK_ORIENTATION_HORIZONTAL, -1, &item->minimum,
                               &item->natural, nullptr, nullptr);
    }
    *n_out = n;
    return items;
}

static void priority_bar_measure(GtkWidget *widget, GtkOrientation orientation, int,
                                 int *minimum, int *natural, int *minimum_baseline,
                                 int *natural_baseline)
{
    PriorityBar *bar = PRIORITY_BAR(widget);
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    if (orientation == GTK_ORIENTATION_VERTICAL) {
        // The tallest visible child decides, including those the bar may drop for lack of width,
        // so the height does not change as levels come and go.
        for (guint i = 0; i < bar->children->len; i++) {
            GtkWidget *child = g_array_index(bar->children, PriorityBarChild, i).widget;
            if (!gtk_widget_get_visible(child))
                continue;
            int m = 0, nat = 0;
            gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, -1, &m, &nat, nullptr, nullptr);
            *minimum = MAX(*minimum, m);
            *natural = MAX(*natural, nat);
        }
        return;
    }
    int n = 0;
    g_autofree PriorityLayoutItem *items = bar_items(bar, &n);
    priority_layout_measure(items, n, bar->spacing, minimum, natural);
}

static void priority_bar_size_allocate(GtkWidget *widget, int width, int height, int)
{
    PriorityBar *bar = PRIORITY_BAR(widget);
    int n = 0;
    g_autofree PriorityLayoutItem *items = bar_items(bar, &n);
    priority_layout_place(items, n, bar->spacing, width);
    for (int i = 0; i < n; i++) {
        if (!items[i].visible)
            continue;
        GtkWidget *child = g_array_index(bar->children, PriorityBarChild, i).widget;
        /* Hidden by the bar, not by its owner: it still counts in the
         * natural width and returns when the row widens. */
        gtk_widget_set_child_visible(child, items[i].shown);
        if (!items[i].shown)
            continue;
        // Each child gets the full row height; vertical alignment is left to the child.
        GtkAllocation allocation = {items[i].x, 0, items[i].width, height};
        gtk_widget_size_allocate(child, &allocation, -1);
    }
}

static void priority_bar_dispose(GObject *object)
{
    PriorityBar *bar = PRIORITY_BAR(object);
    if (bar->children) {
        for (guint i = 0; i < bar->children->len; i++)
            gtk_widget_unparent(g_array_index(bar->children, PriorityBarChild, i).widget);
        // Dispose may run again: with the entries removed it finds nothing more to unparent. The
        // array itself lasts until finalize.
        g_array_set_size(bar->children, 0);
    }
    G_OBJECT_CLASS(priority_bar_parent_class)->dispose(object);
}

static void priority_bar_finalize(GObject *object)
{
    PriorityBar *bar = PRIORITY_BAR(object);
    g_array_free(bar->children, TRUE);
    bar->children = nullptr;
    G_OBJECT_CLASS(priority_bar_parent_class)->finalize(object);
}

static void priority_bar_class_init(PriorityBarClass *klass)
{
    layout_class_init(klass, priority_bar_dispose, priority_bar_measure,
                      priority_bar_size_allocate, nullptr);
    G_OBJECT_CLASS(klass)->finalize = priority_bar_finalize;
}

static void priority_bar_init(PriorityBar *bar)
{
    // Created here so that the array exists before any child is added or the bar is measured.
    bar->children = g_array_new(FALSE, TRUE, sizeof(PriorityBarChild));
    bar->spacing = 0;
}

GtkWidget *priority_bar_new(int spacing)
{
    PriorityBar *bar = PRIORITY_BAR(g_object_new(PRIORITY_TYPE_BAR, nullptr));
    bar->spacing = spacing;
    gtk_widget_set_hexpand(GTK_WIDGET(bar), TRUE);
    return GTK_WIDGET(bar);
}

void priority_bar_add(PriorityBar *bar, GtkWidget *child, PrioritySection section,
                      int priority)
{
    g_return_if_fail(PRIORITY_IS_BAR(bar) && GTK_IS_WIDGET(child));
    // The defaults are min_width 0, which counts the child at its minimum, and spacing -1, which
    // selects the bar spacing.
    PriorityBarChild entry = {child, (int32_t)section, priority, 0, -1};
    g_array_append_val(bar->children, entry);
    // Takes the bar's reference to the child, which dispose gives back by unparenting.
    gtk_widget_set_parent(child, GTK_WIDGET(bar));
}

/* Sets one field of child's entry and lays the bar out again. */
static void set_child_field(PriorityBar *bar, GtkWidget *child, int32_t PriorityBarChild::*field,
                            int32_t value)
{
    // A widget that is not in the bar matches no entry and changes nothing, though a resize is
    // still queued.
    for (guint i = 0; i < bar->children->len; i++) {
        PriorityBarChild *entry = &g_array_index(bar->children, PriorityBarChild, i);
        if (entry->widget == child)
            entry->*field = value;
    }
    gtk_widget_queue_resize(GTK_WIDGET(bar));
}

void priority_bar_set_min_width(PriorityBar *bar, GtkWidget *child, int width)
{
    g_return_if_fail(PRIORITY_IS_BAR(bar));
    set_child_field(bar, child, &PriorityBarChild::min_width, width);
}

void priority_bar_set_spacing(PriorityBar *bar, GtkWidget *child, int spacing)
{
    g_return_if_fail(PRIORITY_IS_BAR(bar));
    set_child_field(bar, child, &PriorityBarChild::spacing, spacing);
}

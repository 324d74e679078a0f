/* PriorityBar: a one-row container for the header row and the status bar.
 * Each child has a section (left, centre, right) and a priority; when the row
 * is too narrow, whole priority levels are hidden, lowest first, until the
 * rest fits. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

G_BEGIN_DECLS

typedef enum {
    PRIORITY_START = 0,  /* packed from the left edge */
    PRIORITY_CENTER = 1, /* centred in the bar, clamped between the others */
    PRIORITY_END = 2,    /* packed against the right edge */
} PrioritySection;

/* Priority of a child that is never hidden. */
constexpr int32_t PRIORITY_NEVER_HIDE = G_MAXINT32;

#define PRIORITY_TYPE_BAR (priority_bar_get_type())
G_DECLARE_FINAL_TYPE(PriorityBar, priority_bar, PRIORITY, BAR, GtkWidget)

GtkWidget *priority_bar_new(int spacing);
/* Appends child with its section and priority; the bar becomes its parent. */
void priority_bar_add(PriorityBar *bar, GtkWidget *child, PrioritySection section,
                      int priority);
/* The width the child is counted with when deciding what fits. */
void priority_bar_set_min_width(PriorityBar *bar, GtkWidget *child, int width);
/* The gap before child inside its section; negative: the bar spacing. */
void priority_bar_set_spacing(PriorityBar *bar, GtkWidget *child, int spacing);

G_END_DECLS

/* ---- the layout arithmetic, without widgets ---- */

/* One child as the layout sees it. The inputs come from the child entry and
 * its horizontal measure; the outputs are filled by priority_layout_place. */
struct PriorityLayoutItem {
    /* inputs */
    int32_t section;  /* a PrioritySection */
    int32_t priority; /* PRIORITY_NEVER_HIDE: never hidden */
    int32_t spacing;  /* gap before it in its section; negative: bar spacing */
    int32_t visible;  /* the child's own visible flag */
    int32_t minimum, natural, min_width;
    /* outputs */
    int32_t shown;    /* in the shown set (only meaningful when visible) */
    int32_t x, width; /* allocation of a shown child */
};

/* Width of the children whose flag in `in_set` is set, each counted with
 * widths[i], with the spacings between them and between the non-empty
 * sections (start, centre, end). */
int priority_layout_width_sum(const PriorityLayoutItem *items, const int32_t *widths,
                              const gboolean *in_set, int n, int bar_spacing);

/* The bar's horizontal request: minimum from the never-hidden visible children
 * at their minimum widths, natural from all visible children at their natural
 * widths. */
void priority_layout_measure(const PriorityLayoutItem *items, int n, int bar_spacing,
                             int *minimum, int *natural);

/* Hides whole priority levels, lowest first, while the shown children do not
 * fit into width, then places the shown ones: start from the left, end
 * against the right, centre children centred and clamped between the two. */
void priority_layout_place(PriorityLayoutItem *items, int n, int bar_spacing, int width);

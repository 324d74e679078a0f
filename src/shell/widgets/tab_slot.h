/* TabSlot: the wrapper of one tab chip. Its width is the chip's width times a
 * reveal fraction that can be animated, so a chip can shrink to nothing and
 * grow back while the chip itself keeps its size and is clipped. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

G_BEGIN_DECLS

#define TAB_TYPE_SLOT (tab_slot_get_type())
G_DECLARE_FINAL_TYPE(TabSlot, tab_slot, TAB, SLOT, GtkWidget)

/* A new slot holding child with a trailing gap in pixels, fully revealed. */
GtkWidget *tab_slot_new(GtkWidget *child, int gap);
/* Moves the reveal fraction (0 collapsed .. 1 shown) to target, animated over
 * 200 ms when animations are on and the slot is mapped, else at once. */
void tab_slot_animate_to(TabSlot *slot, double target);
double tab_slot_get_fraction(TabSlot *slot);

G_END_DECLS

/* ---- the arithmetic, without widgets ---- */

/* Duration of the reveal animation in microseconds. */
constexpr gint64 TAB_SLOT_ANIM_US = 200000;

/* The slot's horizontal request for a child request of `width`. */
int tab_slot_scaled_width(int width, int gap, double fraction);

/* The fraction at `elapsed_us` into an animation from `from` to `to`
 * (ease-out cubic); *done is set once the animation has reached its end. */
double tab_slot_ease(double from, double to, gint64 elapsed_us, gboolean *done);

/* The child's width in a slot of width `width`: while fully revealed it fills
 * the slot (less the gap, never under its minimum) and is remembered in
 * *cached_width; while the slot is partly revealed the child keeps the
 * remembered width. */
int tab_slot_child_width(double fraction, int width, int gap, int child_minimum,
                         int32_t *cached_width);

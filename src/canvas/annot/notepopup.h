/* The editors of boxes on the page canvas: the popup that floats beside a
 * note's icon (its text, colour swatch, delete button and resize grip) and
 * the rich-text editor laid over a free text. At most one is open per view:
 * DocView.editor holds its outer widget and DocView.editor_box the index of
 * its box (-1 none). Main thread only. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

#include "worker/records.h"

struct DocView;

/* The size a note popup opens with, and the smallest its grip makes it. */
constexpr double NOTEPOPUP_WIDTH = 240.0;
constexpr double NOTEPOPUP_HEIGHT = 150.0;
constexpr double NOTEPOPUP_MIN_WIDTH = 180.0;
constexpr double NOTEPOPUP_MIN_HEIGHT = 100.0;
/* The smallest free-text editor, in canvas pixels. */
constexpr double FREETEXT_EDITOR_MIN_WIDTH = 120.0;
constexpr double FREETEXT_EDITOR_MIN_HEIGHT = 40.0;

/* Where the free-text editor of a box goes: its size request, the canvas
 * centre of the box's displayed rectangle and the turn (degrees) of the
 * view's rotation. */
struct FreetextGeometry {
    double width, height;
    double center_x, center_y;
    double angle;
};

/* Opens the popup of a note or the editor of a free text; an editor open on
 * another box is closed with commit first. Nothing opens for an index out
 * of range, a box on a missing page or an image stamp. */
void notepopup_open(DocView *view, int32_t box_index);
/* Closes the open editor, writing its text into the box first when commit
 * is true and the text changed (one undo step). A new free text closed
 * empty goes away with the step that made it. */
void notepopup_close(DocView *view, int32_t commit);
/* Places the open editor again after the layout changed. */
void docview_place_note_editor(DocView *view);

/* Where a popup of the given size goes beside the note: right of its icon,
 * else left of it when the page edge is near; below it, else above it
 * (flipped_up) near the page's bottom. Canvas pixels. */
void notepopup_place_beside(DocView *view, const BoxItem *box, double width, double height,
                            double *x, double *y, int32_t *flipped_up);
/* The free-text editor's place over its box (pure geometry). */
FreetextGeometry freetext_editor_geometry(DocView *view, const BoxItem *box);
/* Sizes, styles and turns the free-text editor over its box. */
void freetext_editor_place(DocView *view, const BoxItem *box, GtkWidget *editor);

/* The first text view of a widget's subtree, depth first with the widget
 * itself first; nullptr when none. */
GtkTextView *widget_find_text_view(GtkWidget *widget);
/* Gives that text view the keyboard focus. */
void widget_focus_text_view(GtkWidget *widget);

/* The "Delete note" button: deletes the box being edited as one undo step. */
void notepopup_on_delete(GtkButton *button, gpointer view);

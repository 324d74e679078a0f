/* Dragging tab chips: along the tab strip to reorder the tabs, with an
 * animated insertion marker, or away from it to move the document into a new
 * window. A drag source sits on every chip and one drop target for dragged
 * tabs on the main window; one drag runs at a time. */
#pragma once

#include <gtk/gtk.h>
#include <stdint.h>

struct AppWindow;
struct DocView;

/* ---- what a chip's drag carries ----
 * The tab's document id and the process it belongs to, as a value of its own
 * boxed type: no drop target for files or text takes it, and the window's
 * target for tabs takes nothing else. */
struct TabDragId {
    int32_t pid;
    int32_t doc_id;
};
GType tabdrag_id_get_type(void);

/* The document id a dropped value carries: FALSE for a missing value, one of
 * another type, an empty one, or an id made by another process. */
gboolean tabdrag_id_parse(const GValue *value, int32_t *doc_id);

/* ---- the arithmetic, without widgets ---- */

/* How far around the tab strip a drop still counts as on the strip. */
constexpr double TABDRAG_NEAR_MARGIN = 80;
/* The marker fades in over this many microseconds ... */
constexpr gint64 TABDRAG_FADE_US = 140000;
/* ... and glides to a new gap with this time constant in seconds. */
constexpr double TABDRAG_GLIDE_TAU = 0.045;

/* Whether (x, y) lies in strip grown by the margin on every side; TRUE when
 * the strip's bounds are unknown (nullptr). */
gboolean tabdrag_point_near(const graphene_rect_t *strip, double x, double y);
/* The final index of a tab dropped at x: how many of the other tabs' chip
 * midpoints, in order, are at or left of x (counting stops at the first one
 * right of it). */
int tabdrag_index_for(const double *midpoints, int count, double x);

/* A widget's horizontal extent; known is FALSE when it is hidden or has no
 * bounds. */
struct TabDragEdge {
    gboolean known;
    double left, right;
};
/* The marker's x for gap index among count other chips, the new-tab button
 * after them: the first chip's left edge for index 0, else halfway between
 * the chip before the gap and the chip (or the button) after it, or whichever
 * of the two is known. FALSE without a position. */
gboolean tabdrag_gap_x(const TabDragEdge *chips, int count, const TabDragEdge *button, int index,
                       double *x);
/* The marker's next x on its way from x to target after dt_us microseconds:
 * it jumps once less than a quarter pixel away. */
double tabdrag_marker_glide(double x, double target, gint64 dt_us);
/* The marker's opacity elapsed_us after it was shown (smoothstep). */
double tabdrag_marker_fade(gint64 elapsed_us);
/* Whether a drag that was cancelled moves its tab into a new window: only
 * after the pointer left the window, without Escape, and not when the user
 * cancelled it. */
gboolean tabdrag_cancel_tears_off(gboolean left_window, gboolean escape_pressed,
                                  GdkDragCancelReason reason);

/* ---- widgets ---- */

/* The drag source of a chip (move action), grouped with the chip's primary
 * click gesture. */
void tabdrag_attach_source(DocView *view, GtkWidget *chip, GtkGesture *click);
/* The window's drop target for dragged tabs and the key controller that
 * notes Escape during a drag; run once by the window build. */
void app_install_window_controllers(AppWindow *app);
/* The tab is closing: a drag of it ends here and the marker hides. */
void tabdrag_forget(AppWindow *app, DocView *view);

/* Whether window point (x, y) is near the strip that holds the marker. */
gboolean tabdrag_pointer_in_window(GtkWidget *window, GtkWidget *marker, double x, double y);
/* The tabs except the dragged one, in order. */
GPtrArray *tabdrag_other_tabs(AppWindow *app);
/* The drop index for x in tab-box coordinates, -1 when a chip has no bounds. */
int tabdrag_drop_index(AppWindow *app, double x);
/* The marker's x for a gap, in the coordinates of the strip's overlay. */
gboolean tabdrag_marker_x(AppWindow *app, int index, double *x);

/* The handlers; the drag source's take the chip's view, the window's the
 * application record. */
GdkContentProvider *tabdrag_prepare(GtkDragSource *source, double x, double y, gpointer view);
void tabdrag_begin(GtkDragSource *source, GdkDrag *drag, gpointer view);
gboolean tabdrag_cancel(GtkDragSource *source, GdkDrag *drag, GdkDragCancelReason reason,
                        gpointer view);
void tabdrag_end(GtkDragSource *source, GdkDrag *drag, gboolean delete_data, gpointer view);
GdkDragAction tabdrag_on_motion(GtkDropTarget *target, double x, double y, gpointer app);
void tabdrag_on_leave(GtkDropTarget *target, gpointer app);
gboolean tabdrag_on_drop(GtkDropTarget *target, const GValue *value, double x, double y,
                         gpointer app);
gboolean tabdrag_on_key(GtkEventControllerKey *controller, guint keyval, guint keycode,
                        GdkModifierType state, gpointer app);

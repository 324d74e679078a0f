/*
 * Wraps a vertical scrolled window and passes its own measure on, except for the natural height.
 * That height is taken from the content itself, measured at the width on offer and capped at
 * max_height. The content sits inside the scrolled window, which is the widget's only direct child
 * and gets its whole allocation.
 */
#include "shell/widgets/fit_scroller.h"

#include "shell/widgets/layout_class.h"

struct _FitScroller {
    GtkWidget parent_instance;
    GtkWidget *scrolled;
    // Borrowed: the scrolled window holds the content, so this pointer is only used for measuring
    // and is reset once that window is gone.
    GtkWidget *content;
    int max_height;
};

G_DEFINE_FINAL_TYPE(FitScroller, fit_scroller, GTK_TYPE_WIDGET)

static void fit_scroller_measure(GtkWidget *widget, GtkOrientation orientation, int for_size,
                                 int *minimum, int *natural, int *minimum_baseline,
                                 int *natural_baseline)
{
    FitScroller *self = FIT_SCROLLER(widget);
    *minimum_baseline = *natural_baseline = -1;
    gtk_widget_measure(self->scrolled, orientation, for_size, minimum, natural, nullptr,
                       nullptr);
    if (orientation == GTK_ORIENTATION_HORIZONTAL)
        return;
    /* The content's height at the width it will have: its natural width
     * when none is given. */
    int width = for_size;
    // A width of -1 means no width was offered, and wrapping text needs a real one to give a
    // useful height.
    if (width < 0)
        gtk_widget_measure(self->content, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width,
                           nullptr, nullptr);
    int content_height = 0;
    // With max_height 600, content 200 high asks for 200 and content 900 high asks for 600 and
    // scrolls. The scrolled window's own minimum still wins if it is larger, since natural must
    // not be below minimum.
    gtk_widget_measure(self->content, GTK_ORIENTATION_VERTICAL, width, nullptr, &content_height,
                       nullptr, nullptr);
    *natural = MAX(*minimum, MIN(content_height, self->max_height));
}

static GtkSizeRequestMode fit_scroller_request_mode(GtkWidget *)
{
    // Makes GTK settle the width first and pass it as for_size to the vertical measure.
    return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

static void fit_scroller_size_allocate(GtkWidget *widget, int width, int height, int baseline)
{
    GtkAllocation allocation = {0, 0, width, height};
    gtk_widget_size_allocate(FIT_SCROLLER(widget)->scrolled, &allocation, baseline);
}

static void fit_scroller_dispose(GObject *object)
{
    FitScroller *self = FIT_SCROLLER(object);
    // Dispose can run more than once; clearing the pointer makes the second run skip the unparent.
    g_clear_pointer(&self->scrolled, gtk_widget_unparent);
    self->content = nullptr;
    G_OBJECT_CLASS(fit_scroller_parent_class)->dispose(object);
}

static void fit_scroller_class_init(FitScrollerClass *klass)
{
    layout_class_init(klass, fit_scroller_dispose, fit_scroller_measure,
                      fit_scroller_size_allocate, nullptr);
    GTK_WIDGET_CLASS(klass)->get_request_mode = fit_scroller_request_mode;
}

static void fit_scroller_init(FitScroller *)
{
}

GtkWidget *fit_scroller_new(GtkWidget *content, int max_height)
{
    FitScroller *self = FIT_SCROLLER(g_object_new(FIT_TYPE_SCROLLER, nullptr));
    GtkWidget *scrolled = gtk_scrolled_window_new();
    GtkScrolledWindow *window = GTK_SCROLLED_WINDOW(scrolled);
    // Without sideways scrolling the content gets the width of the viewport, which is what the
    // measure above assumes.
    gtk_scrolled_window_set_policy(window, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(window, TRUE);
    gtk_scrolled_window_set_child(window, content);
    gtk_widget_set_parent(scrolled, GTK_WIDGET(self));
    self->scrolled = scrolled;
    self->content = content;
    self->max_height = max_height;
    return GTK_WIDGET(self);
}

#include "canvas/zoom.h"

#include <math.h>

#include "canvas/layout.h"

/* ---- zoom core and the first navigation steps ---- */

float zoom_clamp_scale(float scale, double max_page_side)
{
    if (!isfinite(scale))
        scale = ZOOM_MIN_SCALE;
    scale = CLAMP(scale, ZOOM_MIN_SCALE, ZOOM_MAX_SCALE);
    if (max_page_side > 0 && scale * max_page_side > ZOOM_MAX_PAGE_PIXELS)
        scale = (float)(ZOOM_MAX_PAGE_PIXELS / max_page_side);
    return scale;
}

static void queue_canvas_draw(DocView *view)
{
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

void docview_set_scale(DocView *view, float scale)
{
    if (!view)
        return;
    scale = zoom_clamp_scale(scale, view->max_page_side);
    if (scale == view->scale && !view->zoom_force)
        return;
    view->zoom_force = 0;

    GtkAdjustment *vadj = docview_vadjustment(view);
    int32_t anchor = docview_current_page(view);
    bool has_anchor = view->pages && anchor >= 0 && anchor < view->page_count;
    double anchor_old_y = has_anchor ? view->pages[anchor].y : 0;
    double old_value = vadj ? gtk_adjustment_get_value(vadj) : 0;
    float old_scale = view->scale;

    view->render_gen++;
    view->scale = scale;
    for (int32_t p = 0; view->pages && p < view->page_count; p++) {
        view->pages[p].render_requested = 0;
        view->pages[p].render_urgent = 0;
    }
    docview_relayout(view);
    if (vadj && has_anchor && old_scale > 0) {
        double value = (double)scale / old_scale * (old_value - anchor_old_y) +
                       view->pages[anchor].y;
        gtk_adjustment_set_value(vadj, fmax(0.0, value));
    }
    docview_request_visible(view);
    queue_canvas_draw(view);
}

void docview_zoom_to(DocView *view, float scale)
{
    if (view && view->loaded)
        docview_set_scale(view, scale);
}

void docview_goto(DocView *view, int32_t page, double y)
{
    if (!view || !view->pages || page < 0 || page >= view->page_count)
        return;
    if (!view->continuous) {
        int32_t row_first = view->dual ? page - page % 2 : page;
        if (row_first != view->current_page) {
            view->current_page = row_first;
            docview_relayout(view);
            docview_request_visible(view);
            queue_canvas_draw(view);
        }
    }
    GtkAdjustment *vadj = docview_vadjustment(view);
    if (vadj)
        gtk_adjustment_set_value(vadj, fmax(0.0, y * view->scale + view->pages[page].y));
}

/* The eased scroll comes with panning; until then the view jumps. */
void docview_smooth_scroll_to(DocView *view, double y)
{
    GtkAdjustment *vadj = docview_vadjustment(view);
    if (vadj)
        gtk_adjustment_set_value(vadj, y);
}

void docview_fit_page(DocView *view)
{
    if (!view || !view->loaded || !view->pages || !view->scrolled)
        return;
    int32_t anchor = docview_current_page(view);
    if (anchor < 0 || anchor >= view->page_count)
        return;
    double view_w = gtk_widget_get_width(GTK_WIDGET(view->scrolled));
    double view_h = gtk_widget_get_height(GTK_WIDGET(view->scrolled));
    if (view_w <= 0 || view_h <= 0)
        return;
    double w, h, gap = 0;
    page_rot_size(view->rotation, view->pages[anchor].width_pt, view->pages[anchor].height_pt,
                  &w, &h);
    if (view->dual && anchor + 1 < view->page_count) {
        double w2, h2;
        page_rot_size(view->rotation, view->pages[anchor + 1].width_pt,
                      view->pages[anchor + 1].height_pt, &w2, &h2);
        w += w2;
        h = fmax(h, h2);
        gap = LAYOUT_PAGE_GAP;
    }
    if (w <= 0 || h <= 0)
        return;
    view->fit_width = 0;
    docview_set_scale(view, (float)fmin((view_w - 24 - gap) / w, (view_h - 24) / h));
    docview_smooth_scroll_to(view, view->pages[anchor].y);
}

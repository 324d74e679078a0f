#include "canvas/search.h"

#include <math.h>

#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/zoom.h"

void docview_search_goto_hit(DocView *view, int32_t page, int32_t index)
{
    if (!view || !view->pages || page < 0 || page >= view->page_count)
        return;
    const PageSlot *slot = &view->pages[page];
    if (index < 0 || index >= slot->search_hit_count)
        return;
    view->search_current_page = page;
    view->search_current_index = index;
    if (!view->continuous)
        docview_goto(view, page, 0);
    GtkAdjustment *vadj = docview_vadjustment(view);
    if (vadj) {
        double value = view->scale * slot->search_hits[index].y0 + view->pages[page].y -
                       gtk_adjustment_get_page_size(vadj) / 3.0;
        gtk_adjustment_set_value(vadj, fmax(0.0, value));
    }
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
    if (view->hit_strip)
        gtk_widget_queue_draw(view->hit_strip);
}

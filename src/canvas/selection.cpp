/*
 * Turns pointer positions on the canvas into page points and sends the worker SELECT and COPY
 * requests for the text between two corners. docview_select_begin asks at once for a snapped
 * selection at one point, while press, drag and release stretch one from the pressed point. Both
 * ways share sel_page and the start and end corners, and a selection stays on the page where it
 * began. SELECT requests take a fresh select_serial, and those sent during a drag are limited in
 * rate by select_clock.
 */
#include "canvas/selection.h"

#include "canvas/canvas_private.h"
#include "canvas/docview.h"
#include "canvas/layout.h"
#include "canvas/page_canvas.h"
#include "canvas/pointer.h"

// One clock serves all views. A replacement must count microseconds as the default does, since its
// differences are compared with SELECT_THROTTLE_US.
static SelectClock select_clock = g_get_monotonic_time;

void docview_select_set_clock(SelectClock clock)
{
    select_clock = clock ? clock : g_get_monotonic_time;
}

/* A request of the kind for the selection's page and corners. */
static WorkerRequest *selection_request(const DocView *view, WorkerRequestKind kind)
{
    WorkerRequest *request = worker_request_new(kind, view->doc_id);
    request->page = view->sel_page;
    // The corners go out in the order they were made: after a drag up or to the left, the end is
    // smaller than the start.
    request->x0 = view->sel_start_x;
    request->y0 = view->sel_start_y;
    request->x1 = view->sel_end_x;
    request->y1 = view->sel_end_y;
    return request;
}

static void push_select(DocView *view, int32_t snap)
{
    WorkerRequest *request = selection_request(view, SELECT);
    // Callers raise select_serial before coming here, so that each request has its own number.
    request->select_serial = view->select_serial;
    request->snap = snap;
    view_host_submit(view->host, request, false);
}

void docview_text_selection_clear(DocView *view)
{
    if (!view)
        return;
    g_clear_pointer(&view->sel_rects, g_free);
    view->sel_rect_count = 0;
    // The corners keep their old values; a page of -1 is what marks them as meaningless, and
    // docview_copy_text stops on it.
    view->sel_page = -1;
    docview_forget_pressed_items(view);
    view->press_form_page = -1;
    view->media_pressed = 0;
    if (view->canvas)
        gtk_widget_queue_draw(view->canvas);
}

/* ---- canvas positions as page points ---- */

static void to_page(DocView *view, int32_t page, double x, double y, bool clamp, double *page_x,
                    double *page_y)
{
    *page_x = *page_y = 0;
    // Written as a negated comparison so that a NaN scale is refused as well as zero and negative
    // ones. The result is then the point 0, 0.
    if (!docview_page_valid(view, page) || !(view->scale > 0))
        return;
    const PageSlot *slot = &view->pages[page];
    // With the page placed at 20 and a scale of 2, canvas x 220 becomes (220 - 20) / 2 = 100
    // points.
    double dx = (x - slot->x) / view->scale;
    double dy = (y - slot->y) / view->scale;
    if (clamp) {
        double w, h;
        // The point is still in the page's turned position here, so the limits must be the turned
        // size: a 600 x 800 page given a quarter turn is 800 wide. Undoing the rotation comes
        // after clamping.
        page_rot_size(view->rotation, slot->width_pt, slot->height_pt, &w, &h);
        dx = CLAMP(dx, 0.0, w);
        dy = CLAMP(dy, 0.0, h);
    }
    page_unrot_point(view->rotation, slot->width_pt, slot->height_pt, dx, dy, page_x, page_y);
}

void docview_canvas_to_page(DocView *view, int32_t page, double x, double y, double *page_x,
                            double *page_y)
{
    to_page(view, page, x, y, false, page_x, page_y);
}

void docview_canvas_to_page_clamped(DocView *view, int32_t page, double x, double y,
                                    double *page_x, double *page_y)
{
    to_page(view, page, x, y, true, page_x, page_y);
}

/* ---- requests ---- */

static bool point_on_text(const PageSlot *slot, double x, double y)
{
    for (int32_t i = 0; slot->text_rects && i < slot->text_rect_count; i++) {
        const PageRect *r = &slot->text_rects[i];
        // The edges count as inside, so a press exactly on a border still hits the text.
        if (x >= r->x0 && x <= r->x1 && y >= r->y0 && y <= r->y1)
            return true;
    }
    return false;
}

void docview_select_begin(DocView *view, double x, double y)
{
    if (!view)
        return;
    // The old selection goes even when the new press selects nothing, as on blank paper or between
    // pages.
    docview_text_selection_clear(view);
    if (!view->pages || !doc_kind_supports(view->doc_kind, DOC_CAP_SELECT))
        return;
    int32_t page = docview_page_at_point(view, x, y);
    if (!docview_page_valid(view, page))
        return;
    double px, py;
    docview_canvas_to_page_clamped(view, page, x, y, &px, &py);
    const PageSlot *slot = &view->pages[page];
    /* Before the page's text lines arrive the press is given the benefit of
     * the doubt; the worker finds no word where there is none. */
    if (slot->text_rects_known && !point_on_text(slot, px, py))
        return;
    view->sel_page = page;
    // Both corners are the same point; the snap flag sent below asks the worker to widen it to a
    // word.
    view->sel_start_x = view->sel_end_x = px;
    view->sel_start_y = view->sel_end_y = py;
    view->last_select_time = select_clock();
    view->select_serial++;
    push_select(view, 1);
}

void docview_select_update(DocView *view, int32_t force)
{
    if (!view || !docview_page_valid(view, view->sel_page))
        return;
    int64_t now = select_clock();
    // A skipped update loses nothing: the latest end corner is already stored in the view and goes
    // out with the next request. Release passes force so that the final corner is not held back.
    if (!force && now - view->last_select_time < SELECT_THROTTLE_US)
        return;
    view->select_serial++;
    view->last_select_time = now;
    push_select(view, 0);
}

void docview_copy_text(DocView *view)
{
    // A bare press sets sel_page too, so the rectangles are what show that some text is really
    // selected.
    if (!view || view->sel_page < 0 || view->sel_rect_count <= 0)
        return;
    view_host_submit(view->host, selection_request(view, COPY), false);
}

/* ---- the browse gesture ---- */

void docview_selection_press(DocView *view, double x, double y)
{
    if (!view)
        return;
    // The clear also resets press_form_page and media_pressed, so whatever a caller records about
    // this press must be set after this call.
    docview_text_selection_clear(view);
    view->press_x = x;
    view->press_y = y;
    view->press_pending = 0;
    if (!view->pages || view->page_count <= 0)
        return;
    int32_t page = docview_page_at_point(view, x, y);
    if (!docview_page_valid(view, page))
        return;
    view->sel_page = page;
    docview_canvas_to_page_clamped(view, page, x, y, &view->sel_start_x, &view->sel_start_y);
    view->sel_end_x = view->sel_start_x;
    view->sel_end_y = view->sel_start_y;
    // No request is sent yet. For kinds without selection the flag stays 0, and drag and release
    // then send nothing.
    view->press_pending = doc_kind_supports(view->doc_kind, DOC_CAP_SELECT);
}

void docview_selection_drag(DocView *view, double x, double y)
{
    if (!view || !view->press_pending || !docview_page_valid(view, view->sel_page))
        return;
    // The page is the one pressed, not the one under the pointer, so dragging beyond it stops the
    // corner at its edge.
    docview_canvas_to_page_clamped(view, view->sel_page, x, y, &view->sel_end_x,
                                   &view->sel_end_y);
    docview_select_update(view, 0);
}

int32_t docview_selection_release(DocView *view, double x, double y)
{
    if (!view)
        return 0;
    // The flag is taken and cleared before anything else, so the gesture ends on every path.
    bool pending = view->press_pending;
    view->press_pending = 0;
    // Just the distance between press and release counts: a drag that returns to its start is a
    // click and drops its selection.
    bool click = pointer_is_click(x - view->press_x, y - view->press_y);
    if (!click) {
        if (pending && docview_page_valid(view, view->sel_page)) {
            docview_canvas_to_page_clamped(view, view->sel_page, x, y, &view->sel_end_x,
                                           &view->sel_end_y);
            docview_select_update(view, 1);
        }
        return 0;
    }
    // For a click the pressed items are forgotten as well, so a caller that needs them must read
    // them before this call.
    docview_text_selection_clear(view);
    return 1;
}

/* The pointer on annotations, on a view without a window: a browse click on
 * a stroke selects it in the select tool, a click elsewhere or in Protected
 * Mode selects nothing, and the select tool's cursor follows the handles,
 * the selected items and the annotations under the pointer. */
#include "annot_fixture.h"

#include <math.h>

#include <string>

#include "canvas/annot/item_selection.h"
#include "canvas/annot/tools.h"
#include "canvas/annot/transform.h"
#include "canvas/layout.h"
#include "canvas/pointer.h"

namespace {

class PointerAnnotTest : public AnnotTest {
protected:
    void canvas_point(int32_t page, double x, double y, double *cx, double *cy)
    {
        docview_page_point_to_canvas(&view, page, x, y, cx, cy);
    }

    /* A browse press and release without moving, at a page point. */
    void click(int32_t page, double x, double y)
    {
        double cx, cy;
        canvas_point(page, x, y, &cx, &cy);
        pointer_press(&view, cx, cy);
        pointer_release(&view, 0, 0);
    }

    std::string cursor_at_canvas(double cx, double cy)
    {
        const char *name = docview_select_cursor_name(&view, cx, cy);
        return name ? name : "(none)";
    }

    std::string cursor_at(int32_t page, double x, double y)
    {
        double cx, cy;
        canvas_point(page, x, y, &cx, &cy);
        return cursor_at_canvas(cx, cy);
    }

    /* The canvas points of the handles of a box turned by angle: the eight
     * resize handles, then the rotate handle. */
    std::vector<std::pair<double, double>> handles(int32_t page, double x0, double y0, double x1,
                                                   double y1, float angle)
    {
        double points[2 * ANNOT_HANDLE_POINTS];
        int32_t count = 0;
        annot_handle_points(x0, y0, x1, y1, angle, true, true, points, &count);
        std::vector<std::pair<double, double>> out;
        for (int32_t i = 0; i < count; i++) {
            double cx, cy;
            canvas_point(page, points[2 * i], points[2 * i + 1], &cx, &cy);
            out.push_back({cx, cy});
        }
        return out;
    }
};

TEST_F(PointerAnnotTest, ABrowseClickOnAnAnnotationSelectsItInTheSelectTool)
{
    const int32_t stroke = add_ink(0, SHAPE_FREEHAND, {100, 100, 200, 100, 200, 200}, 2);
    ink(stroke)->g = 0.6;
    const int32_t note = add_box(1, 300, 300, 320, 320, 0, BOX_NOTE);

    struct Case {
        const char *what;
        bool protected_mode;
        int32_t page;
        double x, y;
        Pairs selection;
        AnnotTool tool;
    };
    const Case cases[] = {
        {"on the stroke", false, 0, 150, 101, {{ANNOT_INK, stroke}}, TOOL_SELECT},
        {"beside it", false, 0, 400, 400, {}, TOOL_NONE},
        {"on it in Protected Mode", true, 0, 150, 101, {}, TOOL_NONE},
        /* a box opens its popup instead (none without a window) */
        {"on a note", false, 1, 310, 310, {}, TOOL_NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        selection_clear(&view);
        view.tool = TOOL_NONE;
        view.style_g = 0;
        view.protected_mode = c.protected_mode;
        click(c.page, c.x, c.y);
        EXPECT_EQ(selected(), c.selection);
        EXPECT_EQ(view.tool, c.tool);
        EXPECT_DOUBLE_EQ(view.style_g, c.tool == TOOL_SELECT ? 0.6 : 0.0);
    }
    (void)note;
}

TEST_F(PointerAnnotTest, ThePressRecordsBoxesBeforeStrokesAndNothingInProtectedMode)
{
    const int32_t stroke = add_ink(0, SHAPE_FREEHAND, {100, 100, 300, 100}, 2);
    const int32_t b = add_box(0, 150, 90, 250, 140);
    double cx, cy;

    canvas_point(0, 200, 100, &cx, &cy); /* on both */
    pointer_press(&view, cx, cy);
    EXPECT_EQ(view.press_note, b);
    EXPECT_EQ(view.press_annot_index, -1);

    canvas_point(0, 110, 102, &cx, &cy); /* on the stroke only */
    pointer_press(&view, cx, cy);
    EXPECT_EQ(view.press_note, -1);
    EXPECT_EQ(view.press_annot_kind, ANNOT_INK);
    EXPECT_EQ(view.press_annot_index, stroke);

    view.protected_mode = 1;
    pointer_press(&view, cx, cy);
    EXPECT_EQ(view.press_note, -1);
    EXPECT_EQ(view.press_annot_index, -1);
    EXPECT_EQ(view.press_pending, 1); /* text selection still works */
}

TEST_F(PointerAnnotTest, ADragFromAnAnnotationSelectsNothing)
{
    add_ink(0, SHAPE_FREEHAND, {100, 100, 200, 100}, 2);
    double cx, cy;
    canvas_point(0, 150, 100, &cx, &cy);
    pointer_press(&view, cx, cy);
    pointer_release(&view, 3, 0);
    EXPECT_EQ(selected(), Pairs{});
    EXPECT_EQ(view.tool, TOOL_NONE);
}

TEST_F(PointerAnnotTest, TheSelectCursorFollowsTheHandlesOfOneTurnedOrUnturnedItem)
{
    view.tool = TOOL_SELECT;
    /* expected resize cursors of handles 0..7 (clockwise from the top-left
     * corner) unturned and a quarter turn clockwise */
    const char *const straight[8] = {"nwse-resize", "ns-resize", "nesw-resize", "ew-resize",
                                     "nwse-resize", "ns-resize", "nesw-resize", "ew-resize"};
    const char *const turned[8] = {"nesw-resize", "ew-resize", "nwse-resize", "ns-resize",
                                   "nesw-resize", "ew-resize", "nwse-resize", "ns-resize"};
    struct Case {
        const char *what;
        float angle;
        const char *const *names;
    };
    const Case cases[] = {{"unturned", 0.0f, straight}, {"turned", (float)(G_PI / 2), turned}};
    const int32_t i = add_ink(0, SHAPE_SQUARE, {200, 200, 400, 300}, 2);
    selection_set_single(&view, ANNOT_INK, i);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ink(i)->angle = c.angle;
        const auto h = handles(0, 200, 200, 400, 300, c.angle);
        ASSERT_EQ(h.size(), (size_t)ANNOT_HANDLE_POINTS);
        EXPECT_EQ(cursor_at_canvas(h[8].first + 9, h[8].second + 9), "rotate"); /* 12.7 px */
        for (int32_t k = 0; k < ANNOT_RESIZE_HANDLES; k++) {
            SCOPED_TRACE(k);
            EXPECT_EQ(cursor_at_canvas(h[k].first + 8, h[k].second - 8), c.names[k]);
        }
        /* below the bottom edge, between its corner and middle handles */
        const double x = c.angle ? 270 : 230, bottom = c.angle ? 350 : 300;
        EXPECT_EQ(cursor_at(0, 300, 250), "move"); /* inside */
        EXPECT_EQ(cursor_at(0, x, bottom + 5), "move");
        EXPECT_EQ(cursor_at(0, x, bottom + 25), "default");
    }
}

TEST_F(PointerAnnotTest, TheSelectCursorElsewhere)
{
    view.tool = TOOL_SELECT;
    const int32_t a = add_ink(0, SHAPE_FREEHAND, {100, 100, 200, 100}, 2);
    const int32_t b = add_ink(0, SHAPE_FREEHAND, {100, 300, 200, 300}, 2);
    const int32_t c = add_ink(0, SHAPE_FREEHAND, {100, 500, 200, 500}, 2);
    const int32_t note = add_box(0, 400, 400, 420, 420, 0, BOX_NOTE);

    /* a note has no handles, but its box moves it */
    selection_set_single(&view, ANNOT_BOX, note);
    EXPECT_EQ(cursor_at(0, 401, 401), "move");
    EXPECT_EQ(cursor_at(0, 410, 380), "default"); /* where a rotate handle would be */

    selection_set_single(&view, ANNOT_INK, a);
    selection_add(&view, ANNOT_INK, b);
    EXPECT_EQ(cursor_at(0, 150, 101), "move");    /* on a selected one */
    EXPECT_EQ(cursor_at(0, 150, 501), "pointer"); /* on another annotation */
    EXPECT_EQ(cursor_at(0, 500, 700), "default"); /* on nothing */
    (void)c;

    /* no valid page under the pointer: a view whose pages are gone */
    double cx, cy;
    canvas_point(0, 150, 101, &cx, &cy);
    const int32_t page_count = view.page_count;
    view.page_count = 0;
    EXPECT_EQ(cursor_at_canvas(cx, cy), "default");
    view.page_count = page_count;

    /* a running handle drag keeps its cursor wherever the pointer is */
    struct Drag {
        int32_t handle;
        const char *name;
    };
    const Drag drags[] = {{HANDLE_ROTATE, "rotate"},
                          {1, "ns-resize"},
                          {HANDLE_MOVE, "move"},
                          {HANDLE_NONE, "default"}};
    view.handle_drag_active = 1;
    view.drag_start_angle = 0;
    for (const Drag &d : drags) {
        view.drag_handle = d.handle;
        EXPECT_EQ(cursor_at(0, 500, 700), d.name) << d.handle;
    }
    view.handle_drag_active = 0;
    view.drag_handle = HANDLE_NONE;
}

} // namespace

/* Where the box editors go, without a display: a note's popup beside its
 * icon, moved left of it or above it at the page's edges and on rotated
 * pages; the free-text editor over its box at zoom and rotation. */
#include <gtest/gtest.h>

#include "annot_fixture.h"
#include "canvas/annot/notepopup.h"

namespace {

class NotePlacement : public AnnotTest {
protected:
    /* The first page at a known canvas position, at a scale and rotation. */
    void place_page(float scale, int32_t rotation)
    {
        view.scale = scale;
        view.rotation = rotation;
        view.pages[0].x = 50;
        view.pages[0].y = 30;
    }
};

struct BesideCase {
    const char *name;
    float scale;
    int32_t rotation;
    double note_x, note_y;     /* the note's top-left corner, page points */
    double width, height;      /* the popup */
    double x, y;
    int32_t flipped_up;
};

TEST_F(NotePlacement, PopupGoesBesideTheNoteAndAvoidsThePageEdges)
{
    const BesideCase cases[] = {
        /* page at (50, 30), 600 x 800 points */
        {"right of and below the icon", 1, 0, 100, 100, 240, 150, 172, 134, 0},
        {"twice the zoom", 2, 0, 100, 100, 240, 150, 290, 234, 0},
        {"left of a note near the right edge", 1, 0, 500, 100, 240, 150, 306, 134, 0},
        {"right still when no room on the left", 1, 0, 10, 100, 700, 150, 82, 134, 0},
        {"above a note near the bottom", 1, 0, 100, 750, 240, 150, 172, 626, 1},
        {"below still when no room above", 1, 0, 100, 750, 240, 900, 172, 784, 0},
        /* quarter turn: shown 800 x 600, the note's corner at (682, 100) */
        {"quarter turn, near the right edge", 1, 1, 100, 100, 240, 150, 488, 134, 0},
        /* half turn: the note shows at (482, 682), near the bottom right corner */
        {"half turn, near the bottom right", 1, 2, 100, 100, 240, 150, 288, 558, 1},
    };
    for (const BesideCase &c : cases) {
        SCOPED_TRACE(c.name);
        place_page(c.scale, c.rotation);
        int32_t index = add_box(0, c.note_x, c.note_y, c.note_x + 18, c.note_y + 18, 0, BOX_NOTE);
        double x = 0, y = 0;
        int32_t flipped = -1;
        notepopup_place_beside(&view, box(index), c.width, c.height, &x, &y, &flipped);
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(y, c.y);
        EXPECT_EQ(flipped, c.flipped_up);
    }
}

struct FreetextCase {
    const char *name;
    float scale;
    int32_t rotation;
    double x0, y0, x1, y1;
    FreetextGeometry expected;
};

TEST_F(NotePlacement, FreetextEditorLiesOverItsBox)
{
    const FreetextCase cases[] = {
        {"at 150 %", 1.5f, 0, 100, 100, 280, 160, {270, 90, 335, 225, 0}},
        {"a small box gets the least size", 1, 0, 100, 100, 150, 110, {120, 40, 175, 135, 0}},
        {"corners given the other way round", 1, 0, 280, 160, 100, 100, {180, 60, 240, 160, 0}},
        /* turned: the size stays the box's own, the centre is the shown one */
        {"quarter turn", 1, 1, 100, 100, 280, 160, {180, 60, 720, 220, 90}},
        {"half turn", 1, 2, 100, 100, 280, 160, {180, 60, 460, 700, 180}},
        {"three quarters at 200 %", 2, 3, 100, 100, 280, 160, {360, 120, 310, 850, 270}},
    };
    for (const FreetextCase &c : cases) {
        SCOPED_TRACE(c.name);
        place_page(c.scale, c.rotation);
        int32_t index = add_box(0, c.x0, c.y0, c.x1, c.y1, 0.5f);
        FreetextGeometry g = freetext_editor_geometry(&view, box(index));
        EXPECT_DOUBLE_EQ(g.width, c.expected.width);
        EXPECT_DOUBLE_EQ(g.height, c.expected.height);
        EXPECT_DOUBLE_EQ(g.center_x, c.expected.center_x);
        EXPECT_DOUBLE_EQ(g.center_y, c.expected.center_y);
        EXPECT_DOUBLE_EQ(g.angle, c.expected.angle);
    }
}

} // namespace

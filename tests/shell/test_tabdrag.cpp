/* Tab dragging without a display: where a dropped tab lands, where the marker
 * points and how it glides and fades in, when a drop counts as on the strip,
 * when a cancelled drag tears its tab off, and which dropped values count as
 * this process's tab ids. */
#include <gtest/gtest.h>
#include <gdk/gdk.h>
#include <math.h>
#include <unistd.h>

#include <vector>

#include "fixtures_app.h"
#include "shell/tabdrag.h"

namespace {

TEST(TabDragIndex, CountsTheMidpointsAtOrLeftOfThePointer)
{
    const std::vector<double> three = {50, 150, 250};
    /* Not in order (a chip moved meanwhile): counting stops at the first
     * midpoint right of the pointer. */
    const std::vector<double> unordered = {100, 50, 300};
    struct Case {
        const std::vector<double> *midpoints;
        double x;
        int expected;
    } cases[] = {
        {&three, -20, 0},  {&three, 49.9, 0}, {&three, 50, 1},   {&three, 149, 1},
        {&three, 150, 2},  {&three, 249, 2},  {&three, 250, 3},  {&three, 5000, 3},
        {&unordered, 75, 0}, {&unordered, 100, 2}, {&unordered, 300, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tabdrag_index_for(c.midpoints->data(), (int)c.midpoints->size(), c.x),
                  c.expected)
            << "x " << c.x;
    /* Dragging the only tab: there is one place, index 0. */
    EXPECT_EQ(tabdrag_index_for(nullptr, 0, 123), 0);
}

TEST(TabDragMarker, SitsInTheGapOrAtTheKnownEdge)
{
    const TabDragEdge known[] = {{TRUE, 10, 90}, {TRUE, 100, 180}};
    const TabDragEdge first_hidden[] = {{FALSE, 0, 0}, {TRUE, 100, 180}};
    const TabDragEdge second_hidden[] = {{TRUE, 10, 90}, {FALSE, 0, 0}};
    const TabDragEdge button = {TRUE, 200, 230};
    const TabDragEdge hidden_button = {FALSE, 200, 230};
    struct Case {
        const char *what;
        const TabDragEdge *chips;
        int count;
        const TabDragEdge *button;
        int index;
        bool found;
        double x;
    } cases[] = {
        {"no other tab", known, 0, &button, 0, false, 0},
        {"before the first", known, 2, &button, 0, true, 10},
        {"first chip hidden", first_hidden, 2, &button, 0, false, 0},
        {"between two chips", known, 2, &button, 1, true, 95},
        {"left chip hidden", first_hidden, 2, &button, 1, true, 100},
        {"right chip hidden", second_hidden, 2, &button, 1, true, 90},
        {"far right: halfway to the new-tab button", known, 2, &button, 2, true, 190},
        {"far right, button hidden", known, 2, &hidden_button, 2, true, 180},
        {"far right, no button", known, 2, nullptr, 2, true, 180},
        {"far right, both unknown", second_hidden, 2, &hidden_button, 2, false, 0},
        {"negative index", known, 2, &button, -1, false, 0},
        {"past the end", known, 2, &button, 3, false, 0},
    };
    for (const Case &c : cases) {
        double x = -1;
        EXPECT_EQ((bool)tabdrag_gap_x(c.chips, c.count, c.button, c.index, &x), c.found)
            << c.what;
        if (c.found) {
            EXPECT_DOUBLE_EQ(x, c.x) << c.what;
        }
    }
}

TEST(TabDragMarker, GlidesWithA45MillisecondTimeConstantAndSnapsWhenClose)
{
    /* One time constant covers 1 - 1/e of the way. */
    EXPECT_NEAR(tabdrag_marker_glide(0, 100, 45000), 100 * (1 - exp(-1.0)), 1e-9);
    EXPECT_NEAR(tabdrag_marker_glide(100, 0, 45000), 100 * exp(-1.0), 1e-9);
    EXPECT_DOUBLE_EQ(tabdrag_marker_glide(10, 20, 0), 10);
    /* A frame time before the last one does not move it backwards. */
    EXPECT_DOUBLE_EQ(tabdrag_marker_glide(10, 20, -16000), 10);
    /* Under a quarter pixel away it jumps. */
    EXPECT_DOUBLE_EQ(tabdrag_marker_glide(99.8, 100, 1), 100);
    EXPECT_DOUBLE_EQ(tabdrag_marker_glide(100.2, 100, 1), 100);
    EXPECT_LT(tabdrag_marker_glide(99.7, 100, 1), 100);

    /* At 60 frames a second it arrives, exactly, within half a second, and
     * never overshoots on the way. */
    double x = 0;
    int frames = 0;
    while (x != 100 && frames < 30) {
        double next = tabdrag_marker_glide(x, 100, 16667);
        EXPECT_GT(next, x);
        EXPECT_LE(next, 100);
        x = next;
        frames++;
    }
    EXPECT_EQ(x, 100);
    EXPECT_GT(frames, 5) << "it glides, it does not jump";
}

TEST(TabDragMarker, FadesInOver140Milliseconds)
{
    struct Case {
        gint64 elapsed_us;
        double opacity;
    } cases[] = {
        {-5000, 0}, {0, 0}, {35000, 0.15625}, {70000, 0.5}, {105000, 0.84375},
        {139999, 1 - 1e-9}, {140000, 1}, {1000000, 1},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(tabdrag_marker_fade(c.elapsed_us), c.opacity, 1e-6) << c.elapsed_us;
}

TEST(TabDragTearOff, NearTheStripMeansWithin80PixelsOfIt)
{
    const graphene_rect_t strip = GRAPHENE_RECT_INIT(100, 0, 400, 30);
    struct Case {
        double x, y;
        bool near;
    } cases[] = {
        {300, 15, true},  {300, 110, true}, {300, 110.5, false}, {300, 600, false},
        {20, 15, true},   {19, 15, false},  {580, 15, true},     {581, 15, false},
        {300, -80, true}, {300, -81, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ((bool)tabdrag_point_near(&strip, c.x, c.y), c.near) << c.x << ", " << c.y;
    /* Without the strip's bounds every point counts as near: nothing tears
     * off by accident. */
    EXPECT_TRUE(tabdrag_point_near(nullptr, 5000, 5000));
}

TEST(TabDragTearOff, ACancelledDragTearsOffOnlyAfterLeavingWithoutEscape)
{
    struct Case {
        gboolean left_window, escape;
        GdkDragCancelReason reason;
        bool tears_off;
    } cases[] = {
        {TRUE, FALSE, GDK_DRAG_CANCEL_NO_TARGET, true},
        {TRUE, FALSE, GDK_DRAG_CANCEL_ERROR, true},
        {TRUE, TRUE, GDK_DRAG_CANCEL_NO_TARGET, false},
        {TRUE, FALSE, GDK_DRAG_CANCEL_USER_CANCELLED, false},
        {FALSE, FALSE, GDK_DRAG_CANCEL_NO_TARGET, false},
        {FALSE, TRUE, GDK_DRAG_CANCEL_USER_CANCELLED, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ((bool)tabdrag_cancel_tears_off(c.left_window, c.escape, c.reason), c.tears_off)
            << "left " << c.left_window << " escape " << c.escape << " reason " << c.reason;
}

/* ---- the dragged tab's id ---- */

TEST(TabDragId, OnlyThisProcesssTabIdsAreRead)
{
    int32_t doc_id = -1;
    GValue own = fixture_tab_id_value((int32_t)getpid(), 7);
    EXPECT_TRUE(tabdrag_id_parse(&own, &doc_id));
    EXPECT_EQ(doc_id, 7);
    g_value_unset(&own);

    /* Another window is another process: its ids number its own tabs. */
    GValue foreign = fixture_tab_id_value((int32_t)getpid() + 1, 7);
    doc_id = -1;
    EXPECT_FALSE(tabdrag_id_parse(&foreign, &doc_id));
    EXPECT_EQ(doc_id, -1);
    g_value_unset(&foreign);

    GValue empty = G_VALUE_INIT;
    g_value_init(&empty, tabdrag_id_get_type());
    EXPECT_FALSE(tabdrag_id_parse(&empty, &doc_id));
    g_value_unset(&empty);

    /* A bare number or text is never a tab id. */
    GValue number = G_VALUE_INIT;
    g_value_init(&number, G_TYPE_INT);
    g_value_set_int(&number, 7);
    EXPECT_FALSE(tabdrag_id_parse(&number, &doc_id));
    GValue text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    g_value_set_string(&text, "7");
    EXPECT_FALSE(tabdrag_id_parse(&text, &doc_id));
    g_value_unset(&text);
    EXPECT_FALSE(tabdrag_id_parse(nullptr, &doc_id));
    EXPECT_EQ(doc_id, -1);
}

TEST(TabDragId, IsATypeOfItsOwnThatNoFileOrTextTargetTakes)
{
    GType type = tabdrag_id_get_type();
    EXPECT_STREQ(g_type_name(type), "TabDragId");
    EXPECT_TRUE(G_TYPE_IS_BOXED(type));
    for (GType other : {G_TYPE_INT, G_TYPE_STRING, G_TYPE_FILE, GDK_TYPE_FILE_LIST})
        EXPECT_FALSE(g_type_is_a(type, other)) << g_type_name(other);
    /* A drag of it offers its type alone, with no file or text form: the
     * window's target for files finds nothing to take. */
    GdkContentFormats *offered = gdk_content_formats_union_deserialize_gtypes(
        gdk_content_formats_union_serialize_mime_types(gdk_content_formats_new_for_gtype(type)));
    GType file_types[] = {GDK_TYPE_FILE_LIST, G_TYPE_FILE, G_TYPE_STRING};
    for (GType file_type : file_types)
        EXPECT_FALSE(gdk_content_formats_contain_gtype(offered, file_type))
            << g_type_name(file_type);
    gsize mime_types = 0;
    gdk_content_formats_get_mime_types(offered, &mime_types);
    EXPECT_EQ(mime_types, 0u);
    gdk_content_formats_unref(offered);
}

} // namespace

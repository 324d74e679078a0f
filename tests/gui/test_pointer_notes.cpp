/* The pointer on boxes with real editors: a browse click on a note opens its
 * popup, and a press while an editor is open only closes it, keeping its text,
 * with its box selected in the select tool. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "canvas/annot/notepopup.h"
#include "canvas/annot_fixture.h"
#include "canvas/layout.h"
#include "canvas/page_canvas.h"
#include "canvas/pointer.h"
#include "gui/gui_support.h"

namespace {

class PointerNotes : public AnnotTest {
protected:
    GtkWidget *window = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        AnnotTest::SetUp();
        window = gtk_window_new();
        GtkWidget *fixed = gtk_fixed_new();
        gtk_window_set_child(GTK_WINDOW(window), fixed);
        view.fixed = fixed;
    }

    void TearDown() override
    {
        AnnotTest::TearDown();
        if (window)
            gtk_window_destroy(GTK_WINDOW(window));
        run_pending_events(50);
    }

    void press_at(int32_t page, double x, double y)
    {
        double cx, cy;
        docview_page_point_to_canvas(&view, page, x, y, &cx, &cy);
        pointer_press(&view, cx, cy);
    }

    void click(int32_t page, double x, double y)
    {
        press_at(page, x, y);
        pointer_release(&view, 0, 0);
    }
};

TEST_F(PointerNotes, AClickOpensANoteAndTheNextPressClosesItIntoTheSelectTool)
{
    const int32_t note = add_box(0, 100, 100, 118, 118, 0, BOX_NOTE);
    click(0, 110, 110);
    ASSERT_NE(view.editor, nullptr);
    EXPECT_EQ(view.editor_box, note);
    EXPECT_EQ(view.tool, TOOL_NONE);

    GtkTextView *text = widget_find_text_view(view.editor);
    ASSERT_NE(text, nullptr);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(text), "kept", -1);

    /* a press on another annotation only closes the editor */
    add_ink(0, SHAPE_FREEHAND, {300, 300, 400, 300}, 2);
    press_at(0, 350, 300);
    EXPECT_EQ(view.editor, nullptr);
    EXPECT_STREQ(box(note)->contents, "kept");
    EXPECT_EQ(selected(), (Pairs{{ANNOT_BOX, note}}));
    EXPECT_EQ(view.tool, TOOL_SELECT);
    EXPECT_EQ(view.press_pending, 0);
}

TEST_F(PointerNotes, ClosingAnEmptyNewFreeTextLeavesNothingSelected)
{
    view.tool = TOOL_FREETEXT;
    press_at(0, 200, 200);
    pointer_release(&view, 0, 0);
    ASSERT_EQ(view.boxes->len, 1u);
    notepopup_open(&view, 0);
    ASSERT_NE(view.editor, nullptr);
    press_at(0, 500, 700);
    EXPECT_EQ(view.editor, nullptr);
    EXPECT_EQ(view.boxes->len, 0u);
    EXPECT_EQ(selected(), Pairs{});
    EXPECT_EQ(view.tool, TOOL_SELECT);
}

/* In a real page canvas the editors' layer is the canvas's own child: a
 * note's popup shows beside its note and moves with the pages as they
 * scroll. */
class NotesOnACanvas : public AnnotTest {
protected:
    GtkWidget *window = nullptr;
    GtkWidget *canvas = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        AnnotTest::SetUp();
        window = gtk_window_new();
        GtkWidget *scrolled = gtk_scrolled_window_new();
        canvas = page_canvas_new(&view);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), canvas);
        gtk_window_set_child(GTK_WINDOW(window), scrolled);
        gtk_window_set_default_size(GTK_WINDOW(window), 700, 500);
        gtk_window_present(GTK_WINDOW(window));
        run_pending_events(50);
    }

    void TearDown() override
    {
        if (view.editor)
            notepopup_close(&view, 0);
        if (window)
            gtk_window_destroy(GTK_WINDOW(window));
        run_pending_events(50);
        AnnotTest::TearDown();
    }

    /* Lets a few frames lay the window out. */
    static void settle()
    {
        gint64 end = g_get_monotonic_time() + 150 * 1000;
        while (g_get_monotonic_time() < end)
            g_main_context_iteration(nullptr, FALSE);
    }

    /* Where the editor's top-left corner is, in the canvas's pixels. */
    graphene_point_t editor_at()
    {
        graphene_point_t out = GRAPHENE_POINT_INIT(-1, -1), in = GRAPHENE_POINT_INIT(0, 0);
        EXPECT_TRUE(gtk_widget_compute_point(view.editor, canvas, &in, &out));
        return out;
    }
};

TEST_F(NotesOnACanvas, APopupShowsBesideItsNoteAndScrollsWithThePages)
{
    ASSERT_EQ(view.fixed, docview_fixed_widget(&view));
    ASSERT_NE(view.fixed, nullptr) << "the canvas gives the view no editors' layer";
    EXPECT_EQ(gtk_widget_get_parent(view.fixed), canvas);

    const int32_t note = add_box(0, 100, 300, 118, 318, 0, BOX_NOTE);
    notepopup_open(&view, note);
    ASSERT_NE(view.editor, nullptr);
    settle();
    EXPECT_TRUE(gtk_widget_get_mapped(view.editor));
    double nx, ny;
    docview_page_point_to_canvas(&view, 0, 118, 300, &nx, &ny);
    graphene_point_t before = editor_at();
    EXPECT_NEAR(before.y, ny, 40) << "the popup is not beside its note";
    EXPECT_GT(before.x, nx - 1);

    GtkAdjustment *v = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(canvas));
    ASSERT_NE(v, nullptr);
    gtk_adjustment_set_value(v, 120);
    settle();
    graphene_point_t after = editor_at();
    EXPECT_NEAR(after.y, before.y - (gtk_adjustment_get_value(v)), 1.5);
    EXPECT_NEAR(after.x, before.x, 0.5);
}

} // namespace

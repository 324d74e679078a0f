/* The pointer on boxes with real editors: a browse click on a note opens its
 * popup, and a press while an editor is open only closes it, keeping its text,
 * with its box selected in the select tool. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "canvas/annot/notepopup.h"
#include "canvas/annot_fixture.h"
#include "canvas/layout.h"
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

} // namespace

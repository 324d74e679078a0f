/* The box editors on real widgets: a note's popup and a free text's editor
 * opened in a view's GtkFixed, typed into and closed; what closing writes
 * back, the colour swatch, the delete button, one editor at a time and a new
 * free text left empty. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>
#include <string>
#include <vector>

#include "canvas/annot/annot.h"
#include "canvas/annot/deletion.h"
#include "canvas/annot/history.h"
#include "canvas/annot/notepopup.h"
#include "canvas/annot/rtedit.h"
#include "canvas/annot_fixture.h"
#include "canvas/save_request.h"
#include "shell/platform/platform.h"
#include "gui/gui_support.h"

namespace {

// Runs the box editors as real widgets inside a GtkFixed and checks them against the model of the
// fixture view. A typical test adds a box, opens its editor with notepopup_open, changes the text
// buffer by code or by X key events, closes, and then compares the box, the undo steps and the
// modified flag. The state between the steps lives in view.editor and view.editor_box, which go
// back to null and -1 when an editor closes. Widgets leave the GtkFixed later, from idle
// callbacks, so counting them needs the main loop to run first. Box indices are positions in
// view.boxes and shift when an earlier box is deleted.
class NotePopup : public AnnotTest {
protected:
    GtkWidget *window = nullptr;
    GtkWidget *fixed = nullptr;
    GtkWidget *elsewhere = nullptr; /* a focusable widget beside the editors */

    // GTK has to be up before the style sheet and the widgets are made. A failed assertion here
    // ends SetUp early and skips the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        /* The editors styled as the program styles them: the least size of a
         * popup must be one its parts can take. */
        ui_install_css(gdk_display_get_default());
        AnnotTest::SetUp();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 900, 900);
        fixed = gtk_fixed_new();
        gtk_window_set_child(GTK_WINDOW(window), fixed);
        elsewhere = gtk_entry_new();
        gtk_fixed_put(GTK_FIXED(fixed), elsewhere, 0, 0);
        view.fixed = fixed;
        view.pages[0].x = 20;
        view.pages[0].y = 20;
    }

    // The base class goes first, while the widgets that the view points to still exist. The window
    // is null when SetUp stopped at the GTK check. The last event run lets pending idle callbacks
    // finish before the next test starts.
    void TearDown() override
    {
        AnnotTest::TearDown();
        if (window)
            gtk_window_destroy(GTK_WINDOW(window));
        run_pending_events(50);
    }

    // Makes a box of 18 by 18 units and swaps the contents add_box gave it for the wanted string.
    // The box owns its contents, so the old string is freed first and the new one is a GLib copy.
    int32_t add_note(double x, double y, const char *contents)
    {
        int32_t index = add_box(0, x, y, x + 18, y + 18, 0, BOX_NOTE);
        g_free(box(index)->contents);
        box(index)->contents = g_strdup(contents);
        return index;
    }

    // Looks the text view up afresh at each call, as every opened box has its own editor. Call it
    // while an editor is open: view.editor is null after a close.
    GtkTextView *text_view() { return widget_find_text_view(view.editor); }

    std::string editor_text()
    {
        GtkTextBuffer *buffer = gtk_text_view_get_buffer(text_view());
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        // FALSE leaves invisible text out. The returned std::string is built before g_autofree
        // releases the buffer.
        g_autofree char *text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        return text;
    }

    // Replaces the whole buffer without needing focus or a shown window. The new text carries no
    // tags, so any bold or other style in the buffer goes with the old text.
    void set_editor_text(const char *text)
    {
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(text_view()), text, -1);
    }

    int undo_steps() const { return view.undo ? (int)view.undo->len : 0; }

    // Each entry of fake.changes is a set of flags, so the bit is tested rather than the value
    // compared. The whole record is searched: true means the change was told at some point, not
    // that the last call told it.
    bool annots_told() const
    {
        for (uint32_t what : fake.changes)
            if (what & VIEW_CHANGED_ANNOTS)
                return true;
        return false;
    }

    /* The editors the GtkFixed still holds once the idle removals ran. */
    int editors_in_fixed()
    {
        run_pending_events(50);
        int count = 0;
        // The entry is a child of the same GtkFixed, so it is left out of the count. The
        // comparison adds 1 for each other child.
        for (GtkWidget *c = gtk_widget_get_first_child(fixed); c;
             c = gtk_widget_get_next_sibling(c))
            count += c != elsewhere;
        return count;
    }

    /* The widget of the editor's subtree with that tooltip. */
    static GtkWidget *with_tooltip(GtkWidget *root, const char *tooltip)
    {
        std::vector<GtkWidget *> all;
        collect_widgets(root, all);
        for (GtkWidget *w : all)
            if (g_strcmp0(gtk_widget_get_tooltip_text(w), tooltip) == 0)
                return w;
        return nullptr;
    }

    /* The window shown and holding the keyboard, for XTest keys. */
    void show_focused()
    {
        gtk_window_present(GTK_WINDOW(window));
        // X refuses the input focus to a window that is not viewable, so the mapping is awaited
        // before XSetInputFocus.
        ASSERT_TRUE(pump_until(nullptr, [&] { return gtk_widget_get_mapped(window); }, 5));
        Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
        x_move_pointer(xid, 100, 100);
        Display *dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
        // Xlib buffers requests. Without the flush the focus request could still be in the buffer
        // while the loop below waits for its effect.
        XFlush(dpy);
        // An ASSERT leaves just this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
        // to stop as well.
        ASSERT_TRUE(pump_until(nullptr, [&] { return gtk_window_is_active(GTK_WINDOW(window)); },
                               5))
            << "the test window did not get the keyboard";
    }

    /* Waits until the editor's text view has the keyboard focus. */
    bool editor_focused()
    {
        // The editor is tested first because events run between two checks and may close it, and
        // text_view() needs one.
        return pump_until(nullptr, [&] {
            return view.editor && gtk_widget_has_focus(GTK_WIDGET(text_view()));
        }, 5);
    }
};

TEST_F(NotePopup, NotePopupOpensBesideItsIconAndClosingWritesTheText)
{
    int32_t note = add_note(100, 100, "first words");
    notepopup_open(&view, note);
    ASSERT_NE(view.editor, nullptr);
    EXPECT_EQ(view.editor_box, note);
    EXPECT_TRUE(gtk_widget_has_css_class(view.editor, "note-popup"));
    EXPECT_EQ(gtk_widget_get_parent(view.editor), fixed);
    double x, y, want_x, want_y;
    int32_t flipped;
    float fx = 0, fy = 0;
    // GtkFixed keeps a child's position as a transform. Reading it as a translation gives the
    // place at once, with no layout needed.
    gsk_transform_to_translate(gtk_fixed_get_child_transform(GTK_FIXED(fixed), view.editor), &fx,
                               &fy);
    x = fx;
    y = fy;
    // The expected place comes from the program's own placing function, so this checks that
    // opening uses it with the default size, not that its result is a good one.
    notepopup_place_beside(&view, box(note), NOTEPOPUP_WIDTH, NOTEPOPUP_HEIGHT, &want_x, &want_y,
                           &flipped);
    EXPECT_DOUBLE_EQ(x, want_x);
    EXPECT_DOUBLE_EQ(y, want_y);
    EXPECT_EQ(editor_text(), "first words");

    /* Closing unchanged writes nothing. */
    notepopup_close(&view, 1);
    EXPECT_EQ(view.editor, nullptr);
    EXPECT_EQ(view.editor_box, -1);
    EXPECT_EQ(undo_steps(), 0);
    EXPECT_FALSE(view.annots_modified);
    EXPECT_EQ(editors_in_fixed(), 0);

    notepopup_open(&view, note);
    set_editor_text("other words");
    notepopup_close(&view, 1);
    EXPECT_STREQ(box(note)->contents, "other words");
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_TRUE(view.annots_modified);
    EXPECT_TRUE(annots_told());
    EXPECT_EQ(editors_in_fixed(), 0);
}

TEST_F(NotePopup, TypedTextIsKeptWhenTheFocusLeavesAndDroppedOnEscape)
{
    int32_t note = add_note(100, 100, "");
    ASSERT_NO_FATAL_FAILURE(show_focused());
    notepopup_open(&view, note);
    ASSERT_TRUE(editor_focused()) << "the popup's text did not get the focus";
    x_press_key(XK_h);
    x_press_key(XK_i);
    // Keys travel through the X server and arrive later, so the text is awaited before Escape is
    // sent. Otherwise an empty box could just mean that nothing had been typed yet.
    ASSERT_TRUE(pump_until(nullptr, [&] { return editor_text() == "hi"; }, 5)) << editor_text();
    x_press_key(XK_Escape);
    ASSERT_TRUE(pump_until(nullptr, [&] { return view.editor == nullptr; }, 5));
    EXPECT_STREQ(box(note)->contents, "");
    EXPECT_EQ(undo_steps(), 0);

    notepopup_open(&view, note);
    ASSERT_TRUE(editor_focused());
    x_press_key(XK_o);
    x_press_key(XK_k);
    ASSERT_TRUE(pump_until(nullptr, [&] { return editor_text() == "ok"; }, 5)) << editor_text();
    gtk_widget_grab_focus(elsewhere);
    ASSERT_TRUE(pump_until(nullptr, [&] { return view.editor == nullptr; }, 5))
        << "the popup stayed open after the focus left it";
    EXPECT_STREQ(box(note)->contents, "ok");
    // One step in all: the session ended by Escape added none, and the one ended by the loss of
    // focus added one.
    EXPECT_EQ(undo_steps(), 1);
}

TEST_F(NotePopup, FreeTextEditorWritesTextAndRichTextOnlyWhenChanged)
{
    view.scale = 1.5f;
    // The box is 180 by 60 units, so at scale 1.5 the editor has to ask for 270 by 90 pixels.
    int32_t text = add_box(0, 100, 100, 280, 160);
    notepopup_open(&view, text);
    ASSERT_NE(view.editor, nullptr);
    EXPECT_TRUE(gtk_widget_has_css_class(view.editor, "freetext-editor"));
    int width = 0, height = 0;
    gtk_widget_get_size_request(view.editor, &width, &height);
    EXPECT_EQ(width, 270);
    EXPECT_EQ(height, 90);
    EXPECT_EQ(editor_text(), "text");
    notepopup_close(&view, 1);
    EXPECT_EQ(undo_steps(), 0);
    EXPECT_EQ(box(text)->rich_contents, nullptr);

    /* Bold on one word, the text as it was: a change. */
    notepopup_open(&view, text);
    GtkTextBuffer *buffer = gtk_text_view_get_buffer(text_view());
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    rtedit_apply_style_range(buffer, &start, &end, RT_BOLD);
    notepopup_close(&view, 1);
    EXPECT_STREQ(box(text)->contents, "text");
    ASSERT_NE(box(text)->rich_contents, nullptr);
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_TRUE(view.annots_modified);

    /* Opened again, the bold comes back and unchanged closing keeps it. */
    notepopup_open(&view, text);
    g_autofree char *rich = rtedit_serialize(text_view());
    // What the editor loads must serialize to the same string it was loaded from. If the round
    // trip changed it, an untouched editor would look edited.
    EXPECT_STREQ(rich, box(text)->rich_contents);
    // Replacing the text drops the bold tag too, so closing has to clear rich_contents and not
    // leave the old styled text beside the new plain one.
    set_editor_text("plain again");
    notepopup_close(&view, 1);
    EXPECT_STREQ(box(text)->contents, "plain again");
    EXPECT_EQ(box(text)->rich_contents, nullptr);
    EXPECT_EQ(undo_steps(), 2);
}

TEST_F(NotePopup, SwatchChangesTheNoteColourWithoutAnUndoStep)
{
    int32_t note = add_note(100, 100, "");
    box(note)->r = 1;
    box(note)->g = 1;
    box(note)->b = 0;
    notepopup_open(&view, note);
    GtkWidget *swatch = with_tooltip(view.editor, "Change note color...");
    ASSERT_NE(swatch, nullptr);

    // Clicks the swatch, checks that the dialog starts from the note's present colour, chooses
    // rgba and answers. The optional meanwhile runs after the choice and before the answer, when
    // the model may change under the open dialog.
    auto pick = [&](int response, GdkRGBA rgba, const std::function<void()> &meanwhile = {}) {
        g_autoptr(GListModel) controllers = gtk_widget_observe_controllers(swatch);
        // Takes the swatch's first controller to be its click gesture. A controller that came
        // before it in the list would break this. The list and the item are both owned references,
        // hence the autoptrs.
        g_autoptr(GObject) click = (GObject *)g_list_model_get_item(controllers, 0);
        g_signal_emit_by_name(click, "released", 1, 6.0, 6.0);
        GtkWidget *dialog = find_toplevel(
            [](GtkWidget *w) -> bool { return GTK_IS_COLOR_CHOOSER_DIALOG(w); }, true);
        ASSERT_NE(dialog, nullptr) << "no colour dialog";
        GdkRGBA shown;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &shown);
        EXPECT_FLOAT_EQ(shown.red, (float)box(note)->r);
        EXPECT_FLOAT_EQ(shown.blue, (float)box(note)->b);
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
        if (meanwhile)
            meanwhile();
        gtk_dialog_response(GTK_DIALOG(dialog), response);
        run_pending_events(50);
    };
    ASSERT_NO_FATAL_FAILURE(pick(GTK_RESPONSE_CANCEL, {0, 0, 1, 1}));
    EXPECT_DOUBLE_EQ(box(note)->b, 0);
    EXPECT_FALSE(view.annots_modified);

    // 0.5 is exact in binary, so it survives the way from the dialog's float to the box's double
    // and can be compared exactly. The same holds for 0.25 below.
    ASSERT_NO_FATAL_FAILURE(pick(GTK_RESPONSE_OK, {0, 0.5f, 1, 1}));
    EXPECT_DOUBLE_EQ(box(note)->r, 0);
    EXPECT_DOUBLE_EQ(box(note)->g, 0.5);
    EXPECT_DOUBLE_EQ(box(note)->b, 1);
    EXPECT_TRUE(view.annots_modified);
    EXPECT_TRUE(annots_told());
    EXPECT_EQ(undo_steps(), 0);
    EXPECT_NE(view.editor, nullptr) << "choosing a colour closed the popup";

    /* The note goes while the dialog waits and another takes its index: the
     * answer finds the view again but not the same note, and changes
     * nothing. */
    int32_t other = add_note(200, 200, "other");
    box(other)->r = box(other)->g = box(other)->b = 0.25;
    ASSERT_NO_FATAL_FAILURE(pick(GTK_RESPONSE_OK, {1, 0, 0, 1}, [&] {
        annot_delete_box(&view, note);
    }));
    // The note had index 0 and the other index 1. After the deletion one box is left, so the
    // length equals the old index of the other, and box(note) now reads the other note. Its 0.25
    // shows that the red was not applied to it.
    ASSERT_EQ(view.boxes->len, (guint)other);
    EXPECT_DOUBLE_EQ(box(note)->r, 0.25);
    EXPECT_DOUBLE_EQ(box(note)->b, 0.25);
}

TEST_F(NotePopup, DeleteButtonRemovesTheNoteAsOneUndoStep)
{
    add_note(50, 50, "keep");
    int32_t note = add_note(100, 100, "delete me");
    notepopup_open(&view, note);
    // This text must be lost: were it committed on the way to the deletion, there would be two
    // undo steps, and undoing one would bring back "typed" instead of "delete me".
    set_editor_text("typed");
    GtkWidget *button = with_tooltip(view.editor, "Delete note");
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button, "clicked");
    EXPECT_EQ(view.boxes->len, 1u);
    EXPECT_STREQ(box(0)->contents, "keep");
    EXPECT_EQ(view.editor, nullptr);
    EXPECT_EQ(undo_steps(), 1);
    EXPECT_EQ(editors_in_fixed(), 0);
    ASSERT_TRUE(annot_undo(&view));
    ASSERT_EQ(view.boxes->len, 2u);
    EXPECT_STREQ(box(1)->contents, "delete me");
}

TEST_F(NotePopup, OneEditorAtATimeAndTheModelClosesItWithoutCommit)
{
    int32_t first = add_note(100, 100, "one");
    int32_t second = add_note(300, 300, "two");
    notepopup_open(&view, first);
    set_editor_text("one changed");
    // Opening another box closes the first editor and commits it, unlike the changes of the model
    // further down, which drop the typing.
    notepopup_open(&view, second);
    EXPECT_STREQ(box(first)->contents, "one changed");
    EXPECT_EQ(view.editor_box, second);
    EXPECT_EQ(editors_in_fixed(), 1);

    /* Opening the open box again keeps its editor and its typing. */
    GtkWidget *editor = view.editor;
    set_editor_text("two typed");
    notepopup_open(&view, second);
    EXPECT_EQ(view.editor, editor);
    EXPECT_EQ(editor_text(), "two typed");

    /* Deleting an item before it keeps the editor on its box. */
    annot_delete_box(&view, first);
    // The second note moves from index 1 to 0 and editor_box has to follow, or a later commit
    // would write to the wrong box. Its contents are still "two", as the typing is in the buffer
    // alone.
    EXPECT_EQ(view.editor_box, 0);
    EXPECT_STREQ(box(view.editor_box)->contents, "two");

    /* Undo replaces the model: the editor closes and its typing goes. */
    annot_undo(&view);
    EXPECT_EQ(view.editor, nullptr);
    EXPECT_EQ(editors_in_fixed(), 0);
    // The undo brings the first note back at index 0, so the second is at 1 again, with the text
    // it had before the typing.
    EXPECT_STREQ(box(1)->contents, "two");

    notepopup_open(&view, 1);
    set_editor_text("gone");
    annot_reset(&view);
    EXPECT_EQ(view.editor, nullptr);
    EXPECT_EQ(view.editor_box, -1);
    EXPECT_EQ(editors_in_fixed(), 0);
}

/* The popup's position in the GtkFixed and its size request. */
struct PopupPlace {
    double x, y;
    int width, height;
};

TEST_F(NotePopup, GripResizesDownToTheLeastSizeAndAFlippedPopupGrowsUpwards)
{
    gtk_window_present(GTK_WINDOW(window));
    int32_t high = add_note(100, 100, "");
    // At 750 in a window 900 high there is little room below the note, so its popup opens above
    // it. That is the flipped case.
    int32_t low = add_note(100, 750, "");

    auto place = [&]() {
        float x = 0, y = 0;
        gsk_transform_to_translate(gtk_fixed_get_child_transform(GTK_FIXED(fixed), view.editor),
                                   &x, &y);
        PopupPlace p = {x, y, 0, 0};
        gtk_widget_get_size_request(view.editor, &p.width, &p.height);
        return p;
    };
    /* Drags the grip by each offset in turn; begin and end as asked. */
    auto grip_drag = [&](std::vector<std::pair<double, double>> offsets, bool end,
                         bool begin = true) {
        GtkWidget *grip = nullptr;
        std::vector<GtkWidget *> all;
        collect_widgets(view.editor, all);
        for (GtkWidget *w : all)
            if (gtk_widget_has_css_class(w, "note-popup-grip"))
                grip = w;
        ASSERT_NE(grip, nullptr);
        g_autoptr(GListModel) controllers = gtk_widget_observe_controllers(grip);
        g_autoptr(GObject) drag = (GObject *)g_list_model_get_item(controllers, 0);
        if (begin)
            g_signal_emit_by_name(drag, "drag-begin", 0.0, 0.0);
        for (auto [dx, dy] : offsets)
            g_signal_emit_by_name(drag, "drag-update", dx, dy);
        if (end)
            g_signal_emit_by_name(drag, "drag-end", offsets.back().first, offsets.back().second);
    };
    /* The popup's allocated size with its border, as its size request
     * counts it. */
    auto outer = [&](bool width) {
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(view.editor, view.editor, &bounds))
            return 0;
        return (int)(width ? bounds.size.width : bounds.size.height);
    };
    auto open_allocated = [&](int32_t index) {
        notepopup_open(&view, index);
        // The resize sets out from the allocated size, which is 0 until the first layout, so the
        // test waits for one.
        ASSERT_TRUE(pump_until(nullptr, [&] { return gtk_widget_get_height(view.editor) > 0; }, 5));
    };

    ASSERT_NO_FATAL_FAILURE(open_allocated(high));
    PopupPlace start = place();
    ASSERT_NO_FATAL_FAILURE(grip_drag({{60, 40}}, true));
    PopupPlace grown = place();
    // No events have run since the drag, so outer() still gives the size before it, while place()
    // already reads the new request.
    EXPECT_EQ(grown.width, outer(true) + 60);
    EXPECT_EQ(grown.height, outer(false) + 40);
    EXPECT_DOUBLE_EQ(grown.y, start.y) << "a popup below its note grows downwards";
    ASSERT_NO_FATAL_FAILURE(grip_drag({{-500, -500}}, true));
    // A drag of -500 both ways would give negative sizes. The request stops at the least size, 180
    // by 100.
    EXPECT_EQ(place().width, 180);
    EXPECT_EQ(place().height, 100);

    ASSERT_NO_FATAL_FAILURE(open_allocated(low));
    start = place();
    // Taken before the drag, because the checks below need the starting height after the layout
    // has moved on.
    int height = outer(false);
    ASSERT_NO_FATAL_FAILURE(grip_drag({{0, -30}}, false));
    EXPECT_EQ(place().height, height + 30);
    // Going up 30 makes the popup 30 taller and moves its top up 30, so top plus height is
    // unchanged.
    EXPECT_DOUBLE_EQ(place().y, start.y - 30) << "its bottom edge stays";
    // Continues the same drag. Both height and top stop together at the least size: from a height
    // of 200, say, the top would end 100 below start.y and the bottom edge would stay put.
    ASSERT_NO_FATAL_FAILURE(grip_drag({{0, 500}}, true, false));
    EXPECT_EQ(place().height, 100);
    EXPECT_DOUBLE_EQ(place().y, start.y + height - 100);
    /* The next drag starts from where the last one left the popup. */
    ASSERT_TRUE(pump_until(nullptr, [&] { return outer(false) == 100; }, 5));
    ASSERT_NO_FATAL_FAILURE(grip_drag({{0, -20}}, true));
    EXPECT_EQ(place().height, 120);
    EXPECT_DOUBLE_EQ(place().y, start.y + height - 120);
}

TEST_F(NotePopup, SavingTakesTheTextOfTheOpenEditor)
{
    int32_t note = add_note(100, 100, "old");
    notepopup_open(&view, note);
    set_editor_text("typed before saving");
    // Building the request closes the open editor with its text committed before the boxes are
    // gathered, so the worker gets what the user sees.
    WorkerRequest *request = docview_build_save_request(&view, SAVE_ANNOTATIONS);
    ASSERT_EQ(request->box_count, 1);
    EXPECT_STREQ(request->boxes[0].contents, "typed before saving");
    EXPECT_EQ(view.editor, nullptr);
    worker_request_free(request);
}

TEST_F(NotePopup, ImageStampsAndBadIndicesOpenNothing)
{
    int32_t stamp = add_box(0, 100, 100, 200, 200, 0, BOX_IMAGE);
    int32_t lost = add_box(0, 100, 100, 200, 200);
    // Relies on the fixture's view having no page with index 7.
    box(lost)->page = 7;
    // -1 is also the value of editor_box when nothing is open, and 99 lies past the end of the two
    // boxes. Neither may be used to index the array.
    for (int32_t index : {stamp, lost, -1, 99}) {
        notepopup_open(&view, index);
        EXPECT_EQ(view.editor, nullptr) << index;
        EXPECT_EQ(view.editor_box, -1) << index;
    }
}

TEST_F(NotePopup, NewFreeTextClosedEmptyGoesWithItsUndoStep)
{
    int32_t kept = add_box(0, 300, 300, 480, 360);
    /* As the free-text tool makes one: a step, the empty box, the mark. */
    auto place_new = [&] {
        // The step is pushed before the box is added, so it holds the state without the box. That
        // is what lets an empty close take back both.
        annot_undo_push(&view);
        int32_t index = add_box(0, 100, 100, 280, 160);
        g_free(box(index)->contents);
        box(index)->contents = g_strdup("");
        annot_mark_changed(&view);
        notepopup_open(&view, index);
        return index;
    };
    struct Case {
        const char *name;
        const char *typed; /* nullptr: nothing typed */
        int32_t commit;
        bool stays;
    };
    // The case that stays comes last, as it leaves its box and its steps behind and the counts of
    // the others expect a clean start.
    const Case cases[] = {
        {"closed untouched", nullptr, 1, false},
        {"typed into and emptied again", "", 1, false},
        {"given a text", "words", 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared each time, so that a false flag after an empty close shows that placing the box
        // was taken back too.
        view.annots_modified = 0;
        int32_t index = place_new();
        ASSERT_NE(view.editor, nullptr);
        // An empty string still sets the buffer, whereas null leaves it untouched.
        if (c.typed)
            set_editor_text(c.typed);
        notepopup_close(&view, c.commit);
        if (c.stays) {
            EXPECT_EQ(view.boxes->len, 2u);
            EXPECT_STREQ(box(index)->contents, "words");
            // One step from placing the box and one from committing its text.
            EXPECT_EQ(undo_steps(), 2);
        } else {
            EXPECT_EQ(view.boxes->len, 1u);
            EXPECT_EQ(undo_steps(), 0);
            EXPECT_FALSE(view.annots_modified);
        }
        EXPECT_STREQ(box(kept)->contents, "text");
    }

    /* An empty free text that is not new stays. */
    annot_undo_clear(&view);
    g_free(box(kept)->contents);
    box(kept)->contents = g_strdup("");
    notepopup_open(&view, kept);
    notepopup_close(&view, 1);
    // The emptied box and the one with "words" from the last case.
    EXPECT_EQ(view.boxes->len, 2u);
}

} // namespace

/* Dragging tabs on the real main window in-process: the drag's handlers are
 * driven through the chip's drag source and the window's drop target with
 * coordinates taken from the laid-out widgets (a real pointer drag under the
 * virtual display is not dependable). Tabs reorder along the strip behind
 * the marker, tear off into a new process when dropped away from the strip
 * or let go outside after leaving the window, unless Escape was pressed, and
 * ids of other processes or other tabs are refused. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/platform/platform.h"
#include "shell/tabdrag.h"
#include "shell/tabdrag_private.h"
#include "shell/tabs.h"
#include "shell/widgets/tab_slot.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

namespace {

/* What the tear-off asked to start, and whether starting works. */
std::vector<std::string> spawned;
bool spawn_works = true;

// Stands in for the process launcher and records the arguments before it looks at spawn_works, so
// a test can check what was asked for even when the start is made to fail.
gboolean fake_spawn(char **argv, GError **error)
{
    // The array ends with a null pointer. The strings are copied, so the record outlives argv, and
    // it grows over several calls until a test or SetUp() clears it.
    for (char **arg = argv; *arg; arg++)
        spawned.push_back(*arg);
    if (spawn_works)
        return TRUE;
    // The message matters: the failed tear-off test expects it word for word at the end of the
    // error bar's text.
    g_set_error_literal(error, G_SPAWN_ERROR, G_SPAWN_ERROR_NOENT, "no such program");
    return FALSE;
}

// The pointers returned are borrowed from the widget and hold no reference of their own.
std::vector<GtkDropTarget *> drop_targets(GtkWidget *widget)
{
    std::vector<GtkDropTarget *> targets;
    // The model is a new object owned by the caller, hence the automatic release. The items
    // fetched from it come with a reference each, dropped in the loop.
    g_autoptr(GListModel) controllers = gtk_widget_observe_controllers(widget);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); i++) {
        GObject *controller = (GObject *)g_list_model_get_item(controllers, i);
        g_object_unref(controller); /* the widget keeps its own reference */
        if (GTK_IS_DROP_TARGET(controller))
            targets.push_back(GTK_DROP_TARGET(controller));
    }
    return targets;
}

// Gives the first drag source on the chip, borrowed, or nullptr when it has none. The signals GTK
// would send during a drag are emitted on it by begin(), cancel() and end().
GtkDragSource *drag_source_of(GtkWidget *chip)
{
    g_autoptr(GListModel) controllers = gtk_widget_observe_controllers(chip);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); i++) {
        GObject *controller = (GObject *)g_list_model_get_item(controllers, i);
        g_object_unref(controller);
        if (GTK_IS_DRAG_SOURCE(controller))
            return GTK_DRAG_SOURCE(controller);
    }
    return nullptr;
}

// Copies the target's own array, keeping its order, so comparisons with a written-out vector
// depend on the order in which the types were set.
std::vector<GType> gtypes_of(GtkDropTarget *target)
{
    gsize n = 0;
    const GType *types = gtk_drop_target_get_gtypes(target, &n);
    return std::vector<GType>(types, types + n);
}

// A drag is played in the order GTK reports one: open_tabs() for laid-out chips, begin() on a
// chip, motion() and leave() for the pointer, drop() or cancel() for the release, then end().
// Positions handed to motion() and drop() are in window coordinates, since the drop target sits on
// the window.
class TabDragOnTheWindow : public ::testing::Test {
protected:
    AppWindow app{};

    void SetUp() override
    {
        ASSERT_TRUE(gtk_init_for_test()) << "no display for GTK";
        spawned.clear();
        spawn_works = true;
        // Set before the window opens, so that a tear-off in a test reaches fake_spawn() and
        // starts no process.
        win_set_spawn_fn(fake_spawn);
        ASSERT_TRUE(main_window_open(&app));
    }
    void TearDown() override
    {
        /* A failed test may leave its drag running: the state is the
         * process's. */
        if (DocView *dragged = tabdrag_state()->dragged)
            tabdrag_forget(&app, dragged);
        // Run even when no tab was being dragged. With no source and no view it clears what the
        // drag state still holds, such as the icon.
        tabdrag_end(nullptr, nullptr, FALSE, nullptr);
        win_set_spawn_fn(nullptr);
        main_window_close(&app);
    }

    // The index is the tab's present place and is not checked against the length. A reorder or a
    // close changes which tab it names, so tests keep the DocView pointer of the tab they follow.
    DocView *tab(guint i) { return (DocView *)g_ptr_array_index(app.tabs, i); }
    std::vector<std::string> order()
    {
        std::vector<std::string> names;
        for (guint i = 0; i < app.tabs->len; i++)
            names.push_back(path_base_name(tab(i)->path));
        return names;
    }
    /* Tabs open with these names, laid out in the strip. */
    void open_tabs(const std::vector<std::string> &names)
    {
        for (const std::string &name : names)
            app_open_document(&app, ("/tmp/" + name).c_str());
        // Positions are read from the widgets, and a chip not yet laid out has no width. The
        // new-tab button is waited for too because the far-right positions are measured from it. A
        // failed wait leaves only this helper, not the test calling it.
        ASSERT_TRUE(pump_until(
            &app,
            [&] {
                for (guint i = 0; i < app.tabs->len; i++)
                    if (gtk_widget_get_width(tab(i)->tab_chip) <= 0)
                        return false;
                return gtk_widget_get_width(app.new_tab_button) > 0;
            },
            5))
            << "the chips were not laid out";
    }
    void close_all_tabs()
    {
        // Takes the first tab until none is left, so no index has to follow the array as it
        // shrinks.
        while (app.tabs->len > 0)
            app_close_tab(&app, tab(0));
        fixture_discard_requests(&app);
    }

    graphene_rect_t in_window(GtkWidget *widget)
    {
        // Starting from an empty rectangle keeps the result defined when the bounds cannot be
        // computed; the expectation then reports the failure.
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
        EXPECT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(app.window), &bounds));
        return bounds;
    }
    // The same as in_window() but relative to the strip, which is the system app.drop_marker_x is
    // kept in. The two must not be mixed in one comparison.
    graphene_rect_t in_strip(GtkWidget *widget)
    {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, 0, 0);
        EXPECT_TRUE(gtk_widget_compute_bounds(widget, strip(), &bounds));
        return bounds;
    }
    // The marker is a direct child of the strip, so its parent is the strip itself; app.tab_box,
    // which holds the slots, is another widget.
    GtkWidget *strip() { return gtk_widget_get_parent(app.drop_marker); }
    /* The height of the strip's middle, in window coordinates. */
    double strip_y()
    {
        graphene_rect_t bounds = in_window(strip());
        return bounds.origin.y + bounds.size.height / 2;
    }
    /* Well below the strip, over the document area. */
    double away_y()
    {
        graphene_rect_t bounds = in_window(strip());
        // The additional 100 pixels put the point beyond the margin that still counts as near the
        // strip, whatever value that margin has.
        return bounds.origin.y + bounds.size.height + TABDRAG_NEAR_MARGIN + 100;
    }
    // The middle is where the gap under the pointer changes, so tests add 2 to land clearly in the
    // right half: a chip from 100 to 200 gives 150, and 152 lies past its middle.
    double chip_mid_x(DocView *view)
    {
        graphene_rect_t bounds = in_window(view->tab_chip);
        return bounds.origin.x + bounds.size.width / 2;
    }

    // Told apart from the file target by its list of types, which must be the tab id alone. Gives
    // nullptr when no target matches.
    GtkDropTarget *tab_target()
    {
        for (GtkDropTarget *target : drop_targets(GTK_WIDGET(app.window)))
            if (gtypes_of(target) == std::vector<GType>{tabdrag_id_get_type()})
                return target;
        return nullptr;
    }

    /* The press on the chip has passed the drag threshold. */
    void begin(DocView *view)
    {
        // Plays the source's two signals by hand. The content made by "prepare" is read back to
        // prove it carries this tab's id before "drag-begin" sets up the state.
        GtkDragSource *source = drag_source_of(view->tab_chip);
        ASSERT_NE(source, nullptr);
        GdkContentProvider *content = nullptr;
        g_signal_emit_by_name(source, "prepare", 12.0, 9.0, &content);
        ASSERT_NE(content, nullptr);
        GValue carried = G_VALUE_INIT;
        // The provider writes into a value already set to the type wanted, so it must be
        // initialised first.
        g_value_init(&carried, tabdrag_id_get_type());
        ASSERT_TRUE(gdk_content_provider_get_value(content, &carried, nullptr));
        int32_t doc_id = -1;
        EXPECT_TRUE(tabdrag_id_parse(&carried, &doc_id));
        EXPECT_EQ(doc_id, view->doc_id);
        g_value_unset(&carried);
        // The provider returned by the signal belongs to the caller.
        g_object_unref(content);
        // There is no GdkDrag behind the emission, so the handler is given null for it.
        g_signal_emit_by_name(source, "drag-begin", nullptr);
        ASSERT_EQ(tabdrag_state()->dragged, view);
    }
    GdkDragAction motion(double x, double y)
    {
        // Zero means no action, which is how the target says that it would refuse a drop here.
        GdkDragAction action = (GdkDragAction)0;
        g_signal_emit_by_name(tab_target(), "motion", x, y, &action);
        return action;
    }
    void leave() { g_signal_emit_by_name(tab_target(), "leave"); }
    // Uses up the value: it is unset after the emission, so a caller needs a new one for a second
    // drop. A null pointer is accepted, to play a drop without a value.
    bool drop_value(GValue *value, double x, double y)
    {
        gboolean handled = FALSE;
        g_signal_emit_by_name(tab_target(), "drop", value, x, y, &handled);
        if (value && G_IS_VALUE(value))
            g_value_unset(value);
        // Lets the main loop run for a moment, so that work the drop left to it is done before the
        // caller looks at the result.
        run_pending_events(50);
        return handled;
    }
    // A proper drop, with the id the real source would offer: this process's pid together with the
    // tab's doc_id.
    bool drop(DocView *view, double x, double y)
    {
        GValue value = fixture_tab_id_value((int32_t)getpid(), view->doc_id);
        return drop_value(&value, x, y);
    }
    /* The source's end of a drag of view, as GTK reports it. */
    bool cancel(DocView *view, GdkDragCancelReason reason)
    {
        // True means the application has dealt with the failed drag itself, which here happens
        // when the tab was torn off.
        gboolean handled = FALSE;
        g_signal_emit_by_name(drag_source_of(view->tab_chip), "drag-cancel", nullptr, reason,
                              &handled);
        return handled;
    }
    // With a source the signal is emitted and view is not used, so tests pass nullptr for a tab
    // already closed. Without a source the handler is called directly, and view then names the
    // tab.
    void end(DocView *view, GtkDragSource *source)
    {
        if (source)
            g_signal_emit_by_name(source, "drag-end", nullptr, FALSE);
        else
            tabdrag_end(nullptr, nullptr, FALSE, view);
        run_pending_events(50);
    }
    std::vector<std::string> torn_off_args(const char *path)
    {
        // The path is allocated with malloc, so it goes back through free() and not g_free(),
        // after the vector has copied it.
        char *exe = win_exe_path();
        std::vector<std::string> args = {exe ? exe : "", "--new-instance", "--detached-tab",
                                         path};
        free(exe);
        return args;
    }
};

// Checks the separation twice: by the types the two targets accept, and by handing each one a
// value meant for the other.
TEST_F(TabDragOnTheWindow, FilesAndTabsHaveDropTargetsOfDisjointTypes)
{
    std::vector<GtkDropTarget *> targets = drop_targets(GTK_WIDGET(app.window));
    ASSERT_EQ(targets.size(), 2u);
    GtkDropTarget *tab_drop = tab_target();
    ASSERT_NE(tab_drop, nullptr);
    // Does not rely on the order in which the window lists its two controllers.
    GtkDropTarget *file_drop = targets[0] == tab_drop ? targets[1] : targets[0];
    EXPECT_EQ(gtypes_of(file_drop), (std::vector<GType>{GDK_TYPE_FILE_LIST, G_TYPE_FILE}));
    EXPECT_EQ(gtk_drop_target_get_actions(tab_drop), GDK_ACTION_MOVE);

    /* What each kind of drag offers, as a drop sees it: the other target
     * finds nothing it takes. */
    GdkContentFormats *tab_offer = gdk_content_formats_union_deserialize_gtypes(
        gdk_content_formats_union_serialize_mime_types(
            gdk_content_formats_new_for_gtype(tabdrag_id_get_type())));
    GdkContentFormats *file_offer = gdk_content_formats_union_deserialize_gtypes(
        gdk_content_formats_union_serialize_mime_types(
            gdk_content_formats_new_for_gtype(GDK_TYPE_FILE_LIST)));
    // These formats belong to the targets, so they are not released, unlike the two offers.
    GdkContentFormats *files = gtk_drop_target_get_formats(file_drop);
    GdkContentFormats *tabs = gtk_drop_target_get_formats(tab_drop);
    EXPECT_EQ(gdk_content_formats_match_gtype(files, tab_offer), G_TYPE_INVALID);
    EXPECT_EQ(gdk_content_formats_match_gtype(tabs, tab_offer), tabdrag_id_get_type());
    EXPECT_EQ(gdk_content_formats_match_gtype(tabs, file_offer), G_TYPE_INVALID);
    EXPECT_EQ(gdk_content_formats_match_gtype(files, file_offer), GDK_TYPE_FILE_LIST);
    gdk_content_formats_unref(tab_offer);
    gdk_content_formats_unref(file_offer);

    /* And were a value of the wrong kind handed over all the same, neither
     * takes it: a tab id opens no file, a file moves no tab. */
    open_tabs({"only.pdf"});
    // The drag must be running with the right id, or the refusal could come from there being no
    // drag rather than from the wrong type.
    begin(tab(0));
    GValue id = fixture_tab_id_value((int32_t)getpid(), tab(0)->doc_id);
    // Starts as TRUE so that the FALSE expected below can only have come from the emission.
    gboolean handled = TRUE;
    g_signal_emit_by_name(file_drop, "drop", &id, 20.0, strip_y(), &handled);
    g_value_unset(&id);
    EXPECT_FALSE(handled);
    GValue file = G_VALUE_INIT;
    g_value_init(&file, G_TYPE_FILE);
    // The value takes over the only reference to the file, and drop_value() releases it when it
    // unsets the value.
    g_value_take_object(&file, g_file_new_for_path("/tmp/dropped.pdf"));
    // Dropped far from the strip, where a tab's own id would tear the tab off; hence the check
    // that nothing was spawned.
    EXPECT_FALSE(drop_value(&file, 20, away_y()));
    EXPECT_EQ(order(), std::vector<std::string>{"only.pdf"});
    EXPECT_TRUE(spawned.empty());
}

// The gap is counted among the chips other than the dragged one. With a, b, c and a dragged past
// the middle of b, the others are b and c and the gap follows b, giving b, a, c.
TEST_F(TabDragOnTheWindow, DroppedOnTheStripTheTabTakesTheGapUnderThePointer)
{
    /* Where the pointer is: left of every chip, right of a chip's middle, or
     * at the far right of the strip. */
    enum Where { FAR_LEFT, PAST_MIDDLE_OF_B, FAR_RIGHT };
    struct Case {
        const char *dragged;
        Where where;
        std::vector<std::string> order;
    } cases[] = {
        {"c.pdf", FAR_LEFT, {"c.pdf", "a.pdf", "b.pdf"}},
        {"a.pdf", PAST_MIDDLE_OF_B, {"b.pdf", "a.pdf", "c.pdf"}},
        {"a.pdf", FAR_RIGHT, {"b.pdf", "c.pdf", "a.pdf"}},
        {"c.pdf", PAST_MIDDLE_OF_B, {"a.pdf", "b.pdf", "c.pdf"}}, /* its own place */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " to " + std::to_string(c.where));
        close_all_tabs();
        open_tabs({"a.pdf", "b.pdf", "c.pdf"});
        // The tab opened last is the one shown. The pointer is kept because its index may change
        // with the drop, while it must stay the selected tab.
        DocView *current = tab(2);
        DocView *view = app_view_by_path(&app, (std::string("/tmp/") + c.dragged).c_str());
        ASSERT_NE(view, nullptr);
        GtkDragSource *source = drag_source_of(view->tab_chip);
        begin(view);

        double x = 0;
        if (c.where == FAR_LEFT)
            x = in_window(tab(0)->tab_chip).origin.x - 4;
        else if (c.where == PAST_MIDDLE_OF_B)
            x = chip_mid_x(tab(1)) + 2;
        else
            x = in_window(app.new_tab_button).origin.x + 2;
        // The drop follows a motion to the same point, as with a real pointer, and the marker has
        // to be visible in between.
        EXPECT_EQ(motion(x, strip_y()), GDK_ACTION_MOVE);
        EXPECT_TRUE(gtk_widget_get_visible(app.drop_marker));
        EXPECT_TRUE(drop(view, x, strip_y()));

        EXPECT_EQ(order(), c.order);
        EXPECT_FALSE(gtk_widget_get_visible(app.drop_marker)) << "the drop hides the marker";
        /* The notebook's pages and the strip's slots follow the tabs, and the
         * tab that was shown still is. */
        GtkWidget *slot = gtk_widget_get_first_child(app.tab_box);
        for (guint i = 0; i < app.tabs->len; i++) {
            GtkWidget *page = gtk_notebook_get_nth_page(app.notebook, (int)i);
            EXPECT_TRUE(gtk_widget_is_ancestor(tab(i)->canvas, page)) << "page " << i;
            EXPECT_EQ(slot, tab(i)->tab_slot) << "slot " << i;
            slot = gtk_widget_get_next_sibling(slot);
            EXPECT_EQ(gtk_widget_has_css_class(tab(i)->tab_chip, "selected"), tab(i) == current);
        }
        EXPECT_EQ(slot, nullptr) << "the strip holds the slots only";
        EXPECT_EQ(app_current_view(&app), current);

        end(view, source);
        EXPECT_EQ(tabdrag_state()->dragged, nullptr);
        EXPECT_TRUE(spawned.empty());
    }
}

TEST_F(TabDragOnTheWindow, TheMarkerFadesInAndGlidesToTheGapAtTheFarRight)
{
    open_tabs({"a.pdf", "b.pdf", "c.pdf"});
    DocView *dragged = tab(0);
    GtkDragSource *source = drag_source_of(dragged->tab_chip);
    begin(dragged);
    /* The dragged chip folds away in the strip. */
    ASSERT_TRUE(pump_until(
        &app, [&] { return tab_slot_get_fraction(TAB_SLOT(dragged->tab_slot)) == 0; }, 2));

    /* Between the first two other chips first ... */
    motion(chip_mid_x(tab(1)) + 2, strip_y());
    // The index leaves the dragged tab out: of the other chips b and c, one lies left of the
    // pointer, hence 1, although c is at index 2 in app.tabs.
    EXPECT_EQ(tabdrag_state()->drop_index, 1);
    EXPECT_NE(tabdrag_state()->marker_tick, 0u);
    EXPECT_EQ(gtk_widget_get_opacity(app.drop_marker), 0) << "it starts unseen";
    // Measured only after the dragged chip has folded away, because the others shift while it
    // shrinks. The gap's middle is halfway between the facing edges: edges at 200 and 206 give
    // 203.
    graphene_rect_t left = in_strip(tab(1)->tab_chip), right = in_strip(tab(2)->tab_chip);
    double first_gap = (left.origin.x + left.size.width + right.origin.x) / 2;
    EXPECT_NEAR(app.drop_marker_x, first_gap, 0.01);

    /* ... then at the far right: halfway between the last chip and the
     * new-tab button, reached by gliding, fully faded in. */
    motion(in_window(app.new_tab_button).origin.x + 2, strip_y());
    // Both other chips now lie left of the pointer, so the index is 2, which is the last gap.
    EXPECT_EQ(tabdrag_state()->drop_index, 2);
    graphene_rect_t last = in_strip(tab(2)->tab_chip);
    double far_gap = (last.origin.x + last.size.width + in_strip(app.new_tab_button).origin.x) / 2;
    EXPECT_NEAR(app.drop_marker_x, first_gap, 0.01) << "the running tick moves it, not the motion";
    bool seen_between = false;
    EXPECT_TRUE(pump_until(
        &app,
        [&] {
            // The half pixel on either side keeps the start and the end of the glide from counting
            // as a position between them.
            if (app.drop_marker_x > first_gap + 0.5 && app.drop_marker_x < far_gap - 0.5)
                seen_between = true;
            // Equality is meant: the animation has to finish on the target itself and not merely
            // come near it.
            return app.drop_marker_x == far_gap &&
                   gtk_widget_get_opacity(app.drop_marker) == 1;
        },
        3))
        << "x " << app.drop_marker_x << " of " << far_gap << ", opacity "
        << gtk_widget_get_opacity(app.drop_marker);
    EXPECT_TRUE(seen_between) << "it glides rather than jumps";

    /* The marker is placed by the strip at its x, at the strip's bottom. */
    run_pending_events(20);
    // The tolerance of one pixel below allows for GTK placing widgets on whole pixels, while
    // drop_marker_x may hold a fraction.
    graphene_rect_t marker = in_strip(app.drop_marker);
    EXPECT_NEAR(marker.origin.x + marker.size.width / 2, far_gap, 1);

    end(dragged, source);
    EXPECT_FALSE(gtk_widget_get_visible(app.drop_marker));
    // No tick callback may stay registered after the drag, or it would go on moving a hidden
    // marker.
    EXPECT_EQ(tabdrag_state()->marker_tick, 0u);
    EXPECT_TRUE(pump_until(
        &app, [&] { return tab_slot_get_fraction(TAB_SLOT(dragged->tab_slot)) == 1; }, 2))
        << "the chip unfolds again";
}

TEST_F(TabDragOnTheWindow, TheOnlyTabStaysOnTheStripAndTearsOffAwayFromIt)
{
    open_tabs({"only.pdf"});
    DocView *view = tab(0);
    GtkDragSource *source = drag_source_of(view->tab_chip);
    begin(view);
    double x = chip_mid_x(view);
    EXPECT_EQ(motion(x, strip_y()), GDK_ACTION_MOVE);
    // With the only chip being the dragged one there are no others to count, so the one gap is 0.
    EXPECT_EQ(tabdrag_state()->drop_index, 0);
    EXPECT_FALSE(tabdrag_state()->tearing);
    EXPECT_TRUE(drop(view, x, strip_y()));
    EXPECT_EQ(order(), std::vector<std::string>{"only.pdf"});
    EXPECT_TRUE(spawned.empty());
    end(view, source);

    /* Away from the strip the icon shows the tear-off hint; back near it,
     * it does not. */
    begin(view);
    // The move is accepted away from the strip as well, since a drop there is a tear-off and must
    // reach the target.
    EXPECT_EQ(motion(x, away_y()), GDK_ACTION_MOVE);
    EXPECT_TRUE(tabdrag_state()->tearing);
    ASSERT_NE(tabdrag_state()->icon_frame, nullptr);
    EXPECT_TRUE(gtk_widget_has_css_class(tabdrag_state()->icon_frame, "tear"));
    EXPECT_TRUE(gtk_widget_get_visible(tabdrag_state()->icon_body));
    EXPECT_FALSE(gtk_widget_get_visible(app.drop_marker));
    motion(x, strip_y());
    EXPECT_FALSE(tabdrag_state()->tearing);
    EXPECT_FALSE(gtk_widget_has_css_class(tabdrag_state()->icon_frame, "tear"));
    EXPECT_FALSE(gtk_widget_get_visible(tabdrag_state()->icon_body));

    /* Dropped over the document, more than 80 px below the strip: a new
     * process opens the document and the tab leaves this window. */
    motion(x, away_y());
    // Copied first, because the drop closes the tab and view must not be read afterwards.
    std::string path = view->path;
    EXPECT_TRUE(drop(view, x, away_y()));
    EXPECT_EQ(spawned, torn_off_args(path.c_str()));
    EXPECT_EQ(app.tabs->len, 0u);
    EXPECT_EQ(tabdrag_state()->dragged, nullptr) << "closing the tab ended the drag";
    end(nullptr, source);
    EXPECT_EQ(tabdrag_state()->icon_frame, nullptr);
}

TEST_F(TabDragOnTheWindow, ACancelledDragTearsOffOnlyAfterLeavingTheWindowWithoutEscape)
{
    // A row tears off only when the pointer left, did not come back, Escape was not pressed and
    // the reason is that no target was found. Rows two to five each break one of these conditions.
    struct Case {
        const char *what;
        bool leave, back_in, escape;
        GdkDragCancelReason reason;
        bool torn_off;
    } cases[] = {
        {"let go outside", true, false, false, GDK_DRAG_CANCEL_NO_TARGET, true},
        {"Escape, then let go outside", true, false, true, GDK_DRAG_CANCEL_NO_TARGET, false},
        {"cancelled by the user", true, false, false, GDK_DRAG_CANCEL_USER_CANCELLED, false},
        {"never left the window", false, false, false, GDK_DRAG_CANCEL_NO_TARGET, false},
        {"left and came back", true, true, false, GDK_DRAG_CANCEL_NO_TARGET, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        close_all_tabs();
        spawned.clear();
        open_tabs({"a.pdf", "b.pdf"});
        DocView *view = tab(0);
        // Copied while the tab is open: in the row that tears off, cancel() closes it before the
        // arguments are compared.
        std::string path = view->path;
        GtkDragSource *source = drag_source_of(view->tab_chip);
        begin(view);
        motion(chip_mid_x(tab(1)), strip_y());
        if (c.leave) {
            leave();
            EXPECT_TRUE(tabdrag_state()->left_window);
            EXPECT_TRUE(tabdrag_state()->tearing);
            EXPECT_FALSE(gtk_widget_get_visible(app.drop_marker));
        }
        if (c.back_in)
            motion(chip_mid_x(tab(1)), strip_y());
        if (c.escape) {
            // Called directly, as there is no key event to send. FALSE means the key is not
            // consumed, yet the press must be remembered for the cancel that follows.
            EXPECT_FALSE(tabdrag_on_key(nullptr, GDK_KEY_Escape, 0, (GdkModifierType)0, &app))
                << "Escape goes on to the drag";
        }
        EXPECT_EQ(cancel(view, c.reason), c.torn_off);
        if (c.torn_off) {
            EXPECT_EQ(spawned, torn_off_args(path.c_str()));
            EXPECT_EQ(order(), std::vector<std::string>{"b.pdf"});
        } else {
            EXPECT_TRUE(spawned.empty());
            EXPECT_EQ(order(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
        }
        // After a tear-off view is closed and must not be passed on.
        end(c.torn_off ? nullptr : view, source);
        EXPECT_EQ(tabdrag_state()->dragged, nullptr);
        // Both flags have to be cleared by the drag's end, or they would decide the outcome of the
        // next drag.
        EXPECT_FALSE(tabdrag_state()->escape_pressed);
        EXPECT_FALSE(tabdrag_state()->left_window);
    }
}

TEST_F(TabDragOnTheWindow, ForeignIdsAndOtherValuesAreRefused)
{
    open_tabs({"a.pdf", "b.pdf"});
    DocView *view = tab(0);
    int32_t other_tab = tab(1)->doc_id;
    GtkDragSource *source = drag_source_of(view->tab_chip);
    double far_right = in_window(app.new_tab_button).origin.x + 2;

    /* No drag runs: nothing is offered or taken. */
    EXPECT_EQ(motion(far_right, strip_y()), (GdkDragAction)0);
    // The id is a correct one, so it is refused only because no drag is running.
    EXPECT_FALSE(drop(view, far_right, strip_y()));

    begin(view);
    struct Case {
        const char *what;
        int32_t pid, doc_id;
    } cases[] = {
        /* Another window numbers its tabs the same way. */
        {"the same id from another process", (int32_t)getpid() + 1, view->doc_id},
        {"another tab's id", (int32_t)getpid(), other_tab},
        {"an id no tab has", (int32_t)getpid(), 9999},
    };
    for (const Case &c : cases) {
        GValue value = fixture_tab_id_value(c.pid, c.doc_id);
        EXPECT_FALSE(drop_value(&value, far_right, strip_y())) << c.what;
        // A second value is needed because drop_value() has unset the first. Away from the strip
        // an accepted id would tear the tab off instead of moving it.
        GValue away = fixture_tab_id_value(c.pid, c.doc_id);
        EXPECT_FALSE(drop_value(&away, far_right, away_y())) << c.what << ", away";
    }
    GValue number = G_VALUE_INIT;
    g_value_init(&number, G_TYPE_INT);
    // The number is the dragged tab's own doc_id, so the refusal is due to the value's type.
    g_value_set_int(&number, view->doc_id);
    EXPECT_FALSE(drop_value(&number, far_right, strip_y())) << "a bare number";
    EXPECT_FALSE(drop_value(nullptr, far_right, strip_y())) << "no value";

    EXPECT_EQ(order(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(spawned.empty());
    end(view, source);
}

TEST_F(TabDragOnTheWindow, ATearOffThatCannotStartKeepsTheTab)
{
    open_tabs({"a.pdf", "b.pdf"});
    spawn_works = false;
    DocView *view = tab(0);
    GtkDragSource *source = drag_source_of(view->tab_chip);
    begin(view);
    // The drop still counts as handled when the start fails; the failure shows in the error bar
    // instead.
    EXPECT_TRUE(drop(view, chip_mid_x(view), away_y()));
    // The start was really attempted, with the program, its two options and the path, which makes
    // four.
    EXPECT_EQ(spawned.size(), 4u);
    EXPECT_EQ(order(), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(gtk_widget_get_visible(app.error_bar));
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(app.error_label))),
              "Could not open a new window: no such program");
    end(view, source);
}

TEST_F(TabDragOnTheWindow, ClosingTheDraggedTabEndsTheDrag)
{
    open_tabs({"a.pdf", "b.pdf"});
    DocView *view = tab(0);
    // Takes a reference of its own, since closing the tab gives up the chip the source belongs to
    // and the source is still signalled after that.
    GtkDragSource *source = (GtkDragSource *)g_object_ref(drag_source_of(view->tab_chip));
    begin(view);
    motion(in_window(app.new_tab_button).origin.x + 2, strip_y());
    EXPECT_TRUE(gtk_widget_get_visible(app.drop_marker));
    app_close_tab(&app, view);
    EXPECT_EQ(tabdrag_state()->dragged, nullptr);
    EXPECT_FALSE(gtk_widget_get_visible(app.drop_marker));
    EXPECT_EQ(tabdrag_state()->marker_tick, 0u);
    /* The drag's end still comes, from the chip's source, which the drag
     * keeps: it touches nothing. */
    end(nullptr, source);
    g_object_unref(source);
    EXPECT_EQ(order(), std::vector<std::string>{"b.pdf"});
    // The late end must not fold or otherwise touch the remaining tab, whose slot stays at its
    // full width.
    EXPECT_EQ(tab_slot_get_fraction(TAB_SLOT(tab(0)->tab_slot)), 1);
}

} // namespace

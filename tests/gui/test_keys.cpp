/* The main window's keys as a user presses them, through XTest on the real
 * window in-process with the real worker: Ctrl+F always puts the typing in
 * the search entry, and Ctrl+Tab and Ctrl+Shift+Tab switch tabs, round from
 * the last to the first, wherever the focus is. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "canvas/docview.h"
#include "fixtures.h"
#include "shell/app.h"
#include "shell/bars.h"
/* After gtest and GTK: Xlib's macros (None, Bool ...) would break them. */
#include "gui/gui_support.h"

#include <X11/keysym.h>

namespace {

class KeysOnTheMainWindow : public MainWindowTest {
protected:
    /* Three documents in tabs, the last one current. */
    void open_three(const std::string &prefix)
    {
        for (int i = 0; i < 3; i++) {
            std::string name = prefix + "-" + std::to_string(i + 1) + ".pdf";
            ASSERT_NE(open(fixture_pdf(name, 2)), nullptr) << name << " did not open";
        }
        ASSERT_EQ(app.tabs->len, 3u);
        ASSERT_EQ(current(), 2);
    }
    int current() { return app.notebook ? gtk_notebook_get_current_page(app.notebook) : -1; }
    GtkWidget *focus() { return gtk_root_get_focus(GTK_ROOT(app.window)); }
    bool focus_in(GtkWidget *widget)
    {
        GtkWidget *f = focus();
        return f && widget && (f == widget || gtk_widget_is_ancestor(f, widget));
    }
    std::string entry_text()
    {
        return app.search_entry ? gtk_editable_get_text(GTK_EDITABLE(app.search_entry)) : "";
    }
    /* A click on the current tab's page, which takes the focus. */
    void click_page()
    {
        DocView *view = app_current_view(&app);
        ASSERT_NE(view, nullptr);
        x_click_widget(view->canvas);
        ASSERT_TRUE(pump_until([&] { return focus_in(view->canvas); }, 5))
            << "the page did not take the focus";
    }
    void type(const std::vector<unsigned long> &keys)
    {
        for (unsigned long key : keys) {
            x_press_key(key);
            pump_for(0.05);
        }
    }
};

/* Ctrl+F with the find bar already open takes the focus back from the page,
 * with the entry's text selected: what is typed next replaces it and never
 * reaches the page's single-letter keys ("a" closes the other tabs, "t" all
 * of them). */
TEST_F(KeysOnTheMainWindow, CtrlFAlwaysPutsTheTypingInTheSearchEntry)
{
    ASSERT_NO_FATAL_FAILURE(open_three("keys-find"));
    ASSERT_NO_FATAL_FAILURE(click_page());
    x_press_chord({XK_Control_L, XK_f});
    ASSERT_TRUE(pump_until([&] { return focus_in(app.search_entry); }, 5))
        << "the first Ctrl+F left the focus elsewhere";
    type({XK_a, XK_b});
    ASSERT_TRUE(pump_until([&] { return entry_text() == "ab"; }, 5)) << entry_text();
    x_press_key(XK_Return);
    pump_for(0.3);

    ASSERT_NO_FATAL_FAILURE(click_page());
    ASSERT_EQ(app_current_bar_mode(&app), BAR_SEARCH) << "the click closed the find bar";
    x_press_chord({XK_Control_L, XK_f});
    EXPECT_TRUE(pump_until([&] { return focus_in(app.search_entry); }, 5))
        << "Ctrl+F with the bar open left the focus on the page";
    type({XK_a, XK_t});
    EXPECT_TRUE(pump_until([&] { return entry_text() == "at"; }, 5))
        << "the entry reads \"" << entry_text() << "\"";
    pump_for(0.3);
    EXPECT_EQ(app.tabs->len, 3u) << "the typed letters reached the page's keys";
}

/* Ctrl+Tab goes to the next tab and from the last to the first, and
 * Ctrl+Shift+Tab back, with the focus on the page, in the search entry or in
 * the tab strip: GTK's own focus movement never takes the keys first. */
TEST_F(KeysOnTheMainWindow, CtrlTabSwitchesTabsWhereverTheFocusIs)
{
    ASSERT_NO_FATAL_FAILURE(open_three("keys-switch"));
    struct Place {
        const char *name;
        std::function<void()> focus_it;
    } places[] = {
        {"the page", [&] { click_page(); }},
        {"the search entry",
         [&] {
             click_page();
             x_press_chord({XK_Control_L, XK_f});
             ASSERT_TRUE(pump_until([&] { return focus_in(app.search_entry); }, 5));
         }},
        {"a tab chip",
         [&] {
             click_page();
             DocView *view = app_current_view(&app);
             ASSERT_TRUE(gtk_widget_child_focus(view->tab_chip, GTK_DIR_TAB_FORWARD));
             ASSERT_TRUE(pump_until([&] { return focus_in(view->tab_chip); }, 5));
         }},
    };
    for (const Place &place : places) {
        SCOPED_TRACE(place.name);
        ASSERT_NO_FATAL_FAILURE(place.focus_it());
        int from = current();
        x_press_chord({XK_Control_L, XK_Tab});
        int next = (from + 1) % 3;
        EXPECT_TRUE(pump_until([&] { return current() == next; }, 5))
            << "Ctrl+Tab went from " << from << " to " << current();
        ASSERT_NO_FATAL_FAILURE(place.focus_it());
        from = current();
        x_press_chord({XK_Control_L, XK_Shift_L, XK_Tab});
        int previous = (from + 2) % 3;
        EXPECT_TRUE(pump_until([&] { return current() == previous; }, 5))
            << "Ctrl+Shift+Tab went from " << from << " to " << current();
    }
    /* From the last tab round to the first. */
    gtk_notebook_set_current_page(app.notebook, 2);
    ASSERT_NO_FATAL_FAILURE(click_page());
    x_press_chord({XK_Control_L, XK_Tab});
    EXPECT_TRUE(pump_until([&] { return current() == 0; }, 5)) << "at " << current();
    EXPECT_EQ(app.tabs->len, 3u);
}

} // namespace

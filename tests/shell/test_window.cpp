/* The main window's logic without a display: the bar-mode state machine over
 * a small fake, the sensitivity table, the slide curve and steps, the default
 * size, the scroll offset kept while the bars box changes, and what a pointer
 * move does to the fullscreen status bar; with one, the menus' commands. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/docview.h"
#include "shell/app.h"
#include "shell/bars.h"
#include "shell/commands.h"
#include "shell/menus.h"
#include "shell/window.h"
#include "worker/doc_kind.h"

namespace {

/* ---- the bar-mode state machine over a fake window ---- */

std::vector<std::string> events;
// The tab the fake machine sees as current, read through fake_current_view. SetUp points it back
// at the fixture's pdf before a test runs; nullptr plays the window without a tab.
DocView *fake_current = nullptr;

std::string row_name(AppWindow *, const BarSpec *row)
{
    // Two rows exist in the fake table, so whatever is not search is taken as protect.
    return row->mode == BAR_SEARCH ? "search" : "protect";
}

gboolean fake_search_available(AppWindow *, DocView *view)
{
    // The view is null when no tab is current, hence the first test. Kind and page count are left
    // out, so an EPUB or a document without pages counts as searchable here, unlike under the real
    // search row.
    return view && view->loaded;
}
gboolean fake_protect_available(AppWindow *, DocView *view)
{
    return view && view->loaded && view->doc_kind == DOC_KIND_PDF;
}
// Records nothing, so the expected event lists say nothing about when the machine calls a row's
// refresh.
void fake_refresh(AppWindow *) {}
void fake_search_open(AppWindow *) { events.push_back("open search"); }
void fake_search_close(AppWindow *) { events.push_back("close search"); }
void fake_protect_open(AppWindow *) { events.push_back("open protect"); }
void fake_protect_close(AppWindow *) { events.push_back("close protect"); }

// The order matters: a refresh is expected to report the search row before the protect row, and
// the event lists are compared in order.
const BarSpec fake_rows[2] = {
    {BAR_SEARCH, "Cerca", 0, 0, fake_search_available, fake_refresh, fake_search_open,
     fake_search_close},
    {BAR_PROTECT, "Proteggi", 0, 0, fake_protect_available, fake_refresh, fake_protect_open,
     fake_protect_close},
};

DocView *fake_current_view(AppWindow *) { return fake_current; }

/* One event per row: "search s1 a0 bar-" = sensitive, not active, bar left
 * alone ("bar1" shown, "bar0" hidden). */
void fake_apply(AppWindow *app, const BarSpec *row, gboolean sensitive, gboolean active,
                int32_t show_bar)
{
    // A negative show_bar is the third state, "leave the bar as it is", and must not be confused
    // with 0, which hides it.
    std::string bar = show_bar < 0 ? "-" : std::to_string(show_bar);
    // A gboolean is an int, so these print as "0" or "1" just as long as the machine passes exact
    // FALSE and TRUE; another nonzero value would break the string comparison.
    events.push_back(row_name(app, row) + " s" + std::to_string(sensitive) + " a" +
                     std::to_string(active) + " bar" + bar);
}

void fake_slide(AppWindow *) { events.push_back("slide"); }

// The 2 is the length of fake_rows and has to change with it.
const BarMachine fake_machine = {fake_rows, 2, fake_current_view, fake_apply, fake_slide};

// Four tabs for the availability rules: a loaded PDF with pages, a loaded EPUB, a PDF still
// loading and a loaded PDF without pages. GoogleTest builds a new fixture for each test, so the
// tabs and the window start zeroed and no bar mode carries over.
class BarModes : public ::testing::Test {
public:
    AppWindow app{};
    DocView pdf{}, epub{}, loading{}, empty{};
    void SetUp() override
    {
        // The log is a global that outlives the fixture; without this, a test would also see the
        // events of the one before.
        events.clear();
        pdf.loaded = 1;
        pdf.doc_kind = DOC_KIND_PDF;
        pdf.page_count = 3;
        epub.loaded = 1;
        epub.doc_kind = DOC_KIND_EPUB;
        epub.page_count = 2;
        // The kind is known but loaded stays 0, so a rule that looked at the kind alone would be
        // caught.
        loading.doc_kind = DOC_KIND_PDF;
        empty.loaded = 1;
        empty.doc_kind = DOC_KIND_PDF;
        fake_current = &pdf;
    }
    using Events = std::vector<std::string>;
};

// The values index the steps array in the test body, so both must keep the same order.
enum class BarStep { open, toggle, close, refresh };

/* One step on the current tab, from a mode set on it directly or opened
 * through the machine (whose events are then dropped); then the tab's mode
 * and the events of the step. */
struct BarCase {
    const char *name;
    // A pointer to member, because the table is built before any fixture exists; the test binds it
    // to its own object with this->*.
    DocView BarModes::*tab;
    int32_t set_mode, opened_mode; /* -1: none */
    BarStep step;
    // The mode passed to the step. A refresh takes none, and its rows put 0 here.
    int32_t mode;
    BarMode expect_mode;
    std::vector<std::string> events;
};

// BarModes already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class BarModeSteps : public BarModes, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarModeSteps, ModeAndEventsAfterTheStep)
{
    const BarCase &c = GetParam();
    DocView &tab = this->*c.tab;
    fake_current = &tab;
    // Writing the field directly reaches states that opening would refuse, such as the search mode
    // on a tab that is not loaded, or the mode 7 that no row has.
    if (c.set_mode >= 0)
        tab.bar_mode = (BarMode)c.set_mode;
    if (c.opened_mode >= 0) {
        bar_machine_open(&fake_machine, &app, c.opened_mode);
        events.clear();
    }
    // Indexed by BarStep. The captureless lambda gives the refresh, which has no mode argument,
    // the same signature as the other three.
    void (*const steps[])(const BarMachine *, AppWindow *, int32_t) = {
        bar_machine_open, bar_machine_toggle, bar_machine_close,
        [](const BarMachine *m, AppWindow *a, int32_t) { bar_machine_refresh(m, a); }};
    steps[(int)c.step](&fake_machine, &app, c.mode);
    EXPECT_EQ(tab.bar_mode, c.expect_mode);
    EXPECT_EQ(events, c.events);
}

// Where a refresh happens, it gives one event per row and then "slide"; a close step comes before
// it and an open step after it. With a mode active the rows get bar1 or bar0. With none active
// both get "bar-", so the closing bar stays visible while the box slides away. For example,
// toggling protect while search is open gives close search, search bar0, protect bar1, slide, open
// protect.
const BarCase BAR_CASES[] = {
    {"OpeningABarSetsTheModeRefreshesThenRunsItsOpen", &BarModes::pdf, -1, -1, BarStep::open,
     BAR_SEARCH, BAR_SEARCH, {"search s1 a1 bar1", "protect s1 a0 bar0", "slide", "open search"}},
    {"TheProtectBarOnAnEpubTabOnlyRefreshes", &BarModes::epub, -1, -1, BarStep::open,
     BAR_PROTECT, BAR_NONE, {"search s1 a0 bar-", "protect s0 a0 bar-", "slide"}},
    /* One refresh, with a mode still active: the box stays shown. */
    {"TheOtherToggleSwitchesBarsWithoutASlideOutBetween", &BarModes::pdf, -1, BAR_SEARCH,
     BarStep::toggle, BAR_PROTECT, BAR_PROTECT,
     {"close search", "search s1 a0 bar0", "protect s1 a1 bar1", "slide", "open protect"}},
    {"TheActiveToggleClosesItsBarAndLeavesTheBarsToTheSlide", &BarModes::pdf, -1, BAR_PROTECT,
     BarStep::toggle, BAR_PROTECT, BAR_NONE,
     {"close protect", "search s1 a0 bar-", "protect s1 a0 bar-", "slide"}},
    {"ATabThatIsNoLongerLoadedLosesItsModeAtTheNextRefresh", &BarModes::loading, BAR_SEARCH, -1,
     BarStep::refresh, 0, BAR_NONE,
     {"close search", "search s0 a0 bar-", "protect s0 a0 bar-", "slide"}},
    {"AnUnknownModeIsResetWithoutAClose", &BarModes::pdf, 7, -1, BarStep::refresh, 0, BAR_NONE,
     {"search s1 a0 bar-", "protect s1 a0 bar-", "slide"}},
    {"OpeningAnUnknownModeDoesNothing", &BarModes::pdf, -1, -1, BarStep::open, 7, BAR_NONE, {}},
    /* The find bar's open step takes the focus back to its entry. */
    {"OpeningTheOpenBarRefreshesAndRunsItsOpenAgain", &BarModes::pdf, -1, BAR_SEARCH,
     BarStep::open, BAR_SEARCH, BAR_SEARCH,
     {"search s1 a1 bar1", "protect s1 a0 bar0", "slide", "open search"}},
    {"ClosingABarThatIsNotOpenOnlyRefreshes", &BarModes::pdf, -1, BAR_SEARCH, BarStep::close,
     BAR_PROTECT, BAR_SEARCH, {"search s1 a1 bar1", "protect s1 a0 bar0", "slide"}},
};

// The case name becomes the last part of the test's name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Steps, BarModeSteps, ::testing::ValuesIn(BAR_CASES),
                         [](const ::testing::TestParamInfo<BarCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(BarModes, WhileQuittingModesChangeWithoutARefresh)
{
    // Both steps still change the mode and run the row's own open and close, but no row is applied
    // and no slide starts.
    app.quitting = 1;
    bar_machine_open(&fake_machine, &app, BAR_SEARCH);
    bar_machine_close(&fake_machine, &app, BAR_SEARCH);
    EXPECT_EQ(pdf.bar_mode, BAR_NONE);
    EXPECT_EQ(events, (Events{"open search", "close search"}));
}

TEST_F(BarModes, WithoutATabNothingIsAvailableAndTheTogglesGoInsensitive)
{
    // The machine has to cope with a null view in all three calls. The toggle finds nothing to
    // open and falls back to a plain refresh, which turns both rows insensitive.
    fake_current = nullptr;
    EXPECT_EQ(bar_machine_current_mode(&fake_machine, &app), BAR_NONE);
    EXPECT_FALSE(bar_machine_available(&fake_machine, &app, BAR_SEARCH));
    bar_machine_toggle(&fake_machine, &app, BAR_SEARCH);
    EXPECT_EQ(events, (Events{"search s0 a0 bar-", "protect s0 a0 bar-", "slide"}));
}

/* The real rows: search needs a loaded document of a searchable kind with
 * pages, protection a loaded PDF. */
TEST_F(BarModes, TheApplicationRowsAvailability)
{
    // The cases below use the indexes 0 and 1, so a reordered table stops the test here instead of
    // giving misleading failures.
    ASSERT_EQ(bar_specs[0].mode, BAR_SEARCH);
    ASSERT_EQ(bar_specs[1].mode, BAR_PROTECT);
    // The EPUB's search value is asked of doc_kind_supports, so the test follows the capability
    // table. The document without pages tells the rows apart: there is nothing to search, yet it
    // can be protected.
    struct Case {
        DocView *view;
        gboolean search, protect;
    } cases[] = {{nullptr, FALSE, FALSE}, {&loading, FALSE, FALSE}, {&pdf, TRUE, TRUE},
                 {&epub, (gboolean)doc_kind_supports(DOC_KIND_EPUB, DOC_CAP_SEARCH), FALSE},
                 {&empty, FALSE, TRUE}};
    for (const Case &c : cases) {
        EXPECT_EQ(bar_specs[0].available(&app, c.view), c.search);
        EXPECT_EQ(bar_specs[1].available(&app, c.view), c.protect);
    }
    EXPECT_STREQ(bar_mode_name(BAR_NONE), "nessuna");
    EXPECT_STREQ(bar_mode_name(BAR_SEARCH), "Cerca");
    EXPECT_STREQ(bar_mode_name(BAR_PROTECT), "Proteggi");
}

/* ---- the sensitivity table ---- */

const SensitivityRow *row_for(size_t field)
{
    // Rows are found by the byte offset of their widget's field in AppWindow, so no widget has to
    // exist. A field without a row gives nullptr, which the caller asserts against.
    for (size_t i = 0; i < app_sensitivity_row_count; i++)
        if (app_sensitivity_rows[i].field == field)
            return &app_sensitivity_rows[i];
    return nullptr;
}

// Sorts the table's fields into three groups by rule, then checks each group against five views. A
// new row in the table must also be added to one of the lists here.
TEST(Sensitivity, EveryTabCommandFollowsTheLoadedDocumentAndPdfOnlyOnesItsKind)
{
#define F(name) offsetof(AppWindow, name)
    const size_t when_loaded[] = {
        F(menu_continuous),   F(menu_dual),        F(menu_close_tab),  F(menu_print),
        F(menu_move_window),  F(menu_open_folder), F(menu_save_as),    F(menu_rotate_left),
        F(menu_rotate_right), F(menu_properties),  F(page_entry),      F(page_count_label),
        F(toolbar_box)};
    const size_t when_pdf[] = {F(menu_optimize), F(menu_pdf_source)};
    /* what leads from page to page or to a place on a page, and the zoom of
     * pages */
    const size_t with_pages[] = {F(prev_page_button), F(next_page_button), F(outline_toggle),
                                 F(zoom_out_button),  F(zoom_in_button),   F(fit_width_button),
                                 F(fit_page_button),  F(zoom_label)};
#undef F
    // 13 + 2 + 8 = 23 rows. Together with the lookups below, which fail on a missing field, this
    // also catches a row that the lists do not name.
    EXPECT_EQ(app_sensitivity_row_count,
              G_N_ELEMENTS(when_loaded) + G_N_ELEMENTS(when_pdf) + G_N_ELEMENTS(with_pages));

    DocView loading{}, pdf{}, epub{}, empty{};
    // Kind and page count are both set while loaded is 0, so the PDF and page rules must test
    // loaded too.
    loading.doc_kind = DOC_KIND_PDF;
    loading.page_count = 3;
    pdf.loaded = 1;
    pdf.doc_kind = DOC_KIND_PDF;
    pdf.page_count = 3;
    epub.loaded = 1;
    epub.doc_kind = DOC_KIND_EPUB;
    epub.page_count = 2;
    empty.loaded = 1;
    empty.doc_kind = DOC_KIND_PDF;
    struct Case {
        const DocView *view;
        gboolean loaded, pdf, pages;
    } cases[] = {{nullptr, FALSE, FALSE, FALSE},
                 {&loading, FALSE, FALSE, FALSE},
                 {&pdf, TRUE, TRUE, TRUE},
                 {&epub, TRUE, FALSE, TRUE},
                 {&empty, TRUE, TRUE, FALSE}};
    for (const Case &c : cases) {
        // ASSERT_NE returns from the lambda alone: a missing row ends its own group, and the other
        // groups and views are still checked.
        auto expect_rows = [&](const size_t *fields, size_t count, gboolean holds) {
            for (size_t i = 0; i < count; i++) {
                const SensitivityRow *row = row_for(fields[i]);
                ASSERT_NE(row, nullptr) << "field at offset " << fields[i];
                EXPECT_EQ(sensitivity_rule_holds(row->rule, c.view), holds);
            }
        };
        expect_rows(when_loaded, std::size(when_loaded), c.loaded);
        expect_rows(when_pdf, std::size(when_pdf), c.pdf);
        expect_rows(with_pages, std::size(with_pages), c.pages);
    }
}

/* ---- slides ---- */

TEST(Slide, TheCurveEasesOutFromZeroToOne)
{
    EXPECT_NEAR(value_anim_ease(0), 0, 1e-6);
    EXPECT_NEAR(value_anim_ease(1), 1, 1e-6);
    // The curve is fast at first: a tenth of the time covers about 16% of the way, and half of it
    // about 88%.
    EXPECT_NEAR(value_anim_ease(0.1), 0.15625, 1e-4);
    EXPECT_NEAR(value_anim_ease(0.5), 0.87783, 1e-4);
    // Samples the curve at 100 points to show that it never steps back, which would make a bar
    // jerk during its slide.
    double last = 0;
    for (int i = 1; i <= 100; i++) {
        double y = value_anim_ease(i / 100.0);
        EXPECT_GE(y, last) << "at " << i;
        last = y;
    }
}

TEST(Slide, StepsRunFromTheStartTimeAndEndOnTheTarget)
{
    ValueAnim anim = {0, 0, 0, 0};
    // The result tells whether more frames are needed; FALSE lets the caller stop.
    EXPECT_FALSE(value_anim_step(&anim, 1000)) << "already at its target";

    value_anim_start(&anim, 1, 1000000);
    EXPECT_EQ(anim.from, 0);
    // The time is 1000 µs before the start. Progress must be held at 0, as a negative one would
    // move the value away from its target, and the animation must go on.
    EXPECT_TRUE(value_anim_step(&anim, 999000)) << "a frame before the start";
    EXPECT_NEAR(anim.current, 0, 1e-9);
    EXPECT_TRUE(value_anim_step(&anim, 1000000 + VALUE_ANIM_US / 2));
    EXPECT_NEAR(anim.current, 0.87783, 1e-4);
    EXPECT_FALSE(value_anim_step(&anim, 1000000 + VALUE_ANIM_US));
    // Compared exactly, unlike the values on the way: the last step has to land on the target
    // itself, with no rounding left over from the curve.
    EXPECT_EQ(anim.current, 1);

    /* Reversed half way: it runs back from where it was. */
    anim = {0.5, 0, 1, 0};
    // Starting again takes the current 0.5 as the new origin, so nothing jumps. Half the time
    // later the value is 0.5 - 0.5 * 0.87783, about 0.061.
    value_anim_start(&anim, 0, 0);
    EXPECT_TRUE(value_anim_step(&anim, VALUE_ANIM_US / 2));
    EXPECT_NEAR(anim.current, 0.5 * (1 - 0.87783), 1e-4);
}

TEST(Slide, BarsComeFromAboveAndTheStatusBarFromBelow)
{
    EXPECT_EQ(slide_top_y(0, 40), -40);
    EXPECT_EQ(slide_top_y(1, 40), 0);
    // Half of 41 is 20.5 px still hidden; the result is -21, so the fraction is not simply cut off
    // to -20.
    EXPECT_EQ(slide_top_y(0.5, 41), -21);
    // Measured from the top of a 700 px area: hidden, the bar starts just past the lower edge;
    // shown, it starts at 700 - 30 = 670.
    EXPECT_EQ(slide_bottom_y(0, 30, 700), 700);
    EXPECT_EQ(slide_bottom_y(1, 30, 700), 670);
}

TEST(Window, DefaultSizeFromTheFirstMonitor)
{
    int w, h;
    // Without a monitor a fixed size is used.
    window_default_size_for(nullptr, &w, &h);
    EXPECT_EQ(w, 900);
    EXPECT_EQ(h, 1000);
    GdkRectangle monitor = {0, 0, 1920, 1080};
    window_default_size_for(&monitor, &w, &h);
    // Half the monitor's width and 85% of its height: 1920 / 2 = 960 and 1080 * 0.85 = 918. On the
    // second monitor 767 * 0.85 = 651.95 gives 651, so fractions are dropped.
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 918);
    monitor = {0, 0, 1366, 767};
    window_default_size_for(&monitor, &w, &h);
    EXPECT_EQ(w, 683);
    EXPECT_EQ(h, 651);
}

TEST(Window, TheDocumentStaysPutWhenTheBarsBoxOpensOrCloses)
{
    struct Case {
        double value, upper, page, delta, want_value, want_upper;
    } cases[] = {
        {100, 1000, 500, 40, 140, 1040}, /* opening: everything moves down */
        {100, 1040, 500, -40, 60, 1000}, /* closing */
        {10, 1040, 500, -40, 0, 1000},   /* closing at the top clamps to 0 */
        {0, 300, 500, -40, 0, 260},      /* shorter than the view */
        {540, 1040, 500, 40, 580, 1080},
    };
    // The offset is limited by the new upper value, not the old one. In the last case the view is
    // at the very end, 1040 - 500 = 540; the limit grows to 1080 - 500 = 580, so the full 40 px
    // shift fits.
    for (const Case &c : cases) {
        double value, upper;
        findbar_offset_adjust(c.value, c.upper, c.page, c.delta, &value, &upper);
        EXPECT_DOUBLE_EQ(value, c.want_value) << c.value << " " << c.delta;
        EXPECT_DOUBLE_EQ(upper, c.want_upper);
    }
}

// The window is 1000 px high, so the 12 px zone starts at 988, inclusive. While the bar is shown,
// the zone is the larger of its height and 12: from 970 for a 30 px bar, still from 988 for a 4 px
// one. While it is hidden its height plays no part, so 987 does nothing.
TEST(Window, PointerAtTheBottomOfAFullscreenWindow)
{
    struct Case {
        double y;
        int bar_height;
        gboolean shown;
        StatusPointerAction want;
    } cases[] = {
        {990, 30, FALSE, STATUS_POINTER_REVEAL},      /* bottom 12 px */
        {988, 30, FALSE, STATUS_POINTER_REVEAL},
        {987, 30, FALSE, STATUS_POINTER_NOTHING},
        {975, 30, TRUE, STATUS_POINTER_KEEP},          /* over the bar */
        {969, 30, TRUE, STATUS_POINTER_START_TIMER},   /* above it */
        {989, 4, TRUE, STATUS_POINTER_KEEP},           /* a thin bar keeps 12 px */
        {987, 4, TRUE, STATUS_POINTER_START_TIMER},
    };
    for (const Case &c : cases)
        EXPECT_EQ(status_pointer_action(c.y, 1000, c.bar_height, c.shown), c.want)
            << "y " << c.y << " shown " << c.shown;
}

TEST(Menus, AcceleratorHintsAreEscapedMarkup)
{
    // Label and shortcut both end up inside Pango markup, so a raw "<" or "&" in either would make
    // it invalid. The returned string belongs to the caller.
    g_autofree char *markup = menu_item_markup("Save & <Close>", "Ctrl+<");
    EXPECT_STREQ(markup, "Save &amp; &lt;Close&gt; <span alpha=\"55%\" size=\"smaller\">"
                         "(Ctrl+&lt;)</span>");
}

// Walks the widget tree depth first, parents before children, and copies the "command" data of the
// widgets that carry it. Rows nested inside boxes are found as well.
void collect_commands(GtkWidget *widget, std::vector<std::string> &commands)
{
    if (const char *command = (const char *)g_object_get_data(G_OBJECT(widget), "command"))
        commands.push_back(command);
    for (GtkWidget *child = gtk_widget_get_first_child(widget); child;
         child = gtk_widget_get_next_sibling(child))
        collect_commands(child, commands);
}

/* Every button of the File menu and the main menu activates a command of the
 * window's table: a misspelt name would leave its row doing nothing. */
TEST(Menus, EveryRowNamesAWindowCommand)
{
    // Building the menus needs a display, so without one the test is skipped, not failed.
    if (!gtk_init_check() || !gdk_display_get_default())
        GTEST_SKIP() << "no display for GTK";
    AppWindow app{};
    GtkWidget *buttons[] = {app_build_file_menu(&app), app_build_hamburger_menu(&app)};
    std::vector<std::string> commands;
    for (GtkWidget *button : buttons) {
        // New widgets have a floating reference and these get no parent, so the test takes
        // ownership here and releases it at the end.
        g_object_ref_sink(button);
        collect_commands(GTK_WIDGET(gtk_menu_button_get_popover(GTK_MENU_BUTTON(button))),
                         commands);
    }
    // The count also guards the loop below, which would pass without checking anything if the walk
    // found no commands.
    EXPECT_EQ(commands.size(), 20u) << "5 File rows, Print, Fullscreen and 13 main rows";
    for (const std::string &command : commands)
        EXPECT_TRUE(commands_known(command.c_str())) << command;
    for (GtkWidget *button : buttons)
        g_object_unref(button);
}

} // namespace

/* The tab strip of the real program, seen from outside: whatever brings a
 * tab forward (the tabs of the command line, a file handed to the running
 * window, a narrower window), its chip shows whole in the strip. */
#include <gtest/gtest.h>
#include <glib.h>

#include <cstdio>

#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
/* After gtest: Xlib's macros (None, Bool ...) would break its headers. */
#include "gui/gui_support.h"

namespace {

std::string title_showing(const std::string &name)
{
    return name + " - Quorvelline [v0.3.11 qelt]";
}

/* Rows of the title bar the strip's chips lie in. */
constexpr int BAND = 48;
/* The shortest run of one colour that counts as a chip's background: the
 * crowded chips' titles are shortened, not their backgrounds. */
constexpr int MIN_RUN = 24;

/* The longest run of colour c in row y: its first and last column, false
 * when there is none as long as MIN_RUN. */
bool longest_run(const Shot &shot, int y, unsigned long c, int *first, int *last)
{
    int best = 0;
    for (int x = 0; x < shot.width;) {
        int end = x;
        while (end < shot.width && shot.at(end, y) == c)
            end++;
        if (end - x > best) {
            best = end - x;
            *first = x;
            *last = end - 1;
        }
        x = end > x ? end : x + 1;
    }
    return best >= MIN_RUN;
}

/* What a shot of the window shows of the current tab's chip. */
struct ChipSeen {
    bool found = false; /* some of it is in view */
    bool whole = false; /* with its rounded corners at both ends */
    std::string what;   /* for a failure */
};

/* The current chip is the one with a background of its own: the colour not
 * the title bar's, nor near white, that fills the most rows of the band with
 * long runs (the page's white, the scrollbar's few rows and the buttons' frames
 * left out). A chip whole in view has rounded corners: its top row is shorter
 * at both ends than its middle; a chip cut by the strip's edge has a straight
 * side there. */
ChipSeen current_chip(const Shot &shot)
{
    ChipSeen seen;
    if (shot.width < 100 || shot.height < BAND)
        return seen;
    std::map<unsigned long, int> rows_of;
    for (int y = 0; y < BAND; y++) {
        std::map<unsigned long, int> run_here;
        for (int x = 0; x < shot.width;) {
            unsigned long c = shot.at(x, y);
            int end = x;
            while (end < shot.width && shot.at(end, y) == c)
                end++;
            if (end - x >= MIN_RUN)
                run_here[c] = 1;
            x = end;
        }
        for (auto &[c, one] : run_here)
            rows_of[c] += one;
    }
    unsigned long title_bar = shot.at(0, 0);
    unsigned long chip = 0;
    int most = 0;
    for (auto &[c, rows] : rows_of) {
        int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
        if (c == title_bar || (r >= 0xf0 && g >= 0xf0 && b >= 0xf0))
            continue;
        if (rows > most) {
            most = rows;
            chip = c;
        }
    }
    /* A chip is some 30 rows tall: a sliver still has them. */
    if (most < 12) {
        seen.what = "no current chip in view";
        return seen;
    }
    seen.found = true;
    int top = 0, first = 0, last = 0;
    while (top < BAND && !longest_run(shot, top, chip, &first, &last))
        top++;
    int mid_first = 0, mid_last = 0;
    /* Its middle, above the title's letters. */
    if (!longest_run(shot, top + 4, chip, &mid_first, &mid_last)) {
        seen.what = "the current chip has no middle row";
        return seen;
    }
    seen.whole = first >= mid_first + 2 && last <= mid_last - 2;
    char text[160];
    snprintf(text, sizeof text,
             "current chip from x %d to %d; its top row from %d to %d (%d rows of colour %06lx)",
             mid_first, mid_last, first, last, most, chip);
    seen.what = text;
    return seen;
}

/* Polls shots of the window for up to 10 s until the current chip shows whole
 * in two shots 300 ms apart (the strip settled, not passing by). */
ChipSeen wait_whole_chip(Window w)
{
    ChipSeen seen;
    int whole_in_a_row = 0;
    for (int i = 0; i < 100 && whole_in_a_row < 2; i++) {
        g_usleep(i ? 300000 : 0);
        seen = current_chip(x_screenshot(w, false));
        whole_in_a_row = seen.whole ? whole_in_a_row + 1 : 0;
    }
    return seen;
}

/* Resizes the window (there is no window manager to ask) and waits up to
 * 10 s for its shots to have the new width. */
void resize_and_wait(Window w, int width, int height)
{
    XResizeWindow(x_display(), w, width, height);
    XFlush(x_display());
    for (int i = 0; i < 200 && x_screenshot(w, false).width != width; i++)
        g_usleep(50000);
}

class TabStripProgram : public XTestProgramTest {};

/* Six documents on the command line, the last one current; in a wider
 * window, six more, one at a time from a second launch, handed to the running
 * window (the strip overflowing on the way); the window made narrower than at
 * first: each time the current chip comes whole into view, close button
 * included. The pointer stays on the
 * page: a chip under it would change colour. */
TEST_F(TabStripProgram, TheCurrentChipShowsWholeAfterOpensAndAResize)
{
    const std::vector<std::string> names = {
        "strip-alpha-report.pdf",  "strip-bravo-summary.pdf", "strip-charlie-notes.pdf",
        "strip-delta-chapter.pdf", "strip-echo-appendix.pdf", "strip-foxtrot-index.pdf"};
    ProgramSetup setup;
    for (const auto &name : names)
        setup.args.push_back(fixture_pdf(name, 1));
    setup.config = "config-strip";
    setup.unset = {"ZUZODEZUR_CSD"};
    setup.terminate_first = true;
    Program first(setup);
    ASSERT_EQ(first.spawn_error, "");
    Window w = first.wait_window(60, 200);
    ASSERT_NE(w, 0u) << "no window appeared";
    ASSERT_EQ(x_wait_title(w, title_showing(names.back()), 1200), title_showing(names.back()));
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(x_display(), w, &attrs));
    XRaiseWindow(x_display(), w);
    x_move_pointer(w, attrs.width / 2, attrs.height * 2 / 3);

    ChipSeen seen = wait_whole_chip(w);
    EXPECT_TRUE(seen.whole) << "six documents at start-up: " << seen.what;

    /* Wide enough for all six, then one more document at a time from a
     * second launch until the strip has to scroll, and on. */
    const int wider = DisplayWidth(x_display(), DefaultScreen(x_display())) - 80;
    resize_and_wait(w, wider, attrs.height);
    for (int k = 0; k < 6; k++) {
        const std::string added = "strip-handed-" + std::to_string(k) + ".pdf";
        ProgramSetup again;
        again.args = {fixture_pdf(added, 1)};
        again.config = setup.config;
        again.unset = setup.unset;
        Program second(again);
        ASSERT_TRUE(second.wait_exit(30)) << "the second launch kept running";
        ASSERT_EQ(x_wait_title(w, title_showing(added), 1200), title_showing(added))
            << "the running window did not show the file";
        seen = wait_whole_chip(w);
        EXPECT_TRUE(seen.whole) << "document " << 7 + k << " handed to the running window: "
                                << seen.what;
    }

    const int narrower = attrs.width * 3 / 4;
    resize_and_wait(w, narrower, attrs.height);
    seen = wait_whole_chip(w);
    EXPECT_TRUE(seen.whole) << "the window " << narrower << " pixels wide: " << seen.what;
}

} // namespace

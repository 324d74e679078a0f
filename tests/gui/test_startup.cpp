/* The real program under a virtual X display and its own session bus: it
 * starts, shows its window, hands files to a running instance, runs as a
 * separate instance on request, and exits cleanly when its window closes. */
#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_docs.h"
#include "fixtures_sig_pdf.h"
/* After gtest: Xlib's macros (None, Bool ...) would break its headers. */
#include "gui/gui_support.h"

namespace {

/* The program as a user starts it, with the given arguments. */
ProgramSetup launch(const std::vector<std::string> &args)
{
    ProgramSetup setup;
    setup.args = args;
    return setup;
}

/* The main window's title while it shows the named document. */
std::string title_showing(const std::string &name)
{
    return name + " - Quorvelline [v0.3.11 qelt]";
}

double seconds_since(gint64 start)
{
    return (double)(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
}

/* Whether the middle of the window is white: a page drawn there, not its
 * grey placeholder. */
bool page_drawn_in_middle(Window w)
{
    Shot shot = x_screenshot(w, false);
    if (shot.width < 200 || shot.height < 200)
        return false;
    int white = 0, dark = 0;
    const int x = shot.width / 2, y = shot.height / 2;
    shot.count(x - 40, y - 40, x + 40, y + 40, &white, &dark);
    return white + dark > 80 * 80 * 9 / 10;
}

/* Closes the window and expects the program to end within 3 s. */
void expect_quick_exit(Program &p, Window w)
{
    gint64 start = g_get_monotonic_time();
    x_request_close(w);
    ASSERT_TRUE(p.wait_exit(40)) << "the program did not exit after its window closed";
    double took = seconds_since(start);
    EXPECT_TRUE(p.exited_cleanly()) << "status " << p.status;
    EXPECT_LT(took, 3.0);
    printf("[ figures  ] the program ended %.3f s after its window closed\n", took);
}

class Gui : public ProgramTest {
protected:
    void close_and_expect_clean_exit(Program &p, Window w)
    {
        x_request_close(w);
        ASSERT_TRUE(p.wait_exit(20)) << "the program did not exit after its window closed";
        EXPECT_TRUE(p.exited_cleanly()) << "status " << p.status;
    }
};

TEST_F(Gui, StartsWithADocumentAndExitsWhenTheWindowCloses)
{
    Program p(launch({fixture_pdf("gui-one.pdf", 2), "--goto-dest=#page=2"}));
    Window w = p.wait_window(30);
    ASSERT_NE(w, 0u) << "no window appeared";
    /* The title names the document once its open has been applied. */
    const std::string expected = title_showing("gui-one.pdf");
    EXPECT_EQ(x_wait_title(w, expected, 200), expected);
    close_and_expect_clean_exit(p, w);
}

TEST_F(Gui, SecondLaunchHandsItsFilesToTheRunningInstance)
{
    Program first(launch({}));
    Window w = first.wait_window(30);
    ASSERT_NE(w, 0u);
    Program second(launch({fixture_pdf("gui-two.pdf", 1)}));
    ASSERT_TRUE(second.wait_exit(20)) << "the second launch kept running";
    EXPECT_TRUE(second.exited_cleanly());
    /* The second launch ends once it has sent the file, not once the first
     * has opened it. The window closes only after it shows the document:
     * a close that came first would end the window, and the file, arriving
     * after it, would open in a new one. */
    const std::string expected = title_showing("gui-two.pdf");
    EXPECT_EQ(x_wait_title(w, expected, 200), expected)
        << "the running instance's window did not show the file";
    EXPECT_TRUE(first.running());
    close_and_expect_clean_exit(first, w);
}

TEST_F(Gui, NewInstanceRunsBesideTheFirst)
{
    Program first(launch({}));
    Window w1 = first.wait_window(30);
    ASSERT_NE(w1, 0u);
    Program second(launch({"--new-instance", "--detached-tab", fixture_pdf("gui-three.pdf", 1)}));
    Window w2 = second.wait_window(30);
    ASSERT_NE(w2, 0u) << "the separate instance showed no window";
    EXPECT_NE(w1, w2);
    close_and_expect_clean_exit(second, w2);
    EXPECT_TRUE(first.running());
    close_and_expect_clean_exit(first, w1);
}

} // namespace

TEST_F(Gui, ASlowPageHoldsUpNeitherAnotherDocumentNorTheQuit)
{
    Program p(launch({fixture_doc_slow_page_pdf(), fixture_pdf("gui-quick.pdf", 1)}));
    Window w = p.wait_window(30);
    ASSERT_NE(w, 0u) << "no window appeared";
    /* Both documents are in tabs, the second one current, while the first
     * one's page is being drawn. */
    const std::string expected = title_showing("gui-quick.pdf");
    EXPECT_EQ(x_wait_title(w, expected, 200), expected);
    /* The program ends without waiting for the page. */
    gint64 start = g_get_monotonic_time();
    x_request_close(w);
    ASSERT_TRUE(p.wait_exit(20)) << "the program did not exit after its window closed";
    double took = (double)(g_get_monotonic_time() - start) / G_USEC_PER_SEC;
    EXPECT_TRUE(p.exited_cleanly()) << "status " << p.status;
    EXPECT_LT(took, 5.0);
    printf("[ figures  ] the program ended %.3f s after its window closed\n", took);
}

/* A page whose image decodes 4 GiB of zeros inside one engine call, which
 * nothing stops, is being drawn: a document opened meanwhile in another tab
 * (handed over by a second launch) shows its page, and the program ends soon
 * after its window closes. */
TEST_F(Gui, APageStuckInOneEngineCallHoldsUpNeitherAnotherTabNorTheQuit)
{
    Program p(launch({fixture_doc_zero_image_pdf(4)}));
    Window w = p.wait_window(30);
    ASSERT_NE(w, 0u) << "no window appeared";
    g_usleep(300 * 1000); /* well into the image */
    gint64 start = g_get_monotonic_time();
    Program second(launch({fixture_pdf("gui-quick.pdf", 1)}));
    EXPECT_TRUE(second.wait_exit(20)) << "the second launch kept running";
    bool drawn = false;
    while (!(drawn = page_drawn_in_middle(w)) && seconds_since(start) < 20)
        g_usleep(50 * 1000);
    double took = seconds_since(start);
    EXPECT_TRUE(drawn) << "the other tab's page was not drawn";
    EXPECT_EQ(x_window_title(w), title_showing("gui-quick.pdf"));
    EXPECT_LT(took, 2.0);
    printf("[ figures  ] the other tab's first page %.3f s after its launch\n", took);
    expect_quick_exit(p, w);
}

/* Closing the window while a large book is still opening and a signed
 * document's signatures are checked: the program ends soon, and a launch
 * right after the window is gone gets a window of its own. */
TEST_F(Gui, ALaunchRightAfterAQuitDuringAnOpenAndASignatureCheckGetsItsWindow)
{
    const std::string signed_pdf =
        sigpdf_prepare_signed("gui-signed.pdf", test_pki().signer).path;
    Program first(launch({signed_pdf, fixture_doc_big_epub()}));
    Window w = first.wait_window(30);
    ASSERT_NE(w, 0u) << "no window appeared";
    x_request_close(w);
    gint64 start = g_get_monotonic_time();
    while (first.running() && x_window_of(first.pid) != 0 && seconds_since(start) < 20)
        g_usleep(10 * 1000);
    Program second(launch({fixture_pdf("gui-after.pdf", 1)}));
    /* The first ends while the second starts. */
    double ended = -1;
    Window w2 = 0;
    while ((!w2 || ended < 0) && second.running() && seconds_since(start) < 40) {
        if (ended < 0 && !first.running())
            ended = seconds_since(start);
        w2 = w2 ? w2 : x_window_of(second.pid);
        g_usleep(10 * 1000);
    }
    EXPECT_NE(w2, 0u) << "the launch after the quit showed no window";
    ASSERT_GE(ended, 0) << "the program did not exit after its window closed";
    EXPECT_TRUE(first.exited_cleanly()) << "status " << first.status;
    EXPECT_LT(ended, 3.0);
    printf("[ figures  ] the program ended %.3f s after its window closed\n", ended);
    if (w2)
        expect_quick_exit(second, w2);
}

/* The real program under a virtual X display and its own session bus: it
 * starts, shows its window, hands files to a running instance, runs as a
 * separate instance on request, and exits cleanly when its window closes. */
#include <gtest/gtest.h>
#include <glib.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "fixtures_docs.h"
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

/* Tabs without a display: the window title, the loading text, the texts of
 * the unsaved-changes prompts, the tab menu's status text, and the waiting of
 * tab closes and window closes for their saves. */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "shell/tab_menu.h"
#include "shell/tabs.h"

namespace {

TEST(TabTexts, WindowTitleNamesTheBaseNameOfTheCurrentTab)
{
    // The base name is what follows the last slash, extension included. A NULL path and an empty
    // one give the same title, with no " - " in front of the program name.
    struct Case {
        const char *path;
        const char *expected;
    } cases[] = {
        {"/home/u/report.final.pdf", "report.final.pdf - Quorvelline [v9 x]"},
        {"relative.epub", "relative.epub - Quorvelline [v9 x]"},
        /* "\\" is an ordinary character of a file name here. */
        {"/tmp/a\\b.pdf", "a\\b.pdf - Quorvelline [v9 x]"},
        {"", "Quorvelline [v9 x]"},
        {NULL, "Quorvelline [v9 x]"},
    };
    for (const Case &c : cases) {
        char *title = tabs_window_title(c.path, "v9 x");
        EXPECT_STREQ(title, c.expected) << (c.path ? c.path : "(null)");
        // The title is returned as a GLib allocation that the caller owns, so each round of the
        // loop frees its own.
        g_free(title);
    }
}

TEST(TabTexts, LoadingTextHasAPercentSignAndTheBatchPosition)
{
    // The batch prefix appears only for a total above 1. The position is done + 1, held to the
    // total: 2 of 3 done gives "3 of 3", and 3 of 3 done would give 4 but stays at 3.
    struct Case {
        int32_t total, done;
        const char *expected;
    } cases[] = {
        {0, 0, "Loading 0%"},
        {1, 0, "Loading 0%"},
        {3, 0, "Opening PDF 1 of 3 - Loading 0%"},
        {3, 2, "Opening PDF 3 of 3 - Loading 0%"},
        {3, 3, "Opening PDF 3 of 3 - Loading 0%"}, /* never beyond the total */
    };
    for (const Case &c : cases) {
        char buf[128];
        tabs_loading_text(buf, sizeof buf, c.total, c.done);
        EXPECT_STREQ(buf, c.expected) << c.total << " " << c.done;
    }
}

TEST(TabTexts, StatusTextOfTheTabMenu)
{
    char buf[128];
    // The size comes in bytes and is shown in whole units of 1048576: 3545728 bytes are about 3.38
    // of them and read as "3 MB". The bytes c2 b7 are the UTF-8 form of the middle dot.
    tabmenu_status_text(buf, sizeof buf, 3 * 1048576 + 400000, 2, 5);
    EXPECT_STREQ(buf, "3 MB memory \xc2\xb7 2/5 pages rendered");
    tabmenu_status_text(buf, sizeof buf, 0, 0, 0);
    EXPECT_STREQ(buf, "0 MB memory \xc2\xb7 0/0 pages rendered");
}

/* ---- prompts ---- */

const char *const kWatermark = "Saving writes the watermark permanently into the page content. "
                               "After that it can no longer be edited or removed.";

TEST(ClosePrompts, TabPromptNamesTheFileAndWarnsOfAWatermark)
{
    ClosePrompt prompt = {};
    close_prompt_for_tab(&prompt, "/docs/<b>a&b.pdf", 0);
    /* The name is plain text: nothing of it is read as markup. */
    EXPECT_STREQ(prompt.message, "Save changes to \"<b>a&b.pdf\"?");
    EXPECT_EQ(prompt.detail, nullptr);
    EXPECT_STREQ(prompt.accept, "Save");
    // Each filled prompt is cleared before the struct is filled again. Clearing also sets detail
    // back to NULL, so a warning from one prompt cannot show up in the next.
    close_prompt_clear(&prompt);

    close_prompt_for_tab(&prompt, "/docs/w.pdf", 1);
    EXPECT_STREQ(prompt.detail, kWatermark);
    close_prompt_clear(&prompt);
    EXPECT_EQ(prompt.detail, nullptr);
}

TEST(ClosePrompts, WindowPromptForOneOrSeveralDocuments)
{
    const char *one[] = {"/a/only.pdf"};
    ClosePrompt prompt = {};
    // A single document is named in the message itself, so detail stays free for the watermark
    // warning alone.
    close_prompt_for_window(&prompt, one, 1, 0);
    EXPECT_STREQ(prompt.message, "Save changes to \"only.pdf\" before closing?");
    EXPECT_EQ(prompt.detail, nullptr);
    EXPECT_STREQ(prompt.accept, "Save");
    close_prompt_clear(&prompt);

    close_prompt_for_window(&prompt, one, 1, 1);
    EXPECT_STREQ(prompt.detail, kWatermark); /* no blank lines before it */
    close_prompt_clear(&prompt);

    const char *two[] = {"/a/first.pdf", "/b/second.epub"};
    // From two documents on, the message gives only their count. The base names move to detail,
    // one per line with no newline after the last, and the button says "Save all".
    close_prompt_for_window(&prompt, two, 2, 0);
    EXPECT_STREQ(prompt.message, "2 documents have unsaved changes");
    EXPECT_STREQ(prompt.detail, "first.pdf\nsecond.epub");
    EXPECT_STREQ(prompt.accept, "Save all");
    close_prompt_clear(&prompt);

    close_prompt_for_window(&prompt, two, 2, 1);
    // Here the list comes first, and an empty line sets the warning apart from it.
    EXPECT_EQ(std::string(prompt.detail), std::string("first.pdf\nsecond.epub\n\n") + kWatermark);
    close_prompt_clear(&prompt);
}

TEST(ClosePrompts, ALongNameIsCutAtACharacterBoundary)
{
    /* 300 two-byte characters: the message buffer of 512 bytes cannot hold
     * them all, and the cut must not split one. */
    std::string name = "/d/";
    for (int i = 0; i < 300; i++)
        name += "\xc3\xa9";
    ClosePrompt prompt = {};
    close_prompt_for_tab(&prompt, name.c_str(), 0);
    size_t len = strlen(prompt.message);
    // At most 511 bytes fit beside the terminator. The 17 bytes of the opening text and 600 bytes
    // of name exceed that, so the closing quote is lost too. The lower bound of 510 lets the cut
    // give up one byte at most, which is all that a two-byte character can require.
    EXPECT_LT(len, sizeof prompt.message);
    EXPECT_GE(len, sizeof prompt.message - 2);
    EXPECT_TRUE(g_utf8_validate(prompt.message, -1, NULL));
    EXPECT_EQ(strncmp(prompt.message, "Save changes to \"", 17), 0);
    close_prompt_clear(&prompt);
}

/* ---- waiting for saves ---- */

class Wait : public ::testing::Test {
protected:
    // Each test runs on a fixture object of its own, so no hold carries over from one test to the
    // next.
    CloseWait wait{};
    void SetUp() override { close_wait_init(&wait); }
    void TearDown() override { close_wait_clear(&wait); }
};

TEST_F(Wait, ATabClosesOnlyWhenItsSaveSucceeds)
{
    close_wait_hold_tab(&wait, 7);
    // Holding the same tab twice counts as one wait: the single failed result below leaves nothing
    // held.
    close_wait_hold_tab(&wait, 7);
    EXPECT_FALSE(close_wait_idle(&wait));
    /* Another document's result changes nothing. */
    EXPECT_EQ(close_wait_on_save(&wait, 8, TRUE), CLOSE_WAIT_NOTHING);
    /* A failure keeps the tab and ends the wait: the user decides again. */
    EXPECT_EQ(close_wait_on_save(&wait, 7, FALSE), CLOSE_WAIT_NOTHING);
    EXPECT_TRUE(close_wait_idle(&wait));
    // A success that arrives after the wait has ended must not close the tab; only a new hold, as
    // below, makes a result count again.
    EXPECT_EQ(close_wait_on_save(&wait, 7, TRUE), CLOSE_WAIT_NOTHING);

    close_wait_hold_tab(&wait, 7);
    EXPECT_EQ(close_wait_on_save(&wait, 7, TRUE), CLOSE_WAIT_CLOSE_TAB);
    EXPECT_TRUE(close_wait_idle(&wait));
}

TEST_F(Wait, TheWindowGoesOnOnceEverySaveSucceeded)
{
    const int32_t ids[] = {1, 2};
    close_wait_hold_window(&wait, ids, 2, 1);
    EXPECT_TRUE(close_wait_window_held(&wait));
    EXPECT_EQ(wait.window_quit, 1);
    // Results may come in any order. Document 1 is still outstanding here, so the window stays
    // held.
    EXPECT_EQ(close_wait_on_save(&wait, 2, TRUE), CLOSE_WAIT_NOTHING);
    // The answer is a set of bits: the last success finishes the window, and the quit flag given
    // with the hold adds the quit bit.
    EXPECT_EQ(close_wait_on_save(&wait, 1, TRUE), CLOSE_WAIT_FINISH_WINDOW | CLOSE_WAIT_QUIT);
    EXPECT_TRUE(close_wait_idle(&wait));
}

TEST_F(Wait, OneFailedSaveReleasesTheHeldWindow)
{
    const int32_t ids[] = {1, 2, 3};
    close_wait_hold_window(&wait, ids, 3, 0);
    EXPECT_EQ(close_wait_on_save(&wait, 1, TRUE), CLOSE_WAIT_NOTHING);
    // The first failure ends the whole wait at once, although document 3 has not reported yet.
    EXPECT_EQ(close_wait_on_save(&wait, 2, FALSE), CLOSE_WAIT_WINDOW_FAILED);
    EXPECT_FALSE(close_wait_window_held(&wait));
    /* The last save's later success no longer closes anything. */
    EXPECT_EQ(close_wait_on_save(&wait, 3, TRUE), CLOSE_WAIT_NOTHING);
    EXPECT_TRUE(close_wait_idle(&wait));
}

TEST_F(Wait, ATabClosedMeanwhileNoLongerHoldsTheWindow)
{
    const int32_t ids[] = {4, 5};
    close_wait_hold_window(&wait, ids, 2, 0);
    // Tab 5 is now held twice over, for itself and for the window. Its closing below must drop
    // both holds, or the wait would never become idle.
    close_wait_hold_tab(&wait, 5);
    EXPECT_EQ(close_wait_on_tab_closed(&wait, 4), CLOSE_WAIT_NOTHING);
    // The last document the window waited for is gone, so the window goes on. There is no
    // close-tab bit, as the tab has already closed, and a repeated report yields nothing.
    EXPECT_EQ(close_wait_on_tab_closed(&wait, 5), CLOSE_WAIT_FINISH_WINDOW);
    EXPECT_EQ(close_wait_on_tab_closed(&wait, 5), CLOSE_WAIT_NOTHING);
    EXPECT_TRUE(close_wait_idle(&wait));
}

TEST_F(Wait, ATabAndTheWindowWaitingForTheSameSave)
{
    const int32_t ids[] = {6};
    close_wait_hold_tab(&wait, 6);
    close_wait_hold_window(&wait, ids, 1, 0);
    // One result settles both holds, so a caller has to test the bits separately rather than
    // compare the answer with a single value.
    EXPECT_EQ(close_wait_on_save(&wait, 6, TRUE),
              CLOSE_WAIT_CLOSE_TAB | CLOSE_WAIT_FINISH_WINDOW);

    close_wait_hold_tab(&wait, 6);
    close_wait_hold_window(&wait, ids, 1, 0);
    // A failure is reported for the window only. The tab's hold ends without a bit of its own, and
    // the tab stays open.
    EXPECT_EQ(close_wait_on_save(&wait, 6, FALSE), CLOSE_WAIT_WINDOW_FAILED);
    EXPECT_TRUE(close_wait_idle(&wait));
}

TEST_F(Wait, HoldingTheWindowForNoSaveHoldsNothing)
{
    // With no save outstanding, no later result could release the window, so an empty list must
    // not hold it, even with the quit flag set.
    close_wait_hold_window(&wait, NULL, 0, 1);
    EXPECT_FALSE(close_wait_window_held(&wait));
    EXPECT_TRUE(close_wait_idle(&wait));
}

} // namespace

/* The protect bar's logic without a display: the words of a file name that
 * weaken a password, the strength label and rating, the suggested name of a
 * copy, texts capped at a character boundary, where the worker's answer to
 * an owner password leads, the SET_PASSWORD request a chosen file sends, and
 * the one answer of a prompt that cannot be shown. */
#include <gtest/gtest.h>
#include <glib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fixtures_app.h"
#include "shell/app.h"
#include "shell/protect.h"
#include "worker/requests.h"

namespace {

// Copies a null-terminated list into a vector for comparing. A null list gives an empty vector, so
// tests that care about the difference check for null first.
std::vector<std::string> words_of(char **list)
{
    std::vector<std::string> words;
    for (char **w = list; w && *w; w++)
        words.push_back(*w);
    return words;
}

// The last extension goes first, then spaces, dots, dashes, underscores, commas and brackets part
// the words. In "a b-cd_efg (v2) [xy],z" just "efg" has three characters.
TEST(ProtectUserDict, TheWordsOfTheFileNameLongerThanTwoCharacters)
{
    struct Case {
        const char *path;
        std::vector<std::string> words;
    } cases[] = {
        {"/docs/quarterly-budget_report.final.pdf", {"quarterly", "budget", "report", "final"}},
        {"/docs/a b-cd_efg (v2) [xy],z.pdf", {"efg"}},
        /* a leading dot starts no extension */
        {"/home/me/.hidden", {"hidden"}},
        {"/home/me/.hidden.pdf", {"hidden"}},
        {"/docs/noextension", {"noextension"}},
        {"plain.pdf", {"plain"}},
        /* counted in characters: "çà" is two, "été" three (five bytes) */
        {"/docs/été-çà-ñoño.pdf", {"été", "ñoño"}},
        {"/docs/ab.pdf", {}},
    };
    for (const Case &c : cases) {
        g_auto(GStrv) dict = protect_user_dict(c.path);
        // A name without a long enough word gives an empty list. Null is kept for a missing path.
        ASSERT_NE(dict, nullptr) << c.path;
        EXPECT_EQ(words_of(dict), c.words) << c.path;
    }
    EXPECT_EQ(protect_user_dict(nullptr), nullptr);
}

// The lower bound of a rating belongs to it: 28 is weak, 36 fair, 60 strong and 128 very strong.
// Negative bits are shown as 0.
TEST(ProtectStrength, TheLabelAndRatingAtTheBoundaries)
{
    struct Case {
        double bits;
        const char *label;
    } cases[] = {
        {-3, "Strength: 0 bits (very weak)"},
        {0, "Strength: 0 bits (very weak)"},
        /* shown rounded, rated by the exact value */
        {27.9, "Strength: 28 bits (very weak)"},
        {28, "Strength: 28 bits (weak)"},
        {35.999, "Strength: 36 bits (weak)"},
        {36, "Strength: 36 bits (fair)"},
        {60, "Strength: 60 bits (strong)"},
        {127.9, "Strength: 128 bits (strong)"},
        {128, "Strength: 128 bits (very strong)"},
        {250, "Strength: 250 bits (very strong)"},
    };
    for (const Case &c : cases) {
        // The size constant must hold the longest label with its closing zero.
        char text[PROTECT_STRENGTH_TEXT_SIZE];
        protect_strength_text(text, sizeof text, c.bits);
        EXPECT_STREQ(text, c.label) << c.bits;
    }
}

// Compares ratings and not bits, so small changes in the estimate do not break the test as long as
// a password stays in its band.
TEST(ProtectStrength, PasswordsRateAsExpected)
{
    struct Case {
        const char *password;
        const char *rating;
    } cases[] = {
        {"password", "very weak"},
        {"qwerty123", "very weak"},
        {"Tr0ub4dor&3", "fair"},
        {"xq7!Lm2#vR9pB4$w", "strong"},
    };
    // An empty password and a missing one both count as 0 bits, and the word list may be null as
    // well.
    EXPECT_EQ(protect_password_bits("", nullptr), 0);
    EXPECT_EQ(protect_password_bits(nullptr, nullptr), 0);
    for (const Case &c : cases)
        EXPECT_STREQ(protect_strength_rating(protect_password_bits(c.password, nullptr)),
                     c.rating)
            << c.password;
}

/* The words of the file name are what an onlooker guesses first. */
TEST(ProtectStrength, FileNameWordsRateLowerThanUnrelatedCharacters)
{
    g_auto(GStrv) dict = protect_user_dict("/docs/zorblat-quinmerx.pdf");
    const char *const *words = (const char *const *)dict;
    // The two words of the name joined, 7 + 8 = 15 letters. The unrelated password has 15 letters
    // too, so length does not explain the difference.
    double from_name = protect_password_bits("zorblatquinmerx", words);
    double unrelated = protect_password_bits("kdiwnqpzmvbtrye", words);
    EXPECT_LT(from_name, unrelated);
    // The same password without the list must rate higher, which shows that the words passed in
    // lower the result.
    EXPECT_LT(from_name, protect_password_bits("zorblatquinmerx", nullptr));
    EXPECT_STREQ(protect_strength_rating(from_name), "very weak");
}

// The text about restrictions needs both a restricted document and no password asked for. Once a
// password was asked for, the protected text wins, and a document that is not encrypted has no
// text.
TEST(ProtectStatus, RestrictionsOfADocumentThatOpensWithoutAPassword)
{
    struct Case {
        bool encrypted, restricted, asked;
        const char *text;
    } cases[] = {
        {false, false, false, ""},
        {true, true, false, "Document with restrictions set by its owner"},
        {true, true, true, "Document protected by password"},
        {true, false, true, "Document protected by password"},
        {true, false, false, "Document protected by password"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(protect_status_text(c.encrypted, c.restricted, c.asked), c.text)
            << c.encrypted << c.restricted << c.asked;
}

// Only the last dot counts, so archive.tar.gz keeps .tar before the suffix. The check for a suffix
// already there looks at the end of the part before that dot: rich-protected.v2 ends in v2, so it
// gets another one.
TEST(ProtectNames, TheSuffixGoesBeforeTheLastDot)
{
    struct Case {
        const char *path;
        const char *suffix;
        const char *name;
    } cases[] = {
        {"/a/b/report.pdf", "-protected", "report-protected.pdf"},
        {"/a/b/report.v2.final.pdf", "-protected", "report.v2.final-protected.pdf"},
        {"/a/archive.tar.gz", "-unprotected", "archive.tar-unprotected.gz"},
        {"/a/README", "-protected", "README-protected"},
        {"name.pdf", "-unprotected", "name-unprotected.pdf"},
        /* a name that carries the suffix already keeps it once */
        {"/a/rich-protected.pdf", "-protected", "rich-protected.pdf"},
        {"/a/README-protected", "-protected", "README-protected"},
        {"/a/rich-protected.v2.pdf", "-protected", "rich-protected.v2-protected.pdf"},
    };
    for (const Case &c : cases) {
        g_autofree char *name = protect_suggested_name(c.path, c.suffix);
        EXPECT_STREQ(name, c.name) << c.path;
    }
}

/* A long name of two-byte characters: the cut never splits one. */
TEST(ProtectNames, LongNamesAreCutAtACharacterBoundary)
{
    std::string long_name = "/docs/";
    // 300 characters of two bytes make 600 bytes, well over both limits checked below.
    for (int i = 0; i < 300; i++)
        long_name += "é";
    long_name += ".pdf";

    g_autofree char *name = protect_suggested_name(long_name.c_str(), "-protected");
    EXPECT_LE(strlen(name), 511u);
    // One byte less than the limit is allowed, because a limit of 511 can fall in the middle of a
    // two-byte character.
    EXPECT_GE(strlen(name), 510u);
    EXPECT_TRUE(g_utf8_validate(name, -1, nullptr));

    char title[PWDLG_TITLE_SIZE];
    pwdlg_title(title, sizeof title, long_name.c_str());
    EXPECT_LE(strlen(title), 255u);
    // The words before the name take 20 bytes. Of the 235 left, 117 characters fill 234, which
    // makes 254.
    EXPECT_GE(strlen(title), 254u);
    EXPECT_TRUE(g_utf8_validate(title, -1, nullptr));
    EXPECT_TRUE(g_str_has_prefix(title, "Password required - éé"));

    pwdlg_title(title, sizeof title, "/docs/locked.pdf");
    EXPECT_STREQ(title, "Password required - locked.pdf");
    pwdlg_title(title, sizeof title, nullptr);
    EXPECT_STREQ(title, "Password required - document");
}

/* A shortened title keeps its words and the start and end of the file name,
 * whole characters only. */
TEST(ProtectNames, ShortenedTitlesCutTheFileNameInItsMiddle)
{
    struct Case {
        const char *path;
        // Counts the characters of the name alone, with the ellipsis among them. For 16, 8 from
        // the start, the ellipsis and 7 from the end remain; the start gets the odd one. A name of
        // exactly the limit stays whole, as locked.pdf does at 10.
        size_t max_name_chars;
        const char *title;
    } cases[] = {
        {"/d/quarterly-report-protected.pdf", 16, "Password required - quarterl…ted.pdf"},
        {"/d/quarterly-report-protected.pdf", 15, "Password required - quarter…ted.pdf"},
        {"/d/locked.pdf", 10, "Password required - locked.pdf"},
        {"/d/locked.pdf", 9, "Password required - lock….pdf"},
        {"/d/ééééééééééé.pdf", 8, "Password required - éééé…pdf"},
        {nullptr, 3, "Password required - d…t"},
    };
    char title[PWDLG_TITLE_SIZE];
    for (const Case &c : cases) {
        // Without a path the word "document" is shortened by the same rule, down to "d…t" for 3.
        pwdlg_title(title, sizeof title, c.path, c.max_name_chars);
        EXPECT_STREQ(title, c.title) << (c.path ? c.path : "(none)") << " " << c.max_name_chars;
    }
}

/* Only a matching owner password leads on, to the step that was asked for. */
TEST(ProtectOwnerCheck, TheAnswerDecidesTheNextStep)
{
    using enum OwnerCheckNext;
    struct Case {
        // Decided in this order: a closed view drops the answer, then an error fails, then a wrong
        // password asks again. The step matters only after a match.
        bool view_open, failed, matched;
        ProtectStep step;
        OwnerCheckNext next;
    } cases[] = {
        {true, false, true, ProtectStep::CHANGE, NEW_PASSWORD},
        {true, false, true, ProtectStep::REMOVE, SAVE_UNPROTECTED},
        {true, false, false, ProtectStep::CHANGE, ASK_AGAIN},
        {true, false, false, ProtectStep::REMOVE, ASK_AGAIN},
        /* an answer with an error never leads on, whatever it says */
        {true, true, true, ProtectStep::CHANGE, FAIL},
        {true, true, false, ProtectStep::REMOVE, FAIL},
        {false, false, true, ProtectStep::CHANGE, DROP},
        {false, true, false, ProtectStep::REMOVE, DROP},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message, since the comparison alone would not tell which one
        // it was.
        SCOPED_TRACE(testing::Message() << c.view_open << c.failed << c.matched
                                        << (int)c.step);
        EXPECT_EQ(protect_owner_check_next(c.view_open, c.failed, c.matched, c.step), c.next);
    }
}

/* ---- what the dialogs hand on, on a record without widgets ---- */

class ProtectRequests : public ::testing::Test {
protected:
    // Requests end up in this record's queue. No worker reads it, so the tests see just what was
    // sent.
    AppWindow app{};
    void SetUp() override { fixture_app_init(&app, 800); }
    void TearDown() override { fixture_app_free(&app); }

    // Empties the queue and hands its requests to the caller, who has to free them.
    std::vector<WorkerRequest *> take()
    {
        std::vector<WorkerRequest *> out;
        while (WorkerRequest *r = (WorkerRequest *)g_async_queue_try_pop(app.request_queue))
            out.push_back(r);
        return out;
    }
};

TEST_F(ProtectRequests, AChosenFileSendsTheNewAndTheOwnerPassword)
{
    struct Case {
        // An empty new password is passed on as an empty text and must not turn into null.
        const char *new_password;
        const char *owner_password; /* nullptr: none */
    } cases[] = {
        {"s3cret", nullptr},
        {"", nullptr},
        {"n3w", "owner-secret"},
        {"", "owner-secret"},
    };
    for (const Case &c : cases) {
        // The save takes over both copies, so the test does not free them. g_strdup() of null is
        // null, which keeps a missing owner password missing.
        ProtectSave *save = protect_save_new(&app, 7, g_strdup(c.new_password),
                                             g_strdup(c.owner_password));
        // Ends the save as well as sending the request, so the pointer is not used after this
        // call.
        protect_save_done(save, "/tmp/out/copy.pdf");
        std::vector<WorkerRequest *> queued = take();
        // ASSERT, because the next line reads the first entry.
        ASSERT_EQ(queued.size(), 1u);
        WorkerRequest *r = queued[0];
        EXPECT_EQ(r->kind, SET_PASSWORD);
        EXPECT_EQ(r->doc_id, 7);
        EXPECT_STREQ(r->target_path, "/tmp/out/copy.pdf");
        EXPECT_STREQ(r->new_password, c.new_password);
        // EXPECT_STREQ takes two nulls as equal but tells null from an empty text.
        EXPECT_STREQ(r->password, c.owner_password);
        worker_request_free(r);
    }
}

TEST_F(ProtectRequests, ACancelledSaveDialogSendsNothing)
{
    // A null path and an empty one both count as cancelled. The save is still passed to
    // protect_save_done(), which is where it ends.
    protect_save_done(protect_save_new(&app, 3, g_strdup("pw"), g_strdup("owner")), nullptr);
    protect_save_done(protect_save_new(&app, 3, g_strdup("pw"), nullptr), "");
    EXPECT_TRUE(take().empty());
}

/* Without a main window to ask in, the prompt still answers, once, with no. */
TEST_F(ProtectRequests, APromptWithoutAWindowAnswersNoOnce)
{
    struct Answers {
        int count = 0;
        bool got_text = false;
    } answers;
    // The lambda captures nothing, so that it can serve as a plain callback, and it reaches the
    // counters through the data pointer. They live on the stack, so the answer has to come before
    // this test returns.
    pwprompt_show(
        &app, "/docs/locked.pdf", 0,
        [](AppWindow *, const char *text, gpointer data) {
            Answers *a = (Answers *)data;
            a->count++;
            // Stays true once any call has brought a text, even if a later one brings null.
            a->got_text = a->got_text || text;
        },
        &answers);
    EXPECT_EQ(answers.count, 1);
    EXPECT_FALSE(answers.got_text);
}

} // namespace

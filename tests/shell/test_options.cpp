/* The command-line options read before the toolkit starts. */
#include <gtest/gtest.h>
#include <vector>

#include "shell/app.h"

// Feeds small argument lists to the option parser and compares the flags and destination it fills
// in, then checks the fixed version texts and the rule for a display without OpenGL. The tables
// hold near misses beside the real options, since a longer name or an added value must not switch
// a flag on.
TEST(Options, Table)
{
    struct Case {
        std::vector<const char *> args;
        int new_instance, detached;
        const char *dest;
    } cases[] = {
        {{}, 0, 0, nullptr},
        {{"a.pdf", "--new-instance"}, 1, 0, nullptr},
        {{"--detached-tab", "a.pdf"}, 0, 1, nullptr},
        {{"--detached-tabs", "--detached-tab=1", "--new-instance2"}, 0, 0, nullptr},
        {{"--goto-dest="}, 0, 0, ""}, /* present but empty: main stores nothing */
        {{"--goto-dest=#page=2", "x.pdf", "--goto-dest=nameddest=intro"}, 0, 0, "nameddest=intro"},
        {{"--goto-dest"}, 0, 0, nullptr},
        {{"b.pdf", "--new-instance", "--detached-tab", "--goto-dest=p"}, 1, 1, "p"},
    };
    for (auto &c : cases) {
        // The first entry stands for the program name, as in main(), so the arguments under test
        // start at index 1.
        std::vector<char *> argv = {(char *)"zuzodezur"};
        for (const char *a : c.args)
            argv.push_back((char *)a);
        AppOptions options = {};
        app_parse_options((int)argv.size(), argv.data(), &options);
        EXPECT_EQ(options.new_instance, c.new_instance);
        EXPECT_EQ(options.detached_tab, c.detached);
        EXPECT_STREQ(options.goto_dest, c.dest);
        // The destination is the caller's to free. Where the option is repeated, the last one is
        // kept.
        g_free(options.goto_dest);
    }
}

TEST(Options, VersionTexts)
{
    EXPECT_STREQ(app_version_string(), "v0.3.11 qelt");
    EXPECT_STREQ(app_build_marker(), "quorvelline-build:0.3.11:qelt:end");
}

/* Only the cairo renderer, asked for without debug flags of the user's, lets
 * the display open without OpenGL. */
TEST(Options, DisplayWithoutGl)
{
    // nullptr means unset. An empty debug text counts as no flags, while an empty renderer is not
    // cairo.
    struct Case {
        const char *renderer, *debug;
        bool unneeded;
    } cases[] = {
        {"cairo", nullptr, true}, {"Cairo", "", true},   {"cairo", "events", false},
        {nullptr, nullptr, false}, {"gl", nullptr, false}, {"ngl", nullptr, false},
        {"", nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(app_display_gl_unneeded(c.renderer, c.debug), c.unneeded)
            << (c.renderer ? c.renderer : "(unset)") << " / " << (c.debug ? c.debug : "(unset)");
}

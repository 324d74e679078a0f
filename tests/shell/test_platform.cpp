/* The platform layer's rules: the stylesheet's swatch lines, window.ini,
 * the theme choice, base names and the small file helpers. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include <glib/gstdio.h>

#include "shell/app.h"
#include "shell/platform/platform.h"

/* ---- stylesheet ---- */

TEST(Styles, SwatchLinesFollowThePalette)
{
    g_autofree char *css = ui_css_text();
    // Sized by ANNOT_SWATCH_COUNT, so more lines than swatches would not compile, and a missing
    // line would leave a null entry for the loop below.
    const char *expected[ANNOT_SWATCH_COUNT] = {
        ".annot-swatch-0 { background-color: rgb(255,234,51); }\n",
        ".annot-swatch-1 { background-color: rgb(76,216,89); }\n",
        ".annot-swatch-2 { background-color: rgb(63,153,255); }\n",
        ".annot-swatch-3 { background-color: rgb(255,114,178); }\n",
        ".annot-swatch-4 { background-color: rgb(255,140,25); }\n",
        ".annot-swatch-5 { background-color: rgb(165,89,229); }\n",
        ".annot-swatch-6 { background-color: rgb(229,38,38); }\n",
        ".annot-swatch-7 { background-color: rgb(25,25,25); }\n",
    };
    // The search goes on from the end of the last match, so the lines must appear in palette order
    // and not just somewhere in the text.
    const char *tail = css;
    for (const char *line : expected) {
        const char *at = strstr(tail, line);
        // ASSERT stops here because the next step does arithmetic on the pointer, which a null
        // would break.
        ASSERT_NE(nullptr, at) << line;
        tail = at + strlen(line);
    }
    // After the last match nothing may follow. A rule added behind the swatch lines makes this
    // fail.
    EXPECT_STREQ("", tail) << "the swatch lines close the stylesheet";
}

// Handler for the provider's parsing-error signal. It reports the place and message of each error
// as a test failure and counts it through user_data, so one run shows every error and not just the
// first.
static void count_parsing_error(GtkCssProvider *, GtkCssSection *section, GError *error,
                                gpointer user_data)
{
    g_autofree char *where = gtk_css_section_to_string(section);
    ADD_FAILURE() << where << ": " << error->message;
    (*(int *)user_data)++;
}

TEST(Styles, StylesheetParsesWithoutErrors)
{
    g_autofree char *css = ui_css_text();
    GtkCssProvider *provider = gtk_css_provider_new();
    int errors = 0;
    // Connected before the load, because the signal is emitted while the text is parsed. A later
    // connection would miss the errors.
    g_signal_connect(provider, "parsing-error", G_CALLBACK(count_parsing_error), &errors);
    gtk_css_provider_load_from_data(provider, css, -1);
    EXPECT_EQ(0, errors);
    // Class names that must occur somewhere in the text. A renamed class still parses without
    // error, so the check above would not notice it.
    for (const char *cls : {".sig-trusted", ".sig-untrusted", ".sig-changed", ".sig-altered",
                            ".sig-unverifiable", ".annot-swatch.selected", ".tab-chip.selected",
                            ".error-text", ".menu-popover-item"})
        EXPECT_NE(nullptr, strstr(css, cls)) << cls;
    g_object_unref(provider);
}

/* ---- window.ini ---- */

TEST(Geometry, ReadRules)
{
    struct Case {
        const char *text;
        gboolean ok;
        // Left empty in the rows that fail, where it is not compared.
        WindowGeometry expected;
    } cases[] = {
        {"[Window]\nx=10\ny=20\nwidth=800\nheight=600\nmaximized=true\n", TRUE,
         {10, 20, 800, 600, 1}},
        // without maximized: size and position still restored
        {"[Window]\nx=-5\ny=0\nwidth=640\nheight=480\n", TRUE, {-5, 0, 640, 480, 0}},
        // a bad maximized reads false
        {"[Window]\nx=1\ny=2\nwidth=3\nheight=4\nmaximized=perhaps\n", TRUE, {1, 2, 3, 4, 0}},
        // a non-integer width restores nothing
        {"[Window]\nx=1\ny=2\nwidth=wide\nheight=4\n", FALSE, {}},
        {"[Window]\nx=1\ny=2\nwidth=3.5\nheight=4\n", FALSE, {}},
        {"[Window]\ny=2\nwidth=3\nheight=4\n", FALSE, {}},
        {"[Fenster]\nx=1\ny=2\nwidth=3\nheight=4\n", FALSE, {}},
        {"", FALSE, {}},
    };
    for (const Case &c : cases) {
        GKeyFile *file = g_key_file_new();
        ASSERT_TRUE(g_key_file_load_from_data(file, c.text, -1, G_KEY_FILE_NONE, NULL)) << c.text;
        // Starts from values that no row expects, so a field left unwritten on success shows up,
        // and so does a width written on failure.
        WindowGeometry got = {7, 7, 7, 7, 7};
        EXPECT_EQ(c.ok, window_geometry_read(file, &got)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.expected.x, got.x) << c.text;
            EXPECT_EQ(c.expected.y, got.y) << c.text;
            EXPECT_EQ(c.expected.width, got.width) << c.text;
            EXPECT_EQ(c.expected.height, got.height) << c.text;
            EXPECT_EQ(c.expected.maximized, got.maximized) << c.text;
        } else {
            EXPECT_EQ(7, got.width) << "nothing is applied on failure";
        }
        g_key_file_free(file);
    }
}

// Writing and reading must agree on the key names and the number format. The negative x and the
// set maximized flag are the values most easily lost on the way.
TEST(Geometry, WrittenFileReadsBack)
{
    WindowGeometry saved = {-20, 35, 1024, 700, 1};
    g_autofree char *data = window_geometry_to_data(&saved);
    GKeyFile *file = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_data(file, data, -1, G_KEY_FILE_NONE, NULL));
    WindowGeometry back = {};
    ASSERT_TRUE(window_geometry_read(file, &back));
    // Compares the structs as a whole, so a field added later is covered too, provided the struct
    // has no padding between its fields.
    EXPECT_EQ(0, memcmp(&saved, &back, sizeof saved));
    g_key_file_free(file);
}

// Whole multiples of 96 count, rounded down and never below 1: 191 / 96 gives 1, 250 / 96 gives 2,
// and a dpi of 0 still gives 1.
TEST(Geometry, ScaleForDpi)
{
    struct {
        int dpi, scale;
    } cases[] = {{96, 1}, {144, 1}, {191, 1}, {192, 2}, {250, 2}, {288, 3}, {0, 1}};
    for (auto c : cases)
        EXPECT_EQ(c.scale, window_geometry_scale_for_dpi(c.dpi)) << c.dpi;
}

// The size is cut to the room first, then the position is moved so that the window ends inside the
// area. With an 800 wide window in 1920, x becomes 1920 - 800 = 1120, and y becomes 1040 - 600 =
// 440.
TEST(Geometry, ClampRules)
{
    const GdkRectangle work = {0, 0, 1920, 1040};       // a task bar below
    const GdkRectangle second = {1920, 100, 1280, 1024}; // a monitor to the right
    struct Case {
        const char *what;
        GdkRectangle area;
        // The area and the position are in device pixels, while width and height are multiplied by
        // scale. At scale 2 a window 800 wide covers 1600, so x = 1000 moves back to 1920 - 1600 =
        // 320. The frame takes its share of the room: 1920 - 16 = 1904 and 1040 - 39 = 1001.
        int scale, frame_w, frame_h;
        WindowGeometry in, out;
    } cases[] = {
        {"fits as it is", work, 1, 0, 0, {100, 50, 800, 600, 0}, {100, 50, 800, 600, 0}},
        {"larger than the work area shrinks", work, 1, 0, 0, {0, 0, 3000, 2000, 0},
         {0, 0, 1920, 1040, 0}},
        {"frame counted", work, 1, 16, 39, {0, 0, 3000, 2000, 0}, {0, 0, 1904, 1001, 0}},
        {"past the right and bottom edges moves back", work, 1, 0, 0,
         {1500, 900, 800, 600, 0}, {1120, 440, 800, 600, 0}},
        {"left of and above the area moves in", work, 1, 0, 0, {-300, -50, 800, 600, 0},
         {0, 0, 800, 600, 0}},
        {"scale 2 halves the room", work, 2, 0, 0, {0, 0, 1200, 600, 0},
         {0, 0, 960, 520, 0}},
        {"scale 2 outer size", work, 2, 0, 0, {1000, 0, 800, 400, 0}, {320, 0, 800, 400, 0}},
        {"second monitor offset", second, 1, 0, 0, {0, 0, 800, 600, 1},
         {1920, 100, 800, 600, 1}},
    };
    for (const Case &c : cases) {
        WindowGeometry g = c.in;
        window_geometry_clamp(&g, &c.area, c.scale, c.frame_w, c.frame_h);
        // The maximized flag is part of this comparison, so clamping must leave it as it was, as
        // the last row shows with 1.
        EXPECT_EQ(0, memcmp(&c.out, &g, sizeof g))
            << c.what << ": got " << g.x << "," << g.y << " " << g.width << "x" << g.height;
    }
}

// Right and bottom edges are exclusive: x = 1919 lies on the first monitor and 1920 on the second.
// A point outside both goes to the closer one: (2500, 1050) is just below the second monitor,
// which ends at 1024, but 580 to the right of the first.
TEST(Geometry, NearestMonitor)
{
    const GdkRectangle areas[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct {
        int x, y, index;
        gboolean contains;
    } cases[] = {
        {60, 15, 0, TRUE},     {1919, 1079, 0, TRUE}, {1920, 0, 1, TRUE},
        {5000, 500, 1, FALSE}, {-400, 300, 0, FALSE}, {2500, 1050, 1, FALSE},
    };
    for (auto c : cases) {
        // Set to the opposite of the expected answer, so the check fails if the function does not
        // write it.
        gboolean contains = !c.contains;
        EXPECT_EQ(c.index, window_geometry_nearest_monitor(areas, 2, c.x, c.y, &contains))
            << c.x << "," << c.y;
        EXPECT_EQ(c.contains, contains) << c.x << "," << c.y;
    }
    // With no monitors there is no index to give: the answer is -1, and contains must still be
    // written.
    gboolean contains = TRUE;
    EXPECT_EQ(-1, window_geometry_nearest_monitor(areas, 0, 0, 0, &contains));
    EXPECT_FALSE(contains);
}

TEST(Geometry, FileLivesInTheConfigFolder)
{
    g_autofree char *path = window_geometry_path();
    g_autofree char *dir = app_config_dir();
    g_autofree char *expected = g_build_filename(dir, "window.ini", NULL);
    EXPECT_STREQ(expected, path);
    // Asking for the folder must also have created it, as a file cannot be saved into a folder
    // that is not there.
    EXPECT_TRUE(g_file_test(dir, G_FILE_TEST_IS_DIR));
}

/* ---- theme ---- */

TEST(Theme, PreferenceOverSystem)
{
    // Preference 0 follows the system, 1 is light and 2 is dark. The last two give the same answer
    // for both system values.
    struct {
        int preference;
        gboolean system_dark, dark;
    } cases[] = {{0, FALSE, FALSE}, {0, TRUE, TRUE},  {1, FALSE, FALSE},
                 {1, TRUE, FALSE},  {2, FALSE, TRUE}, {2, TRUE, TRUE}};
    for (auto c : cases)
        EXPECT_EQ(c.dark, theme_effective_dark(c.preference, c.system_dark))
            << c.preference << "/" << c.system_dark;
}

TEST(Theme, OverrideStandsInForTheDesktop)
{
    // Copied, because the text from g_getenv() may be overwritten or freed once the variable is
    // set again below.
    g_autofree char *saved = g_strdup(g_getenv(THEME_OVERRIDE_ENV));
    // theme_state is shared by the whole process, so it is put back at the end for the tests that
    // run after this one.
    ThemeState saved_state = theme_state;

    g_setenv(THEME_OVERRIDE_ENV, "1", TRUE);
    EXPECT_TRUE(theme_system_prefers_dark());
    // From here two functions are compared: theme_system_prefers_dark() reports the desktop alone,
    // while win32_system_prefers_dark() also applies the stored preference.
    theme_state.preference = 0;
    EXPECT_TRUE(win32_system_prefers_dark());
    theme_state.preference = 1; // light wins over a dark desktop
    EXPECT_FALSE(win32_system_prefers_dark());

    g_setenv(THEME_OVERRIDE_ENV, "0", TRUE);
    EXPECT_FALSE(theme_system_prefers_dark());
    theme_state.preference = 2;
    EXPECT_TRUE(win32_system_prefers_dark());
    theme_state.preference = 0;
    EXPECT_FALSE(win32_system_prefers_dark());

    // Without a toolkit the preference is only stored.
    theme_set_preference(7);
    // The value 7 is out of range and is stored as 2, the highest preference. The 0 set just
    // before shows that the call wrote it.
    EXPECT_EQ(2, theme_state.preference);

    theme_state = saved_state;
    // A variable that was unset must be unset again. Setting it to an empty text would leave it
    // present.
    if (saved)
        g_setenv(THEME_OVERRIDE_ENV, saved, TRUE);
    else
        g_unsetenv(THEME_OVERRIDE_ENV);
}

// Only the number 1 means dark. It counts as signed or unsigned and under one or more layers of
// variant, but a text holding the same digit does not.
TEST(Theme, PortalColorSchemeValues)
{
    struct {
        GVariant *value;
        gboolean dark;
    } cases[] = {
        {g_variant_new_uint32(1), TRUE},
        {g_variant_new_uint32(0), FALSE},
        {g_variant_new_uint32(2), FALSE},
        // Read answers a variant inside a variant
        {g_variant_new_variant(g_variant_new_variant(g_variant_new_uint32(1))), TRUE},
        {g_variant_new_variant(g_variant_new_int32(1)), TRUE},
        {g_variant_new_string("1"), FALSE},
    };
    for (auto c : cases) {
        // New variants start with a floating reference. Sinking it makes the loop the owner, so
        // that the unref below releases the value whatever the function did with it.
        g_variant_ref_sink(c.value);
        EXPECT_EQ(c.dark, theme_color_scheme_is_dark(c.value)) << g_variant_print(c.value, TRUE);
        g_variant_unref(c.value);
    }
    EXPECT_FALSE(theme_color_scheme_is_dark(NULL));
}

/* ---- paths and files ---- */

TEST(Paths, BaseNameSplitsOnSlashOnly)
{
    // A backslash is an ordinary character in a name here, so a path with only backslashes comes
    // back whole. A path that ends in a slash has an empty base name, and so does a null path.
    struct {
        const char *path, *base;
    } cases[] = {
        {"/home/u/report.pdf", "report.pdf"},
        {"report.pdf", "report.pdf"},
        {"/home/u/a\\b.pdf", "a\\b.pdf"},
        {"C:\\docs\\x.pdf", "C:\\docs\\x.pdf"},
        {"/home/u/", ""},
        {"/", ""},
        {"", ""},
        {NULL, ""},
    };
    for (auto c : cases)
        EXPECT_STREQ(c.base, path_base_name(c.path)) << (c.path ? c.path : "(null)");
}

TEST(Paths, ExecutableAndFolder)
{
    char *exe = win_exe_path();
    char *dir = win_exe_dir();
    ASSERT_NE(nullptr, exe);
    ASSERT_NE(nullptr, dir);
    // The folder must be the start of the program path, followed directly by the slash, so it
    // carries no slash of its own at the end.
    EXPECT_EQ(0, strncmp(exe, dir, strlen(dir)));
    EXPECT_EQ('/', exe[strlen(dir)]);
    // Tied to the name of the test binary. Renaming that target breaks this line.
    EXPECT_STREQ("test_shell", path_base_name(exe));
    free(exe);
    free(dir);
}

TEST(Paths, TempFileWriteAndCanonicalPath)
{
    // The zero byte in the middle shows that the length is used and not the end of a string:
    // sizeof counts 3 + 1 + 3 + 1 = 8 bytes.
    const char bytes[] = "abc\0def";
    char *path = win_temp_file_write(NULL, bytes, sizeof bytes);
    ASSERT_NE(nullptr, path);
    EXPECT_TRUE(g_str_has_prefix(path_base_name(path), "zuzodezur"));
    gchar *contents = NULL;
    gsize length = 0;
    ASSERT_TRUE(g_file_get_contents(path, &contents, &length, NULL));
    EXPECT_EQ(sizeof bytes, length);
    EXPECT_EQ(0, memcmp(bytes, contents, length));
    g_free(contents);

    g_autofree char *dir = g_path_get_dirname(path);
    // The same file by a longer spelling, with a "." step that the canonical form must drop.
    g_autofree char *indirect = g_build_filename(dir, ".", path_base_name(path), NULL);
    char *canonical = win_canonical_path(indirect);
    // Also taken through realpath(), because the temporary folder may itself be reached through a
    // link.
    char *expected = realpath(path, NULL);
    EXPECT_STREQ(expected, canonical);
    free(canonical);
    free(expected);

    EXPECT_TRUE(win_delete_file(path));
    EXPECT_FALSE(g_file_test(path, G_FILE_TEST_EXISTS));
    // A second delete reports failure, since the file is already gone. The canonical path needs an
    // existing file too and gives null.
    EXPECT_FALSE(win_delete_file(path));
    EXPECT_EQ(nullptr, win_canonical_path(path));
    free(path);
}

// The third argument says whether to replace a value. Keeping the old one still counts as success,
// so the caller cannot tell the two apart from the result.
TEST(Platform, SetenvKeepsOrReplaces)
{
    g_unsetenv("ZUZODEZUR_TEST_VAR");
    EXPECT_FALSE(win_setenv(NULL, "x", TRUE));
    EXPECT_FALSE(win_setenv("ZUZODEZUR_TEST_VAR", NULL, TRUE));
    EXPECT_TRUE(win_setenv("ZUZODEZUR_TEST_VAR", "", FALSE));
    EXPECT_TRUE(win_setenv("ZUZODEZUR_TEST_VAR", "kept?", FALSE));
    EXPECT_STREQ("", g_getenv("ZUZODEZUR_TEST_VAR")) << "an empty variable counts as set";
    EXPECT_TRUE(win_setenv("ZUZODEZUR_TEST_VAR", "it", TRUE));
    EXPECT_STREQ("it", g_getenv("ZUZODEZUR_TEST_VAR"));
    g_unsetenv("ZUZODEZUR_TEST_VAR");
}

TEST(Platform, FrameModeFollowsTheVariable)
{
    // Kept as a copy because the loop below sets and unsets the variable.
    g_autofree char *saved = g_strdup(g_getenv("ZUZODEZUR_CSD"));
    struct {
        const char *value;
        // Only the exact text "1" turns the native frame off. A leading space or another word
        // leaves it on, as does an unset variable.
        gboolean native;
    } cases[] = {{"1", FALSE}, {"0", TRUE}, {"yes", TRUE}, {"", TRUE}, {" 1", TRUE}, {NULL, TRUE}};
    for (auto c : cases) {
        if (c.value)
            g_setenv("ZUZODEZUR_CSD", c.value, TRUE);
        else
            g_unsetenv("ZUZODEZUR_CSD");
        // The variable changes between calls in one process, so the answer must be read anew and
        // not remembered from the first call.
        EXPECT_EQ(c.native, native_frame_mode()) << (c.value ? c.value : "(unset)");
    }
    if (saved)
        g_setenv("ZUZODEZUR_CSD", saved, TRUE);
    else
        g_unsetenv("ZUZODEZUR_CSD");
}

/* settings.ini: defaults, reading, the migration of the older Italian names,
 * the early language read, and the configuration folder. */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/app.h"
#include "shell/settings.h"

// Runs the settings functions on the file at the real settings path, which SetUp deletes first, so
// a load in these tests sees either no file or just the text the test wrote. SetUp fills the
// shared AppWindow with defaults, the test writes an ini text, settings_load lays it over those
// defaults, and the test checks the fields or the file read back. The defaults have to be in place
// before the load, since a missing key leaves its field as it was.
class SettingsTest : public ::testing::Test {
protected:
    AppWindow app = {};
    std::string path;

    void SetUp() override
    {
        g_autofree char *p = settings_file_path();
        path = p;
        g_remove(path.c_str());
        settings_defaults(&app);
    }
    // The window owns canvas_bg_image as a GLib string; g_free accepts NULL, so tests that leave
    // it unset need nothing more.
    void TearDown() override { g_free(app.canvas_bg_image); }

    void write(const char *text) { ASSERT_TRUE(g_file_set_contents(path.c_str(), text, -1, NULL)); }
    std::string read_back()
    {
        // Stays NULL when the read fails, so a missing file comes back as an empty string, the
        // same as an empty file.
        g_autofree char *text = NULL;
        g_file_get_contents(path.c_str(), &text, NULL, NULL);
        return text ? text : "";
    }
};

TEST_F(SettingsTest, MissingFileKeepsDefaultsAndWritesNothing)
{
    settings_load(&app);
    EXPECT_EQ(app.verify_signatures_on_open, 1);
    EXPECT_EQ(app.link_allow_internal, 1);
    EXPECT_EQ(app.open_continuous, 1);
    EXPECT_FLOAT_EQ(app.sel_color[1], 0.42f);
    EXPECT_DOUBLE_EQ(app.sel_corner_radius, 3.0);
    EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
}

static int migration_logs;
static void count_migration(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
    if (g_str_has_prefix(message, "settings: moving the Italian key names"))
        migration_logs++;
}

TEST_F(SettingsTest, LegacyNamesAreMigratedAndTheFileRewritten)
{
    write("[Generale]\nrisparmia_memoria_documenti_lunghi=true\n");
    migration_logs = 0;
    guint handler = g_log_set_handler(NULL, G_LOG_LEVEL_MESSAGE, count_migration, NULL);
    settings_load(&app);
    g_log_remove_handler(NULL, handler);

    EXPECT_EQ(app.low_memory_mode, 1);
    EXPECT_EQ(migration_logs, 1);
    std::string text = read_back();
    EXPECT_EQ(text.find("Generale"), std::string::npos);
    EXPECT_NE(text.find("[General]"), std::string::npos);
    EXPECT_NE(text.find("low_memory_mode=true"), std::string::npos);
    // The input never named this key: the rewrite saves every setting with its default, not just
    // the migrated one. The image path has no value, so its key is left out.
    EXPECT_NE(text.find("verify_signatures_on_open=true"), std::string::npos);
    EXPECT_EQ(text.find("canvas_bg_image"), std::string::npos);
}

TEST_F(SettingsTest, EnglishKeyWinsOverLegacyWithoutRewrite)
{
    // The names disagree on purpose. The default is 1 and the Italian key says true, so a 0 can
    // only come from the English key.
    write("[Security]\nlink_allow_internal=false\n[Sicurezza]\nlink_salti_interni=true\n");
    settings_load(&app);
    EXPECT_EQ(app.link_allow_internal, 0);
    EXPECT_NE(read_back().find("Sicurezza"), std::string::npos); /* not rewritten */
}

TEST_F(SettingsTest, BadValues)
{
    // Numbers out of range are clamped, red 3 to 1.0 and green -1 to 0.0, while an unknown word or
    // language code is dropped.
    write("[Personalization]\ntheme=purple\ncanvas_bg_color_red=3\ncanvas_bg_color_green=-1\n"
          "canvas_bg_image=\ncanvas_bg=image\nsel_corner_radius=abc\n"
          "[Security]\nverify_signatures_on_open=maybe\nundercover_default=maybe\n"
          "[General]\nlanguage=de\nopen_zoom=100\n");
    settings_load(&app);
    EXPECT_EQ(app.theme, 0);
    EXPECT_FLOAT_EQ(app.canvas_bg_color[0], 1.0f);
    EXPECT_FLOAT_EQ(app.canvas_bg_color[1], 0.0f);
    EXPECT_EQ(app.canvas_bg_image, nullptr);
    EXPECT_EQ(app.canvas_bg, 2);
    EXPECT_DOUBLE_EQ(app.sel_corner_radius, 3.0);
    EXPECT_EQ(app.verify_signatures_on_open, 0); /* an unreadable value turns checking off */
    EXPECT_EQ(app.undercover_default, 0);        /* ...while this one keeps its default */
    EXPECT_STREQ(app.language, "");
    EXPECT_EQ(app.open_zoom, 2);
}

TEST_F(SettingsTest, SaveThenLoadRoundTripsAndTheEarlyLanguageRead)
{
    app.theme = 2;
    app.sel_color[0] = 0.25f;
    app.canvas_bg_image = g_strdup("/pictures/sea.jpg");
    g_strlcpy(app.language, "it", sizeof app.language);
    app.open_continuous = 0;
    settings_save(&app);

    AppWindow other = {};
    settings_defaults(&other);
    settings_load(&other);
    EXPECT_EQ(other.theme, 2);
    EXPECT_FLOAT_EQ(other.sel_color[0], 0.25f);
    EXPECT_STREQ(other.canvas_bg_image, "/pictures/sea.jpg");
    EXPECT_STREQ(other.language, "it");
    EXPECT_EQ(other.open_continuous, 0);
    // This window is outside the fixture, so TearDown does not free its string.
    g_free(other.canvas_bg_image);

    char language[8] = "xx";
    settings_read_language(language, sizeof language);
    EXPECT_STREQ(language, "it");
    write("[General]\nlanguage=fr\n");
    // The buffer still holds "it" here, so the empty result shows that an unaccepted language
    // clears it.
    settings_read_language(language, sizeof language);
    EXPECT_STREQ(language, "");
}

TEST(ConfigDir, CreatedPrivate)
{
    g_autofree char *dir = app_config_dir();
    EXPECT_TRUE(g_str_has_suffix(dir, "/quorvelline-qelt"));
    struct stat st;
    ASSERT_EQ(stat(dir, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    g_autofree char *roots = app_trusted_roots_dir();
    EXPECT_TRUE(g_str_has_suffix(roots, "/quorvelline-qelt/trusted-roots"));
    EXPECT_FALSE(g_file_test(roots, G_FILE_TEST_EXISTS));
}

/* What the Settings window writes: settings.ini whole, in its fixed key
 * order, and colour values that are no colour kept out of the settings. */
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/app.h"
#include "shell/settings.h"

// Checks both directions of settings.ini: the text settings_save writes from the defaults plus an
// image path, and what settings_load makes of colours that are not finite numbers. The tests share
// one file path and each removes the file at its end, so neither depends on what the other wrote.
TEST(SettingsFile, SavedWholeInTheFixedKeyOrder)
{
    g_autofree char *path = settings_file_path();
    AppWindow app = {};
    settings_defaults(&app);
    app.canvas_bg_image = g_strdup("/pictures/sea.jpg");
    settings_save(&app);
    g_free(app.canvas_bg_image);

    g_autofree char *text = NULL;
    ASSERT_TRUE(g_file_get_contents(path, &text, NULL, NULL));
    // A bare key checks position only, a key with a value checks both. The newline after language=
    // makes sure its value is empty.
    const char *order[] = {
        "[Personalization]", "sel_color_red=", "sel_color_green=", "sel_color_blue=",
        "sel_color_alpha=", "sel_corner_radius=3", "theme=system", "canvas_bg=theme",
        "canvas_bg_color_red=", "canvas_bg_color_green=", "canvas_bg_color_blue=",
        "canvas_bg_image=/pictures/sea.jpg", "canvas_bg_fit=fill", "canvas_bg_parallax=false",
        "[Security]", "undercover_default=false", "verify_signatures_on_open=true",
        "link_allow_internal=true",
        "[General]", "safe_rewrite_on_save_failure=true", "low_memory_mode=false", "language=\n",
        "open_zoom=fit-width", "open_continuous=true",
    };
    std::string s = text;
    size_t at = 0;
    for (const char *key : order) {
        size_t found = s.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " missing or out of order";
        // Searching on from just past this match accepts the next key only if it comes later in
        // the file.
        at = found + 1;
    }
    g_remove(path);
}

TEST(SettingsFile, ABackgroundColourThatIsNoNumberKeepsTheValue)
{
    g_autofree char *path = settings_file_path();
    ASSERT_TRUE(g_file_set_contents(path,
                                    "[Personalization]\ncanvas_bg_color_red=nan\n"
                                    "canvas_bg_color_green=inf\ncanvas_bg_color_blue=-inf\n",
                                    -1, NULL));
    AppWindow app = {};
    settings_defaults(&app);
    settings_load(&app);
    // NaN leaves the default red of 0.40, while the infinities are clamped to the ends of the
    // range, 1 and 0.
    EXPECT_FLOAT_EQ(app.canvas_bg_color[0], 0.40f);
    EXPECT_FLOAT_EQ(app.canvas_bg_color[1], 1.0f);
    EXPECT_FLOAT_EQ(app.canvas_bg_color[2], 0.0f);
    g_remove(path);
}

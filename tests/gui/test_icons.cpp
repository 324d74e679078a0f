/* The compiled-in icon set: every icon name the window asks for is in the
 * display's icon theme once the bundle joins it, each symbolic icon of the
 * bundle loads and draws something, is drawn with fills only (GTK recolours
 * the fills of symbolic icons, not their strokes) and is the one shown. The
 * names are the program's own, so no system theme shadows them. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/menus.h"

namespace {

#define ICON_PREFIX "/org/zuzodezur/icons"

/* Every name passed to ui_icon_image & co. in src/ (they add "-symbolic"),
 * the page menu's rows and the eraser cursor's icon. */
const char *const kSymbolicNames[] = {
    "ui-close",          "ui-new-tab",         "ui-menu-hamburger",    "ui-protect",
    "ui-search",         "toc-toggle",         "fit-page",             "fit-width",
    "ui-zoom-in",        "ui-zoom-out",        "nav-prev-page",        "nav-next-page",
    "menu-open",         "menu-save-as",       "menu-print",           "menu-close-tab",
    "menu-quit",         "menu-settings",      "menu-about",           "menu-shortcuts",
    "menu-properties",   "menu-page",          "menu-move-window",     "menu-open-folder",
    "menu-optimize",     "menu-pdf-source",    "menu-performance",     "menu-fullscreen",
    "menu-dual-mode",    "menu-continuous-mode", "menu-rotate-left",   "menu-rotate-right",
    "menu-copy",         "menu-copy-image",    "menu-save-image",      "annot-eraser",
};

const char *const kLogo = "quorvelline-logo";

GtkIconTheme *icon_theme()
{
    static GtkIconTheme *theme = NULL;
    if (!theme) {
        g_setenv("GTK_A11Y", "none", TRUE);
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        if (!gtk_init_check() || !gdk_display_get_default())
            return NULL;
        ui_install_icons(gdk_display_get_default());
        theme = gtk_icon_theme_get_for_display(gdk_display_get_default());
    }
    return theme;
}

std::string symbolic_path(const char *name)
{
    return std::string(ICON_PREFIX "/scalable/actions/") + name + "-symbolic.svg";
}

std::string join(const std::vector<std::string> &names)
{
    std::string out;
    for (const auto &n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

/* How many pixels of the image are not fully transparent. */
int drawn_pixels(GdkPixbuf *pixbuf)
{
    if (!gdk_pixbuf_get_has_alpha(pixbuf))
        return gdk_pixbuf_get_width(pixbuf) * gdk_pixbuf_get_height(pixbuf);
    int count = 0, stride = gdk_pixbuf_get_rowstride(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); y++)
        for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); x++)
            if (pixels[y * stride + x * channels + channels - 1] > 0)
                count++;
    return count;
}

/* The names as the program asks the theme for them. */
std::vector<std::string> symbolic_names()
{
    std::vector<std::string> names;
    for (const char *name : kSymbolicNames)
        names.push_back(std::string(name) + "-symbolic");
    return names;
}

}  // namespace

TEST(IconsOnDisplay, EveryNameTheProgramUsesIsInTheTheme)
{
    GtkIconTheme *theme = icon_theme();
    ASSERT_NE(theme, nullptr) << "no display for GTK";
    std::vector<std::string> missing;
    for (const std::string &full : symbolic_names()) {
        if (!gtk_icon_theme_has_icon(theme, full.c_str()))
            missing.push_back(full);
    }
    if (!gtk_icon_theme_has_icon(theme, kLogo))
        missing.push_back(kLogo);
    EXPECT_TRUE(missing.empty()) << "icons missing from the theme: " << join(missing);
    EXPECT_STREQ(kLogo, gtk_window_get_default_icon_name());
}

TEST(IconsOnDisplay, EachSymbolicIconIsInTheBundleAndDraws)
{
    ASSERT_NE(icon_theme(), nullptr) << "no display for GTK";
    std::vector<std::string> missing, broken, blank;
    for (const char *name : kSymbolicNames) {
        std::string path = symbolic_path(name);
        if (!g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, NULL, NULL, NULL)) {
            missing.push_back(path);
            continue;
        }
        GError *error = NULL;
        GdkPixbuf *pixbuf = gdk_pixbuf_new_from_resource_at_scale(path.c_str(), 16, 16, TRUE, &error);
        if (!pixbuf) {
            broken.push_back(path + " (" + (error ? error->message : "?") + ")");
            g_clear_error(&error);
            continue;
        }
        EXPECT_EQ(16, gdk_pixbuf_get_width(pixbuf)) << path;
        EXPECT_EQ(16, gdk_pixbuf_get_height(pixbuf)) << path;
        if (drawn_pixels(pixbuf) < 8)
            blank.push_back(path);
        g_object_unref(pixbuf);
    }
    EXPECT_TRUE(missing.empty()) << "not in the bundle: " << join(missing);
    EXPECT_TRUE(broken.empty()) << "do not load: " << join(broken);
    EXPECT_TRUE(blank.empty()) << "draw nothing: " << join(blank);

    // The eraser cursor is made from its icon at 24 px.
    GdkPixbuf *eraser = gdk_pixbuf_new_from_resource_at_scale(
        ICON_PREFIX "/scalable/actions/annot-eraser-symbolic.svg", 24, 24, TRUE, NULL);
    ASSERT_NE(eraser, nullptr);
    EXPECT_GT(drawn_pixels(eraser), 24);
    g_object_unref(eraser);

    GdkPixbuf *logo = gdk_pixbuf_new_from_resource_at_scale(
        ICON_PREFIX "/scalable/apps/quorvelline-logo.svg", 64, 64, TRUE, NULL);
    ASSERT_NE(logo, nullptr) << "the application logo is not in the bundle";
    EXPECT_GT(drawn_pixels(logo), 64 * 64 / 3);
    g_object_unref(logo);
}

TEST(IconsOnDisplay, SymbolicIconsAreSixteenPixelFillOnlyDrawings)
{
    ASSERT_NE(icon_theme(), nullptr) << "no display for GTK";
    for (const char *name : kSymbolicNames) {
        std::string path = symbolic_path(name);
        GBytes *bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, NULL);
        if (!bytes) {
            ADD_FAILURE() << "not in the bundle: " << path;
            continue;
        }
        gsize size = 0;
        const char *data = (const char *)g_bytes_get_data(bytes, &size);
        std::string text(data, size);
        g_bytes_unref(bytes);
        EXPECT_NE(std::string::npos, text.find("viewBox=\"0 0 16 16\"")) << path;
        // Strokes and other shapes would keep their own colour in any theme.
        EXPECT_EQ(std::string::npos, text.find("stroke")) << path;
        for (const char *shape : {"<line", "<polyline", "<polygon", "<ellipse", "<text"})
            EXPECT_EQ(std::string::npos, text.find(shape)) << path << " has " << shape;
        EXPECT_LT(size, 4096u) << path;
    }
}

TEST(IconsOnDisplay, TheBundlesIconIsTheOneShown)
{
    GtkIconTheme *theme = icon_theme();
    ASSERT_NE(theme, nullptr) << "no display for GTK";
    std::vector<std::string> elsewhere;
    for (const std::string &full : symbolic_names()) {
        GtkIconPaintable *icon =
            gtk_icon_theme_lookup_icon(theme, full.c_str(), NULL, 16, 1, GTK_TEXT_DIR_NONE,
                                       (GtkIconLookupFlags)0);
        ASSERT_NE(icon, nullptr) << full;
        EXPECT_TRUE(gtk_icon_paintable_is_symbolic(icon)) << full;
        GFile *file = gtk_icon_paintable_get_file(icon);
        char *uri = file ? g_file_get_uri(file) : g_strdup("(none)");
        if (!g_str_has_prefix(uri, "resource://" ICON_PREFIX "/"))
            elsewhere.push_back(full + " from " + uri);
        g_free(uri);
        if (file)
            g_object_unref(file);
        g_object_unref(icon);
    }
    EXPECT_TRUE(elsewhere.empty()) << "shown from another theme: " << join(elsewhere);
}

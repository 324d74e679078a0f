/* The compiled-in icon set: every icon name the sources use is in the
 * display's icon theme once the bundle joins it, each symbolic icon of the
 * bundle loads and draws something, is drawn with fills only (GTK recolours
 * the fills of symbolic icons, not their strokes) and is the one shown. The
 * names are the program's own, so no system theme shadows them. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "shell/menus.h"

namespace {

#define ICON_PREFIX "/org/zuzodezur/icons"

std::string symbolic_path(const char *name)
{
    return std::string(ICON_PREFIX "/scalable/actions/") + name + "-symbolic.svg";
}

/* Names of that shape in the sources that are not icons. */
const char *const kNotIcons[] = {
    "search-step",               /* a window command */
    "toc-children", "toc-entry", /* keys of data kept on outline widgets */
};

/* The source tree: this file lies in <root>/tests/gui/. */
std::string source_root()
{
    g_autofree char *gui = g_path_get_dirname(__FILE__);
    g_autofree char *tests = g_path_get_dirname(gui);
    g_autofree char *root = g_path_get_dirname(tests);
    return root;
}

void read_sources(const std::string &dir, std::string &out)
{
    GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
    if (!d)
        return;
    while (const char *name = g_dir_read_name(d)) {
        std::string path = dir + "/" + name;
        g_autofree char *text = nullptr;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
            read_sources(path, out);
        else if ((g_str_has_suffix(name, ".cpp") || g_str_has_suffix(name, ".h")) &&
                 g_file_get_contents(path.c_str(), &text, nullptr, nullptr))
            out += std::string(text) + "\n";
    }
    g_dir_close(d);
}

/* For each match of pattern in text, the first of its groups that matched. */
std::vector<std::string> matched_groups(const char *pattern, const std::string &text)
{
    std::vector<std::string> out;
    g_autoptr(GRegex) regex = g_regex_new(pattern, G_REGEX_DEFAULT, G_REGEX_MATCH_DEFAULT, nullptr);
    g_autoptr(GMatchInfo) match = nullptr;
    g_regex_match(regex, text.c_str(), G_REGEX_MATCH_DEFAULT, &match);
    for (; g_match_info_matches(match); g_match_info_next(match, nullptr)) {
        for (int group = 1; group < g_match_info_get_match_count(match); group++) {
            g_autofree char *found = g_match_info_fetch(match, group);
            if (found && found[0]) {
                out.push_back(found);
                break;
            }
        }
    }
    return out;
}

/* The first words of icon names: "menu" of "menu-open". Those of the
 * bundle's symbolic icons, and those of the names the sources hand straight
 * to the icon helpers (ui_icon_image, ui_icon_button & co.). */
std::set<std::string> icon_families(const std::string &sources)
{
    std::set<std::string> families;
    g_auto(GStrv) files = g_resources_enumerate_children(ICON_PREFIX "/scalable/actions/",
                                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    for (char **f = files; f && *f; f++)
        families.insert(std::string(*f, strcspn(*f, "-")));
    for (const std::string &family :
         matched_groups("\\b(?:ui_\\w*icon\\w*|menu_button_set_icon)\\s*\\([^\";]*?\"([a-z]+)-",
                        sources))
        families.insert(family);
    return families;
}

/* Every icon name the program uses, wherever it is written: the quoted
 * "<family>-<what>" words of the sources, in calls, tables and variables
 * alike, and the icons loaded by their bundle path. Words of that shape that
 * name style classes (".word" in a style sheet) or other things
 * (kNotIcons) are left out unless the bundle has an icon of that name. */
const std::vector<std::string> &used_names()
{
    static std::vector<std::string> names;
    if (!names.empty())
        return names;
    std::string text;
    read_sources(source_root() + "/src", text);
    std::set<std::string> families = icon_families(text), found;
    for (const std::string &name :
         matched_groups("\"([a-z]+(?:-[a-z0-9]+)+)\"|/actions/([a-z0-9-]+)-symbolic\\.svg", text))
        if (families.count(name.substr(0, name.find('-'))))
            found.insert(name);
    for (const std::string &name : found) {
        std::string path = symbolic_path(name.c_str());
        gboolean bundled = g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                                nullptr, nullptr, nullptr);
        bool other = std::find(std::begin(kNotIcons), std::end(kNotIcons), name) !=
                     std::end(kNotIcons);
        for (char after : {' ', ',', '.', ':', '{'})
            other = other || text.find("." + name + after) != std::string::npos;
        if (bundled || !other)
            names.push_back(name);
    }
    return names;
}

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
    for (const std::string &name : used_names())
        names.push_back(name + "-symbolic");
    return names;
}

}  // namespace

TEST(IconsOnDisplay, EveryNameTheProgramUsesIsInTheTheme)
{
    GtkIconTheme *theme = icon_theme();
    ASSERT_NE(theme, nullptr) << "no display for GTK";
    /* The scan sees names in calls, in tables, through variables and as
     * bundle paths. */
    const std::vector<std::string> &names = used_names();
    EXPECT_GE(names.size(), 39u);
    for (const char *sample : {"ui-close", "menu-dual-mode", "nav-prev-page", "search-next",
                               "toc-expand", "annot-eraser"})
        EXPECT_NE(std::find(names.begin(), names.end(), sample), names.end()) << sample;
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
    for (const std::string &name : used_names()) {
        std::string path = symbolic_path(name.c_str());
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
    for (const std::string &name : used_names()) {
        std::string path = symbolic_path(name.c_str());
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

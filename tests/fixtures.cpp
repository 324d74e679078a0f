#include "fixtures.h"

#include <glib.h>

#include "fixtures_text.h"

const std::string &fixture_dir(void)
{
    static std::string dir = [] {
        g_autofree char *tmp = g_dir_make_tmp("zuzodezur-fixtures-XXXXXX", NULL);
        return std::string(tmp);
    }();
    return dir;
}

std::string fixture_pdf(const std::string &name, int pages, double width, double height)
{
    std::vector<std::vector<FixtureTextLine>> text;
    for (int i = 0; i < pages; i++)
        text.push_back({{72, 96, "Page " + std::to_string(i + 1)}});
    return fixture_text_pdf(name, text, 24, {}, width, height);
}

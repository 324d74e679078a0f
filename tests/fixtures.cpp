#include "fixtures.h"

#include <glib.h>

#include <stdexcept>

#include "fixtures_text.h"

const std::string &fixture_dir(void)
{
    static std::string dir = [] {
        g_autofree char *tmp = g_dir_make_tmp("zuzodezur-fixtures-XXXXXX", NULL);
        return std::string(tmp);
    }();
    return dir;
}

std::string fixture_read_file(const std::string &path)
{
    gchar *data = NULL;
    gsize len = 0;
    if (!g_file_get_contents(path.c_str(), &data, &len, NULL))
        throw std::runtime_error("could not read " + path);
    std::string out(data, len);
    g_free(data);
    return out;
}

void fixture_write_file(const std::string &path, const std::string &data)
{
    if (!g_file_set_contents(path.c_str(), data.data(), (gssize)data.size(), NULL))
        throw std::runtime_error("could not write " + path);
}

std::string fixture_pdf(const std::string &name, int pages, double width, double height)
{
    std::vector<std::vector<FixtureTextLine>> text;
    for (int i = 0; i < pages; i++)
        text.push_back({{72, 96, "Page " + std::to_string(i + 1)}});
    return fixture_text_pdf(name, text, 24, {}, width, height);
}

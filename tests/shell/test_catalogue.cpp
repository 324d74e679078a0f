/* The Italian catalogue: every text the program marks for translation has an
 * Italian entry, the menu labels kept in tables are all marked, and the built
 * catalogue is found and used when the language setting is "it". */
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "fixtures.h"
#include "shell/menus.h"
#include "shell/platform/platform.h"

namespace {

/* The source tree: this file lies in <root>/tests/shell/. */
std::string source_root(void)
{
    g_autofree char *shell = g_path_get_dirname(__FILE__);
    g_autofree char *tests = g_path_get_dirname(shell);
    g_autofree char *root = g_path_get_dirname(tests);
    return root;
}

void collect_sources(const std::string &dir, std::vector<std::string> &out)
{
    GDir *d = g_dir_open(dir.c_str(), 0, NULL);
    if (!d)
        return;
    while (const char *name = g_dir_read_name(d)) {
        std::string path = dir + "/" + name;
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR))
            collect_sources(path, out);
        else if (g_str_has_suffix(name, ".cpp") || g_str_has_suffix(name, ".h"))
            out.push_back(path);
    }
    g_dir_close(d);
}

/* Runs argv; returns the exit status, with standard error in err. */
int run(const std::vector<std::string> &args, std::string &err)
{
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back((char *)a.c_str());
    argv.push_back(NULL);
    g_autofree char *out_text = NULL;
    g_autofree char *err_text = NULL;
    int status = -1;
    GError *error = NULL;
    if (!g_spawn_sync(NULL, argv.data(), NULL, G_SPAWN_SEARCH_PATH, NULL, NULL, &out_text,
                      &err_text, &status, &error)) {
        err = error->message;
        g_error_free(error);
        return -1;
    }
    err = err_text ? err_text : "";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Catalogue : public ::testing::Test {
protected:
    std::string tmp;
    void SetUp() override
    {
        g_autofree char *dir = g_dir_make_tmp("catalogue-XXXXXX", NULL);
        tmp = dir;
    }
    void TearDown() override
    {
        fixture_remove_tree(tmp);
    }
};

TEST_F(Catalogue, EveryMarkedTextHasAnItalianTranslation)
{
    std::string root = source_root();
    std::vector<std::string> sources;
    collect_sources(root + "/src", sources);
    ASSERT_GT(sources.size(), 20u) << "no sources under " << root;

    std::string list = tmp + "/files.txt";
    std::string text;
    for (const auto &s : sources)
        text += s + "\n";
    ASSERT_TRUE(g_file_set_contents(list.c_str(), text.c_str(), -1, NULL));

    std::string pot = tmp + "/messages.pot";
    std::string err;
    ASSERT_EQ(run({"xgettext", "--language=C++", "--from-code=UTF-8", "--keyword=_",
                   "--keyword=N_", "--force-po", "-o", pot, "-f", list},
                  err),
              0)
        << err;
    g_autofree char *pot_text = NULL;
    ASSERT_TRUE(g_file_get_contents(pot.c_str(), &pot_text, NULL, NULL));
    /* A sanity floor: extraction that silently finds nothing proves nothing. */
    int count = 0;
    for (const char *p = pot_text; (p = strstr(p, "\nmsgid ")); p++)
        count++;
    EXPECT_GT(count, 100);

    /* Labels kept in tables are translated where they are shown: each must be
     * marked, or it never reaches the catalogue. */
    g_autoptr(GPtrArray) labels = g_ptr_array_new();
    menu_table_labels(labels);
    EXPECT_GT(labels->len, 10u);
    for (guint i = 0; i < labels->len; i++) {
        std::string msgid = "\nmsgid \"" + std::string((const char *)labels->pdata[i]) + "\"\n";
        EXPECT_NE(strstr(pot_text, msgid.c_str()), nullptr)
            << "menu label not marked for translation: " << (const char *)labels->pdata[i];
    }

    /* msgcmp lists every msgid of the template that the catalogue lacks or
     * leaves untranslated or fuzzy. */
    std::string po = root + "/data/po/it.po";
    if (run({"msgcmp", po, pot}, err) == 0)
        return;
    /* Its report gives template line numbers: show the texts themselves. */
    g_auto(GStrv) pot_lines = g_strsplit(pot_text, "\n", -1);
    guint n_lines = g_strv_length(pot_lines);
    std::string missing;
    g_auto(GStrv) report = g_strsplit(err.c_str(), "\n", -1);
    for (char **line = report; *line; line++) {
        const char *at = strstr(*line, "messages.pot:");
        guint number = at ? (guint)atoi(at + strlen("messages.pot:")) : 0;
        if (number < 2 || number > n_lines)
            continue;
        /* The number is the msgstr line: the msgid lies just above it. */
        guint first = number - 1;
        while (first > 1 && !g_str_has_prefix(pot_lines[first - 1], "msgid "))
            first--;
        for (guint i = first; i < number; i++)
            missing += std::string(pot_lines[i - 1]) + "\n";
    }
    ADD_FAILURE() << "texts without an Italian translation in " << po << ":\n"
                  << (missing.empty() ? err : missing);
}

/* In a child process, so that the language and text domain of this test
 * process stay untouched: the settings' "it" through i18n_init, with the
 * catalogue built beside the program. */
TEST(CatalogueLookup, ItalianIsUsedWhenTheLanguageIsIt)
{
    g_autofree char *exe_dir = win_exe_dir();
    ASSERT_NE(exe_dir, nullptr);
    g_autofree char *locale_dir = g_build_filename(exe_dir, "..", "locale", NULL);
    g_autofree char *mo =
        g_build_filename(locale_dir, "it", "LC_MESSAGES", GETTEXT_DOMAIN ".mo", NULL);
    ASSERT_TRUE(g_file_test(mo, G_FILE_TEST_IS_REGULAR)) << mo;

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        /* A session without any locale variables: the chosen language
         * must apply all the same. */
        g_unsetenv("LC_ALL");
        g_unsetenv("LC_MESSAGES");
        g_unsetenv("LANG");
        i18n_init("it");
        bindtextdomain(GETTEXT_DOMAIN, locale_dir);
        int ok = g_strcmp0(_("Settings"), "Impostazioni") == 0 &&
                 g_strcmp0(_("Restore Defaults"), "Ripristina predefiniti") == 0 &&
                 g_strcmp0(_("Save"), "Salva") == 0 &&
                 /* a window title and a value the program shows */
                 g_strcmp0(_("Performance"), "Prestazioni") == 0 &&
                 g_strcmp0(_("None"), "Nessuna") == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the Italian catalogue was not used";
}

} // namespace

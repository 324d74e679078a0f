/* The leak check of the sanitizer build, in the processes the shell tests run
 * in: what a module keeps once per process stays unreported when the module
 * is unloaded before the check (as a graphics driver probed and closed is),
 * while a block of ours that nothing points to still fails the test. */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <glib.h>
#include <gmodule.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

using Detect = int (*)(void);

/* Loads the module, makes its table and closes the module again through
 * GLib, as toolkits close what they load. */
void load_detect_close()
{
    GModule *module = g_module_open(ONCE_TABLE_MODULE, G_MODULE_BIND_LOCAL);
    ASSERT_NE(module, nullptr) << g_module_error();
    gpointer detect = nullptr;
    ASSERT_TRUE(g_module_symbol(module, "once_table_detect", &detect));
    EXPECT_TRUE(((Detect)detect)());
    g_module_close(module);
}

gpointer leak_a_block_of_ours(gpointer)
{
    auto *block = (char *)malloc(200);
    memset(block, 1, 200);
    return nullptr;
}

} // namespace

/* The children the test below starts, one case each. */
TEST(LeakCheckChild, DISABLED_ModuleClosedDuringTheRun)
{
    load_detect_close();
}

TEST(LeakCheckChild, DISABLED_ModuleUnloadedForReal)
{
    /* The C library's own unloading, past the test processes' dlclose. */
    auto real_dlclose = (int (*)(void *))dlsym(RTLD_NEXT, "dlclose");
    ASSERT_NE(real_dlclose, nullptr);
    void *module = dlopen(ONCE_TABLE_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_TRUE(((Detect)dlsym(module, "once_table_detect"))());
    real_dlclose(module);
    EXPECT_EQ(dlopen(ONCE_TABLE_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the module is still loaded";
}

TEST(LeakCheckChild, DISABLED_OurLeak)
{
    /* Made on a thread of its own, so that no copy of the address stays on a
     * stack the check looks at. */
    g_thread_join(g_thread_new("leak", leak_a_block_of_ours, nullptr));
}

TEST(LeakCheck, AModulesTableIsNoLeakAndOursIsUnderSanitizers)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no leak check in this build";
#endif
    struct {
        const char *child;
        bool fails;
        const char *report; /* in the child's error output */
    } cases[] = {
        {"ModuleClosedDuringTheRun", false, nullptr},
        /* What the test processes' dlclose keeps from being reported: the
         * module's table, left behind, is a leak of an unnamed module. */
        {"ModuleUnloadedForReal", true, "<unknown module>"},
        {"OurLeak", true, "leak_a_block_of_ours"},
    };
    g_autofree char *self = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    for (const auto &c : cases) {
        std::string filter = std::string("--gtest_filter=LeakCheckChild.DISABLED_") + c.child;
        std::vector<char *> argv = {self, (char *)filter.c_str(),
                                    (char *)"--gtest_also_run_disabled_tests", nullptr};
        g_autofree char *err = nullptr;
        int status = 0;
        g_autoptr(GError) error = nullptr;
        ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                                 nullptr, nullptr, nullptr, &err, &status, &error))
            << error->message;
        bool passed = g_spawn_check_wait_status(status, nullptr);
        EXPECT_EQ(passed, !c.fails) << c.child << ":\n" << err;
        if (c.report) {
            EXPECT_NE(strstr(err, "Direct leak of"), nullptr) << c.child << ":\n" << err;
            EXPECT_NE(strstr(err, c.report), nullptr) << c.child << ":\n" << err;
        } else {
            EXPECT_EQ(strstr(err, "leak"), nullptr) << c.child << ":\n" << err;
        }
    }
}

/* Test entry: every test process gets a configuration and a state folder of
 * its own. */
#include <gtest/gtest.h>
#include <glib.h>
#include <locale.h>

#include "fixtures.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

/* The leak check runs at exit and sees as roots only the globals of modules
 * still loaded. A library unloaded during the run (a graphics driver probed
 * and closed, then loaded again) would leave what it keeps for the life of
 * the process reported as leaked from an unnamed module, depending on the
 * driver and the processor. Loaded modules stay loaded in the test
 * processes, so only memory nothing points to counts as leaked. */
extern "C" int dlclose(void *) noexcept
{
    return 0;
}
#endif

int main(int argc, char **argv)
{
    g_autofree char *home = g_dir_make_tmp("zuzodezur-test-XXXXXX", NULL);
    g_autofree char *config = g_build_filename(home, "config", NULL);
    g_autofree char *state = g_build_filename(home, "state", NULL);
    g_setenv("XDG_CONFIG_HOME", config, TRUE);
    g_setenv("XDG_STATE_HOME", state, TRUE);
    g_setenv("TZ", "UTC", TRUE);
    setlocale(LC_ALL, "C.UTF-8");
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    fixture_remove_tree(home);
    fixture_dir_remove();
    return status;
}

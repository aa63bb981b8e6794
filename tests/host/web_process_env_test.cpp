// The web process's JavaScriptCore options: set for it, never passed on to the programs the app starts, and
// a user's own setting of one is kept and passed on as it was.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "platform/web_process_env.h"

namespace kelvara::host {
namespace {

const char* lookup(gchar** env, const char* name) { return g_environ_getenv(env, name); }

TEST(WebProcessEnvironment, SetForTheWebProcessOnlyAndAUsersOwnChoiceStands) {
    g_unsetenv("JSC_useGenerationalGC");
    g_setenv("JSC_useJIT", "1", TRUE);  // the user's
    set_web_process_environment();
    EXPECT_STREQ(g_getenv("JSC_useGenerationalGC"), "0");
    EXPECT_STREQ(g_getenv("JSC_useJIT"), "1");

    gchar** spawned = outside_environment();
    GAppLaunchContext* context = outside_launch_context();
    gchar** launched = g_app_launch_context_get_environment(context);
    for (gchar** env : {spawned, launched}) {
        EXPECT_EQ(lookup(env, "JSC_useGenerationalGC"), nullptr);
        EXPECT_STREQ(lookup(env, "JSC_useJIT"), "1");
        EXPECT_NE(lookup(env, "PATH"), nullptr) << "the rest of the environment goes along";
    }
    g_strfreev(spawned);
    g_strfreev(launched);
    g_object_unref(context);
}

}  // namespace
}  // namespace kelvara::host

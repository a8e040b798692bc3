/*
 * Tests the removal of page-debugging environment variables and the detection of the automation
 * flag in an argument list.
 */
#include "shell/gtk/debug_environment.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace quillock::shell {
namespace {

bool is_set(const char* name) { return ::getenv(name) != nullptr; }

TEST(DebugEnvironmentTest, RemovesEveryWayIntoThePageButWebDriversChannelUnderAutomation) {
  // Both modes run in one loop, so every variable is set again before each pass, including the
  // inspector server variable that the first pass removed.
  for (bool automation : {false, true}) {
    // Every listed variable gets the same host:port value; removal does not depend on the value.
    for (std::string_view name : kPageDebuggingVariables)
      ::setenv(std::string(name).c_str(), "127.0.0.1:9", 1);
    ::setenv("JSC_useDollarVM", "1", 1);
    ::setenv("JSC_", "x", 1);
    ::setenv("QUILLOCK_KEEP_ME", "1", 1);
    ::setenv("XJSC_notAnOption", "1", 1);

    remove_page_debugging_variables(automation);

    // Only WEBKIT_INSPECTOR_SERVER survives, and only when automation is on.
    EXPECT_EQ(is_set("WEBKIT_INSPECTOR_SERVER"), automation);
    EXPECT_FALSE(is_set("WEBKIT_INSPECTOR_HTTP_SERVER"));
    EXPECT_FALSE(is_set("WEBKIT_INJECTED_BUNDLE_PATH"));
    EXPECT_FALSE(is_set("WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX"));
    EXPECT_FALSE(is_set("JSC_useDollarVM"));
    // A variable named just JSC_ still counts as matching the JSC_ prefix.
    EXPECT_FALSE(is_set("JSC_"));
    EXPECT_TRUE(is_set("QUILLOCK_KEEP_ME"));
    // The prefix must start the name, so a name with JSC_ further in is kept, as are unrelated
    // variables.
    EXPECT_TRUE(is_set("XJSC_notAnOption"));
  }
  ::unsetenv("WEBKIT_INSPECTOR_SERVER");
}

TEST(DebugEnvironmentTest, AutomationIsAnArgumentNotTheProgramName) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(wants_automation(Args{"quillock", "--automation"}));
  // Index 0 is taken as the program name, so a lone --automation does not count.
  EXPECT_FALSE(wants_automation(Args{"--automation"}));
  // The flag must match exactly; a value attached with = is not accepted.
  EXPECT_FALSE(wants_automation(Args{"quillock", "--automation=1"}));
  EXPECT_FALSE(wants_automation(Args{}));
}

}  // namespace
}  // namespace quillock::shell

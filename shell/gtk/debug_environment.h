#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::shell {

// Environment variables through which WebKitGTK opens a way into the page
// from outside the program: remote inspector servers, a web process
// extension loaded from a path, debugging rights inside the web process's
// sandbox. JavaScriptCore also reads every "JSC_<option>" variable as an
// engine option, some of which hand page script debugging hooks.
inline constexpr std::string_view kPageDebuggingVariables[] = {
    "WEBKIT_INSPECTOR_SERVER",       // remote inspector (and WebKitWebDriver's channel)
    "WEBKIT_INSPECTOR_HTTP_SERVER",  // remote inspector over HTTP
    "WEBKIT_INJECTED_BUNDLE_PATH",   // code loaded into the web process
    "WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX",
};
inline constexpr std::string_view kEngineOptionPrefix = "JSC_";

// Removes those variables from this process's environment, so that neither
// WebKit here nor the processes it starts see them. `automation` keeps
// WEBKIT_INSPECTOR_SERVER, the channel WebKitWebDriver hands a program it
// starts with --automation. Call before any GTK or WebKit call and before
// any other thread exists (setenv and getenv are not thread-safe).
void remove_page_debugging_variables(bool automation);

// This process's arguments, read from /proc/self/cmdline.
std::vector<std::string> command_line();

// True when `arguments` (argv, the program's name first) carry --automation.
bool wants_automation(std::span<const std::string> arguments);

}  // namespace quillock::shell

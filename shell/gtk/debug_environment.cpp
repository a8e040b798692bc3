/*
 * Strips WebKit's and JavaScriptCore's page-debugging variables from the environment, and reads
 * this process's own arguments to tell whether it was started with --automation.
 */
#include "shell/gtk/debug_environment.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

extern char** environ;

namespace quillock::shell {

void remove_page_debugging_variables(bool automation) {
  // Names are gathered first and removed afterwards, because unsetenv rearranges the environ array
  // being walked.
  std::vector<std::string> names;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry with no '=' gives npos, so the whole entry is taken as its name.
    const std::string_view name = text.substr(0, text.find('='));
    const bool listed = std::ranges::find(kPageDebuggingVariables, name) != std::end(kPageDebuggingVariables);
    if (listed || name.starts_with(kEngineOptionPrefix)) names.emplace_back(name);
  }
  for (const std::string& name : names) {
    if (automation && name == "WEBKIT_INSPECTOR_SERVER") continue;
    ::unsetenv(name.c_str());
  }
}

std::vector<std::string> command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends in a NUL: "app\0--automation\0" gives {"app", "--automation"}, and the
  // final NUL leaves no empty argument.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

bool wants_automation(std::span<const std::string> arguments) {
  return arguments.size() > 1 && std::ranges::find(arguments.subspan(1), "--automation") != arguments.end();
}

}  // namespace quillock::shell

#pragma once

#include <string_view>

#include "shell/bridge/facility.h"

namespace quillock::shell {

// The program's single window.
struct WindowConfig {
  std::string_view label;  // "main": the capability names it
  std::string_view title;
  std::string_view page;  // the stored page it shows: "/index.html"
  int width;
  int height;
  int min_width;
  int min_height;
  bool centred;
};

// The fixed configuration the shell reads at start-up.
struct ShellConfig {
  AppIdentity identity;
  WindowConfig window;
  // The update server's https origin, the last connect source of the policy.
  std::string_view update_origin;
};

}  // namespace quillock::shell

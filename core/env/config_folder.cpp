#include "core/env/config_folder.h"

#include <cstdlib>
#include <string_view>

namespace quillock {

std::optional<std::filesystem::path> XdgConfigFolder::base_dir() const {
  // The XDG base directory rules ignore a relative $XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".config";
  }
  return std::nullopt;
}

}  // namespace quillock

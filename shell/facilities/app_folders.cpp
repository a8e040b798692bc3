/*
 * Works out the program's per-user folders from the XDG base-directory variables, falling back to
 * HOME. It appends the app identifier to each base and derives the rest from those.
 */
#include "shell/facilities/app_folders.h"

#include <cstdlib>

namespace quillock::shell {

std::optional<std::string> xdg_base_folder(const char* variable, const char* home_fallback) {
  // Only an absolute value counts; an empty or relative XDG value falls through to HOME. For
  // example, XDG_CONFIG_HOME unset and HOME=/home/u gives /home/u/.config.
  if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/" + home_fallback;
  }
  return std::nullopt;
}

std::optional<AppFolders> app_folders_from_environment() {
  auto config = xdg_base_folder("XDG_CONFIG_HOME", ".config");
  auto data = xdg_base_folder("XDG_DATA_HOME", ".local/share");
  auto cache = xdg_base_folder("XDG_CACHE_HOME", ".cache");
  // If any of the three bases cannot be found, no folders are returned at all, not even the ones
  // that were found.
  if (!config || !data || !cache) return std::nullopt;
  AppFolders folders;
  folders.config = *config + "/" + std::string(kAppIdentifier);
  folders.data = *data + "/" + std::string(kAppIdentifier);
  // local_data is the same folder as data, and the logs live inside data.
  folders.local_data = folders.data;
  folders.cache = *cache + "/" + std::string(kAppIdentifier);
  folders.log = folders.data + "/logs";
  return folders;
}

}  // namespace quillock::shell

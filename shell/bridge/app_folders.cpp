/*
 * Derives the program's per-user folders from the XDG base variables. Each variable is resolved
 * with its $HOME fallback and refused when it is not absolute, and the program identifier is then
 * appended to it.
 */
#include "shell/bridge/app_folders.h"

#include "core/env/xdg_folder.h"

namespace quillock::shell {

std::optional<std::string> absolute_xdg_base_folder(const char* variable, const char* home_fallback) {
  auto base = quillock::xdg_base_folder(variable, home_fallback);
  // A relative $HOME names no folder for the facilities: their paths are
  // absolute, for the scope checks and the autostart entry.
  if (base && base->front() != '/') return std::nullopt;
  return base;
}

std::optional<AppFolders> app_folders_from_environment() {
  auto config = absolute_xdg_base_folder("XDG_CONFIG_HOME", ".config");
  auto data = absolute_xdg_base_folder("XDG_DATA_HOME", ".local/share");
  auto cache = absolute_xdg_base_folder("XDG_CACHE_HOME", ".cache");
  // All three bases must resolve; if any one is missing, the program gets no folders at all.
  if (!config || !data || !cache) return std::nullopt;
  AppFolders folders;
  folders.config = *config + "/" + std::string(kAppIdentifier);
  folders.data = *data + "/" + std::string(kAppIdentifier);
  // This is the same path as the data folder, not a separate one.
  folders.local_data = folders.data;
  folders.cache = *cache + "/" + std::string(kAppIdentifier);
  folders.log = folders.data + "/logs";
  return folders;
}

ShellFolders shell_folders_from_environment() {
  ShellFolders folders;
  // The web view folders are computed apart from `program`, so they are still set when data and
  // cache resolve even if the config base does not.
  folders.program = app_folders_from_environment();
  const std::string program = "/" + std::string(kAppIdentifier) + "/webkit";
  if (auto data = absolute_xdg_base_folder("XDG_DATA_HOME", ".local/share"))
    folders.web_view_data = *data + program;
  if (auto cache = absolute_xdg_base_folder("XDG_CACHE_HOME", ".cache"))
    folders.web_view_cache = *cache + program;
  return folders;
}

}  // namespace quillock::shell

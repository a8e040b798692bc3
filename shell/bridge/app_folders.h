#pragma once

#include <optional>
#include <string>

#include "core/env/identity.h"

namespace quillock::shell {

// The program's per-user folders, as absolute paths (not yet created).
// Config, data and cache follow the XDG base directories ($XDG_CONFIG_HOME,
// $XDG_DATA_HOME, $XDG_CACHE_HOME, else their defaults under $HOME) with
// the program's identifier appended. Linux keeps no separate machine-local
// data, so local data is the data folder; logs live in its "logs" folder.
struct AppFolders {
  std::string config;
  std::string data;
  std::string local_data;
  std::string cache;
  std::string log;
};

// Read from the environment; nullopt when neither the XDG variable nor
// $HOME names an absolute folder.
std::optional<AppFolders> app_folders_from_environment();

// Every folder the shell and its facilities use, computed once when the
// shell is made (ShellHost::folders()).
struct ShellFolders {
  // The program's folders; nullopt when the environment names none.
  std::optional<AppFolders> program;
  // Where the web view keeps its data ("webkit" in the program's data
  // folder) and its cache (caches, service-worker storage: "webkit" in the
  // program's cache folder). Each is empty when the environment names no
  // such base folder; the web view then keeps nothing on disk.
  std::string web_view_data;
  std::string web_view_cache;
};
ShellFolders shell_folders_from_environment();

// quillock::xdg_base_folder (core/env/xdg_folder.h), but nullopt where that
// would be relative (a relative $HOME).
std::optional<std::string> absolute_xdg_base_folder(const char* variable, const char* home_fallback);

}  // namespace quillock::shell

#pragma once

#include <optional>
#include <string>

namespace quillock {

// One XDG base folder of the user: $`variable` ("XDG_CONFIG_HOME",
// "XDG_DATA_HOME", "XDG_CACHE_HOME") when it holds an absolute path (the
// XDG rules ignore a relative one), else $HOME + "/" + `home_fallback`
// (".config", ".local/share", ".cache") when $HOME is not empty, else
// nullopt. Read from the environment on every call.
std::optional<std::string> xdg_base_folder(const char* variable, const char* home_fallback);

}  // namespace quillock

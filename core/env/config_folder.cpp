/*
 * Turns the XDG config base folder, $XDG_CONFIG_HOME or $HOME/.config, into a path, or nullopt.
 */
#include "core/env/config_folder.h"

#include "core/env/xdg_folder.h"

namespace quillock {

std::optional<std::filesystem::path> XdgConfigFolder::base_dir() const {
  auto base = xdg_base_folder("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return std::filesystem::path(std::move(*base));
}

}  // namespace quillock

#pragma once

#include <filesystem>

#include "core/base/result.h"
#include "core/config/app_config.h"
#include "core/env/config_folder.h"
#include "core/env/identity.h"

namespace quillock {

// The application's folder inside the per-user config folder is named
// kAppIdentifier (core/env/identity.h).
inline constexpr std::string_view kConfigFileName = "config.json";

// <base>/com.nelka.quillock/config.json. Creates the folder with its missing
// parents on every call (a failure to create is ignored). When the platform
// names no base folder the program stops with "failed to get config dir".
std::filesystem::path config_file_path(const ConfigFolder& folder);

// The settings in config.json, or the settings defaults when the file is
// absent, unreadable or not a settings text (a byte-order mark, trailing
// text and a repeated member included). Never fails, reports nothing.
AppConfig load_config(const ConfigFolder& folder);

// Writes the settings, pretty-printed, to a temporary file of its own beside
// config.json (mode 0600), flushes it to disk, renames it over config.json
// and flushes the folder. Write failures are not reported: config.json then
// keeps its previous content and the temporary file is removed. The one
// failure reported is TargetIsOpenVault, when config.json is the open
// vault's file (`open_vault_file`, empty when none is open): then nothing is
// written.
Result<void> write_config(const ConfigFolder& folder, const AppConfig& config,
                          const std::string& open_vault_file);

}  // namespace quillock

#pragma once

#include <cstdint>
#include <string>

#include "core/base/result.h"
#include "core/json/reader.h"
#include "core/json/value.h"
#include "core/json/writer.h"

namespace quillock {

// The user's settings. Member order is the order of the JSON forms.
// The initialisers are the settings defaults: what the program holds before
// the settings file is read, and what a missing or broken file gives.
struct GeneralConfig {
  std::uint64_t lock_timeout_minutes = 5;
  std::uint64_t clipboard_clear_seconds = 30;
  std::string theme = "dark";
  bool auto_start = false;
  bool minimize_to_tray = true;
  std::string last_vault_path;
  std::string vault_name = "默认保险库";

  friend bool operator==(const GeneralConfig&, const GeneralConfig&) = default;
};

struct AppConfig {
  GeneralConfig general;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// What a JSON form gives when `general` itself is absent: zeros, empty
// texts and false (not the settings defaults).
GeneralConfig absent_general_config();
// What a member missing from `general` takes: the settings default, except
// `minimize_to_tray`, which is false.
GeneralConfig missing_member_general_config();

// Reads one AppConfig at the reader's position: an object with `general`,
// or an array of at most one element; `general` an object or an array of at
// most seven elements. Names are matched exactly, unknown members skipped,
// a repeated member refused.
json::Expected<AppConfig> app_config_from_json(json::Reader& reader);

// The command-argument form: the same rules over a parsed value. The error
// is the reader's description (no place).
Result<AppConfig, std::string> app_config_from_arg(const json::Value& value);

// {"general":{...}} with the seven members in declaration order.
void app_config_to_json(const AppConfig& config, json::Writer& writer);
std::string app_config_to_compact(const AppConfig& config);
std::string app_config_to_pretty(const AppConfig& config);

}  // namespace quillock

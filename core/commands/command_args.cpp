/*
 * Reads the two command-only argument kinds: finds the required key, converts its value, and moves
 * the converted record or configuration out.
 */
#include "core/commands/command_args.h"

#include "core/vault/record_json.h"

namespace quillock {

CommandArgs::Arg<Record> CommandArgs::record(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(std::move(found.error()));
  auto record = record_from_arg(**found);
  // A missing key's error passes through unchanged; a value that fails conversion is reported
  // through error(), which is given the key as well.
  if (!record) return std::unexpected(error(key, record.error()));
  return std::move(*record);
}

CommandArgs::Arg<AppConfig> CommandArgs::settings(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(std::move(found.error()));
  auto config = app_config_from_arg(**found);
  if (!config) return std::unexpected(error(key, config.error()));
  return std::move(*config);
}

}  // namespace quillock

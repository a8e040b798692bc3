#include "core/commands/command_args.h"

#include <fmt/format.h>

#include "core/json/error.h"
#include "core/vault/record_json.h"

namespace quillock {
void wipe_body(CommandBody& body) {
  if (auto* value = std::get_if<json::Value>(&body)) {
    json::wipe_strings(*value);
  } else {
    auto& raw = std::get<RawBytes>(body).bytes;
    wipe(raw.data(), raw.size());
  }
}

std::string ArgReader::error(std::string_view key, std::string_view detail) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

ArgReader::Arg<const json::Value*> ArgReader::lookup(std::string_view key) const {
  const auto* value = std::get_if<json::Value>(&body_);
  if (value == nullptr) {
    return std::unexpected(
        error(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               command_, key)));
  }
  return value->find(key);
}

ArgReader::Arg<const json::Value*> ArgReader::required(std::string_view key) const {
  auto found = lookup(key);
  if (found && *found == nullptr) {
    return std::unexpected(error(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  return found;
}

ArgReader::Arg<const std::string*> ArgReader::required_string(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const json::Value& v = **found;
  if (!v.is_string()) return std::unexpected(error(key, json::invalid_type(json::describe(v), "a string")));
  return &v.as_string();
}

ArgReader::Arg<std::string> ArgReader::text(std::string_view key) const {
  auto s = required_string(key);
  if (!s) return std::unexpected(std::move(s.error()));
  return **s;
}

ArgReader::Arg<std::string_view> ArgReader::secret(std::string_view key) const {
  auto s = required_string(key);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::string_view(**s);
}

ArgReader::Arg<std::optional<std::string_view>> ArgReader::optional_secret(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const json::Value* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<std::string_view>();
  if (!v->is_string()) return std::unexpected(error(key, json::invalid_type(json::describe(*v), "a string")));
  return std::optional<std::string_view>(v->as_string());
}

ArgReader::Arg<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto s = optional_secret(key);
  if (!s) return std::unexpected(std::move(s.error()));
  if (!*s) return std::optional<std::string>();
  return std::optional<std::string>(**s);
}

ArgReader::Arg<std::optional<bool>> ArgReader::optional_bool(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const json::Value* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<bool>();
  if (!v->is_bool()) return std::unexpected(error(key, json::invalid_type(json::describe(*v), "a boolean")));
  return std::optional<bool>(v->as_bool());
}

ArgReader::Arg<std::optional<std::uint64_t>> ArgReader::optional_unsigned(std::string_view key,
                                                                          std::string_view type_name) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const json::Value* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>();
  switch (v->kind()) {
    case json::Kind::kUInt:
      return std::optional<std::uint64_t>(v->as_uint());
    case json::Kind::kInt:
      return std::unexpected(error(key, json::invalid_value(json::describe(*v), type_name)));
    default:
      return std::unexpected(error(key, json::invalid_type(json::describe(*v), type_name)));
  }
}

ArgReader::Arg<std::optional<std::uint64_t>> ArgReader::optional_count(std::string_view key) const {
  return optional_unsigned(key, json::kU64Name);
}

ArgReader::Arg<std::optional<std::uint64_t>> ArgReader::optional_length(std::string_view key) const {
  return optional_unsigned(key, json::kUsizeName);
}

ArgReader::Arg<Record> ArgReader::record(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(std::move(found.error()));
  auto record = record_from_arg(**found);
  if (!record) return std::unexpected(error(key, record.error()));
  return std::move(*record);
}

ArgReader::Arg<AppConfig> ArgReader::settings(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(std::move(found.error()));
  auto config = app_config_from_arg(**found);
  if (!config) return std::unexpected(error(key, config.error()));
  return std::move(*config);
}

}  // namespace quillock

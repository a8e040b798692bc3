#include "core/config/app_config.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace quillock {
namespace {

constexpr std::array<std::string_view, 7> kGeneralMembers = {
    "lock_timeout_minutes", "clipboard_clear_seconds", "theme",      "auto_start",
    "minimize_to_tray",     "last_vault_path",         "vault_name",
};
constexpr std::string_view kAppConfigName = "struct AppConfig";
constexpr std::string_view kGeneralConfigName = "struct GeneralConfig";

int general_member_index(std::string_view name) {
  for (std::size_t i = 0; i < kGeneralMembers.size(); ++i) {
    if (kGeneralMembers[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Stores a value that read, or passes the reading error on.
template <class T, class U>
json::Expected<void> store(json::Expected<T> read, U& member) {
  if (!read) return std::unexpected(std::move(read.error()));
  member = std::move(*read);
  return {};
}

json::Expected<void> read_general_member(json::Reader& reader, int index, GeneralConfig& out) {
  switch (index) {
    case 0:
      return store(reader.read_u64(), out.lock_timeout_minutes);
    case 1:
      return store(reader.read_u64(), out.clipboard_clear_seconds);
    case 2:
      return reader.read_string(out.theme);
    case 3:
      return store(reader.read_bool(), out.auto_start);
    case 4:
      return store(reader.read_bool(), out.minimize_to_tray);
    case 5:
      return reader.read_string(out.last_vault_path);
    case 6:
      return reader.read_string(out.vault_name);
    default:
      std::abort();
  }
}

// A value of the wrong kind for a struct: consumed whole, then described.
json::Error wrong_struct(json::Reader& reader, std::string_view expected) {
  auto value = reader.read_value();
  if (!value) return value.error();
  return reader.error(json::invalid_type(json::describe(*value), expected));
}

// The array form: up to `n` elements, each read by `read(i)`; a shorter
// array leaves the rest to the defaults, a longer one is refused with the
// "invalid length" text that names its whole length.
template <class ReadElement>
json::Expected<void> read_short_array(json::Reader& reader, std::size_t n, ReadElement read) {
  if (auto r = reader.begin_array(); !r) return r;
  for (std::size_t i = 0; i < n; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto r = read(i); !r) return r;
  }
  return reader.end_fixed_array(n);
}

json::Expected<GeneralConfig> read_general(json::Reader& reader) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  GeneralConfig out = missing_member_general_config();
  if (*token == json::Reader::Token::kObject) {
    if (auto r = reader.begin_object(); !r) return std::unexpected(r.error());
    std::array<bool, kGeneralMembers.size()> seen{};
    std::string name;
    while (true) {
      auto more = reader.next_member(name);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      int index = general_member_index(name);
      if (index < 0) {
        if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
        continue;
      }
      if (seen[index]) return std::unexpected(reader.error(json::duplicate_field(name)));
      seen[index] = true;
      if (auto r = read_general_member(reader, index, out); !r) return std::unexpected(r.error());
    }
    return out;
  }
  if (*token == json::Reader::Token::kArray) {
    auto read = read_short_array(reader, kGeneralMembers.size(), [&](std::size_t i) {
      return read_general_member(reader, static_cast<int>(i), out);
    });
    if (!read) return std::unexpected(read.error());
    return out;
  }
  return std::unexpected(wrong_struct(reader, kGeneralConfigName));
}

}  // namespace

GeneralConfig absent_general_config() {
  GeneralConfig g;
  g.lock_timeout_minutes = 0;
  g.clipboard_clear_seconds = 0;
  g.theme.clear();
  g.auto_start = false;
  g.minimize_to_tray = false;
  g.last_vault_path.clear();
  g.vault_name.clear();
  return g;
}

GeneralConfig missing_member_general_config() {
  GeneralConfig g;
  g.minimize_to_tray = false;
  return g;
}

json::Expected<AppConfig> app_config_from_json(json::Reader& reader) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  AppConfig out{absent_general_config()};
  if (*token == json::Reader::Token::kObject) {
    if (auto r = reader.begin_object(); !r) return std::unexpected(r.error());
    bool seen = false;
    std::string name;
    while (true) {
      auto more = reader.next_member(name);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (name != "general") {
        if (auto r = reader.skip_value(); !r) return std::unexpected(r.error());
        continue;
      }
      if (seen) return std::unexpected(reader.error(json::duplicate_field(name)));
      seen = true;
      auto general = read_general(reader);
      if (!general) return std::unexpected(general.error());
      out.general = std::move(*general);
    }
    return out;
  }
  if (*token == json::Reader::Token::kArray) {
    auto read = read_short_array(reader, 1, [&](std::size_t) -> json::Expected<void> {
      auto general = read_general(reader);
      if (!general) return std::unexpected(general.error());
      out.general = std::move(*general);
      return {};
    });
    if (!read) return std::unexpected(read.error());
    return out;
  }
  return std::unexpected(wrong_struct(reader, kAppConfigName));
}

Result<AppConfig, std::string> app_config_from_arg(const json::Value& value) {
  // A parsed value has no repeated names and its members in name order, so
  // reading its compact text applies the same rules member for member.
  std::string text = json::to_compact(value);
  json::Reader reader(text);
  auto config = app_config_from_json(reader);
  if (!config) return std::unexpected(std::move(config.error().description));
  return std::move(*config);
}

void app_config_to_json(const AppConfig& config, json::Writer& w) {
  const GeneralConfig& g = config.general;
  w.begin_object();
  w.key("general");
  w.begin_object();
  w.key(kGeneralMembers[0]);
  w.u64(g.lock_timeout_minutes);
  w.key(kGeneralMembers[1]);
  w.u64(g.clipboard_clear_seconds);
  w.key(kGeneralMembers[2]);
  w.string(g.theme);
  w.key(kGeneralMembers[3]);
  w.boolean(g.auto_start);
  w.key(kGeneralMembers[4]);
  w.boolean(g.minimize_to_tray);
  w.key(kGeneralMembers[5]);
  w.string(g.last_vault_path);
  w.key(kGeneralMembers[6]);
  w.string(g.vault_name);
  w.end_object();
  w.end_object();
}

std::string app_config_to_compact(const AppConfig& config) {
  std::string out;
  json::Writer w(out);
  app_config_to_json(config, w);
  return out;
}

std::string app_config_to_pretty(const AppConfig& config) {
  std::string out;
  json::Writer w(out, /*pretty=*/true);
  app_config_to_json(config, w);
  return out;
}

}  // namespace quillock

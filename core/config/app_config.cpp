/*
 * Reads and writes the application settings as JSON through a table-driven struct reader. Each
 * member of the general section has one spec row naming its key and holding a lambda that reads it
 * into the struct. The writer reuses the same names, so the keys read and the keys written stay in
 * step. Two sets of defaults apply: absent_general_config when the general object is missing, and
 * missing_member_general_config as the base when it is present but lacks members. Settings sent as
 * an argument are turned back into compact text and run through the same reader.
 */
#include "core/config/app_config.h"

#include <string_view>
#include <utility>

#include "core/json/struct_reader.h"

namespace quillock {
namespace {

// Stores a value that read, or passes the reading error on.
template <class T, class U>
json::Expected<void> store(json::Expected<T> read, U& member) {
  // A failed read leaves the member as it was and hands the reader's error up unchanged.
  if (!read) return std::unexpected(std::move(read.error()));
  member = std::move(*read);
  return {};
}

// No member is required: what is missing keeps its default, and the array
// forms may stop after any element.
constexpr json::StructSpec<GeneralConfig, 7> kGeneralSpec = {
    "struct GeneralConfig",
    {{
        {"lock_timeout_minutes", false,
         [](json::Reader& r, GeneralConfig& g) { return store(r.read_u64(), g.lock_timeout_minutes); }},
        {"clipboard_clear_seconds", false,
         [](json::Reader& r, GeneralConfig& g) { return store(r.read_u64(), g.clipboard_clear_seconds); }},
        {"theme", false, [](json::Reader& r, GeneralConfig& g) { return r.read_string(g.theme); }},
        {"auto_start", false,
         [](json::Reader& r, GeneralConfig& g) { return store(r.read_bool(), g.auto_start); }},
        {"minimize_to_tray", false,
         [](json::Reader& r, GeneralConfig& g) { return store(r.read_bool(), g.minimize_to_tray); }},
        {"last_vault_path", false,
         [](json::Reader& r, GeneralConfig& g) { return r.read_string(g.last_vault_path); }},
        {"vault_name", false, [](json::Reader& r, GeneralConfig& g) { return r.read_string(g.vault_name); }},
    }},
    0};

// `general` read afresh: members it leaves out take their own defaults.
json::Expected<void> read_general(json::Reader& reader, AppConfig& config) {
  // Starts from the missing-member defaults, not the absent ones. For example, {"theme":"dark"}
  // leaves lock_timeout_minutes at GeneralConfig's own default, while settings with no general
  // object get 0 from absent_general_config.
  GeneralConfig general = missing_member_general_config();
  if (auto r = json::read_struct(reader, kGeneralSpec, general); !r) return r;
  // Assigned only after the whole object has read, so a failure partway through leaves
  // config.general untouched.
  config.general = std::move(general);
  return {};
}

constexpr json::StructSpec<AppConfig, 1> kAppConfigSpec = {
    "struct AppConfig", {{{"general", false, read_general}}}, 0};

// Index i is the i-th row of kGeneralSpec, so the writer's key order follows the spec's row order.
constexpr std::string_view member_name(std::size_t index) { return kGeneralSpec.members[index].name; }

}  // namespace

// Used when the settings hold no general object: every number is zero, every text empty and every
// flag false.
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

// Base for a general object that is present: only minimize_to_tray is forced to false, and the
// rest keep GeneralConfig's defaults.
GeneralConfig missing_member_general_config() {
  GeneralConfig g;
  g.minimize_to_tray = false;
  return g;
}

// out starts from the absent defaults, so a document without general yields them; on a reading
// error out is dropped and the reader's error is returned.
json::Expected<AppConfig> app_config_from_json(json::Reader& reader) {
  AppConfig out{absent_general_config()};
  if (auto r = json::read_struct(reader, kAppConfigSpec, out); !r)
    return std::unexpected(std::move(r.error()));
  return out;
}

Result<AppConfig, std::string> app_config_from_arg(const json::Value& value) {
  // A parsed value has no repeated names and its members in name order, so
  // reading its compact text applies the same rules member for member.
  std::string text = json::to_compact(value);
  json::Reader reader(text);
  auto config = app_config_from_json(reader);
  // Only the error's description text is kept for the reply.
  if (!config) return std::unexpected(std::move(config.error().description));
  return std::move(*config);
}

void app_config_to_json(const AppConfig& config, json::Writer& w) {
  const GeneralConfig& g = config.general;
  w.begin_object();
  // Every member is written in spec order whatever its value, so the output always carries all
  // seven keys of general.
  w.key(kAppConfigSpec.members[0].name);
  w.begin_object();
  w.key(member_name(0));
  w.u64(g.lock_timeout_minutes);
  w.key(member_name(1));
  w.u64(g.clipboard_clear_seconds);
  w.key(member_name(2));
  w.string(g.theme);
  w.key(member_name(3));
  w.boolean(g.auto_start);
  w.key(member_name(4));
  w.boolean(g.minimize_to_tray);
  w.key(member_name(5));
  w.string(g.last_vault_path);
  w.key(member_name(6));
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
  // Same members and order as the compact form, laid out by the writer's pretty mode.
  json::Writer w(out, /*pretty=*/true);
  app_config_to_json(config, w);
  return out;
}

}  // namespace quillock

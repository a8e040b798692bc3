/*
 * Maps a command name to its handler and runs it. The names sit in a constexpr table sorted in
 * byte order and checked at compile time, so each lookup is a binary search. dispatch_command
 * finds the entry, builds the argument reader over the body, calls the handler and wipes the body
 * on both the found and the unknown path. A second compile-time table holds just the names for
 * command_names.
 */
#include "core/commands/dispatch.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/commands/audit_commands.h"
#include "core/commands/clipboard_commands.h"
#include "core/commands/config_commands.h"
#include "core/commands/generator_commands.h"
#include "core/commands/import_export_commands.h"
#include "core/commands/record_commands.h"
#include "core/commands/vault_commands.h"

namespace quillock {
namespace {

using Handler = Reply (*)(CommandContext&, const CommandArgs&);

// One table row: the name as sent and the handler it runs. Two rows may share a handler, as
// close_vault and lock_vault do.
struct Entry {
  std::string_view name;
  Handler handler;
};

// Sorted by name for the binary search below.
constexpr std::array kCommands = {
    Entry{"add_record", add_record_command},
    Entry{"audit_vault", audit_vault_command},
    Entry{"clear_clipboard", clear_clipboard_command},
    Entry{"close_vault", lock_vault_command},
    Entry{"copy_to_clipboard", copy_to_clipboard_command},
    Entry{"create_vault", create_vault_command},
    Entry{"delete_record", delete_record_command},
    Entry{"export_offboarding", export_offboarding_command},
    Entry{"export_to_file", export_to_file_command},
    Entry{"generate_password", generate_password_command},
    Entry{"generate_totp_code", generate_totp_code_command},
    Entry{"get_clipboard_status", get_clipboard_status_command},
    Entry{"get_config", get_config_command},
    Entry{"get_last_vault_path", get_last_vault_path_command},
    Entry{"get_records", get_records_command},
    Entry{"get_totp_remaining", get_totp_remaining_command},
    Entry{"get_vault_info", get_vault_info_command},
    Entry{"hello_unlock", hello_unlock_command},
    Entry{"import_from_file", import_from_file_command},
    Entry{"is_unlocked", is_unlocked_command},
    Entry{"lock_vault", lock_vault_command},
    Entry{"open_vault", open_vault_command},
    Entry{"save_config", save_config_command},
    Entry{"search_records", search_records_command},
    Entry{"supports_autostart", supports_autostart_command},
    Entry{"switch_vault", switch_vault_command},
    Entry{"take_page_state", take_page_state_command},
    Entry{"unlock_vault", unlock_vault_command},
    Entry{"unlock_with_emergency", unlock_with_emergency_command},
    Entry{"update_record", update_record_command},
};
// Pins the count that dispatch.h states, so adding or removing a row means changing this number as
// well.
static_assert(kCommands.size() == 30);
// The binary search in find_command depends on this order, so an entry out of place fails the
// build instead of silently never matching.
static_assert(std::ranges::is_sorted(kCommands, {}, &Entry::name));

// Built at compile time so that command_names can hand out a span over static storage without
// copying.
constexpr std::array<std::string_view, kCommands.size()> kNames = [] {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

const Entry* find_command(std::string_view name) {
  // lower_bound gives the first entry not below the name. For example, "lock" lands on lock_vault,
  // whose name differs, so the result is nullptr.
  auto it = std::ranges::lower_bound(kCommands, name, {}, &Entry::name);
  if (it == kCommands.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace

// An unknown name still has its body wiped before nullopt is returned, so no path lets the body go
// unwiped.
std::optional<Reply> dispatch_command(CommandContext& ctx, std::string_view name, CommandBody body) {
  const Entry* entry = find_command(name);
  if (entry == nullptr) {
    wipe_body(body);
    return std::nullopt;
  }
  CommandArgs args(entry->name, body);
  Reply reply = entry->handler(ctx, args);
  // Wiped once the handler has returned and before the reply leaves, on success and error alike.
  wipe_body(body);
  return reply;
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

// The span views kNames, which has static storage, so it stays valid for the life of the program.
std::span<const std::string_view> command_names() { return kNames; }

}  // namespace quillock

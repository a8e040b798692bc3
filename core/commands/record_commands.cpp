#include "core/commands/record_commands.h"

#include <algorithm>
#include <utility>

#include "core/text/unicode.h"
#include "core/vault/record_json.h"

namespace quillock {
namespace {

// The outcome of a change made under the mutex, saved after it is released.
Reply reply_saved(VaultSlot& slot) {
  auto saved = save_vault(slot);
  if (!saved) return reply_error(saved.error());
  return reply_null();
}

// Matches the records whose id is `id`.
auto has_id(std::string_view id) {
  return [id](const Record& r) { return r.id == id; };
}

}  // namespace

Result<std::string> list_records(VaultSlot& slot, std::string_view lowered_query) {
  std::lock_guard lock(slot.mutex);
  if (!slot.vault) return fail(AppError::vault_locked());
  std::string out;
  records_to_json(slot.vault->data.records, out,
                  [&](const Record& r) { return record_text_matches_query(r, lowered_query); });
  return out;
}

bool record_text_matches_query(const Record& record, std::string_view lowered_query) {
  if (lowered_query.empty()) return true;
  using text::lower_contains;
  return lower_contains(record.title, lowered_query) || lower_contains(record.username, lowered_query) ||
         lower_contains(record.url, lowered_query) || lower_contains(record.notes, lowered_query) ||
         lower_contains(record.folder, lowered_query);
}

Reply get_records_command(CommandContext& ctx, const CommandArgs&) {
  auto records = list_records(ctx.state.vault);
  if (!records) return reply_error(records.error());
  return std::move(*records);
}

Reply add_record_command(CommandContext& ctx, const CommandArgs& args) {
  auto record = args.record("record");
  if (!record) return reply_error(std::move(record.error()));
  // The record is stored as sent (its times included); only a missing id
  // is filled in.
  if (record->id.empty()) record->id = new_record_id();
  auto pushed = push_record(ctx.state.vault, std::move(*record));
  if (!pushed) return reply_error(pushed.error());
  return reply_null();
}

Reply update_record_command(CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return reply_error(std::move(id.error()));
  auto record = args.record("record");
  if (!record) return reply_error(std::move(record.error()));
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    if (!ctx.state.vault.vault) return reply_error(AppError::vault_locked());
    auto& records = ctx.state.vault.vault->data.records;
    // Ids need not be unique: only the first record with the id changes.
    auto it = std::ranges::find_if(records, has_id(*id));
    if (it == records.end()) return reply_error(AppError::record_not_found(*id));
    // Every member but the id and the creation time comes from the edit.
    // Swapping hands the old texts to `record`, whose release wipes them.
    record->id = it->id;
    record->created_at = it->created_at;
    record->updated_at = ctx.clock.unix_seconds();
    std::swap(*it, *record);
  }
  return reply_saved(ctx.state.vault);
}

Reply delete_record_command(CommandContext& ctx, const CommandArgs& args) {
  auto id = args.text("id");
  if (!id) return reply_error(std::move(id.error()));
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    if (!ctx.state.vault.vault) return reply_error(AppError::vault_locked());
    auto removed = std::erase_if(ctx.state.vault.vault->data.records, has_id(*id));
    if (removed == 0) return reply_error(AppError::record_not_found(*id));
  }
  return reply_saved(ctx.state.vault);
}

Reply search_records_command(CommandContext& ctx, const CommandArgs& args) {
  auto query = args.text("query");
  if (!query) return reply_error(std::move(query.error()));
  auto records = list_records(ctx.state.vault, text::to_lower(*query));
  if (!records) return reply_error(records.error());
  return std::move(*records);
}

}  // namespace quillock

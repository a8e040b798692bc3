#include "core/commands/record_commands.h"

#include <algorithm>

#include "core/text/unicode.h"

namespace quillock {
namespace {

bool contains_lowered(std::string_view member, std::string_view lowered_query) {
  return text::to_lower(member).find(lowered_query) != std::string::npos;
}

Reply reply_records(const std::vector<Record>& records) {
  std::string out;
  records_to_json(records, out);
  return out;
}

// The outcome of a change made under the mutex, saved after it is released.
Reply reply_saved(VaultSlot& slot) {
  auto saved = save_vault(slot);
  if (!saved) return reply_error(saved.error());
  return reply_null();
}

}  // namespace

Result<std::vector<Record>> list_records(VaultSlot& slot) {
  std::lock_guard lock(slot.mutex);
  if (!slot.vault) return fail(AppError::vault_locked());
  std::vector<Record> copies;
  copies.reserve(slot.vault->data.records.size());
  for (const Record& r : slot.vault->data.records) copies.push_back(clone_record(r));
  return copies;
}

bool record_matches_query(const Record& record, std::string_view lowered_query) {
  if (lowered_query.empty()) return true;
  return contains_lowered(record.title, lowered_query) || contains_lowered(record.username, lowered_query) ||
         contains_lowered(record.url, lowered_query) || contains_lowered(record.notes, lowered_query) ||
         contains_lowered(record.folder, lowered_query);
}

Reply get_records_command(CommandContext& ctx, const ArgReader&) {
  auto records = list_records(ctx.state.vault);
  if (!records) return reply_error(records.error());
  return reply_records(*records);
}

Reply add_record_command(CommandContext& ctx, const ArgReader& args) {
  auto record = args.record("record");
  if (!record) return reply_error(std::move(record.error()));
  // The record is stored as sent (its times included); only a missing id
  // is filled in.
  if (record->id.empty()) record->id = new_record_id();
  auto pushed = push_record(ctx.state.vault, std::move(*record));
  if (!pushed) return reply_error(pushed.error());
  return reply_null();
}

Reply update_record_command(CommandContext& ctx, const ArgReader& args) {
  auto id = args.text("id");
  if (!id) return reply_error(std::move(id.error()));
  auto record = args.record("record");
  if (!record) return reply_error(std::move(record.error()));
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    if (!ctx.state.vault.vault) return reply_error(AppError::vault_locked());
    auto& records = ctx.state.vault.vault->data.records;
    // Ids need not be unique: only the first record with the id changes.
    auto it = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == *id; });
    if (it == records.end()) return reply_error(AppError::record_not_found(*id));
    it->title = std::move(record->title);
    it->username = std::move(record->username);
    it->password = std::move(record->password);
    it->url = std::move(record->url);
    it->notes = std::move(record->notes);
    it->totp_secret = std::move(record->totp_secret);
    it->folder = std::move(record->folder);
    it->attachment_path = std::move(record->attachment_path);
    it->updated_at = ctx.clock.unix_seconds();
  }
  return reply_saved(ctx.state.vault);
}

Reply delete_record_command(CommandContext& ctx, const ArgReader& args) {
  auto id = args.text("id");
  if (!id) return reply_error(std::move(id.error()));
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    if (!ctx.state.vault.vault) return reply_error(AppError::vault_locked());
    auto removed =
        std::erase_if(ctx.state.vault.vault->data.records, [&](const Record& r) { return r.id == *id; });
    if (removed == 0) return reply_error(AppError::record_not_found(*id));
  }
  return reply_saved(ctx.state.vault);
}

Reply search_records_command(CommandContext& ctx, const ArgReader& args) {
  auto query = args.text("query");
  if (!query) return reply_error(std::move(query.error()));
  std::vector<Record> found;
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    if (!ctx.state.vault.vault) return reply_error(AppError::vault_locked());
    std::string lowered = text::to_lower(*query);
    // Matches are noted first so that the copies are made once, into room
    // reserved for them, and never moved by a growing list.
    std::vector<const Record*> matches;
    for (const Record& r : ctx.state.vault.vault->data.records) {
      if (record_matches_query(r, lowered)) matches.push_back(&r);
    }
    found.reserve(matches.size());
    for (const Record* r : matches) found.push_back(clone_record(*r));
  }
  return reply_records(found);
}

}  // namespace quillock

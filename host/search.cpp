#include "host/search.h"

#include <string>

#include "core/base/secret.h"
#include "core/text/unicode.h"
#include "core/vault/vault_store.h"
#include "host/request.h"
#include "host/texts.h"

namespace quillock::host {
namespace {

json::Value search_entry(const Record& record) {
  json::Object entry;
  entry.emplace("id", record.id);
  entry.emplace("title", record.title);
  entry.emplace("username", record.username);
  entry.emplace("url", record.url);
  entry.emplace("folder", record.folder);
  // An empty secret is still a secret: only a missing one means no code.
  entry.emplace("hasTotp", record.totp_secret.has_value());
  return entry;
}

}  // namespace

std::vector<const Record*> filter_records_by_site_query(std::span<const Record> records,
                                                        std::string_view query) {
  std::vector<const Record*> selected;
  if (query.empty()) {
    // Contained in every field, so no lowering is needed.
    selected.reserve(records.size());
    for (const Record& record : records) selected.push_back(&record);
    return selected;
  }
  std::string lowered_query = text::to_lower(query);
  for (const Record& record : records) {
    using text::lower_contains;
    if (lower_contains(record.title, lowered_query) || lower_contains(record.username, lowered_query) ||
        lower_contains(record.url, lowered_query)) {
      selected.push_back(&record);
    }
  }
  wipe(lowered_query);
  return selected;
}

json::Value handle_search(const json::Value& request) {
  const std::string_view query = string_member(request, "query");
  const std::string_view vault_path = string_member(request, "vaultPath");
  const std::string_view master_password = string_member(request, "masterPassword");

  Result<UnlockedVault> vault = open_vault_file(std::string(vault_path), master_password);
  if (!vault) return error_reply(error_message(vault.error()));
  return search_reply(vault->data.records, query);
}

json::Value search_reply(std::span<const Record> records, std::string_view query) {
  json::Array entries;
  for (const Record* record : filter_records_by_site_query(records, query)) {
    entries.push_back(search_entry(*record));
  }
  json::Object reply;
  reply.emplace("records", std::move(entries));
  reply.emplace("type", kSearchResultType);
  return reply;
}

}  // namespace quillock::host

/*
 * Answers the search request. The vault is opened, the records whose title, username or url
 * contain the lowercased query are selected, and their non-secret fields are written as a JSON
 * array. The array goes through build_reply's two passes, and both passes reuse one selection.
 */
#include "host/search.h"

#include <string>

#include "core/base/secret.h"
#include "core/text/unicode.h"
#include "core/vault/vault_store.h"
#include "host/reply.h"
#include "host/request.h"
#include "host/texts.h"

namespace quillock::host {
std::vector<const Record*> filter_records_by_site_query(std::span<const Record> records,
                                                        std::string_view query) {
  std::vector<const Record*> selected;
  if (query.empty()) {
    // Contained in every field, so no lowering is needed.
    selected.reserve(records.size());
    for (const Record& record : records) selected.push_back(&record);
    return selected;
  }
  // The query is lowered once, outside the loop. For example, the query "Mail" becomes "mail" and
  // matches a title "GMail" through lower_contains.
  std::string lowered_query = text::to_lower(query);
  for (const Record& record : records) {
    using text::lower_contains;
    if (lower_contains(record.title, lowered_query) || lower_contains(record.username, lowered_query) ||
        lower_contains(record.url, lowered_query)) {
      selected.push_back(&record);
    }
  }
  // The lowered copy holds request text, so it is wiped before it is freed.
  wipe(lowered_query);
  return selected;
}

std::string handle_search(const json::Value& request) {
  const std::string_view query = string_member(request, "query");
  const std::string_view vault_path = string_member(request, "vaultPath");
  const std::string_view master_password = string_member(request, "masterPassword");

  Result<UnlockedVault> vault = open_vault_file(std::string(vault_path), master_password);
  if (!vault) return error_reply(error_message(vault.error()));
  return search_reply(vault->data.records, query);
}

std::string search_reply(std::span<const Record> records, std::string_view query) {
  // The selection is made once, before build_reply, so the counting pass and the writing pass walk
  // the same list and the reserved size matches.
  const std::vector<const Record*> selected = filter_records_by_site_query(records, query);
  return build_reply([&](ReplyWriter& w) {
    w.raw(R"({"records":[)");
    for (std::size_t i = 0; i < selected.size(); ++i) {
      const Record& record = *selected[i];
      // Every entry but the first is preceded by a comma, so an empty selection gives
      // "records":[].
      w.raw(i == 0 ? R"({"folder":)" : R"(,{"folder":)");
      w.string(record.folder);
      // An empty secret is still a secret: only a missing one means no code.
      w.raw(record.totp_secret.has_value() ? R"(,"hasTotp":true,"id":)" : R"(,"hasTotp":false,"id":)");
      w.string(record.id);
      w.raw(R"(,"title":)");
      w.string(record.title);
      w.raw(R"(,"url":)");
      w.string(record.url);
      w.raw(R"(,"username":)");
      w.string(record.username);
      w.raw("}");
    }
    w.raw(R"(],"type":)");
    w.string(kSearchResultType);
    w.raw("}");
  });
}

}  // namespace quillock::host

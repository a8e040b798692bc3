/*
 * Builds the get_credentials reply. The request's vault is opened with its master password, the
 * record is found by id, and its password, username and an optional TOTP code are written through
 * build_reply. The code is computed before build_reply runs, so both of its passes write the same
 * text.
 */
#include "host/credentials.h"

#include <optional>
#include <string>

#include "core/base/secret.h"
#include "core/totp/totp.h"
#include "core/vault/vault_store.h"
#include "host/reply.h"
#include "host/request.h"
#include "host/texts.h"

namespace quillock::host {

std::string credentials_reply(std::span<const Record> records, std::string_view record_id,
                              const Clock& clock) {
  const Record* found = nullptr;
  for (const Record& record : records) {
    if (record.id == record_id) {  // the first stored of equal ids answers
      found = &record;
      break;
    }
  }
  if (found == nullptr) return error_reply(kRecordNotFoundText);

  // An undecodable secret answers like a missing one; its error is dropped.
  std::optional<std::string> totp;
  if (found->totp_secret.has_value()) {
    // The clock is read once, here, and only for a record that has a secret.
    Result<std::string> code = generate_totp_code(*found->totp_secret, clock.unix_seconds());
    if (code) totp = std::move(*code);
  }
  std::string reply = build_reply([&](ReplyWriter& w) {
    w.raw(R"({"password":)");
    w.string(found->password);
    w.raw(R"(,"totp":)");
    if (totp) {
      w.string(*totp);
    } else {
      w.raw("null");
    }
    w.raw(R"(,"type":)");
    w.string(kCredentialsType);
    w.raw(R"(,"username":)");
    w.string(found->username);
    w.raw("}");
  });
  // Only this local copy of the code is wiped here; the reply text still holds it, and the caller
  // wipes that.
  if (totp) wipe(*totp);
  return reply;
}

std::string handle_get_credentials(const json::Value& request, const Clock& clock) {
  const std::string_view record_id = string_member(request, "recordId");
  const std::string_view vault_path = string_member(request, "vaultPath");
  const std::string_view master_password = string_member(request, "masterPassword");

  Result<UnlockedVault> vault = open_vault_file(std::string(vault_path), master_password);
  // A failed open answers with its own message, and the record id is never looked at.
  if (!vault) return error_reply(error_message(vault.error()));
  return credentials_reply(vault->data.records, record_id, clock);
}

}  // namespace quillock::host

#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/env/clock.h"
#include "core/json/value.h"
#include "core/vault/record.h"

namespace quillock::host {

// The reply for an opened vault's records: the first record whose id equals
// `record_id` byte for byte gives
// {"password","totp","type":"credentials","username"}, where `totp` is the
// six-digit code at the clock's time (read once, only for a record with a secret) or
// null when the record has no secret or it does not decode. No match gives
// the error reply "记录不存在".
std::string credentials_reply(std::span<const Record> records, std::string_view record_id,
                              const Clock& clock);

// Answers a "get_credentials" request: opens the vault named by `vaultPath`
// with `masterPassword` for this request alone (before `recordId` is looked
// at, so the code is read after the open) and replies with
// credentials_reply, or with the error reply carrying the open's message.
std::string handle_get_credentials(const json::Value& request, const Clock& clock);

}  // namespace quillock::host

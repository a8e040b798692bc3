#pragma once

#include "core/json/value.h"
#include "host/clock.h"

namespace quillock::host {

// Answers a "get_credentials" request: opens the vault named by `vaultPath`
// with `masterPassword`, finds the first record whose id equals `recordId`
// byte for byte and replies {"password","totp","type":"credentials","username"}.
// `totp` is the current six-digit code, read from `clock` after the open, or
// null when the record has no secret or the secret does not decode. A failed
// open gives the error reply with its message; no matching record gives
// "记录不存在".
json::Value handle_get_credentials(const json::Value& request, const Clock& clock);

}  // namespace quillock::host

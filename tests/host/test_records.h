#pragma once

#include <optional>
#include <string>

#include "core/vault/record.h"

namespace quillock::test_support {

// A record with the fields the host reads; the rest stay empty but for
// notes and times, which the host must never show.
inline Record make_record(std::string id, std::string title, std::string username = "", std::string url = "",
                          std::optional<std::string> totp_secret = std::nullopt, std::string password = "",
                          std::string folder = "") {
  Record r;
  r.id = std::move(id);
  r.title = std::move(title);
  r.username = std::move(username);
  r.url = std::move(url);
  r.totp_secret = std::move(totp_secret);
  r.password = std::move(password);
  r.folder = std::move(folder);
  r.notes = "notes of " + r.id;
  r.created_at = 1700000000;
  r.updated_at = 1700000001;
  return r;
}

}  // namespace quillock::test_support

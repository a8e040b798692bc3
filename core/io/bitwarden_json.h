#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.h"

namespace quillock {

// The password-manager JSON export that "bitwarden_json" reads. Each type is
// read from an object (members by name, unknown ones skipped, a repeated one
// refused, null never standing in for a missing member) or from an array
// holding the members by position, trailing defaulted members left out.
struct BitwardenFolder {
  std::string name;
};

struct BitwardenItem {
  std::string name;
  std::string username;
  std::string password;
  std::string notes;
  std::vector<BitwardenFolder> folders;

  BitwardenItem() = default;
  BitwardenItem(const BitwardenItem&) = default;
  BitwardenItem& operator=(const BitwardenItem&) = default;
  BitwardenItem(BitwardenItem&&) noexcept = default;
  BitwardenItem& operator=(BitwardenItem&&) noexcept = default;
  // Holds a password: wiped when released.
  ~BitwardenItem();
};

struct BitwardenExport {
  bool encrypted = false;
  std::vector<BitwardenItem> items;
};

// Parses a whole document (whitespace around it only). Errors carry the
// reader's description and place.
json::Expected<BitwardenExport> parse_bitwarden_json(std::string_view content);

}  // namespace quillock

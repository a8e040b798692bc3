#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/error.h"

namespace quillock {

// The password-manager JSON export that "bitwarden_json" reads. Each type is
// read from an object (members by name, unknown ones skipped, a repeated one
// refused) or from an array holding the members by position, trailing
// defaulted members left out. Only the members the array forms have always
// held are read by position; the others (`login`, `folderId`, the top-level
// `folders`) are read by name alone.
//
// A null optional text is taken as absent; a null required text or list is a
// type error.

// An element of an item's own `folders` list.
struct BitwardenFolder {
  std::string name;
};

// An element of the top-level `folders` list, which items name by
// `folderId`.
struct BitwardenFolderEntry {
  std::optional<std::string> id;
  std::string name;
};

struct BitwardenUri {
  std::optional<std::string> uri;
};

// An item's `login` member: where exports keep the credentials.
struct BitwardenLogin {
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> totp;
  std::vector<BitwardenUri> uris;

  BitwardenLogin() = default;
  BitwardenLogin(const BitwardenLogin&) = default;
  BitwardenLogin& operator=(const BitwardenLogin&) = default;
  BitwardenLogin(BitwardenLogin&&) noexcept = default;
  BitwardenLogin& operator=(BitwardenLogin&&) noexcept = default;
  // Holds a password and a one-time-code secret: wiped when released.
  ~BitwardenLogin();
};

struct BitwardenItem {
  std::string name;
  std::string username;
  std::string password;
  std::string notes;
  std::vector<BitwardenFolder> folders;
  std::optional<BitwardenLogin> login;
  std::optional<std::string> folder_id;

  BitwardenItem() = default;
  BitwardenItem(const BitwardenItem&) = default;
  BitwardenItem& operator=(const BitwardenItem&) = default;
  BitwardenItem(BitwardenItem&&) noexcept = default;
  BitwardenItem& operator=(BitwardenItem&&) noexcept = default;
  // Holds a password: wiped when released.
  ~BitwardenItem();
};

struct BitwardenExport {
  // The object form's `encrypted` (false when absent): a true export holds
  // ciphertext that cannot be imported. The array form's first element is
  // read as a boolean and has no effect.
  bool encrypted = false;
  std::vector<BitwardenItem> items;
  std::vector<BitwardenFolderEntry> folders;
};

// Parses a whole document (whitespace around it only). Errors carry the
// reader's description and place.
json::Expected<BitwardenExport> parse_bitwarden_json(std::string_view content);

}  // namespace quillock

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.h"
#include "core/base/secret.h"
#include "core/config/app_config.h"
#include "core/json/value.h"
#include "core/vault/record.h"

namespace quillock {

// The argument body of one request: a JSON value (the page's object), or a
// raw byte body, on which every keyed read fails.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using CommandBody = std::variant<json::Value, RawBytes>;

// Overwrites every string held in a body: arguments carry passwords.
void wipe_body(CommandBody& body);

// Reads the arguments of one command, key by key, in the order the handler
// asks for them. Every failure is the whole argument-error text:
//   invalid args `<key>` for command `<command>`: <detail>
// Keys are matched byte for byte; a body that is not an object has no keys.
class ArgReader {
 public:
  template <class T>
  using Arg = Result<T, std::string>;

  ArgReader(std::string_view command, const CommandBody& body) : command_(command), body_(body) {}

  Arg<std::string> text(std::string_view key) const;
  // A required text read in place (passwords, import documents): a view into
  // the body, valid while the body lives; the dispatcher wipes the body
  // after the command, so no other copy of the secret is made.
  Arg<std::string_view> secret(std::string_view key) const;
  Arg<std::optional<std::string>> optional_text(std::string_view key) const;
  Arg<std::optional<std::string_view>> optional_secret(std::string_view key) const;
  Arg<std::optional<bool>> optional_bool(std::string_view key) const;
  // A non-negative integer within 64 bits; "u64" in its error texts.
  Arg<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  // The same numbers; "usize" in its error texts.
  Arg<std::optional<std::uint64_t>> optional_length(std::string_view key) const;
  Arg<Record> record(std::string_view key) const;
  Arg<AppConfig> settings(std::string_view key) const;
  // The whole argument-error text for `key`, for callers that read a kind
  // of value this class does not.
  std::string error(std::string_view key, std::string_view detail) const;

 private:
  // The value under `key`, nullptr when absent, or the bytes-body error.
  Arg<const json::Value*> lookup(std::string_view key) const;
  Arg<const json::Value*> required(std::string_view key) const;
  // The string under `key` (absent: missing-key error), or a type error.
  Arg<const std::string*> required_string(std::string_view key) const;
  Arg<std::optional<std::uint64_t>> optional_unsigned(std::string_view key, std::string_view type_name) const;

  std::string_view command_;
  const CommandBody& body_;
};

}  // namespace quillock

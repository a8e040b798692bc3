#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/result.h"
#include "core/json/value.h"

namespace quillock::json {

// The argument body of one request: a JSON value (the page's object), or a
// raw byte body, on which every keyed read fails.
struct RawBytes {
  std::vector<std::uint8_t> bytes;
};
using ArgBody = std::variant<Value, RawBytes>;

// Overwrites every string held in a body: arguments carry passwords.
void wipe_body(ArgBody& body);

// Reads the arguments of one request (a command of the core or an
// operation of the shell), key by key, in the order the handler asks for
// them. Every failure is the whole argument-error text:
//   invalid args `<key>` for command `<operation>`: <detail>
// Keys are matched byte for byte; a body that is not an object has no keys.
// The commands add their record and settings readers on top of this one.
class ArgReader {
 public:
  template <class T>
  using Arg = Result<T, std::string>;

  ArgReader(std::string_view operation, const ArgBody& body) : operation_(operation), body_(body) {}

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
  // The same, required: an absent or null value is the missing-key error.
  Arg<std::uint64_t> count(std::string_view key) const;
  // The same numbers; "usize" in its error texts.
  Arg<std::optional<std::uint64_t>> optional_length(std::string_view key) const;
  // A signed integer within 32 bits; "i32" in its error texts.
  Arg<std::optional<std::int32_t>> optional_i32(std::string_view key) const;
  // The raw value under `key`, nullptr when absent or when the body is not
  // an object, for callers that read a kind of value this class does not.
  const Value* find(std::string_view key) const;
  // The whole argument-error text for `key`, for those same callers.
  std::string error(std::string_view key, std::string_view detail) const;

 protected:
  // The value under `key`, or the missing-key or bytes-body error.
  Arg<const Value*> required(std::string_view key) const;

 private:
  // The value under `key`, nullptr when absent, or the bytes-body error.
  Arg<const Value*> lookup(std::string_view key) const;
  // The string under `key` (absent: missing-key error), or a type error.
  Arg<const std::string*> required_string(std::string_view key) const;
  Arg<std::optional<std::uint64_t>> optional_unsigned(std::string_view key, std::string_view type_name) const;
  std::string missing(std::string_view key) const;

  std::string_view operation_;
  const ArgBody& body_;
};

}  // namespace quillock::json

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/error.h"
#include "core/json/value.h"

namespace quillock::json {

// Nesting limit: 127 levels, the outermost value counted as the first.
inline constexpr std::size_t kDefaultMaxDepth = 127;

// A strict RFC 8259 pull reader over UTF-8 bytes. Whitespace is space, tab,
// LF and CR only; no byte-order mark; strings must be valid UTF-8 without raw
// bytes below 0x20; numbers beyond the double range are refused.
//
// Every failure is returned as an Error carrying the place where reading
// stopped; after a failure the reader must not be used again. Typed readers
// (vault header, vault body, settings file, import documents) are written
// over this class; see record.cpp for the pattern.
class Reader {
 public:
  explicit Reader(std::string_view bytes, std::size_t max_depth = kDefaultMaxDepth);

  enum class Token : std::uint8_t { kNull, kBool, kNumber, kString, kArray, kObject };

  // Skips whitespace and tells what the next value is without consuming it.
  // At the end of input: "EOF while parsing a value".
  Expected<Token> peek();

  // Object: begin_object(), then next_member(name) until it gives false.
  // next_member reads the name and the colon; the caller then reads or skips
  // the value.
  Expected<void> begin_object();
  Expected<bool> next_member(std::string& name);
  // Array: begin_array(), then next_element() before each element until false.
  Expected<void> begin_array();
  Expected<bool> next_element();

  // Typed reads. On a value of another kind they fail with
  // "invalid type: <description>, expected <expected>", the value consumed
  // first so that the place is the one after it.
  Expected<void> read_string(std::string& out, std::string_view expected = "a string");
  // A string or null (nullopt).
  Expected<void> read_optional_string(std::optional<std::string>& out,
                                      std::string_view expected = "a string");
  Expected<bool> read_bool(std::string_view expected = "a boolean");
  // Integers written without fraction or exponent. A non-negative integer
  // beyond i64 gives "invalid value: integer `N`, expected i64".
  Expected<std::int64_t> read_i64(std::string_view expected = kI64Name);
  // A negative integer gives "invalid value: integer `-N`, expected u64".
  Expected<std::uint64_t> read_u64(std::string_view expected = kU64Name);
  Expected<void> read_null();
  // Any one value, whole.
  Expected<void> skip_value();
  // One value into the value type; a repeated name keeps the last value.
  Expected<Value> read_value();

  // Only whitespace may remain: else "trailing characters".
  Expected<void> finish();

  // An error with the current place, for typed readers' own checks
  // (missing field, duplicate field, invalid length).
  Error error(std::string description) const;

  // Where reading stands, for errors of callers.
  std::size_t line() const;
  std::size_t column() const;
  std::size_t offset() const { return pos_; }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  // Implementation state (line tracking, pending separators) goes here.
  bool first_ = false;
};

// Parses one whole text into a Value (last duplicate wins) and checks that
// nothing but whitespace follows.
Expected<Value> parse(std::string_view bytes, std::size_t max_depth = kDefaultMaxDepth);

}  // namespace quillock::json

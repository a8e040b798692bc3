#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/text_arena.h"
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
  // On another kind of value begin_object/begin_array fail like the typed
  // reads below, with `expected` as the expectation.
  Expected<void> begin_object(std::string_view expected = "a map");
  Expected<bool> next_member(std::string& name);
  // The same with the name as a view: into the input when the name is plain
  // ASCII without escapes (the usual case: no copy), else decoded into
  // `scratch`. The view lasts until the next read of the reader or `scratch`.
  Expected<bool> next_member(std::string_view& name, std::string& scratch);
  // Array: begin_array(), then next_element() before each element until false.
  Expected<void> begin_array(std::string_view expected = "a sequence");
  Expected<bool> next_element();

  // Typed reads. On a value of another kind they fail with
  // "invalid type: <description>, expected <expected>", the value consumed
  // first so that the place is the one after it.
  Expected<void> read_string(std::string& out, std::string_view expected = "a string");
  Expected<void> read_string(Text& out, std::string_view expected = "a string");
  // A string or null (nullopt).
  Expected<void> read_optional_string(std::optional<std::string>& out,
                                      std::string_view expected = "a string");
  Expected<void> read_optional_string(std::optional<Text>& out, std::string_view expected = "a string");
  Expected<bool> read_bool(std::string_view expected = "a boolean");
  // Integers written without fraction or exponent. A non-negative integer
  // beyond i64 gives "invalid value: integer `N`, expected i64".
  Expected<std::int64_t> read_i64(std::string_view expected = kI64Name);
  // A negative integer gives "invalid value: integer `-N`, expected u64".
  Expected<std::uint64_t> read_u64(std::string_view expected = kU64Name);
  // Any one value, whole.
  Expected<void> skip_value();
  // One value into the value type; a repeated name keeps the last value.
  Expected<Value> read_value();

  // Only whitespace may remain: else "trailing characters".
  Expected<void> finish();

  // An error with the current place, for typed readers' own checks
  // (missing field, duplicate field, invalid length).
  Error error(std::string description) const;

  // For a value that a typed reader cannot take: consumes it (a scalar; an
  // array or object is not entered) and gives "invalid type: <description>,
  // expected <expected>" placed after it, or at the bracket of an array or
  // object. If the value does not even read, gives that syntax error.
  Error type_error(std::string_view expected);

  // Closes a fixed-length array form after `elements_read` elements: either
  // the array ends here, or the remaining elements are counted and the
  // error is "invalid length N, expected fewer elements in array".
  Expected<void> end_fixed_array(std::size_t elements_read);

  // Where reading stands, for errors of callers.
  std::size_t line() const;
  std::size_t column() const;

 private:
  struct Number {
    Kind kind;  // kInt, kUInt or kFloat
    std::int64_t i;
    std::uint64_t u;
    double d;
  };

  Error error_at(std::size_t pos, std::string description) const;
  [[gnu::cold, gnu::noinline]] std::unexpected<Error> fail(std::size_t pos,
                                                           std::string_view description) const;
  void skip_whitespace();
  // At a quote: reads the whole string, decoded into `out` when kKeep.
  template <bool kKeep, class S>
  Expected<void> scan_string(S* out);
  template <class S>
  Expected<void> read_string_into(S& out, std::string_view expected);
  template <class S>
  Expected<void> read_optional_string_into(std::optional<S>& out, std::string_view expected);
  Expected<Number> scan_number();
  // The number at the reader, or the type error naming `expected`.
  Expected<Number> read_number(std::string_view expected);
  Expected<void> scan_literal(std::string_view literal);
  Expected<void> enter_container();
  // Up to a member's name: false at the object's end, else true with the
  // reader at the name's opening quote.
  Expected<bool> member_start();
  // After a member's name: whitespace and the colon.
  Expected<void> member_colon();

  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  // True right after an opening bracket: no comma is due before the next
  // member or element. Nested containers are read whole before their parent
  // goes on, so one flag serves every level.
  bool first_ = false;
  std::string scratch_;  // member names that skip_value passes over
};

// Parses one whole text into a Value (last duplicate wins) and checks that
// nothing but whitespace follows.
Expected<Value> parse(std::string_view bytes, std::size_t max_depth = kDefaultMaxDepth);

}  // namespace quillock::json

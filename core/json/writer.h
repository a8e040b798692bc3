#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace quillock::json {

// Appends `s` as a JSON string: quote and backslash escaped, \b \t \n \f \r,
// other bytes below 0x20 as \u00xx (lowercase hex); every other byte, DEL and
// non-ASCII included, as it stands.
void write_string(std::string& out, std::string_view s);
// The number of bytes write_string appends for `s`, quotes included.
std::size_t escaped_size(std::string_view s);
// write_string for a present text, null for an absent one.
void write_optional_string(std::string& out, std::optional<std::string_view> s);

// The shortest text that reads back to the same double; whole values carry
// ".0" (20.0); magnitudes >= 1e16 or < 1e-4 in exponent form without a plus
// sign (1e20, 1.5e-7).
std::string format_double(double d);

// A streaming writer. Compact: no whitespace. Pretty: two-space indent, one
// member or element per line, ": " after a name, "[]" and "{}" when empty,
// no final line feed. Members are written in the order the caller gives.
class Writer {
 public:
  explicit Writer(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view s);
  void optional_string(std::optional<std::string_view> s);
  void i64(std::int64_t v);
  void u64(std::uint64_t v);
  void f64(double v);
  void boolean(bool b);
  void null();
  // A whole Value; object members in key order.
  void value(const Value& v);

 private:
  void before_value();
  void newline_indent();
  void close(char bracket);

  std::string& out_;
  bool pretty_;
  // One byte per open array or object: '0' while it is empty, '1' after.
  std::string levels_;
  bool after_key_ = false;
};

std::string to_compact(const Value& v);

// Appends `json` (a JSON text) with every character outside ASCII written as
// a \uXXXX escape, two of them (a surrogate pair) above U+FFFF: the same
// value for any JSON reader. Such characters stand only inside strings, so
// the escapes land there. An ill-formed UTF-8 sequence becomes \ufffd.
// `out` grows once, to its final size, so no copy of the text is left behind
// in a buffer given up along the way. (A web view keeps an all-ASCII text at
// one byte per character; a single character outside ASCII makes the whole
// text two.)
void append_ascii_only(std::string& out, std::string_view json);
std::string to_pretty(const Value& v);

}  // namespace quillock::json

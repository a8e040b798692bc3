/*
 * Looks up object members, renders received values for error texts, and overwrites the string
 * contents of a parsed value. describe names each value by kind, quoting booleans and numbers in
 * backticks and strings through append_quoted, which escapes only what would break a one-line
 * reading. Arrays and objects are named by kind alone, so an error text never carries their
 * contents. wipe_strings walks arrays and objects recursively and hands each string it reaches to
 * wipe.
 */
#include "core/json/value.h"

#include <string>

#include "core/base/secret.h"
#include "core/json/writer.h"

namespace quillock::json {

// The std::less<> comparator makes the map lookup take the string_view directly, with no
// std::string built for the key.
const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& object = as_object();
  auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

namespace {

// The received text between double quotes, readable in one line: the quote,
// the backslash and control characters escaped, everything else as it stands.
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    // Compared unsigned so that bytes at 0x80 and above, negative where char is signed, do not
    // fall under the control test and pass through as they stand.
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (b < 0x20 || b == 0x7f) {
          out += "\\u{";
          if (b >= 0x10) out += kHex[b >> 4];
          out += kHex[b & 0xf];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::kInt:
      // Signed and unsigned integers read alike in the text; only the stored kind differs.
      return "integer `" + std::to_string(value.as_int()) + "`";
    case Kind::kUInt:
      return "integer `" + std::to_string(value.as_uint()) + "`";
    case Kind::kFloat:
      // format_double gives the shortest text that reads back to the same double, so 1.5 shows as
      // 1.5, not with trailing digits.
      return "floating point `" + format_double(value.as_float()) + "`";
    case Kind::kString: {
      std::string out = "string ";
      append_quoted(out, value.as_string());
      return out;
    }
    // Containers are named by kind only, so their contents never reach an error text.
    case Kind::kArray:
      return "sequence";
    case Kind::kObject:
      return "map";
  }
  return {};
}

// Recurses once per level of nesting; numbers, booleans and null hold nothing to overwrite.
void wipe_strings(Value& value) {
  switch (value.kind()) {
    case Kind::kString:
      wipe(value.as_string());
      break;
    case Kind::kArray:
      for (Value& element : value.as_array()) wipe_strings(element);
      break;
    case Kind::kObject:
      for (auto& [name, member] : value.as_object()) wipe_strings(member);
      break;
    default:
      break;
  }
}

}  // namespace quillock::json

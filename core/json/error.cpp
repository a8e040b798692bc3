/*
 * Builds the description texts of JSON errors, each a fixed phrase around the given name, value or
 * length. to_string joins a description with its place when a line is known.
 */
#include "core/json/error.h"

#include <string>

namespace quillock::json {

std::string Error::to_string() const {
  // A line of 0 means no place is known, so the column is not shown either.
  if (line == 0) return description;
  std::string out = description;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out += name;
  out += '`';
  return out;
}

std::string duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out += name;
  out += '`';
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

// For example, invalid_length(3, "2 elements") gives "invalid length 3, expected 2 elements".
std::string invalid_length(std::size_t length, std::string_view expected) {
  std::string out = "invalid length ";
  out += std::to_string(length);
  out += ", expected ";
  out += expected;
  return out;
}

}  // namespace quillock::json

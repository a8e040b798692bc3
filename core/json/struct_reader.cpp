/*
 * Builds the error for an array form too short for a struct, naming the struct and the full
 * element count it expected.
 */
#include "core/json/struct_reader.h"

#include <fmt/format.h>

namespace quillock::json {

std::string elements_expected(std::string_view name, std::size_t count) {
  return fmt::format("{} with {} element{}", name, count, count == 1 ? "" : "s");
}

Error short_array_error(const Reader& reader, std::size_t length, std::string_view name, std::size_t count) {
  return reader.error(invalid_length(length, elements_expected(name, count)));
}

}  // namespace quillock::json

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/result.h"

namespace quillock::json {

// A reading or writing error: a description ("missing field `title`",
// "expected value", ...) and, when the reader knows it, the place where
// reading stopped (line and column counted from 1; 0 means no place).
struct Error {
  std::string description;
  std::size_t line = 0;
  std::size_t column = 0;

  // "<description> at line L column C", or the description alone.
  std::string to_string() const;
};

// Every reading step returns one of these. Result is [[nodiscard]], so a
// step whose failure is ignored (`r.begin_object(); r.skip_value();`) does
// not compile.
template <class T>
using Expected = Result<T, Error>;

// Description templates shared by every typed reader.
std::string missing_field(std::string_view name);    // missing field `name`
std::string duplicate_field(std::string_view name);  // duplicate field `name`
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);

// Short names of the integer types in expectation texts.
inline constexpr std::string_view kI32Name = "i32";
inline constexpr std::string_view kI64Name = "i64";
inline constexpr std::string_view kU64Name = "u64";
inline constexpr std::string_view kUsizeName = "usize";

}  // namespace quillock::json

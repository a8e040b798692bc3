#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/result.h"
#include "core/base/secret.h"
#include "core/env/random_source.h"

namespace quillock {

inline constexpr std::string_view kUpperSet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr std::string_view kLowerSet = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::string_view kDigitSet = "0123456789";
inline constexpr std::string_view kSymbolSet = "!@#$%^&*()-_=+[]{}|;:,.<>?";

inline constexpr std::uint64_t kMinPasswordLength = 4;
inline constexpr std::uint64_t kMaxPasswordLength = 128;

// The command's failure replies, in the order they are tested.
inline constexpr std::string_view kLengthOutOfRangeText = "长度须在 4-128 之间";
inline constexpr std::string_view kNoCharacterClassText = "至少选择一种字符类型";

// Arguments of generate_password with their defaults (absent or null).
struct PasswordOptions {
  std::uint64_t length = 20;
  bool use_upper = true;
  bool use_lower = true;
  bool use_digits = true;
  bool use_symbols = true;
};

// A password of `length` ASCII characters from the chosen classes, with at
// least one character of each chosen class. Draws, in this order: one per
// chosen class (upper, lower, digits, symbols), one per remaining position
// from the pool of all chosen sets, then a Fisher-Yates shuffle from the
// last position down. Fails with an AppError::other whose message is one of
// the two texts above: the length is checked before the classes.
Result<SecretString> generate_password(const PasswordOptions& options, RandomSource& random);
// The same with the system CSPRNG.
Result<SecretString> generate_password(const PasswordOptions& options);

}  // namespace quillock

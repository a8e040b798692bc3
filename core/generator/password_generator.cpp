/*
 * Builds a password in one buffer: one guaranteed character per chosen class, pool draws up to the
 * length, then a shuffle that puts the guaranteed characters anywhere.
 */
#include "core/generator/password_generator.h"

#include <array>
#include <utility>

namespace quillock {

Result<SecretString> generate_password(const PasswordOptions& options, RandomSource& random) {
  if (options.length < kMinPasswordLength || options.length > kMaxPasswordLength) {
    return fail(AppError::other(std::string(kLengthOutOfRangeText)));
  }
  const std::array<std::pair<bool, std::string_view>, 4> classes = {{
      {options.use_upper, kUpperSet},
      {options.use_lower, kLowerSet},
      {options.use_digits, kDigitSet},
      {options.use_symbols, kSymbolSet},
  }};
  std::string pool;
  for (const auto& [chosen, set] : classes) {
    if (chosen) pool += set;
  }
  if (pool.empty()) return fail(AppError::other(std::string(kNoCharacterClassText)));

  const std::size_t length = static_cast<std::size_t>(options.length);
  SecretString password;
  std::string& out = password.str();
  out.reserve(length);  // No reallocation may leave a copy behind unwiped.
  for (const auto& [chosen, set] : classes) {
    // There are at most four classes and the minimum length is four, so this pass never exceeds
    // length; with length 4 and all four classes, the while loop adds nothing.
    if (chosen) out += set[uniform_below(random, static_cast<std::uint32_t>(set.size()))];
  }
  while (out.size() < length) {
    out += pool[uniform_below(random, static_cast<std::uint32_t>(pool.size()))];
  }
  // Each k swaps with a uniform j in [0, k]; k stops at 1 because position 0 has nothing left to
  // swap with.
  for (std::size_t k = length - 1; k >= 1; --k) {
    const std::size_t j = uniform_below(random, static_cast<std::uint32_t>(k + 1));
    std::swap(out[k], out[j]);
  }
  return password;
}

Result<SecretString> generate_password(const PasswordOptions& options) {
  SystemRandom random;
  return generate_password(options, random);
}

}  // namespace quillock

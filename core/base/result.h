#pragma once

#include <expected>
#include <utility>

#include "core/base/error.h"

namespace quillock {

// Result<T> holds a T or an AppError. The class is [[nodiscard]] and the
// build uses -Werror=unused-result, so an ignored failure does not compile.
// There is no default constructor: a Result is never a success by accident.
template <class T, class E = AppError>
class [[nodiscard]] Result : public std::expected<T, E> {
 public:
  using std::expected<T, E>::expected;
  Result(std::expected<T, E>&& other) : std::expected<T, E>(std::move(other)) {}
  Result(const std::expected<T, E>& other) : std::expected<T, E>(other) {}
};

template <class E>
class [[nodiscard]] Result<void, E> : public std::expected<void, E> {
 public:
  using std::expected<void, E>::expected;
  Result() : std::expected<void, E>() {}
  Result(std::expected<void, E>&& other) : std::expected<void, E>(std::move(other)) {}
  Result(const std::expected<void, E>& other) : std::expected<void, E>(other) {}
};

// Shorthand for the failure side: `return fail(AppError::vault_locked());`
inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace quillock

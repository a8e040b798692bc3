#pragma once

#include <cstdint>
#include <functional>

namespace quillock::host {

// Current Unix time in whole seconds. Passed in so that tests can fix it.
using Clock = std::function<std::int64_t()>;

// The system clock (UTC seconds since 1970).
std::int64_t system_seconds();

}  // namespace quillock::host

#pragma once

#include <string>

#include "core/base/result.h"

namespace quillock {

// The path as the NUL-terminated text that system calls take. A path holding
// a NUL byte would be cut short there and name another file, so it is
// refused: Io "file name contained an unexpected NUL byte".
Result<const char*> system_path(const std::string& path);

}  // namespace quillock

/*
 * Hands out path.c_str(), valid only while `path` lives unchanged, after refusing any embedded NUL
 * byte.
 */
#include "core/base/system_path.h"

namespace quillock {

Result<const char*> system_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) {
    return fail(AppError::io("file name contained an unexpected NUL byte"));
  }
  return path.c_str();
}

}  // namespace quillock

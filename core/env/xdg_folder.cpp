/*
 * Chooses one per-user base folder: the named variable when it is absolute, else a folder under
 * HOME.
 */
#include "core/env/xdg_folder.h"

#include <cstdlib>

namespace quillock {

std::optional<std::string> xdg_base_folder(const char* variable, const char* home_fallback) {
  // A relative or empty value falls through to HOME.
  if (const char* xdg = std::getenv(variable); xdg != nullptr && xdg[0] == '/') return std::string(xdg);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home) + "/" + home_fallback;
  }
  return std::nullopt;
}

}  // namespace quillock

/*
 * Holds the operations one window's page may call as a sorted, deduplicated vector, so admits()
 * can answer by binary search, and formats the text that refuses one.
 */
#include "shell/bridge/capability.h"

#include <algorithm>

#include <fmt/format.h>

namespace quillock::shell {

Capability::Capability(std::string window, std::vector<std::string> operations)
    : window_(std::move(window)), operations_(std::move(operations)) {
  // Sorting followed by unique() keeps each name once, which the binary search in admits() relies
  // on.
  std::ranges::sort(operations_);
  operations_.erase(std::unique(operations_.begin(), operations_.end()), operations_.end());
}

bool Capability::admits(std::string_view operation) const {
  // std::less<> compares the string_view against the stored strings without building a
  // std::string.
  return std::ranges::binary_search(operations_, operation, std::less<>());
}

std::string not_allowed_text(std::string_view operation, std::string_view window) {
  return fmt::format("operation `{}` is not allowed in window `{}`", operation, window);
}

}  // namespace quillock::shell

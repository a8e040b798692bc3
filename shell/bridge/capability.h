#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillock::shell {

// What the page of one window may call beyond the program's own commands:
// an explicit list of full operation names ("dialog.message"). Nothing is
// admitted by pattern or by default.
class Capability {
 public:
  Capability(std::string window, std::vector<std::string> operations);

  const std::string& window() const { return window_; }
  bool admits(std::string_view operation) const;
  // Sorted, without repeats.
  std::span<const std::string> operations() const { return operations_; }

 private:
  std::string window_;
  std::vector<std::string> operations_;
};

// The rejection text of an operation the capability does not admit.
std::string not_allowed_text(std::string_view operation, std::string_view window);

}  // namespace quillock::shell

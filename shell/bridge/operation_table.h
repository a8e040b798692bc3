#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace quillock::shell {

// A facility's operations: the names, sorted byte-wise without repeats, each
// with what serves it. Facility::operations() lists names() and the
// facility's call() dispatches through find(), so no operation can be
// listed without being served or served without being listed. The table is
// built at compile time; one out of order or with a name twice does not
// compile. The operations themselves: doc/bridge-protocol.md.
template <class Handler, std::size_t N>
class OperationTable {
 public:
  struct Entry {
    std::string_view name;
    Handler handler;
  };

  consteval OperationTable(const Entry (&entries)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0 && !(entries[i - 1].name < entries[i].name)) {
        throw "operation table: names must be sorted, without repeats";
      }
      names_[i] = entries[i].name;
      handlers_[i] = entries[i].handler;
    }
  }

  std::span<const std::string_view> names() const { return names_; }

  // What serves `name`; nullptr when the table has no such operation.
  const Handler* find(std::string_view name) const {
    const auto it = std::ranges::lower_bound(names_, name);
    if (it == names_.end() || *it != name) return nullptr;
    return &handlers_[static_cast<std::size_t>(it - names_.begin())];
  }

 private:
  std::array<std::string_view, N> names_{};
  std::array<Handler, N> handlers_{};
};

}  // namespace quillock::shell

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

namespace quillock::shell {

// Resolves `path` as the kernel would find it: made absolute against the
// working folder, "." and ".." applied, and every symbolic link along the
// way replaced by its target (dangling ones too), as far as the path
// exists; the part that does not exist yet is applied by its text. The
// result names no link, so an open of it with O_NOFOLLOW reaches what the
// scope check saw. Errors: a NUL byte, an empty path, a loop of links, or
// the OS text of a folder that cannot be read.
Result<std::string, std::string> resolve_path(std::string_view path);

// Which paths the file-access facility may reach: each allowed folder and
// everything below it, except each denied folder and everything below it.
// The folders are resolved once, when the scope is made, so that a folder
// reached through a link (a linked home folder) still matches.
class PathScope {
 public:
  PathScope(const std::vector<std::string>& allowed, const std::vector<std::string>& denied);

  // The resolved path when the scope admits it; else the text that says why
  // not, naming the path as the caller wrote it and never where it leads.
  Result<std::string, std::string> admit(std::string_view path) const;

 private:
  std::vector<std::string> allowed_;
  std::vector<std::string> denied_;
};

}  // namespace quillock::shell

/*
 * Resolves paths component by component and checks them against a scope of folders. resolve_path
 * keeps a queue of pending components and calls lstat on each one. A symbolic link puts its
 * target's components at the front of the queue. After the first component that does not exist,
 * the rest are applied as text. PathScope resolves its allowed and denied folders once. admit
 * resolves the path, refuses it inside any denied folder, accepts it inside any allowed folder,
 * and otherwise picks a refusal text by whether resolving changed it.
 */
#include "shell/facilities/path_scope.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "core/base/error.h"
#include "shell/gtk/logging.h"

namespace quillock::shell {
namespace {

// Linux gives up after 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

// Splits on '/' and drops empty pieces, so "a//b/" gives "a", "b". Inserting them in order at the
// front makes a link's target be walked before the rest of the original path.
void push_components(std::deque<std::string>& pending, std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  // The condition uses <= so the piece after the last slash is taken; start goes past size() and
  // ends the loop.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

// "/a/b" becomes "/a", and "/a" becomes "". With no slash, rfind gives npos and resized to 0, so
// ".." at the root stays at the root.
void pop_last(std::string& resolved) {
  const std::size_t slash = resolved.rfind('/');
  resolved.resize(slash == std::string::npos ? 0 : slash);
}

// The character after the prefix must be '/', so "/home/ab" is not within "/home/a". "/" is
// special-cased because its only match would otherwise need a doubled slash.
bool is_within(std::string_view path, std::string_view folder) {
  if (folder == "/") return true;
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

Result<std::string, std::string> resolve_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected("path contains a NUL byte");
  if (path.empty()) return std::unexpected("path is empty");

  std::deque<std::string> pending;
  push_components(pending, path);
  // The path's components were pushed first, so the working folder's components go in front of
  // them.
  if (path.front() != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return std::unexpected(os_error_text(errno));
    push_components(pending, cwd);
  }

  // `resolved` is "" for the root, else "/a/b" without a trailing slash.
  std::string resolved;
  // Once a component is missing, nothing below it can exist, so later parts are appended without
  // lstat; "." and ".." still apply.
  bool missing = false;
  int links = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      pop_last(resolved);
      continue;
    }
    std::string candidate = resolved + "/" + part;
    if (missing) {
      resolved = std::move(candidate);
      continue;
    }
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) {
      // ENOENT and ENOTDIR mean the path stops existing here. Any other error, such as EACCES,
      // fails the resolution.
      if (errno != ENOENT && errno != ENOTDIR) return std::unexpected(os_error_text(errno));
      missing = true;
      resolved = std::move(candidate);
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      resolved = std::move(candidate);
      continue;
    }
    // The count covers the whole resolution, not one component, matching the kernel's limit per
    // lookup.
    if (++links > kMaxLinks) return std::unexpected(os_error_text(ELOOP));
    std::string target(4096, '\0');
    // readlink writes no terminating NUL and returns the byte count, so the string is trimmed to
    // n.
    const ssize_t n = ::readlink(candidate.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(os_error_text(errno));
    target.resize(static_cast<std::size_t>(n));
    // An absolute target restarts from the root. A relative one resolves against the link's
    // folder, because the link's own name was never appended to resolved.
    if (target.starts_with('/')) resolved.clear();
    push_components(pending, target);
  }
  return resolved.empty() ? std::string("/") : resolved;
}

PathScope::PathScope(const std::vector<std::string>& allowed, const std::vector<std::string>& denied) {
  for (const auto& folder : allowed) {
    if (auto r = resolve_path(folder)) {
      allowed_.push_back(std::move(*r));
    } else {
      // Nothing below it is admitted; the page's refusals name the path.
      log().warn("the program folder {} is left out of the file-access scope: {}", folder, r.error());
    }
  }
  for (const auto& folder : denied) {
    // A denied folder that cannot be resolved is denied by its text: better
    // too much refused than too little.
    auto r = resolve_path(folder);
    denied_.push_back(r ? std::move(*r) : folder);
  }
}

Result<std::string, std::string> PathScope::admit(std::string_view path) const {
  auto resolved = resolve_path(path);
  if (!resolved) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
      return std::unexpected(std::move(resolved.error()));
    }
    return std::unexpected(fmt::format("cannot resolve path {}: {}", path, resolved.error()));
  }
  // Denied folders are checked first, so a denied folder inside an allowed one is refused.
  for (const auto& folder : denied_) {
    if (is_within(*resolved, folder)) {
      return std::unexpected(fmt::format("forbidden path: {} is the web view's own data", path));
    }
  }
  for (const auto& folder : allowed_) {
    if (is_within(*resolved, folder)) return resolved;
  }
  // Where a link leads is not told: the page learns nothing of the file
  // system outside the program's folders from a refusal.
  if (*resolved != path) {
    return std::unexpected(fmt::format("forbidden path: {} leads outside the program's folders", path));
  }
  return std::unexpected(fmt::format("forbidden path: {} is outside the program's folders", path));
}

}  // namespace quillock::shell

/*
 * Creates, checks and removes the desktop entry that starts the program at login, kept in the
 * autostart folder under the config base. The entry's Exec line names the running program's path,
 * read from /proc/self/exe and escaped by desktop_exec_argument(). An empty entry path, meaning no
 * base folder was found, reads as disabled, is already disabled, and cannot be enabled. Failures
 * come back as texts that say what could not be done.
 */
#include "shell/facilities/autostart_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>

#include "core/base/file_io.h"
#include "shell/bridge/app_folders.h"
#include "shell/gtk/glib_calls.h"

namespace quillock::shell {
namespace {

// Any of these characters forces the argument into double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string entry_error(std::string_view what, const AppError& error) {
  return std::string(what) + ": " + error_message(error);
}

}  // namespace

std::string desktop_exec_argument(std::string_view arg) {
  // Quoting rules first (inside double quotes, " ` $ and \ take a backslash),
  // then the string-value escapes, which launchers undo before unquoting.
  std::string quoted;
  // An empty argument is quoted too, so it stays as an argument "" rather than vanishing.
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  if (quote) quoted += '"';
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    // A % is doubled whether quoted or not, because Exec field codes start with %. For example,
    // a%b becomes a%%b.
    if (c == '%') quoted += '%';
  }
  if (quote) quoted += '"';

  std::string value;
  // The second pass doubles every backslash, including those added while quoting. For example, /a
  // b$ first becomes "/a b\$" and then "/a b\\$".
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

Result<std::string, std::string> autostart_entry_text(std::string_view program) {
  // The entry is UTF-8 text, so a path with other bytes cannot be written into it and is refused.
  if (!is_valid_utf8(program)) {
    return std::unexpected("the program's path is not valid UTF-8, so no start-at-login entry can name it");
  }
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=匣守星 Quillock\n"
      "Exec=";
  text += desktop_exec_argument(program);
  text +=
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return text;
}

std::string autostart_entry_path() {
  auto base = absolute_xdg_base_folder("XDG_CONFIG_HOME", ".config");
  // With no base folder the path is empty, which the functions below read as no entry.
  if (!base) return {};
  return *base + "/autostart/" + std::string(kAppIdentifier) + ".desktop";
}

Result<std::string, std::string> running_program_path() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // A result that fills the whole 4096-byte buffer may be cut short, so it is treated as a
  // failure.
  if (n < 0 || static_cast<std::size_t>(n) == path.size()) {
    return std::unexpected("cannot find the running program's path");
  }
  path.resize(static_cast<std::size_t>(n));
  // An update replaces the file while the old one still runs; the new one
  // is what a later start should find.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

Result<bool, std::string> autostart_is_enabled(const std::string& entry_path) {
  if (entry_path.empty()) return false;
  struct stat st {};
  // Only a regular file counts as enabled; a folder of that name reads as off.
  if (::stat(entry_path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  // A missing file, or a missing folder on the way to it, just means off. Any other stat failure
  // is reported.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(entry_error("cannot read the start-at-login entry", AppError::io_errno(errno)));
}

Result<void, std::string> autostart_enable(const std::string& entry_path, std::string_view program) {
  if (entry_path.empty())
    return std::unexpected("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
  auto text = autostart_entry_text(program);
  if (!text) return std::unexpected(std::move(text.error()));
  // The folder is everything before the last '/'. Paths from autostart_entry_path() always contain
  // one.
  const std::string folder = entry_path.substr(0, entry_path.rfind('/'));
  if (make_folder_with_parents(folder, 0700) != 0) {
    return std::unexpected(entry_error("cannot create the autostart folder", AppError::io_errno(errno)));
  }
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  // The whole entry text goes to replace_file() as its single part.
  const std::span<const std::uint8_t> parts[] = {bytes};
  if (auto r = replace_file(entry_path, parts); !r) {
    return std::unexpected(entry_error("cannot write the start-at-login entry", r.error()));
  }
  return {};
}

Result<void, std::string> autostart_disable(const std::string& entry_path) {
  if (entry_path.empty()) return {};
  // A removal that finds nothing also succeeds, so disabling twice is harmless.
  if (::unlink(entry_path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return {};
  return std::unexpected(entry_error("cannot remove the start-at-login entry", AppError::io_errno(errno)));
}

}  // namespace quillock::shell

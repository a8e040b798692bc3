#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/base/file_io.h"
#include "core/base/result.h"

namespace quillock::shell::updater {

// Installer files are named "<kInstallerPrefix>XXXXXX" in the cache folder.
inline constexpr std::string_view kInstallerPrefix = "quillock-update-";

// The file a package is downloaded into: created exclusively, mode 0600,
// in `folder` (made 0700 when missing), and removed again when the object
// goes without keep() having been called. The cache folder rather than the
// system temporary folder, which may be mounted without the right to run
// programs.
class PackageFile {
 public:
  // Failures are Other "failed to write the installer: <OS text> (os error N)".
  static Result<PackageFile> create(const std::filesystem::path& folder);

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&&) = delete;
  PackageFile(const PackageFile&) = delete;
  ~PackageFile();

  Result<void> append(std::span<const std::uint8_t> piece);
  // Open for reading and writing until finish().
  int fd() const { return fd_.get(); }
  // Makes the file executable (0700) and closes it: nothing may hold it
  // open for writing when it is started.
  Result<void> finish();
  const std::string& path() const { return path_; }
  // The file stays when this object goes.
  void keep() { path_.clear(); }

 private:
  PackageFile(std::string path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
  std::string path_;
  Fd fd_;
};

// Starts the finished installer `file` in a session of its own with the
// single argument "--update": no shell, no inherited signal mask. Gives the
// started process id; the file then stays (the installer runs from it) until
// remove_leftover_installers at a later start. A failed start is Other
// "failed to start the installer: <OS text> (os error N)" and removes it.
Result<pid_t> start_installer(PackageFile file);

// Removes installer files left in `folder` by earlier runs. Errors are
// ignored: a file that stays is removed next time.
void remove_leftover_installers(const std::filesystem::path& folder);

}  // namespace quillock::shell::updater

/*
 * Writes a downloaded installer into the user's cache folder and starts it as a detached process.
 * PackageFile::create makes the folder and a uniquely named private file; append writes the
 * download into it, finish makes it executable and closes it, and start_installer runs it. The
 * PackageFile owns the path: its destructor unlinks the file unless keep() cleared the path, which
 * start_installer does only after a successful spawn. remove_leftover_installers deletes files
 * with the installer prefix that later starts find in the folder.
 */
#include "shell/updater/installer.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "core/base/file_io.h"

extern char** environ;

namespace quillock::shell::updater {
namespace {

// Shared form of every write error in this file: the OS text for the errno value.
std::unexpected<AppError> write_failure(int err) {
  return fail(AppError::other(fmt::format("failed to write the installer: {}", os_error_text(err))));
}

// mkdir -p, the last folder private to this user.
int make_folder(const std::filesystem::path& folder) {
  // Returns 0 on success, otherwise an error number from the filesystem call or errno.
  std::error_code ec;
  if (folder.has_parent_path()) {
    // Parents are made with the default mode; only the last folder gets 0700.
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) {
      return ec.value();
    }
  }
  // An existing folder is accepted as it is; its mode is left unchanged.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return errno;
  }
  return 0;
}

int spawn(const std::string& path, pid_t& pid) {
  posix_spawnattr_t attr;
  if (int err = posix_spawnattr_init(&attr); err != 0) {
    return err;
  }
  // The child gets an empty signal mask and every signal at its default action, whatever the
  // calling thread had blocked or ignored.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // POSIX_SPAWN_SETSID puts the installer in a session of its own, apart from this program's
  // terminal and process group.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = path;
  std::string arg1 = "--update";
  // posix_spawn takes non-const char pointers, hence the local copies of the arguments.
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  const int err = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  // The attributes are destroyed whether or not the spawn worked; the result is the spawn's error
  // number, 0 on success.
  posix_spawnattr_destroy(&attr);
  return err;
}

}  // namespace

Result<PackageFile> PackageFile::create(const std::filesystem::path& folder) {
  // An empty folder here means no cache location could be worked out, so nothing is created.
  if (folder.empty()) {
    return fail(AppError::other("failed to write the installer: no cache folder (HOME is not set)"));
  }
  if (const int err = make_folder(folder); err != 0) {
    return write_failure(err);
  }
  std::string path = (folder / (std::string(kInstallerPrefix) + "XXXXXX")).string();
  // mkostemp creates the file 0600.
  const int raw_fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (raw_fd < 0) {
    return write_failure(errno);
  }
  return PackageFile(std::move(path), Fd(raw_fd));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::exchange(other.path_, std::string())), fd_(std::move(other.fd_)) {}

PackageFile::~PackageFile() {
  // An empty path means keep() was called or the object was moved from.
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<void> PackageFile::append(std::span<const std::uint8_t> piece) {
  if (auto written = write_all(fd_.get(), piece); !written) {
    return fail(AppError::other(fmt::format("failed to write the installer: {}", written.error().payload())));
  }
  return {};
}

Result<void> PackageFile::finish() {
  // The mode is changed through the still-open descriptor, before the close that start_installer
  // needs.
  if (::fchmod(fd_.get(), 0700) != 0) {
    return write_failure(errno);
  }
  if (fd_.close() != 0) {
    return write_failure(errno);
  }
  return {};
}

// Taken by value: on any failed start the file goes out of scope here and is unlinked.
Result<pid_t> start_installer(PackageFile file) {
  pid_t pid = 0;
  int err = spawn(file.path(), pid);
  // Another thread's child may hold the file open for writing between its
  // fork and its exec (the descriptor is close-on-exec); that passes.
  for (int attempt = 0; err == ETXTBSY && attempt < 5; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    err = spawn(file.path(), pid);
  }
  if (err != 0) {
    return fail(AppError::other(fmt::format("failed to start the installer: {}", os_error_text(err))));
  }
  // The path is cleared only after a successful spawn, since the running installer still needs its
  // file.
  file.keep();
  return pid;
}

void remove_leftover_installers(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  // With ec set the iterator yields nothing, so an unreadable or missing folder just ends the
  // loop.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // Only regular files whose name starts with the prefix are removed; folders and other names
    // are left.
    if (name.starts_with(kInstallerPrefix) && entry.is_regular_file(ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

}  // namespace quillock::shell::updater

#pragma once

// Runs the vault tool in a process of its own, for the tests that need
// another program on the same vault file, and opens the files it writes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/vault/vault_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_builder.h"

extern char** environ;

namespace quillock::test_support {

// One run of `vault_tool ARGS...`, its stdout read line by line.
class ToolProcess {
 public:
  explicit ToolProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string tool = std::string(QUILLOCK_BIN_DIR) + "/vault_tool";
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;
  ~ToolProcess() {
    kill();
    std::fclose(out_);
  }

  // The next complete line without its line feed; nothing at the end of the
  // output or for a line cut short by a kill.
  std::optional<std::string> line() {
    char buf[256];
    if (std::fgets(buf, sizeof buf, out_) == nullptr) return std::nullopt;
    std::string s(buf);
    if (s.empty() || s.back() != '\n') return std::nullopt;
    s.pop_back();
    return s;
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
};

// Opens a vault file made by VaultBuilder (or saved from one): its
// derivation under the shared salt is reused, so a test may open it after
// every step at the cost of the decryption alone.
inline Result<OpenedVaultFile> open_test_vault(const std::string& path) {
  auto file = read_whole_file(path);
  if (!file) return fail(file.error());
  const auto& shared = shared_derivation();
  return read_vault_bytes(*file, KeyHolder::kMaster, [&](std::span<const std::uint8_t> salt) {
    if (!std::ranges::equal(salt, shared.salt)) return derive_key(kPassword, salt);
    return Result<DerivedKey>(shared.derived);
  });
}

// The names of the files in `dir` that end in `suffix`.
inline std::vector<std::string> files_ending(const std::filesystem::path& dir, std::string_view suffix) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(suffix)) names.push_back(std::move(name));
  }
  return names;
}

}  // namespace quillock::test_support

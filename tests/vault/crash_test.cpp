// A process that saves in a loop is killed with SIGKILL at random moments;
// after every kill the vault must open and hold the last acknowledged
// counter or the one after it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "core/vault/vault_file.h"
#include "tests/vault/vault_builder.h"

extern char** environ;

namespace quillock {
namespace {

using testing::kPassword;
using testing::message_of;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 500;
// Widens the window between the temporary file's completion and the rename.
constexpr const char* kRenamePauseUs = "2000";

// One run of `vault_tool loop`, its stdout read line by line.
class LoopProcess {
 public:
  explicit LoopProcess(const std::string& vault) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const std::string tool = std::string(QUILLOCK_BIN_DIR) + "/vault_tool";
    std::string password(kPassword);
    const char* argv[] = {tool.c_str(), "loop", vault.c_str(), password.c_str(), nullptr};
    if (posix_spawn(&pid_, tool.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      std::abort();
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~LoopProcess() {
    kill();
    std::fclose(out_);
  }

  // The number after `word` on the next complete line, or -1 at the end.
  long next(const char* word) {
    char line[64];
    if (std::fgets(line, sizeof line, out_) == nullptr) return -1;
    long n = -1;
    if (std::sscanf(line, "%*s %ld", &n) != 1 || std::strncmp(line, word, std::strlen(word)) != 0 ||
        line[std::strlen(line) - 1] != '\n') {
      return -1;
    }
    return n;
  }

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // After a kill: the last acknowledged counter, or `fallback` if none.
  long last_ack(long fallback) {
    for (long n; (n = next("acked")) >= 0;) fallback = n;
    return fallback;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* out_ = nullptr;
};

// Opens with the correct password; its derivation under the vault's salt
// was computed once, which halves the Argon2 cost of each of the kills.
long counter_in(const std::string& vault) {
  auto file = read_whole_file(vault);
  if (!file) {
    ADD_FAILURE() << message_of(file);
    return -2;
  }
  const auto& shared = testing::shared_derivation();
  auto opened = read_vault_bytes(*file, KeyHolder::kMaster, [&](std::span<const std::uint8_t> salt) {
    if (!std::ranges::equal(salt, shared.salt)) return derive_key(kPassword, salt);
    return Result<DerivedKey>(shared.derived);
  });
  if (!opened) {
    ADD_FAILURE() << message_of(opened);
    return -2;
  }
  return std::stol(opened->data.records.at(0).notes);
}

TEST(CrashTest, KilledSavesLeaveTheOldOrTheNewVault) {
  ::setenv("QUILLOCK_TOOL_RENAME_PAUSE_US", kRenamePauseUs, 1);
  testing::TempDir dir;
  const std::string vault = dir.file("crash.qldb");
  const std::string tmp = dir.file("crash.qldb.tmp");
  testing::VaultBuilder b;
  b.set_plaintext(R"({"records":[{"id":"c","title":"counter","username":"","password":"","url":"",)"
                  R"("notes":"0","totp_secret":null,"folder":"","attachment_path":null,"created_at":0,)"
                  R"("updated_at":0}],"folders":[]})");
  b.write(vault);

  // How long one save takes here, acknowledgement included.
  Clock::duration save_time;
  {
    LoopProcess p(vault);
    ASSERT_EQ(p.next("ready"), 0);
    constexpr int kSaves = 20;
    const auto start = Clock::now();
    for (int i = 1; i <= kSaves; ++i) ASSERT_EQ(p.next("acked"), i);
    save_time = (Clock::now() - start) / kSaves;
    p.kill();
    const long acked = p.last_ack(kSaves);
    const long found = counter_in(vault);
    EXPECT_TRUE(found == acked || found == acked + 1) << found << " after " << acked;
  }

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delay_us(
      0, 2 * std::chrono::duration_cast<std::chrono::microseconds>(save_time).count());
  int in_window = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    std::filesystem::remove(tmp);
    LoopProcess p(vault);
    const long ready = p.next("ready");
    ASSERT_GE(ready, 0) << "kill " << kill;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    p.kill();
    const long acked = p.last_ack(ready);
    // The temporary file exists only between its creation and the rename.
    if (std::filesystem::exists(tmp)) ++in_window;
    const long found = counter_in(vault);
    ASSERT_TRUE(found == acked || found == acked + 1)
        << "kill " << kill << ": " << found << " after " << acked;
  }
  std::printf("save %.2f ms; %d of %d kills between temporary file and rename\n",
              std::chrono::duration<double, std::milli>(save_time).count(), in_window, kKills);
  EXPECT_GE(in_window, kKills / 5);
}

}  // namespace
}  // namespace quillock

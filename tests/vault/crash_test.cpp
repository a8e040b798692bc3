// A process that saves in a loop is killed with SIGKILL at random moments;
// after every kill the vault must open and hold the last acknowledged
// counter or the one after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "tests/vault/tool_process.h"

namespace quillock {
namespace {

using test_support::kPassword;
using test_support::message_of;
using test_support::ToolProcess;
using Clock = std::chrono::steady_clock;

constexpr int kKills = 500;
// Widens the window between the temporary file's completion and the rename.
constexpr const char* kRenamePauseUs = "2000";

// `vault_tool loop`: "ready N", then "acked N" after each save.
class LoopProcess : public ToolProcess {
 public:
  explicit LoopProcess(const std::string& vault) : ToolProcess({"loop", vault, std::string(kPassword)}) {}

  // The number after `word` on the next complete line, or -1 at the end.
  long next(const char* word) {
    auto l = line();
    long n = -1;
    if (!l || !l->starts_with(word) || std::sscanf(l->c_str(), "%*s %ld", &n) != 1) return -1;
    return n;
  }

  // After a kill: the last acknowledged counter, or `fallback` if none.
  long last_ack(long fallback) {
    for (long n; (n = next("acked")) >= 0;) fallback = n;
    return fallback;
  }
};

long counter_in(const std::string& vault) {
  auto opened = test_support::open_test_vault(vault);
  if (!opened) {
    ADD_FAILURE() << message_of(opened);
    return -2;
  }
  return std::stol(std::string(opened->data.records.at(0).notes));
}

TEST(CrashTest, KilledSavesLeaveTheOldOrTheNewVault) {
  ::setenv("QUILLOCK_TOOL_RENAME_PAUSE_US", kRenamePauseUs, 1);
  test_support::TempDir dir;
  const std::string vault = dir.file("crash.qldb");
  test_support::VaultBuilder b;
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
    LoopProcess p(vault);
    const long ready = p.next("ready");
    ASSERT_GE(ready, 0) << "kill " << kill;
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    p.kill();
    const long acked = p.last_ack(ready);
    // A temporary file exists only between its creation and the rename; a
    // killed save cannot remove its own.
    for (const std::string& tmp : test_support::files_ending(dir.path(), ".tmp")) {
      ++in_window;
      std::filesystem::remove(dir.path() / tmp);
    }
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

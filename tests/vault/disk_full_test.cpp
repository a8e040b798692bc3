// A save that runs out of space (the file size limit stands in for a full
// disk) reports Io and leaves the vault file as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/vault/vault_store.h"
#include "tests/vault/tool_process.h"

namespace quillock {
namespace {

using test_support::kPassword;
using test_support::message_of;

TEST(DiskFullTest, FailedWriteLeavesTheVaultByteIdentical) {
  test_support::TempDir dir;
  const std::string path = dir.file("full.qldb");
  test_support::VaultBuilder().write(path);
  const auto before = test_support::read_file_bytes(path);
  VaultSlot slot;
  ASSERT_TRUE(unlock_vault_file(path, kPassword, slot));

  Record big;
  big.id = "big";
  big.notes.assign(20000, 'n');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the child is limited; the new file would be ~20 KB larger.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() + 1000, before.size() + 1000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    const std::string message = message_of(push_record(slot, std::move(big)));
    ::_exit(message == "IO 错误: File too large (os error 27)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save did not fail with the expected Io error";
  EXPECT_EQ(test_support::read_file_bytes(path), before);
  // The partial temporary file is gone; the vault still opens.
  EXPECT_TRUE(test_support::files_ending(dir.path(), ".tmp").empty());
  EXPECT_TRUE(open_vault_file(path, kPassword));
}

}  // namespace
}  // namespace quillock

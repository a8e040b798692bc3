// Two programs saving at the same moment: one vault file from two
// processes, and two vault files whose names differ only in their extension.
#include <gtest/gtest.h>

#include <set>

#include "tests/vault/tool_process.h"

namespace quillock {
namespace {

using test_support::kPassword;
using test_support::message_of;
using test_support::ToolProcess;

constexpr int kRounds = 200;

// Each process adds its own records, one save each. Whatever the timing, the
// file always opens, and every record a process was answered "ok" for stays
// in it: a process whose file was changed by the other is told so, opens the
// vault again and redoes its record.
TEST(ConcurrentSaveTest, TwoProcessesOnOneVaultLoseNothing) {
  test_support::TempDir dir;
  const std::string vault = dir.file("shared.qldb");
  test_support::VaultBuilder().write(vault);
  ToolProcess a({"append", vault, std::string(kPassword), "a", std::to_string(kRounds)});
  ToolProcess b({"append", vault, std::string(kPassword), "b", std::to_string(kRounds)});

  std::set<std::string> acked;
  int changed = 0;
  bool a_done = false, b_done = false;
  while (!a_done || !b_done) {
    for (auto [p, done] : {std::pair{&a, &a_done}, std::pair{&b, &b_done}}) {
      if (*done) continue;
      auto line = p->line();
      if (!line) {
        *done = true;
        continue;
      }
      if (line->starts_with("ok ")) {
        acked.insert(line->substr(3));
      } else if (line->starts_with("changed ")) {
        ++changed;
      } else {
        FAIL() << *line;
      }
      auto opened = test_support::open_test_vault(vault);
      ASSERT_TRUE(opened) << message_of(opened) << " after " << *line;
      std::set<std::string> in_file;
      for (const Record& r : opened->data.records) in_file.emplace(r.id);
      for (const std::string& id : acked) ASSERT_TRUE(in_file.contains(id)) << id << " lost after " << *line;
    }
  }
  EXPECT_EQ(acked.size(), 2u * kRounds);
  EXPECT_EQ(test_support::open_test_vault(vault)->data.records.size(), 2u * kRounds);
  EXPECT_TRUE(test_support::files_ending(dir.path(), ".tmp").empty());
  std::printf("%d saves refused as changed by the other process\n", changed);
}

// work.vault and work.qldb saved in parallel: neither ever holds the other.
TEST(ConcurrentSaveTest, VaultsDifferingInExtensionNeverReplaceEachOther) {
  test_support::TempDir dir;
  const std::string names[] = {dir.file("work.vault"), dir.file("work.qldb")};
  for (const std::string& name : names) {
    test_support::VaultBuilder b;
    b.set_plaintext(R"({"records":[{"id":"c","title":"counter","username":"","password":"","url":"",)"
                    R"("notes":"0","totp_secret":null,"folder":"","attachment_path":null,"created_at":0,)"
                    R"("updated_at":0}],"folders":[")" +
                    name + R"("]})");
    b.write(name);
  }
  ToolProcess first({"loop", names[0], std::string(kPassword)});
  ToolProcess second({"loop", names[1], std::string(kPassword)});
  for (int round = 0; round <= kRounds; ++round) {
    ASSERT_TRUE(first.line() && second.line()) << "round " << round;
    for (const std::string& name : names) {
      auto opened = test_support::open_test_vault(name);
      ASSERT_TRUE(opened) << message_of(opened) << " round " << round;
      ASSERT_EQ(opened->data.folders, std::vector<std::string>{name}) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace quillock

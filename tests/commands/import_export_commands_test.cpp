#include <gtest/gtest.h>

#include "tests/support/command_harness.h"

namespace quillock::test_support {
namespace {

// Audit, export and import work on the open vault: with none open they
// answer that it is locked, except that a format is judged first.
class ImportExportCommandsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  CommandHarness app_{dir_.path(), 59};
};

TEST_F(ImportExportCommandsTest, VaultBoundCommandsAnswerLocked) {
  EXPECT_EQ(app_.call("audit_vault"), "error 保险库已锁定");
  EXPECT_EQ(app_.call("export_to_file", R"({"path":"/nonexistent/x","format":"csv"})"), "error 保险库已锁定");
  EXPECT_EQ(app_.call("export_offboarding", R"({"path":"/nonexistent/x"})"), "error 保险库已锁定");
  // The format is judged before the vault.
  EXPECT_EQ(app_.call("export_to_file", R"({"path":"/nonexistent/x","format":"CSV"})"),
            "error 不支持的格式: CSV");
  EXPECT_EQ(app_.call("import_from_file", R"({"content":"","format":"xml"})"), "error 不支持的格式: xml");
}

}  // namespace
}  // namespace quillock::test_support

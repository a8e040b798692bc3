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

// The io module gives errors; the commands render them. Export to a folder
// that is not there: an Io error, whose text the handover export alone
// replies without the Io prefix; an import that does not read: its
// Serialization text.
TEST_F(ImportExportCommandsTest, ErrorsAreRenderedByTheCommands) {
  const std::string vault = dir_.file("v.qldb");
  ASSERT_EQ(app_.call("create_vault", R"({"path":")" + vault + R"(","masterPassword":"pw"})"), "ok null");
  ASSERT_EQ(app_.call("open_vault", R"({"path":")" + vault + R"(","masterPassword":"pw"})"), "ok null");
  const std::string missing = dir_.file("no-such-folder/out");
  EXPECT_EQ(app_.call("export_offboarding", R"({"path":")" + missing + R"("})"),
            "error No such file or directory (os error 2)");
  EXPECT_EQ(app_.call("export_to_file", R"({"path":")" + missing + R"(","format":"json"})"),
            "error IO 错误: No such file or directory (os error 2)");
  EXPECT_EQ(app_.call("import_from_file", R"({"content":"{\"items\":{}}","format":"bitwarden_json"})"),
            "error 序列化错误: invalid type: map, expected a sequence at line 1 column 10");
}

}  // namespace
}  // namespace quillock::test_support

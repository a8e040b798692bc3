#include <regex>

#include <gtest/gtest.h>

#include "tests/commands/command_harness.h"

namespace quillock::testing {
namespace {

// The commands whose work other modules do: checks that each argument
// reaches its place and each result is encoded as the page expects.
class DomainCommandsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  CommandHarness app_{dir_.path(), 59};
};

TEST_F(DomainCommandsTest, Clipboard) {
  EXPECT_EQ(app_.call("copy_to_clipboard", R"({"text":"密码secret","clearSeconds":3600})"), "ok null");
  EXPECT_EQ(app_.clipboard().text(), "密码secret");
  // The countdown runs on the real monotonic clock: 30, or 29 on a slow run.
  std::string status = app_.call("get_clipboard_status");
  EXPECT_TRUE(std::regex_match(
      status,
      std::regex(R"(ok \{"has_copied":true,"remaining_seconds":(30|29),"copied_preview":"密码se…"\})")))
      << status;
  EXPECT_EQ(app_.call("clear_clipboard"), "ok null");
  EXPECT_EQ(app_.clipboard().text(), "");
  app_.clipboard().set_busy(true);
  EXPECT_EQ(app_.call("copy_to_clipboard", R"({"text":"x"})"), "error 剪贴板操作失败");
}

TEST_F(DomainCommandsTest, GeneratorFlagsAndLength) {
  std::string digits =
      app_.call("generate_password", R"({"length":12,"useUpper":false,"useLower":false,"useSymbols":null,)"
                                     R"("useDigits":true})");
  // useSymbols null keeps its default (true): digits and symbols only.
  EXPECT_TRUE(std::regex_match(digits, std::regex(R"(ok "[0-9!@#$%^&*()\-_=+\[\]{}|;:,.<>?]{12}")")))
      << digits;
  EXPECT_EQ(app_.call("generate_password", R"({"length":3})"), "error 长度须在 4-128 之间");
  EXPECT_EQ(app_.call("generate_password",
                      R"({"useUpper":false,"useLower":false,"useDigits":false,"useSymbols":false})"),
            "error 至少选择一种字符类型");
}

TEST_F(DomainCommandsTest, OneTimeCodesUseTheClock) {
  // RFC 6238 SHA-1 secret at T = 59.
  EXPECT_EQ(app_.call("generate_totp_code", R"({"secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"})"),
            R"(ok "287082")");
  EXPECT_EQ(app_.call("get_totp_remaining"), "ok 1");
  EXPECT_EQ(app_.call("generate_totp_code", R"({"secret":"1"})"), "error TOTP 密钥无效");
}

TEST_F(DomainCommandsTest, VaultBoundCommandsAnswerLocked) {
  EXPECT_EQ(app_.call("audit_vault"), "error 保险库已锁定");
  EXPECT_EQ(app_.call("export_to_file", R"({"path":"/nonexistent/x","format":"csv"})"), "error 保险库已锁定");
  EXPECT_EQ(app_.call("export_offboarding", R"({"path":"/nonexistent/x"})"), "error 保险库已锁定");
  // The format is judged before the vault.
  EXPECT_EQ(app_.call("export_to_file", R"({"path":"/nonexistent/x","format":"CSV"})"),
            "error 不支持的格式: CSV");
  EXPECT_EQ(app_.call("import_from_file", R"({"content":"","format":"xml"})"), "error 不支持的格式: xml");
}

}  // namespace
}  // namespace quillock::testing

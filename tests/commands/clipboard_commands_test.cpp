#include <regex>

#include <gtest/gtest.h>

#include "tests/support/command_harness.h"

namespace quillock::test_support {
namespace {

// Each argument reaches the clipboard module and its status is encoded as
// the page expects.
class ClipboardCommandsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  CommandHarness app_{dir_.path(), 59};
};

TEST_F(ClipboardCommandsTest, Clipboard) {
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

}  // namespace
}  // namespace quillock::test_support

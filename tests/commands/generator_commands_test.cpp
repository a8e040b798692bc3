#include <regex>

#include <gtest/gtest.h>

#include "tests/support/command_harness.h"

namespace quillock::test_support {
namespace {

// Each argument reaches the generator or the one-time code module, the time
// comes from the clock (59 s), and each result is encoded as the page expects.
class GeneratorCommandsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  CommandHarness app_{dir_.path(), 59};
};

TEST_F(GeneratorCommandsTest, GeneratorFlagsAndLength) {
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

TEST_F(GeneratorCommandsTest, OneTimeCodesUseTheClock) {
  // RFC 6238 SHA-1 secret at T = 59.
  EXPECT_EQ(app_.call("generate_totp_code", R"({"secret":"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"})"),
            R"(ok "287082")");
  EXPECT_EQ(app_.call("get_totp_remaining"), "ok 1");
  EXPECT_EQ(app_.call("generate_totp_code", R"({"secret":"1"})"), "error TOTP 密钥无效");
}

}  // namespace
}  // namespace quillock::test_support

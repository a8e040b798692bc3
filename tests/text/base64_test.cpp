#include "core/text/base64.h"

#include <gtest/gtest.h>

namespace quillock {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64Test, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, text] : vectors) {
    EXPECT_EQ(base64_encode(bytes(plain)), text);
    EXPECT_EQ(base64_decode(text), bytes(plain)) << text;
  }
  const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64_encode(high), "+/+/");
  EXPECT_EQ(base64_decode("+/+/"), high);
}

TEST(Base64Test, RefusesEveryNonCanonicalText) {
  const std::string_view refused[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zm8",       // padding missing
      "Zg===",     // too much padding
      "Zh==",      // non-zero left-over bits
      "Zm9=",      // non-zero left-over bits
      "Zm9v\n",    // line break
      "Zm 9v",     // space inside
      " Zm9v",     // leading space
      "Zm9v====",  // a group of padding
      "=Zm9",      // padding first
      "Zg==Zg==",  // padding inside
      "-_-_",      // URL-safe alphabet
      "Zm9\xC3",   // non-ASCII
  };
  for (std::string_view text : refused) EXPECT_FALSE(base64_decode(text)) << text;
}

TEST(Base64Test, RoundTripsEveryLength) {
  std::vector<std::uint8_t> data;
  for (int n = 0; n < 100; ++n) {
    EXPECT_EQ(base64_decode(base64_encode(data)), data);
    data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

}  // namespace
}  // namespace quillock

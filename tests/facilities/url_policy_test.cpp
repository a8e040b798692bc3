#include "shell/facilities/url_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace quillock::shell {
namespace {

TEST(UrlPolicy, OnlyTheFourSchemesPass) {
  // Matching is case-sensitive and starts at the first byte, so upper-case schemes, a leading
  // space and https: without // are all refused. The last case gets an embedded NUL by passing its
  // length explicitly, and it is refused too.
  const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b=c", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+4912345", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"ftp://example.com/", false},
      {"HTTPS://example.com/", false},
      {" https://example.com/", false},
      {"https:example.com", false},
      {"", false},
      {std::string("https://example.com/\0.exe", 25), false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_url_allowed(c.url).has_value(), c.allowed) << c.url;
}

TEST(UrlPolicy, RefusalNamesTheSchemesNotTheUrl) {
  auto r = check_url_allowed("file:///home/u/secret-token");
  ASSERT_FALSE(r);
  // The message is compared whole, so no part of the URL can appear in it.
  EXPECT_EQ(r.error(), "URL not allowed: only mailto:, tel:, http:// and https:// links can be opened");
}

}  // namespace
}  // namespace quillock::shell

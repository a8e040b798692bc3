/*
 * Tests the updater's release check against the fixture's local server. put() stores a file for
 * the server to serve, config() builds an UpdaterConfig aimed at that server, check() fetches and
 * reads the manifest, and requests() lists what the server received. The outcome helper folds each
 * result into one line of text, so tables of cases can compare it directly. The cases cover which
 * versions count as newer than the running 1.0.2, which manifest fields are required, how a
 * platform entry is chosen, how statuses and URL schemes are treated, and what a dead server
 * gives.
 */
#include "updater_fixture.h"

namespace quillock::shell::updater::testing {
namespace {

// The check's outcome as one text: "none", "offered <version> <url>" or
// "error: <text>".
std::string outcome(const UpdateResult<std::optional<Update>>& r) {
  // A successful check holds an optional update, which is empty when nothing newer is offered.
  if (!r) return "error: " + r.error().text;
  if (!*r) return "none";
  // The offered version is printed after its leading v's are stripped, so a manifest's v1.0.3
  // shows as 1.0.3.
  return fmt::format("offered {} {}", (*r)->version, (*r)->download_url);
}

// The running version is 1.0.2. An equal or lower version, a pre-release of 1.0.2 and a build of
// 1.0.2 all give none. Any number of leading v's is dropped, as vv1.0.3 shows. name stands in for
// version, but a manifest with both is refused as a duplicate.
TEST_F(UpdaterTest, CheckReadsTheReleaseManifest) {
  // check() only needs the signature field to be present; it never verifies the signature.
  const std::string sig = R"("signature":"c2ln")";
  struct Case {
    std::string manifest;
    std::string expected;
  } cases[] = {
      {R"({"version":"1.0.2","url":"https://a/p",)" + sig + "}", "none"},
      {R"({"version":"1.0.1","url":"https://a/p",)" + sig + "}", "none"},
      {R"({"version":"1.0.2-rc.1","url":"https://a/p",)" + sig + "}", "none"},
      {R"({"version":"v1.0.3","url":"https://a/p",)" + sig + "}", "offered 1.0.3 https://a/p"},
      {R"({"version":"vv1.0.3-beta.2+b5","url":"https://a/p",)" + sig + "}",
       "offered 1.0.3-beta.2+b5 https://a/p"},
      {R"({"name":"1.1.0","url":"https://a/p",)" + sig + "}", "offered 1.1.0 https://a/p"},
      // A build of the running release is no newer release.
      {R"({"version":"1.0.2+build.7","url":"https://a/p",)" + sig + "}", "none"},
      {R"({"version":"2.0.0","notes":"n","pub_date":"2026-05-01T10:00:00.25+08:00","platforms":{)"
       R"("linux-x86_64":{"url":"https://a/linux",)" +
           sig + R"(},"windows-x86_64":{"url":"https://a/win",)" + sig + "}}}",
       "offered 2.0.0 https://a/linux"},
      {R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"https://a/win",)" + sig + "}}}",
       "error: None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` "
       "object"},
      {R"({"version":"2.0.0"})", "error: the `url` field was not set on the updater response"},
      {R"({"version":"2.0.0","url":"https://a/p"})",
       "error: the `signature` field was not set on the updater response"},
      {R"({"version":"2.0.0","pub_date":"2026-02-30T10:00:00Z","url":"https://a/p",)" + sig + "}",
       "error: invalid value for `pub_date`: the date does not exist"},
      {R"({"version":"2.0.0","pub_date":"2026-02-01 10:00:00","url":"https://a/p",)" + sig + "}",
       "error: invalid value for `pub_date`: expected 'T' between the date and the time"},
      {R"({"version":"2.0.0","name":"2.0.0","url":"https://a/p",)" + sig + "}",
       "error: duplicate field `version`"},
      {R"({"url":"https://a/p",)" + sig + "}", "error: missing field `version`"},
      {R"({"version":"1.0","url":"https://a/p",)" + sig + "}",
       "error: invalid value for `version`: unexpected end of input while parsing patch version number"},
      {R"({"version":2,"url":"https://a/p",)" + sig + "}",
       "error: invalid type: integer `2`, expected a version string"},
      {R"({"version":"2.0.0","notes":5,"url":"https://a/p",)" + sig + "}",
       "error: invalid type: integer `5`, expected a string"},
      {"<html>", "error: expected value at line 1 column 1"},
  };
  // Each case overwrites the same served file, so no earlier manifest leaks into the next case.
  for (const Case& c : cases) {
    put("latest.json", c.manifest);
    const auto r = check(config());
    EXPECT_EQ(outcome(r), c.expected) << c.manifest;
    // Every refusal here is the release answer's.
    if (!r) {
      // Every error in this table is of the manifest kind, whether it comes from a missing field,
      // a bad date or text that is not JSON.
      EXPECT_EQ(r.error().kind, UpdateErrorKind::kManifest) << c.manifest;
    }
  }
}

// Status 204 means there is no update. Every other listed status, including 301, gives the same
// fetch error as a missing file.
TEST_F(UpdaterTest, CheckAnswersByStatus) {
  EXPECT_EQ(outcome(check(config("/status/204"))), "none");
  for (const char* path : {"/status/404", "/status/500", "/status/301", "/missing.json"}) {
    EXPECT_EQ(outcome(check(config(path))), "error: Could not fetch a valid release JSON from the remote")
        << path;
  }
}

// to_json gives the page's view of the update. The version loses its v, pub_date becomes date and
// notes becomes body. rawJson holds the whole manifest, unknown keys like extra included, with its
// keys in sorted order.
TEST_F(UpdaterTest, CheckGivesTheUpdateObjectWithTheWholeManifest) {
  put("latest.json",
      R"({"version":"v1.0.3","notes":"修复","pub_date":"2026-05-01T10:00:00Z","url":"https://a/p","signature":"c2ln","extra":[1]})");
  auto r = check(config());
  ASSERT_TRUE(r && *r) << outcome(r);
  EXPECT_EQ((*r)->to_json(),
            R"({"currentVersion":"1.0.2","version":"1.0.3","date":"2026-05-01T10:00:00Z","body":"修复",)"
            R"("rawJson":{"extra":[1],"notes":"修复","pub_date":"2026-05-01T10:00:00Z","signature":"c2ln",)"
            R"("url":"https://a/p","version":"v1.0.3"}})");
  // Without notes or pub_date, date and body are written as JSON null rather than left out.
  put("latest.json", R"({"version":"1.0.3","url":"https://a/p","signature":"c2ln"})");
  r = check(config());
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->to_json(), R"({"currentVersion":"1.0.2","version":"1.0.3","date":null,"body":null,)"
                             R"("rawJson":{"signature":"c2ln","url":"https://a/p","version":"1.0.3"}})");
}

// The platform key is built from the OS and arch, with the bundle type added when one is set. The
// typed key is tried first and the plain key second, so an rpm type with no entry of its own falls
// back to the plain one. With arch aarch64 neither key exists, and the error lists both in the
// order they were tried.
TEST_F(UpdaterTest, CheckPrefersThePackageKindWhenKnown) {
  put("latest.json",
      R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://a/plain","signature":"s"},)"
      R"("linux-x86_64-deb":{"url":"https://a/deb","signature":"s"}}})");
  UpdaterConfig c = config();
  EXPECT_EQ(outcome(check(c)), "offered 2.0.0 https://a/plain");
  c.bundle_type = "deb";
  EXPECT_EQ(outcome(check(c)), "offered 2.0.0 https://a/deb");
  c.bundle_type = "rpm";
  EXPECT_EQ(outcome(check(c)), "offered 2.0.0 https://a/plain");
  c.arch = "aarch64";
  EXPECT_EQ(
      outcome(check(c)),
      "error: None of the fallback platforms `[\"linux-aarch64-rpm\", \"linux-aarch64\"]` were found in the "
      "response `platforms` object");
}

// Placeholders are replaced whether written raw or percent-encoded. bundle_type, which config()
// leaves unset, is filled in as unknown.
TEST_F(UpdaterTest, CheckFillsPlaceholdersAndSendsItsHeaders) {
  put("latest.json", R"({"version":"1.0.0","url":"https://a/p","signature":"s"})");
  EXPECT_EQ(outcome(check(config("/latest.json?t={{target}}&a=%7B%7Barch%7D%7D&k={{bundle_type}}"
                                 "&v=%7B%7Bcurrent_version%7D%7D&w={{current_version}}"))),
            "none");
  // The server logs each request as its path and two header values, separated by tabs.
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(
      requests()[0],
      "/latest.json?t=linux&a=x86_64&k=unknown&v=1.0.2&w=1.0.2\tapplication/json\tquillock-updater/1.0.2");
}

TEST_F(UpdaterTest, OnlyHttpsOrLoopbackHttpIsFetched) {
  const std::string refused =
      "updates are fetched over https only (http only from 127.0.0.1, ::1 or localhost)";
  struct Case {
    std::string endpoint;
    std::string expected;
  } cases[] = {
      {"http://updates.example.invalid/latest.json",
       "error: refusing the update URL `http://updates.example.invalid/latest.json`: " + refused},
      {"http://127.0.0.2/latest.json",
       "error: refusing the update URL `http://127.0.0.2/latest.json`: " + refused},
      {"ftp://127.0.0.1/latest.json",
       "error: refusing the update URL `ftp://127.0.0.1/latest.json`: " + refused},
      {"file:///etc/passwd", "error: refusing the update URL `file:///etc/passwd`: " + refused},
      {"latest.json", "error: invalid update URL `latest.json`: Bad scheme"},
      {fmt::format("http://localhost:{}/status/204", port_), "none"},
      {fmt::format("http://LOCALHOST:{}/status/204", port_), "none"},
  };
  for (const Case& c : cases) {
    UpdaterConfig cfg = config();
    cfg.endpoint = c.endpoint;
    EXPECT_EQ(outcome(check(cfg)), c.expected) << c.endpoint;
  }
  // Refused URLs send nothing, so only the two localhost cases reach the server.
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(UpdaterTest, AnUnreachableServerGivesTheClientText) {
  // The server's port once it has stopped listening.
  ::kill(server_pid_, SIGTERM);
  ::pclose(server_);
  server_ = nullptr;
  const auto r = check(config());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, UpdateErrorKind::kNetwork);
  // The text is the client library's own message, so only its start is compared.
  EXPECT_TRUE(r.error().text.starts_with(fmt::format("Failed to connect to 127.0.0.1 port {}", port_)))
      << r.error().text;
}

}  // namespace
}  // namespace quillock::shell::updater::testing

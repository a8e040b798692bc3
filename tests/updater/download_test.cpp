#include <sys/stat.h>

#include "shell/updater/minisign.h"
#include "updater_fixture.h"

namespace quillock::shell::updater::testing {
namespace {

constexpr const char* kPackage = "#!/bin/sh\necho an installer\n";

// Events as text: "Started(null)", "Started(29)", "Progress(7)", "Finished".
struct Recorder {
  std::vector<std::string> events;
  std::size_t received = 0;
  std::function<void(const DownloadEvent&)> sink() {
    return [this](const DownloadEvent& e) {
      switch (e.kind) {
        case DownloadEvent::Kind::kStarted:
          events.push_back(e.content_length ? fmt::format("Started({})", *e.content_length)
                                            : "Started(null)");
          break;
        case DownloadEvent::Kind::kProgress:
          events.push_back("Progress");
          received += e.chunk_length;
          break;
        case DownloadEvent::Kind::kFinished:
          events.push_back("Finished");
          break;
      }
    };
  }
};

class DownloadTest : public UpdaterTest {
 protected:
  Update update(std::string_view path, std::string signature, std::string version = "1.0.3") {
    Update u;
    u.current_version = "1.0.2";
    u.version = std::move(version);
    u.download_url = url(path);
    u.signature = std::move(signature);
    return u;
  }

  std::string outcome(const Result<VerifiedPackage>& r) {
    if (!r) return "error: " + r.error().payload();
    return std::string(r->bytes().begin(), r->bytes().end());
  }

  bool cache_is_empty() const {
    std::error_code ec;
    return !fs::exists(config().cache_dir, ec) || fs::is_empty(config().cache_dir, ec);
  }
};

TEST_F(DownloadTest, VerifiesTheSignatureAndTheSignedVersion) {
  put("pkg", kPackage);
  put("other", "#!/bin/sh\necho something else\n");
  const std::string timestamp = "timestamp:1700000000\tfile:pkg";
  struct Case {
    std::string name;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"prehashed, no version field", sign("pkg", timestamp), kPackage},
      {"legacy", sign("pkg", timestamp, "main", true), kPackage},
      {"version field", sign("pkg", "timestamp:1\tversion:1.0.3\tfile:pkg"), kPackage},
      {"version field with v", sign("pkg", "version:v1.0.3"), kPackage},
      {"other key", sign("pkg", timestamp, "other"),
       "error: The signature was created with a different key than the one provided"},
      {"other file", sign("other", timestamp), "error: The signature verification failed"},
      {"other version", sign("pkg", "timestamp:1\tversion:1.0.4"),
       "error: The update was signed for version 1.0.4 but the update endpoint announced version 1.0.3. The "
       "endpoint response may have been tampered with to force installing a different release."},
      {"not base64", "not base64!", "error: the update signature cannot be decoded as base64"},
      {"not a signature", base64_of("hello"), "error: Invalid encoding in minisign data"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    EXPECT_EQ(outcome(download(config(), update("/pkg", c.signature), rec.sink())), c.expected) << c.name;
    EXPECT_TRUE(cache_is_empty()) << c.name;
  }
}

// Signature files edited by hand: each line of a real one, changed.
TEST_F(DownloadTest, RefusesEditedSignatureFiles) {
  put("pkg", kPackage);
  const std::string good = sign("pkg", "timestamp:1\tfile:pkg");
  const auto file = base64_decode(good);
  ASSERT_TRUE(file);
  const std::string text(file->begin(), file->end());
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u);
  const auto with = [&](std::size_t index, const std::string& line) {
    std::vector<std::string> copy = lines;
    copy[index] = line;
    std::string out;
    for (const auto& l : copy) out += l + "\n";
    return base64_of(out);
  };
  auto raw = *base64_decode(lines[1]);
  raw[1] = 'X';
  const std::string other_algorithm = base64_encode(raw);

  struct Case {
    std::string name;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"trusted comment changed", with(2, "trusted comment: timestamp:2\tfile:pkg"),
       "error: The signature verification failed"},
      {"trusted comment given a version", with(2, lines[2] + "\tversion:1.0.3"),
       "error: The signature verification failed"},
      {"unknown algorithm", with(1, other_algorithm), "error: Unexpected signature algorithm"},
      {"signature line not base64", with(1, "####"), "error: Invalid encoding in minisign data"},
      {"no untrusted comment", with(0, "comment: x"), "error: Invalid encoding in minisign data"},
      {"global signature cut", with(3, lines[3].substr(0, 40)), "error: Invalid encoding in minisign data"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    EXPECT_EQ(outcome(download(config(), update("/pkg", c.signature), rec.sink())), c.expected) << c.name;
  }
}

TEST_F(DownloadTest, ReportsEventsInOrder) {
  std::string big(200000, 'x');
  put("pkg", big);
  const std::string sig = sign("pkg", "t");
  struct Case {
    std::string path;
    std::string started;
  } cases[] = {
      {"/pkg", "Started(200000)"},
      {"/pieces/pkg", "Started(200000)"},
      {"/nolength/pkg", "Started(null)"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    ASSERT_EQ(outcome(download(config(), update(c.path, sig), rec.sink())).size(), big.size()) << c.path;
    ASSERT_GE(rec.events.size(), 3u);
    EXPECT_EQ(rec.events.front(), c.started) << c.path;
    EXPECT_EQ(rec.events.back(), "Finished") << c.path;
    for (std::size_t i = 1; i + 1 < rec.events.size(); ++i) EXPECT_EQ(rec.events[i], "Progress") << c.path;
    EXPECT_EQ(rec.received, big.size()) << c.path;
  }
  // Written in pieces with pauses between them, the body arrives in more than one.
  Recorder rec;
  ASSERT_TRUE(download(config(), update("/pieces/pkg", sig), rec.sink()));
  EXPECT_GT(rec.events.size(), 3u);
}

TEST_F(DownloadTest, FailsOnStatusAndUnsafeUrls) {
  Recorder rec;
  EXPECT_EQ(outcome(download(config(), update("/status/404", "x"), rec.sink())),
            "error: Download request failed with status: 404 Not Found");
  EXPECT_EQ(outcome(download(config(), update("/status/503", "x"), rec.sink())),
            "error: Download request failed with status: 503 Service Unavailable");
  EXPECT_EQ(outcome(download(config(), update("/status/599", "x"), rec.sink())),
            "error: Download request failed with status: 599");
  EXPECT_TRUE(rec.events.empty());
  Update u = update("/pkg", "x");
  u.download_url = "http://updates.example.invalid/pkg";
  EXPECT_EQ(
      outcome(download(config(), u, rec.sink())),
      "error: refusing the update URL `http://updates.example.invalid/pkg`: updates are fetched over https "
      "only (http only from 127.0.0.1, ::1 or localhost)");
  ASSERT_EQ(requests().size(), 3u);
  EXPECT_EQ(requests()[0], "/status/404\tapplication/octet-stream\tquillock-updater/1.0.2");
}

TEST_F(DownloadTest, InstallStartsTheVerifiedInstallerInItsOwnSession) {
  const fs::path out = dir_ / "installer-ran";
  const std::string installer = fmt::format(
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > {0}.tmp\nset -- $(cat /proc/$$/stat)\necho \"sid=$6\" >> {0}.tmp\n"
      "mv {0}.tmp {0}\n",
      out.string());
  put("setup", installer);
  Recorder rec;
  auto package = download(config(), update("/setup", sign("setup", "version:1.0.3")), rec.sink());
  ASSERT_TRUE(package) << package.error().payload();
  ASSERT_TRUE(cache_is_empty());

  const auto pid = install(config(), *package);
  ASSERT_TRUE(pid) << pid.error().payload();
  int status = 0;
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(out), fmt::format("--update\nsid={}\n", *pid));

  // The installer stays where it was written, private to this user.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(config().cache_dir)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_text(files[0]), installer);
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(config().cache_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(DownloadTest, AFailedStartLeavesNoFile) {
  put("setup", "not a program");
  Recorder rec;
  auto package = download(config(), update("/setup", sign("setup", "t")), rec.sink());
  ASSERT_TRUE(package);
  const auto pid = install(config(), *package);
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error().payload(), "failed to start the installer: Exec format error (os error 8)");
  EXPECT_TRUE(cache_is_empty());
}

}  // namespace
}  // namespace quillock::shell::updater::testing

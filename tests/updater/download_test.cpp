/*
 * Tests the updater's download and install steps. download() fetches a package from the fixture's
 * server and reports Started, Progress and Finished events to a callback. It then checks the
 * package's minisign signature against the fixture key and the version named in the signed trusted
 * comment, and hands back a VerifiedPackage. install() starts that verified file as a child
 * process. Recorder turns the events into text so tests can check their order, and DownloadTest
 * adds a helper that turns a result into text and a check that the cache folder holds nothing. The
 * cases cover signature forms and edits, event order and merging, HTTP failures, error kinds, and
 * the installer's file modes and session.
 */
#include <sys/stat.h>

#include "shell/updater/minisign.h"
#include "updater_fixture.h"

namespace quillock::shell::updater::testing {
namespace {

// A successful download returns the file with this exact text, so outcome() can compare the two
// directly.
constexpr const char* kPackage = "#!/bin/sh\necho an installer\n";

// Events as text: "Started(null)", "Started(29)", "Progress(7)", "Finished".
struct Recorder {
  std::vector<std::string> events;
  // The sum of the chunk lengths from Progress events, compared with the body size to show that
  // merged events lose no bytes.
  std::size_t received = 0;
  std::function<void(const DownloadEvent&)> sink() {
    // The lambda captures this, so the Recorder must outlive every download that uses its sink.
    return [this](const DownloadEvent& e) {
      switch (e.kind) {
        case DownloadEvent::Kind::kStarted:
          // content_length is empty when the server sends no length.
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
  // On success the result is the package file's whole text, so a case compares the package body
  // itself.
  std::string outcome(const UpdateResult<VerifiedPackage>& r) {
    if (!r) return "error: " + r.error().text;
    return read_text(r->path());
  }

  // A cache folder that does not exist counts as empty, as does one that exists with nothing in
  // it.
  bool cache_is_empty() const {
    std::error_code ec;
    return !fs::exists(config().cache_dir, ec) || fs::is_empty(config().cache_dir, ec);
  }
};

// The update announces 1.0.3, so the trusted comment needs a version field equal to it, with or
// without a leading v. The field may appear in any position and be separated by tabs or spaces. It
// must start a field, though, so file:version:1.0.3 does not count. The legacy case signs with the
// last argument set to true.
TEST_F(DownloadTest, VerifiesTheSignatureAndTheSignedVersion) {
  put("pkg", kPackage);
  put("other", "#!/bin/sh\necho something else\n");
  // Tab-separated trusted comment fields of the kind a release signature carries.
  const std::string signed_for = "timestamp:1700000000\tversion:1.0.3\tfile:pkg";
  struct Case {
    std::string name;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"prehashed", sign("pkg", signed_for), kPackage},
      {"legacy", sign("pkg", signed_for, "main", true), kPackage},
      {"version field first", sign("pkg", "version:1.0.3\ttimestamp:1"), kPackage},
      {"version field with v", sign("pkg", "version:v1.0.3"), kPackage},
      {"fields separated by spaces", sign("pkg", "version:1.0.3 timestamp:1700000000"), kPackage},
      {"no version field", sign("pkg", "timestamp:1700000000\tfile:pkg"),
       "error: The update signature does not name the version it was made for (its trusted comment has no "
       "`version:` field), so it could belong to any release; the update endpoint announced version 1.0.3."},
      {"version only inside another field", sign("pkg", "file:version:1.0.3"),
       "error: The update signature does not name the version it was made for (its trusted comment has no "
       "`version:` field), so it could belong to any release; the update endpoint announced version 1.0.3."},
      {"other key", sign("pkg", signed_for, "other"),
       "error: The signature was created with a different key than the one provided"},
      {"other file", sign("other", signed_for), "error: The signature verification failed"},
      {"legacy, other file", sign("other", signed_for, "main", true),
       "error: The signature verification failed"},
      {"other version, spaces", sign("pkg", "timestamp:1 version:1.0.3.1 file:pkg"),
       "error: The update was signed for version 1.0.3.1 but the update endpoint announced version 1.0.3. "
       "The "
       "endpoint response may have been tampered with to force installing a different release."},
      {"other version", sign("pkg", "timestamp:1\tversion:1.0.4"),
       "error: The update was signed for version 1.0.4 but the update endpoint announced version 1.0.3. The "
       "endpoint response may have been tampered with to force installing a different release."},
      {"not base64", "not base64!", "error: the update signature cannot be decoded as base64"},
      {"not a signature", base64_of("hello"), "error: Invalid encoding in minisign data"},
  };
  for (const Case& c : cases) {
    Recorder rec;
    EXPECT_EQ(outcome(download(config(), update("/pkg", c.signature), rec.sink())), c.expected) << c.name;
    // This is checked for accepted cases too, so the returned package's file must already be gone
    // once the full expression ends.
    EXPECT_TRUE(cache_is_empty()) << c.name;
  }
}

// Signature files edited by hand: each line of a real one, changed.
TEST_F(DownloadTest, RefusesEditedSignatureFiles) {
  put("pkg", kPackage);
  const std::string good = sign("pkg", "timestamp:1\tversion:1.0.3\tfile:pkg");
  const auto file = base64_decode(good);
  ASSERT_TRUE(file);
  const std::string text(file->begin(), file->end());
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A minisign file has four lines: the untrusted comment, the signature, the trusted comment and
  // the global signature. The indexes used below are 0 to 3.
  ASSERT_EQ(lines.size(), 4u);
  // Rebuilds the file with one line replaced, then base64-encodes it, because the updater takes
  // the signature field in that form.
  const auto with = [&](std::size_t index, const std::string& line) {
    std::vector<std::string> copy = lines;
    copy[index] = line;
    std::string out;
    for (const auto& l : copy) out += l + "\n";
    return base64_of(out);
  };
  auto raw = *base64_decode(lines[1]);
  // The first two decoded bytes of the signature line name the algorithm, so changing the second
  // byte gives one the verifier does not know.
  raw[1] = 'X';
  const std::string other_algorithm = base64_encode(raw);

  struct Case {
    std::string name;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"trusted comment changed", with(2, "trusted comment: timestamp:2\tversion:1.0.3\tfile:pkg"),
       "error: The signature verification failed"},
      {"trusted comment given another version", with(2, "trusted comment: version:1.0.3"),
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

// For each route, the first event is Started with the length or null, the last is Finished, and
// every event in between is Progress. The Progress lengths add up to the whole body.
TEST_F(DownloadTest, ReportsEventsInOrder) {
  std::string big(200000, 'x');
  put("pkg", big);
  const std::string sig = sign("pkg", "version:1.0.3");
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
    // Only the size is compared, so a failure does not print 200000 characters.
    ASSERT_EQ(outcome(download(config(), update(c.path, sig), rec.sink())).size(), big.size()) << c.path;
    ASSERT_GE(rec.events.size(), 3u);
    EXPECT_EQ(rec.events.front(), c.started) << c.path;
    EXPECT_EQ(rec.events.back(), "Finished") << c.path;
    for (std::size_t i = 1; i + 1 < rec.events.size(); ++i) EXPECT_EQ(rec.events[i], "Progress") << c.path;
    EXPECT_EQ(rec.received, big.size()) << c.path;
  }
  // Written in pieces with pauses between them, the body arrives in more than
  // one; unmerged, each is an event.
  UpdaterConfig unmerged = config();
  // A zero interval turns merging off, so each piece the client reads becomes its own Progress
  // event.
  unmerged.limits.progress_interval = std::chrono::milliseconds(0);
  Recorder rec;
  ASSERT_TRUE(download(unmerged, update("/pieces/pkg", sig), rec.sink()));
  // More than three events means at least two Progress events came between Started and Finished.
  EXPECT_GT(rec.events.size(), 3u);
}

// A body in 400 small pieces over about 2 s: the page hears of it at most
// once per interval, and the merged lengths still add up.
TEST_F(DownloadTest, MergesProgressEvents) {
  const std::string body(4000, 'p');
  put("pkg", body);
  Recorder rec;
  const auto started = std::chrono::steady_clock::now();
  // piece=10 and gap=5 ask the fixture's drip route for 10-byte pieces 5 ms apart, which gives
  // 4000 / 10 = 400 pieces.
  ASSERT_EQ(outcome(download(config(), update("/drip/pkg?piece=10&gap=5", sign("pkg", "version:1.0.3")),
                             rec.sink())),
            body);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const auto progress = std::ranges::count(rec.events, std::string("Progress"));
  // The bound assumes the default interval is 50 ms. A run of s seconds then allows s / 0.05
  // events plus 2 for the edges, so a 2 s run allows 42. The run's own measured time keeps the
  // bound fair on a slow machine.
  EXPECT_LE(static_cast<double>(progress), seconds / 0.05 + 2) << seconds;
  // At least two events, so merging does not fold the whole body into one report.
  EXPECT_GE(progress, 2);
  EXPECT_EQ(rec.received, body.size());
}

// A failing status sends no events and leaves no file. The reason phrase is added only for codes
// that have one, as 599 shows.
TEST_F(DownloadTest, FailsOnStatusAndUnsafeUrls) {
  put("pkg", kPackage);
  const std::string sig = sign("pkg", "version:1.0.3");
  Recorder rec;
  EXPECT_EQ(outcome(download(config(), update("/status/404", sig), rec.sink())),
            "error: Download request failed with status: 404 Not Found");
  EXPECT_EQ(outcome(download(config(), update("/status/503", sig), rec.sink())),
            "error: Download request failed with status: 503 Service Unavailable");
  EXPECT_EQ(outcome(download(config(), update("/status/599", sig), rec.sink())),
            "error: Download request failed with status: 599");
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(cache_is_empty());
  Update u = update("/pkg", sig);
  u.download_url = "http://updates.example.invalid/pkg";
  EXPECT_EQ(
      outcome(download(config(), u, rec.sink())),
      "error: refusing the update URL `http://updates.example.invalid/pkg`: updates are fetched over https "
      "only (http only from 127.0.0.1, ::1 or localhost)");
  // Only the three status requests reach the server; the refused URL is never fetched.
  ASSERT_EQ(requests().size(), 3u);
  // A download asks for application/octet-stream, where the check asked for application/json.
  EXPECT_EQ(requests()[0], "/status/404\tapplication/octet-stream\tquillock-updater/1.0.2");
}

// Callers act on what a download failed on, not on its text.
TEST_F(DownloadTest, FailuresNameTheirKind) {
  put("pkg", kPackage);
  put("other", "#!/bin/sh\necho something else\n");
  const std::string sig = sign("pkg", "version:1.0.3");
  Update unsafe = update("/pkg", sig);
  unsafe.download_url = "http://updates.example.invalid/pkg";
  // download() itself refuses a version that is not newer than the running 1.0.2, a build of 1.0.2
  // included, and gives that refusal its own kind.
  Update older = update("/pkg", sig);
  older.version = "1.0.1";
  Update rebuilt = update("/pkg", sig);
  rebuilt.version = "1.0.2+build1";
  const struct {
    std::string name;
    Update update;
    UpdateErrorKind kind;
  } cases[] = {
      {"status", update("/status/404", sig), UpdateErrorKind::kNetwork},
      {"unsafe URL", unsafe, UpdateErrorKind::kNetwork},
      {"signature of another file", update("/pkg", sign("other", "version:1.0.3")),
       UpdateErrorKind::kSignature},
      {"signature not base64", update("/pkg", "not base64!"), UpdateErrorKind::kSignature},
      {"signed for another version", update("/pkg", sign("pkg", "version:1.0.4")),
       UpdateErrorKind::kSignature},
      {"not newer", older, UpdateErrorKind::kVersion},
      {"a build of the running version", rebuilt, UpdateErrorKind::kVersion},
  };
  for (const auto& c : cases) {
    Recorder rec;
    const auto r = download(config(), c.update, rec.sink());
    ASSERT_FALSE(r) << c.name;
    // The text is printed only to help explain a wrong kind; the test compares the kind alone.
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text;
  }
}

TEST_F(DownloadTest, InstallStartsTheVerifiedInstallerInItsOwnSession) {
  const fs::path out = dir_ / "installer-ran";
  // The script writes its arguments, then its session id, which is the sixth field of its own
  // /proc stat line. It writes to a .tmp file and renames it at the end, so the output file only
  // ever appears complete.
  const std::string installer = fmt::format(
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > {0}.tmp\nset -- $(cat /proc/$$/stat)\necho \"sid=$6\" >> {0}.tmp\n"
      "mv {0}.tmp {0}\n",
      out.string());
  put("setup", installer);
  Recorder rec;
  auto package = download(config(), update("/setup", sign("setup", "version:1.0.3")), rec.sink());
  ASSERT_TRUE(package) << package.error().text;

  // The package is moved into install(), which returns the started child's pid.
  const auto pid = install(std::move(*package));
  ASSERT_TRUE(pid) << pid.error().payload();
  int status = 0;
  // The installer is this process's child, so waitpid can reap it and read its exit status.
  ASSERT_EQ(::waitpid(*pid, &status, 0), *pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The only argument is --update, and the session id equals the pid, so the installer leads a
  // session of its own.
  EXPECT_EQ(read_text(out), fmt::format("--update\nsid={}\n", *pid));

  // The installer stays where it was written, private to this user, until
  // the next start clears it away.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(config().cache_dir)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(read_text(files[0]), installer);
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  // The installer file and the cache folder are both mode 0700, readable and writable only by
  // their owner.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(config().cache_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  write_text(config().cache_dir / "settings-of-another-kind", "kept");
  // Clearing removes the written installer but keeps the other file, so only the installer is
  // cleared away.
  remove_leftover_installers(config().cache_dir);
  EXPECT_FALSE(fs::exists(files[0]));
  EXPECT_TRUE(fs::exists(config().cache_dir / "settings-of-another-kind"));
}

TEST_F(DownloadTest, AFailedStartLeavesNoFile) {
  put("setup", "not a program");
  Recorder rec;
  auto package = download(config(), update("/setup", sign("setup", "version:1.0.3")), rec.sink());
  ASSERT_TRUE(package);
  const auto pid = install(std::move(*package));
  ASSERT_FALSE(pid);
  // Text that is not a program fails exec with error 8, Exec format error, and install() hands
  // that failure back as its error.
  EXPECT_EQ(pid.error().payload(), "failed to start the installer: Exec format error (os error 8)");
  // After a failed start the installer file is removed as well, so nothing is left behind.
  EXPECT_TRUE(cache_is_empty());
}

}  // namespace
}  // namespace quillock::shell::updater::testing

// The updater against a server that lies, floods or goes silent: each answer
// ends with its own text within the (test-shortened) bounds, nothing of the
// package stays behind, and the next request works.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "updater_fixture.h"

namespace quillock::shell::updater::testing {
namespace {

using std::chrono::milliseconds;

// kStalled spells out kIdle's 300 ms; the two must change together.
constexpr milliseconds kIdle{300};
constexpr std::string_view kStalled = "the update server sent nothing for 300 ms; the transfer was stopped";

class HostileServerTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    put("pkg", std::string(3000, 'p'));
    // 2 << 20 is 2,097,152 bytes, twice the 1 << 20 (1 MiB) cap that bounded() sets, while pkg's
    // 3000 bytes fit well under it.
    put("big", std::string(2 << 20, 'b'));
    good_signature_ = sign("pkg", "timestamp:1\tversion:1.0.3");
    put("latest.json", manifest("1.0.3", url("/pkg"), good_signature_));
  }

  // A short idle bound and a 1 MiB package cap let every hostile case end inside the 5 s checked
  // by the loops.
  UpdaterConfig bounded(std::string_view endpoint_path = "/latest.json") const {
    UpdaterConfig c = config(endpoint_path);
    c.limits.idle_timeout = kIdle;
    c.limits.max_package_bytes = 1 << 20;
    return c;
  }

  static std::string manifest(std::string_view version, std::string_view package_url,
                              std::string_view signature) {
    return fmt::format(R"({{"version":"{}","url":"{}","signature":"{}"}})", version, package_url, signature);
  }

  static std::string outcome(const UpdateResult<std::optional<Update>>& r) {
    // Reduces a result to one comparable string: the error text, "update <version>", or "no
    // update".
    if (!r) return "error: " + r.error().text;
    return *r ? "update " + (*r)->version : "no update";
  }
  static std::string outcome(const UpdateResult<VerifiedPackage>& r) {
    return r ? "downloaded" : "error: " + r.error().text;
  }

  bool cache_is_empty() const {
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable cache folder from throwing; a missing
    // folder counts as empty.
    return !fs::exists(config().cache_dir, ec) || fs::is_empty(config().cache_dir, ec);
  }

  // The updater serves the next request as if nothing had happened.
  void expect_usable(std::string_view name) {
    EXPECT_EQ(outcome(check(bounded())), "update 1.0.3") << name;
    // Summing chunk_length over the progress events must give exactly the 3000 bytes of pkg, so
    // every byte is reported once.
    std::size_t received = 0;
    EXPECT_EQ(outcome(download(bounded(), update("/pkg", good_signature_),
                               [&](const DownloadEvent& e) { received += e.chunk_length; })),
              "downloaded")
        << name;
    EXPECT_EQ(received, 3000u) << name;
    EXPECT_TRUE(cache_is_empty()) << name;
  }

  std::string good_signature_;
};

TEST_F(HostileServerTest, HostileAnswersToTheCheck) {
  // The notes alone exceed 2 MiB, so the answer breaks the 1 MiB limit both with a length header
  // and, under /nolength/, without one, and both give the same refusal.
  put("huge.json", R"({"version":"1.0.3","notes":")" + std::string(2 << 20, 'n') + R"("})");
  put("older.json", manifest("1.0.1", url("/pkg"), good_signature_));
  // After the "v" is dropped this equals the running version, so it counts as no update.
  put("same.json", manifest("v1.0.2", url("/pkg"), good_signature_));
  const std::string too_large = "error: the update answer is larger than 1 MiB; it was refused";
  struct Case {
    std::string endpoint;
    std::string expected;
  } cases[] = {
      {"/older.json", "no update"},
      {"/same.json", "no update"},
      {"/huge.json", too_large},
      {"/nolength/huge.json", too_large},
      {"/stall/latest.json", "error: " + std::string(kStalled)},
      // Nothing for longer than the bound after the first byte.
      {"/drip/latest.json?piece=5&gap=10&stall=2500", "error: " + std::string(kStalled)},
      // A trickle that never pauses that long is slow, not stalled: it gets through.
      {"/drip/latest.json?piece=40&gap=100", "update 1.0.3"},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    // Each hostile answer is followed by a full check and download with the same endpoint name, so
    // any state it left behind shows up under that case.
    EXPECT_EQ(outcome(check(bounded(c.endpoint))), c.expected) << c.endpoint;
    // libcurl looks at a silent transfer about once a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.endpoint;
    expect_usable(c.endpoint);
  }
}

TEST_F(HostileServerTest, HostileAnswersToTheDownload) {
  // The /big case has a length header and /nolength/big has none; both must stop with this same
  // text.
  const std::string over_cap =
      "error: the update package is larger than the 1 MiB limit; the download was stopped";
  struct Case {
    std::string name;
    Update update;
    std::string expected;
  } cases[] = {
      {"no version field", update("/pkg", sign("pkg", "timestamp:1\tfile:pkg")),
       "error: The update signature does not name the version it was made for (its trusted comment has no "
       "`version:` field), so it could belong to any release; the update endpoint announced version 1.0.3."},
      {"an older package announced as newer", update("/pkg", sign("pkg", "version:1.0.1"), "9.9.9"),
       "error: The update was signed for version 1.0.1 but the update endpoint announced version 9.9.9. The "
       "endpoint response may have been tampered with to force installing a different release."},
      {"an older version", update("/pkg", sign("pkg", "version:1.0.1"), "1.0.1"),
       "error: refusing to install version 1.0.1: it is not newer than the running version 1.0.2"},
      {"the running version", update("/pkg", good_signature_, "1.0.2"),
       "error: refusing to install version 1.0.2: it is not newer than the running version 1.0.2"},
      {"over the cap, announced", update("/big", sign("big", "version:1.0.3")), over_cap},
      {"over the cap, unannounced", update("/nolength/big", sign("big", "version:1.0.3")), over_cap},
      {"Content-Length larger than the body", update("/lie/pkg?length=5000", good_signature_),
       "error: transfer closed with 2000 bytes remaining to read"},
      {"Content-Length smaller than the body", update("/lie/pkg?length=1000", good_signature_),
       "error: The signature verification failed"},
      {"stall after headers", update("/stall/pkg", good_signature_), "error: " + std::string(kStalled)},
      {"drip, then silence", update("/drip/pkg?piece=100&gap=5&stall=2500", good_signature_),
       "error: " + std::string(kStalled)},
  };
  for (const Case& c : cases) {
    const std::size_t requests_before = requests().size();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(download(bounded(), c.update, [](const DownloadEvent&) {})), c.expected) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
    EXPECT_TRUE(cache_is_empty()) << c.name;
    // Errors that mention "version" come from comparing the signature's trusted comment with the
    // announced and running versions. These are refused before any request, so the log must not
    // grow.
    if (c.expected.find("version") != std::string::npos) {
      EXPECT_EQ(requests().size(), requests_before) << c.name << ": nothing is fetched";
    }
    expect_usable(c.name);
  }
}

// A listener whose queue of connections is full: the kernel drops further
// handshakes, so a connection to it never stands.
TEST_F(HostileServerTest, AConnectionThatDoesNotStandInTimeFails) {
  // A listen backlog of 0 and four non-blocking connects fill the queue. Their EINPROGRESS results
  // are ignored, and the 100 ms sleep lets the kernel settle them.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  // The address was zeroed, so bind took port 0; getsockname reads back the port the kernel chose.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(s);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  UpdaterConfig c = bounded();
  c.endpoint = fmt::format("http://127.0.0.1:{}/latest.json", ntohs(address.sin_port));
  // The 300 ms connect bound appears in the expected error text, so the two must change together.
  c.limits.connect_timeout = milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(check(c)), "error: could not connect to the update server within 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The listener and fillers are closed before expect_usable, which talks to the fixture's server
  // and not this listener.
  for (int s : fillers) ::close(s);
  ::close(listener);
  expect_usable("after a connection that did not stand");
}

// The package goes to a private file as it arrives, and is made executable
// only once its signature holds.
TEST_F(HostileServerTest, ThePackageIsWrittenPrivatelyAndMadeExecutableOnlyOnceVerified) {
  put("setup", "#!/bin/sh\n");
  std::vector<unsigned> modes;
  // On every download event this samples the permission bits of each file in the cache, catching
  // the package while it is still being written.
  const auto watch = [&](const DownloadEvent&) {
    for (const auto& e : fs::directory_iterator(config().cache_dir)) {
      struct stat st {};
      if (::stat(e.path().c_str(), &st) == 0) modes.push_back(st.st_mode & 07777);
    }
  };
  {
    auto package = download(bounded(), update("/setup", sign("setup", "version:1.0.3")), watch);
    ASSERT_TRUE(package) << package.error().text;
    ASSERT_FALSE(modes.empty());
    // Every sample taken during the download is 0600: owner read and write, no execute.
    for (unsigned mode : modes) EXPECT_EQ(mode, 0600u);
    struct stat st {};
    ASSERT_EQ(::stat(package->path().c_str(), &st), 0);
    // After verification the package is 0700, so its owner may run it.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(read_text(package->path()), "#!/bin/sh\n");
  }
  EXPECT_TRUE(cache_is_empty()) << "a package not installed goes with its object";

  modes.clear();
  // A package signed with the untrusted key fails, and every sample again shows it was never
  // executable.
  EXPECT_FALSE(download(bounded(), update("/setup", sign("setup", "version:1.0.3", "other")), watch));
  ASSERT_FALSE(modes.empty());
  for (unsigned mode : modes) EXPECT_EQ(mode, 0600u);
}

}  // namespace
}  // namespace quillock::shell::updater::testing

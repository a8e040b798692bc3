/*
 * Drives the updater facility end to end through its named operations, using a windowless shell
 * that records every reply, channel message and exit code under one mutex and wakes waiters on
 * each change. Tests send `check`, `download_and_install` and `install` with JSON arguments, then
 * wait on the recorded state because worker threads answer asynchronously. The calls depend on
 * order: a download needs an earlier successful check, and an install needs a verified download. A
 * successful install ends the program with exit code 0 and sends no reply. A failure replies with
 * an error and leaves the program running.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/json/reader.h"
#include "shell/facilities/updater_facility.h"
#include "updater_fixture.h"

namespace quillock::shell::updater::testing {
namespace {

// A shell without a window: answers, channel messages and the exit code are
// recorded for the test to wait on.
class FakeShell final : public ShellHost, public ReplySink, public ChannelSink {
 public:
  void deliver(bool ok, std::string payload) override {
    // The "ok: " or "error: " prefix puts the outcome and its payload in one string, so a test
    // compares a single value, such as "error: no update to download: ...".
    record([&] { replies_.push_back((ok ? "ok: " : "error: ") + payload); });
  }
  // The channel id is ignored, so messages from every channel go into one list in arrival order,
  // and a test with one open channel can index events_ directly.
  void send(std::uint64_t, std::string compact_json) override {
    record([&] { events_.push_back(std::move(compact_json)); });
  }
  void exit(int code) override {
    record([&] { exit_code_ = code; });
  }
  // The task runs at once on the calling thread, which is a worker thread, so all writes go
  // through record's lock.
  void post(std::function<void()> task) override { task(); }
  // A channel opens only when `__channel` is an unsigned integer: {"__channel":7} gives channel 7,
  // while {"__channel":"7"} or a missing key gives nullopt.
  std::optional<Channel> channel(const json::Value& arg) override {
    const json::Value* id = arg.find("__channel");
    if (id == nullptr || id->kind() != json::Kind::kUInt) return std::nullopt;
    // The aliasing constructor shares the no-op owner, so the Channel points at this fake without
    // ever deleting it.
    return Channel(std::shared_ptr<ChannelSink>(shared_from_this_, static_cast<ChannelSink*>(this)),
                   id->as_uint());
  }
  const AppIdentity& identity() const override { return identity_; }
  std::span<const std::string> arguments() const override { return {}; }
  const ShellFolders& folders() const override { return folders_; }

  Responder responder() {
    // Uses the same non-owning aliasing trick as channel(), so each Responder writes back into
    // this fake.
    return Responder(std::shared_ptr<ReplySink>(shared_from_this_, static_cast<ReplySink*>(this)));
  }

  // Waits until `done` holds (the worker threads answer within seconds).
  template <class F>
  bool wait(F done) {
    std::unique_lock lock(mutex_);
    // The predicate runs under the mutex that record holds while writing, so it sees each update
    // whole. After 60 seconds the wait returns false, and the ASSERT fails instead of the test
    // hanging.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(*this); });
  }

  // Writers fill these only inside record; tests read them after a wait has returned true.
  std::vector<std::string> replies_;
  std::vector<std::string> events_;
  std::optional<int> exit_code_;

 private:
  template <class F>
  void record(F f) {
    std::lock_guard lock(mutex_);
    f();
    // Notifying after every change makes each waiter re-check its predicate on every reply, event
    // and exit.
    changed_.notify_all();
  }

  // The sinks are handed out as shared pointers that own nothing: the fake
  // outlives every thread of the test.
  std::shared_ptr<void> shared_from_this_{static_cast<void*>(nullptr), [](void*) {}};
  // The version here matches the 1.0.2 that config() sets as the running version.
  AppIdentity identity_{"匣守星 Quillock", "1.0.2", "com.nelka.quillock", ""};
  ShellFolders folders_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

class FacilityTest : public UpdaterTest {
 protected:
  void SetUp() override {
    UpdaterTest::SetUp();
    // The base fixture must run first, because config() reads the key file and server port that it
    // creates.
    facility_ = make_updater_facility(shell_, config());
  }
  void call(std::string_view operation, std::string_view args = "{}") {
    // The argument text must be valid JSON, since the parse result is dereferenced without a
    // check; each call gets a fresh responder onto the same fake.
    facility_->call(operation, *json::parse(args), shell_.responder());
  }
  FakeShell shell_;
  std::unique_ptr<Facility> facility_;
};

TEST_F(FacilityTest, CheckThenDownloadAndInstallEndsTheProgramWithZero) {
  const fs::path out = dir_ / "installer-ran";
  // The script writes its arguments to a .tmp file and then renames it, so the polling below never
  // reads a half-written file.
  put("setup", fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > {0}.tmp && mv {0}.tmp {0}\n", out.string()));
  put("latest.json",
      fmt::format(R"({{"version":"v1.0.3","platforms":{{"linux-x86_64":{{"url":"{}","signature":"{}"}}}}}})",
                  url("/nolength/setup"), sign("setup", "timestamp:1\tversion:1.0.3")));
  EXPECT_EQ(facility_->name(), "updater");

  call("check");
  ASSERT_TRUE(shell_.wait([](auto& s) { return s.replies_.size() == 1; }));
  EXPECT_TRUE(
      shell_.replies_[0].starts_with(R"(ok: {"currentVersion":"1.0.2","version":"1.0.3","date":null,)"))
      << shell_.replies_[0];

  call("download_and_install", R"({"onEvent":{"__channel":7}})");
  // Either an exit code or a second reply ends the wait, so a failed install stops the wait too
  // and its error text is printed by the next line.
  ASSERT_TRUE(shell_.wait([](auto& s) { return s.exit_code_ || s.replies_.size() == 2; }));
  ASSERT_EQ(shell_.exit_code_, 0) << (shell_.replies_.size() == 2 ? shell_.replies_[1] : "");
  EXPECT_EQ(shell_.replies_.size(), 1u) << "the page's call stays unanswered";
  // At least three events are needed: Started, one or more Progress events, and Finished.
  ASSERT_GE(shell_.events_.size(), 3u);
  EXPECT_EQ(shell_.events_.front(), R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_TRUE(shell_.events_[1].starts_with(R"({"event":"Progress","data":{"chunkLength":)"));
  EXPECT_EQ(shell_.events_.back(), R"({"event":"Finished"})");
  // The installer may still be running after exit is recorded, so the test polls up to 600 × 100
  // ms = 60 s for its output file.
  for (int i = 0; i < 600 && !fs::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The installer received exactly one argument, "--update".
  EXPECT_EQ(read_text(out), "--update\n");
}

TEST_F(FacilityTest, FailuresRejectAndTheProgramKeepsRunning) {
  call("download_and_install", R"({"onEvent":{"__channel":1}})");
  call("install");
  ASSERT_TRUE(shell_.wait([](auto& s) { return s.replies_.size() == 2; }));
  // Both calls fail at once on worker threads, so their replies can arrive in either order;
  // sorting makes the indexes fixed.
  std::sort(shell_.replies_.begin(), shell_.replies_.end());
  EXPECT_EQ(shell_.replies_[0], "error: no update to download: check for an update first");
  EXPECT_EQ(shell_.replies_[1], "error: no verified update to install: download it first");

  put("setup", "#!/bin/sh\n");
  // The package is signed with the "other" key while config() trusts "main", so the download
  // reaches verification and fails there.
  put("latest.json", fmt::format(R"({{"version":"1.0.3","url":"{}","signature":"{}"}})", url("/setup"),
                                 sign("setup", "version:1.0.3", "other")));
  call("check");
  ASSERT_TRUE(shell_.wait([](auto& s) { return s.replies_.size() == 3; }));
  call("download_and_install", R"({"onEvent":{"__channel":1}})");
  ASSERT_TRUE(shell_.wait([](auto& s) { return s.replies_.size() == 4; }));
  EXPECT_EQ(shell_.replies_[3],
            "error: The signature was created with a different key than the one provided");
  EXPECT_FALSE(shell_.exit_code_);
  // The failed download must leave the cache folder missing or empty.
  EXPECT_TRUE(!fs::exists(config().cache_dir) || fs::is_empty(config().cache_dir));

  // A version equal to the running 1.0.2 is not an update, so the check answers null.
  put("latest.json", R"({"version":"1.0.2","url":"https://a/p","signature":"s"})");
  call("check");
  ASSERT_TRUE(shell_.wait([](auto& s) { return s.replies_.size() == 5; }));
  EXPECT_EQ(shell_.replies_[4], "ok: null");

  // A refused version names its character whole.
  put("latest.json", "{\"version\":\"\uFF11.0.3\",\"url\":\"https://a/p\",\"signature\":\"s\"}");
  call("check");
  ASSERT_TRUE(shell_.wait([](auto& s) { return s.replies_.size() == 6; }));
  EXPECT_EQ(shell_.replies_[5],
            "error: invalid value for `version`: unexpected character '\uFF11' (U+FF11) in major version");
}

// A server that goes silent costs one failed check; the next one reaches the
// server and is answered.
TEST_F(FacilityTest, AStalledCheckLeavesTheUpdaterReady) {
  // The /stall/ path makes the server go silent. The 300 ms idle bound makes each check fail
  // quickly.
  UpdaterConfig c = config("/stall/latest.json");
  c.limits.idle_timeout = std::chrono::milliseconds(300);
  facility_ = make_updater_facility(shell_, c);
  put("latest.json", R"({"version":"1.0.2","url":"https://a/p","signature":"s"})");
  call("check");
  // Both checks are issued before either answers; the second must not be blocked by the stall of
  // the first.
  call("check");
  ASSERT_TRUE(shell_.wait([](auto& s) { return s.replies_.size() == 2; }));
  for (const std::string& reply : shell_.replies_) {
    EXPECT_EQ(reply, "error: the update server sent nothing for 300 ms; the transfer was stopped");
  }
  // The log shows two requests, so each check reached the server.
  EXPECT_EQ(requests().size(), 2u);
}

}  // namespace
}  // namespace quillock::shell::updater::testing

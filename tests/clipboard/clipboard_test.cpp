/*
 * Tests copy_to_clipboard, clear_clipboard and the status with its preview against a fake
 * clipboard and a fake clock, so clearing threads sleep on time the test controls. A copy sets the
 * text and records state. Unless its delay is zero, it also starts a thread that sleeps on the
 * clock and then sets an empty text. The tests advance time and wait on sleeper and set counts to
 * see each thread wake.
 */
#include "core/clipboard/clipboard.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillock {
namespace {

using namespace std::chrono_literals;

// A thread-safe stand-in for the system clipboard. Every successful set is
// kept in order, with the fake time at which it happened.
class FakeClipboard final : public SystemClipboard {
 public:
  // Reports the clipboard busy for the first busy_attempts_ calls and counts every call, so tests
  // can see how often opening is retried.
  bool try_open() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++open_attempts_;
    if (busy_attempts_ > 0) {
      --busy_attempts_;
      return false;
    }
    return true;
  }
  // Notifies under the lock, so wait_for_sets wakes on each recorded text.
  bool set_text(std::string_view text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail_sets_) return false;
    sets_.emplace_back(text);
    changed_.notify_all();
    return true;
  }

  // Also zeroes the attempt count, so a later count covers only the calls made after this.
  void make_busy(int attempts) {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_attempts_ = attempts;
    open_attempts_ = 0;
  }
  void fail_sets(bool fail) {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_sets_ = fail;
  }
  int open_attempts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_attempts_;
  }
  std::vector<std::string> sets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sets_;
  }
  // Waits (in real time, bounded) until `count` texts have been set.
  bool wait_for_sets(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return sets_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int busy_attempts_ = 0;
  int open_attempts_ = 0;
  bool fail_sets_ = false;
  std::vector<std::string> sets_;
};

// Time moves only when the test says so; sleepers wake when it passes their
// deadline.
class FakeClock final : public MonotonicClock {
 public:
  time_point now() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  // Counting the sleeper and notifying before blocking lets wait_for_sleepers see the thread
  // asleep. The deadline is fixed from the time at entry, so the thread wakes only when advance
  // reaches it.
  void sleep_for(std::chrono::seconds duration) const override {
    std::unique_lock<std::mutex> lock(mutex_);
    const time_point deadline = now_ + duration;
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return now_ >= deadline; });
    --sleepers_;
    changed_.notify_all();
  }

  void advance(std::chrono::steady_clock::duration d) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += d;
    changed_.notify_all();
  }
  // Waits (in real time, bounded) until exactly `count` threads sleep.
  bool wait_for_sleepers(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return sleepers_ == count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  time_point now_{std::chrono::hours(1000)};
  mutable int sleepers_ = 0;
};

class ClipboardTest : public ::testing::Test {
 protected:
  // Lets every pending clearing thread finish, so none outlives the test.
  void TearDown() override {
    // A year passes every deadline these tests set, so each sleeping clearing thread wakes and
    // returns before the test ends.
    clock_->advance(std::chrono::hours(24 * 365));
    EXPECT_TRUE(clock_->wait_for_sleepers(0));
  }

  void copy(std::string_view text, std::optional<std::uint64_t> seconds) {
    Result<void> r = copy_to_clipboard(state_, text, seconds);
    ASSERT_TRUE(r.has_value());
  }
  std::string status_json() {
    std::string out;
    clipboard_status_to_json(get_clipboard_status(state_), out);
    return out;
  }

  std::shared_ptr<FakeClipboard> clipboard_ = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // Declared after the two fakes, so both exist when state_ is built from them.
  ClipboardState state_{clipboard_, clock_};
};

TEST(ClipboardPreviewTest, CutsAtACharacterBoundaryWithinEightBytes) {
  const struct {
    std::string text;
    std::string preview;
  } cases[] = {
      {"", ""},
      {"abcdefgh", "abcdefgh"},
      {"abcdefghi", "abcdefgh…"},
      {"ab密码", "ab密码"},
      {"abc密码", "abc密…"},
      {"密码管理器", "密码…"},
      {"abcdefg😀", "abcdefg…"},
  };
  // The preview keeps at most 8 bytes, cut back to a whole UTF-8 character, and adds "…" only when
  // something was cut. "abc密码" is 9 bytes, so it stops after 密 at 6 bytes, while "ab密码" is exactly
  // 8 and stays whole.
  for (const auto& c : cases) EXPECT_EQ(clipboard_preview(c.text), c.preview) << c.text;
}

TEST_F(ClipboardTest, StatusBeforeAnyCopy) {
  EXPECT_EQ(status_json(), R"({"has_copied":false,"remaining_seconds":0,"copied_preview":""})");
}

TEST_F(ClipboardTest, CountdownAlwaysStartsFromThirty) {
  copy("abc密码", 60);
  EXPECT_EQ(clipboard_->sets(), std::vector<std::string>{"abc密码"});
  const struct {
    std::chrono::milliseconds since_copy;
    std::uint64_t remaining;
  } cases[] = {{0ms, 30}, {500ms, 30}, {999ms, 30}, {1000ms, 29}, {29999ms, 1}, {30000ms, 0}, {45000ms, 0}};
  std::chrono::milliseconds at{0};
  for (const auto& c : cases) {
    clock_->advance(c.since_copy - at);
    at = c.since_copy;
    const ClipboardStatus status = get_clipboard_status(state_);
    EXPECT_TRUE(status.has_copied);
    EXPECT_EQ(status.remaining_seconds, c.remaining) << c.since_copy.count();
    EXPECT_EQ(status.copied_preview, "abc密…");
  }
  EXPECT_EQ(status_json(), R"({"has_copied":true,"remaining_seconds":0,"copied_preview":"abc密…"})");
}

TEST_F(ClipboardTest, ClearingThreadEmptiesTheClipboardOnceAfterItsDelay) {
  copy("secret", std::nullopt);  // default delay: 30 s
  // Waiting until the thread sleeps before advancing ensures its deadline is taken from the copy
  // time.
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(29s);
  EXPECT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_EQ(clipboard_->sets(), std::vector<std::string>{"secret"});

  clock_->advance(1s);
  ASSERT_TRUE(clipboard_->wait_for_sets(2));
  EXPECT_TRUE(clock_->wait_for_sleepers(0));
  EXPECT_EQ(clipboard_->sets(), (std::vector<std::string>{"secret", ""}));
  // The state still remembers the copy.
  EXPECT_EQ(get_clipboard_status(state_).copied_preview, "secret");
}

TEST_F(ClipboardTest, EachCopyClearsOnItsOwnSchedule) {
  copy("first", 30);
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clock_->advance(10s);
  copy("second", 30);
  ASSERT_TRUE(clock_->wait_for_sleepers(2));

  clock_->advance(20s);  // 30 s after the first copy: removes the second text
  // The first thread clears whatever the clipboard holds, here the second text; the second thread
  // sleeps on until 40 s.
  ASSERT_TRUE(clipboard_->wait_for_sets(3));
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  EXPECT_EQ(clipboard_->sets(), (std::vector<std::string>{"first", "second", ""}));

  clock_->advance(10s);
  ASSERT_TRUE(clipboard_->wait_for_sets(4));
  EXPECT_EQ(clipboard_->sets(), (std::vector<std::string>{"first", "second", "", ""}));
}

TEST_F(ClipboardTest, ZeroDelayNeverClearsAndEmptyTextIsACopy) {
  copy("kept", 0);
  clock_->advance(std::chrono::hours(24));
  copy("", 30);
  // The zero-delay copy started no thread, so only one sleeper exists even after 24 hours.
  ASSERT_TRUE(clock_->wait_for_sleepers(1));  // the second copy's thread only
  EXPECT_EQ(clipboard_->sets(), (std::vector<std::string>{"kept", ""}));
  EXPECT_EQ(status_json(), R"({"has_copied":true,"remaining_seconds":30,"copied_preview":""})");
}

TEST_F(ClipboardTest, OpenIsTriedSixTimes) {
  clipboard_->make_busy(5);
  // A delay that the fake clock never reaches keeps the clearing thread
  // asleep, so its own open cannot join the count.
  copy("ok", 30);
  // Five busy answers and then success make six opens. make_busy(6) later makes all six fail, so
  // the copy gives up after six tries with the clipboard error.
  EXPECT_EQ(clipboard_->open_attempts(), 6);
  ASSERT_TRUE(clock_->wait_for_sleepers(1));

  clipboard_->make_busy(6);
  Result<void> failed = copy_to_clipboard(state_, "never", 0);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(error_message(failed.error()), "剪贴板操作失败");
  EXPECT_EQ(clipboard_->open_attempts(), 6);
}

TEST_F(ClipboardTest, FailedCopyForgetsTheEarlierOneAndStartsNoThread) {
  copy("earlier", 30);
  ASSERT_TRUE(clock_->wait_for_sleepers(1));
  clipboard_->fail_sets(true);
  Result<void> failed = copy_to_clipboard(state_, "later", 30);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(error_message(failed.error()), "剪贴板操作失败");
  // A failed set leaves no copy in the state, so the earlier copy is forgotten too.
  EXPECT_EQ(status_json(), R"({"has_copied":false,"remaining_seconds":0,"copied_preview":""})");
  EXPECT_TRUE(clock_->wait_for_sleepers(1));  // only the earlier copy's thread
  // Sets work again before TearDown wakes the earlier thread.
  clipboard_->fail_sets(false);
}

TEST_F(ClipboardTest, ClearClipboardResetsStateAndEmptiesTheClipboard) {
  copy("secret", 30);
  Result<void> cleared = clear_clipboard(state_);
  ASSERT_TRUE(cleared.has_value());
  EXPECT_EQ(clipboard_->sets(), (std::vector<std::string>{"secret", ""}));
  EXPECT_FALSE(get_clipboard_status(state_).has_copied);

  copy("again", 30);
  clipboard_->make_busy(6);
  // With every open busy the clear fails, yet the state still reports no copy.
  Result<void> failed = clear_clipboard(state_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(error_message(failed.error()), "剪贴板操作失败");
  EXPECT_FALSE(get_clipboard_status(state_).has_copied);
}

}  // namespace
}  // namespace quillock

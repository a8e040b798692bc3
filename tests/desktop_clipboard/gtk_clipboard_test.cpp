// Runs under its own X server (the test command starts xvfb-run): sets the
// clipboard through the facility and reads it back with xclip, another X
// client, while this process's main loop answers the selection requests.
#include "shell/gtk/clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quillock::shell {
namespace {

// Runs `work` on another thread while the main loop runs here, as it does
// in the program, so that the loop can serve the work's requests.
void on_other_thread_with_loop(const std::function<void()>& work) {
  std::atomic<bool> done = false;
  std::thread worker([&] {
    work();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  worker.join();
}

struct Output {
  std::string out;
  int status = -1;
};

Output xclip(std::vector<std::string> args) {
  args.insert(args.begin(), {QUILLOCK_XCLIP, "-o", "-selection", "clipboard"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Output result;
  on_other_thread_with_loop([&] {
    char* out = nullptr;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                      nullptr, &result.status, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    result.out = out;
    g_free(out);
  });
  return result;
}

std::string read_text() {
  const Output o = xclip({});
  EXPECT_EQ(o.status, 0);
  return o.out;
}

class GtkClipboardTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
  void SetUp() override {
    if (HasFatalFailure()) GTEST_SKIP();
  }
};

TEST_F(GtkClipboardTest, TextSetOnTheMainThreadIsOfferedWithTheSecretHint) {
  GtkSystemClipboard facility;
  ASSERT_TRUE(put_clipboard_text(facility, "pässwörd 密码 1"));
  EXPECT_EQ(read_text(), "pässwörd 密码 1");

  const Output targets = xclip({"-t", "TARGETS"});
  EXPECT_NE(targets.out.find("UTF8_STRING\n"), std::string::npos) << targets.out;
  EXPECT_NE(targets.out.find(std::string(kPasswordManagerHintTarget) + "\n"), std::string::npos)
      << targets.out;
  EXPECT_EQ(xclip({"-t", kPasswordManagerHintTarget}).out, "secret");

  // From inside the running loop too, as commands run.
  struct InLoop {
    GtkSystemClipboard* facility;
    bool done = false;
    bool set = false;
  } in_loop{&facility};
  g_idle_add(
      [](gpointer data) {
        auto* call = static_cast<InLoop*>(data);
        call->set = call->facility->set_text("from the loop");
        call->done = true;
        return G_SOURCE_REMOVE;
      },
      &in_loop);
  while (!in_loop.done) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(in_loop.set);
  EXPECT_EQ(read_text(), "from the loop");
}

TEST_F(GtkClipboardTest, OtherThreadsAreServedByTheMainLoop) {
  GtkSystemClipboard facility;
  bool set = false;
  on_other_thread_with_loop([&] { set = put_clipboard_text(facility, "from a clearing thread"); });
  ASSERT_TRUE(set);
  EXPECT_EQ(read_text(), "from a clearing thread");
  EXPECT_EQ(xclip({"-t", kPasswordManagerHintTarget}).out, "secret");

  // Clearing sets the empty text.
  on_other_thread_with_loop([&] { set = put_clipboard_text(facility, ""); });
  ASSERT_TRUE(set);
  EXPECT_EQ(read_text(), "");
}

TEST_F(GtkClipboardTest, AnotherOwnerReplacesTheTextAndALaterSetTakesItBack) {
  GtkSystemClipboard facility;
  ASSERT_TRUE(facility.set_text("ours"));
  // xclip -i stays as the owner in the background until it loses the selection.
  on_other_thread_with_loop(
      [] { EXPECT_EQ(std::system("echo -n theirs | " QUILLOCK_XCLIP " -i -selection clipboard"), 0); });
  // GTK hears of the new owner on the loop and lets go of its copy.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(read_text(), "theirs");
  ASSERT_TRUE(facility.set_text("ours again"));
  EXPECT_EQ(read_text(), "ours again");
}

}  // namespace
}  // namespace quillock::shell

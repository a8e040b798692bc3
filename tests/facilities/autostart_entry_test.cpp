/*
 * Tests the autostart entry helpers: quoting a program path for a desktop entry's Exec line,
 * building the entry's text, choosing where the entry lives from XDG_CONFIG_HOME or HOME, writing
 * and removing it with owner-only permissions, and finding the running program's own path. The
 * path test changes process environment variables and restores them at its end.
 */
#include "shell/facilities/autostart_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillock::shell {
namespace {

// Exec values as a launcher reads them: string escapes, then quoting.
TEST(DesktopExecArgument, QuotesAndEscapesByTheDesktopEntryRules) {
  // Each case pairs a raw argument with the expected Exec text. A path that needs no quotes stays
  // bare, with % doubled. Spaces, quotes, $, backticks, backslashes, tabs, newlines and shell
  // punctuation force double quotes. Inside the quotes, a quote, $, backtick or backslash gets a
  // backslash, and that backslash is then escaped again as a string escape.
  const struct {
    const char* arg;
    const char* exec;
  } cases[] = {
      {"/usr/bin/quillock", "/usr/bin/quillock"},
      {"/opt/My Apps/quillock", R"("/opt/My Apps/quillock")"},
      {"/opt/a\"b", R"("/opt/a\\"b")"},
      {"/opt/$HOME/`x`", R"("/opt/\\$HOME/\\`x\\`")"},
      {"/opt/back\\slash", R"("/opt/back\\\\slash")"},
      {"/opt/100%/q", "/opt/100%%/q"},
      {"/opt/it's", R"("/opt/it's")"},
      {"/opt/tab\there", R"("/opt/tab\there")"},
      {"/opt/line\nbreak", R"("/opt/line\nbreak")"},
      {"/opt/a;b&c|d", R"("/opt/a;b&c|d")"},
  };
  // The streamed argument names the failing case in the failure message.
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.arg), c.exec) << c.arg;
}

TEST(AutostartEntry, NamesTheProgramWithNoArguments) {
  // A path with spaces appears quoted in the Exec line, and no arguments follow it.
  auto text = autostart_entry_text("/opt/My Apps/quillock");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=匣守星 Quillock\n"
            "Exec=\"/opt/My Apps/quillock\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // A path byte that is not valid UTF-8 makes the builder return an error instead of an entry.
  EXPECT_FALSE(autostart_entry_text("/opt/\xff/quillock"));
}

TEST(AutostartEntry, PathFollowsXdgConfigHome) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  // Copies are kept because a later setenv may invalidate getenv's pointers. HOME is put back as a
  // string, or as an empty one if it was unset, while XDG_CONFIG_HOME is removed again if it was
  // unset.
  const std::string saved = old_xdg ? old_xdg : "", saved_home = old_home ? old_home : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
  // An absolute XDG_CONFIG_HOME is the config root, with autostart/ and the entry's file name
  // appended.
  EXPECT_EQ(autostart_entry_path(), "/tmp/cfg/autostart/com.nelka.quillock.desktop");
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  ::setenv("HOME", "/home/u", 1);
  // A relative XDG_CONFIG_HOME is ignored, and HOME/.config is used instead.
  EXPECT_EQ(autostart_entry_path(), "/home/u/.config/autostart/com.nelka.quillock.desktop");
  // The entry's path is absolute or there is none.
  ::setenv("HOME", "relative", 1);
  // When both are relative, the empty string means there is no entry path.
  EXPECT_EQ(autostart_entry_path(), "");
  ::setenv("HOME", saved_home.c_str(), 1);
  if (old_xdg) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST(AutostartEntry, EnableWritesPrivatelyAndDisableRemoves) {
  // The process id keeps concurrent runs apart, and remove_all clears anything left under that
  // name. The autostart folder does not exist yet, so enabling has to create it.
  const auto dir = std::filesystem::temp_directory_path() / ("autostart_test_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const std::string entry = (dir / "autostart" / "com.nelka.quillock.desktop").string();

  EXPECT_EQ(autostart_is_enabled(entry), false);
  ASSERT_TRUE(autostart_enable(entry, "/opt/a b/quillock"));
  EXPECT_EQ(autostart_is_enabled(entry), true);
  struct stat st {};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  // Only the permission bits are compared: the file is readable and writable by its owner only,
  // and the folder checked below is 0700.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "autostart").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(entry);
  std::stringstream content;
  content << in.rdbuf();
  // The newlines on both sides make the match cover a whole Exec line.
  EXPECT_NE(content.str().find("\nExec=\"/opt/a b/quillock\"\n"), std::string::npos);
  // Nothing but the entry is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "autostart"), {}), 1);

  // Enabling again replaces the entry; disabling twice is no failure.
  ASSERT_TRUE(autostart_enable(entry, "/usr/bin/quillock"));
  ASSERT_TRUE(autostart_disable(entry));
  EXPECT_EQ(autostart_is_enabled(entry), false);
  // Disabling when no entry exists still reports success.
  EXPECT_TRUE(autostart_disable(entry));
  std::filesystem::remove_all(dir);
}

TEST(AutostartEntry, RunningProgramIsThisTestBinary) {
  auto path = running_program_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->starts_with('/'));
  // The check depends on the test executable being named facilities_tests.
  EXPECT_TRUE(path->ends_with("/facilities_tests"));
}

}  // namespace
}  // namespace quillock::shell

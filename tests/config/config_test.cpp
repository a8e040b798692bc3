/*
 * Exercises loading and saving of config.json in the app folder under the harness's config base.
 * When the file is missing or unusable, the defaults are returned; other tests cover which file
 * shapes are accepted, the indented owner-only write, failed writes, refusal to overwrite the open
 * vault, reading only regular files, setup_hook, and finding the XDG base folder. Each ConfigTest
 * has its own temporary folder and harness. write_file creates the app folder and writes raw
 * bytes. get_config rereads the file on each call, so FileForms can rewrite the file for every
 * case.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/config/config_file.h"
#include "core/state/setup_hook.h"
#include "tests/support/command_harness.h"

namespace quillock::test_support {
namespace {

// The reply when the file is missing or rejected; here minimize_to_tray is true, unlike the
// per-member default used when a general member is present.
constexpr char kDefaultsReply[] =
    R"(ok {"general":{"lock_timeout_minutes":5,"clipboard_clear_seconds":30,"theme":"dark","auto_start":false,)"
    R"("minimize_to_tray":true,"last_vault_path":"","vault_name":"默认保险库"}})";

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ConfigTest : public ::testing::Test {
 protected:
  std::filesystem::path app_dir() const { return dir_.path() / "com.nelka.quillock"; }
  std::filesystem::path file() const { return app_dir() / "config.json"; }
  // Creates the app folder first, so a test can write the file before the harness has made the
  // folder.
  void write_file(std::string_view text) {
    std::filesystem::create_directories(app_dir());
    std::ofstream(file(), std::ios::binary) << text;
  }

  TempDir dir_;
  CommandHarness app_{dir_.path()};
};

TEST_F(ConfigTest, NoFileGivesTheDefaultsAndCreatesTheFolder) {
  // Reading with no file creates the app folder but writes no file.
  EXPECT_EQ(app_.call("get_config"), kDefaultsReply);
  EXPECT_TRUE(std::filesystem::is_directory(app_dir()));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(ConfigTest, FileForms) {
  // A file without a general member yields zero and empty values for every member, not the
  // defaults.
  const std::string zeros =
      R"(ok {"general":{"lock_timeout_minutes":0,"clipboard_clear_seconds":0,"theme":"","auto_start":false,)"
      R"("minimize_to_tray":false,"last_vault_path":"","vault_name":""}})";
  // An empty general member gives each member its own default, with minimize_to_tray false.
  const std::string member_defaults =
      R"(ok {"general":{"lock_timeout_minutes":5,"clipboard_clear_seconds":30,"theme":"dark","auto_start":false,)"
      R"("minimize_to_tray":false,"last_vault_path":"","vault_name":"默认保险库"}})";
  const std::string custom =
      R"(ok {"general":{"lock_timeout_minutes":1,"clipboard_clear_seconds":2,"theme":"light","auto_start":true,)"
      R"("minimize_to_tray":true,"last_vault_path":"C:\\Vaults\\a.qldb","vault_name":"a"}})";
  // The seven general members in their written order, used both in object form and in array form.
  const std::string seven =
      R"({"lock_timeout_minutes":1,"clipboard_clear_seconds":2,"theme":"light","auto_start":true,)"
      R"("minimize_to_tray":true,"last_vault_path":"C:\\Vaults\\a.qldb","vault_name":"a"})";
  // Outcomes: "[seven]" is read as an array holding general; an array for general fills members by
  // position, with defaults for the rest; eight elements or two top-level elements are rejected.
  // Names are case-sensitive, so "General" is ignored like any unknown member. Wrong types,
  // negative or fractional numbers, null, duplicate names, trailing text, a byte-order mark and
  // invalid UTF-8 all reject the whole file.
  const struct {
    const char* name;
    std::string text;
    std::string reply;
  } cases[] = {
      {"empty object", "{}", zeros},
      {"empty array", "[]", zeros},
      {"empty general", R"({"general":{}})", member_defaults},
      {"all members", R"({"general":)" + seven + "}", custom},
      {"surrounding whitespace", " \t\r\n{\"general\":" + seven + "}\n\n", custom},
      {"extra members",
       R"({"x":[1,{"y":null}],"general":)" + seven.substr(0, seven.size() - 1) + R"(,"z":1}})", custom},
      {"array of general", "[" + seven + "]", custom},
      {"general as short array", R"({"general":[1,2,"light"]})",
       R"(ok {"general":{"lock_timeout_minutes":1,"clipboard_clear_seconds":2,"theme":"light","auto_start":false,)"
       R"("minimize_to_tray":false,"last_vault_path":"","vault_name":"默认保险库"}})"},
      {"names match letter case", R"({"General":{"theme":"x"}})", zeros},
      {"timeout as string", R"({"general":{"lock_timeout_minutes":"5"}})", kDefaultsReply},
      {"timeout negative", R"({"general":{"lock_timeout_minutes":-5}})", kDefaultsReply},
      {"timeout 5.0", R"({"general":{"lock_timeout_minutes":5.0}})", kDefaultsReply},
      {"theme null", R"({"general":{"theme":null}})", kDefaultsReply},
      {"general twice", R"({"general":{},"general":{}})", kDefaultsReply},
      {"member twice", R"({"general":{"theme":"a","theme":"b"}})", kDefaultsReply},
      {"trailing text", R"({"general":{}} x)", kDefaultsReply},
      {"byte-order mark", "\xEF\xBB\xBF{\"general\":{}}", kDefaultsReply},
      {"array of two", "[{},{}]", kDefaultsReply},
      {"general of eight", R"({"general":[1,2,"t",true,true,"","",3]})", kDefaultsReply},
      {"empty text", "", kDefaultsReply},
      {"blank text", " \n", kDefaultsReply},
      {"not UTF-8", "{\"general\":{\"theme\":\"\xFF\"}}", kDefaultsReply},
      {"not a struct", "5", kDefaultsReply},
  };
  for (const auto& c : cases) {
    // Each case overwrites the file, and the next get_config reads the new text.
    write_file(c.text);
    EXPECT_EQ(app_.call("get_config"), c.reply) << c.name;
  }
}

TEST_F(ConfigTest, SaveWritesAllMembersPrettyAndOwnerOnly) {
  // Whatever lies at the name the temporary file once had is left alone.
  std::filesystem::create_directories(app_dir());
  { std::ofstream(app_dir() / "config.json.tmp") << "old"; }
  ::chmod((app_dir() / "config.json.tmp").c_str(), 0644);
  // The unknown member is dropped when the settings are written back.
  write_file(R"({"general":{"unknown":1}})");

  ASSERT_EQ(app_.call("save_config",
                      R"({"config":{"general":{"theme":"light","last_vault_path":"C:\\Vaults\\a.qldb"}}})"),
            "ok null");
  // The output is indented by two spaces, has no trailing newline, lists all seven members, and
  // gives the members that were not sent their defaults.
  EXPECT_EQ(read_bytes(file()),
            "{\n"
            "  \"general\": {\n"
            "    \"lock_timeout_minutes\": 5,\n"
            "    \"clipboard_clear_seconds\": 30,\n"
            "    \"theme\": \"light\",\n"
            "    \"auto_start\": false,\n"
            "    \"minimize_to_tray\": false,\n"
            "    \"last_vault_path\": \"C:\\\\Vaults\\\\a.qldb\",\n"
            "    \"vault_name\": \"默认保险库\"\n"
            "  }\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The settings file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_bytes(app_dir() / "config.json.tmp"), "old");
  // The saved path is visible both in memory and when the file is loaded again from disk.
  EXPECT_EQ(app_.call("get_last_vault_path"), R"(ok "C:\\Vaults\\a.qldb")");
  EXPECT_EQ(load_config(FixedConfigFolder(dir_.path())).general.last_vault_path, "C:\\Vaults\\a.qldb");
}

// Tests run as root, which writes into read-only folders; the file size
// limit stands in for a full disk, in a child process of its own.
TEST_F(ConfigTest, FailedWriteKeepsTheFileAndStillAnswersNull) {
  write_file(R"({"general":{"theme":"old"}})");
  const std::string before = app_.call("get_config");
  // The file size limit is set only in the child, so the parent can still check the result.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Ten bytes is smaller than the settings file, so the write cannot complete.
    const rlimit limit{10, 10};
    // Exit code 3 marks a child that could not set the limit.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    // The save still answers ok null and the in-memory path changes, but get_config rereads the
    // untouched file and so equals before.
    const bool ok =
        app_.call("save_config", R"({"config":{"general":{"last_vault_path":"/new.qldb"}}})") == "ok null" &&
        app_.call("get_last_vault_path") == R"(ok "/new.qldb")" && app_.call("get_config") == before;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_bytes(file()), R"({"general":{"theme":"old"}})");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_dir()), {}), 1);
}

// config.json that is the open vault (a vault created there, or a link to
// one) is never overwritten with settings.
TEST_F(ConfigTest, TheOpenVaultsFileIsNotOverwritten) {
  std::filesystem::create_directories(app_dir());
  const std::string vault = (dir_.path() / "v.qldb").string();
  ASSERT_EQ(app_.call("create_vault", R"({"path":")" + vault + R"(","masterPassword":"pw"})"), "ok null");
  // config.json becomes a link to the vault file, so opening it opens the vault.
  std::filesystem::create_symlink(vault, file());
  const std::string bytes = read_bytes(vault);
  ASSERT_EQ(app_.call("open_vault", R"({"path":")" + file().string() + R"(","masterPassword":"pw"})"),
            "ok null");
  // The refusal follows the link: the target is the vault that is currently open.
  EXPECT_EQ(app_.call("save_config", R"({"config":{"general":{"theme":"light"}}})"),
            "error 不能写入当前打开的保险库文件");
  // The vault opened, so switching succeeds; the settings stay in memory.
  EXPECT_EQ(app_.call("switch_vault", R"({"path":")" + vault + R"(","masterPassword":"pw"})"), "ok null");
  EXPECT_EQ(app_.call("get_last_vault_path"), "ok \"" + vault + "\"");
  EXPECT_EQ(read_bytes(vault), bytes);
  EXPECT_TRUE(std::filesystem::is_symlink(file()));
  // Once the vault is locked, config.json is no longer the open vault's file.
  app_.call("lock_vault");
  EXPECT_EQ(app_.call("save_config", R"({"config":{"general":{"theme":"light"}}})"), "ok null");
  // The save replaces the link itself with a regular file, and the vault it pointed to keeps its
  // bytes.
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(read_bytes(vault), bytes);
}

// A FIFO, a device or a folder as config.json gives the defaults at once.
TEST_F(ConfigTest, OnlyARegularFileIsRead) {
  std::filesystem::create_directories(app_dir());
  // A FIFO would block a plain open until a writer appears.
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_EQ(app_.call("get_config"), kDefaultsReply);
  std::filesystem::remove(file());
  // A link to a character device is followed and judged by its target.
  std::filesystem::create_symlink("/dev/zero", file());
  EXPECT_EQ(app_.call("get_config"), kDefaultsReply);
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  EXPECT_EQ(app_.call("get_config"), kDefaultsReply);
}

// The config base is a regular file: the folder cannot be created at all.
TEST(ConfigFolderTest, UncreatableFolderGivesDefaultsAndWritesNothing) {
  TempDir dir;
  std::filesystem::path blocker = dir.path() / "blocker";
  { std::ofstream(blocker) << "x"; }
  // The config base is an existing regular file, so the app folder beneath it cannot exist.
  CommandHarness app(blocker);
  // The save still answers ok null although nothing can be written.
  EXPECT_EQ(app.call("save_config", R"({"config":{"general":{"theme":"light"}}})"), "ok null");
  EXPECT_EQ(app.call("get_config"), kDefaultsReply);
  // The blocking file keeps its contents.
  EXPECT_EQ(read_bytes(blocker), "x");
}

TEST_F(ConfigTest, SetupHookInstallsTheLoadedSettings) {
  // With no settings file, the hook installs a default AppConfig.
  setup_hook(app_.state(), FixedConfigFolder(dir_.path()));
  {
    // The settings are shared state, so the mutex is held while they are read.
    std::lock_guard lock(app_.state().config.mutex);
    EXPECT_EQ(app_.state().config.config, AppConfig{});
  }
  write_file(R"({"general":{"last_vault_path":"/v/work.qldb"}})");
  // A second call reads the file again and replaces the installed settings.
  setup_hook(app_.state(), FixedConfigFolder(dir_.path()));
  EXPECT_EQ(app_.call("get_last_vault_path"), R"(ok "/v/work.qldb")");
}

TEST(XdgConfigFolderTest, BaseFolderFromTheEnvironment) {
  // The current values are saved so the environment can be restored when the test ends.
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  std::string xdg = saved_xdg ? saved_xdg : "", home = saved_home ? saved_home : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  // An absolute XDG_CONFIG_HOME is used as the base as it stands.
  EXPECT_EQ(XdgConfigFolder().base_dir(), std::filesystem::path("/xdg"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  // A relative XDG_CONFIG_HOME is ignored, and the base falls back to ".config" under HOME.
  EXPECT_EQ(XdgConfigFolder().base_dir(), std::filesystem::path("/home/someone/.config"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(XdgConfigFolder().base_dir(), std::filesystem::path("/home/someone/.config"));
  ::setenv("HOME", "someone", 1);
  // A relative HOME is still used, so the base is relative too.
  EXPECT_EQ(XdgConfigFolder().base_dir(), std::filesystem::path("someone/.config"));
  ::unsetenv("HOME");
  // Without HOME or XDG_CONFIG_HOME there is no base folder at all.
  EXPECT_EQ(XdgConfigFolder().base_dir(), std::nullopt);
  // Restores each variable, or unsets it if it was unset before.
  saved_xdg ? ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  saved_home ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace quillock::test_support

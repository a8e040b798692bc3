/*
 * Exercises the vault commands: naming a vault from its path, creating vault files, the locked and
 * open states of the program, unlocking with the emergency password, and switching vaults together
 * with the settings update. SetUpTestSuite creates two vaults once per suite, because each costs
 * key derivation: main has an emergency password and plain has none. Each test gets its own config
 * folder and harness, so open state and settings never carry over from one test to the next. The
 * one test that adds a record works on a copy, and CreateRefusesInOrderAndWritesNothing checks
 * that main's bytes stay the same.
 */
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/commands/vault_commands.h"
#include "tests/support/command_harness.h"

namespace quillock::test_support {
namespace {

// Replies expected from a program with no open vault, and from the unsupported unlock command.
constexpr char kLocked[] = "error 保险库已锁定";
constexpr char kNoHello[] = "error 此平台不支持 Windows Hello";

// Reads a file as raw bytes; a missing file reads as the empty string.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the arguments by plain concatenation with no escaping, so paths and passwords must
// contain no quote or backslash.
std::string open_args(const std::string& path, const std::string& password) {
  return R"({"path":")" + path + R"(","masterPassword":")" + password + R"("})";
}

TEST(VaultNameTest, StemOfTheLastComponent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/vaults/work.qldb", "work"},
      {"archive.tar.qldb", "archive.tar"},
      {".qldb", ".qldb"},
      {"notes", "notes"},
      {"/vaults/work.qldb/", "work"},
      {"/vaults/work.qldb/./", "work"},
      {"/vaults/..", "保险库"},
      {"/", "保险库"},
      {"", "保险库"},
      // A backslash is no separator on this platform.
      {"D:\\vaults\\work.qldb", "D:\\vaults\\work"},
  };
  // Only the last extension is stripped ("archive.tar"). A name that is only ".qldb" stays whole.
  // Trailing separators and "." are skipped. "..", the root and the empty path fall back to the
  // default name.
  for (const auto& c : cases) EXPECT_EQ(vault_name_from_path(c.path), c.name) << c.path;
}

// Two vaults shared by the suite: one with an emergency password, one
// without. Each costs a key derivation or two, so they are made once.
class VaultCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // The setup harness keeps its settings in a "config" subfolder so they stay apart from the two
    // vault files.
    CommandHarness app(dir_->path() / "config");
    ASSERT_EQ(app.call("create_vault", R"({"path":")" + main_path() +
                                           R"(","masterPassword":"master pw","emergencyPassword":"em pw"})"),
              "ok null");
    ASSERT_EQ(app.call("create_vault", R"({"path":")" + plain_path() +
                                           R"(","masterPassword":"plain pw","emergencyPassword":null})"),
              "ok null");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // These helpers depend on dir_, which exists only between SetUpTestSuite and TearDownTestSuite.
  static std::string main_path() { return dir_->file("main.qldb"); }
  static std::string plain_path() { return dir_->file("plain.qldb"); }
  // The settings file the harness writes under this test's own config folder.
  std::string config_file() const { return (config_dir_.path() / "com.nelka.quillock/config.json").string(); }

  static TempDir* dir_;
  TempDir config_dir_;
  // Declared after config_dir_, so that folder exists when the harness is built.
  CommandHarness app_{config_dir_.path()};
};
TempDir* VaultCommandsTest::dir_ = nullptr;

TEST_F(VaultCommandsTest, CreateWritesTheHeaderOfANewVault) {
  std::string file = read_bytes(plain_path());
  // The header is the JSON object that ends at the first "}\n"; the +1 keeps its closing brace.
  std::string header = file.substr(0, file.find("}\n") + 1);
  // 39 is exactly the length of this prefix, which stops at the quote that opens the salt value.
  EXPECT_EQ(header.substr(0, 39), R"({"magic":"QLDB-V1","version":1,"salt":")");
  // Checks the stored key-derivation parameters, the created_at that the setup harness supplied,
  // the null emergency members of a vault made with a null emergency password, and that
  // master_wrapped_key comes next.
  EXPECT_NE(header.find(R"("argon2_time":1,"argon2_memory":19456,"argon2_parallelism":1,)"
                        R"("created_at":1700000000,"emergency_salt":null,"emergency_wrapped_key":null,)"
                        R"("master_wrapped_key":")"),
            std::string::npos)
      << header;
  std::string with_emergency = read_bytes(main_path());
  // A vault with an emergency password stores a non-null emergency salt.
  EXPECT_EQ(with_emergency.find(R"("emergency_salt":null)"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(plain_path().c_str(), &st), 0);
  // The new vault file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(VaultCommandsTest, CreateRefusesInOrderAndWritesNothing) {
  std::string existing = main_path();
  std::string before = read_bytes(existing);
  std::string fresh = config_dir_.file("fresh.qldb");
  // A folder at the target path counts as an existing file as well.
  std::filesystem::create_directory(config_dir_.path() / "folder");
  const struct {
    std::string args;
    std::string reply;
  } cases[] = {
      // The empty master password is judged before the path.
      {R"({"path":")" + existing + R"(","masterPassword":""})", "error 主密码不能为空"},
      {R"({"path":")" + existing + R"(","masterPassword":"x"})", "error 文件已存在"},
      {R"({"path":")" + config_dir_.file("folder") + R"(","masterPassword":"x"})", "error 文件已存在"},
      {R"({"path":")" + fresh + R"(","masterPassword":"x","emergencyPassword":""})", "error 主密码不能为空"},
      {R"({"path":")" + config_dir_.file("missing/v.qldb") + R"(","masterPassword":"x"})",
       "error IO 错误: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(app_.call("create_vault", c.args), c.reply) << c.args;
  // None of the refused calls wrote anything: main is unchanged, and neither the fresh file nor
  // the missing folder exists.
  EXPECT_EQ(read_bytes(existing), before);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_FALSE(std::filesystem::exists(config_dir_.path() / "missing"));
}

TEST_F(VaultCommandsTest, LockedProgram) {
  EXPECT_EQ(app_.call("is_unlocked"), "ok false");
  EXPECT_EQ(app_.call("get_vault_info"), kLocked);
  // Locking and closing with nothing open succeed, and repeating them changes nothing.
  for (const char* name : {"lock_vault", "close_vault", "lock_vault"}) {
    EXPECT_EQ(app_.call(name), "ok null") << name;
  }
  EXPECT_EQ(app_.call("hello_unlock"), kNoHello);
  EXPECT_EQ(app_.call("is_unlocked"), "ok false");
  // With no vault loaded, unlock_vault answers ok but nothing becomes unlocked.
  EXPECT_EQ(app_.call("unlock_vault", R"({"masterPassword":"master pw"})"), "ok null");
  EXPECT_EQ(app_.call("is_unlocked"), "ok false");
  // Nothing has been opened through a switch, so no last vault path is recorded.
  EXPECT_EQ(app_.call("get_last_vault_path"), R"(ok "")");
  // A failed open leaves the program locked.
  EXPECT_EQ(app_.call("open_vault", open_args(main_path(), "wrong")), "error 密码错误");
  EXPECT_EQ(app_.call("is_unlocked"), "ok false");
}

TEST_F(VaultCommandsTest, OpenStateTable) {
  ASSERT_EQ(app_.call("open_vault", open_args(plain_path(), "plain pw")), "ok null");
  // A new empty vault reports no records and four folders.
  const std::string plain_info = R"(ok {"record_count":0,"folder_count":4,"path":")" + plain_path() + R"("})";
  EXPECT_EQ(app_.call("is_unlocked"), "ok true");
  EXPECT_EQ(app_.call("get_vault_info"), plain_info);
  EXPECT_EQ(app_.call("get_records"), "ok []");

  // Commands that leave an open vault as it is.
  EXPECT_EQ(app_.call("create_vault",
                      R"({"path":")" + config_dir_.file("other.qldb") + R"(","masterPassword":"o"})"),
            "ok null");
  // While a vault is open, unlock_vault answers ok even with a wrong password and changes nothing.
  EXPECT_EQ(app_.call("unlock_vault", R"({"masterPassword":"nonsense"})"), "ok null");
  EXPECT_EQ(app_.call("hello_unlock"), kNoHello);
  // A failed open leaves plain open instead of closing it.
  EXPECT_EQ(app_.call("open_vault", open_args(main_path(), "wrong")), "error 密码错误");
  EXPECT_EQ(
      app_.call("unlock_with_emergency", R"({"path":")" + plain_path() + R"(","emergencyPassword":"em pw"})"),
      "error 此保险库未设置紧急密码");
  std::string short_file = config_dir_.file("short.qldb");
  // A file of 99 '{' characters has no readable header, so it is reported as a corrupt vault.
  std::ofstream(short_file) << std::string(99, '{');
  EXPECT_EQ(app_.call("unlock_with_emergency", R"({"path":")" + short_file + R"(","emergencyPassword":"x"})"),
            "error 保险库文件损坏");
  EXPECT_EQ(
      app_.call("unlock_with_emergency", R"({"path":")" + main_path() + R"(","emergencyPassword":"wrong"})"),
      "error 密码错误");
  // None of the failed calls replaced or closed the open vault.
  EXPECT_EQ(app_.call("get_vault_info"), plain_info);

  // The emergency password opens the same vault as the master password.
  ASSERT_EQ(
      app_.call("unlock_with_emergency", R"({"path":")" + main_path() + R"(","emergencyPassword":"em pw"})"),
      "ok null");
  // A successful emergency unlock replaces plain with main.
  EXPECT_EQ(app_.call("get_vault_info"),
            R"(ok {"record_count":0,"folder_count":4,"path":")" + main_path() + R"("})");

  EXPECT_EQ(app_.call("close_vault"), "ok null");
  EXPECT_EQ(app_.call("is_unlocked"), "ok false");
  EXPECT_EQ(app_.call("get_vault_info"), kLocked);
}

TEST_F(VaultCommandsTest, EmergencyAndMasterPasswordsShowTheSameRecords) {
  TempDir copy_dir;
  std::string path = copy_dir.file("copy.qldb");
  // The record is added to a copy, so the shared main vault keeps its contents.
  std::filesystem::copy_file(main_path(), path);
  ASSERT_EQ(app_.call("open_vault", open_args(path, "master pw")), "ok null");
  ASSERT_EQ(
      app_.call("add_record", R"({"record":{"id":"r1","title":"t","username":"u","password":"p","url":"",)"
                              R"("notes":"","folder":"默认","created_at":1,"updated_at":2}})"),
      "ok null");
  std::string listed = app_.call("get_records");
  ASSERT_EQ(app_.call("lock_vault"), "ok null");
  ASSERT_EQ(app_.call("unlock_with_emergency", R"({"path":")" + path + R"(","emergencyPassword":"em pw"})"),
            "ok null");
  // The listing after the emergency unlock equals the one made with the master password, so both
  // keys open the same records.
  EXPECT_EQ(app_.call("get_records"), listed);
}

TEST_F(VaultCommandsTest, SwitchVaultRecordsTheVaultInTheSettings) {
  ASSERT_EQ(app_.call("open_vault", open_args(plain_path(), "plain pw")), "ok null");
  const std::string plain_records = app_.call("get_records");
  // A failed switch leaves the open vault open and the settings untouched.
  EXPECT_EQ(app_.call("switch_vault", open_args(main_path(), "wrong")), "error 密码错误");
  EXPECT_TRUE(app_.call("switch_vault", open_args(plain_path() + ".missing", "plain pw"))
                  .starts_with("error IO 错误: "));
  EXPECT_EQ(app_.call("is_unlocked"), "ok true");
  EXPECT_EQ(app_.call("get_records"), plain_records);
  // No settings were written, so the settings file does not exist yet.
  EXPECT_EQ(app_.call("get_last_vault_path"), R"(ok "")");
  EXPECT_FALSE(std::filesystem::exists(config_file()));

  // Saves only two general members; the rest take their defaults when the settings are written.
  ASSERT_EQ(app_.call("save_config", R"({"config":{"general":{"theme":"light","lock_timeout_minutes":9}}})"),
            "ok null");
  // A successful switch records the vault's path and name in the settings and writes them to the
  // file.
  ASSERT_EQ(app_.call("switch_vault", open_args(main_path(), "master pw")), "ok null");
  EXPECT_EQ(app_.call("is_unlocked"), "ok true");
  EXPECT_EQ(app_.call("get_last_vault_path"), "ok \"" + main_path() + "\"");
  // The file holds the saved settings with only the two vault members changed.
  EXPECT_EQ(read_bytes(config_file()),
            "{\n  \"general\": {\n    \"lock_timeout_minutes\": 9,\n    \"clipboard_clear_seconds\": 30,\n"
            "    \"theme\": \"light\",\n    \"auto_start\": false,\n    \"minimize_to_tray\": false,\n"
            "    \"last_vault_path\": \"" +
                main_path() + "\",\n    \"vault_name\": \"main\"\n  }\n}");
  // The settings are shared state, so the mutex is held while they are read directly.
  std::lock_guard lock(app_.state().config.mutex);
  EXPECT_EQ(app_.state().config.config.general.vault_name, "main");
}

}  // namespace
}  // namespace quillock::test_support

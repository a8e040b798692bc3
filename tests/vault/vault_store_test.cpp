/*
 * Tests the vault store on real files in a temporary directory. unlock_vault_file installs an
 * opened vault in a VaultSlot, push_record adds a record and saves, save_vault rewrites the file,
 * clear_vault_state locks the slot, and create_vault_file makes new vaults. Before writing, a save
 * reads the file's header line again. It refuses when the file there belongs to another vault or
 * another slot saved it meanwhile. A refused save leaves the file as it was and the new record in
 * memory. Further tests cover file modes, NUL bytes in paths, links, FIFOs, lock files and
 * creation refusals.
 */
#include "core/vault/vault_store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/vault/vault_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_builder.h"

namespace quillock {
namespace {

using test_support::kPassword;
using test_support::message_of;
using test_support::read_file_bytes;
using test_support::TempDir;
using test_support::VaultBuilder;

namespace fs = std::filesystem;

// The id follows the title, so records with different titles differ. Comparing reopened records
// with make_record shows that saves keep each record's updated_at as given.
Record make_record(std::string title, std::int64_t updated_at) {
  Record r;
  r.id = "id-" + title;
  r.title = std::move(title);
  r.password = "s3cret";
  r.folder = "工作";
  r.created_at = 1;
  r.updated_at = updated_at;
  return r;
}

// Only the permission bits are returned; a failed stat is reported as a test failure and yields 0.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class VaultStoreTest : public ::testing::Test {
 protected:
  // dir_ is declared before path_, so it is built first and can name the file.
  VaultStoreTest() : path_(dir_.file("work.vault")) {}

  // Writes the builder's file and opens it into the slot.
  void write_and_open() {
    builder_.write(path_);
    auto r = unlock_vault_file(path_, kPassword, slot_);
    ASSERT_TRUE(r) << message_of(r);
  }
  // Takes the slot's mutex; a locked slot counts as 0 records.
  std::size_t records_in_memory() {
    std::lock_guard lock(slot_.mutex);
    return slot_.vault ? slot_.vault->data.records.size() : 0;
  }

  TempDir dir_;
  std::string path_;
  VaultBuilder builder_;
  VaultSlot slot_;
};

TEST_F(VaultStoreTest, SaveKeepsTheFileHeaderAndEachRecordsOwnTime) {
  // A header spread over lines with an unknown member comes back as one
  // compact line without it; the members themselves are kept as found.
  builder_.header.version = 9;
  builder_.header.created_at = 12345;
  // Replacing the opening brace with an unknown member and a line break leaves the rest of the
  // compact text after it.
  builder_.header_text = "{\"extra\": [1, 2],\n" + header_to_json(builder_.header).substr(1);
  write_and_open();

  ASSERT_TRUE(push_record(slot_, make_record("a", 5)));
  ASSERT_TRUE(push_record(slot_, make_record("b", -7)));

  const auto file = read_file_bytes(path_);
  const auto end = find_header_end(file);
  ASSERT_TRUE(end);
  // find_header_end gives the index of the closing brace, so *end + 1 bytes are the header text;
  // it must equal the compact form, with version 9 and created_at 12345 kept.
  EXPECT_EQ(std::string(file.begin(), file.begin() + *end + 1), header_to_json(builder_.header));
  EXPECT_EQ(mode_of(path_), 0600u);

  auto reopened = open_vault_file(path_, kPassword);
  ASSERT_TRUE(reopened) << message_of(reopened);
  ASSERT_EQ(reopened->data.records.size(), 2u);
  EXPECT_EQ(reopened->data.records[0], make_record("a", 5));
  EXPECT_EQ(reopened->data.records[1], make_record("b", -7));
  EXPECT_EQ(reopened->data.folders, (std::vector<std::string>{"默认", "工作"}));
}

TEST_F(VaultStoreTest, LockedSlotRefusesAddAndSave) {
  write_and_open();
  // A second call on a locked slot does nothing more.
  clear_vault_state(slot_);
  clear_vault_state(slot_);  // locking twice is fine
  EXPECT_FALSE(slot_.vault);
  const auto before = read_file_bytes(path_);
  EXPECT_EQ(message_of(push_record(slot_, make_record("a", 1))), "保险库已锁定");
  EXPECT_EQ(message_of(save_vault(slot_)), "保险库已锁定");
  // Neither refusal touched the file.
  EXPECT_EQ(read_file_bytes(path_), before);
}

TEST_F(VaultStoreTest, SaveAfterTheFileWasRemovedKeepsTheRecordInMemory) {
  write_and_open();
  fs::remove(path_);
  const std::string kMissing = "IO 错误: No such file or directory (os error 2)";
  // The failed save keeps the pushed record in memory. The empty directory shows the save left no
  // temporary file, recreated no vault and left no lock file.
  EXPECT_EQ(message_of(push_record(slot_, make_record("a", 1))), kMissing);
  EXPECT_EQ(records_in_memory(), 1u);
  EXPECT_EQ(message_of(save_vault(slot_)), kMissing);
  EXPECT_TRUE(fs::is_empty(dir_.path()));  // neither the vault nor a temporary file
}

TEST_F(VaultStoreTest, SaveRefusesAFileThatBelongsToAnotherVault) {
  write_and_open();
  // Another vault (another salt and wrapped key) now lies at the path.
  VaultBuilder other;
  other.header.salt = base64_encode(std::vector<std::uint8_t>(16, 1));
  other.write(path_);
  const auto before = read_file_bytes(path_);
  // A different master salt means another vault; the save is refused and leaves no temporary file.
  EXPECT_EQ(message_of(push_record(slot_, make_record("a", 1))), "保险库文件损坏");
  EXPECT_EQ(read_file_bytes(path_), before);
  EXPECT_FALSE(fs::exists(dir_.file("work.qldb.tmp")));

  // Only the master salt and wrapped key decide: other members may change.
  builder_.header.created_at = 99;
  builder_.header.emergency_salt = "AAAA";
  builder_.write(path_);
  // The record refused earlier stayed in memory, so this save writes it; the reopened file has
  // that one record.
  EXPECT_TRUE(save_vault(slot_));
  EXPECT_EQ(open_vault_file(path_, kPassword)->data.records.size(), 1u);
}

TEST_F(VaultStoreTest, SaveRereadsOnlyAHeaderLine) {
  write_and_open();
  const std::pair<std::string, std::string> files[] = {
      {"", "保险库文件损坏"},
      {"}", "保险库文件损坏"},
      {"{\"magic\":1}\n", "序列化错误: invalid type: integer `1`, expected a string at line 1 column 10"},
  };
  // An empty file and a "}" without a line feed hold no header line, so both are kCorrupt; a
  // header with a wrong type gives the parser's error. The unchanged size shows nothing was
  // written.
  for (const auto& [content, message] : files) {
    { std::ofstream(path_, std::ios::trunc) << content; }
    EXPECT_EQ(message_of(save_vault(slot_)), message) << content;
    EXPECT_EQ(fs::file_size(path_), content.size());
  }
}

TEST_F(VaultStoreTest, PathsHoldingNulAreRefusedNotCutShort) {
  write_and_open();
  // Cut at the NUL, this name would be path_, the open vault.
  const std::string cut = path_ + std::string("\0.other", 7);
  EXPECT_EQ(message_of(open_vault_file(cut, kPassword)),
            "IO 错误: file name contained an unexpected NUL byte");
  {
    std::lock_guard lock(slot_.mutex);
    // Changed under the slot's mutex, so the next save uses the NUL-holding name.
    slot_.vault->file_path = cut;
  }
  EXPECT_EQ(message_of(save_vault(slot_)), "IO 错误: file name contained an unexpected NUL byte");
}

TEST_F(VaultStoreTest, OpenReplacesAndAFailedOpenKeepsTheOpenVault) {
  write_and_open();
  const std::string second = dir_.file("second");
  VaultBuilder b;
  b.set_plaintext(R"({"records":[],"folders":["x"]})");
  b.write(second);
  ASSERT_TRUE(unlock_vault_file(second, kPassword, slot_));
  EXPECT_EQ(slot_.vault->path, second);
  EXPECT_EQ(slot_.vault->data.folders, std::vector<std::string>{"x"});

  // Neither a wrong password nor a missing file disturbs the installed vault, which still saves.
  EXPECT_EQ(message_of(unlock_vault_file(path_, "wrong", slot_)), "密码错误");
  EXPECT_EQ(message_of(unlock_vault_file(dir_.file("none"), kPassword, slot_)),
            "IO 错误: No such file or directory (os error 2)");
  ASSERT_TRUE(slot_.vault);
  EXPECT_EQ(slot_.vault->path, second);
  EXPECT_TRUE(save_vault(slot_));
}

// Two windows on one vault: the second save would erase the first one's
// record, so it is refused and its own record stays in memory.
TEST_F(VaultStoreTest, SaveRefusesAFileAnotherProgramChanged) {
  write_and_open();
  VaultSlot other;
  // A second slot on the same file, like a second window.
  ASSERT_TRUE(unlock_vault_file(path_, kPassword, other));
  ASSERT_TRUE(push_record(other, make_record("theirs", 1)));
  const auto theirs = read_file_bytes(path_);

  EXPECT_EQ(message_of(push_record(slot_, make_record("mine", 1))),
            "保险库文件已被其他程序修改，本次更改未保存。请锁定后重新打开保险库");
  // The refused save leaves the other slot's file intact and its own record in memory.
  EXPECT_EQ(read_file_bytes(path_), theirs);
  EXPECT_EQ(records_in_memory(), 1u);
  // Each program's own saves go on as long as nobody else writes.
  ASSERT_TRUE(push_record(other, make_record("theirs 2", 2)));
  // Unlocking again reads the other slot's two records, after which this slot's save goes through;
  // three records in all.
  ASSERT_TRUE(unlock_vault_file(path_, kPassword, slot_));
  ASSERT_TRUE(push_record(slot_, make_record("mine", 1)));
  EXPECT_EQ(open_vault_file(path_, kPassword)->data.records.size(), 3u);
}

// Whatever another user planted at the names a save once used, or might
// guess, is never followed, written or waited on.
TEST_F(VaultStoreTest, SavesNeverFollowWhatLiesAtGuessableNames) {
  write_and_open();
  const std::string victim = dir_.file("victim");
  { std::ofstream(victim) << "mine"; }
  // The victim's content and mode are checked at the end to show no save wrote to it or changed
  // its mode.
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  const std::string old_tmp = dir_.file("work.qldb.tmp");  // the name saves used to share
  const std::string planted_tmp[] = {old_tmp, dir_.file("work.vault.tmp")};
  for (const std::string& tmp : planted_tmp) fs::create_symlink(victim, tmp);
  ASSERT_TRUE(push_record(slot_, make_record("a", 1)));
  // After the save, both planted links are still links to the victim, so the save neither replaced
  // nor wrote through them.
  for (const std::string& tmp : planted_tmp) {
    EXPECT_TRUE(fs::is_symlink(tmp));
    EXPECT_EQ(fs::read_symlink(tmp), victim);
  }
  fs::remove(old_tmp);
  // The save completes, so it never opens a FIFO planted at this name.
  ASSERT_EQ(::mkfifo(old_tmp.c_str(), 0600), 0);  // used to block the save for good
  ASSERT_TRUE(push_record(slot_, make_record("b", 1)));
  EXPECT_TRUE(fs::is_fifo(old_tmp));

  // The lock file is never opened through a link: the save is refused.
  const auto before = read_file_bytes(path_);
  fs::remove(path_ + ".lock");
  fs::create_symlink(victim, path_ + ".lock");
  // Error 40 is ELOOP: the lock file is a link and is not opened. The file, the victim's content
  // and mode, and the two saved records all stay as they were.
  EXPECT_EQ(message_of(push_record(slot_, make_record("c", 1))),
            "IO 错误: Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file_bytes(path_), before);
  EXPECT_EQ(read_file_bytes(victim), test_support::bytes_of("mine"));
  EXPECT_EQ(mode_of(victim), 0644u);
  EXPECT_EQ(open_vault_file(path_, kPassword)->data.records.size(), 2u);
}

TEST_F(VaultStoreTest, AVaultOpenedThroughALinkIsSavedToItsTarget) {
  fs::create_directory(dir_.path() / "real");
  builder_.write(dir_.path() / "real" / "v.qldb");
  const std::string link = dir_.file("link.qldb");
  fs::create_symlink("real/v.qldb", link);
  ASSERT_TRUE(unlock_vault_file(link, kPassword, slot_));
  // The slot keeps the path as given, the link.
  EXPECT_EQ(slot_.vault->path, link);  // shown as given
  ASSERT_TRUE(push_record(slot_, make_record("a", 1)));
  ASSERT_TRUE(push_record(slot_, make_record("b", 1)));
  // After two saves the link is still the same relative link, and both records reached its target.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "real/v.qldb");
  EXPECT_EQ(open_vault_file(dir_.file("real/v.qldb"), kPassword)->data.records.size(), 2u);
}

// A FIFO never ends and /dev/zero never ends either; neither is waited on or
// read into memory, nor is a folder.
TEST_F(VaultStoreTest, OnlyRegularFilesAreRead) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO and /dev/zero are refused as not regular files, so neither blocks nor fills memory; a
  // folder fails with EISDIR.
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "IO 错误: not a regular file"},
      {"/dev/zero", "IO 错误: not a regular file"},
      {dir_.path().string(), "IO 错误: Is a directory (os error 21)"},
  };
  for (const auto& [path, message] : cases) {
    EXPECT_EQ(message_of(open_vault_file(path, kPassword)), message) << path;
    // read_whole_file refuses the same paths with the same messages.
    EXPECT_EQ(message_of(read_whole_file(path)), message) << path;
  }
  // The open vault's file turned into a FIFO: the save's read-back refuses it.
  write_and_open();
  fs::remove(path_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  // The save refuses the FIFO at the vault's path and keeps the record in memory.
  EXPECT_EQ(message_of(push_record(slot_, make_record("a", 1))), "IO 错误: not a regular file");
  EXPECT_EQ(records_in_memory(), 1u);
}

TEST(CreateVaultFileTest, RefusalsWriteNothing) {
  TempDir dir;
  const std::string existing = dir.file("existing");
  { std::ofstream(existing) << "mine"; }
  struct Case {
    const char* name;
    std::string path;
    std::string_view master;
    std::optional<std::string_view> emergency;
    std::string_view message;
  };
  // The empty master password is refused even before the existing file is noticed. A folder counts
  // as an existing file. An empty emergency password gives the same message as an empty master
  // one. A missing parent folder gives ENOENT.
  const Case cases[] = {
      {"empty master password, even where a file exists", existing, "", std::nullopt, "主密码不能为空"},
      {"a file exists", existing, "pw", std::nullopt, "文件已存在"},
      {"a folder exists", dir.path().string(), "pw", std::nullopt, "文件已存在"},
      {"empty emergency password", dir.file("new"), "pw", "", "主密码不能为空"},
      {"missing folder", dir.file("no/such"), "pw", std::nullopt,
       "IO 错误: No such file or directory (os error 2)"},
      // Cut at the NUL, the path would name the existing file.
      {"NUL in the path", existing + std::string("\0x", 2), "pw", std::nullopt,
       "IO 错误: file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of(create_vault_file(c.path, c.master, c.emergency, 1)), c.message) << c.name;
  }
  // The existing file keeps its content, and no refused case created "new".
  EXPECT_EQ(read_file_bytes(existing), test_support::bytes_of("mine"));
  EXPECT_FALSE(fs::exists(dir.file("new")));
}

TEST(CreateVaultFileTest, NewVaultOpensWithEitherPassword) {
  TempDir dir;
  const std::string path = dir.file("new.qldb");
  ASSERT_TRUE(create_vault_file(path, "master", "emergency", 1700000123));
  EXPECT_EQ(mode_of(path), 0600u);

  const auto file = read_file_bytes(path);
  auto header = parse_vault_header(
      std::string_view(reinterpret_cast<const char*>(file.data()), *find_header_end(file) + 1));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->magic, "QLDB-V1");
  EXPECT_EQ(header->version, 1u);
  EXPECT_EQ(header->argon2_time, 1u);
  EXPECT_EQ(header->argon2_memory, 19456u);
  EXPECT_EQ(header->argon2_parallelism, 1u);
  EXPECT_EQ(header->created_at, 1700000123);
  // 24 base64 characters hold 16 salt bytes; 124 characters hold 92 bytes, the size of wrapped
  // data keys.
  EXPECT_EQ(header->salt.size(), 24u);
  EXPECT_EQ(header->master_wrapped_key.size(), 124u);
  EXPECT_NE(header->emergency_salt, header->salt);
  EXPECT_EQ(header->emergency_wrapped_key->size(), 124u);

  auto by_master = open_vault_file(path, "master");
  ASSERT_TRUE(by_master) << message_of(by_master);
  EXPECT_TRUE(by_master->data.records.empty());
  EXPECT_EQ(by_master->data.folders, (std::vector<std::string>{"默认", "工作", "个人", "财务"}));
  // The emergency password does not open the vault as master.
  EXPECT_EQ(message_of(open_vault_file(path, "emergency")), "密码错误");

  // The emergency open installs a vault that saves like any other.
  auto by_emergency = open_vault_file_with_emergency(path, "emergency");
  ASSERT_TRUE(by_emergency) << message_of(by_emergency);
  // Both holders unwrap the same data keys, so a vault opened either way saves data that the
  // master password opens.
  EXPECT_EQ(by_emergency->enc_key, by_master->enc_key);
  VaultSlot slot;
  install_vault(slot, std::move(*by_emergency));
  ASSERT_TRUE(push_record(slot, make_record("a", 3)));
  EXPECT_EQ(open_vault_file(path, "master")->data.records.size(), 1u);
}

TEST(CreateVaultFileTest, WithoutEmergencyPasswordTheEmergencyOpenSaysSo) {
  TempDir dir;
  const std::string path = dir.file("new.qldb");
  ASSERT_TRUE(create_vault_file(path, "master", std::nullopt, 1));
  EXPECT_EQ(message_of(open_vault_file_with_emergency(path, "master")), "此保险库未设置紧急密码");
  const auto file = read_file_bytes(path);
  const std::string text(file.begin(), file.end());
  // Without an emergency password, both emergency members are written as null.
  EXPECT_NE(text.find(R"("emergency_salt":null,"emergency_wrapped_key":null,)"), std::string::npos);
}

}  // namespace
}  // namespace quillock

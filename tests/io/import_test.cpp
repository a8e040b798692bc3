#include "core/io/import.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/io/export.h"
#include "tests/support/temp_dir.h"

namespace quillock {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPassword = "correct horse";
constexpr std::int64_t kNow = 1717171717;

// One vault file is created and opened for the whole suite (key derivation
// is slow); each test works on its own copy of that file with the keys of
// the opened template.
class ImportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // CTest runs every test in its own process, several at once: each
    // process needs a folder of its own.
    dir_ = new test_support::TempDir();
    const std::string path = dir_->file("template.vault");
    ASSERT_TRUE(create_vault_file(path, kPassword, std::nullopt, 100).has_value());
    auto opened = open_vault_file(path, kPassword);
    ASSERT_TRUE(opened.has_value()) << error_message(opened.error());
    template_ = new UnlockedVault(std::move(*opened));
  }
  static void TearDownTestSuite() {
    delete template_;
    delete dir_;
  }

  void SetUp() override {
    path_ = dir_->path() /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".vault");
    fs::copy_file(dir_->path() / "template.vault", path_, fs::copy_options::overwrite_existing);
    slot_.vault.emplace(*template_);
    slot_.vault->path = path_.string();
    slot_.vault->file_path = path_.string();
  }

  const std::vector<Record>& records() const { return slot_.vault->data.records; }
  // The records as the file holds them (one key derivation).
  static std::vector<Record> records_in_file(const fs::path& path) {
    auto opened = open_vault_file(path.string(), kPassword);
    if (!opened) {
      ADD_FAILURE() << error_message(opened.error());
      return {};
    }
    return opened->data.records;
  }

  static test_support::TempDir* dir_;
  static UnlockedVault* template_;
  fs::path path_;
  VaultSlot slot_;
  FixedClock clock_{kNow};
};

test_support::TempDir* ImportTest::dir_ = nullptr;
UnlockedVault* ImportTest::template_ = nullptr;

TEST_F(ImportTest, UnsupportedFormatAddsNothing) {
  for (const char* format : {"csv", "KeePass_CSV", "keepass_csv ", "Bitwarden_json", ""}) {
    auto added = import_from_file(slot_, "a,b,c\n", format, clock_);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(std::string("不支持的格式: ") + format, error_message(added.error()));
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(ImportTest, BitwardenRecords) {
  auto added = import_from_file(slot_,
                                R"({"encrypted":false,"items":[)"
                                R"({"name":"Mail","username":"me","password":"pw","notes":"n",)"
                                R"("folders":[{"name":"Work"},{"name":"Home"}]},)"
                                R"({"name":"Bank","folders":[]},)"
                                R"({"name":"Shop","folders":[{"name":""}]}]})",
                                "bitwarden_json", clock_);
  ASSERT_TRUE(added.has_value()) << error_message(added.error());
  EXPECT_EQ(3u, *added);
  ASSERT_EQ(3u, records().size());
  const Record& mail = records()[0];
  EXPECT_EQ(36u, mail.id.size());
  EXPECT_NE(mail.id, records()[1].id);
  EXPECT_EQ("Mail", mail.title);
  EXPECT_EQ("me", mail.username);
  EXPECT_EQ("pw", mail.password);
  EXPECT_EQ("", mail.url);
  EXPECT_EQ("n", mail.notes);
  EXPECT_EQ(std::nullopt, mail.totp_secret);
  EXPECT_EQ("Work", mail.folder);
  EXPECT_EQ(std::nullopt, mail.attachment_path);
  EXPECT_EQ(kNow, mail.created_at);
  EXPECT_EQ(kNow, mail.updated_at);
  EXPECT_EQ("导入", records()[1].folder);
  EXPECT_EQ("", records()[2].folder);
  // Each record was saved; the vault's folder list is untouched.
  EXPECT_EQ(records(), records_in_file(path_));
  EXPECT_EQ((std::vector<std::string>{"默认", "工作", "个人", "财务"}), slot_.vault->data.folders);
}

TEST_F(ImportTest, BitwardenParseFailureAddsNothing) {
  auto added =
      import_from_file(slot_, R"({"encrypted":false,"items":[{"name":"a"},{"name":"b","notes":null}]})",
                       "bitwarden_json", clock_);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ("序列化错误: invalid type: null, expected a string at line 1 column 65",
            error_message(added.error()));
  EXPECT_TRUE(records().empty());
}

TEST_F(ImportTest, NoVaultOpen) {
  slot_.vault.reset();
  EXPECT_EQ("保险库已锁定", error_message(import_from_file(slot_, "t,u,p\n", "keepass_csv", clock_).error()));
  EXPECT_EQ("保险库已锁定",
            error_message(import_from_file(slot_, R"([false,[["x"]]])", "bitwarden_json", clock_).error()));
  // Content without a usable entry never reaches the vault.
  EXPECT_EQ(0u, import_from_file(slot_, "Title,x\nshort\n", "keepass_csv", clock_).value());
  EXPECT_EQ(0u, import_from_file(slot_, R"({"encrypted":true})", "bitwarden_json", clock_).value());
  EXPECT_EQ(0u, import_from_file(slot_, "", "keepass_csv", clock_).value());
}

// A clock that moves the vault file away when the second record is stamped,
// so that the second save fails.
class MovingClock final : public Clock {
 public:
  MovingClock(fs::path from, fs::path to) : from_(std::move(from)), to_(std::move(to)) {}
  std::int64_t unix_seconds() const override {
    if (++reads_ == 3) fs::rename(from_, to_);
    return kNow;
  }

 private:
  fs::path from_, to_;
  mutable int reads_ = 0;
};

TEST_F(ImportTest, SaveFailureStopsTheImport) {
  const fs::path moved = path_.string() + ".moved";
  MovingClock clock(path_, moved);
  auto added = import_from_file(slot_, "a,1,x\nb,2,y\nc,3,z\n", "keepass_csv", clock);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ("IO 错误: No such file or directory (os error 2)", error_message(added.error()));
  // The first record reached the file; the second is only in memory; the
  // third was never read.
  ASSERT_EQ(2u, records().size());
  EXPECT_EQ("b", records()[1].title);
  auto saved = records_in_file(moved);
  ASSERT_EQ(1u, saved.size());
  EXPECT_EQ("a", saved[0].title);
}

TEST_F(ImportTest, CsvExportImportsBack) {
  VaultData source;
  const char* texts[] = {"plain",
                         "a\"b",
                         "\"",
                         "comma, here",
                         "line\nbreak",
                         "crlf\r\nend",
                         "中文 密码",
                         "",
                         "Title,not a header",
                         "  spaced  ",
                         "tab\tx",
                         "trailing\"",
                         "\"\"",
                         "cr\r"};
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    Record r;
    r.title = texts[i];
    r.username = texts[(i + 1) % std::size(texts)];
    r.password = texts[(i + 2) % std::size(texts)];
    r.url = texts[(i + 3) % std::size(texts)];
    r.notes = texts[(i + 4) % std::size(texts)];
    source.records.push_back(r);
  }
  VaultSlot exporting;
  exporting.vault.emplace();
  exporting.vault->data = source;
  const fs::path csv = path_.string() + ".csv";
  ASSERT_TRUE(export_to_file(exporting, csv.string(), "csv").has_value());
  std::ifstream in(csv, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();

  auto added = import_from_file(slot_, content.str(), "keepass_csv", clock_);
  ASSERT_TRUE(added.has_value()) << error_message(added.error());
  ASSERT_EQ(source.records.size(), *added);
  for (std::size_t i = 0; i < source.records.size(); ++i) {
    const Record& want = source.records[i];
    const Record& got = records()[i];
    EXPECT_EQ(want.title, got.title) << i;
    EXPECT_EQ(want.username, got.username) << i;
    EXPECT_EQ(want.password, got.password) << i;
    EXPECT_EQ(want.url, got.url) << i;
    EXPECT_EQ(want.notes, got.notes) << i;
    EXPECT_EQ("导入", got.folder) << i;
  }
}

}  // namespace
}  // namespace quillock

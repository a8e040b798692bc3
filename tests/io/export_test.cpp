/*
 * Checks the three export forms of an open vault: plain CSV, JSON, and an offboarding CSV that
 * adds Folder and TOTP columns. They are compared byte for byte for an empty and a small vault.
 * The tests also check CSV field escaping, the owner-only file mode of new and replaced files, and
 * the error texts for bad formats, a locked vault and a missing folder. They also check that the
 * open vault's own file is refused whether it is reached by its path, a symlink or a hard link.
 * Each fixture test works in a folder named after itself.
 */
#include "core/io/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillock {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR and LF bytes exactly as the export wrote them.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only the permission bits are returned; a failed stat yields 0, which matches none of the
// expected modes.
unsigned file_mode(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Quotes, commas, a line break, Chinese text, a tab, and absent and empty
// optional members.
VaultData small_vault() {
  VaultData data;
  Record a;
  a.id = "id-1";
  a.title = "a\"b";
  a.username = "用户";
  a.password = "p,w";
  a.url = "";
  a.notes = "line1\nline2, more";
  a.totp_secret = std::nullopt;
  a.folder = "工作";
  // An empty attachment path and an absent one (record b) are exported differently: "" versus null
  // in the JSON.
  a.attachment_path = "";
  a.created_at = 1;
  // Odd times such as -2 and 1700000000000 appear verbatim in the JSON, so times are written as
  // given without checks or scaling.
  a.updated_at = -2;
  Record b;
  b.id = "id-2";
  b.title = "\"";
  b.password = "x\ty";
  b.url = "https://例子.cn/";
  b.totp_secret = "A\"B";
  b.attachment_path = std::nullopt;
  b.created_at = 1700000000000;
  b.updated_at = 1700000000;
  data.records = {a, b};
  data.folders = {"默认", "工作"};
  return data;
}

// Every field is quoted and inner quotes are doubled ("a\"b" becomes "a""b"). Line breaks and tabs
// stay raw inside quotes. Id, folder and times have no column.
constexpr std::string_view kSmallCsv =
    "Title,UserName,Password,URL,Notes\n"
    "\"a\"\"b\",\"用户\",\"p,w\",\"\",\"line1\nline2, more\"\n"
    "\"\"\"\",\"\",\"x\ty\",\"https://例子.cn/\",\"\"\n";

// Absent TOTP becomes an empty quoted field, and a TOTP of A"B becomes "A""B".
constexpr std::string_view kSmallOffboarding =
    "Title,UserName,Password,URL,Notes,Folder,TOTP\n"
    "\"a\"\"b\",\"用户\",\"p,w\",\"\",\"line1\nline2, more\",\"工作\",\"\"\n"
    "\"\"\"\",\"\",\"x\ty\",\"https://例子.cn/\",\"\",\"\",\"A\"\"B\"\n";

// Two-space indent, members in a fixed order, null for absent optionals, and no final newline.
constexpr std::string_view kSmallJson = R"({
  "records": [
    {
      "id": "id-1",
      "title": "a\"b",
      "username": "用户",
      "password": "p,w",
      "url": "",
      "notes": "line1\nline2, more",
      "totp_secret": null,
      "folder": "工作",
      "attachment_path": "",
      "created_at": 1,
      "updated_at": -2
    },
    {
      "id": "id-2",
      "title": "\"",
      "username": "",
      "password": "x\ty",
      "url": "https://例子.cn/",
      "notes": "",
      "totp_secret": "A\"B",
      "folder": "",
      "attachment_path": null,
      "created_at": 1700000000000,
      "updated_at": 1700000000
    }
  ],
  "folders": [
    "默认",
    "工作"
  ]
})";

class ExportTest : public ::testing::Test {
 protected:
  // A folder per test name keeps parallel test processes apart; removing it first clears leftovers
  // from an earlier run.
  void SetUp() override {
    dir_ =
        fs::path(::testing::TempDir()) /
        ("quillock-export-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // slot_ starts with no vault, which is the locked state; emplacing one is what unlocks it for a
  // test.
  void open_vault(VaultData data) {
    slot_.vault.emplace();
    slot_.vault->data = std::move(data);
  }
  fs::path path(const char* name) const { return dir_ / name; }

  fs::path dir_;
  VaultSlot slot_;
};

// Only quotes are doubled; commas, CR LF and non-ASCII pass through. The surrounding quotes seen
// in the CSV constants are added elsewhere.
TEST(EscapeCsvField, DoublesQuotesOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"a\"b", "a\"\"b"}, {"\"", "\"\""}, {"x,\r\ny 中", "x,\r\ny 中"}};
  for (const auto& c : cases) EXPECT_EQ(c.out, escape_csv_field(c.in)) << c.in;
}

TEST_F(ExportTest, EmptyVault) {
  open_vault(VaultData{});
  ASSERT_TRUE(export_to_file(slot_, path("e.csv").string(), "csv").has_value());
  EXPECT_EQ("Title,UserName,Password,URL,Notes\n", read_file(path("e.csv")));
  ASSERT_TRUE(export_to_file(slot_, path("e.json").string(), "json").has_value());
  // Even with no records, the JSON keeps both arrays and has no final newline.
  EXPECT_EQ("{\n  \"records\": [],\n  \"folders\": []\n}", read_file(path("e.json")));
  auto rows = export_offboarding(slot_, path("h.csv").string());
  ASSERT_TRUE(rows.has_value());
  // The offboarding export reports how many rows it wrote: zero here, header only.
  EXPECT_EQ(0u, *rows);
  EXPECT_EQ("Title,UserName,Password,URL,Notes,Folder,TOTP\n", read_file(path("h.csv")));
}

TEST_F(ExportTest, SmallVaultByteForByte) {
  open_vault(small_vault());
  ASSERT_TRUE(export_to_file(slot_, path("s.csv").string(), "csv").has_value());
  EXPECT_EQ(kSmallCsv, read_file(path("s.csv")));
  ASSERT_TRUE(export_to_file(slot_, path("s.json").string(), "json").has_value());
  EXPECT_EQ(kSmallJson, read_file(path("s.json")));
  auto rows = export_offboarding(slot_, path("h.csv").string());
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(2u, *rows);
  EXPECT_EQ(kSmallOffboarding, read_file(path("h.csv")));
  // Exporting leaves the vault's data unchanged.
  EXPECT_EQ(small_vault(), slot_.vault->data);
}

TEST_F(ExportTest, FilesAreOwnerOnlyAndReplaced) {
  open_vault(small_vault());
  const fs::path target = path("old.csv");
  {
    std::ofstream old(target, std::ios::binary);
    // The old content is longer than any export here, so an exact match below proves the file was
    // truncated, not overwritten in place.
    old << std::string(5000, 'x');
  }
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  ASSERT_TRUE(export_to_file(slot_, target.string(), "csv").has_value());
  EXPECT_EQ(kSmallCsv, read_file(target));
  // A file that was 0644 before comes out 0600.
  EXPECT_EQ(0600u, file_mode(target));

  // 0604 this time, so the offboarding path also resets the mode rather than leaving it.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  ASSERT_TRUE(export_offboarding(slot_, target.string()).has_value());
  EXPECT_EQ(0600u, file_mode(target));

  ASSERT_TRUE(export_to_file(slot_, path("new.json").string(), "json").has_value());
  EXPECT_EQ(0600u, file_mode(path("new.json")));
}

TEST_F(ExportTest, Failures) {
  // The format is judged before the vault: these hold with no vault open.
  for (const char* format : {"CSV", "JSON", "xml", "", " csv"}) {
    auto r = export_to_file(slot_, path("f").string(), format);
    ASSERT_FALSE(r.has_value());
    // The message repeats the format as given, even when empty or space-led, and matching is
    // case-sensitive: "CSV" is refused.
    EXPECT_EQ(std::string("不支持的格式: ") + format, error_message(r.error()));
  }
  EXPECT_EQ("保险库已锁定", error_message(export_to_file(slot_, path("f").string(), "csv").error()));
  EXPECT_EQ("保险库已锁定", error_message(export_offboarding(slot_, path("f").string()).error()));
  // A refused export creates no file.
  EXPECT_FALSE(fs::exists(path("f")));

  open_vault(small_vault());
  // The parent folder does not exist, so opening fails with ENOENT; both the error text and the
  // error value are checked.
  const std::string missing = (dir_ / "no-such-folder" / "out.csv").string();
  EXPECT_EQ("IO 错误: No such file or directory (os error 2)",
            error_message(export_to_file(slot_, missing, "json").error()));
  EXPECT_EQ(AppError::io_errno(ENOENT), export_offboarding(slot_, missing).error());
}

// Exporting over the open vault would replace it with clear text.
TEST_F(ExportTest, TheOpenVaultsFileIsRefused) {
  open_vault(small_vault());
  const fs::path vault = path("work.qldb");
  { std::ofstream(vault, std::ios::binary) << "the vault's bytes"; }
  slot_.vault->file_path = vault.string();
  fs::create_symlink(vault, path("link.csv"));
  // The hard link has its own path but is the same file, so the refusal cannot rest on comparing
  // path text alone.
  fs::create_hard_link(vault, path("hard.csv"));
  const std::string kRefused = "不能写入当前打开的保险库文件";
  for (const char* name : {"work.qldb", "link.csv", "hard.csv"}) {
    const std::string target = path(name).string();
    EXPECT_EQ(kRefused, error_message(export_to_file(slot_, target, "csv").error())) << name;
    EXPECT_EQ(kRefused, error_message(export_to_file(slot_, target, "json").error())) << name;
    EXPECT_EQ(kRefused, error_message(export_offboarding(slot_, target).error())) << name;
  }
  EXPECT_EQ("the vault's bytes", read_file(vault));
  // Other paths still export, so the refusal is limited to the vault's file.
  EXPECT_TRUE(export_to_file(slot_, path("other.csv").string(), "csv").has_value());
}

}  // namespace
}  // namespace quillock

/*
 * Tests importing KeePass CSV and Bitwarden JSON content into an open vault through
 * import_from_file. Key derivation is slow, so one template vault is created and unlocked once per
 * suite. Before each case, the template file is copied to a per-test path and the unlocked
 * template state is placed into the slot pointed at that copy. Every imported record must get a
 * unique 36-character id, the fixed clock's time for both stamps, and no attachment. The records
 * are then compared field by field through Want. Further tests cover refusals, a locked vault,
 * all-or-nothing saving, real output of the desktop peer, very large inputs, and a CSV export
 * imported back.
 */
#include "core/io/import.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <utility>

#include "core/io/export.h"
#include "core/totp/totp.h"
#include "tests/support/import_shapes.h"
#include "tests/support/temp_dir.h"

namespace quillock {
namespace {

namespace fs = std::filesystem;

// One password serves the template and every later reopening of a copy.
constexpr std::string_view kPassword = "correct horse";
// The fixed clock's value, which every imported record must carry as both created and updated
// time.
constexpr std::int64_t kNow = 1717171717;

// What an imported record holds besides its id and times.
struct Want {
  // The default folder is the one a record gets when its source names no usable folder, as the
  // cases below show.
  Want(std::string title, std::string username, std::string password, std::string url, std::string notes,
       std::optional<std::string> totp = std::nullopt, std::string folder = "导入")
      : title(std::move(title)),
        username(std::move(username)),
        password(std::move(password)),
        url(std::move(url)),
        notes(std::move(notes)),
        totp(std::move(totp)),
        folder(std::move(folder)) {}

  std::string title;
  std::string username;
  std::string password;
  std::string url;
  std::string notes;
  std::optional<std::string> totp;
  std::string folder;

  // Defaulted equality plus PrintTo lets EXPECT_EQ compare Want vectors and print them readably on
  // failure.
  friend bool operator==(const Want&, const Want&) = default;
  friend void PrintTo(const Want& w, std::ostream* os) {
    *os << "{" << ::testing::PrintToString(w.title) << ", " << ::testing::PrintToString(w.username) << ", "
        << ::testing::PrintToString(w.password) << ", " << ::testing::PrintToString(w.url) << ", "
        << ::testing::PrintToString(w.notes) << ", " << ::testing::PrintToString(w.totp) << ", "
        << ::testing::PrintToString(w.folder) << "}";
  }
};

// One file of a format: its content, the reply of the import and the records
// it leaves.
struct ImportCase {
  const char* name;
  std::string content;
  // The number of records added written as decimal text, or the error message when the import
  // fails.
  std::string reply;
  std::vector<Want> records;
};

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
    // Static pointers are set up in the suite hook and deleted in reverse order when the suite
    // ends; the template stays unlocked throughout.
    template_ = new UnlockedVault(std::move(*opened));
  }
  static void TearDownTestSuite() {
    delete template_;
    delete dir_;
  }

  void SetUp() override {
    // One file per test name, so tests in the same process do not share a vault file.
    path_ = dir_->path() /
            (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".vault");
    fresh_vault();
  }

  // An open vault without records, in its own file.
  void fresh_vault() {
    // Overwrite because expect_imports calls this again for each case on the same path.
    fs::copy_file(dir_->path() / "template.vault", path_, fs::copy_options::overwrite_existing);
    // The slot gets a copy of the unlocked template, so there is no key derivation. Both paths
    // point at the copy, so saves never reach the template file.
    slot_.vault.emplace(*template_);
    slot_.vault->path = path_.string();
    slot_.vault->file_path = path_.string();
  }

  // Each case imports into a fresh vault: the reply is the count or the
  // error's text, and the records are what the vault holds after it (none
  // after a failure).
  void expect_imports(std::string_view format, std::span<const ImportCase> cases) {
    for (const ImportCase& c : cases) {
      fresh_vault();
      auto added = import_from_file(slot_, c.content, format, clock_);
      EXPECT_EQ(added ? std::to_string(*added) : error_message(added.error()), c.reply) << c.name;
      std::set<std::string> ids;
      for (const Record& r : records()) {
        // Each id must be new within the vault and 36 characters long.
        EXPECT_TRUE(ids.insert(std::string(r.id)).second) << c.name << ": ids repeat";
        EXPECT_EQ(r.id.size(), 36u) << c.name;
        EXPECT_EQ(r.created_at, kNow) << c.name;
        EXPECT_EQ(r.updated_at, kNow) << c.name;
        EXPECT_EQ(r.attachment_path, std::nullopt) << c.name;
      }
      const std::vector<Want> got = wants(records());
      EXPECT_EQ(got, c.records) << c.name;
    }
  }

  const std::vector<Record>& records() const { return slot_.vault->data.records; }
  // Drops ids and times, which differ per run or are checked apart, leaving what the import took
  // from the source.
  static std::vector<Want> wants(const std::vector<Record>& records) {
    std::vector<Want> out;
    for (const Record& r : records) {
      out.emplace_back(std::string(r.title), std::string(r.username), std::string(r.password),
                       std::string(r.url), std::string(r.notes),
                       r.totp_secret ? std::optional<std::string>(*r.totp_secret) : std::nullopt,
                       std::string(r.folder));
    }
    return out;
  }
  // The records as the file holds them (one key derivation).
  static std::vector<Record> records_in_file(const fs::path& path) {
    auto opened = open_vault_file(path.string(), kPassword);
    if (!opened) {
      // Non-fatal: the test continues, and the empty result then fails whatever comparison
      // follows.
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
  // Format names are exact: case, underscores and a trailing space all matter, and the refusal
  // adds nothing.
  for (const char* format : {"csv", "KeePass_CSV", "keepass_csv ", "Bitwarden_json", ""}) {
    auto added = import_from_file(slot_, "a,b,c\n", format, clock_);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(std::string("不支持的格式: ") + format, error_message(added.error()));
  }
  EXPECT_TRUE(records().empty());
}

TEST_F(ImportTest, KeepassCsvFiles) {
  // The peer's header: all ten columns quoted, Group first, TOTP among them.
  const std::string peer_header =
      "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
      "\"Created\"\n";
  // Without a header, columns go by position. With one, names match in any case and with spaces
  // trimmed, and the first matching column wins. In "w,n,u,x,t,p,second," the username is u, not
  // second. From a Group path the last segment becomes the folder, so "Root/Sub/网银" gives 网银. An
  // empty group or a path ending in a slash gives the default folder. TOTP text is kept verbatim
  // even when it is not a URI, and an empty TOTP becomes absent.
  const ImportCase cases[] = {
      {"no header: columns by position",
       "t,u,p,w,n,extra\nt2,u2,p2\n",
       "2",
       {{"t", "u", "p", "w", "n"}, {"t2", "u2", "p2", "", ""}}},
      {"our own export's header",
       "Title,UserName,Password,URL,Notes\r\nt,u,p,w,n\r\n",
       "1",
       {{"t", "u", "p", "w", "n"}}},
      {"the desktop peer's header: quoted, group first",
       peer_header + "\"Root\",\"Mail\",\"me\",\"pw\",\"https://m\",\"\",\"otpauth://totp/"
                     "M?secret=JBFHX9CSUMMI2IFV\",\"0\","
                     "\"2026-01-01T00:00:00Z\",\"2026-01-01T00:00:00Z\"\n"
                     "\"Root/Sub/网银\",\"Bank\",\"\",\"\",\"\",\"a\nb\",\"\",\"0\",\"\",\"\"\n"
                     "\"\",\"Loose\",\"u\",\"p\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"
                     "\"Root/Trailing/\",\"T\",\"\",\"\",\"\",\"\",\"jbsw y3dp\",\"0\",\"\",\"\"\n",
       "4",
       {{"Mail", "me", "pw", "https://m", "", "otpauth://totp/M?secret=JBFHX9CSUMMI2IFV", "Root"},
        {"Bank", "", "", "", "a\nb", std::nullopt, "网银"},
        {"Loose", "u", "p", "", "", std::nullopt, "导入"},
        {"T", "", "", "", "", "jbsw y3dp", "导入"}}},
      {"header in any order and letter case, unknown columns dropped",
       "URL, notes ,USERNAME,Extra,title,Password,User Name,TOTP\nw,n,u,x,t,p,second,\n",
       "1",
       {{"t", "u", "p", "w", "n"}}},
      {"user name written apart", "title,user name,password\nt,u,p\n", "1", {{"t", "u", "p", "", ""}}},
      {"two-column header: two-field rows count, empty lines do not",
       "Title,Password\nt,p\n\n",
       "1",
       {{"t", "", "p", "", ""}}},
      {"header only", peer_header, "0", {}},
      {"empty file", "", "0", {}},
      {"one known name is no header", "\"Title\",x,y\n", "1", {{"Title", "x", "y", "", ""}}},
  };
  expect_imports("keepass_csv", cases);
}

TEST_F(ImportTest, BitwardenJsonFiles) {
  // For folders, an item's own folders list gives its first name, and an empty name stays empty
  // rather than defaulting. Otherwise folderId is looked up in the top-level list, and an unknown
  // id falls back to the default. The first non-null URI becomes the URL. A login password
  // overrides the flat one, but a flat username stays when login gives none. Empty or null TOTP
  // becomes absent. Any encrypted export is refused with one message. A single bad item fails the
  // whole file, and its text carries the parser's position.
  const ImportCase cases[] = {
      {"members on the item, folders on the item",
       R"({"encrypted":false,"items":[)"
       R"({"name":"Mail","username":"me","password":"pw","notes":"n",)"
       R"("folders":[{"name":"Work"},{"name":"Home"}]},)"
       R"({"name":"Bank","folders":[]},)"
       R"({"name":"Shop","folders":[{"name":""}]}]})",
       "3",
       {{"Mail", "me", "pw", "", "n", std::nullopt, "Work"},
        {"Bank", "", "", "", ""},
        {"Shop", "", "", "", "", std::nullopt, ""}}},
      {"the export layout: login, folderId, nulls",
       R"({
  "encrypted": false,
  "folders": [{"id": "f1", "name": "Work"}, {"id": "f2", "name": "网银"}],
  "items": [
    {"id": "i1", "organizationId": null, "folderId": "f1", "type": 1, "reprompt": 0, "name": "Mail",
     "notes": null, "favorite": false, "fields": [{"name": "pin", "value": "1", "type": 0}],
     "login": {"uris": [{"match": null, "uri": "https://mail.example.com"}, {"match": null, "uri": "https://b"}],
               "username": "me", "password": "pw", "totp": "jbsw y3dp ehpk 3pxp"},
     "collectionIds": null},
    {"id": "i2", "folderId": null, "type": 2, "name": "Note", "notes": "多行\r\n备注 😀", "secureNote": {"type": 0}},
    {"id": "i3", "folderId": "f2", "type": 3, "name": "Card", "notes": null, "card": {"number": "4111"}},
    {"id": "i4", "folderId": "gone", "type": 1, "name": "Bare", "notes": null,
     "login": {"uris": [{"uri": null}, {"uri": "https://c"}], "username": null, "password": null, "totp": null}},
    {"id": "i5", "type": 1, "name": "No uris", "login": {"username": "u", "uris": null, "totp": ""}},
    {"name": "Both", "username": "flat", "password": "flat pw", "login": {"password": "login pw"}}
  ]
})",
       "6",
       {{"Mail", "me", "pw", "https://mail.example.com", "", "jbsw y3dp ehpk 3pxp", "Work"},
        {"Note", "", "", "", "多行\r\n备注 😀"},
        {"Card", "", "", "", "", std::nullopt, "网银"},
        {"Bare", "", "", "https://c", ""},
        {"No uris", "u", "", "", ""},
        {"Both", "flat", "login pw", "", ""}}},
      {"a folder id given twice names the first",
       R"({"folders":[{"name":"No id"},{"id":"f","name":"First"},{"id":"f","name":"Second"}],)"
       R"("items":[{"name":"a","folderId":"f"}]})",
       "1",
       {{"a", "", "", "", "", std::nullopt, "First"}}},
      {"without encrypted", R"({"items":[{"name":"a","notes":null}]})", "1", {{"a", "", "", "", ""}}},
      {"only encrypted", R"({"encrypted":false})", "0", {}},
      {"array forms", R"([true,[["only a name"]]])", "1", {{"only a name", "", "", "", ""}}},
      {"password-protected export",
       R"({"encrypted":true,"passwordProtected":true,"salt":"c2FsdA==","kdfType":0,"data":"2.x|y|z"})",
       "无法读取受密码保护的导出文件，未导入任何记录；请导出未加密的 JSON 后再导入",
       {}},
      {"encrypted items",
       R"({"encrypted":true,"items":[{"name":"2.a|b|c","login":{"password":"2.d|e|f"}}]})",
       "无法读取受密码保护的导出文件，未导入任何记录；请导出未加密的 JSON 后再导入",
       {}},
      {"one bad item fails the file",
       R"({"items":[{"name":"a"},{"name":5}]})",
       "序列化错误: invalid type: integer `5`, expected a string at line 1 column 32",
       {}},
  };
  expect_imports("bitwarden_json", cases);
}

// A CSV written by the real desktop peer from a database we describe here
// (in its XML form, the peer's own import format). Skipped where the peer is
// not installed.
TEST_F(ImportTest, KeepassCsvFromThePeer) {
  // The peer's command-line tool is needed to write a real CSV; without it the test skips instead
  // of failing.
  if (std::system("command -v keepassxc-cli >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "keepassxc-cli not installed (scripts/setup bench)";
  const std::string xml = dir_->file("peer.xml");
  const std::string kdbx = dir_->file("peer.kdbx");
  const std::string csv = dir_->file("peer.csv");
  {
    std::ofstream out(xml, std::ios::binary);
    out << R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile><Meta><Generator>quillock test</Generator></Meta><Root><Group>
 <UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Root</Name>
 <Entry><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID>
  <String><Key>Title</Key><Value>Mail, "work"</Value></String>
  <String><Key>UserName</Key><Value>me@example.com</Value></String>
  <String><Key>Password</Key><Value>p,"q"'\</Value></String>
  <String><Key>URL</Key><Value>https://mail.example.com/?a=1&amp;b=2</Value></String>
  <String><Key>Notes</Key><Value>line 1
"line" 2, 中文 😀
</Value></String>
  <String><Key>otp</Key><Value>otpauth://totp/Mail:me?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&amp;period=30&amp;digits=6</Value></String>
 </Entry>
 <Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>Sub</Name>
  <Group><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID><Name>网银</Name>
   <Entry><UUID>AAAAAAAAAAAAAAAAAAAABA==</UUID>
    <String><Key>Title</Key><Value>银行 🏦</Value></String>
    <String><Key>UserName</Key><Value></Value></String>
    <String><Key>Password</Key><Value></Value></String>
    <String><Key>URL</Key><Value></Value></String>
    <String><Key>Notes</Key><Value></Value></String>
   </Entry>
  </Group>
 </Group>
</Group></Root></KeePassFile>
)";
  }
  const std::string peer_password = "peer pw";
  // The peer's import reads the new database password twice, once more to confirm, so printf feeds
  // it two lines.
  const std::string make = "printf '%s\\n%s\\n' '" + peer_password + "' '" + peer_password +
                           "' | keepassxc-cli import -q -p -t 100 '" + xml + "' '" + kdbx +
                           "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  // Export asks for the password once and writes the CSV to standard output, which goes to the
  // file.
  const std::string export_csv = "printf '%s\\n' '" + peer_password +
                                 "' | keepassxc-cli export -q --format csv '" + kdbx + "' > '" + csv +
                                 "' 2>/dev/null";
  ASSERT_EQ(std::system(export_csv.c_str()), 0) << export_csv;
  std::ifstream in(csv, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  // Checks that the peer really produced its quoted, group-first header before importing.
  ASSERT_TRUE(content.str().starts_with("\"Group\",\"Title\",")) << content.str();

  // The peer writes LF; the same file passed through Windows has CR LF, and
  // the line breaks inside quoted notes then keep their CR.
  std::string crlf;
  // Every LF becomes CR LF, including those inside quoted notes, so the expected notes use the
  // same line end.
  for (char c : content.str()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const auto& [file, eol] :
       {std::pair{content.str(), std::string("\n")}, std::pair{crlf, std::string("\r\n")}}) {
    fresh_vault();
    auto added = import_from_file(slot_, file, "keepass_csv", clock_);
    ASSERT_TRUE(added.has_value()) << error_message(added.error());
    // Two entries: Mail sits in Root, so its folder is Root, and the bank entry's group path ends
    // in 网银.
    ASSERT_EQ(*added, 2u);
    ASSERT_TRUE(records()[0].totp_secret.has_value());
    // The peer's exact otpauth URI is not fixed here, so only its prefix is checked and it is
    // reused in the expected record.
    const std::string uri(*records()[0].totp_secret);
    EXPECT_TRUE(uri.starts_with("otpauth://totp/")) << uri;
    const std::vector<Want> expected = {
        {"Mail, \"work\"", "me@example.com", "p,\"q\"'\\", "https://mail.example.com/?a=1&b=2",
         "line 1" + eol + "\"line\" 2, 中文 😀" + eol, uri, "Root"},
        {"银行 🏦", "", "", "", "", std::nullopt, "网银"},
    };
    EXPECT_EQ(wants(records()), expected);
    // The stored URI gives the RFC 6238 code of its secret.
    EXPECT_EQ(generate_totp_code(uri, 59).value_or("refused"), "287082");
  }
}

// With no vault open, content that has rows is refused as locked. Content with nothing to add
// still returns 0, so parsing happens before the vault is needed.
TEST_F(ImportTest, NoVaultOpen) {
  slot_.vault.reset();
  EXPECT_EQ("保险库已锁定", error_message(import_from_file(slot_, "t,u,p\n", "keepass_csv", clock_).error()));
  EXPECT_EQ("保险库已锁定",
            error_message(import_from_file(slot_, R"([false,[["x"]]])", "bitwarden_json", clock_).error()));
  // Content without a usable entry never reaches the vault.
  EXPECT_EQ(0u, import_from_file(slot_, "Title,x\nshort\n", "keepass_csv", clock_).value());
  EXPECT_EQ(0u, import_from_file(slot_, R"({"encrypted":false})", "bitwarden_json", clock_).value());
  EXPECT_EQ(0u, import_from_file(slot_, "", "keepass_csv", clock_).value());
}

// One save for the whole import: a failure leaves the vault as it was, in
// memory and in its file; a success puts every record in the file.
TEST_F(ImportTest, AllOrNothing) {
  Record kept;
  kept.id = "kept";
  kept.title = "already here";
  // A record already present, so the test can show that a failed import keeps it and a successful
  // one adds to it.
  ASSERT_TRUE(push_record(slot_, kept).has_value());
  const std::vector<Record> before = records();

  const fs::path moved = path_.string() + ".moved";
  // Moving the file away makes the import's save fail with ENOENT, after the rows were parsed.
  fs::rename(path_, moved);
  auto added = import_from_file(slot_, "a,1,x\nb,2,y\nc,3,z\n", "keepass_csv", clock_);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ("IO 错误: No such file or directory (os error 2)", error_message(added.error()));
  // The failed save rolled back memory too: the three parsed rows are not kept.
  EXPECT_EQ(records(), before);
  fs::rename(moved, path_);
  EXPECT_EQ(records_in_file(path_), before);

  added = import_from_file(slot_, "a,1,x\nb,2,y\nc,3,z\n", "keepass_csv", clock_);
  ASSERT_TRUE(added.has_value()) << error_message(added.error());
  EXPECT_EQ(*added, 3u);
  ASSERT_EQ(records().size(), 4u);
  // Reopening from disk gives the same four records, so the single save wrote them all.
  EXPECT_EQ(records_in_file(path_), records());
  // The vault's folder list is not the import's to change.
  EXPECT_EQ((std::vector<std::string>{"默认", "工作", "个人", "财务"}), slot_.vault->data.folders);
}

// Files of shapes that a reader doing per-row work sized by the longest line
// so far, or walking the folder list for each item, takes time growing with
// the square of their size for: at these sizes such a reader takes half a
// minute under the sanitizers. Each imports whole, with its text intact.
TEST_F(ImportTest, ShapesOfHostileSize) {
  using test_support::ImportShape;
  constexpr std::size_t kMiB = 1024 * 1024;
  const struct {
    ImportShape shape;
    std::size_t bytes;
    Want first;
    std::string last_title;  // {} stands for the number of records less one
  } cases[] = {
      {ImportShape::kWideFirstLine, 1 * kMiB, {"", "", "", "", ""}, "t"},
      {ImportShape::kLongQuotedField,
       4 * kMiB,
       {"long", "user", "password", "https://long.example.com", std::string(2 * kMiB, 'x')},
       "title {}"},
      {ImportShape::kUnknownFolders, 4 * kMiB, {"item 0", "", "pw", "", ""}, "item {}"},
  };
  for (const auto& c : cases) {
    const std::string_view name = test_support::import_shape_name(c.shape);
    fresh_vault();
    const test_support::ShapedImport file = test_support::make_shaped_import(c.shape, c.bytes);
    auto added = import_from_file(slot_, file.content, file.format, clock_);
    ASSERT_TRUE(added.has_value()) << name << ": " << error_message(added.error());
    EXPECT_EQ(*added, file.records) << name;
    const std::vector<Want> got = wants(records());
    ASSERT_EQ(got.size(), file.records) << name;
    EXPECT_EQ(got.front(), c.first) << name;
    // The pattern is only known at run time, hence fmt::runtime. With 1000 records, "item {}"
    // becomes "item 999".
    EXPECT_EQ(got.back().title, fmt::format(fmt::runtime(c.last_title), file.records - 1)) << name;
    // Every record, including those naming folders the file never lists, lands in the default
    // folder.
    for (const Want& w : got) EXPECT_EQ(w.folder, "导入") << name;
  }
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
  // Each record takes five texts at offsets 0 to 4 with wraparound, so every text appears in every
  // column. For example, record 13 has title "cr\r" and username "plain".
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    Record r;
    r.title = texts[i];
    r.username = texts[(i + 1) % std::size(texts)];
    r.password = texts[(i + 2) % std::size(texts)];
    r.url = texts[(i + 3) % std::size(texts)];
    r.notes = texts[(i + 4) % std::size(texts)];
    source.records.push_back(r);
  }
  // A separate slot with an in-memory vault and no file; exporting needs only the data.
  VaultSlot exporting;
  exporting.vault.emplace();
  exporting.vault->data = source;
  const fs::path csv = path_.string() + ".csv";
  ASSERT_TRUE(export_to_file(exporting, csv.string(), "csv").has_value());
  std::ifstream in(csv, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();

  // The export's own header is recognised, and its quoting keeps texts such as "Title,not a
  // header" and embedded line breaks whole on the way back.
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
    // The CSV export has no folder column, so every re-imported record gets the default folder.
    EXPECT_EQ("导入", got.folder) << i;
  }
}

}  // namespace
}  // namespace quillock

/*
 * Exercises the record commands through the command harness: adding, listing, updating, deleting
 * and searching records, and the locked reply when no vault is open. SetUpTestSuite creates one
 * template vault for the whole suite. Each test calls open_copy, which copies that template into
 * the test's own folder and opens it, before it sends any command that needs an open vault.
 * Replies are compared as whole texts of the form "ok <json>" or "error <message>". titles() pulls
 * the title values out of a list reply so that record order can be checked. The last test calls
 * record_text_matches_query directly on a Record.
 */
#include <fstream>
#include <iterator>
#include <regex>

#include <gtest/gtest.h>

#include "core/commands/record_commands.h"
#include "core/text/unicode.h"
#include "tests/support/command_harness.h"

namespace quillock::test_support {
namespace {

// Reads the whole file as raw bytes, so two reads compare byte for byte; a file that cannot be
// opened reads as the empty string.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A record argument in object form; `extra` replaces nothing, it is appended.
std::string record_json(const std::string& id, const std::string& title, const std::string& more = "") {
  std::string out = "{";
  // An empty id leaves the id member out entirely, which is how the tests ask the command to
  // generate one.
  if (!id.empty()) out += R"("id":")" + id + R"(",)";
  // The times are fixed so replies can be compared exactly; `more` is spliced in after updated_at
  // and must therefore begin with a comma.
  out += R"("title":")" + title +
         R"(","username":"user","password":"pw","url":"https://x","notes":"","folder":"默认",)"
         R"("created_at":1700000000123,"updated_at":1700000000456)" +
         more + "}";
  return out;
}

// One template vault for the suite; each test opens its own copy, so the
// key derivation of the creation is paid once.
class RecordCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Allocated on the heap because it must outlive every test in the suite; TearDownTestSuite
    // deletes it.
    dir_ = new TempDir();
    // A throwaway harness used only to create the template; its config folder is the suite folder.
    CommandHarness app(dir_->path());
    ASSERT_EQ(app.call("create_vault",
                       R"({"path":")" + dir_->file("template.qldb") + R"(","masterPassword":"pw"})"),
              "ok null");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  void open_copy() {
    // copy_file fails when the target already exists, so each test may call open_copy only once.
    std::filesystem::copy_file(dir_->file("template.qldb"), path_);
    ASSERT_EQ(app_.call("open_vault", R"({"path":")" + path_ + R"(","masterPassword":"pw"})"), "ok null");
  }
  std::string add(const std::string& record) {
    return app_.call("add_record", R"({"record":)" + record + "}");
  }
  std::string search(const std::string& query) {
    return app_.call("search_records", R"({"query":")" + query + R"("})");
  }
  // The titles of a record-list reply, in order.
  static std::vector<std::string> titles(const std::string& reply) {
    std::vector<std::string> out;
    // Captures only titles that contain no double quote; a title with an escaped quote would be
    // cut short.
    std::regex title(R"re("title":"([^"]*)")re");
    for (std::sregex_iterator it(reply.begin(), reply.end(), title), end; it != end; ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  }

  static TempDir* dir_;
  TempDir own_;
  // Members are built in declaration order, so own_ already exists when path_ and app_ use it.
  std::string path_ = own_.file("vault.qldb");
  // The second argument is the time that commands see; DuplicateIds expects it back as the
  // updated_at of an edited record.
  CommandHarness app_{own_.path(), 1800000000};
};
TempDir* RecordCommandsTest::dir_ = nullptr;

// No open_copy here, so the harness has no vault at all.
TEST_F(RecordCommandsTest, EveryCommandAnswersLockedWithoutAVault) {
  const std::pair<const char*, std::string> cases[] = {
      {"get_records", "{}"},
      {"add_record", R"({"record":)" + record_json("", "t") + "}"},
      {"update_record", R"({"id":"a","record":)" + record_json("", "t") + "}"},
      {"delete_record", R"({"id":"a"})"},
      {"search_records", R"({"query":""})"},
  };
  // Streaming the name labels whichever command fails.
  for (const auto& [name, args] : cases) EXPECT_EQ(app_.call(name, args), "error 保险库已锁定") << name;
}

TEST_F(RecordCommandsTest, AddKeepsTheRecordAsSentAndFillsAMissingId) {
  open_copy();
  ASSERT_EQ(add(record_json("given", "first")), "ok null");
  // This record has no id, and its extras set totp_secret to null and attachment_path to "/a".
  ASSERT_EQ(add(record_json("", "second", R"(,"totp_secret":null,"attachment_path":"/a")")), "ok null");
  std::string listed = app_.call("get_records");
  std::smatch m;
  // The generated id is lowercase hex in the 8-4-4-4-12 UUID layout, and it must come directly
  // before the title "second".
  ASSERT_TRUE(std::regex_search(
      listed, m,
      std::regex(
          R"re(\{"id":"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})","title":"second")re")))
      << listed;
  // Records are listed in insertion order with a fixed member order; optional members that were
  // not sent come back as null.
  EXPECT_EQ(listed,
            R"(ok [{"id":"given","title":"first","username":"user","password":"pw","url":"https://x",)"
            R"("notes":"","totp_secret":null,"folder":"默认","attachment_path":null,)"
            R"("created_at":1700000000123,"updated_at":1700000000456},)"
            R"({"id":")" +
                m[1].str() +
                R"(","title":"second","username":"user","password":"pw","url":"https://x",)"
                R"("notes":"","totp_secret":null,"folder":"默认","attachment_path":"/a",)"
                R"("created_at":1700000000123,"updated_at":1700000000456}])");
  // The file holds each record's own times, not the time of the save.
  ASSERT_EQ(app_.call("lock_vault"), "ok null");
  // Reopening reads the file again, so an identical listing shows that both records, including
  // their times, were saved.
  ASSERT_EQ(app_.call("open_vault", R"({"path":")" + path_ + R"(","masterPassword":"pw"})"), "ok null");
  EXPECT_EQ(app_.call("get_records"), listed);
}

TEST_F(RecordCommandsTest, DuplicateIds) {
  open_copy();
  ASSERT_EQ(add(record_json("dup", "one", R"(,"totp_secret":"JBSWY3DP","attachment_path":"/f")")), "ok null");
  // add accepts a second record with an id that is already present.
  ASSERT_EQ(add(record_json("dup", "two")), "ok null");
  ASSERT_EQ(add(record_json("other", "three")), "ok null");

  // Only the first record with the id changes; its id and created_at stay,
  // updated_at is now, and null clears the optional texts.
  ASSERT_EQ(
      app_.call("update_record",
                R"({"id":"dup","record":{"id":"ignored","title":"edited","username":"u2","password":"p2",)"
                R"("url":"","notes":"n","folder":"工作","totp_secret":null,"attachment_path":null,)"
                R"("created_at":5,"updated_at":6}})"),
      "ok null");
  std::string listed = app_.call("get_records");
  // Keeps "ok [" plus the first record's object, up to and including its closing brace. The id
  // "ignored", created_at 5 and updated_at 6 that were sent are dropped: the id stays "dup",
  // created_at stays 1700000000123, and updated_at becomes the harness time 1800000000.
  EXPECT_EQ(listed.substr(0, listed.find("},{") + 1),
            R"(ok [{"id":"dup","title":"edited","username":"u2","password":"p2","url":"","notes":"n",)"
            R"("totp_secret":null,"folder":"工作","attachment_path":null,"created_at":1700000000123,)"
            R"("updated_at":1800000000})");
  // The second "dup" record keeps its place and its title.
  EXPECT_EQ(titles(listed), (std::vector<std::string>{"edited", "two", "three"}));

  // Delete removes every record with the id.
  ASSERT_EQ(app_.call("delete_record", R"({"id":"dup"})"), "ok null");
  EXPECT_EQ(titles(app_.call("get_records")), (std::vector<std::string>{"three"}));
}

TEST_F(RecordCommandsTest, UnknownIdChangesNothingAndWritesNothing) {
  open_copy();
  ASSERT_EQ(add(record_json("a", "kept")), "ok null");
  std::string before = read_bytes(path_);
  std::string listed = app_.call("get_records");
  // Ids match with exact letter case: "A" does not find "a".
  EXPECT_EQ(app_.call("update_record", R"({"id":"A","record":)" + record_json("", "x") + "}"),
            "error 记录不存在: A");
  // Ids are not trimmed: "a " with a trailing space does not find "a".
  EXPECT_EQ(app_.call("delete_record", R"({"id":"a "})"), "error 记录不存在: a ");
  EXPECT_EQ(app_.call("get_records"), listed);
  // The same bytes: a save would have drawn a fresh nonce.
  EXPECT_EQ(read_bytes(path_), before);
}

TEST_F(RecordCommandsTest, FailedSaveKeepsTheChangeInMemory) {
  open_copy();
  // The open vault's file is removed from under it, so the next save cannot write.
  std::filesystem::remove(path_);
  // The reply carries the operating system's error text.
  EXPECT_EQ(add(record_json("a", "unsaved")), "error IO 错误: No such file or directory (os error 2)");
  EXPECT_EQ(titles(app_.call("get_records")), (std::vector<std::string>{"unsaved"}));
  // The failed save does not recreate the file.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(RecordCommandsTest, SearchLowerCasesWholeTexts) {
  open_copy();
  const char* records[] = {
      R"({"id":"1","title":"GitHub","username":"octo","password":"secretpass","url":"https://github.com",)"
      R"("notes":"","folder":"工作","created_at":1,"updated_at":1})",
      R"({"id":"2","title":"ΟΔΟΣ","username":"","password":"","url":"","notes":"","folder":"",)"
      R"("created_at":1,"updated_at":1})",
      R"({"id":"3","title":"İstanbul","username":"","password":"","url":"","notes":"","folder":"",)"
      R"("created_at":1,"updated_at":1})",
      R"({"id":"4","title":"Mail","username":"","password":"","url":"","notes":"PIN in the drawer",)"
      R"("folder":"Personal","totp_secret":"GITGIT","attachment_path":"/git","created_at":1,"updated_at":1})",
  };
  for (const char* r : records) ASSERT_EQ(add(r), "ok null");
  // Each case pairs a search query with the titles expected, in insertion order.
  const struct {
    const char* query;
    std::vector<std::string> titles;
  } cases[] = {
      {"", {"GitHub", "ΟΔΟΣ", "İstanbul", "Mail"}},
      {"GIT", {"GitHub"}},  // not Mail: secrets, attachments and ids are never searched
      {"secretpass", {}},
      {"OCTO", {"GitHub"}},
      {"drawer", {"Mail"}},
      {"personal", {"Mail"}},
      {"工作", {"GitHub"}},
      // The title's final capital sigma lowers to the final form; a lone
      // sigma lowers to the medial one.
      {"ΟΣ", {"ΟΔΟΣ"}},
      {"\u03bf\u03b4\u03bf\u03c3", {}},        // medial sigma
      {"\u03bf\u03b4\u03bf\u03c2", {"ΟΔΟΣ"}},  // final sigma
      {"Σ", {}},
      // U+0130 lowers to "i" and a combining dot above.
      {"İst", {"İstanbul"}},
      {"i\u0307stanbul", {"İstanbul"}},
      {"istanbul", {}},
  };
  // search_records lowercases the query, so "GIT" becomes "git" and matches the title "GitHub" and
  // its url; "ΟΣ" becomes "ος" with a final sigma, matching "ΟΔΟΣ", which lowers to "οδος".
  for (const auto& c : cases) EXPECT_EQ(titles(search(c.query)), c.titles) << c.query;
}

// Calls the matcher directly, without the command that lowercases queries.
TEST(RecordMatchesQueryTest, MembersSearched) {
  Record r;
  r.title = "Title";
  r.username = "User";
  r.url = "Url";
  r.notes = "Notes";
  r.folder = "Folder";
  r.password = "Password";
  r.id = "Ident";
  for (const char* q : {"title", "user", "url", "notes", "folder"})
    EXPECT_TRUE(record_text_matches_query(r, q)) << q;
  // "TITLE" fails here, so the matcher does not lowercase the query itself and expects a lowered
  // one; password and id are never compared.
  for (const char* q : {"password", "ident", "TITLE"}) EXPECT_FALSE(record_text_matches_query(r, q)) << q;
}

}  // namespace
}  // namespace quillock::test_support

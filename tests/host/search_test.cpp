/*
 * Checks vault search at three levels. filter_records_by_site_query picks records from an
 * in-memory list, search_reply turns them into reply text, and dispatch answers whole search
 * requests against vault files. Once per suite, the SearchRequest fixture writes a valid vault, a
 * copy cut 10 bytes short and a one-line stub into a temporary directory. Each request then goes
 * through dispatch with the system clock.
 */
#include "host/search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/env/clock.h"
#include "core/json/writer.h"
#include "host/message_loop.h"
#include "tests/host/test_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_builder.h"

namespace quillock::host {
namespace {

using test_support::make_record;

// Maps the selected records back to their ids, so cases compare plain lists in result order.
std::vector<std::string> ids_of(const std::vector<const Record*>& selected) {
  std::vector<std::string> ids;
  for (const Record* r : selected) ids.emplace_back(r->id);
  return ids;
}

std::vector<Record> filter_fixture() {
  std::vector<Record> records = {
      make_record("mail", "Mail Box", "alice", "https://mail.example.com"),
      make_record("user-mail", "Other", "BOB@MAIL.COM"),
      make_record("url-mail", "Third", "", "https://WebMail.example.org"),
      make_record("odos", "ΟΔΟΣ"),
      make_record("sofia", "ΣΟΦΙΑ"),
      make_record("osa", "ΟΣΑ"),
      make_record("istanbul-dotted", "\u0130STANBUL"),
      make_record("istanbul", "istanbul"),
      make_record("cafe-nfc", "caf\u00e9"),
      make_record("cafe-nfd", "cafe\u0301"),
      make_record("bank", "我的银行账户"),
      make_record("findme", "q", "r", "s", "findme", "findme", "findme"),
      make_record("space", "foo bar"),
      make_record("fullwidth", "ＡＢＣ"),
      make_record("sharp", "Straße"),
  };
  // The notes are set after construction. With the secret, password and folder also set to findme,
  // this record shows which fields a query skips.
  records[11].notes = "findme";
  return records;
}

TEST(FilterRecordsByQuery, LowercasesBothSidesAndMatchesSubstringsOfTitleUsernameUrl) {
  // Results keep stored order, as the MAIL case shows with matches in the title, the username and
  // the url.
  const std::vector<Record> records = filter_fixture();
  const struct {
    const char* query;
    std::vector<std::string> ids;
  } cases[] = {
      {"MAIL", {"mail", "user-mail", "url-mail"}},
      {"mail", {"mail", "user-mail", "url-mail"}},
      {"ΟΔΟΣ", {"odos"}},  // a final sigma on both sides
      {"Σ", {"sofia", "osa"}},
      {"ΣΟΦ", {"sofia"}},
      {"ΟΣ", {"odos"}},  // ends in a final sigma, so not in "οσα"
      {"\u0130STANBUL", {"istanbul-dotted"}},
      {"stanbul", {"istanbul-dotted", "istanbul"}},
      {"istanbul", {"istanbul"}},
      {"ISTANBUL", {"istanbul"}},
      {"caf\u00e9", {"cafe-nfc"}},
      {"cafe\u0301", {"cafe-nfd"}},
      {"银行", {"bank"}},
      {"findme", {}},  // id, password, notes, folder and secret are not searched
      {"foo ", {"space"}},
      {"bar ", {}},
      {"ＡＢＣ", {"fullwidth"}},
      {"ａｂｃ", {"fullwidth"}},
      {"abc", {}},
      {"STRASSE", {}},
      {"STRAßE", {"sharp"}},
      {"a much longer query than any field", {}},
  };
  // ISTANBUL lowers to plain istanbul, so the dotted-capital title is found only by its tail.
  // Fullwidth letters fold only to fullwidth ones. ß is not expanded, so STRASSE misses Straße. A
  // lone capital sigma becomes σ and misses the final ς of ΟΔΟΣ. "bar " fails because nothing
  // follows bar.
  for (const auto& c : cases) {
    EXPECT_EQ(ids_of(filter_records_by_site_query(records, c.query)), c.ids) << c.query;
  }
  EXPECT_EQ(filter_records_by_site_query(records, "").size(), records.size());
  // A lone dotted capital I lowers to "i" + U+0307, so "i" finds it too.
  EXPECT_EQ(ids_of(filter_records_by_site_query(std::vector{records[6]}, "i")),
            std::vector<std::string>{"istanbul-dotted"});
}

TEST(SearchReply, EntriesCarryTheSixSummaryMembersAsStored) {
  // Members come out in name order with values as stored. The padded username keeps its spaces,
  // both a1 entries remain, the quote is escaped, and hasTotp is true for b2's empty secret but
  // false for an absent one.
  const std::vector<Record> records = {
      make_record("a1", "Mail", "  Alice  ", "https://mail.example.com", "JBSWY3DPEHPK3PXP", "pw-a", "Work"),
      make_record("b2", "Bank \"q\"", "", "", "", "pw-b", ""),
      make_record("a1", "Mail again", "", "", std::nullopt, "pw-c", "Work"),
  };
  EXPECT_EQ(
      search_reply(records, "MAIL"),
      R"({"records":[)"
      R"({"folder":"Work","hasTotp":true,"id":"a1","title":"Mail","url":"https://mail.example.com","username":"  Alice  "},)"
      R"({"folder":"Work","hasTotp":false,"id":"a1","title":"Mail again","url":"","username":""}],)"
      R"("type":"search_result"})");
  EXPECT_EQ(
      search_reply(records, ""),
      R"({"records":[)"
      R"({"folder":"Work","hasTotp":true,"id":"a1","title":"Mail","url":"https://mail.example.com","username":"  Alice  "},)"
      R"({"folder":"","hasTotp":true,"id":"b2","title":"Bank \"q\"","url":"","username":""},)"
      R"({"folder":"Work","hasTotp":false,"id":"a1","title":"Mail again","url":"","username":""}],)"
      R"("type":"search_result"})");
  // A query that matches nothing and an empty record list give the same empty records array.
  EXPECT_EQ(search_reply(records, "nothing"), R"({"records":[],"type":"search_result"})");
  EXPECT_EQ(search_reply({}, ""), R"({"records":[],"type":"search_result"})");
}

// Requests against real vault files: the open, its errors, and the members
// that select the vault.
class SearchRequest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir();
    VaultData data;
    // Only a1 has a secret, as its hasTotp of true in the non-string query case shows.
    data.records = {make_record("a1", "Mail", "alice", "", "JBSWY3DPEHPK3PXP", "pw-a", "Work"),
                    make_record("b2", "Bank", "bob", "", std::nullopt, "pw-b", "")};
    test_support::write_test_vault(dir_->file("v.qv"), kPassword, data);
    // The same vault with the end of its body cut off, and a stub file.
    std::filesystem::copy_file(dir_->file("v.qv"), dir_->file("cut.qv"));
    // The cut copy begins with the same bytes as the full vault, and it answers a wrong password
    // with the wrong-password reply, not a damage reply.
    std::filesystem::resize_file(dir_->file("cut.qv"), std::filesystem::file_size(dir_->file("v.qv")) - 10);
    // A one-line stub under 100 bytes, which gets the same reply as the cut copy opened with the
    // right password.
    std::ofstream(dir_->file("short.qv")) << R"({"magic":"QLDB-V1"})" << '\n';
  }
  static void TearDownTestSuite() { delete dir_; }

  // dispatch takes the whole request and returns the reply body without a length prefix.
  static std::string reply_for(const json::Value& request) { return dispatch(request, SystemClock()); }
  // password and query are json::Value, so cases can send null or a number where a string is
  // expected.
  static json::Value request(std::string path, json::Value password, json::Value query = "") {
    json::Object r;
    r.emplace("type", "search");
    r.emplace("vaultPath", std::move(path));
    r.emplace("masterPassword", std::move(password));
    r.emplace("query", std::move(query));
    return r;
  }

  // The password holds spaces and non-ASCII characters. The cases below change only its letter
  // case, add a leading blank or cut its end.
  static constexpr const char* kPassword = "correct horse 电池";
  static test_support::TempDir* dir_;
};
test_support::TempDir* SearchRequest::dir_ = nullptr;

TEST_F(SearchRequest, OpensTheVaultAndFiltersItsRecords) {
  const std::string path = dir_->file("v.qv");
  // BOB matches only b2, through its username.
  EXPECT_EQ(
      reply_for(request(path, kPassword, "BOB")),
      R"({"records":[{"folder":"","hasTotp":false,"id":"b2","title":"Bank","url":"","username":"bob"}],)"
      R"("type":"search_result"})");
  // A query that is not a string reads as empty and selects everything.
  EXPECT_EQ(
      reply_for(request(path, kPassword, std::uint64_t{42})),
      R"({"records":[{"folder":"Work","hasTotp":true,"id":"a1","title":"Mail","url":"","username":"alice"},)"
      R"({"folder":"","hasTotp":false,"id":"b2","title":"Bank","url":"","username":"bob"}],)"
      R"("type":"search_result"})");
}

TEST_F(SearchRequest, AFailedOpenIsAnsweredWithItsMessageAndNoRecords) {
  const std::string path = dir_->file("v.qv");
  const std::string wrong = R"({"message":"密码错误","type":"error"})";
  // A null password gets the same reply as a wrong one. The cut file answers according to the
  // password: the right one gets the stub's reply, a wrong one gets the wrong-password reply. An
  // empty path reads as a missing file.
  const struct {
    const char* name;
    json::Value request;
    std::string reply;
  } cases[] = {
      {"wrong password", request(path, "correct horse"), wrong},
      {"letter case differs", request(path, "Correct horse 电池"), wrong},
      {"blank around it", request(path, " correct horse 电池"), wrong},
      {"password not a string", request(path, nullptr), wrong},
      {"missing file", request(dir_->file("none.qv"), kPassword),
       R"j({"message":"IO 错误: No such file or directory (os error 2)","type":"error"})j"},
      {"empty path", request("", kPassword),
       R"j({"message":"IO 错误: No such file or directory (os error 2)","type":"error"})j"},
      {"file under 100 bytes", request(dir_->file("short.qv"), kPassword),
       R"({"message":"保险库文件损坏","type":"error"})"},
      {"body cut, right password", request(dir_->file("cut.qv"), kPassword),
       R"({"message":"保险库文件损坏","type":"error"})"},
      {"body cut, wrong password", request(dir_->file("cut.qv"), "nope"), wrong},
      {"a folder", request(dir_->path().string(), kPassword),
       R"j({"message":"IO 错误: Is a directory (os error 21)","type":"error"})j"},
      {"path with NUL", request(path + std::string("\0x", 2), kPassword),
       R"j({"message":"IO 错误: file name contained an unexpected NUL byte","type":"error"})j"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reply_for(c.request), c.reply) << c.name;
  }
  // A request holding only its type reads the absent vault path as empty and gets the missing-file
  // reply.
  json::Object only_type;
  only_type.emplace("type", "search");
  EXPECT_EQ(reply_for(only_type),
            R"j({"message":"IO 错误: No such file or directory (os error 2)","type":"error"})j");
}

}  // namespace
}  // namespace quillock::host

/*
 * Tests audit_records and audit_vault. Each record gets its issue texts in a fixed rule order
 * (length, character variety, reuse, address), a strength verdict, and its title and username.
 * audit_entries_to_json writes the entries as a JSON array.
 */
#include "core/audit/password_audit.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillock {
namespace {

// Title and username are derived from the id, so tests can recognise an entry by them.
Record make_record(std::string id, std::string password, std::string url = "") {
  Record r;
  r.id = std::move(id);
  r.title = "title " + r.id;
  r.username = "user " + r.id;
  r.password = std::move(password);
  r.url = std::move(url);
  return r;
}

// A lone record has nothing to share its password with, so only the length, variety and address
// rules can fire.
std::vector<std::string> issues_of(const std::string& password, const std::string& url = "") {
  return audit_records({make_record("only", password, url)}).at(0).issues;
}

using Issues = std::vector<std::string>;

TEST(PasswordAuditTest, LengthAndVarietyRules) {
  const Issues kTooShort = {"密码过短（<8位）", "密码字符类型单一"};
  // The cases show length counted in bytes: under 8 draws one issue, 8 to 11 another, and 12 or
  // more none. Fewer than three character classes draws the variety issue. For example, "Éé12!!"
  // is 8 bytes with four classes, so only the 8-to-11 issue applies.
  const struct {
    const char* name;
    std::string password;
    Issues issues;
  } cases[] = {
      {"empty", "", kTooShort},
      {"7 bytes, four classes", "Ab1!xyz", {"密码过短（<8位）"}},
      {"8 bytes, four classes", "Ab1!wxyz", {"密码偏短（<12位）"}},
      {"11 bytes", "Ab1!wxyzabc", {"密码偏短（<12位）"}},
      {"12 bytes from three classes", "Abcdefghijk1", {}},
      {"12 bytes, upper lower symbol", "Abcdefghijk!", {}},
      {"twelve lower-case letters", "abcdefghijkl", {"密码字符类型单一"}},
      {"four Chinese characters are 12 bytes and no class", "密码管理器", {"密码字符类型单一"}},
      {"accented letters are upper and lower case", "Éé12!!", {"密码偏短（<12位）"}},
      {"full-width digits count as nothing", "abcdefgh１２３４", {"密码字符类型单一"}},
      {"a space and a control are symbols", "abcdefghij \x01", {"密码字符类型单一"}},
      {"space symbol with two letter classes", "Abcdefghij k", {}},
      {"other numerals are not symbols", "Abcdefghij½Ⅻ", {"密码字符类型单一"}},
      {"an emoji is a symbol", "Abcdefghij😀", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(issues_of(c.password), c.issues) << c.name;
}

TEST(PasswordAuditTest, AddressRule) {
  const std::string strong = "Abcdefghijk1";
  const struct {
    std::string url;
    bool flagged;
  } cases[] = {
      {"", false},
      {"https://example.com", false},
      {"https://", false},
      {"http://example.com", true},
      {"HTTPS://example.com", true},
      {" https://example.com", true},
      {"example.com", true},
      {"https:/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(issues_of(strong, c.url), c.flagged ? Issues{"网址未使用 HTTPS"} : Issues{}) << c.url;
  }
}

TEST(PasswordAuditTest, ReuseCountsOtherIdsWithTheSamePassword) {
  const std::vector<Record> records = {
      make_record("a", "Shared-pass-1"),
      make_record("b", "Shared-pass-1"),
      make_record("c", "Unique-pass-12"),
      make_record("d", "Shared-pass-1"),
      make_record("e", "shared-pass-1"),  // differs in case: not the same bytes
      make_record("f", ""),
      make_record("g", ""),
      make_record("a", "Shared-pass-1"),  // same id as the first: never counted against it
  };
  // Entry 0 (id a) counts b and d, giving 2. Entry 1 (b) counts a, d and the last a, giving 3. e
  // differs in case and matches nothing, while the empty passwords of f and g count each other.
  const std::vector<AuditEntry> entries = audit_records(records);
  ASSERT_EQ(entries.size(), records.size());
  const std::string shared3 = "密码与其他 3 条记录重复", shared2 = "密码与其他 2 条记录重复";
  EXPECT_EQ(entries[0].issues, Issues{shared2});  // b and d; the second "a" shares its id
  EXPECT_EQ(entries[1].issues, Issues{shared3});
  EXPECT_EQ(entries[2].issues, Issues{});
  EXPECT_EQ(entries[3].issues, Issues{shared3});
  EXPECT_EQ(entries[4].issues, Issues{});
  EXPECT_EQ(entries[5].issues, (Issues{"密码过短（<8位）", "密码字符类型单一", "密码与其他 1 条记录重复"}));
  EXPECT_EQ(entries[7].issues, Issues{shared2});
}

TEST(PasswordAuditTest, IssuesComeInRuleOrderAndDecideTheVerdict) {
  const std::vector<AuditEntry> entries = audit_records({
      make_record("1", "abc", "http://x"),
      make_record("2", "abc", "https://x"),
      make_record("3", "Abcdefghijk1", "https://x"),
  });
  // The four issues appear in rule order: length, variety, reuse (record 2 also has "abc"), then
  // address.
  EXPECT_EQ(entries[0].issues,
            (Issues{"密码过短（<8位）", "密码字符类型单一", "密码与其他 1 条记录重复", "网址未使用 HTTPS"}));
  EXPECT_EQ(entries[0].password_strength, "弱");
  EXPECT_EQ(entries[2].issues, Issues{});
  EXPECT_EQ(entries[2].password_strength, "强");
  EXPECT_EQ(entries[2].title, "title 3");
  EXPECT_EQ(entries[2].username, "user 3");
}

// The hash-table count must equal the literal definition: for each record,
// the records with another id and the same password bytes.
TEST(PasswordAuditTest, ReuseMatchesPairwiseDefinition) {
  std::vector<Record> records;
  // Ids repeat every 97 records and passwords every 23, so records share passwords across ids,
  // while pairs such as 0 and 97 share an id. Each password is at most 4 bytes of lower-case
  // letters and digits, so every entry also carries the short and variety issues.
  for (int i = 0; i < 300; ++i) {
    records.push_back(make_record("id" + std::to_string(i % 97), "pw" + std::to_string((i * 7) % 23)));
  }
  const std::vector<AuditEntry> entries = audit_records(records);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::size_t n = 0;
    for (const Record& other : records)
      n += other.id != records[i].id && other.password == records[i].password;
    Issues expected = {"密码过短（<8位）", "密码字符类型单一"};
    if (n > 0) expected.push_back("密码与其他 " + std::to_string(n) + " 条记录重复");
    EXPECT_EQ(entries[i].issues, expected) << i;
  }
}

TEST(PasswordAuditTest, AuditVaultNeedsAnOpenVault) {
  // A default slot has no open vault, so audit_vault fails with the locked-vault text. Once an
  // empty vault is placed, it succeeds and serialises to an empty array.
  VaultSlot slot;
  Result<std::vector<AuditEntry>> locked = audit_vault(slot);
  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(error_message(locked.error()), "保险库已锁定");

  slot.vault.emplace();
  Result<std::vector<AuditEntry>> empty = audit_vault(slot);
  ASSERT_TRUE(empty.has_value());
  std::string json;
  audit_entries_to_json(*empty, json);
  EXPECT_EQ(json, "[]");
}

TEST(PasswordAuditTest, JsonFormKeepsMemberOrder) {
  Record odd = make_record("1", "Abcdefghijk1");
  odd.title = "a \"quoted\"\ntitle";
  std::string json;
  // Record 2's one-byte password and http address give three issues, with no reuse since the
  // passwords differ. The expected text also fixes the member order and the escaping of quotes and
  // newlines in the title.
  audit_entries_to_json(audit_records({odd, make_record("2", "x", "http://h")}), json);
  EXPECT_EQ(json,
            "[{\"title\":\"a \\\"quoted\\\"\\ntitle\",\"username\":\"user 1\",\"password_strength\":\"强\","
            "\"issues\":[]},"
            "{\"title\":\"title 2\",\"username\":\"user 2\",\"password_strength\":\"弱\","
            "\"issues\":[\"密码过短（<8位）\",\"密码字符类型单一\",\"网址未使用 HTTPS\"]}]");
}

}  // namespace
}  // namespace quillock

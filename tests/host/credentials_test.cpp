/*
 * Tests the host's credentials replies: looking up a record by exact id and returning its
 * username, password and current TOTP code as a JSON object with keys in name order. Also covers
 * the error replies for a missing record, a wrong password and an unreadable vault. A fixed clock
 * pins every code to one second. One test compares the host's code with what the desktop command
 * harness shows for the same stored secret.
 */
#include "host/credentials.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/writer.h"
#include "core/totp/totp.h"
#include "host/message_loop.h"
#include "tests/host/test_records.h"
#include "tests/support/command_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_builder.h"

namespace quillock::host {
namespace {

using test_support::make_record;

// RFC 6238's SHA-1 secret ("12345678901234567890" in base32); at this time
// its code is 081804, a leading zero included.
constexpr const char* kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr std::int64_t kRfcTime = 1111111109;

// Builds the reply with a clock fixed at now, so the code depends only on the secret and that
// second.
std::string reply_at(std::span<const Record> records, std::string_view id, std::int64_t now = kRfcTime) {
  return credentials_reply(records, id, FixedClock(now));
}

TEST(CredentialsReply, TheFirstRecordWithTheExactIdAnswers) {
  // The first record's username and password hold a quote, a backslash, a tab, a control byte and
  // UTF-8 text to exercise JSON escaping. Two records share the id dup, and one has an empty id.
  const std::vector<Record> records = {
      make_record("login", "t", "ali\"ce\\\t", "u", kRfcSecret, "p\x01ss \xc3\xa9"),
      make_record("dup", "t", "first", "", std::nullopt, "p1"),
      make_record("dup", "t", "second", "", std::nullopt, "p2"),
      make_record("", "t", "empty-id", "", std::nullopt, ""),
  };
  EXPECT_EQ(reply_at(records, "login"),
            R"({"password":"p\u0001ss é","totp":"081804","type":"credentials","username":"ali\"ce\\\t"})");
  // When ids repeat, the first record in order answers.
  EXPECT_EQ(reply_at(records, "dup"),
            R"({"password":"p1","totp":null,"type":"credentials","username":"first"})");
  // An empty id is a valid key and matches the record stored with an empty id.
  EXPECT_EQ(reply_at(records, ""),
            R"({"password":"","totp":null,"type":"credentials","username":"empty-id"})");

  const std::string not_found = R"({"message":"记录不存在","type":"error"})";
  // Matching is exact, with no case folding, trimming or prefix matching.
  for (const char* id : {"Login", "LOGIN", " login", "login ", "logi", "login2"}) {
    EXPECT_EQ(reply_at(records, id), not_found) << id;
  }
  // An empty list gives the not-found reply, even for an empty id.
  EXPECT_EQ(reply_at({}, ""), not_found);
}

TEST(CredentialsReply, CodeFollowsTheSecretAsTheCoreDecodesItOrIsNull) {
  const std::string rfc_code = R"("081804")";
  // The expected code for secrets that decode to no bytes is computed by generate_totp over an
  // empty key at the same second.
  const std::string empty_key_code = "\"" + generate_totp(std::span<const std::uint8_t>{}, kRfcTime) + "\"";
  // Decoding ignores case, surrounding white space and inner ASCII spaces, stops at the first =,
  // and accepts an otpauth key URI. Input that decodes to fewer than eight bits yields the
  // empty-key code. Characters outside the base32 alphabet give null, as does a URI asking for 8
  // digits.
  const struct {
    const char* name;
    std::optional<std::string> secret;
    std::string totp;
  } cases[] = {
      {"none", std::nullopt, "null"},
      {"upper case", kRfcSecret, rfc_code},
      {"lower case", "gezdgnbvgy3tqojqgezdgnbvgy3tqojq", rfc_code},
      {"white space around", std::string(" \t") + kRfcSecret + "\n", rfc_code},
      {"garbage after =", std::string(kRfcSecret) + "=!! 0189", rfc_code},
      {"empty", "", empty_key_code},
      {"blanks only", "   ", empty_key_code},
      {"one letter", "A", empty_key_code},
      {"starts with =", "=ABC", empty_key_code},
      {"groups of four", "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ", rfc_code},
      {"key URI", std::string("otpauth://totp/Mail:alice?secret=") + kRfcSecret + "&issuer=Mail", rfc_code},
      {"key URI for 8 digits", std::string("otpauth://totp/x?secret=") + kRfcSecret + "&digits=8", "null"},
      {"inner no-break space", "GEZD\u00A0GNBV", "null"},
      {"hyphen", "GEZD-GNBV", "null"},
      {"digit 0", "GEZD0GNB", "null"},
      {"digit 1", "GEZD1GNB", "null"},
      {"digit 8", "GEZ8", "null"},
      {"digit 9", "GEZ9", "null"},
      {"punctuation", "GEZ!", "null"},
  };
  for (const auto& c : cases) {
    // Each case stores its secret in a single record with id r.
    const std::vector<Record> records = {make_record("r", "t", "u", "", c.secret, "p")};
    EXPECT_EQ(reply_at(records, "r"),
              R"({"password":"p","totp":)" + c.totp + R"(,"type":"credentials","username":"u"})")
        << c.name;
  }
}

// The desktop program's code command and the host read a stored secret
// through one routine: the same text gives the same code at the same second,
// or no code in both.
TEST(CredentialsReply, GivesTheCodeTheDesktopProgramShows) {
  test_support::TempDir dir;
  // The harness is built over the temp folder with kRfcTime, the same second the host replies use.
  test_support::CommandHarness desktop(dir.path(), kRfcTime);
  // The stored secrets include plain base32, mixed spacing and case, key URIs with an encoded
  // label and a non-default period, an empty secret and a hyphenated one. Agreement is therefore
  // checked on both accepted and refused text.
  const std::string stored[] = {
      kRfcSecret,
      " gezd gnbv gy3t qojq\tgezd gnbv gy3t qojq\n",
      std::string("otpauth://totp/a%20b:c?secret=") + kRfcSecret,
      std::string("otpauth://totp/a?secret=") + kRfcSecret + "&period=60",
      "",
      "JBSW-Y3DP",
  };
  for (const std::string& secret : stored) {
    const std::vector<Record> records = {make_record("r", "t", "u", "", secret, "p")};
    std::string secret_json;
    json::write_string(secret_json, secret);
    const std::string shown = desktop.call("generate_totp_code", R"({"secret":)" + secret_json + "}");
    // A success from the harness starts with "ok " followed by the code's JSON; anything else
    // counts as no code, which the host reply shows as null.
    const std::string host_totp = shown.starts_with("ok ") ? shown.substr(3) : "null";
    EXPECT_EQ(reply_at(records, "r"),
              R"({"password":"p","totp":)" + host_totp + R"(,"type":"credentials","username":"u"})")
        << secret << " shown as " << shown;
  }
}

TEST(CredentialsReply, CodeChangesWithTheThirtySecondStep) {
  const std::vector<Record> records = {make_record("r", "t", "u", "", kRfcSecret, "p")};
  const std::int64_t step_start = 1111111110;  // a multiple of 30
  // Every second of one 30-second step gives the same code, and the second before the step gives a
  // different one.
  EXPECT_EQ(reply_at(records, "r", step_start), reply_at(records, "r", step_start + 29));
  EXPECT_NE(reply_at(records, "r", step_start - 1), reply_at(records, "r", step_start));
}

TEST(CredentialsRequest, OpensTheVaultBeforeLookingForTheRecord) {
  test_support::TempDir dir;
  const std::string path = dir.file("v.qv");
  VaultData data;
  data.records = {make_record("r1", "t", "alice", "", kRfcSecret, "s3cret")};
  test_support::write_test_vault(path, "pw", data);

  // Builds a get_credentials request from JSON values of any type, so ids, paths and passwords of
  // the wrong type can be tried.
  auto ask = [&](json::Value id, json::Value vault_path, json::Value password) {
    json::Object r;
    r.emplace("type", "get_credentials");
    r.emplace("recordId", std::move(id));
    r.emplace("vaultPath", std::move(vault_path));
    r.emplace("masterPassword", std::move(password));
    return dispatch(r, FixedClock(kRfcTime));
  };
  EXPECT_EQ(ask("r1", path, "pw"),
            R"({"password":"s3cret","totp":"081804","type":"credentials","username":"alice"})");
  // Once the vault is open, a missing id and a null id both give the not-found reply.
  EXPECT_EQ(ask("r2", path, "pw"), R"({"message":"记录不存在","type":"error"})");
  EXPECT_EQ(ask(nullptr, path, "pw"), R"({"message":"记录不存在","type":"error"})");
  // The password is case-sensitive. A number in place of the password gets the same wrong-password
  // reply, and it comes before any lookup of the unknown id.
  EXPECT_EQ(ask("r1", path, "PW"), R"({"message":"密码错误","type":"error"})");
  EXPECT_EQ(ask("nope", path, std::uint64_t{5}), R"({"message":"密码错误","type":"error"})");
  // A non-string vault path ends in the same IO error that a missing file gives.
  EXPECT_EQ(ask("r1", json::Array{}, "pw"),
            R"j({"message":"IO 错误: No such file or directory (os error 2)","type":"error"})j");
}

}  // namespace
}  // namespace quillock::host

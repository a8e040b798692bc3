/*
 * Tests how commands are found by name and how their JSON arguments are read. Each test sends a
 * name and an argument text through the harness, with app_.call for JSON or app_.call_bytes for a
 * bytes payload. It then compares the whole reply string, which takes one of three forms: "ok
 * <json>", "error <text>" or "unknown Command <name> not found". The table test pins which key is
 * reported and the exact detail text, and the last test checks that a rejected argument leaves the
 * clipboard and the config files untouched.
 */
#include <gtest/gtest.h>

#include "tests/support/command_harness.h"

namespace quillock::test_support {
namespace {

// One row of the table-driven argument test: the command name, the raw JSON argument text, and the
// exact reply expected.
struct Case {
  const char* name;
  const char* args;
  const char* reply;
};

// Members are built in declaration order, so dir_ exists before app_ is built from its path;
// swapping the two would hand the harness a path from an unbuilt TempDir.
class CommandArgsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  CommandHarness app_{dir_.path()};
};

// Names are matched exactly. A different case, a trailing space or newline, a prefix or a suffix
// all miss, and the reply echoes the name byte for byte, even when it is empty.
TEST_F(CommandArgsTest, UnknownNamesAreDeclinedWithTheNameAsSent) {
  for (const char* name :
       {"Get_Records", "get", "get_records ", "", "get_records\n", "supports_autostartX"}) {
    // The expected reply is built from the same name, so a trailing newline shows up in both. The
    // streamed quotes make blank or whitespace names visible in a failure message.
    EXPECT_EQ(app_.call(name), std::string("unknown Command ") + name + " not found") << '"' << name << '"';
  }
}

// Pins the size of the command table at exactly 30 names, each 10 to 21 characters long, so adding
// or removing a command means updating this count.
TEST_F(CommandArgsTest, KnowsThirtyNames) {
  auto names = command_names();
  ASSERT_EQ(names.size(), 30u);
  for (std::string_view name : names) {
    EXPECT_GE(name.size(), 10u) << name;
    EXPECT_LE(name.size(), 21u) << name;
  }
}

// Each row fixes both the key that is reported and the detail text. For example,
// 18446744073709551616 is 2^64 and does not fit an integer, so it is read as the float
// 1.8446744073709552e19 and reported as a type error, not an out-of-range value. Errors anywhere
// inside config name only the top-level key `config`. A config given as an array is read by
// position, and one longer than the struct allows fails on its length. The TOTP row with escapes
// gets past argument reading and fails in the one-time code module instead.
TEST_F(CommandArgsTest, ArgumentErrorsNameKeyCommandAndDetail) {
  const Case cases[] = {
      {"open_vault", "{}",
       "error invalid args `path` for command `open_vault`: command open_vault missing required key path"},
      {"open_vault", R"({"path":"/x"})",
       "error invalid args `masterPassword` for command `open_vault`: command open_vault missing required "
       "key "
       "masterPassword"},
      // Keys are case-sensitive.
      {"open_vault", R"({"Path":"/x","masterPassword":"p"})",
       "error invalid args `path` for command `open_vault`: command open_vault missing required key path"},
      // The first argument in reading order is reported.
      {"update_record", "{}",
       "error invalid args `id` for command `update_record`: command update_record missing required key id"},
      {"create_vault", R"({"path":"/nonexistent/v","masterPassword":"pw","emergencyPassword":5})",
       "error invalid args `emergencyPassword` for command `create_vault`: invalid type: integer `5`, "
       "expected a string"},
      {"copy_to_clipboard", R"({"text":"t","clearSeconds":-1})",
       "error invalid args `clearSeconds` for command `copy_to_clipboard`: invalid value: integer `-1`, "
       "expected u64"},
      {"copy_to_clipboard", R"({"text":"t","clearSeconds":1.5})",
       "error invalid args `clearSeconds` for command `copy_to_clipboard`: invalid type: floating point "
       "`1.5`, "
       "expected u64"},
      {"copy_to_clipboard", R"({"text":"t","clearSeconds":18446744073709551616})",
       "error invalid args `clearSeconds` for command `copy_to_clipboard`: invalid type: floating point "
       "`1.8446744073709552e19`, expected u64"},
      {"copy_to_clipboard", R"({"text":"t","clearSeconds":"30"})",
       "error invalid args `clearSeconds` for command `copy_to_clipboard`: invalid type: string \"30\", "
       "expected u64"},
      {"generate_password", R"({"length":"20"})",
       "error invalid args `length` for command `generate_password`: invalid type: string \"20\", expected "
       "usize"},
      {"generate_password", R"({"length":20.0})",
       "error invalid args `length` for command `generate_password`: invalid type: floating point `20.0`, "
       "expected usize"},
      {"generate_password", R"({"useUpper":1})",
       "error invalid args `useUpper` for command `generate_password`: invalid type: integer `1`, "
       "expected a boolean"},
      // The flags are read in order: useLower before useSymbols.
      {"generate_password", R"({"useSymbols":"x","useLower":[]})",
       "error invalid args `useLower` for command `generate_password`: invalid type: sequence, "
       "expected a boolean"},
      {"delete_record", R"({"id":null})",
       "error invalid args `id` for command `delete_record`: invalid type: null, expected a string"},
      {"search_records", R"({"query":{"a":1}})",
       "error invalid args `query` for command `search_records`: invalid type: map, expected a string"},
      {"generate_totp_code", R"({"secret":"a\"b\\c\n"})", "error TOTP 密钥无效"},
      {"generate_totp_code", R"({"secret":true})",
       "error invalid args `secret` for command `generate_totp_code`: invalid type: boolean `true`, "
       "expected a string"},
      {"add_record", R"({"record":null})",
       "error invalid args `record` for command `add_record`: invalid type: null, expected struct Record"},
      {"save_config", "{}",
       "error invalid args `config` for command `save_config`: command save_config missing required key "
       "config"},
      {"save_config", R"({"config":"x"})",
       "error invalid args `config` for command `save_config`: invalid type: string \"x\", expected struct "
       "AppConfig"},
      {"save_config", R"({"config":{"general":5}})",
       "error invalid args `config` for command `save_config`: invalid type: integer `5`, expected struct "
       "GeneralConfig"},
      {"save_config", R"({"config":{"general":{"clipboard_clear_seconds":"30"}}})",
       "error invalid args `config` for command `save_config`: invalid type: string \"30\", expected u64"},
      {"save_config", R"({"config":{"general":{"lock_timeout_minutes":-5}}})",
       "error invalid args `config` for command `save_config`: invalid value: integer `-5`, expected u64"},
      {"save_config", R"({"config":{"general":{"auto_start":"yes"}}})",
       "error invalid args `config` for command `save_config`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"save_config", R"({"config":{"general":{"theme":null}}})",
       "error invalid args `config` for command `save_config`: invalid type: null, expected a string"},
      {"save_config", R"({"config":{"general":[1,2,"t",true,true,"","",8]}})",
       "error invalid args `config` for command `save_config`: invalid length 8, expected fewer elements in "
       "array"},
      {"save_config", R"({"config":[{},{}]})",
       "error invalid args `config` for command `save_config`: invalid length 2, expected fewer elements in "
       "array"},
      // A body that is not an object has no keys.
      {"open_vault", R"(["/x","pw"])",
       "error invalid args `path` for command `open_vault`: command open_vault missing required key path"},
      {"delete_record", R"("id")",
       "error invalid args `id` for command `delete_record`: command delete_record missing required key id"},
      // Unrelated keys are ignored.
      {"is_unlocked", R"({"path":1,"x":[null]})", "ok false"},
      {"copy_to_clipboard", R"({"text":"t","clearSeconds":null})", "ok null"},
      {"unlock_vault", R"({"masterPassword":"anything"})", "ok null"},
      {"unlock_vault", "{}",
       "error invalid args `masterPassword` for command `unlock_vault`: command unlock_vault missing "
       "required "
       "key masterPassword"},
  };
  // The name and the argument text are streamed on failure, so the failing row can be identified
  // among the many with the same command.
  for (const Case& c : cases) {
    EXPECT_EQ(app_.call(c.name, c.args), c.reply) << c.name << ' ' << c.args;
  }
}

// An array body has no keys, so the positional 20 and false are not applied and every optional
// argument keeps its default. The reply is "ok " plus a quoted string: 4 + 20 + 1 = 25 bytes for
// the default length of 20.
TEST_F(CommandArgsTest, ArrayBodyLeavesOptionalArgumentsAtTheirDefaults) {
  std::string reply = app_.call("generate_password", "[20, false]");
  ASSERT_EQ(reply.substr(0, 4), "ok \"") << reply;
  EXPECT_EQ(reply.size(), 4u + 20 + 1) << reply;  // 20 characters, the default length
}

// A bytes payload has no keys, so each keyed read fails with a message naming the first key read.
// This applies even to an optional key such as length.
TEST_F(CommandArgsTest, BytesBodyFailsEveryKeyedRead) {
  EXPECT_EQ(
      app_.call_bytes("open_vault"),
      "error invalid args `path` for command `open_vault`: command open_vault expected a value for key path "
      "but the IPC call used a bytes payload");
  // Optional arguments are keyed reads too.
  EXPECT_EQ(
      app_.call_bytes("generate_password"),
      "error invalid args `length` for command `generate_password`: command generate_password expected a "
      "value for key length but the IPC call used a bytes payload");
  // is_unlocked reads no key, so a bytes payload still succeeds. An unknown name is rejected
  // before any argument is read.
  EXPECT_EQ(app_.call_bytes("is_unlocked"), "ok false");
  EXPECT_EQ(app_.call_bytes("nope"), "unknown Command nope not found");
}

// A rejected argument must fail before the command acts: the clipboard stays empty and its status
// shows nothing copied. Only the first five characters of the reply are compared, so a change in
// the detail text does not break this test.
TEST_F(CommandArgsTest, RejectedArgumentsTouchNoState) {
  EXPECT_EQ(app_.call("copy_to_clipboard", R"({"text":"secret","clearSeconds":-1})").substr(0, 5), "error");
  EXPECT_EQ(app_.clipboard().text(), "");
  EXPECT_EQ(app_.call("get_clipboard_status"),
            R"(ok {"has_copied":false,"remaining_seconds":0,"copied_preview":""})");
  EXPECT_EQ(app_.call("save_config", R"({"config":{"general":{"theme":1}}})").substr(0, 5), "error");
  // A bad theme type must not leave a config file behind: a partial save would create it at this
  // path.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "com.nelka.quillock" / "config.json"));
}

}  // namespace
}  // namespace quillock::test_support

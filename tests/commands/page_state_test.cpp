/*
 * Tests the page state a lock can carry. lock_vault or close_vault with a pageState object seals
 * it into held bytes tied to the canonical vault file, and take_page_state hands it back once
 * after that vault is unlocked again. The two vaults are created once per suite in a shared
 * directory, while each test gets its own config directory and harness. The tests check that the
 * sealed bytes and the files on disk hide the draft texts, and that opening another vault,
 * creating or switching drops the state. They also check that a second lock keeps what the first
 * sealed, that a different vault copied to the same path gets nothing, and that a state which is
 * not an object is not kept. The last test checks that compact_json_bound is never below the
 * length of the compact text.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/state/held_page_state.h"
#include "tests/support/command_harness.h"

namespace quillock::test_support {
namespace {

// The page's state at a lock: its view and the editor's record with an
// unsaved edit. The texts are what must not be readable while locked.
constexpr char kDraftNote[] = "半成品笔记 draft-note-7Q2";
constexpr char kDraftPassword[] = "Ωmega-unsaved-Pw!9";
// The state mixes non-ASCII text, a newline, quotes, a backslash, a control character, nulls, a
// large integer, a negative and a fraction, so one round trip through sealing and compact writing
// covers each JSON kind and escape.
const std::string kPageState = std::string(R"({"view":"records","editing":{"id":"r1","title":"网银",)") +
                               R"("username":"me","password":")" + kDraftPassword + R"(","url":"",)" +
                               R"("notes":")" + kDraftNote +
                               R"(\n\"quoted\" \\ \u0001","totp_secret":null,)" +
                               R"("folder":"默认","attachment_path":null,"created_at":1700000000123,)" +
                               R"("updated_at":-1,"ratio":0.25}})";

// Reads a whole file as raw bytes. Used to compare the vault file before and after a lock, and to
// scan the config files for the draft text.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when text appears as one contiguous byte run anywhere in bytes. Used to show the sealed
// bytes carry no plaintext from the state.
bool contains(std::span<const std::uint8_t> bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Builds the arguments by plain concatenation with no escaping, so paths and passwords passed here
// must contain no quote or backslash.
std::string open_args(const std::string& path, const std::string& password) {
  return R"({"path":")" + path + R"(","masterPassword":")" + password + R"("})";
}

// page_state is inserted raw, so it must already be JSON text; "{}" and an object are passed this
// way.
std::string lock_args(const std::string& page_state) { return R"({"pageState":)" + page_state + "}"; }

// The page state as take_page_state gives it back: the compact text of what
// was sent, members in key order.
std::string given_back(const std::string& page_state) {
  // The parse result is dereferenced unchecked, so only valid JSON may be passed. The reply is
  // compared whole, so any change in number or escape formatting shows up as a mismatch.
  return "ok " + json::to_compact(*json::parse(page_state));
}

// Two vaults, "a" with an emergency password, and "b". Each costs a key
// derivation or two, so they are made once for the suite.
class PageStateTest : public ::testing::Test {
 protected:
  // Runs once before all tests. The vaults are created by a throwaway harness whose config lives
  // under the shared directory, so each test's own config directory starts empty.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    CommandHarness app(dir_->path() / "config");
    ASSERT_EQ(app.call("create_vault",
                       R"({"path":")" + a() + R"(","masterPassword":"a pw","emergencyPassword":"a em"})"),
              "ok null");
    ASSERT_EQ(app.call("create_vault", R"({"path":")" + b() + R"(","masterPassword":"b pw"})"), "ok null");
  }
  // dir_ lives on the heap so that it outlives every test. It is deleted, with its vaults, once
  // after the last test.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string a() { return dir_->file("a.qldb"); }
  static std::string b() { return dir_->file("b.qldb"); }

  // Opens vault a and locks it with the page state.
  void lock_a_with_draft() {
    // A fatal assertion here ends only this helper, not the calling test, which then goes on with
    // whatever state was reached.
    ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
    ASSERT_EQ(app_.call("lock_vault", lock_args(kPageState)), "ok null");
  }
  // Takes the page-state mutex before reading held; the sealed-bytes test takes the same lock
  // while it inspects the state.
  bool holds() {
    std::lock_guard lock(app_.state().page_state.mutex);
    return app_.state().page_state.held.has_value();
  }

  // Shared by all tests and set in SetUpTestSuite. config_dir_ and app_ are per test, and they are
  // declared in that order so the path exists when the harness is built.
  static TempDir* dir_;
  TempDir config_dir_;
  CommandHarness app_{config_dir_.path()};
};
TempDir* PageStateTest::dir_ = nullptr;

// Both lock_vault and close_vault keep the state. After reopening the same vault, the first take
// returns it and the second returns null.
TEST_F(PageStateTest, AnUnlockOfTheSameVaultGivesTheStateBackOnce) {
  for (const char* lock : {"lock_vault", "close_vault"}) {
    ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
    ASSERT_EQ(app_.call(lock, lock_args(kPageState)), "ok null");
    EXPECT_EQ(app_.call("is_unlocked"), "ok false");
    ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
    EXPECT_EQ(app_.call("take_page_state"), given_back(kPageState)) << lock;
    EXPECT_EQ(app_.call("take_page_state"), "ok null") << lock;
  }
  // The emergency password opens the same file, and so the same state.
  lock_a_with_draft();
  ASSERT_EQ(app_.call("unlock_with_emergency", R"({"path":")" + a() + R"(","emergencyPassword":"a em"})"),
            "ok null");
  EXPECT_EQ(app_.call("take_page_state"), given_back(kPageState));

  // So does a path through a link to it.
  const std::string link = config_dir_.file("link.qldb");
  // The held file is kept in canonical form, as the next test checks, so a path through this link
  // leads to the same file as a(). The link lives in the per-test config directory.
  std::filesystem::create_symlink(a(), link);
  lock_a_with_draft();
  ASSERT_EQ(app_.call("open_vault", open_args(link, "a pw")), "ok null");
  EXPECT_EQ(app_.call("take_page_state"), given_back(kPageState));
}

// Besides the full texts, a substring and the bare key "view" are searched, so a partial leak is
// caught as well.
TEST_F(PageStateTest, WhileLockedOnlySealedBytesAndTheFileAreHeld) {
  const std::string file_before = read_all(a());
  lock_a_with_draft();
  {
    std::lock_guard lock(app_.state().page_state.mutex);
    const auto& held = app_.state().page_state.held;
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->vault_file, std::filesystem::canonical(a()).string());
    // Nonce, ciphertext, tag and MAC around a text of the state's size.
    EXPECT_GE(held->sealed.size(), json::to_compact(*json::parse(kPageState)).size() + 60);
    for (std::string_view text :
         {std::string_view(kDraftNote), std::string_view(kDraftPassword), std::string_view("draft-note"),
          std::string_view("网银"), std::string_view("\"view\"")}) {
      EXPECT_FALSE(contains(held->sealed, text)) << text;
    }
  }
  // Locked, nothing is given out and the state stays for the unlock.
  EXPECT_EQ(app_.call("take_page_state"), "error 保险库已锁定");
  EXPECT_TRUE(holds());
  // The lock wrote nothing: the vault file is as it was, and no file holds
  // the draft.
  EXPECT_EQ(read_all(a()), file_before);
  // Every file under the config directory is scanned, so any file a lock might write there is
  // checked for the draft.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(config_dir_.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_all(entry.path()).find("draft-note"), std::string::npos) << entry.path();
    }
  }
  ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
  EXPECT_EQ(app_.call("take_page_state"), given_back(kPageState));
}

// Each case locks a with the draft and then does something that must drop it. The closing
// lock_vault leaves a locked with nothing held, ready for the next case.
TEST_F(PageStateTest, AnotherVaultASwitchOrANewVaultDiscardsIt) {
  const std::string fresh = config_dir_.file("fresh.qldb");
  const struct {
    const char* what;
    std::function<void()> between;
  } cases[] = {
      {"open another vault", [&] { ASSERT_EQ(app_.call("open_vault", open_args(b(), "b pw")), "ok null"); }},
      {"a failed open, then another vault",
       [&] {
         // A wrong password does not discard the state; it survives until another vault opens
         // successfully.
         ASSERT_EQ(app_.call("open_vault", open_args(a(), "wrong")), "error 密码错误");
         ASSERT_TRUE(holds());
         ASSERT_EQ(app_.call("open_vault", open_args(b(), "b pw")), "ok null");
       }},
      {"create a vault",
       [&] {
         std::filesystem::remove(fresh);
         ASSERT_EQ(app_.call("create_vault", R"({"path":")" + fresh + R"(","masterPassword":"f pw"})"),
                   "ok null");
       }},
      {"unlock, then switch to the same vault",
       [&] {
         // Reopening a keeps the state untaken; switch_vault then drops it even though the target
         // is the same vault.
         ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
         ASSERT_EQ(app_.call("switch_vault", open_args(a(), "a pw")), "ok null");
       }},
      {"unlock, then a lock without a page state",
       [&] {
         // A lock without a page state, after an unlock, leaves nothing held, so the earlier state
         // is lost.
         ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
         ASSERT_EQ(app_.call("lock_vault"), "ok null");
       }},
  };
  for (const auto& c : cases) {
    lock_a_with_draft();
    c.between();
    EXPECT_FALSE(holds()) << c.what;
    // Back in the vault the state came from, there is nothing to take.
    ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
    EXPECT_EQ(app_.call("take_page_state"), "ok null") << c.what;
    ASSERT_EQ(app_.call("lock_vault"), "ok null");
  }
}

// While already locked, further lock or close calls, with or without a different state, answer ok
// and leave the first sealed state. That state is given back exactly once after reopening.
TEST_F(PageStateTest, ALockWhileLockedKeepsWhatTheFirstSealed) {
  const std::string other = lock_args(R"({"view":"audit","editing":null})");
  const struct {
    const char* what;
    std::vector<std::pair<const char*, std::string>> locks;
  } cases[] = {
      {"lock_vault without a state", {{"lock_vault", "{}"}}},
      {"lock_vault with another state", {{"lock_vault", other}}},
      {"close_vault", {{"close_vault", "{}"}}},
      {"close_vault with another state", {{"close_vault", other}}},
      {"several of them",
       {{"lock_vault", other}, {"close_vault", "{}"}, {"lock_vault", R"({"pageState":null})"}}},
  };
  for (const auto& c : cases) {
    lock_a_with_draft();
    for (const auto& [command, args] : c.locks) {
      EXPECT_EQ(app_.call(command, args), "ok null") << c.what;
      EXPECT_EQ(app_.call("is_unlocked"), "ok false") << c.what;
    }
    ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
    EXPECT_EQ(app_.call("take_page_state"), given_back(kPageState)) << c.what;
    EXPECT_EQ(app_.call("take_page_state"), "ok null") << c.what;
    ASSERT_EQ(app_.call("lock_vault"), "ok null");
  }
}

// A copy of a sits at its own path and is locked with the state, then overwritten by b. Opening it
// with b's password succeeds but yields nothing and drops the held state, so a matching path alone
// is not enough.
TEST_F(PageStateTest, AnotherVaultAtTheSamePathDoesNotOpenIt) {
  TempDir dir;
  const std::string path = dir.file("v.qldb");
  std::filesystem::copy_file(a(), path);
  ASSERT_EQ(app_.call("open_vault", open_args(path, "a pw")), "ok null");
  ASSERT_EQ(app_.call("lock_vault", lock_args(kPageState)), "ok null");
  // While locked, the file is replaced by another vault with other keys.
  std::filesystem::copy_file(b(), path, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(app_.call("open_vault", open_args(path, "b pw")), "ok null");
  EXPECT_EQ(app_.call("take_page_state"), "ok null");
  EXPECT_FALSE(holds());
}

// A lock answers ok and locks for each of these arguments: an absent, null, string or array
// pageState. It holds nothing in every case.
TEST_F(PageStateTest, ALockAlwaysLocksAndKeepsOnlyAnObject) {
  for (const char* args :
       {"{}", R"({"pageState":null})", R"({"pageState":"records"})", R"({"pageState":[1]})"}) {
    ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
    EXPECT_EQ(app_.call("lock_vault", args), "ok null") << args;
    EXPECT_EQ(app_.call("is_unlocked"), "ok false") << args;
    EXPECT_FALSE(holds()) << args;
  }
  // Unlike the keyed reads in other commands, a bytes payload does not make lock_vault fail.
  EXPECT_EQ(app_.call_bytes("lock_vault"), "ok null");
  // With no vault open there is nothing to seal under.
  EXPECT_EQ(app_.call("lock_vault", lock_args(kPageState)), "ok null");
  EXPECT_FALSE(holds());
  // An empty object is a state too.
  ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
  ASSERT_EQ(app_.call("lock_vault", lock_args("{}")), "ok null");
  ASSERT_EQ(app_.call("open_vault", open_args(a(), "a pw")), "ok null");
  EXPECT_EQ(app_.call("take_page_state"), "ok {}");
}

// compact_json_bound must be at least the compact text's length for each value. The values cover
// the int64 minimum, the uint64 maximum, exponents, escaped control characters, a four-byte emoji,
// nested empty containers and escaped keys.
TEST(CompactJsonBoundTest, CoversTheWrittenText) {
  for (const char* text : {"null", "true", "false", "0", "-9223372036854775808", "18446744073709551615",
                           "1e300", "-2.5e-7", "0.1", R"("")", R"("\u0000\u001f\"\\ 密码 😀")", "[]", "{}",
                           R"([[],{},[null,[true]]])", R"({"\u0001k\"":{"":[1,-1,1.5,"x"]},"b":"\n\t"})"}) {
    const auto value = json::parse(text);
    ASSERT_TRUE(value) << text;
    EXPECT_GE(detail::compact_json_bound(*value), json::to_compact(*value).size()) << text;
  }
}

}  // namespace
}  // namespace quillock::test_support

/*
 * Tests read_vault_bytes, which turns a whole vault file into its header, the unwrapped data keys
 * and the decrypted vault data. Each test builds a file with VaultBuilder, changes one piece, and
 * checks the exact error message, so the order of the reading steps is pinned down. That order is
 * the overall size check, then the header line ending in "}\n", the header JSON, the magic and
 * base64 members, the Argon2 derivation, the unwrapping of the data keys, and finally the body's
 * MAC, AES-GCM and JSON. A table of broken files drives most cases; the other tests cover header
 * layout, passwords, salts and the emergency holder.
 */
#include "core/vault/vault_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/support/vault_builder.h"

namespace quillock {
namespace {

using test_support::bytes_of;
using test_support::kPassword;
using test_support::message_of;
using test_support::VaultBuilder;

// Messages are compared whole. kCorrupt stands for layout, encoding, MAC and body JSON failures.
// kAeadFailed appears only when the MAC matches but the AES-GCM tag does not.
constexpr std::string_view kCorrupt = "保险库文件损坏";
constexpr std::string_view kWrongPassword = "密码错误";
constexpr std::string_view kAeadFailed = "加密错误: AES-GCM: aead::Error";

// The callback runs the real derive_key on whatever salt the header holds, so each case goes
// through Argon2. It takes only the salt, so the header's own Argon2 numbers never reach the
// derivation.
Result<OpenedVaultFile> read(std::vector<std::uint8_t> file, std::string_view password = kPassword,
                             KeyHolder holder = KeyHolder::kMaster) {
  return read_vault_bytes(
      file, holder, [password](std::span<const std::uint8_t> salt) { return derive_key(password, salt); });
}

// The untouched builder output must open with the builder's own keys, header and two folders;
// every broken case below starts from this file.
TEST(VaultFileTest, ReadsWhatTheBuilderWrites) {
  VaultBuilder b;
  auto opened = read(b.bytes());
  ASSERT_TRUE(opened) << message_of(opened);
  EXPECT_EQ(opened->data.folders, (std::vector<std::string>{"默认", "工作"}));
  EXPECT_TRUE(opened->data.records.empty());
  EXPECT_EQ(opened->keys.enc_key, b.keys().enc_key);
  EXPECT_EQ(opened->keys.mac_key, b.keys().mac_key);
  EXPECT_EQ(opened->header, b.header);
}

// One fixture per failure of the reading steps, each breaking one piece.
struct BrokenFile {
  const char* name;
  // Called on a fresh builder before bytes() assembles the file, so each change is seen in the
  // file that is read.
  std::function<void(VaultBuilder&)> mutate;
  std::string_view message;
};

// Random bytes of a chosen length: well-formed base64 of the wrong size, or ciphertext that cannot
// authenticate.
std::vector<std::uint8_t> random_blob(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  cipher::random_bytes(v);
  return v;
}

// Where an entry breaks two pieces, its message shows which check runs first. The wrapped-key
// entries show that below 44 bytes the key is corrupt, while from 44 bytes up a key that fails to
// decrypt reads as a wrong password.
const BrokenFile kBrokenFiles[] = {
    {"no header end",
     [](VaultBuilder& b) {
       // With a tab after the header, no "}\n" ends the header line; each reseal draws a fresh
       // nonce, so the loop ends once the body happens to hold no "}\n".
       b.separator = "\t";
       // The search runs on into the body: reseal until it holds no "}\n".
       while (find_header_end(b.body)) b.set_plaintext(R"({"records":[],"folders":[]})");
     },
     kCorrupt},
    {"magic in other letter case", [](VaultBuilder& b) { b.header.magic = "qldb-v1"; }, kCorrupt},
    {"magic with a space added", [](VaultBuilder& b) { b.header.magic = "QLDB-V1 "; }, kCorrupt},
    {"magic of version 2", [](VaultBuilder& b) { b.header.magic = "QLDB-V2"; }, kCorrupt},
    {"salt without padding", [](VaultBuilder& b) { b.header.salt.resize(b.header.salt.size() - 2); },
     kCorrupt},
    {"salt with a line break", [](VaultBuilder& b) { b.header.salt.insert(4, "\n"); }, kCorrupt},
    {"salt with a space", [](VaultBuilder& b) { b.header.salt.insert(4, " "); }, kCorrupt},
    {"salt with left-over bits", [](VaultBuilder& b) { b.header.salt[21] = 'B'; }, kCorrupt},
    {"salt in the URL-safe alphabet",
     [](VaultBuilder& b) { b.header.salt = "-_-_" + b.header.salt.substr(4); }, kCorrupt},
    {"salt of 7 bytes", [](VaultBuilder& b) { b.header.salt = base64_encode(random_blob(7)); },
     "加密错误: Argon2: salt is too short"},
    // The derivation comes before the wrapped key is decoded.
    {"salt of 7 bytes and a wrapped key that is not base64",
     [](VaultBuilder& b) {
       b.header.salt = base64_encode(random_blob(7));
       b.header.master_wrapped_key = "!";
     },
     "加密错误: Argon2: salt is too short"},
    {"wrapped key without padding", [](VaultBuilder& b) { b.header.master_wrapped_key.pop_back(); },
     kCorrupt},
    {"wrapped key of 43 bytes",
     [](VaultBuilder& b) { b.header.master_wrapped_key = base64_encode(random_blob(43)); }, kCorrupt},
    {"wrapped key of 44 bytes",
     [](VaultBuilder& b) { b.header.master_wrapped_key = base64_encode(random_blob(44)); }, kWrongPassword},
    {"wrapped key of 91 bytes",
     [](VaultBuilder& b) { b.header.master_wrapped_key = base64_encode(random_blob(91)); }, kWrongPassword},
    {"wrapped key whose plaintext is 32 bytes",
     [](VaultBuilder& b) {
       // The key decrypts under the right KEK, so the password was right; its 32-byte plaintext
       // does not hold both data keys, so the file is corrupt rather than the password wrong.
       b.header.master_wrapped_key = base64_encode(VaultBuilder::gcm_blob(random_blob(32), b.kek()));
     },
     kCorrupt},
    // The key check comes before the body is looked at.
    {"wrong key and a broken body",
     [](VaultBuilder& b) {
       b.header.master_wrapped_key = base64_encode(random_blob(92));
       // A 10-byte body is hopeless, yet the key's error wins.
       b.body.resize(10);
     },
     kWrongPassword},
    {"body of 43 bytes", [](VaultBuilder& b) { b.set_body_with_mac(random_blob(43 - kMacSize)); }, kCorrupt},
    {"body of 44 bytes with its MAC",
     [](VaultBuilder& b) { b.set_body_with_mac(random_blob(44 - kMacSize)); }, kAeadFailed},
    {"body of 59 bytes with its MAC",
     [](VaultBuilder& b) { b.set_body_with_mac(random_blob(59 - kMacSize)); }, kAeadFailed},
    {"body of 60 bytes with its MAC",
     [](VaultBuilder& b) { b.set_body_with_mac(random_blob(60 - kMacSize)); }, kAeadFailed},
    {"body with a byte added", [](VaultBuilder& b) { b.body.push_back(0); }, kCorrupt},
    {"body with its last byte removed", [](VaultBuilder& b) { b.body.pop_back(); }, kCorrupt},
    {"body that is not JSON", [](VaultBuilder& b) { b.set_plaintext("not json"); }, kCorrupt},
    {"body with a record missing its id",
     [](VaultBuilder& b) {
       // A body whose JSON does not fit the record shape, or repeats a member, gives kCorrupt,
       // unlike header JSON errors, which are reported as serialization errors with their place.
       b.set_plaintext(R"({"records":[{"title":"","username":"","password":"","url":"","notes":"",)"
                       R"("folder":"","created_at":1,"updated_at":1}],"folders":[]})");
     },
     kCorrupt},
    {"body with a repeated member",
     [](VaultBuilder& b) { b.set_plaintext(R"({"records":[],"records":[],"folders":[]})"); }, kCorrupt},
};

TEST(VaultFileTest, EachBrokenPieceGivesItsError) {
  // A new builder for each case keeps one case's changes out of the next; the name is printed when
  // a case fails.
  for (const BrokenFile& c : kBrokenFiles) {
    VaultBuilder b;
    c.mutate(b);
    EXPECT_EQ(message_of(read(b.bytes())), c.message) << c.name;
  }
}

// The MAC covers the nonce, the ciphertext and the tag, and the last offset hits the MAC itself.
// Each flip of the top bit must therefore fail on the MAC as kCorrupt and never reach AES-GCM.
TEST(VaultFileTest, AnyFlippedBodyByteIsCorrupt) {
  VaultBuilder b;
  const auto good = b.bytes();
  // The body is the tail of the file, so it starts at the file size minus the body size.
  const std::size_t body_start = good.size() - b.body.size();
  // One byte in each region: nonce, ciphertext, GCM tag, MAC.
  for (std::size_t at : {body_start, body_start + 12, good.size() - 40, good.size() - 1}) {
    auto file = good;
    file[at] ^= 0x80;
    EXPECT_EQ(message_of(read(file)), kCorrupt) << "offset " << at;
  }
}

TEST(VaultFileTest, SizeIsCheckedBeforeAnythingElse) {
  VaultBuilder b;
  auto file = b.bytes();
  // Whatever the minimum size is, a truncated 99-byte file falls below it.
  file.resize(99);
  EXPECT_EQ(message_of(read(file)), kCorrupt);
  // 99 bytes of a perfectly formed header line still count as too short.
  auto header_only = bytes_of(R"(["QLDB-V1",1,"AAAAAAAAAAA=",1,1,1,1,null,null,"AAAAAAAAAAA="])");
  // Padding with spaces to 98 bytes and adding a line feed gives exactly 99 bytes, one short of
  // 100.
  header_only.resize(98, ' ');
  header_only.push_back('\n');
  ASSERT_EQ(header_only.size(), 99u);
  EXPECT_EQ(message_of(read(header_only)), kCorrupt);
}

// The header ends only at "}\n", so a "}\r\n" separator does not end it.
TEST(VaultFileTest, CrlfHeaderLineIsNotFound) {
  VaultBuilder b;
  b.separator = "\r\n";
  // The search runs on into the body; reseal until the body holds no "}\n",
  // and no line feed before the "}\n" put in below, so the line number holds.
  auto first_five_hold_a_line_feed = [&] {
    return std::find(b.body.begin(), b.body.begin() + 5, '\n') != b.body.begin() + 5;
  };
  while (find_header_end(b.body) || first_five_hold_a_line_feed())
    b.set_plaintext(R"({"records":[],"folders":[]})");
  EXPECT_EQ(message_of(read(b.bytes())), kCorrupt);
  // When a "}\n" does follow somewhere in the body, the header text runs to
  // it and does not read.
  b.body.insert(b.body.begin() + 5, {'}', '\n'});
  auto r = read(b.bytes());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::kSerialization);
  EXPECT_TRUE(error_message(r.error()).starts_with("序列化错误: trailing characters at line 2 column"))
      << error_message(r.error());
}

TEST(VaultFileTest, HeaderSpreadOverLinesReads) {
  VaultBuilder b;
  std::string text = header_to_json(b.header);
  // Whitespace (line feeds included) between tokens; only "}\n" ends it.
  std::string spread;
  // Base64 values and the magic contain no ',', ':' or '{', so breaks after those characters fall
  // only between tokens.
  for (char c : text) {
    spread += c;
    if (c == ',' || c == ':' || c == '{') spread += "\n  ";
  }
  b.header_text = spread;
  auto opened = read(b.bytes());
  ASSERT_TRUE(opened) << message_of(opened);
  EXPECT_EQ(opened->header, b.header);
}

// Reading does not check these members; saving keeps them as found.
TEST(VaultFileTest, UnusedHeaderMembersAreNotChecked) {
  VaultBuilder b;
  b.header.version = 7;
  b.header.argon2_time = 99;
  b.header.argon2_memory = 1;
  b.header.argon2_parallelism = 8;
  b.header.created_at = -5;
  EXPECT_TRUE(read(b.bytes()));
}

// A trailing space or an empty password is not refused early; both fail only when the data keys
// are unwrapped.
TEST(VaultFileTest, WrongAndEmptyPasswordsGiveWrongPassword) {
  VaultBuilder b;
  EXPECT_EQ(message_of(read(b.bytes(), "correct horse ")), kWrongPassword);
  EXPECT_EQ(message_of(read(b.bytes(), "")), kWrongPassword);
}

TEST(VaultFileTest, SaltOfEightBytesIsAccepted) {
  VaultBuilder b;
  const auto salt = random_blob(8);
  b.header.salt = base64_encode(salt);
  // The KEK depends on the salt, so the data keys must be wrapped again under the key derived from
  // the new 8-byte salt.
  b.header.master_wrapped_key = base64_encode(b.wrap(kek_of(*derive_key(kPassword, salt))));
  auto opened = read(b.bytes());
  EXPECT_TRUE(opened) << message_of(opened);
}

// Either emergency member alone counts as no emergency password.
TEST(VaultFileTest, EmergencyHolder) {
  VaultBuilder b;
  // Without both emergency members the vault has no emergency password, and
  // says so before any derivation.
  EXPECT_EQ(message_of(read(b.bytes(), "x", KeyHolder::kEmergency)), "此保险库未设置紧急密码");
  b.header.emergency_salt = b.header.salt;
  EXPECT_EQ(message_of(read(b.bytes(), "x", KeyHolder::kEmergency)), "此保险库未设置紧急密码");
  b.header.emergency_salt.reset();
  b.header.emergency_wrapped_key = b.header.master_wrapped_key;
  EXPECT_EQ(message_of(read(b.bytes(), "x", KeyHolder::kEmergency)), "此保险库未设置紧急密码");

  // Both decoded before the derivation: a bad wrapped key beats a short salt.
  b.header.emergency_salt = base64_encode(random_blob(7));
  b.header.emergency_wrapped_key = "AAA";
  EXPECT_EQ(message_of(read(b.bytes(), "x", KeyHolder::kEmergency)), kCorrupt);

  // The emergency members copy the master pair and the master key is replaced by random bytes, so
  // kPassword opens only through the emergency holder. Each holder therefore reads only its own
  // salt and wrapped key.
  b.header.emergency_salt = b.header.salt;
  b.header.emergency_wrapped_key = b.header.master_wrapped_key;
  b.header.master_wrapped_key = base64_encode(random_blob(92));
  EXPECT_TRUE(read(b.bytes(), kPassword, KeyHolder::kEmergency));
  EXPECT_EQ(message_of(read(b.bytes(), kPassword, KeyHolder::kMaster)), kWrongPassword);
}

TEST(VaultFileTest, HeaderErrorsAreSerialization) {
  VaultBuilder b;
  // Padding the body to 200 bytes gets the file past the size check, so the header parse is what
  // fails. Its error is passed on with its place, column 19, which is the closing brace of the
  // 19-character text.
  b.header_text = R"({"magic":"QLDB-V1"})";
  b.body.resize(200, 'x');
  EXPECT_EQ(message_of(read(b.bytes())), "序列化错误: missing field `version` at line 1 column 19");
}

}  // namespace
}  // namespace quillock

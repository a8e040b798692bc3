// The real program over pipes: whole byte strings in, whole byte strings out.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/env/clock.h"
#include "core/json/writer.h"
#include "core/totp/totp.h"
#include "host/frame.h"
#include "host/search.h"
#include "tests/host/host_process.h"
#include "tests/host/memory_stream.h"
#include "tests/host/test_records.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_builder.h"

namespace quillock::host {
namespace {

using test_support::FeedOptions;
using test_support::frame;
using test_support::from_hex;
using test_support::HostRun;
using test_support::make_record;
using test_support::run_host;

// kPong and kUnknown below are the exact reply bytes, length prefix included, compared as they
// stand.
const std::string kPing = frame(R"({"type":"ping"})");
const std::string kPong = from_hex(
    "21 00 00 00 7b 22 74 79 70 65 22 3a 22 70 6f 6e 67 22 2c 22 76 65 72 73 69 6f 6e 22 3a 22 31 2e 30 2e "
    "30 22 "
    "7d");
const std::string kUnknown = from_hex(
    "29 00 00 00 7b 22 6d 65 73 73 61 67 65 22 3a 22 e6 9c aa e7 9f a5 e6 93 8d e4 bd 9c 22 2c 22 74 79 70 "
    "65 22 "
    "3a 22 65 72 72 6f 72 22 7d");

// Every run must end the same quiet way: exit code 0, nothing on stderr.
void expect_clean_exit(const HostRun& run, const std::string& name) {
  // A run killed at the 60-second deadline reports exited as false, so a host that hangs fails
  // here.
  EXPECT_TRUE(run.exited) << name;
  EXPECT_EQ(run.exit_code, 0) << name;
  EXPECT_EQ(run.err, "") << name;
}

TEST(HostProcess, AnswersFramesByteExactlyHoweverTheyArrive) {
  // Neither middle frame names a known operation: one has a type of "nope", the other is an array.
  // Both get the same unknown reply, while the pings around them still get pongs.
  const std::string input = kPing + frame(R"({"type":"nope"})") + frame("[]") + kPing;
  const std::string expected = kPong + kUnknown + kUnknown + kPong;
  // A ping frame is 19 bytes: 4 of length and 15 of body. With 7-byte chunks the writes cover
  // bytes 0-6, 7-13 and 14-20, so one read holds the end of the first frame and the start of the
  // second.
  const struct {
    const char* name;
    FeedOptions feed;
  } cases[] = {
      {"all in one write", {}},
      {"one byte at a time", {.chunk = 1, .pause_between_chunks = true}},
      {"seven bytes at a time", {.chunk = 7, .pause_between_chunks = true}},
  };
  for (const auto& c : cases) {
    HostRun run = run_host(input, c.feed);
    EXPECT_EQ(run.out, expected) << c.name;
    expect_clean_exit(run, c.name);
  }
}

// The host answers every frame before the failure and nothing after it, yet still exits 0. A zero
// length silences the ping behind it. kPing.substr(0, 12) is the 4 length bytes plus 8 body bytes.
// A 16-byte body ending in NUL is not JSON, so the ping after it gets no pong.
TEST(HostProcess, EndsQuietlyWhenTheChannelFails) {
  const struct {
    const char* name;
    std::string input;
    std::string out;
  } cases[] = {
      {"no input", "", ""},
      {"length 0", from_hex("00 00 00 00") + kPing, ""},
      {"input ends inside the length", kPing + from_hex("0f 00"), kPong},
      {"input ends inside the body", kPing + kPing.substr(0, 12), kPong},
      {"body is not JSON", kPing + frame(std::string("{\"type\":\"ping\"}\0", 16)) + kPing, kPong},
  };
  for (const auto& c : cases) {
    HostRun run = run_host(c.input);
    EXPECT_EQ(run.out, c.out) << c.name;
    expect_clean_exit(run, c.name);
  }
}

TEST(HostProcess, RefusesAnOutOfRangeLengthWithoutWaitingForTheBody) {
  // The input stays open: the host must end by itself after the length.
  for (const char* length : {"81 96 98 00", "ff ff ff ff", "00 00 00 00"}) {
    // Had the host waited for a body, it would have run past the deadline, been killed and failed
    // the clean-exit check. The first length is one over the largest accepted, the 10,000,001 case
    // of the message-loop test.
    HostRun run = run_host(kPing + from_hex(length), {.keep_input_open = true});
    EXPECT_EQ(run.out, kPong) << length;
    expect_clean_exit(run, length);
  }
}

TEST(HostProcess, AnswersTheLargestBody) {
  std::string body = R"({"type":"ping"})";
  body.resize(10'000'000, ' ');
  // The prefix is the 10,000,000-byte length that the message-loop test asserts as its largest.
  // The spaces after the ping are trailing whitespace, which the parser accepts.
  HostRun run = run_host(from_hex("80 96 98 00") + body + kPing);
  EXPECT_EQ(run.out, kPong + kPong);
  expect_clean_exit(run, "10,000,000 bytes");
}

// With 19-byte chunks each ping frame arrives as one write, while the longer search frame spans
// several. A clean exit shows that failed reply writes neither stopped nor crashed the host.
TEST(HostProcess, AClosedOutputDoesNotEndIt) {
  // Every reply fails to write; the host reads on until its input ends.
  HostRun run = run_host(kPing + kPing + frame(R"({"type":"search"})") + kPing,
                         {.chunk = 19, .pause_between_chunks = true, .close_output = true});
  expect_clean_exit(run, "closed output");
}

// The vault files are written once for the whole suite. The statics are heap objects created in
// SetUpTestSuite and deleted in TearDownTestSuite.
class HostProcessVault : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir();
    // r1 appears twice, and both copies come back in stored order. r6 carries a malformed secret.
    // r2's empty secret differs from r3's absent one: r2 reports hasTotp as true.
    records_ = new std::vector<Record>{
        make_record("r1", "Mail", "alice", "https://mail.example.com", "JBSWY3DPEHPK3PXP", "pw \"1\"",
                    "Work"),
        make_record("r2", "ΟΔΟΣ", "", "", "", "pw2", ""),
        make_record("r3", "\u0130STANBUL", "", "", std::nullopt, "pw3", ""),
        make_record("r4", "caf\u00e9", "", "", std::nullopt, "pw4", ""),
        make_record("r1", "Mail copy", "mallory", "", std::nullopt, "pw5", ""),
        make_record("r6", "Bad secret", "eve", "", "JBSW-Y3DP", "pw6", ""),
    };
    VaultData data;
    data.records = *records_;
    test_support::write_test_vault(dir_->file("v.qv"), kPassword, data);
    test_support::write_test_vault(dir_->file("empty.qv"), kPassword, VaultData{});
  }
  static void TearDownTestSuite() {
    delete records_;
    delete dir_;
  }

  // The JSON writer builds the request, so quotes and non-ASCII bytes in the path, password and
  // query are escaped by it rather than by hand.
  static std::string search(const std::string& path, const std::string& query,
                            const char* password = kPassword) {
    json::Object r{{"type", "search"}, {"vaultPath", path}, {"masterPassword", password}, {"query", query}};
    return frame(json::to_compact(r));
  }
  static std::string get(const std::string& path, const std::string& id, const char* password = kPassword) {
    json::Object r{
        {"type", "get_credentials"}, {"vaultPath", path}, {"masterPassword", password}, {"recordId", id}};
    return frame(json::to_compact(r));
  }

  // The password holds a space and non-ASCII characters, so any slip in decoding the JSON or its
  // UTF-8 turns into the wrong-password reply.
  static constexpr const char* kPassword = "hunter2 密码";
  static test_support::TempDir* dir_;
  static std::vector<Record>* records_;
};
test_support::TempDir* HostProcessVault::dir_ = nullptr;
std::vector<Record>* HostProcessVault::records_ = nullptr;

TEST_F(HostProcessVault, SearchRepliesAreByteExact) {
  const std::string vault = dir_->file("v.qv");
  const std::string empty_result = from_hex(
      "25 00 00 00 7b 22 72 65 63 6f 72 64 73 22 3a 5b 5d 2c 22 74 79 70 65 22 3a 22 73 65 61 72 63 68 5f 72 "
      "65 "
      "73 75 6c 74 22 7d");
  const std::string wrong_password = from_hex(
      "29 00 00 00 7b 22 6d 65 73 73 61 67 65 22 3a 22 e5 af 86 e7 a0 81 e9 94 99 e8 af af 22 2c 22 74 79 70 "
      "65 "
      "22 3a 22 65 72 72 6f 72 22 7d");
  // Eight searches give eight replies in order. The empty vault and an absent term give no
  // records, and the password with a capital letter is refused. The rest use the same lowercase
  // substring matching as the search unit test.
  const std::string input = search(dir_->file("empty.qv"), "") + search(vault, "no such thing") +
                            search(vault, "x", "Hunter2 密码") + search(vault, "ΟΔΟΣ") + search(vault, "Σ") +
                            search(vault, "stanbul") + search(vault, "cafe\u0301") + search(vault, "MAIL");
  HostRun run = run_host(input);
  // Both r1 entries come back in stored order, and the second matches on its title "Mail copy".
  const std::string expected =
      empty_result + empty_result + wrong_password +
      frame(R"({"records":[{"folder":"","hasTotp":true,"id":"r2","title":"ΟΔΟΣ","url":"","username":""}],)"
            R"("type":"search_result"})") +
      empty_result +  // a lone capital sigma lowers to σ, the title ends in ς
      frame(
          R"({"records":[{"folder":"","hasTotp":false,"id":"r3","title":"İSTANBUL","url":"","username":""}],)"
          R"("type":"search_result"})") +
      empty_result +  // decomposed é does not match the precomposed title
      frame(
          R"({"records":[)"
          R"({"folder":"Work","hasTotp":true,"id":"r1","title":"Mail","url":"https://mail.example.com","username":"alice"},)"
          R"({"folder":"","hasTotp":false,"id":"r1","title":"Mail copy","url":"","username":"mallory"}],)"
          R"("type":"search_result"})");
  EXPECT_EQ(run.out, expected);
  expect_clean_exit(run, "search");
}

TEST_F(HostProcessVault, CredentialsRepliesAreByteExact) {
  const std::string vault = dir_->file("v.qv");
  // The prefix is written by hand, so the assertion checks that the 4 prefix bytes plus the
  // 44-byte body make 48.
  const std::string not_found = from_hex("2c 00 00 00") + R"({"message":"记录不存在","type":"error"})";
  ASSERT_EQ(not_found.size(), 48u);
  // An id differing in case, an id with a leading space, and a vault without the record each get
  // the not-found reply. Then come a wrong password, r6 whose malformed secret yields a null code,
  // r3 with no secret, and a missing file.
  const std::string input = get(vault, "R1") + get(vault, " r1") + get(dir_->file("empty.qv"), "r1") +
                            get(vault, "r1", "wrong") + get(vault, "r6") + get(vault, "r3") +
                            get(dir_->file("missing.qv"), "r1");
  HostRun run = run_host(input);
  EXPECT_EQ(run.out,
            not_found + not_found + not_found + frame(R"({"message":"密码错误","type":"error"})") +
                frame(R"({"password":"pw6","totp":null,"type":"credentials","username":"eve"})") +
                frame(R"({"password":"pw3","totp":null,"type":"credentials","username":""})") +
                frame(R"j({"message":"IO 错误: No such file or directory (os error 2)","type":"error"})j"));
  expect_clean_exit(run, "credentials");
}

// Each answered with its error at once; the host then answers the next frame.
TEST_F(HostProcessVault, SpecialFilesAsVaultPathAreRefusedAtOnce) {
  // A FIFO with no writer, an endless device and a directory each get an error reply at once.
  // Reading the FIFO or /dev/zero would have kept the run going until the deadline.
  const std::string fifo = dir_->file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string not_regular = frame(R"({"message":"IO 错误: not a regular file","type":"error"})");
  HostRun run =
      run_host(search(fifo, "") + get("/dev/zero", "r1") + search(dir_->path().string(), "") + kPing);
  EXPECT_EQ(run.out, not_regular + not_regular +
                         frame(R"j({"message":"IO 错误: Is a directory (os error 21)","type":"error"})j") +
                         kPong);
  expect_clean_exit(run, "special files");
}

// A reply body of exactly 1,048,576 bytes goes out whole; one byte more and
// the error reply goes in its place, and the host answers the next request.
TEST_F(HostProcessVault, RepliesStopAtOneMebibyte) {
  // head and tail surround the title in a one-record reply. Sizing the title as kMaxReplyLen minus
  // both makes that reply exactly kMaxReplyLen bytes, which the assertion below fixes at
  // 1,048,576.
  const std::string head = R"({"records":[{"folder":"","hasTotp":false,"id":"at","title":")";
  const std::string tail = R"(","url":"","username":""}],"type":"search_result"})";
  const std::string title = "edge-a" + std::string(kMaxReplyLen - head.size() - tail.size() - 6, 'a');
  VaultData data;
  // The second title is "edge-b" plus title.size() - 5 letters, one byte longer than the first.
  // Its id has the same length, so its reply is exactly one byte over. Neither title contains the
  // other's query.
  data.records = {make_record("at", title), make_record("ov", "edge-b" + std::string(title.size() - 5, 'b'))};
  const std::string vault = dir_->file("large.qv");
  test_support::write_test_vault(vault, kPassword, data);

  HostRun run = run_host(search(vault, "edge-a") + search(vault, "edge-b") + kPing);
  const std::string at_limit = head + title + tail;
  ASSERT_EQ(at_limit.size(), 1'048'576u);
  const std::string expected =
      frame(at_limit) +
      frame(R"({"message":"结果过多，超过浏览器可接收的 1 MB，请缩小搜索范围","type":"error"})") + kPong;
  // Compared whole without printing a mebibyte on failure.
  EXPECT_EQ(run.out.size(), expected.size());
  EXPECT_TRUE(run.out == expected);
  expect_clean_exit(run, "reply limit");
}

TEST_F(HostProcessVault, CredentialsCarryTheCodeOfTheCurrentStep) {
  // The host reads the real clock; a step boundary between the request and
  // our own reading of the clock can make them differ, so retry once.
  const std::string vault = dir_->file("v.qv");
  std::string out, expected;
  // Each attempt reads the clock before and after the run. When both readings fall in the same
  // 30-second step, the host's reading between them did too, and the loop stops. After the last
  // attempt the result is compared anyway.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::int64_t before = SystemClock().unix_seconds();
    HostRun run = run_host(get(vault, "r1"));
    const std::int64_t after = SystemClock().unix_seconds();
    expect_clean_exit(run, "code");
    out = run.out;
    // The code is computed from the later reading, using the secret of the first r1 record, the
    // one the host returns.
    Result<std::string> code = generate_totp_code("JBSWY3DPEHPK3PXP", after);
    ASSERT_TRUE(code.has_value());
    expected =
        frame(R"({"password":"pw \"1\"","totp":")" + *code + R"(","type":"credentials","username":"alice"})");
    if (before / 30 == after / 30) break;
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace quillock::host

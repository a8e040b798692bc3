/*
 * Drives run_message_loop entirely in memory. A MemorySource hands it framed request bytes in
 * pieces of a chosen size, a MemorySink collects the reply frames, and FixedClock(0) gives a
 * constant time. The run helper returns only the collected bytes, so most cases compare whole byte
 * strings for a given input. Further tests check write_frame's escaping and size limit,
 * ReplyWriter's count against its written bytes, and string_member.
 */
#include "host/message_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "host/frame.h"
#include "host/reply.h"
#include "host/request.h"
#include "tests/host/memory_stream.h"

namespace quillock::host {
namespace {

using test_support::frame;
using test_support::from_hex;
using test_support::MemorySink;
using test_support::MemorySource;

const std::string kPong = from_hex(
    "21 00 00 00 7b 22 74 79 70 65 22 3a 22 70 6f 6e 67 22 2c 22 76 65 72 73 69 6f 6e 22 3a 22 31 2e 30 "
    "2e 30 22 7d");
const std::string kUnknown = from_hex(
    "29 00 00 00 7b 22 6d 65 73 73 61 67 65 22 3a 22 e6 9c aa e7 9f a5 e6 93 8d e4 bd 9c 22 2c 22 74 79 70 "
    "65 22 "
    "3a 22 65 72 72 6f 72 22 7d");
const std::string kPing = frame(R"({"type":"ping"})");

// Each read returns at most chunk bytes. The default 1 << 20 keeps reads large, while small values
// split frames at arbitrary points.
std::string run(std::string input, std::size_t chunk = 1 << 20) {
  MemorySource in(std::move(input), chunk);
  MemorySink out;
  run_message_loop(in, out, FixedClock(0));
  return out.out();
}

// depth brackets inside the object give depth + 1 nesting levels. 126 gives the 127 levels that
// are accepted, and 127 gives 128, which ends the loop.
std::string nested_arrays(int depth) {
  return R"({"type":"ping","a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST(MessageLoop, PingGetsThePongWhateverElseItCarries) {
  EXPECT_EQ(run(kPing), kPong);
  EXPECT_EQ(
      run(frame(R"({"vaultPath":"/nonexistent/x","masterPassword":"pw","a":[1,{}],"n":null,"type":"ping"})")),
      kPong);
}

// Only a string member named exactly type whose value is exactly ping counts. The ping after each
// body shows the loop carries on. With the duplicated type, the later value 1 is the one read.
TEST(MessageLoop, RequestsNamingNoOperationGetTheUnknownReplyAndTheLoopGoesOn) {
  const char* bodies[] = {
      "[]",
      R"("ping")",
      "1",
      "true",
      "false",
      "null",
      "{}",
      R"({"a":"ping"})",
      R"({"type":1})",
      R"({"type":null})",
      R"({"type":["ping"]})",
      R"({"type":{}})",
      R"({"type":"Ping"})",
      R"({"type":"PING"})",
      R"({"type":" ping"})",
      R"({"type":"ping "})",
      R"({"type":"pong"})",
      R"({"Type":"ping"})",
      R"({" type":"ping"})",
      R"({"type":""})",
      R"({"type":"ping","type":1})",
  };
  for (const char* body : bodies) {
    EXPECT_EQ(run(frame(body) + kPing), kUnknown + kPong) << body;
  }
}

TEST(MessageLoop, BodiesThatAreOneJsonTextAreAnswered) {
  // 1e308 still fits in a double, while 1e400 in the next test does not and is refused.
  const std::string bodies[] = {
      R"({"type":"search","type":"ping"})",  // the last duplicate wins
      R"({"\u0074yp\u0065":"p\u0069ng"})",   // names and values compare decoded
      "{\"type\":\"ping\"} \t\r\n",          // trailing whitespace
      " \n{ \"type\" : \"ping\" }",          // whitespace between tokens
      nested_arrays(126),                    // 127 levels with the object
      R"({"type":"ping","n":1e308})",
      R"({"type":"ping","s":"\ud83d\ude00 /\/ é"})",
  };
  for (const std::string& body : bodies) {
    EXPECT_EQ(run(frame(body)), kPong) << body;
  }
}

// The parser is strict. A trailing NUL, bytes before the object, a second text, a raw control
// character in a string, an unpaired surrogate, an out-of-range number, excess depth, a trailing
// comma, single quotes, a comment, NaN, a leading zero or a form feed each make the body invalid.
TEST(MessageLoop, ABodyThatIsNotOneJsonTextEndsTheLoopWithoutAReply) {
  const std::string bodies[] = {
      std::string("{\"type\":\"ping\"}\0", 16),
      "\xef\xbb\xbf{\"type\":\"ping\"}",
      "   ",
      R"({"type":"ping"}{"type":"ping"})",
      "{\"type\":\"ping\",\"s\":\"a\tb\"}",
      "{\"type\":\"ping\",\"s\":\"\xc3\x28\"}",
      R"({"type":"ping","s":"\ud83d"})",
      R"({"type":"ping","s":"\ude00\ud83d"})",
      R"({"type":"ping","n":1e400})",
      R"({"type":"ping","n":-1e400})",
      nested_arrays(127),
      R"({"type":"ping",})",
      R"({'type':'ping'})",
      R"({type:"ping"})",
      R"({"type":"ping"} // note)",
      R"({"type":"ping","n":NaN})",
      R"({"type":"ping","n":01})",
      "{\"type\":\"ping\"}\f",
  };
  for (const std::string& body : bodies) {
    // The ping behind it is never read: the loop has ended.
    EXPECT_EQ(run(frame(body) + kPing), "") << body;
  }
}

TEST(MessageLoop, FramesAreCutByTheirLengthsAloneWhateverThePiecesAre) {
  // A ping frame is 19 bytes, so with 3-byte pieces the read of bytes 18-20 ends the first frame
  // and begins the second's length.
  const std::string two = kPing + frame(R"({"type":"x"})");
  EXPECT_EQ(run(two, 1), kPong + kUnknown);
  EXPECT_EQ(run(two, 3), kPong + kUnknown);
  EXPECT_EQ(run(two), kPong + kUnknown);
}

TEST(MessageLoop, LargestAcceptedBodyIsAnswered) {
  std::string body = R"({"type":"ping"})";
  // kMaxMessageLen is 10,000,000, as the size assertion with the 4-byte prefix confirms. The
  // padding is trailing whitespace.
  body.resize(kMaxMessageLen, ' ');
  std::string input = from_hex("80 96 98 00") + body;
  ASSERT_EQ(input.size(), 4u + 10'000'000u);
  EXPECT_EQ(run(input + kPing), kPong + kPong);
}

// A zero or over-limit length ends the loop before any later frame is answered. Ending or failing
// inside a frame drops only that frame. None of these produces a reply of its own.
TEST(MessageLoop, ChannelFailuresEndTheLoopSilently) {
  const struct {
    const char* name;
    std::string input;
    bool fail_at_end;
  } cases[] = {
      {"length zero", from_hex("00 00 00 00") + kPing, false},
      {"length 10,000,001", from_hex("81 96 98 00") + kPing, false},
      {"length 0xffffffff", from_hex("ff ff ff ff") + kPing, false},
      {"end inside the length", kPing + from_hex("0f 00"), false},
      {"end inside the body", kPing + kPing.substr(0, 10), false},
      {"read fails inside the body", kPing + kPing.substr(0, 10), true},
      {"read fails before a frame", kPing, true},
      {"empty input", "", false},
  };
  for (const auto& c : cases) {
    MemorySource in(c.input, 1 << 20, c.fail_at_end);
    MemorySink out;
    run_message_loop(in, out, FixedClock(0));
    // Only inputs that open with a whole ping get one pong. The bad lengths come first, so the
    // pings behind them are never answered.
    std::string expected = c.input.starts_with(kPing) ? kPong : "";
    EXPECT_EQ(out.out(), expected) << c.name;
  }
}

TEST(MessageLoop, OutOfRangeLengthIsRefusedBeforeAnyBodyByteIsRead) {
  // Delivered four bytes at a time, the refused length is the last read.
  MemorySource in(from_hex("81 96 98 00") + kPing, 4);
  MemorySink out;
  run_message_loop(in, out, FixedClock(0));
  // With 4-byte reads, the only read taken is the length itself, so a consumed() of 4 shows that
  // no body byte was fetched.
  EXPECT_EQ(in.consumed(), 4u);
  EXPECT_EQ(out.out(), "");
}

TEST(MessageLoop, AClosedOutputDoesNotEndTheLoop) {
  const std::string input = kPing + frame("[]") + kPing;
  MemorySource in(input);
  MemorySink out(/*closed=*/true);
  run_message_loop(in, out, FixedClock(0));
  EXPECT_EQ(in.consumed(), input.size());  // every frame was read
  // Every reply still tried its length, its body and its flush.
  EXPECT_EQ(out.writes(), 6);
  // Three replies, each written as its length and then its body and flushed once, give 6 writes
  // and 3 flushes.
  EXPECT_EQ(out.flushes(), 3);
}

TEST(WriteFrame, EscapesControlBytesOnlyAndPrefixesTheLength) {
  MemorySink out;
  write_frame(out, error_reply("a\tb\nc\x01\x1f/\x7f\xc3\xa9\xe2\x80\xa8\"\\\b\f\r"));
  const std::string body =
      "{\"message\":\"a\\tb\\nc\\u0001\\u001f/"
      "\x7f\xc3\xa9\xe2\x80\xa8\\\"\\\\\\b\\f\\r\",\"type\":\"error\"}";
  EXPECT_EQ(out.out(), frame(body));

  MemorySink long_out;
  // error_reply("") is 29 bytes, so 271 letters make a 300-byte body. Its little-endian prefix is
  // 2c 01 00 00, and the whole frame is 304 bytes.
  write_frame(long_out, error_reply(std::string(271, 'a')));  // a 300-byte body
  EXPECT_EQ(long_out.out().substr(0, 4), from_hex("2c 01 00 00"));
  EXPECT_EQ(long_out.out().size(), 304u);
}

// Browsers take a native host's message of at most 1 MiB; a longer one
// would be lost with a generic error, and every reply after it on a port.
TEST(WriteFrame, ABodyOverOneMebibyteBecomesTheNarrowTheSearchReply) {
  // Subtracting the empty reply's size from kMaxReplyLen gives a body of exactly 1,048,576 bytes,
  // which is written whole after the prefix 00 00 10 00.
  const std::string at_limit = error_reply(std::string(kMaxReplyLen - error_reply("").size(), 'a'));
  ASSERT_EQ(at_limit.size(), 1'048'576u);
  MemorySink out;
  write_frame(out, at_limit);
  EXPECT_EQ(out.out(), from_hex("00 00 10 00") + at_limit);

  const std::string too_large =
      frame(R"({"message":"结果过多，超过浏览器可接收的 1 MB，请缩小搜索范围","type":"error"})");
  // One byte over and far over both give the same narrow-the-search frame, flushed once, in place
  // of the body.
  for (std::size_t size : {std::size_t{kMaxReplyLen} + 1, std::size_t{40'000'000}}) {
    MemorySink over;
    write_frame(over, std::string(size, 'x'));
    EXPECT_EQ(over.out(), too_large) << size;
    EXPECT_EQ(over.flushes(), 1) << size;
  }
}

// Replies are reserved at their counted size before they are written, so
// the count must be exact, and the bytes those of the value writer.
TEST(ReplyWriter, CountsExactlyWhatItWritesAsTheValueWriterWould) {
  for (const char* text : {"", "plain", "q\"b\\s/", "\b\f\n\r\t", "\x01\x1f\x7f", "\xc3\xa9\xe2\x80\xa8",
                           "eight+ bytes with a \" late and \x02 later"}) {
    // emit runs twice: once through a counting ReplyWriter and once through one that appends to a
    // string, so both see the same calls.
    const auto emit = [&](ReplyWriter& w) {
      w.raw(R"({"k":)");
      w.string(text);
      w.raw("}");
    };
    ReplyWriter counter;
    emit(counter);
    std::string written;
    ReplyWriter writer(written);
    emit(writer);
    EXPECT_EQ(counter.size(), written.size()) << written;
    // The bytes must also equal what the general JSON writer produces for the same object, and
    // build_reply must return them unchanged.
    EXPECT_EQ(written, json::to_compact(json::Object{{"k", text}}));
    EXPECT_EQ(build_reply(emit), written);
  }
}

// Only a string under the exact name counts. Any other value, a different spelling or a non-object
// request gives an empty result, and when the name repeats, the last value decides, even if it is
// null. The string comes back decoded, with NUL kept and nothing trimmed.
TEST(StringMember, ReadsOnlyStringValuesOfTheExactName) {
  const struct {
    const char* request;
    std::string expected;
  } cases[] = {
      {R"({"vaultPath":"/v/a.qv"})", "/v/a.qv"},
      {R"({"vaultPath":42})", ""},
      {R"({"vaultPath":null})", ""},
      {R"({"vaultPath":true})", ""},
      {R"({"vaultPath":[]})", ""},
      {R"({"vaultPath":{}})", ""},
      {R"({})", ""},
      {R"({"VaultPath":"x","vaultpath":"y"," vaultPath":"z"})", ""},
      {R"({"vaultPath":"x","vaultPath":null})", ""},
      {R"({"vaultPath":"x","vaultPath":"y"})", "y"},
      {R"({"vaultPath":"a\\b"})", "a\\b"},
      {R"({"vaultPath":"\u00e9"})", "\xc3\xa9"},
      {R"({"vaultPath":"a\u0000b"})", std::string("a\0b", 3)},
      {R"({"vaultPath":"  x  "})", "  x  "},
      {R"(["vaultPath"])", ""},
      {R"("vaultPath")", ""},
  };
  for (const auto& c : cases) {
    json::Expected<json::Value> request = json::parse(c.request);
    ASSERT_TRUE(request.has_value()) << c.request;
    EXPECT_EQ(string_member(*request, "vaultPath"), c.expected) << c.request;
  }
}

}  // namespace
}  // namespace quillock::host

/*
 * Tests the page bridge: a `Bridge` built from a key, the `Capability` of window `main` and a
 * command handler takes one JSON message with the URI of the page that posted it, and answers
 * exactly once through a `Responder` over a `ReplySink`. The fixture records each command name and
 * each facility call, so the tests can show what was refused before any code ran. Other tests
 * cover `Responder` and `Channel` on their own, the start-up check that every capability entry is
 * served, and `OperationTable` lookup.
 */
#include "shell/bridge/bridge.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/writer.h"
#include "shell/bridge/operation_table.h"

namespace quillock::shell {
namespace {

// Every well-formed request carries this key; the refusal test sends it empty, one character short
// and with its last character changed.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kPage = "quillock://localhost/index.html";

struct Answer {
  bool ok;
  std::string payload;
};

// Keeps every delivered answer in order, so a test can count how many replies one call produced.
class RecordingSink final : public ReplySink {
 public:
  void deliver(bool ok, std::string payload) override { answers.push_back({ok, std::move(payload)}); }
  std::vector<Answer> answers;
};

// Offers `say` and `unlisted`, while the fixture's capability grants only `echo.say`, so calls to
// `echo.unlisted` show that a facility listing an operation does not make it allowed.
class EchoFacility final : public Facility {
 public:
  std::string_view name() const override { return "echo"; }
  std::span<const std::string_view> operations() const override { return kOperations; }
  void call(std::string_view operation, const json::Value& args, Responder reply) override {
    calls.push_back(std::string(operation));
    reply.resolve(json::to_compact(args));
  }
  std::vector<std::string> calls;

 private:
  static constexpr std::array<std::string_view, 2> kOperations = {"say", "unlisted"};
};

class BridgeTest : public ::testing::Test {
 protected:
  // The capability names `missing.op`, which no facility serves; the handler records every name it
  // sees but handles only `known`, returning false for the rest, which the bridge answers with
  // "not found".
  BridgeTest()
      : bridge_(std::string(kKey), Capability("main", {"echo.say", "missing.op"}),
                [this](std::string_view name, json::Value& args, Responder& reply) {
                  commands_.push_back(std::string(name));
                  if (name != "known") return false;
                  reply.resolve(json::to_compact(args));
                  return true;
                }) {
    bridge_.add_facility(facility_);
  }

  // The one answer to `message` posted by a page at `uri`.
  Answer send(std::string message, std::string_view uri = kPage) {
    // The sink is shared because the `Responder` keeps its own reference to it; expecting one
    // answer catches both a missing and a doubled reply.
    auto sink = std::make_shared<RecordingSink>();
    bridge_.handle(message, uri, Responder(sink));
    EXPECT_EQ(sink->answers.size(), 1u);
    return sink->answers.empty() ? Answer{false, "<none>"} : sink->answers.front();
  }

  // `args` is pasted in raw, so a test can send a value that is not an object, such as `[1]`.
  static std::string request(std::string_view cmd, std::string_view args = "{}",
                             std::string_view key = kKey) {
    std::string out = "{\"key\":";
    json::write_string(out, key);
    out += ",\"cmd\":";
    json::write_string(out, cmd);
    out += ",\"args\":";
    out += args;
    out += '}';
    return out;
  }

  EchoFacility facility_;
  std::vector<std::string> commands_;
  // Declared after `facility_` and `commands_`, so both exist before the bridge's handler can use
  // them and are still alive while the bridge is destroyed.
  Bridge bridge_;
};

TEST_F(BridgeTest, RoutesCommandsAndFacilityOperations) {
  struct Case {
    std::string message;
    bool ok;
    std::string payload;
  };
  const std::vector<Case> cases = {
      {request("known", R"({"a":1})"), true, R"({"a":1})"},
      {request("unknown"), false, "Command unknown not found"},
      {request("known "), false, "Command known  not found"},
      {request("echo.say", R"({"text":"hi"})"), true, R"({"text":"hi"})"},
      // Arguments that are not an object reach a facility as an empty one.
      {request("echo.say", "[1]"), true, "{}"},
      {request("echo.unlisted"), false, "operation `echo.unlisted` is not allowed in window `main`"},
      {request("missing.op"), false, "operation `missing.op` is not available"},
      {request("echo.other"), false, "operation `echo.other` is not allowed in window `main`"},
  };
  for (const Case& c : cases) {
    const Answer answer = send(c.message);
    EXPECT_EQ(answer.ok, c.ok) << c.message;
    EXPECT_EQ(answer.payload, c.payload) << c.message;
  }
  // Only the two `echo.say` requests reached the facility; refused operations never call it.
  EXPECT_EQ(facility_.calls, (std::vector<std::string>{"say", "say"}));
}

TEST_F(BridgeTest, RefusesRequestsWithoutTheKeyOrFromElsewhere) {
  // Covers a missing, short, altered and non-string key, pages on another scheme, another host, a
  // host with no path, `about:blank` and no URI, and messages that are not a JSON object.
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {request("known", "{}", ""), kPage},
      {request("known", "{}", kKey.substr(1)), kPage},
      {request("known", "{}", std::string(kKey.substr(0, 63)) + "0"), kPage},
      {R"({"cmd":"known","args":{}})", kPage},
      {R"({"key":5,"cmd":"known"})", kPage},
      {request("known"), "https://example.org/index.html"},
      {request("known"), "quillock://localhost.example.org/index.html"},
      {request("known"), "quillock://localhost"},
      {request("known"), "about:blank"},
      {request("known"), ""},
      {"not json", kPage},
      {"[]", kPage},
      {"", kPage},
  };
  for (const auto& [message, uri] : cases) {
    const Answer answer = send(message, uri);
    EXPECT_FALSE(answer.ok) << message << " from " << uri;
    // Every refusal gives the same `kRefusedText`, whatever check failed.
    EXPECT_EQ(answer.payload, kRefusedText) << message << " from " << uri;
  }
  // Neither the command handler nor the facility was reached by any refused message.
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(facility_.calls.empty());
}

TEST_F(BridgeTest, WipesTheRequestText) {
  std::string message = request("known", R"({"password":"hunter2"})");
  auto sink = std::make_shared<RecordingSink>();
  bridge_.handle(message, kPage, Responder(sink));
  // `handle` takes the message text by reference and leaves it empty once it has read it.
  EXPECT_TRUE(message.empty());
}

TEST(ResponderTest, AnswersOnceAndRejectsWhenDropped) {
  auto sink = std::make_shared<RecordingSink>();
  {
    // Moving hands the duty to answer to `second`; `first` delivers nothing, so the sink ends with
    // two answers, not three.
    Responder first(sink);
    Responder second = std::move(first);
    second.resolve("true");
    EXPECT_TRUE(second.answered());
  }
  { Responder dropped(sink); }
  ASSERT_EQ(sink->answers.size(), 2u);
  EXPECT_TRUE(sink->answers[0].ok);
  EXPECT_FALSE(sink->answers[1].ok);
  EXPECT_EQ(sink->answers[1].payload, kNoAnswerText);
}

// The page's engine reads a text that is not UTF-8 as an empty one: a
// rejection naming one byte of a character reached the page as "".
TEST(ResponderTest, EveryTextReachesThePageAsUtf8) {
  // A lone lead byte, which is not UTF-8; `mended` has U+FFFD in its place.
  const std::string cut = "unexpected character '\xEF' in major version";
  const std::string mended = "unexpected character '\uFFFD' in major version";
  Bridge bridge(std::string(kKey), Capability("main", {}),
                [&](std::string_view, json::Value& args, Responder& reply) {
                  // The handler resolves when `args` has `ok` and rejects otherwise, so the loop
                  // tries both paths with the same broken text.
                  if (args.find("ok") != nullptr)
                    reply.resolve("\"" + cut + "\"");
                  else
                    reply.reject(cut);
                  return true;
                });
  for (const bool ok : {false, true}) {
    auto sink = std::make_shared<RecordingSink>();
    std::string message = std::string(R"({"key":")") + std::string(kKey) + R"(","cmd":"check","args":)" +
                          (ok ? R"({"ok":1})" : "{}") + "}";
    bridge.handle(message, kPage, Responder(sink));
    ASSERT_EQ(sink->answers.size(), 1u);
    EXPECT_EQ(sink->answers[0].ok, ok);
    EXPECT_EQ(sink->answers[0].payload, ok ? "\"" + mended + "\"" : mended);
  }

  class RecordingChannel final : public ChannelSink {
   public:
    void send(std::uint64_t, std::string compact_json) override { sent.push_back(std::move(compact_json)); }
    std::vector<std::string> sent;
  };
  auto channel_sink = std::make_shared<RecordingChannel>();
  // A `Channel` send is mended in the same way before it reaches its sink.
  Channel(channel_sink, 7).send("{\"event\":\"" + cut + "\"}");
  EXPECT_EQ(channel_sink->sent, std::vector<std::string>{"{\"event\":\"" + mended + "\"}"});
}

// A capability entry with nothing behind it ends the program at start-up
// with a text naming it, instead of failing on the page's first call.
TEST(CapabilityServedTest, EveryEntryNeedsAFacilityOperation) {
  std::vector<std::unique_ptr<Facility>> facilities;
  facilities.push_back(std::make_unique<EchoFacility>());
  EXPECT_TRUE(check_capability_served(Capability("main", {"echo.say", "echo.unlisted"}), facilities));
  EXPECT_TRUE(check_capability_served(Capability("main", {}), facilities));
  // A bare facility name, a trailing dot, an unknown operation and an unknown facility are each
  // refused, and the error text names the entry.
  for (const char* entry : {"echo.shout", "other.say", "echo", "echo."}) {
    auto served = check_capability_served(Capability("main", {"echo.say", entry}), facilities);
    ASSERT_FALSE(served) << entry;
    EXPECT_EQ(served.error(),
              std::string("the capability of window `main` names `") + entry + "`, which no facility offers");
  }
}

TEST(OperationTableTest, ListsItsNamesAndFindsEachHandler) {
  // Built at compile time; `names` keeps the order given.
  constexpr OperationTable<int, 3> table({{"alpha", 1}, {"beta", 2}, {"gamma", 3}});
  EXPECT_EQ(std::vector<std::string_view>(table.names().begin(), table.names().end()),
            (std::vector<std::string_view>{"alpha", "beta", "gamma"}));
  for (const auto& [name, handler] : {std::pair{"alpha", 1}, {"beta", 2}, {"gamma", 3}}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(*table.find(name), handler);
  }
  // Lookup takes exact, case-sensitive names only: no prefix, longer form or empty name matches.
  for (std::string_view absent : {"", "alph", "alphaa", "delta", "Beta"})
    EXPECT_EQ(table.find(absent), nullptr);
}

}  // namespace
}  // namespace quillock::shell

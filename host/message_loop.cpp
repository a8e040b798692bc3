/*
 * Runs the host's request loop. Each framed body is parsed as JSON and dispatched by its `type`
 * member through a fixed table of handlers, and the reply goes out as one frame. The body, the
 * reply text and the parsed request's strings are wiped in turn, so no request data is carried
 * into the next frame. A frame that cannot be read or parsed stops the loop.
 */
#include "host/message_loop.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/base/secret.h"
#include "core/json/reader.h"
#include "host/credentials.h"
#include "host/frame.h"
#include "host/reply.h"
#include "host/request.h"
#include "host/search.h"
#include "host/texts.h"

namespace quillock::host {
namespace {

std::string handle_ping(const json::Value& /*request*/, const Clock& /*clock*/) {
  return build_reply([](ReplyWriter& w) {
    w.raw(R"({"type":)");
    w.string(kPongType);
    w.raw(R"(,"version":)");
    w.string(kHostProtocolVersion);
    w.raw("}");
  });
}

struct Operation {
  std::string_view type;
  std::string (*handler)(const json::Value& request, const Clock& clock);
};

// Searched in order by exact type text. Search takes no clock, so it is wrapped in a lambda to fit
// the common handler signature.
const Operation kOperations[] = {
    {kPingType, handle_ping},
    {kSearchType, [](const json::Value& request, const Clock&) { return handle_search(request); }},
    {kGetCredentialsType, handle_get_credentials},
};

}  // namespace

std::string dispatch(const json::Value& request, const Clock& clock) {
  const json::Value* type = request.find("type");
  if (type != nullptr && type->is_string()) {
    for (const Operation& operation : kOperations) {
      if (type->as_string() == operation.type) return operation.handler(request, clock);
    }
  }
  return error_reply(kUnknownOperationText);
}

void run_message_loop(ByteSource& in, ByteSink& out, const Clock& clock) {
  BufferedReader reader(in);
  for (;;) {
    std::optional<SecretBytes> body = read_frame(reader);
    if (!body) return;
    json::Expected<json::Value> request = json::parse(
        std::string_view(reinterpret_cast<const char*>(body->data()), body->size()), json::kDefaultMaxDepth);
    body.reset();  // the request holds its own copies now
    // A body that does not parse ends the loop without a reply, as an unreadable frame does.
    if (!request) return;
    std::string reply = dispatch(*request, clock);
    write_frame(out, reply);
    wipe(reply);
    json::wipe_strings(*request);
  }
}

void run_message_loop() {
  FdSource in(0);
  FdSink out(1);
  const SystemClock clock;
  run_message_loop(in, out, clock);
}

}  // namespace quillock::host

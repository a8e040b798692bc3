#include "host/request.h"

#include "host/reply.h"
#include "host/texts.h"

namespace quillock::host {

std::string_view string_member(const json::Value& request, std::string_view name) {
  const json::Value* member = request.find(name);
  // A view of "" rather than a null view: the text may go on to C APIs that
  // want a valid pointer even for zero bytes.
  if (member == nullptr || !member->is_string()) return std::string_view("");
  return member->as_string();
}

std::string error_reply(std::string_view text) {
  return build_reply([&](ReplyWriter& w) {
    w.raw(R"({"message":)");
    w.string(text);
    w.raw(R"(,"type":)");
    w.string(kErrorType);
    w.raw("}");
  });
}

}  // namespace quillock::host

#include "host/request.h"

#include "core/base/secret.h"
#include "host/texts.h"

namespace quillock::host {

std::string_view string_member(const json::Value& request, std::string_view name) {
  const json::Value* member = request.find(name);
  // A view of "" rather than a null view: the text may go on to C APIs that
  // want a valid pointer even for zero bytes.
  if (member == nullptr || !member->is_string()) return std::string_view("");
  return member->as_string();
}

json::Value error_reply(std::string_view text) {
  json::Object reply;
  reply.emplace("type", kErrorType);
  reply.emplace("message", text);
  return reply;
}

void wipe_strings(json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kString:
      wipe(value.as_string());
      break;
    case json::Kind::kArray:
      for (json::Value& element : value.as_array()) wipe_strings(element);
      break;
    case json::Kind::kObject:
      for (auto& [key, member] : value.as_object()) wipe_strings(member);
      break;
    default:
      break;
  }
}

}  // namespace quillock::host

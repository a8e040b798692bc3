#include "shell/facilities/app_facility.h"

#include <string>

#include "core/json/writer.h"

namespace quillock::shell {

void AppFacility::call(std::string_view operation, const json::Value&, Responder reply) {
  const AppIdentity& identity = host_.identity();
  std::string out;
  json::write_string(out, operation == "name" ? identity.product_name : identity.version);
  reply.resolve(std::move(out));
}

}  // namespace quillock::shell

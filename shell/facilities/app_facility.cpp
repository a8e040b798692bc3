/*
 * Serves "app.name" and "app.version" by mapping each operation name to a member pointer into
 * AppIdentity, and resolving with that field written as a JSON string.
 */
#include "shell/facilities/app_facility.h"

#include <string>

#include "core/json/writer.h"
#include "shell/bridge/operation_table.h"

namespace quillock::shell {

namespace {

using Handler = std::string_view AppIdentity::*;
constexpr OperationTable<Handler, 2> kOperations({
    {"name", &AppIdentity::product_name},
    {"version", &AppIdentity::version},
});

}  // namespace

std::span<const std::string_view> AppFacility::operations() const { return kOperations.names(); }

void AppFacility::call(std::string_view operation, const json::Value&, Responder reply) {
  std::string out;
  // The result of find() is not checked for null. The shell calls call() only with a name from
  // operations(), and those are exactly the table's names.
  json::write_string(out, host_.identity().*(*kOperations.find(operation)));
  reply.resolve(std::move(out));
}

}  // namespace quillock::shell

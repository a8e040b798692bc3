// Feeds arbitrary bytes to the JSON reader. Whatever it gets, it must answer
// with a value or an error text; the pull walk must agree with parse(), and
// what the writer makes of a parsed value must read back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillock::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = parse(text);

  Reader reader(text);
  auto walked = reader.skip_value();
  if (walked) walked = reader.finish();
  check(walked.has_value() == value.has_value());
  if (!value) {
    check(!value.error().description.empty());
    check(walked.error().to_string() == value.error().to_string());
    return 0;
  }

  const std::string compact = to_compact(*value);
  auto again = parse(compact);
  check(again.has_value());
  check(*again == *value);
  check(to_compact(*again) == compact);

  auto from_pretty = parse(to_pretty(*value));
  check(from_pretty.has_value());
  check(*from_pretty == *value);
  return 0;
}

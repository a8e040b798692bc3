// Frame reading, request parsing and dispatch of the browser host, driven in
// memory. The input is what the extension would write to the host; requests
// that name a vault name files that do not exist, so no key derivation runs.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/message_loop.h"
#include "tests/host/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks how the input is cut into reads, so that frames
  // split across reads are exercised too.
  if (size == 0) return 0;
  const std::size_t chunk = static_cast<std::size_t>(data[0] % 16) + 1;
  quillock::test_support::MemorySource in(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                          data[0] < 128 ? chunk : 1 << 20);
  quillock::test_support::MemorySink out;
  const quillock::FixedClock clock(1111111109);
  quillock::host::run_message_loop(in, out, clock);
  return 0;
}

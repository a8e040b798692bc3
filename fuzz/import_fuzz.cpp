// Feeds arbitrary bytes to both import readers; parsing only, no vault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/io/bitwarden_json.h"
#include "core/io/keepass_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);

  auto doc = quillock::parse_bitwarden_json(content);
  if (doc) {
    for (const auto& item : doc->items) {
      if (item.name.size() > size) __builtin_trap();
    }
  } else if (doc.error().description.empty()) {
    __builtin_trap();
  }

  quillock::KeepassCsvReader reader(content);
  quillock::KeepassRow row;
  std::size_t rows = 0;
  while (reader.next(row)) {
    // Every usable line takes at least its two commas from the input.
    if (++rows > size / 2 + 1) __builtin_trap();
    if (row.title.size() + row.username.size() + row.password.size() + row.folder.size() + row.totp.size() >
        size) {
      __builtin_trap();
    }
  }
  return 0;
}

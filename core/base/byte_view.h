#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace quillock {

// The bytes of a text, for the byte-oriented interfaces (ciphers, files).
inline std::span<const std::uint8_t> byte_view(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace quillock

#include "core/vault/vault_header.h"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/json/reader.h"
#include "core/json/writer.h"

namespace quillock {
namespace {

constexpr std::string_view kExpected = "struct VaultHeader";
constexpr std::string_view kExpectedArray = "struct VaultHeader with 10 elements";
constexpr std::size_t kMemberCount = 10;
constexpr std::array<std::string_view, kMemberCount> kNames = {"magic",
                                                               "version",
                                                               "salt",
                                                               "argon2_time",
                                                               "argon2_memory",
                                                               "argon2_parallelism",
                                                               "created_at",
                                                               "emergency_salt",
                                                               "emergency_wrapped_key",
                                                               "master_wrapped_key"};
// Members that may be missing from the object form (they read as null).
constexpr bool is_optional(std::size_t index) { return index == 7 || index == 8; }

json::Expected<void> read_u32(json::Reader& reader, std::uint32_t& out) {
  auto v = reader.read_u64("u32");
  if (!v) return std::unexpected(v.error());
  if (*v > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(reader.error(json::invalid_value(fmt::format("integer `{}`", *v), "u32")));
  }
  out = static_cast<std::uint32_t>(*v);
  return {};
}

// Reads the value of member `index` at the reader's position.
json::Expected<void> read_member(json::Reader& reader, std::size_t index, VaultHeader& h) {
  switch (index) {
    case 0:
      return reader.read_string(h.magic);
    case 1:
      return read_u32(reader, h.version);
    case 2:
      return reader.read_string(h.salt);
    case 3:
      return read_u32(reader, h.argon2_time);
    case 4:
      return read_u32(reader, h.argon2_memory);
    case 5:
      return read_u32(reader, h.argon2_parallelism);
    case 6: {
      auto v = reader.read_i64();
      if (!v) return std::unexpected(v.error());
      h.created_at = *v;
      return {};
    }
    case 7:
      return reader.read_optional_string(h.emergency_salt);
    case 8:
      return reader.read_optional_string(h.emergency_wrapped_key);
    default:
      return reader.read_string(h.master_wrapped_key);
  }
}

json::Expected<void> read_object(json::Reader& reader, VaultHeader& h) {
  if (auto r = reader.begin_object(kExpected); !r) return r;
  std::array<bool, kMemberCount> seen{};
  std::string name;
  for (;;) {
    auto more = reader.next_member(name);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    std::size_t index = 0;
    while (index < kMemberCount && kNames[index] != name) ++index;
    if (index == kMemberCount) {
      if (auto r = reader.skip_value(); !r) return r;
      continue;
    }
    if (seen[index]) return std::unexpected(reader.error(json::duplicate_field(name)));
    seen[index] = true;
    if (auto r = read_member(reader, index, h); !r) return r;
  }
  for (std::size_t i = 0; i < kMemberCount; ++i) {
    if (!seen[i] && !is_optional(i)) return std::unexpected(reader.error(json::missing_field(kNames[i])));
  }
  return {};
}

json::Expected<void> read_array(json::Reader& reader, VaultHeader& h) {
  if (auto r = reader.begin_array(kExpected); !r) return r;
  for (std::size_t i = 0; i < kMemberCount; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.error(json::invalid_length(i, kExpectedArray)));
    if (auto r = read_member(reader, i, h); !r) return r;
  }
  return reader.end_fixed_array(kMemberCount);
}

json::Expected<VaultHeader> read_header(std::string_view text) {
  json::Reader reader(text);
  VaultHeader h;
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  json::Expected<void> r;
  if (*token == json::Reader::Token::kObject) {
    r = read_object(reader, h);
  } else if (*token == json::Reader::Token::kArray) {
    r = read_array(reader, h);
  } else {
    // Fails with "invalid type: <the value>, expected struct VaultHeader".
    r = reader.begin_object(kExpected);
  }
  if (!r) return std::unexpected(r.error());
  if (auto f = reader.finish(); !f) return std::unexpected(f.error());
  return h;
}

void write_member_name(std::string& out, std::size_t index) {
  if (index != 0) out += ',';
  out += '"';
  out += kNames[index];
  out += "\":";
}

void write_optional(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    json::write_string(out, *s);
  } else {
    out += "null";
  }
}

}  // namespace

VaultHeader new_vault_header(std::string salt, std::string master_wrapped_key, std::int64_t created_at) {
  VaultHeader h;
  h.magic = std::string(kVaultMagic);
  h.version = kVaultVersion;
  h.salt = std::move(salt);
  h.argon2_time = kArgon2Passes;
  h.argon2_memory = kArgon2MemoryKib;
  h.argon2_parallelism = kArgon2Lanes;
  h.created_at = created_at;
  h.master_wrapped_key = std::move(master_wrapped_key);
  return h;
}

std::string header_to_json(const VaultHeader& h) {
  std::string out;
  out.reserve(512);
  out += '{';
  write_member_name(out, 0);
  json::write_string(out, h.magic);
  write_member_name(out, 1);
  out += fmt::to_string(h.version);
  write_member_name(out, 2);
  json::write_string(out, h.salt);
  write_member_name(out, 3);
  out += fmt::to_string(h.argon2_time);
  write_member_name(out, 4);
  out += fmt::to_string(h.argon2_memory);
  write_member_name(out, 5);
  out += fmt::to_string(h.argon2_parallelism);
  write_member_name(out, 6);
  out += fmt::to_string(h.created_at);
  write_member_name(out, 7);
  write_optional(out, h.emergency_salt);
  write_member_name(out, 8);
  write_optional(out, h.emergency_wrapped_key);
  write_member_name(out, 9);
  json::write_string(out, h.master_wrapped_key);
  out += '}';
  return out;
}

Result<VaultHeader> parse_vault_header(std::string_view text) {
  auto h = read_header(text);
  if (!h) return fail(AppError::serialization(h.error().to_string()));
  return std::move(*h);
}

}  // namespace quillock

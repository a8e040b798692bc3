/*
 * Reads and writes the clear header of a vault file as JSON. The reader and the writer share
 * kHeaderSpec: json::read_struct runs each member's callback to fill one VaultHeader field, and
 * the writer takes each member name from the spec by index, so the names are the same in both
 * directions. Reading errors travel as json::Expected until parse_vault_header turns them into a
 * Serialization AppError. Writing builds the compact object directly and has no failure path.
 */
#include "core/vault/vault_header.h"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/json/reader.h"
#include "core/json/struct_reader.h"
#include "core/json/writer.h"

namespace quillock {
namespace {

// The value is read as 64 bits and then narrowed. A value above the u32 range, such as 4294967296,
// becomes an invalid_value error that names the integer, instead of wrapping around to 0.
json::Expected<void> read_u32(json::Reader& reader, std::uint32_t& out) {
  auto v = reader.read_u64("u32");
  if (!v) return std::unexpected(std::move(v.error()));
  if (*v > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(reader.error(json::invalid_value(fmt::format("integer `{}`", *v), "u32")));
  }
  out = static_cast<std::uint32_t>(*v);
  return {};
}

// Wraps the reader's i64 read into the Expected<void> shape that the spec's member callbacks
// return.
json::Expected<void> read_i64(json::Reader& reader, std::int64_t& out) {
  auto v = reader.read_i64();
  if (!v) return std::unexpected(std::move(v.error()));
  out = *v;
  return {};
}

// Every member is required but the emergency ones, which may be missing
// from the object form (they read as null); the array form holds all ten.
constexpr json::StructSpec<VaultHeader, 10> kHeaderSpec = {
    "struct VaultHeader",
    {{
        {"magic", true, [](json::Reader& r, VaultHeader& h) { return r.read_string(h.magic); }},
        {"version", true, [](json::Reader& r, VaultHeader& h) { return read_u32(r, h.version); }},
        {"salt", true, [](json::Reader& r, VaultHeader& h) { return r.read_string(h.salt); }},
        {"argon2_time", true, [](json::Reader& r, VaultHeader& h) { return read_u32(r, h.argon2_time); }},
        {"argon2_memory", true, [](json::Reader& r, VaultHeader& h) { return read_u32(r, h.argon2_memory); }},
        {"argon2_parallelism", true,
         [](json::Reader& r, VaultHeader& h) { return read_u32(r, h.argon2_parallelism); }},
        {"created_at", true, [](json::Reader& r, VaultHeader& h) { return read_i64(r, h.created_at); }},
        {"emergency_salt", false,
         [](json::Reader& r, VaultHeader& h) { return r.read_optional_string(h.emergency_salt); }},
        {"emergency_wrapped_key", false,
         [](json::Reader& r, VaultHeader& h) { return r.read_optional_string(h.emergency_wrapped_key); }},
        {"master_wrapped_key", true,
         [](json::Reader& r, VaultHeader& h) { return r.read_string(h.master_wrapped_key); }},
    }},
    10};

// The finish step makes the struct the whole text, as parse_vault_header promises, so anything
// left over after the value fails the read.
json::Expected<VaultHeader> read_header(std::string_view text) {
  json::Reader reader(text);
  VaultHeader h;
  if (auto r = json::read_struct(reader, kHeaderSpec, h); !r) return std::unexpected(std::move(r.error()));
  if (auto f = reader.finish(); !f) return std::unexpected(std::move(f.error()));
  return h;
}

// Index 0 gets no leading comma. Index 1 writes ,"version": using the spec's own name, so a
// renamed member changes both reading and writing.
void write_member_name(std::string& out, std::size_t index) {
  if (index != 0) out += ',';
  out += '"';
  out += kHeaderSpec.members[index].name;
  out += "\":";
}

}  // namespace

// The Argon2 members come from the same constants that derive_key uses, so the header states the
// cost actually applied. The emergency members stay empty.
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

// Each write_member_name index must match the field written after it; the indices follow the
// spec's order 0-9. Reserving 512 bytes covers a typical header, and a larger one only grows the
// string.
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
  json::write_optional_string(out, h.emergency_salt);
  write_member_name(out, 8);
  json::write_optional_string(out, h.emergency_wrapped_key);
  write_member_name(out, 9);
  json::write_string(out, h.master_wrapped_key);
  out += '}';
  return out;
}

Result<VaultHeader> parse_vault_header(std::string_view text) {
  auto h = read_header(text);
  // The reader's error text, place included, becomes the message of the Serialization error.
  if (!h) return fail(AppError::serialization(h.error().to_string()));
  return std::move(*h);
}

}  // namespace quillock

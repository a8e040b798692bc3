/*
 * Reads typed arguments from a request body by key, and each reader is built on lookup. lookup
 * fails only for a raw-bytes body; otherwise it gives the value, or nullptr for an absent key.
 * required turns that nullptr into the missing-key error, and required_string adds the string
 * check on top. text copies the string, while secret returns a view into the body. The optional
 * readers treat an absent key and a JSON null alike as no value. Every failure text goes through
 * error, so it names both the key and the operation.
 */
#include "core/json/arg_reader.h"

#include <fmt/format.h>

#include "core/base/secret.h"
#include "core/json/error.h"

namespace quillock::json {

// The body holds exactly one alternative: either the strings of the JSON value are wiped, or the
// whole raw byte buffer is.
void wipe_body(ArgBody& body) {
  if (auto* value = std::get_if<Value>(&body)) {
    wipe_strings(*value);
  } else {
    auto& raw = std::get<RawBytes>(body).bytes;
    wipe(raw.data(), raw.size());
  }
}

// The detail repeats the command and key inside the prefix that error adds. For example, key
// "title" of operation "add" gives "invalid args `title` for command `add`: command add missing
// required key title".
std::string ArgReader::missing(std::string_view key) const {
  return error(key, fmt::format("command {} missing required key {}", operation_, key));
}

const Value* ArgReader::find(std::string_view key) const {
  const auto* value = std::get_if<Value>(&body_);
  return value == nullptr ? nullptr : value->find(key);
}

std::string ArgReader::error(std::string_view key, std::string_view detail) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, operation_, detail);
}

// Absence here is a success holding nullptr, so each caller decides whether a missing key is an
// error.
ArgReader::Arg<const Value*> ArgReader::lookup(std::string_view key) const {
  const auto* value = std::get_if<Value>(&body_);
  if (value == nullptr) {
    return std::unexpected(
        error(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                               operation_, key)));
  }
  return value->find(key);
}

ArgReader::Arg<const Value*> ArgReader::required(std::string_view key) const {
  auto found = lookup(key);
  // Only a successful nullptr counts as missing; the bytes-body error passes through unchanged.
  if (found && *found == nullptr) {
    return std::unexpected(missing(key));
  }
  return found;
}

ArgReader::Arg<const std::string*> ArgReader::required_string(std::string_view key) const {
  auto found = required(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const Value& v = **found;
  if (!v.is_string()) return std::unexpected(error(key, invalid_type(describe(v), "a string")));
  // The pointer refers into the body and stays valid only while the body lives.
  return &v.as_string();
}

ArgReader::Arg<std::string> ArgReader::text(std::string_view key) const {
  auto s = required_string(key);
  if (!s) return std::unexpected(std::move(s.error()));
  // The string is copied here, so the copy outlives the body and is not wiped with it.
  return **s;
}

ArgReader::Arg<std::string_view> ArgReader::secret(std::string_view key) const {
  auto s = required_string(key);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::string_view(**s);
}

ArgReader::Arg<std::optional<std::string_view>> ArgReader::optional_secret(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const Value* v = *found;
  // A JSON null reads the same as an absent key, not as a type error.
  if (v == nullptr || v->is_null()) return std::optional<std::string_view>();
  if (!v->is_string()) return std::unexpected(error(key, invalid_type(describe(*v), "a string")));
  return std::optional<std::string_view>(v->as_string());
}

ArgReader::Arg<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  auto s = optional_secret(key);
  if (!s) return std::unexpected(std::move(s.error()));
  if (!*s) return std::optional<std::string>();
  return std::optional<std::string>(**s);
}

ArgReader::Arg<std::optional<bool>> ArgReader::optional_bool(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const Value* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<bool>();
  if (!v->is_bool()) return std::unexpected(error(key, invalid_type(describe(*v), "a boolean")));
  return std::optional<bool>(v->as_bool());
}

ArgReader::Arg<std::optional<std::uint64_t>> ArgReader::optional_unsigned(std::string_view key,
                                                                          std::string_view type_name) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const Value* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>();
  // Kind kInt gets invalid_value rather than invalid_type, so a signed integer is reported as a
  // wrong value for the type name. Any non-integer kind gets invalid_type.
  switch (v->kind()) {
    case Kind::kUInt:
      return std::optional<std::uint64_t>(v->as_uint());
    case Kind::kInt:
      return std::unexpected(error(key, invalid_value(describe(*v), type_name)));
    default:
      return std::unexpected(error(key, invalid_type(describe(*v), type_name)));
  }
}

ArgReader::Arg<std::optional<std::uint64_t>> ArgReader::optional_count(std::string_view key) const {
  return optional_unsigned(key, kU64Name);
}

ArgReader::Arg<std::optional<std::uint64_t>> ArgReader::optional_length(std::string_view key) const {
  return optional_unsigned(key, kUsizeName);
}

ArgReader::Arg<std::uint64_t> ArgReader::count(std::string_view key) const {
  auto given = optional_count(key);
  if (!given) return std::unexpected(std::move(given.error()));
  // Both an absent key and a null value end here as the missing-key error.
  if (!*given) return std::unexpected(missing(key));
  return **given;
}

ArgReader::Arg<std::optional<std::int32_t>> ArgReader::optional_i32(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const Value* v = *found;
  if (v == nullptr || v->is_null()) return std::optional<std::int32_t>();
  // A kUInt above INT32_MAX, such as 2147483648, fails this check and reaches the invalid_value
  // branch below.
  if (v->kind() == Kind::kUInt && v->as_uint() <= INT32_MAX) return std::optional<std::int32_t>(v->as_uint());
  if (v->kind() == Kind::kInt && v->as_int() >= INT32_MIN && v->as_int() <= INT32_MAX) {
    return std::optional<std::int32_t>(v->as_int());
  }
  // Integers that reach this point are out of range and get invalid_value; every other kind gets
  // invalid_type.
  if (v->kind() == Kind::kUInt || v->kind() == Kind::kInt) {
    return std::unexpected(error(key, invalid_value(describe(*v), kI32Name)));
  }
  return std::unexpected(error(key, invalid_type(describe(*v), kI32Name)));
}

}  // namespace quillock::json

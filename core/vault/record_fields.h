#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/vault/record.h"

// The record's members, named once: the model's wiping and size, the body
// writer and reader, the export's writer and the argument reader all walk
// this list. Internal to core/vault and the record's JSON.
namespace quillock::detail {

template <class M>
struct RecordField {
  std::string_view name;
  M Record::*member;
};

// Declaration order, which is the order of every JSON form. An optional
// member may be left out of the object forms; every other one is required.
inline constexpr std::tuple kRecordFields{
    RecordField<Text>{"id", &Record::id},
    RecordField<Text>{"title", &Record::title},
    RecordField<Text>{"username", &Record::username},
    RecordField<Text>{"password", &Record::password},
    RecordField<Text>{"url", &Record::url},
    RecordField<Text>{"notes", &Record::notes},
    RecordField<std::optional<Text>>{"totp_secret", &Record::totp_secret},
    RecordField<Text>{"folder", &Record::folder},
    RecordField<std::optional<Text>>{"attachment_path", &Record::attachment_path},
    RecordField<std::int64_t>{"created_at", &Record::created_at},
    RecordField<std::int64_t>{"updated_at", &Record::updated_at},
};
inline constexpr std::size_t kRecordFieldCount = std::tuple_size_v<decltype(kRecordFields)>;

// The member type of field I.
template <std::size_t I>
using RecordFieldType =
    std::remove_cvref_t<decltype(std::declval<Record&>().*(std::get<I>(kRecordFields).member))>;

template <std::size_t I>
inline constexpr bool kRecordFieldOptional = std::is_same_v<RecordFieldType<I>, std::optional<Text>>;

inline constexpr std::array<std::string_view, kRecordFieldCount> kRecordFieldNames = std::apply(
    [](const auto&... field) { return std::array<std::string_view, kRecordFieldCount>{field.name...}; },
    kRecordFields);

// Calls visit(name, member) for each member of `record`, in order.
template <class R, class Visit>
void for_each_record_member(R& record, Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field.name, record.*(field.member)), ...); }, kRecordFields);
}

}  // namespace quillock::detail

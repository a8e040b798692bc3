#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/vault/record.h"
#include "core/vault/vault_store.h"

namespace quillock {

inline constexpr std::string_view kAuditTooShortText = "密码过短（<8位）";
inline constexpr std::string_view kAuditShortText = "密码偏短（<12位）";
inline constexpr std::string_view kAuditSingleClassText = "密码字符类型单一";
inline constexpr std::string_view kAuditReuseTemplate = "密码与其他 {} 条记录重复";
inline constexpr std::string_view kAuditNoHttpsText = "网址未使用 HTTPS";
inline constexpr std::string_view kAuditStrongText = "强";
inline constexpr std::string_view kAuditWeakText = "弱";

// The verdict on one record. JSON members in this order: title, username,
// password_strength, issues.
struct AuditEntry {
  std::string title;
  std::string username;
  std::string password_strength;    // "强" when `issues` is empty, else "弱"
  std::vector<std::string> issues;  // in rule order: length, variety, reuse, address

  friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
};

// One entry per record, in stored order. Reuse counts, for each record, the
// other records (a different `id`, byte for byte) whose password is the same
// bytes; records sharing an `id` never count for each other.
std::vector<AuditEntry> audit_records(const std::vector<Record>& records);

// Audits the open vault under the slot's mutex; VaultLocked when none is
// open (its message "保险库已锁定" is the command's reply).
Result<std::vector<AuditEntry>> audit_vault(VaultSlot& slot);

// Appends the compact JSON array of the entries.
void audit_entries_to_json(const std::vector<AuditEntry>& entries, std::string& out);

}  // namespace quillock

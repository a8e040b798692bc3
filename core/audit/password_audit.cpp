/*
 * Audits a vault's records for weak passwords. audit_records first counts every password and every
 * (id, password) pair in one pass. It then derives each record's reuse count from those counts and
 * collects its issue texts in a fixed order; a record with any issue is marked weak. audit_vault
 * runs the audit on the open vault while holding the slot's mutex, and audit_entries_to_json
 * writes the entries as one compact array.
 */
#include "core/audit/password_audit.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "core/json/writer.h"
#include "core/text/unicode.h"

namespace quillock {
namespace {

// Lengths are bytes, not characters: six CJK characters are 18 UTF-8 bytes and pass both length
// checks.
constexpr std::size_t kTooShortBytes = 8;
constexpr std::size_t kShortBytes = 12;
constexpr int kMinClasses = 3;
constexpr std::string_view kHttpsPrefix = "https://";

// Counts which of four classes occur at least once (upper, lower, ASCII digit, other), giving 0 to
// 4; "abc123" gives 2.
int character_classes(std::string_view password) {
  bool upper = false, lower = false, digit = false, symbol = false;
  for (std::size_t i = 0; i < password.size();) {
    const unsigned char b = static_cast<unsigned char>(password[i]);
    if (b < 0x80) {
      // ASCII has no other cased letters or numerals than these.
      ++i;
      const bool is_upper = b >= 'A' && b <= 'Z', is_lower = b >= 'a' && b <= 'z',
                 is_digit = b >= '0' && b <= '9';
      upper = upper || is_upper;
      lower = lower || is_lower;
      digit = digit || is_digit;
      symbol = symbol || !(is_upper || is_lower || is_digit);
      continue;
    }
    const char32_t c = text::next_code_point(password, i);
    // A character may count in several classes (or none): the tests are
    // independent, and only the ASCII digits count as digits.
    upper = upper || text::is_uppercase(c);
    lower = lower || text::is_lowercase(c);
    // A non-ASCII numeral counts as neither a digit nor a symbol.
    symbol = symbol || !(text::is_alphabetic(c) || text::is_number(c));
  }
  return int{upper} + int{lower} + int{digit} + int{symbol};
}

// Reuse is counted as (records with this password) minus (records with this
// id and this password), which equals the number of records with another id
// and the same password; two hash tables make it linear.
struct IdPassword {
  std::string_view id;
  std::string_view password;
  friend bool operator==(const IdPassword&, const IdPassword&) = default;
};

struct IdPasswordHash {
  std::size_t operator()(const IdPassword& key) const {
    // Mixes the password hash into the id hash with a constant and shifts, so swapping id and
    // password usually hashes differently.
    const std::size_t h = std::hash<std::string_view>{}(key.id);
    return h ^ (std::hash<std::string_view>{}(key.password) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

void collect_issues(const Record& record, std::size_t reuse, std::vector<std::string>& issues) {
  const std::size_t length = record.password.size();
  if (length < kTooShortBytes) {
    issues.emplace_back(kAuditTooShortText);
  } else if (length < kShortBytes) {
    issues.emplace_back(kAuditShortText);
  }
  if (character_classes(record.password) < kMinClasses) issues.emplace_back(kAuditSingleClassText);
  if (reuse > 0) {
    // The count replaces the template's "{}" marker, with the text before and after it kept.
    const std::size_t at = kAuditReuseTemplate.find("{}");
    std::string text(kAuditReuseTemplate.substr(0, at));
    text += std::to_string(reuse);
    text += kAuditReuseTemplate.substr(at + 2);
    issues.push_back(std::move(text));
  }
  if (!record.url.empty() && !record.url.starts_with(kHttpsPrefix)) issues.emplace_back(kAuditNoHttpsText);
}

}  // namespace

std::vector<AuditEntry> audit_records(const std::vector<Record>& records) {
  // Keys are views into `records`, which outlive both maps because the maps live only within this
  // call.
  std::unordered_map<std::string_view, std::size_t> by_password;
  std::unordered_map<IdPassword, std::size_t, IdPasswordHash> by_id_password;
  by_password.reserve(records.size());
  by_id_password.reserve(records.size());
  for (const Record& r : records) {
    ++by_password[r.password];
    ++by_id_password[IdPassword{r.id, r.password}];
  }

  std::vector<AuditEntry> entries;
  entries.reserve(records.size());
  for (const Record& r : records) {
    // With A and B (id "1", password "p") and C (id "2", password "p"), the count for "p" is 3.
    // For A the pair count is 2, so its reuse is 1; for C it is 3 - 1 = 2.
    const std::size_t reuse = by_password[r.password] - by_id_password[IdPassword{r.id, r.password}];
    AuditEntry entry;
    entry.title = r.title;
    entry.username = r.username;
    collect_issues(r, reuse, entry.issues);
    entry.password_strength = entry.issues.empty() ? kAuditStrongText : kAuditWeakText;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The lock is held until the audit returns, so no other holder of the mutex changes the records
// midway.
Result<std::vector<AuditEntry>> audit_vault(VaultSlot& slot) {
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.vault) return fail(AppError::vault_locked());
  return audit_records(slot.vault->data.records);
}

// Appends to `out` without clearing it; an empty list gives "[]".
void audit_entries_to_json(const std::vector<AuditEntry>& entries, std::string& out) {
  out += '[';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const AuditEntry& e = entries[i];
    if (i != 0) out += ',';
    out += "{\"title\":";
    json::write_string(out, e.title);
    out += ",\"username\":";
    json::write_string(out, e.username);
    out += ",\"password_strength\":";
    json::write_string(out, e.password_strength);
    out += ",\"issues\":[";
    for (std::size_t k = 0; k < e.issues.size(); ++k) {
      if (k != 0) out += ',';
      json::write_string(out, e.issues[k]);
    }
    out += "]}";
  }
  out += ']';
}

}  // namespace quillock

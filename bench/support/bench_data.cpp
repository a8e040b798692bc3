/*
 * Builds a vault of count records spread in turn over four fixed folders. Every field comes from
 * the record's index alone, so equal counts give equal data.
 */
#include "bench/support/bench_data.h"

#include <fmt/format.h>

namespace quillock::bench {

VaultData make_vault_data(std::size_t count) {
  VaultData data;
  data.folders = {"默认", "工作", "个人", "财务"};
  data.records.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Record r;
    // The first group is a multiplicative hash of i and the last group is i itself; for example, i
    // = 1 gives 9e3779b1-0001-4a5b-9c8d-000000000001.
    r.id = fmt::format("{:08x}-{:04x}-4a5b-9c8d-{:012x}", i * 2654435761u % 0xffffffffu, i % 0xffff, i);
    r.title = fmt::format("Account {} 账户", i);
    r.username = fmt::format("user{}@example.com", i);
    r.password = fmt::format("P@ss-{}-w0rd!{}", i * 7919 % 100000, i % 97);
    r.url = fmt::format("https://login.site{}.example.com/signin", i % 500);
    // One record in three has notes and one in four has a TOTP secret, so the body mixes empty and
    // filled optional fields.
    r.notes = i % 3 == 0 ? fmt::format("Recovery codes kept offline.\nCreated for project {}.", i) : "";
    if (i % 4 == 0) r.totp_secret = "JBFHX9CSUMMI2IFV";
    r.folder = data.folders[i % 4];
    r.created_at = 1700000000 + static_cast<std::int64_t>(i);
    r.updated_at = 1700000000 + static_cast<std::int64_t>(i) * 2;
    data.records.push_back(std::move(r));
  }
  return data;
}

}  // namespace quillock::bench

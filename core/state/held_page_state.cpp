#include "core/state/held_page_state.h"

#include <algorithm>
#include <utility>

#include "core/base/byte_view.h"
#include "core/base/secret.h"
#include "core/json/writer.h"
#include "core/vault/vault_crypto.h"

namespace quillock {
namespace {

// The longest integer either sign takes: "-9223372036854775808" and
// "18446744073709551615" are 20 bytes.
constexpr std::size_t kIntegerBound = 20;

// The page state sealed under `vault`'s keys; nothing when it cannot be.
std::optional<HeldPageState> seal(const json::Value& page_state, const UnlockedVault& vault) {
  SecretString text;
  text.str().reserve(detail::compact_json_bound(page_state));
  json::Writer(text.str()).value(page_state);
  HeldPageState held{.sealed = {}, .vault_file = vault.file_path};
  if (!seal_body(byte_view(text.str()), vault.enc_key, vault.mac_key, held.sealed)) return std::nullopt;
  return held;
}

std::optional<HeldPageState> take_held(PageStateSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.held, std::nullopt);
}

}  // namespace

namespace detail {

std::size_t compact_json_bound(const json::Value& value) {
  using json::Kind;
  switch (value.kind()) {
    case Kind::kNull:
    case Kind::kBool:
      return 5;
    case Kind::kInt:
    case Kind::kUInt:
      return kIntegerBound;
    case Kind::kFloat:
      return json::format_double(value.as_float()).size();
    case Kind::kString:
      return json::escaped_size(value.as_string());
    case Kind::kArray: {
      std::size_t size = 2;
      for (const json::Value& item : value.as_array()) size += compact_json_bound(item) + 1;
      return size;
    }
    case Kind::kObject: {
      std::size_t size = 2;
      for (const auto& [name, item] : value.as_object()) {
        size += json::escaped_size(name) + 1 + compact_json_bound(item) + 1;
      }
      return size;
    }
  }
  return 0;
}

}  // namespace detail

void lock_keeping_page_state(VaultSlot& vault, PageStateSlot& slot, const json::Value* page_state) {
  std::optional<HeldPageState> sealed;
  bool was_open;
  {
    // Sealed before the lock below wipes the keys.
    std::lock_guard lock(vault.mutex);
    was_open = vault.vault.has_value();
    if (was_open && page_state != nullptr && page_state->is_object())
      sealed = seal(*page_state, *vault.vault);
  }
  clear_vault_state(vault);
  // A lock of a locked vault has no keys to seal under: what the lock that
  // closed it sealed stays for the unlock.
  if (!was_open) return;
  std::lock_guard lock(slot.mutex);
  slot.held = std::move(sealed);
}

void keep_page_state_only_for(PageStateSlot& slot, std::string_view vault_file) {
  std::lock_guard lock(slot.mutex);
  if (slot.held && slot.held->vault_file != vault_file) slot.held.reset();
}

void discard_page_state(PageStateSlot& slot) {
  std::lock_guard lock(slot.mutex);
  slot.held.reset();
}

Result<std::optional<std::string>> take_page_state(VaultSlot& vault, PageStateSlot& slot) {
  std::optional<HeldPageState> held = take_held(slot);
  if (!held) return std::optional<std::string>();
  SecretBytes body(held->sealed.size());
  std::ranges::copy(held->sealed, body.data());
  bool locked = false;
  std::optional<std::string> text;
  {
    std::lock_guard lock(vault.mutex);
    if (!vault.vault) {
      locked = true;
    } else if (vault.vault->file_path == held->vault_file) {
      if (auto opened = open_body_in_place(body.span(), vault.vault->enc_key, vault.vault->mac_key)) {
        text.emplace(reinterpret_cast<const char*>(opened->data()), opened->size());
      }
    }
  }
  if (locked) {
    std::lock_guard lock(slot.mutex);
    // Unless a lock since then holds a state of its own.
    if (!slot.held) slot.held = std::move(held);
    return fail(AppError::vault_locked());
  }
  return text;
}

}  // namespace quillock

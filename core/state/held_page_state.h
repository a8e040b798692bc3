#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"
#include "core/json/value.h"
#include "core/vault/vault_store.h"

namespace quillock {

// What the page keeps across a lock (its view, the editor's unsaved record):
// one JSON object that the native side carries without reading it. A lock
// ends the page's process, so the page hands it over with the lock; while
// the vault is locked it is held only sealed under the data keys of the
// vault it came from, beside that vault's file. The contract is in
// doc/bridge-protocol.md.
struct HeldPageState {
  // seal_body's form: nonce, ciphertext, GCM tag, HMAC.
  std::vector<std::uint8_t> sealed;
  // The vault's file, links resolved: only an open of this file gets it back.
  std::string vault_file;
};

// Its own mutex, never held together with the vault's.
struct PageStateSlot {
  std::mutex mutex;
  std::optional<HeldPageState> held;
};

// Locks the vault (clear_vault_state), first sealing `page_state` under the
// open vault's keys. With a vault open, the slot then holds what was sealed,
// or nothing when `page_state` is not an object (a lock without one keeps
// nothing of an earlier lock either). With none open, the slot is left as it
// is. The lock itself never fails.
void lock_keeping_page_state(VaultSlot& vault, PageStateSlot& slot, const json::Value* page_state);

// After an open of `vault_file` (links resolved): drops a held state that
// belongs to another file.
void keep_page_state_only_for(PageStateSlot& slot, std::string_view vault_file);
// A switch or the creation of a vault: the held state is dropped.
void discard_page_state(PageStateSlot& slot);

// The held state, opened under the open vault's keys, as its compact JSON
// text; the slot is emptied, so it is given out once. Nothing held, held for
// another file, or not opening under these keys (a file replaced by another
// vault): nullopt, and whatever was held is dropped. VaultLocked when no
// vault is open (the slot keeps its state). The caller owns the only
// plaintext copy and wipes it.
Result<std::optional<std::string>> take_page_state(VaultSlot& vault, PageStateSlot& slot);

namespace detail {
// At least the size of the compact JSON text of `value`: the text can be
// written into a buffer of this size without it growing, and so without a
// copy of it left behind in a freed buffer.
std::size_t compact_json_bound(const json::Value& value);
}  // namespace detail

}  // namespace quillock

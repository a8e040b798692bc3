#include "core/vault/vault_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "core/base/byte_view.h"
#include "core/base/file_lock.h"
#include "core/base/system_path.h"
#include "core/text/base64.h"
#include "core/vault/cipher.h"
#include "core/vault/vault_file.h"
#include "core/vault/vault_header.h"

namespace quillock {
namespace {

constexpr std::string_view kFileExists = "文件已存在";

// The file that `path` names, every link resolved.
Result<std::string> resolve(const std::string& path) {
  auto name = system_path(path);
  if (!name) return fail(name.error());
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(*name, nullptr), &std::free);
  if (!real) return fail(AppError::io_errno(errno));
  return std::string(real.get());
}

Result<UnlockedVault> open_with(std::string path, std::string_view password, KeyHolder holder) {
  auto file_path = resolve(path);
  if (!file_path) return fail(file_path.error());
  auto file = read_whole_file(*file_path);
  if (!file) return fail(file.error());
  std::array<std::uint8_t, kMacSize> file_mac{};
  if (file->size() >= kMacSize) std::copy(file->end() - kMacSize, file->end(), file_mac.begin());
  auto opened = read_vault_bytes(
      *file, holder, [password](std::span<const std::uint8_t> salt) { return derive_key(password, salt); });
  if (!opened) return fail(opened.error());
  UnlockedVault vault;
  vault.data = std::move(opened->data);
  vault.path = std::move(path);
  vault.file_path = std::move(*file_path);
  vault.file_mac = file_mac;
  vault.enc_key = opened->keys.enc_key;
  vault.mac_key = opened->keys.mac_key;
  vault.opened_salt = std::move(opened->header.salt);
  vault.opened_master_wrapped_key = std::move(opened->header.master_wrapped_key);
  return vault;
}

// Takes the open vault out of the slot. REQUIRES: slot.mutex is held.
UnlockedVault take_out(VaultSlot& slot) {
  UnlockedVault old;
  if (slot.vault) {
    old = std::move(*slot.vault);
    slot.vault.reset();
  }
  return old;
}

// Releases a vault taken out of the slot, after the mutex is released.
void release(UnlockedVault& vault) {
  vault.enc_key.clear();
  vault.mac_key.clear();
  vault.data = {};
  vault.path.clear();
  vault.file_path.clear();
}

// What a save reads back of the vault file: its header line and the MAC at
// its end, without reading a large body.
struct FileHead {
  std::vector<std::uint8_t> header_line;  // up to and including the "}"
  std::optional<std::array<std::uint8_t, kMacSize>> mac;
};

// Failure: Io; no header end within kMaxHeaderSize bytes: VaultFileCorrupt
// (also for a file under 2 bytes).
Result<FileHead> read_file_head(const std::string& path) {
  std::size_t size = 0;
  auto fd = open_regular_file(path, O_NOFOLLOW, &size);
  if (!fd) return fail(fd.error());
  FileHead head;
  std::vector<std::uint8_t>& bytes = head.header_line;
  constexpr std::size_t kChunk = 4096;
  for (;;) {
    const std::size_t old = bytes.size();
    if (old >= kMaxHeaderSize) return fail(AppError::vault_file_corrupt());
    bytes.resize(old + kChunk);
    const ssize_t n = ::read(fd->get(), bytes.data() + old, kChunk);
    if (n < 0) {
      bytes.resize(old);
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    bytes.resize(old + static_cast<std::size_t>(n));
    if (n == 0) return fail(AppError::vault_file_corrupt());
    // A "}" at the end of the previous chunk may pair with this one's "\n".
    const std::size_t from = old == 0 ? 0 : old - 1;
    if (auto end = find_header_end(std::span(bytes).subspan(from))) {
      bytes.resize(from + *end + 1);
      break;
    }
  }
  if (size >= bytes.size() + 1 + kMacSize) {
    std::array<std::uint8_t, kMacSize> mac;
    const auto offset = static_cast<off_t>(size - kMacSize);
    ssize_t n;
    while ((n = ::pread(fd->get(), mac.data(), mac.size(), offset)) < 0 && errno == EINTR) {
    }
    if (n < 0) return fail(AppError::io_errno(errno));
    if (static_cast<std::size_t>(n) == mac.size()) head.mac = mac;
  }
  return head;
}

// REQUIRES: slot.mutex is held and a vault is open.
Result<void> save_locked(UnlockedVault& vault) {
  // Each record keeps its own updated_at: the commands that change a record
  // stamp it, and a save is not a change of every record.
  std::string body;
  if (auto sealed = seal_vault_data(vault.data, vault.enc_key, vault.mac_key, body); !sealed) return sealed;
  auto name = system_path(vault.file_path);
  if (!name) return fail(name.error());
  // No lock file is left beside a vault file that is gone.
  if (struct stat st{}; ::stat(*name, &st) != 0) return fail(AppError::io_errno(errno));
  // Held from reading the file back to the rename, so that two programs
  // saving one vault take turns and each sees the other's file.
  auto lock = FileLock::acquire(vault.file_path + ".lock");
  if (!lock) return fail(lock.error());
  auto current = read_file_head(vault.file_path);
  if (!current) return fail(current.error());
  auto header = parse_vault_header(std::string_view(
      reinterpret_cast<const char*>(current->header_line.data()), current->header_line.size()));
  if (!header) return fail(header.error());
  // A header of another vault would leave a file that no password opens.
  if (header->salt != vault.opened_salt || header->master_wrapped_key != vault.opened_master_wrapped_key) {
    return fail(AppError::vault_file_corrupt());
  }
  // Another window on this vault saved since: writing now would erase its
  // records. The user locks and opens again to see both.
  if (current->mac != vault.file_mac) return fail(AppError::vault_changed_elsewhere());
  const std::string head = header_to_json(*header);
  const std::array<std::span<const std::uint8_t>, 3> parts = {byte_view(head), byte_view("\n"),
                                                              byte_view(body)};
  if (auto replaced = replace_file(vault.file_path, parts); !replaced) return replaced;
  const auto mac = byte_view(body).last<kMacSize>();
  std::copy(mac.begin(), mac.end(), vault.file_mac.begin());
  return {};
}

struct Wrapped {
  std::string salt;
  std::string blob;
};

Result<Wrapped> wrap_under(std::string_view password, const DataKeys& keys) {
  std::array<std::uint8_t, 16> salt;
  cipher::random_bytes(salt);
  auto derived = derive_key(password, salt);
  if (!derived) return fail(derived.error());
  auto blob = wrap_data_keys(keys.enc_key, keys.mac_key, kek_of(*derived));
  if (!blob) return fail(blob.error());
  return Wrapped{base64_encode(salt), base64_encode(*blob)};
}

}  // namespace

Result<UnlockedVault> open_vault_file(std::string path, std::string_view password) {
  return open_with(std::move(path), password, KeyHolder::kMaster);
}

Result<UnlockedVault> open_vault_file_with_emergency(std::string path, std::string_view emergency_password) {
  return open_with(std::move(path), emergency_password, KeyHolder::kEmergency);
}

void install_vault(VaultSlot& slot, UnlockedVault vault) {
  UnlockedVault old;
  {
    std::lock_guard lock(slot.mutex);
    old = take_out(slot);
    slot.vault.emplace(std::move(vault));
  }
  release(old);
}

Result<void> unlock_vault_file(std::string path, std::string_view password, VaultSlot& slot) {
  auto vault = open_vault_file(std::move(path), password);
  if (!vault) return fail(vault.error());
  install_vault(slot, std::move(*vault));
  return {};
}

Result<void> push_record(VaultSlot& slot, Record record) {
  {
    std::lock_guard lock(slot.mutex);
    if (!slot.vault) return fail(AppError::vault_locked());
    slot.vault->data.records.push_back(std::move(record));
  }
  return save_vault(slot);
}

Result<void> push_records(VaultSlot& slot, std::vector<Record> records) {
  std::lock_guard lock(slot.mutex);
  if (!slot.vault) return fail(AppError::vault_locked());
  std::vector<Record>& stored = slot.vault->data.records;
  const std::size_t before = stored.size();
  stored.insert(stored.end(), std::make_move_iterator(records.begin()),
                std::make_move_iterator(records.end()));
  auto saved = save_locked(*slot.vault);
  if (!saved) stored.erase(stored.begin() + static_cast<std::ptrdiff_t>(before), stored.end());
  return saved;
}

Result<void> save_vault(VaultSlot& slot) {
  std::lock_guard lock(slot.mutex);
  if (!slot.vault) return fail(AppError::vault_locked());
  return save_locked(*slot.vault);
}

std::string open_vault_file_path(VaultSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.vault ? slot.vault->file_path : std::string();
}

void clear_vault_state(VaultSlot& slot) {
  UnlockedVault old;
  {
    std::lock_guard lock(slot.mutex);
    old = take_out(slot);
  }
  release(old);
}

Result<void> create_vault_file(const std::string& path, std::string_view master_password,
                               std::optional<std::string_view> emergency_password, std::int64_t created_at) {
  if (master_password.empty()) return fail(AppError::empty_password());
  auto name = system_path(path);
  if (!name) return fail(name.error());
  // Anything whose metadata can be read is there; a path that cannot be
  // examined counts as free and the write decides.
  struct stat st {};
  if (::stat(*name, &st) == 0) return fail(AppError::other(std::string(kFileExists)));

  const DataKeys keys = random_data_keys();
  auto master = wrap_under(master_password, keys);
  if (!master) return fail(master.error());
  std::optional<Wrapped> emergency;
  if (emergency_password) {
    // Checked only after the master password's derivation.
    if (emergency_password->empty()) return fail(AppError::empty_password());
    auto wrapped = wrap_under(*emergency_password, keys);
    if (!wrapped) return fail(wrapped.error());
    emergency = std::move(*wrapped);
  }

  VaultData data;
  data.folders = {"默认", "工作", "个人", "财务"};
  auto body = encrypt_vault_data(data, keys.enc_key, keys.mac_key);
  if (!body) return fail(body.error());

  VaultHeader header = new_vault_header(std::move(master->salt), std::move(master->blob), created_at);
  if (emergency) {
    header.emergency_salt = std::move(emergency->salt);
    header.emergency_wrapped_key = std::move(emergency->blob);
  }

  const std::string head = header_to_json(header);
  const std::array<std::span<const std::uint8_t>, 3> parts = {byte_view(head), byte_view("\n"), *body};
  auto written = write_new_file(path, parts);
  // A file that appeared during the derivations is not overwritten.
  if (!written && written.error().os_error() == EEXIST) {
    return fail(AppError::other(std::string(kFileExists)));
  }
  return written;
}

}  // namespace quillock

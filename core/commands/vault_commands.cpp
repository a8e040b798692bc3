#include "core/commands/vault_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/config/config_file.h"
#include "core/json/writer.h"
#include "core/vault/base64.h"
#include "core/vault/cipher.h"
#include "core/vault/vault_crypto.h"
#include "core/vault/vault_header.h"
#include "core/vault/vault_store.h"

namespace quillock {
namespace {

constexpr std::string_view kNoFileName = "保险库";
constexpr std::string_view kFileExists = "文件已存在";
// A file shorter than this is never a vault.
constexpr std::size_t kMinVaultFileSize = 100;

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(AppError::io_errno(errno));
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(AppError::io_errno(err));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

// One whole-file write that creates the file (owner-only: it is a vault) or
// truncates one that appeared meanwhile; no temporary file.
Result<void> write_new_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(AppError::io_errno(errno));
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(AppError::io_errno(err));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(AppError::io_errno(errno));
  return {};
}

// The derivation and wrapping of the data keys under one password.
struct WrappedUnder {
  std::string salt_b64;
  std::string blob_b64;
};
Result<WrappedUnder> wrap_under(std::string_view password, const DataKeys& keys) {
  std::uint8_t salt[16];
  cipher::random_bytes(salt);
  auto derived = derive_key(password, salt);
  if (!derived) return fail(derived.error());
  auto blob = wrap_data_keys(keys.enc_key, keys.mac_key, kek_of(*derived));
  if (!blob) return fail(blob.error());
  return WrappedUnder{base64_encode(salt), base64_encode(*blob)};
}

// Installs an opened vault in the slot, replacing (and wiping) any open one.
void install(VaultSlot& slot, UnlockedVault vault) {
  std::lock_guard lock(slot.mutex);
  slot.vault.reset();
  slot.vault.emplace(std::move(vault));
}

// The reading steps of an open with the emergency members of the header in
// place of the master ones.
Result<UnlockedVault> open_with_emergency(std::string path, std::string_view password) {
  auto file = read_file(path);
  if (!file) return fail(file.error());
  const std::vector<std::uint8_t>& bytes = *file;
  if (bytes.size() < kMinVaultFileSize) return fail(AppError::vault_file_corrupt());
  std::size_t end = 0;
  while (end + 1 < bytes.size() && !(bytes[end] == '}' && bytes[end + 1] == '\n')) ++end;
  if (end + 1 >= bytes.size()) return fail(AppError::vault_file_corrupt());
  auto header = parse_vault_header(std::string_view(reinterpret_cast<const char*>(bytes.data()), end + 1));
  if (!header) return fail(header.error());
  if (header->magic != kVaultMagic) return fail(AppError::vault_file_corrupt());
  if (!header->emergency_salt || !header->emergency_wrapped_key) return fail(AppError::vault_locked());
  auto salt = base64_decode(*header->emergency_salt);
  if (!salt) return fail(AppError::vault_file_corrupt());
  auto blob = base64_decode(*header->emergency_wrapped_key);
  if (!blob) return fail(AppError::vault_file_corrupt());
  auto derived = derive_key(password, *salt);
  if (!derived) return fail(derived.error());
  auto keys = unwrap_data_keys(*blob, kek_of(*derived));
  if (!keys) return fail(keys.error());
  auto body = std::span<const std::uint8_t>(bytes).subspan(end + 2);
  auto data = decrypt_vault_data(body, keys->enc_key, keys->mac_key);
  if (!data) return fail(data.error());
  UnlockedVault vault;
  vault.data = std::move(*data);
  vault.path = std::move(path);
  vault.enc_key = keys->enc_key;
  vault.mac_key = keys->mac_key;
  vault.opened_salt = header->salt;
  vault.opened_master_wrapped_key = header->master_wrapped_key;
  return vault;
}

}  // namespace

std::string vault_name_from_path(std::string_view path) {
  std::filesystem::path p{std::string(path)};
  std::filesystem::path last;
  for (const auto& component : p) {
    const std::string& s = component.native();
    // Iteration gives "" for a trailing separator; "." names nothing.
    if (s.empty() || s == ".") continue;
    last = component;
  }
  if (last.empty() || last == ".." || last == p.root_directory() || last == p.root_name()) {
    return std::string(kNoFileName);
  }
  return last.stem().native();
}

Reply create_vault_command(CommandContext& ctx, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto master = args.secret("masterPassword");
  if (!master) return reply_error(std::move(master.error()));
  auto emergency = args.optional_secret("emergencyPassword");
  if (!emergency) return reply_error(std::move(emergency.error()));

  if (master->empty()) return reply_error(AppError::empty_password());
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0) return reply_error(AppError::other(std::string(kFileExists)));

  DataKeys keys = random_data_keys();
  auto wrapped_master = wrap_under(master->str(), keys);
  if (!wrapped_master) return reply_error(wrapped_master.error());
  std::optional<WrappedUnder> wrapped_emergency;
  if (*emergency) {
    // An empty emergency password is refused only after the master
    // password's derivation, as the order of checks has always been.
    if ((*emergency)->empty()) return reply_error(AppError::empty_password());
    auto wrapped = wrap_under((*emergency)->str(), keys);
    if (!wrapped) return reply_error(wrapped.error());
    wrapped_emergency = std::move(*wrapped);
  }

  VaultData data;
  data.folders = {"默认", "工作", "个人", "财务"};
  auto body = encrypt_vault_data(data, keys.enc_key, keys.mac_key);
  if (!body) return reply_error(body.error());

  VaultHeader header;
  header.magic = std::string(kVaultMagic);
  header.version = 1;
  header.salt = std::move(wrapped_master->salt_b64);
  header.argon2_time = 1;
  header.argon2_memory = 19456;
  header.argon2_parallelism = 1;
  header.created_at = ctx.clock.unix_seconds();
  if (wrapped_emergency) {
    header.emergency_salt = std::move(wrapped_emergency->salt_b64);
    header.emergency_wrapped_key = std::move(wrapped_emergency->blob_b64);
  }
  header.master_wrapped_key = std::move(wrapped_master->blob_b64);

  std::string head = header_to_json(header);
  std::vector<std::uint8_t> file(head.begin(), head.end());
  file.push_back('\n');
  file.insert(file.end(), body->begin(), body->end());
  auto written = write_new_file(*path, file);
  if (!written) return reply_error(written.error());
  return reply_null();
}

Reply open_vault_command(CommandContext& ctx, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto password = args.secret("masterPassword");
  if (!password) return reply_error(std::move(password.error()));
  auto opened = unlock_vault_file(std::move(*path), password->str(), ctx.state.vault);
  if (!opened) return reply_error(opened.error());
  return reply_null();
}

Reply lock_vault_command(CommandContext& ctx, const ArgReader&) {
  clear_vault_state(ctx.state.vault);
  return reply_null();
}

Reply is_unlocked_command(CommandContext& ctx, const ArgReader&) {
  bool open;
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    open = ctx.state.vault.vault.has_value();
  }
  return std::string(open ? "true" : "false");
}

// The password must be sent as text; it is then dropped unused.
Reply unlock_vault_command(CommandContext&, const ArgReader& args) {
  auto password = args.secret("masterPassword");
  if (!password) return reply_error(std::move(password.error()));
  return reply_null();
}

Reply hello_unlock_command(CommandContext&, const ArgReader&) { return reply_null(); }

Reply unlock_with_emergency_command(CommandContext& ctx, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto password = args.secret("emergencyPassword");
  if (!password) return reply_error(std::move(password.error()));
  auto vault = open_with_emergency(std::move(*path), password->str());
  if (!vault) return reply_error(vault.error());
  install(ctx.state.vault, std::move(*vault));
  return reply_null();
}

Reply get_vault_info_command(CommandContext& ctx, const ArgReader&) {
  std::size_t records, folders;
  std::string path;
  {
    std::lock_guard lock(ctx.state.vault.mutex);
    if (!ctx.state.vault.vault) return reply_error(AppError::vault_locked());
    records = ctx.state.vault.vault->data.records.size();
    folders = ctx.state.vault.vault->data.folders.size();
    path = ctx.state.vault.vault->path;
  }
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("record_count");
  w.u64(records);
  w.key("folder_count");
  w.u64(folders);
  w.key("path");
  w.string(path);
  w.end_object();
  return out;
}

Reply switch_vault_command(CommandContext& ctx, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto password = args.secret("masterPassword");
  if (!password) return reply_error(std::move(password.error()));
  clear_vault_state(ctx.state.vault);
  auto opened = unlock_vault_file(*path, password->str(), ctx.state.vault);
  if (!opened) return reply_error(opened.error());
  std::string name = vault_name_from_path(*path);
  {
    std::lock_guard lock(ctx.state.config.mutex);
    ctx.state.config.config.general.last_vault_path = std::move(*path);
    ctx.state.config.config.general.vault_name = std::move(name);
  }
  {
    // Written under the mutex so that the file receives what memory holds;
    // a failed write leaves the new values in memory only.
    std::lock_guard lock(ctx.state.config.mutex);
    write_config(ctx.config_folder, ctx.state.config.config);
  }
  return reply_null();
}

Reply get_last_vault_path_command(CommandContext& ctx, const ArgReader&) {
  std::string path;
  {
    std::lock_guard lock(ctx.state.config.mutex);
    path = ctx.state.config.config.general.last_vault_path;
  }
  std::string out;
  json::write_string(out, path);
  return out;
}

}  // namespace quillock

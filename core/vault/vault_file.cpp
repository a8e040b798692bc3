#include "core/vault/vault_file.h"
#include "core/base/system_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/vault/base64.h"

namespace quillock {
namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Closes on scope exit; errors of an explicit close are checked by callers.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // close(2) reports delayed write errors, so its result matters.
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void> write_parts_and_sync(Fd& fd, std::span<const std::span<const std::uint8_t>> parts) {
  for (const auto& part : parts) {
    if (auto r = write_all(fd.get(), part); !r) return r;
  }
  if (::fsync(fd.get()) != 0) return fail(AppError::io_errno(errno));
  if (fd.close() != 0) return fail(AppError::io_errno(errno));
  return {};
}

std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// After a rename only a flushed folder keeps the new name across a power loss.
Result<void> sync_folder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return fail(AppError::io_errno(errno));
  if (::fsync(dir.get()) != 0) return fail(AppError::io_errno(errno));
  return {};
}

}  // namespace

std::optional<std::size_t> find_header_end(std::span<const std::uint8_t> file) {
  const std::size_t i = as_text(file).find("}\n");
  if (i == std::string_view::npos) return std::nullopt;
  return i;
}

Result<OpenedVaultFile> read_vault_bytes(std::span<const std::uint8_t> file, KeyHolder holder,
                                         const DeriveFn& derive) {
  if (file.size() < kMinVaultFileSize) return fail(AppError::vault_file_corrupt());
  const auto end = find_header_end(file);
  if (!end) return fail(AppError::vault_file_corrupt());
  auto header = parse_vault_header(as_text(file.first(*end + 1)));
  if (!header) return fail(header.error());
  if (header->magic != kVaultMagic) return fail(AppError::vault_file_corrupt());

  std::optional<std::vector<std::uint8_t>> blob;
  std::optional<DerivedKey> derived;
  if (holder == KeyHolder::kEmergency) {
    if (!header->emergency_salt || !header->emergency_wrapped_key) return fail(AppError::vault_locked());
    const auto salt = base64_decode(*header->emergency_salt);
    if (!salt) return fail(AppError::vault_file_corrupt());
    blob = base64_decode(*header->emergency_wrapped_key);
    if (!blob) return fail(AppError::vault_file_corrupt());
    auto d = derive(*salt);
    if (!d) return fail(d.error());
    derived = std::move(*d);
  } else {
    const auto salt = base64_decode(header->salt);
    if (!salt) return fail(AppError::vault_file_corrupt());
    auto d = derive(*salt);
    if (!d) return fail(d.error());
    derived = std::move(*d);
    // Decoded only after the derivation, so a bad wrapped key costs one too.
    blob = base64_decode(header->master_wrapped_key);
    if (!blob) return fail(AppError::vault_file_corrupt());
  }

  auto keys = unwrap_data_keys(*blob, kek_of(*derived));
  derived.reset();
  if (!keys) return fail(keys.error());
  auto data = decrypt_vault_data(file.subspan(*end + 2), keys->enc_key, keys->mac_key);
  if (!data) return fail(data.error());
  return OpenedVaultFile{std::move(*header), std::move(*data), std::move(*keys)};
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
  auto name = system_path(path);
  if (!name) return fail(name.error());
  Fd fd(::open(*name, O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return fail(AppError::io_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(AppError::io_errno(errno));
  // One allocation of the size the file has now, one more byte to see EOF
  // without a second call; a file that grows meanwhile is read to its end.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::io_errno(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

std::string temporary_path(std::string_view vault_path) {
  constexpr std::string_view kTmpExtension = "qldb.tmp";
  const std::size_t slash = vault_path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = vault_path.rfind('.');
  std::string out;
  if (dot != std::string_view::npos && dot > name_start) {
    out.assign(vault_path.substr(0, dot + 1));
  } else {
    out.assign(vault_path);
    out += '.';
  }
  out += kTmpExtension;
  return out;
}

Result<void> replace_file(const std::string& path, std::span<const std::span<const std::uint8_t>> parts) {
  if (auto name = system_path(path); !name) return fail(name.error());
  const std::string tmp = temporary_path(path);
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) return fail(AppError::io_errno(errno));
  // A temporary file left by an earlier save keeps its mode; the vault gets
  // this file's mode through the rename.
  if (::fchmod(fd.get(), 0600) != 0) return fail(AppError::io_errno(errno));
  if (auto r = write_parts_and_sync(fd, parts); !r) return r;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(AppError::io_errno(errno));
  return sync_folder(folder_of(path));
}

Result<void> write_new_file(const std::string& path, std::span<const std::span<const std::uint8_t>> parts) {
  auto name = system_path(path);
  if (!name) return fail(name.error());
  Fd fd(::open(*name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) return fail(AppError::io_errno(errno));
  return write_parts_and_sync(fd, parts);
}

}  // namespace quillock

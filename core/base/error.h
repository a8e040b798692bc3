#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillock {

// The one error type of the vault store and the application core. It leaves
// the program only as its message text (error_message); the kinds are never
// shown as numbers.
enum class ErrorKind : std::uint8_t {
  kWrongPassword,
  kVaultLocked,
  kEmptyPassword,
  kRecordNotFound,     // payload: the record id as asked for
  kVaultFileCorrupt,
  kInvalidTotpSecret,
  kClipboardFailed,
  kIo,                 // payload: OS message + " (os error N)", or a fixed text
  kSerialization,      // payload: the JSON reader's or writer's description
  kCrypto,             // payload: "Argon2: ..." or "AES-GCM: ..."
  kOther,              // payload: shown as it stands
  // Another program replaced the vault file since this one last read or
  // wrote it; the save wrote nothing.
  kVaultChangedElsewhere,
  // An export or settings write named the open vault's own file.
  kTargetIsOpenVault,
};

class AppError {
 public:
  static AppError wrong_password() { return AppError(ErrorKind::kWrongPassword); }
  static AppError vault_locked() { return AppError(ErrorKind::kVaultLocked); }
  static AppError empty_password() { return AppError(ErrorKind::kEmptyPassword); }
  static AppError record_not_found(std::string id) {
    return AppError(ErrorKind::kRecordNotFound, std::move(id));
  }
  static AppError vault_file_corrupt() { return AppError(ErrorKind::kVaultFileCorrupt); }
  static AppError invalid_totp_secret() { return AppError(ErrorKind::kInvalidTotpSecret); }
  static AppError clipboard_failed() { return AppError(ErrorKind::kClipboardFailed); }
  static AppError io(std::string text) { return AppError(ErrorKind::kIo, std::move(text)); }
  // An Io error for an errno value: "<strerror text> (os error N)"; the
  // value stays readable as os_error(), so that callers test it rather
  // than the text.
  static AppError io_errno(int err);
  static AppError serialization(std::string text) {
    return AppError(ErrorKind::kSerialization, std::move(text));
  }
  static AppError crypto(std::string text) { return AppError(ErrorKind::kCrypto, std::move(text)); }
  static AppError other(std::string text) { return AppError(ErrorKind::kOther, std::move(text)); }
  static AppError vault_changed_elsewhere() { return AppError(ErrorKind::kVaultChangedElsewhere); }
  static AppError target_is_open_vault() { return AppError(ErrorKind::kTargetIsOpenVault); }

  ErrorKind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }
  // The errno of an io_errno error; 0 for every other error.
  int os_error() const { return os_error_; }

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  explicit AppError(ErrorKind kind, std::string payload = {})
      : kind_(kind), payload_(std::move(payload)) {}

  ErrorKind kind_;
  std::string payload_;
  int os_error_ = 0;
};

// The user-facing text of an error, e.g. "记录不存在: abc". Never fails.
std::string error_message(const AppError& error);
// Appends the same text to `out`.
void append_error_message(const AppError& error, std::string& out);

// The OS text for an errno value as this platform words it:
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace quillock

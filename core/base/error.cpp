/*
 * Turns errno values and AppError kinds into user-facing texts. os_error_text formats the OS
 * message with its number, and io_errno wraps that text in an Io error that keeps the number.
 * append_error_message appends each kind's fixed text, adding the payload for the kinds that carry
 * one.
 */
#include "core/base/error.h"

#include <cstring>

#include <fmt/format.h>

namespace quillock {

std::string os_error_text(int err) {
  char buf[256];
  // The GNU strerror_r returns a pointer that may or may not be `buf`.
  const char* text = strerror_r(err, buf, sizeof buf);
  std::string out(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  return fmt::format("{} (os error {})", out, err);
}

AppError AppError::io_errno(int err) {
  AppError error = AppError::io(os_error_text(err));
  error.os_error_ = err;
  return error;
}

void append_error_message(const AppError& error, std::string& out) {
  const std::string& p = error.payload();
  // Each case returns on its own; a value outside the enumerators appends nothing, so `out` stays
  // unchanged.
  switch (error.kind()) {
    case ErrorKind::kWrongPassword: out += "密码错误"; return;
    case ErrorKind::kVaultLocked: out += "保险库已锁定"; return;
    case ErrorKind::kEmptyPassword: out += "主密码不能为空"; return;
    case ErrorKind::kRecordNotFound: out += "记录不存在: "; out += p; return;
    case ErrorKind::kVaultFileCorrupt: out += "保险库文件损坏"; return;
    case ErrorKind::kInvalidTotpSecret: out += "TOTP 密钥无效"; return;
    case ErrorKind::kClipboardFailed: out += "剪贴板操作失败"; return;
    case ErrorKind::kIo: out += "IO 错误: "; out += p; return;
    case ErrorKind::kSerialization: out += "序列化错误: "; out += p; return;
    case ErrorKind::kCrypto: out += "加密错误: "; out += p; return;
    case ErrorKind::kOther: out += p; return;
    case ErrorKind::kVaultChangedElsewhere:
      out += "保险库文件已被其他程序修改，本次更改未保存。请锁定后重新打开保险库";
      return;
    case ErrorKind::kTargetIsOpenVault: out += "不能写入当前打开的保险库文件"; return;
  }
}

std::string error_message(const AppError& error) {
  std::string out;
  append_error_message(error, out);
  return out;
}

}  // namespace quillock

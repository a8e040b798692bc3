#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"

// The texts of export and import that reach the user, written once.
namespace quillock {

// "不支持的格式: <format>", the reply to a format that export or import does
// not know.
inline std::string unsupported_format_text(std::string_view format) {
  std::string text = "不支持的格式: ";
  text += format;
  return text;
}

// The same as the error of export and import.
inline AppError unsupported_format(std::string_view format) {
  return AppError::other(unsupported_format_text(format));
}

// A JSON export sealed with a password (or the account key): its items are
// ciphertext.
inline constexpr std::string_view kEncryptedExportText =
    "无法读取受密码保护的导出文件，未导入任何记录；请导出未加密的 JSON 后再导入";

// The folder of imported records whose source names none.
inline constexpr std::string_view kImportFolder = "导入";

}  // namespace quillock

/*
 * Checks that every error kind turns into its fixed text, and that append_error_message adds to
 * existing text instead of replacing it. Also checks that Result carries either a value or an
 * error made with fail.
 */
#include "core/base/error.h"

#include <gtest/gtest.h>

#include "core/base/result.h"

namespace quillock {
namespace {

TEST(ErrorMessage, EveryKindHasItsText) {
  const struct {
    AppError error;
    const char* text;
  } cases[] = {
      {AppError::wrong_password(), "密码错误"},
      {AppError::vault_locked(), "保险库已锁定"},
      {AppError::empty_password(), "主密码不能为空"},
      {AppError::record_not_found("abc"), "记录不存在: abc"},
      {AppError::record_not_found(""), "记录不存在: "},
      {AppError::vault_file_corrupt(), "保险库文件损坏"},
      {AppError::invalid_totp_secret(), "TOTP 密钥无效"},
      {AppError::clipboard_failed(), "剪贴板操作失败"},
      {AppError::io_errno(2), "IO 错误: No such file or directory (os error 2)"},
      {AppError::serialization("expected value at line 1 column 1"),
       "序列化错误: expected value at line 1 column 1"},
      {AppError::crypto("AES-GCM: aead::Error"), "加密错误: AES-GCM: aead::Error"},
      {AppError::other("文件已存在"), "文件已存在"},
      {AppError::vault_changed_elsewhere(),
       "保险库文件已被其他程序修改，本次更改未保存。请锁定后重新打开保险库"},
      {AppError::target_is_open_vault(), "不能写入当前打开的保险库文件"},
  };
  // record_not_found keeps its ": " even with an empty id, and io_errno puts the system's message
  // for the code before the code itself.
  for (const auto& c : cases) {
    EXPECT_EQ(error_message(c.error), c.text);
  }
}

TEST(ErrorMessage, AppendsToExistingText) {
  std::string out = "x";
  append_error_message(AppError::vault_locked(), out);
  EXPECT_EQ(out, "x保险库已锁定");
}

Result<int> half(int v) {
  // An odd v returns the error through fail, while an even one converts straight to a value, so
  // half(4) gives 2.
  if (v % 2) return fail(AppError::other("odd"));
  return v / 2;
}

TEST(Result, CarriesValueOrError) {
  auto ok = half(4);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 2);
  auto bad = half(3);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(error_message(bad.error()), "odd");
}

}  // namespace
}  // namespace quillock

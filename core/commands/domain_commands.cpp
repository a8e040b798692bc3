#include "core/commands/domain_commands.h"

#include <fmt/format.h>

#include "core/clipboard/clipboard.h"

namespace quillock {
namespace {

// Answer of a command whose module is not part of this build yet.
Reply not_available(std::string_view command) {
  return reply_error(fmt::format("command {} is not available in this build", command));
}

}  // namespace

Reply copy_to_clipboard_command(CommandContext& ctx, const ArgReader& args) {
  auto text = args.secret("text");
  if (!text) return reply_error(std::move(text.error()));
  auto clear_seconds = args.optional_count("clearSeconds");
  if (!clear_seconds) return reply_error(std::move(clear_seconds.error()));
  auto copied = copy_to_clipboard(ctx.clipboard, text->str(), *clear_seconds);
  if (!copied) return reply_error(copied.error());
  return reply_null();
}

Reply clear_clipboard_command(CommandContext& ctx, const ArgReader&) {
  auto cleared = clear_clipboard(ctx.clipboard);
  if (!cleared) return reply_error(cleared.error());
  return reply_null();
}

Reply get_clipboard_status_command(CommandContext& ctx, const ArgReader&) {
  std::string out;
  clipboard_status_to_json(get_clipboard_status(ctx.clipboard), out);
  return out;
}

Reply generate_password_command(CommandContext&, const ArgReader& args) {
  auto length = args.optional_length("length");
  if (!length) return reply_error(std::move(length.error()));
  for (std::string_view key : {"useUpper", "useLower", "useDigits", "useSymbols"}) {
    auto flag = args.optional_bool(key);
    if (!flag) return reply_error(std::move(flag.error()));
  }
  return not_available("generate_password");
}

Reply generate_totp_code_command(CommandContext&, const ArgReader& args) {
  auto secret = args.secret("secret");
  if (!secret) return reply_error(std::move(secret.error()));
  return not_available("generate_totp_code");
}

Reply get_totp_remaining_command(CommandContext&, const ArgReader&) {
  return not_available("get_totp_remaining");
}

Reply audit_vault_command(CommandContext&, const ArgReader&) { return not_available("audit_vault"); }

Reply export_to_file_command(CommandContext&, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto format = args.text("format");
  if (!format) return reply_error(std::move(format.error()));
  return not_available("export_to_file");
}

Reply export_offboarding_command(CommandContext&, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  return not_available("export_offboarding");
}

Reply import_from_file_command(CommandContext&, const ArgReader& args) {
  auto content = args.secret("content");
  if (!content) return reply_error(std::move(content.error()));
  auto format = args.text("format");
  if (!format) return reply_error(std::move(format.error()));
  return not_available("import_from_file");
}

}  // namespace quillock

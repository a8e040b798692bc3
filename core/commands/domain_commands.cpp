/*
 * Turns clipboard, password, one-time code, audit, export and import requests into replies,
 * reading each argument through an ArgReader and handing the work to the module that owns it. Each
 * handler reads its arguments in a fixed order and returns on the first one that fails to read,
 * before any module is called. Module errors become error replies; results become JSON text or a
 * bare number. Handlers that need the time take it from the context's clock, and those that touch
 * records go through the vault slot in the shared state.
 */
#include "core/commands/domain_commands.h"

#include <utility>

#include <fmt/format.h>

#include "core/audit/password_audit.h"
#include "core/clipboard/clipboard.h"
#include "core/generator/password_generator.h"
#include "core/io/export.h"
#include "core/io/import.h"
#include "core/json/writer.h"
#include "core/totp/totp.h"

namespace quillock {

Reply copy_to_clipboard_command(CommandContext& ctx, const ArgReader& args) {
  auto text = args.secret("text");
  if (!text) return reply_error(std::move(text.error()));
  // clearSeconds may be absent; whatever optional_count yields, including an absent value, is
  // passed on unchanged for copy_to_clipboard to act on.
  auto clear_seconds = args.optional_count("clearSeconds");
  if (!clear_seconds) return reply_error(std::move(clear_seconds.error()));
  auto copied = copy_to_clipboard(ctx.clipboard, *text, *clear_seconds);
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
  PasswordOptions options;
  // optional_length fails on a bad value and gives an empty optional when the key is absent; only
  // a present length replaces the default in PasswordOptions.
  auto length = args.optional_length("length");
  if (!length) return reply_error(std::move(length.error()));
  if (*length) options.length = **length;
  // Read in this order; each absent or null flag keeps its default (true).
  const std::pair<std::string_view, bool*> flags[] = {
      {"useUpper", &options.use_upper},
      {"useLower", &options.use_lower},
      {"useDigits", &options.use_digits},
      {"useSymbols", &options.use_symbols},
  };
  for (const auto& [key, target] : flags) {
    auto flag = args.optional_bool(key);
    if (!flag) return reply_error(std::move(flag.error()));
    // For example, useDigits false with the other flags absent leaves upper, lower and symbols on
    // and turns only digits off.
    if (*flag) *target = **flag;
  }
  auto password = generate_password(options);
  if (!password) return reply_error(password.error());
  // Room for the quotes up front: a buffer that grew would be freed holding
  // the password.
  std::string out;
  out.reserve(password->str().size() + 2);
  json::write_string(out, password->str());
  return out;
}

Reply generate_totp_code_command(CommandContext& ctx, const ArgReader& args) {
  auto secret = args.secret("secret");
  if (!secret) return reply_error(std::move(secret.error()));
  // The code is computed for the clock's current second, so a test clock fixes which code comes
  // back.
  auto code = generate_totp_code(*secret, ctx.clock.unix_seconds());
  if (!code) return reply_error(code.error());
  std::string out;
  json::write_string(out, *code);
  return out;
}

Reply get_totp_remaining_command(CommandContext& ctx, const ArgReader&) {
  // Needs no arguments: the seconds left depend only on the current time, not on any secret.
  return fmt::format("{}", get_totp_remaining(ctx.clock.unix_seconds()));
}

Reply audit_vault_command(CommandContext& ctx, const ArgReader&) {
  // The audit works on the vault slot itself, and any failure it reports comes back as that
  // error's text.
  auto entries = audit_vault(ctx.state.vault);
  if (!entries) return reply_error(entries.error());
  std::string out;
  audit_entries_to_json(*entries, out);
  return out;
}

Reply export_to_file_command(CommandContext& ctx, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto format = args.text("format");
  if (!format) return reply_error(std::move(format.error()));
  // Nothing but null is sent back on success; an error is passed on as export_to_file gives it.
  auto exported = export_to_file(ctx.state.vault, *path, *format);
  if (!exported) return reply_error(std::move(exported.error()));
  return reply_null();
}

Reply export_offboarding_command(CommandContext& ctx, const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto rows = export_offboarding(ctx.state.vault, *path);
  if (!rows) return reply_error(std::move(rows.error()));
  // The reply is the count export_offboarding returns as a bare number; for example, 12 gives the
  // reply text 12.
  return fmt::format("{}", *rows);
}

Reply import_from_file_command(CommandContext& ctx, const ArgReader& args) {
  // The content of the file to import arrives in the argument itself and is read as a secret
  // rather than as plain text.
  auto content = args.secret("content");
  if (!content) return reply_error(std::move(content.error()));
  auto format = args.text("format");
  if (!format) return reply_error(std::move(format.error()));
  // The clock goes to the import as well. The reply is the count import_from_file returns, as a
  // bare number.
  auto added = import_from_file(ctx.state.vault, *content, *format, ctx.clock);
  if (!added) return reply_error(std::move(added.error()));
  return fmt::format("{}", *added);
}

}  // namespace quillock

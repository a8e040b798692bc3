/*
 * Handles password generation and one-time codes. Arguments are read and checked first, the
 * generator or the one-time code module does the work, and the result is encoded as a JSON string
 * or number. Both one-time code commands take the time from the context's clock, so a test clock
 * fixes the outcome.
 */
#include "core/commands/generator_commands.h"

#include <utility>

#include <fmt/format.h>

#include "core/generator/password_generator.h"
#include "core/json/writer.h"
#include "core/totp/totp.h"

namespace quillock {

Reply generate_password_command(CommandContext&, const CommandArgs& args) {
  PasswordOptions options;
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
  // A flag that fails to read fails the whole command. A flag with a value overrides its default;
  // for example, useSymbols false turns symbols off.
  for (const auto& [key, target] : flags) {
    auto flag = args.optional_bool(key);
    if (!flag) return reply_error(std::move(flag.error()));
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

Reply generate_totp_code_command(CommandContext& ctx, const CommandArgs& args) {
  auto secret = args.secret("secret");
  if (!secret) return reply_error(std::move(secret.error()));
  auto code = generate_totp_code(*secret, ctx.clock.unix_seconds());
  if (!code) return reply_error(code.error());
  std::string out;
  json::write_string(out, *code);
  return out;
}

// Needs no arguments: the answer depends only on the clock.
Reply get_totp_remaining_command(CommandContext& ctx, const CommandArgs&) {
  return fmt::format("{}", get_totp_remaining(ctx.clock.unix_seconds()));
}

}  // namespace quillock

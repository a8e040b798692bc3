/*
 * Adapters from command arguments to the clipboard module: each reads its arguments, calls one
 * clipboard function and replies null, the error, or the status JSON.
 */
#include "core/commands/clipboard_commands.h"

#include <utility>

#include "core/clipboard/clipboard.h"

namespace quillock {

Reply copy_to_clipboard_command(CommandContext& ctx, const CommandArgs& args) {
  auto text = args.secret("text");
  // Both arguments are read before anything is copied, so a bad text or clearSeconds leaves the
  // clipboard and its state untouched.
  if (!text) return reply_error(std::move(text.error()));
  auto clear_seconds = args.optional_count("clearSeconds");
  if (!clear_seconds) return reply_error(std::move(clear_seconds.error()));
  auto copied = copy_to_clipboard(ctx.clipboard, *text, *clear_seconds);
  if (!copied) return reply_error(copied.error());
  return reply_null();
}

Reply clear_clipboard_command(CommandContext& ctx, const CommandArgs&) {
  auto cleared = clear_clipboard(ctx.clipboard);
  if (!cleared) return reply_error(cleared.error());
  return reply_null();
}

Reply get_clipboard_status_command(CommandContext& ctx, const CommandArgs&) {
  std::string out;
  clipboard_status_to_json(get_clipboard_status(ctx.clipboard), out);
  return out;
}

}  // namespace quillock

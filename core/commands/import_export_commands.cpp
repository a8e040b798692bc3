/*
 * Handles the vault's export and import commands. Each reads its text and secret arguments in
 * order, stopping at the first that fails to read. It then calls the io module with the vault slot
 * and encodes the outcome as null or as a count.
 */
#include "core/commands/import_export_commands.h"

#include <utility>

#include <fmt/format.h>

#include "core/io/export.h"
#include "core/io/import.h"

namespace quillock {

Reply export_to_file_command(CommandContext& ctx, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto format = args.text("format");
  if (!format) return reply_error(std::move(format.error()));
  auto exported = export_to_file(ctx.state.vault, *path, *format);
  if (!exported) return reply_error(exported.error());
  return reply_null();
}

Reply export_offboarding_command(CommandContext& ctx, const CommandArgs& args) {
  auto path = args.text("path");
  if (!path) return reply_error(std::move(path.error()));
  auto rows = export_offboarding(ctx.state.vault, *path);
  // This reply carries the OS text of an Io error alone, without the Io
  // prefix that every other reply of it has.
  if (!rows && rows.error().kind() == ErrorKind::kIo) return reply_error(rows.error().payload());
  // Any other error kind is given the usual message, with its prefix.
  if (!rows) return reply_error(rows.error());
  return fmt::format("{}", *rows);
}

Reply import_from_file_command(CommandContext& ctx, const CommandArgs& args) {
  auto content = args.secret("content");
  if (!content) return reply_error(std::move(content.error()));
  auto format = args.text("format");
  if (!format) return reply_error(std::move(format.error()));
  // The clock is passed to the import, and the returned count becomes the bare-number reply; for
  // example, 5 gives the text 5.
  auto added = import_from_file(ctx.state.vault, *content, *format, ctx.clock);
  if (!added) return reply_error(added.error());
  return fmt::format("{}", *added);
}

}  // namespace quillock

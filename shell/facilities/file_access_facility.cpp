#include "shell/facilities/file_access_facility.h"

namespace quillock::shell {

FileAccessFacility::FileAccessFacility(ShellHost& host) {
  // WebKit keeps its website data in two places, both its own and both
  // refused: its data folder and its cache below the program's cache folder.
  const ShellFolders& folders = host.folders();
  if (const auto& program = folders.program) {
    access_ = std::make_unique<FileAccess>(
        PathScope({program->config, program->data, program->local_data, program->cache, program->log},
                  {folders.web_view_data, folders.web_view_cache}));
  }
}

std::span<const std::string_view> FileAccessFacility::operations() const { return FileAccess::operations(); }

void FileAccessFacility::call(std::string_view operation, const json::Value& args, Responder reply) {
  if (!access_) return reply.reject("no program folders: neither the XDG folders nor HOME are set");
  auto answer = access_->call(operation, args);
  if (!answer) return reply.reject(std::move(answer.error()));
  reply.resolve(std::move(*answer));
}

}  // namespace quillock::shell

#include "shell/facilities/file_access_facility.h"

#include "shell/facilities/app_folders.h"

namespace quillock::shell {
namespace {
// WebKit keeps its website data in two places: the data folder the shell
// names, and its cache (caches, service-worker storage) below the program's
// cache folder. Both are the web view's own, and both are refused.
std::string web_view_cache(const AppFolders& folders) { return folders.cache + "/webkit"; }

}  // namespace

FileAccessFacility::FileAccessFacility(ShellHost& host) {
  if (auto folders = app_folders_from_environment()) {
    access_ = std::make_unique<FileAccess>(
        PathScope({folders->config, folders->data, folders->local_data, folders->cache, folders->log},
                  {host.web_view_data_dir().string(), web_view_cache(*folders)}));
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

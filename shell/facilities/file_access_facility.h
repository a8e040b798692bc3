#pragma once

#include <memory>

#include "shell/bridge/facility.h"
#include "shell/facilities/file_access.h"

namespace quillock::shell {

// File access (file_access.h) scoped to the program's config, data,
// local-data, cache and log folders and everything below them, except the
// web view's own data folder.
class FileAccessFacility final : public Facility {
 public:
  explicit FileAccessFacility(ShellHost& host);

  std::string_view name() const override { return "fs"; }
  std::span<const std::string_view> operations() const override;
  void call(std::string_view operation, const json::Value& args, Responder reply) override;

 private:
  std::unique_ptr<FileAccess> access_;  // null when no folder could be named
};

}  // namespace quillock::shell

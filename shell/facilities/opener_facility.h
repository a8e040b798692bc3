#pragma once

#include "shell/bridge/facility.h"

namespace quillock::shell {

// Opens URLs and shows files with the desktop's default handlers, through
// GIO, never a shell: open_url {url} for mailto:, tel:, http:// and https://
// only; reveal_item_in_dir {path} through the desktop's file manager
// (org.freedesktop.FileManager1), else by opening the containing folder.
// Its page script opens a clicked link of those schemes outside the window
// when its target is "_blank" or Ctrl or Shift is held.
class OpenerFacility final : public Facility {
 public:
  std::string_view name() const override { return "opener"; }
  std::span<const std::string_view> operations() const override;
  std::string_view page_script() const override;
  void call(std::string_view operation, const json::Value& args, Responder reply) override;
};

}  // namespace quillock::shell

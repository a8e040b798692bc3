#pragma once

#include "shell/bridge/facility.h"
#include "shell/gtk/main_window.h"

namespace quillock::shell {

// Native message boxes and file dialogs (shell/gtk/dialogs.h), owned by the
// program's window. Its page script puts native boxes behind the page's
// alert (returns at once) and confirm (a promise of true exactly for OK).
class DialogFacility final : public Facility {
 public:
  explicit DialogFacility(MainWindow& window) : window_(window) {}

  std::string_view name() const override { return "dialog"; }
  std::span<const std::string_view> operations() const override;
  std::string_view page_script() const override;
  void call(std::string_view operation, const json::Value& args, Responder reply) override;
  // Every box and chooser still open closes as though the user had closed it.
  void page_renewed() override;

 private:
  MainWindow& window_;
};

}  // namespace quillock::shell

#include "shell/facilities/dialog_facility.h"

#include <memory>

#include "core/json/writer.h"
#include "shell/facilities/dialog_args.h"
#include "shell/gtk/glib_calls.h"

namespace quillock::shell {
namespace {

constexpr std::string_view kOperations[] = {"message", "open", "save"};

// alert must not block the page, so it shows the box and returns; confirm
// cannot block either, so it answers with a promise. A confirm whose box
// could not be shown answers false: nothing was confirmed.
constexpr std::string_view kPageScript = R"js((() => {
  'use strict';
  const show = (message, buttons) =>
    window.__QUILLOCK_IPC__.invoke('dialog.message', {
      message: message === undefined ? '' : String(message),
      kind: 'info',
      buttons,
    });
  window.alert = function alert(message) {
    show(message, 'Ok').catch(() => {});
  };
  window.confirm = function confirm(message) {
    return show(message, 'OkCancel').then((button) => button === 'Ok', () => false);
  };
})();
)js";

}  // namespace

std::span<const std::string_view> DialogFacility::operations() const { return kOperations; }

std::string_view DialogFacility::page_script() const { return kPageScript; }

void DialogFacility::call(std::string_view operation, const json::Value& args, Responder reply) {
  // The reply goes to a GTK callback, which outlives this call.
  auto pending = std::make_shared<Responder>(std::move(reply));
  if (operation == "message") {
    auto box = message_box_from_args(args);
    if (!box) return pending->reject(std::move(box.error()));
    show_message_box(host_.main_window(), *box, [pending](std::string button) {
      std::string out;
      json::write_string(out, button);
      pending->resolve(std::move(out));
    });
    return;
  }
  auto chooser = file_chooser_from_args(operation, args);
  if (!chooser) return pending->reject(std::move(chooser.error()));
  show_file_chooser(host_.main_window(), *chooser, [pending](std::optional<std::string> path) {
    if (!path) return pending->resolve("null");
    if (!is_valid_utf8(*path)) {
      return pending->reject("the chosen path is not valid UTF-8 and cannot be passed to the page");
    }
    std::string out;
    json::write_string(out, *path);
    pending->resolve(std::move(out));
  });
}

}  // namespace quillock::shell

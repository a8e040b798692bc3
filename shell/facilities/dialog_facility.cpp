#include "shell/facilities/dialog_facility.h"

#include <memory>

#include "core/json/writer.h"
#include "shell/bridge/operation_table.h"
#include "shell/facilities/dialog_args.h"
#include "shell/gtk/glib_calls.h"

namespace quillock::shell {
namespace {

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

using Pending = std::shared_ptr<Responder>;

void message(GtkWindow* parent, std::string_view, const json::Value& args, Pending pending) {
  auto box = message_box_from_args(args);
  if (!box) return pending->reject(std::move(box.error()));
  show_message_box(parent, *box, [pending](std::string button) {
    std::string out;
    json::write_string(out, button);
    pending->resolve(std::move(out));
  });
}

// "open" and "save".
void choose_file(GtkWindow* parent, std::string_view operation, const json::Value& args, Pending pending) {
  auto chooser = file_chooser_from_args(operation, args);
  if (!chooser) return pending->reject(std::move(chooser.error()));
  show_file_chooser(parent, *chooser, [pending](std::optional<std::string> path) {
    if (!path) return pending->resolve("null");
    if (!is_valid_utf8(*path)) {
      return pending->reject("the chosen path is not valid UTF-8 and cannot be passed to the page");
    }
    std::string out;
    json::write_string(out, *path);
    pending->resolve(std::move(out));
  });
}

using Handler = void (*)(GtkWindow* parent, std::string_view operation, const json::Value& args,
                         Pending pending);
constexpr OperationTable<Handler, 3> kOperations({
    {"message", &message},
    {"open", &choose_file},
    {"save", &choose_file},
});

}  // namespace

std::span<const std::string_view> DialogFacility::operations() const { return kOperations.names(); }

std::string_view DialogFacility::page_script() const { return kPageScript; }

void DialogFacility::call(std::string_view operation, const json::Value& args, Responder reply) {
  // The reply goes to a GTK callback, which outlives this call.
  (*kOperations.find(operation))(window_.main_window(), operation, args,
                                 std::make_shared<Responder>(std::move(reply)));
}

void DialogFacility::page_renewed() { close_open_dialogs(); }

}  // namespace quillock::shell

/*
 * Turns the page's JSON arguments for dialog.message, dialog.open and dialog.save into the
 * MessageBox and FileChooser values the dialogs take. Each reader goes field by field through an
 * OperationArgs named after the operation. It stops at the first bad field and passes that field's
 * error text on unchanged. Named settings such as kind and buttons come from small tables whose
 * first entry is the default.
 */
#include "shell/facilities/dialog_args.h"

#include <fmt/format.h>

#include "core/json/error.h"
#include "shell/bridge/operation_args.h"

namespace quillock::shell {
namespace {

// An absent or null "filters" gives an empty list. Otherwise each element needs a string name and
// an array of non-empty string extensions, and the first bad element fails the whole list.
Result<std::vector<FileFilter>, std::string> filters_from(const OperationArgs& in) {
  std::vector<FileFilter> filters;
  const json::Value* v = in.find("filters");
  if (v == nullptr || v->is_null()) return filters;
  const auto bad = [&](std::string_view what) { return std::unexpected(in.error("filters", what)); };
  if (!v->is_array()) return bad(json::invalid_type(json::describe(*v), "a sequence"));
  for (const auto& f : v->as_array()) {
    const json::Value* name = f.find("name");
    const json::Value* extensions = f.find("extensions");
    if (name == nullptr || !name->is_string() || extensions == nullptr || !extensions->is_array()) {
      return bad("each filter needs a name and a list of extensions");
    }
    FileFilter filter{name->as_string(), {}};
    for (const auto& e : extensions->as_array()) {
      if (!e.is_string() || e.as_string().empty()) return bad("each extension must be a non-empty string");
      filter.extensions.push_back(e.as_string());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

template <class T>
struct Choice {
  std::string_view name;
  T value;
};
constexpr Choice<MessageKind> kKinds[] = {
    {"info", MessageKind::kInfo}, {"warning", MessageKind::kWarning}, {"error", MessageKind::kError}};
constexpr Choice<MessageButtons> kButtons[] = {
    {"Ok", MessageButtons::kOk}, {"OkCancel", MessageButtons::kOkCancel}, {"YesNo", MessageButtons::kYesNo}};

// One of a few named values; the first when the page gave none.
template <class T, std::size_t N>
Result<T, std::string> choice(const OperationArgs& in, std::string_view key, const Choice<T> (&choices)[N]) {
  auto given = in->optional_text(key);
  if (!given) return std::unexpected(std::move(given.error()));
  if (!*given) return choices[0].value;
  // names collects the accepted names while the loop searches. When nothing matches it reads, for
  // example, "info, warning, error" for the error text.
  std::string names;
  for (const auto& c : choices) {
    if (c.name == **given) return c.value;
    names += names.empty() ? "" : ", ";
    names += c.name;
  }
  return std::unexpected(
      in.error(key, fmt::format("unknown value \"{}\", expected one of {}", **given, names)));
}

}  // namespace

Result<MessageBox, std::string> message_box_from_args(const json::Value& args) {
  OperationArgs in("dialog.message", args);
  MessageBox box;
  auto text = in->text("message");
  if (!text) return std::unexpected(std::move(text.error()));
  box.text = std::move(*text);
  auto title = in->optional_text("title");
  if (!title) return std::unexpected(std::move(title.error()));
  box.title = std::move(*title);

  auto kind = choice<MessageKind>(in, "kind", kKinds);
  if (!kind) return std::unexpected(std::move(kind.error()));
  box.kind = *kind;
  auto buttons = choice<MessageButtons>(in, "buttons", kButtons);
  if (!buttons) return std::unexpected(std::move(buttons.error()));
  box.buttons = *buttons;
  return box;
}

Result<FileChooser, std::string> file_chooser_from_args(std::string_view operation, const json::Value& args) {
  OperationArgs in("dialog." + std::string(operation), args);
  FileChooser chooser;
  // Only "save" starts as a save. Any other operation, "open" included, starts as open and may
  // become folder selection below.
  chooser.action = operation == "save" ? ChooserAction::kSave : ChooserAction::kOpen;
  auto title = in->optional_text("title");
  if (!title) return std::unexpected(std::move(title.error()));
  chooser.title = std::move(*title);
  auto path = in->optional_text("defaultPath");
  if (!path) return std::unexpected(std::move(path.error()));
  // A defaultPath containing a NUL byte is refused, because a path handed on as a C string would
  // end early at that byte.
  if (*path && path->value().find('\0') != std::string::npos) {
    return std::unexpected(in.error("defaultPath", "path contains a NUL byte"));
  }
  chooser.default_path = std::move(*path);
  // Only "open" reads "directory". For "save" the key is ignored, so a save never becomes folder
  // selection.
  if (operation == "open") {
    auto directory = in->optional_bool("directory");
    if (!directory) return std::unexpected(std::move(directory.error()));
    if (directory->value_or(false)) chooser.action = ChooserAction::kSelectFolder;
  }
  auto filters = filters_from(in);
  if (!filters) return std::unexpected(std::move(filters.error()));
  chooser.filters = std::move(*filters);
  return chooser;
}

}  // namespace quillock::shell

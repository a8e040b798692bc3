#pragma once

#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/json/value.h"
#include "shell/gtk/dialogs.h"

namespace quillock::shell {

// Reads the page's arguments of dialog.message / dialog.open / dialog.save.
Result<MessageBox, std::string> message_box_from_args(const json::Value& args);
Result<FileChooser, std::string> file_chooser_from_args(std::string_view operation, const json::Value& args);

}  // namespace quillock::shell

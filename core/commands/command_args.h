#pragma once

#include <string_view>

#include "core/config/app_config.h"
#include "core/json/arg_reader.h"
#include "core/vault/record.h"

namespace quillock {

using json::RawBytes;
using json::wipe_body;
using CommandBody = json::ArgBody;

// The arguments of one command: the generic reader of core/json, with the
// two kinds of value only the commands take.
class CommandArgs : public json::ArgReader {
 public:
  using json::ArgReader::ArgReader;

  Arg<Record> record(std::string_view key) const;
  Arg<AppConfig> settings(std::string_view key) const;
};

}  // namespace quillock

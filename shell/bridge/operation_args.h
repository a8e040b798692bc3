#pragma once

#include <string>
#include <string_view>

#include "core/json/arg_reader.h"
#include "core/json/value.h"

namespace quillock::shell {

// The arguments of one facility operation, read with the same reader and
// the same error texts as the program's commands (core/json/arg_reader.h):
//   invalid args `path` for command `fs.exists`: ...
class OperationArgs {
 public:
  OperationArgs(std::string operation, const json::Value& args)
      : operation_(std::move(operation)), body_(args), reader_(operation_, body_) {}
  OperationArgs(const OperationArgs&) = delete;
  OperationArgs& operator=(const OperationArgs&) = delete;

  const json::ArgReader& operator*() const { return reader_; }
  const json::ArgReader* operator->() const { return &reader_; }
  // The raw value under `key`, nullptr when absent or not an object.
  const json::Value* find(std::string_view key) const { return reader_.find(key); }
  std::string error(std::string_view key, std::string_view detail) const {
    return reader_.error(key, detail);
  }

 private:
  std::string operation_;
  json::ArgBody body_;
  json::ArgReader reader_;
};

}  // namespace quillock::shell

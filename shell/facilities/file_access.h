#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/base/file_io.h"
#include "core/base/result.h"
#include "core/json/value.h"
#include "shell/facilities/path_scope.h"

namespace quillock::shell {

// The file-access operations, each on a path that the scope admits:
//   exists {path}                        -> true | false
//   mkdir {path, recursive?}             -> null (new folders are 0700)
//   read_dir {path}                      -> [{name, isDirectory, isFile, isSymlink}...], by name
//   read_file {path}                     -> the bytes as an array of numbers 0..255
//   read_text_file {path}                -> the UTF-8 text
//   read_text_file_lines {path}          -> a handle (a number) for:
//   read_text_file_lines_next {handle}   -> the next line without its end ("\n" or "\r\n"),
//                                           or null at the end, which also drops the handle
// Operation names are given without the "fs." prefix. Answers are compact
// JSON; failures are whole texts for the page.
class FileAccess {
 public:
  explicit FileAccess(PathScope scope) : scope_(std::move(scope)) {}

  // The operation names, sorted.
  static std::span<const std::string_view> operations();
  Result<std::string, std::string> call(std::string_view operation, const json::Value& args);

 private:
  struct LineReader {
    std::unique_ptr<Fd> fd;
    std::string buffer;
    bool at_end = false;
  };

  Result<std::string, std::string> next_line(std::uint64_t handle);

  PathScope scope_;
  std::mutex mutex_;  // guards the line readers
  std::map<std::uint64_t, LineReader> readers_;
  std::uint64_t next_handle_ = 1;
};

}  // namespace quillock::shell

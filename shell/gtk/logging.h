#pragma once

// The desktop program's log: one levelled logger writing one line per record
// to standard output, filtered by QUILLOCK_LOG and coloured unless NO_COLOR
// is set. GLib, GTK and WebKit records (by their log domain) go through the
// same filter into the same lines. Only the shell and its facilities log;
// nothing secret and no command argument is ever written.
//
// Filter syntax: comma-separated directives, each a level ("info") or a
// target and a level ("WebKit=debug"). Levels are trace, debug, info, warn,
// error and off, in any letter case. Targets are case-sensitive runs of
// ASCII letters, digits and _ - : . / ; a directive's target matches every
// target that begins with it, and the longest matching one decides.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace spdlog::sinks {
class sink;
}

namespace quillock::shell {

// From most to least verbose; a directive at level L lets through records of
// level L and above, and kOff lets through nothing.
enum class LogLevel : std::uint8_t { kTrace, kDebug, kInfo, kWarn, kError, kOff };

struct LogDirective {
  std::string target;  // empty: a level-only directive, for every target
  LogLevel level = LogLevel::kInfo;

  friend bool operator==(const LogDirective&, const LogDirective&) = default;
};

class LogFilter {
 public:
  // The filter a value of QUILLOCK_LOG gives (`value` null: unset).
  //  - unset or not valid UTF-8: the single directive "info";
  //  - "" or nothing but commas: no directive, nothing passes;
  //  - otherwise every non-empty piece between commas is a directive; when
  //    any of them does not parse, the whole value is dropped without a
  //    word and the filter is "info".
  static LogFilter parse(const char* value);

  // True when a record of `level` for `target` passes: the most specific
  // directive whose target begins `target` decides, else the last
  // level-only directive; with neither, nothing passes.
  bool enabled(std::string_view target, LogLevel level) const;

  // The most verbose level any directive lets through; kOff when none does.
  LogLevel max_level() const { return max_level_; }

  const std::vector<LogDirective>& directives() const { return directives_; }

 private:
  explicit LogFilter(std::vector<LogDirective> directives);

  std::vector<LogDirective> directives_;
  LogLevel max_level_ = LogLevel::kOff;
};

// Whether log lines carry ANSI colour codes, from the value of NO_COLOR
// (`value` null: unset): false only for a non-empty, valid UTF-8 value.
bool colour_wanted(const char* value);

// Start-up steps 1 to 3: installs the process's global logger on standard
// output, coloured per `no_color_env`, filtered per `log_env` (the raw
// values of NO_COLOR and QUILLOCK_LOG, null when unset), routes GLib's
// records into it and sets GLib's debug switch from the filter. Returns the
// filter in force. Call on the main thread before any other thread logs; a
// later call replaces the logger and the filter.
LogFilter init_logging(const char* log_env, const char* no_color_env);

// init_logging() with QUILLOCK_LOG and NO_COLOR from the environment.
LogFilter init_logging_from_environment();

// As init_logging(), writing to `sink` in place of standard output (tests).
void init_logging_to(LogFilter filter, std::shared_ptr<spdlog::sinks::sink> sink);

// Writes one record that the filter lets through; the message is taken as
// it stands. Records before init_logging() are dropped.
void write_log_record(std::string_view target, LogLevel level, std::string_view message);

namespace internal {
// The installed filter's max_level(), read before any formatting.
extern std::atomic<LogLevel> g_max_level;
bool log_enabled(std::string_view target, LogLevel level);
}  // namespace internal

// The records of one target: log("quillock::shell::bridge").warn("...").
// A record the filter drops costs one comparison and is never formatted.
// `target` must outlive the object (a string literal).
class LogTarget {
 public:
  constexpr explicit LogTarget(std::string_view target) : target_(target) {}

  bool enabled(LogLevel level) const {
    return level >= internal::g_max_level.load(std::memory_order_relaxed) && level != LogLevel::kOff &&
           internal::log_enabled(target_, level);
  }

  template <typename... Args>
  void trace(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::kTrace, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::kDebug, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::kInfo, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::kWarn, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    write(LogLevel::kError, format, std::forward<Args>(args)...);
  }

 private:
  template <typename... Args>
  void write(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
    if (!enabled(level)) return;
    fmt::memory_buffer message;
    fmt::format_to(std::back_inserter(message), format, std::forward<Args>(args)...);
    write_log_record(target_, level, std::string_view(message.data(), message.size()));
  }

  std::string_view target_;
};

// The shell's own target.
inline constexpr std::string_view kShellLogTarget = "quillock::shell";
// The program's target: the window's and the updater's records.
inline constexpr std::string_view kProgramLogTarget = "quillock";

constexpr LogTarget log(std::string_view target = kShellLogTarget) { return LogTarget(target); }

}  // namespace quillock::shell

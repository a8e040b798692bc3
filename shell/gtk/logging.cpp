/*
 * Routes log records, from this program and from GLib, through a filter parsed from QUILLOCK_LOG
 * into one coloured stdout sink. init_logging_to builds the sink and logger, publishes a LogState
 * snapshot in g_state, and stores the filter's lowest enabled level in internal::g_max_level. It
 * also installs glib_writer as GLib's writer once per process. A record first meets the cheap
 * atomic level check, then write_log_record re-checks the full filter against the snapshot and
 * hands the record to the sink; while g_state is still null, write_log_record drops everything.
 */
#include "shell/gtk/logging.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <glib.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace quillock::shell {
namespace internal {
// Holds the lowest level any directive enables, so callers can drop a record with one relaxed load
// before touching g_state.
std::atomic<LogLevel> g_max_level{LogLevel::kOff};
}  // namespace internal

namespace {

// What a record needs once it has passed the quick level check; replaced as
// a whole by init_logging, so a record sees one filter and one sink.
struct LogState {
  LogFilter filter;
  std::shared_ptr<spdlog::sinks::sink> sink;
};

// Swapped as a whole by init_logging_to; a reader's loaded snapshot stays alive for the record it
// is writing even if logging is re-initialised meanwhile.
std::atomic<std::shared_ptr<const LogState>> g_state;

// GLib's target for a record that names no log domain.
constexpr std::string_view kGlibDefaultTarget = "glib";

bool valid_utf8(std::string_view s) {
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

// Matches case-insensitively and only whole names: "WARN" parses, "warning" does not.
std::optional<LogLevel> parse_level(std::string_view s) {
  static constexpr std::pair<std::string_view, LogLevel> kNames[] = {
      {"trace", LogLevel::kTrace}, {"debug", LogLevel::kDebug}, {"info", LogLevel::kInfo},
      {"warn", LogLevel::kWarn},   {"error", LogLevel::kError}, {"off", LogLevel::kOff},
  };
  for (const auto& [name, level] : kNames) {
    if (s.size() == name.size() && g_ascii_strncasecmp(s.data(), name.data(), s.size()) == 0) return level;
  }
  return std::nullopt;
}

bool valid_target(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!g_ascii_isalnum(c) && std::strchr("_-:./", c) == nullptr) return false;
  }
  return true;
}

// A bare level ("debug") becomes a global directive with an empty target; "WebKit=warn" names a
// target. An empty target ("=warn") or an unknown level makes the piece invalid.
std::optional<LogDirective> parse_directive(std::string_view piece) {
  const std::size_t equals = piece.find('=');
  if (equals == std::string_view::npos) {
    auto level = parse_level(piece);
    if (!level) return std::nullopt;
    return LogDirective{"", *level};
  }
  const std::string_view target = piece.substr(0, equals);
  auto level = parse_level(piece.substr(equals + 1));
  if (!valid_target(target) || !level) return std::nullopt;
  return LogDirective{std::string(target), *level};
}

spdlog::level::level_enum to_spdlog(LogLevel level) {
  switch (level) {
    case LogLevel::kTrace:
      return spdlog::level::trace;
    case LogLevel::kDebug:
      return spdlog::level::debug;
    case LogLevel::kInfo:
      return spdlog::level::info;
    case LogLevel::kWarn:
      return spdlog::level::warn;
    case LogLevel::kError:
      return spdlog::level::err;
    case LogLevel::kOff:
      return spdlog::level::off;
  }
  // Reached only with a value outside the enumeration.
  std::abort();
}

// The level column, five wide: "TRACE", " INFO", ...
class LevelColumn final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace:
        name = "TRACE";
        break;
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      case spdlog::level::info:
        name = " INFO";
        break;
      case spdlog::level::warn:
        name = " WARN";
        break;
      // Any other level, spdlog's critical included, prints as ERROR.
      default:
        name = "ERROR";
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelColumn>(); }
};

// "2026-01-02T03:04:05.123456Z  INFO WebKit: message", in UTC; only the
// level is coloured.
std::unique_ptr<spdlog::formatter> line_formatter() {
  spdlog::pattern_formatter::custom_flags flags;
  flags['*'] = std::make_unique<LevelColumn>();
  // %^ and %$ bound the coloured range around the custom '*' level column, %f gives microseconds,
  // and %n prints the record's logger name, which write_log_record sets to the target.
  return std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v",
                                                     spdlog::pattern_time_type::utc, "\n", std::move(flags));
}

LogLevel from_glib(GLogLevelFlags flags) {
  // CRITICAL counts as an error; G_LOG_LEVEL_DEBUG and anything unflagged fall to kDebug.
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return LogLevel::kError;
  if (flags & G_LOG_LEVEL_WARNING) return LogLevel::kWarn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return LogLevel::kInfo;
  return LogLevel::kDebug;
}

std::string_view field_text(const GLogField& field) {
  const char* text = static_cast<const char*>(field.value);
  if (text == nullptr) return {};
  // A negative length means a NUL-terminated string.
  return field.length < 0 ? std::string_view(text)
                          : std::string_view(text, static_cast<std::size_t>(field.length));
}

// GLib's records (GTK's and WebKit's among them, old g_log() calls
// included) arrive here already formatted; the level check comes first so
// that a dropped record costs nothing more.
GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
  const LogLevel level = from_glib(flags);
  if (level < internal::g_max_level.load(std::memory_order_relaxed)) return G_LOG_WRITER_HANDLED;
  std::string_view target = kGlibDefaultTarget;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) {
      // An empty domain keeps the "glib" target.
      if (auto domain = field_text(fields[i]); !domain.empty()) target = domain;
    } else if (std::strcmp(fields[i].key, "MESSAGE") == 0) {
      message = field_text(fields[i]);
    }
  }
  write_log_record(target, level, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

LogFilter::LogFilter(std::vector<LogDirective> directives) : directives_(std::move(directives)) {
  for (const auto& d : directives_) {
    // max_level_ falls to the lowest level of any directive: {info, WebKit=debug} gives kDebug.
    if (d.level < max_level_) max_level_ = d.level;
  }
}

LogFilter LogFilter::parse(const char* value) {
  // A null or non-UTF-8 value, or any malformed piece, gives info for every target;
  // "info,,WebKit=debug" skips its empty piece.
  const LogFilter fallback({LogDirective{"", LogLevel::kInfo}});
  if (value == nullptr) return fallback;
  const std::string_view text(value);
  if (!valid_utf8(text)) return fallback;
  std::vector<LogDirective> directives;
  std::size_t start = 0;
  // The <= lets the piece after the last comma be read; start then passes the end by one. An empty
  // value yields no directives, a filter that enables nothing.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = text.substr(start, comma - start);
    if (!piece.empty()) {
      auto directive = parse_directive(piece);
      if (!directive) return fallback;
      directives.push_back(std::move(*directive));
    }
    start = comma + 1;
  }
  return LogFilter(std::move(directives));
}

bool LogFilter::enabled(std::string_view target, LogLevel level) const {
  if (level == LogLevel::kOff) return false;
  const LogDirective* best = nullptr;
  const LogDirective* global = nullptr;
  // Later directives win over earlier ones of the same target.
  for (const auto& d : directives_) {
    if (d.target.empty()) {
      global = &d;
    } else if (target.starts_with(d.target) && (best == nullptr || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  const LogDirective* decides = best != nullptr ? best : global;
  // A deciding "off" directive silences its targets whatever the record's level.
  return decides != nullptr && decides->level != LogLevel::kOff && level >= decides->level;
}

bool colour_wanted(const char* value) {
  // Colour unless NO_COLOR is set to non-empty valid UTF-8.
  if (value == nullptr || *value == '\0') return true;
  return !valid_utf8(value);
}

void init_logging_to(LogFilter filter, std::shared_ptr<spdlog::sinks::sink> sink) {
  const LogLevel max_level = filter.max_level();
  sink->set_formatter(line_formatter());
  // The sink accepts every level because filtering happens in the LogFilter before records reach
  // it.
  sink->set_level(spdlog::level::trace);

  auto logger = std::make_shared<spdlog::logger>("quillock", sink);
  // Records logged through spdlog's default logger are cut at the same lowest level.
  logger->set_level(to_spdlog(max_level));
  spdlog::set_default_logger(std::move(logger));

  g_state.store(std::make_shared<const LogState>(LogState{std::move(filter), std::move(sink)}));
  internal::g_max_level.store(max_level, std::memory_order_relaxed);

  // GLib allows one writer per process; it reads whatever is installed.
  static std::once_flag glib_routed;
  // Later calls only replace g_state and the level; the installed writer reads those on each
  // record.
  std::call_once(glib_routed, [] { g_log_set_writer_func(glib_writer, nullptr, nullptr); });
  // Lets GLib-based code skip building debug messages nobody will see.
  g_log_set_debug_enabled(max_level <= LogLevel::kDebug);
}

LogFilter init_logging(const char* log_env, const char* no_color_env) {
  LogFilter filter = LogFilter::parse(log_env);
  auto sink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>(
      colour_wanted(no_color_env) ? spdlog::color_mode::always : spdlog::color_mode::never);
  init_logging_to(filter, std::move(sink));
  return filter;
}

LogFilter init_logging_from_environment() {
  return init_logging(std::getenv("QUILLOCK_LOG"), std::getenv("NO_COLOR"));
}

bool internal::log_enabled(std::string_view target, LogLevel level) {
  // Null until init_logging_to has run, which disables everything.
  const auto state = g_state.load();
  return state != nullptr && state->filter.enabled(target, level);
}

void write_log_record(std::string_view target, LogLevel level, std::string_view message) {
  const auto state = g_state.load();
  if (state == nullptr || !state->filter.enabled(target, level)) return;
  const spdlog::details::log_msg record(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                        spdlog::string_view_t(message.data(), message.size()));
  // Written to the sink directly, so the default logger's level does not apply here.
  state->sink->log(record);
}

}  // namespace quillock::shell

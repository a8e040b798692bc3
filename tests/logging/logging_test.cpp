/*
 * Checks the shell's logging at three levels. LogFilter and colour_wanted are tested as plain
 * functions. init_logging_to sends records from this process into a string stream. The log probe
 * program is run as a child with chosen QUILLOCK_LOG and NO_COLOR values, and its standard output
 * is parsed line by line. A filter is a list of directives, each a target prefix (empty for a
 * level-only directive) paired with a level. GLib domains and the shell's own log() targets go
 * through the same filter and the same line format.
 */
#include "shell/gtk/logging.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace quillock::shell {
namespace {

using L = LogLevel;

// ---- the filter ------------------------------------------------------------

struct ParseCase {
  const char* name;
  std::optional<std::string> value;  // nullopt: unset
  // The directives expected, in the order the pieces appear in the variable.
  std::vector<LogDirective> directives;
};

// What an unset variable gives, and what any value holding one bad piece falls back to: a single
// level-only info directive.
const std::vector<LogDirective> kInfo = {{"", L::kInfo}};

// An empty or comma-only value gives no directives at all, which lets nothing through, unlike an
// unset one. Empty pieces are skipped and level names ignore letter case. Any bad piece throws
// away the whole value, not just that piece. Bad pieces include an unknown level, a target with no
// level, an empty target, spaces, a second equals sign and invalid UTF-8.
TEST(LogFilterTest, ParsesTheVariable) {
  const ParseCase cases[] = {
      {"unset", std::nullopt, kInfo},
      {"level", "debug", {{"", L::kDebug}}},
      {"empty", "", {}},
      {"only commas", ",,", {}},
      {"empty pieces skipped", ",warn,,Gtk=error,", {{"", L::kWarn}, {"Gtk", L::kError}}},
      {"letter case of levels", "TRACE,WebKit=Off", {{"", L::kTrace}, {"WebKit", L::kOff}}},
      {"path-style target", "quillock::shell=debug", {{"quillock::shell", L::kDebug}}},
      {"target without level", "info,bogus=", kInfo},
      {"one bad level among several", "debug,WebKit=loud,Gtk=warn", kInfo},
      {"unknown level", "verbose", kInfo},
      {"target without a level", "WebKit", kInfo},
      {"empty target", "=debug", kInfo},
      {"space around a piece", "warn, Gtk=debug", kInfo},
      {"two equals signs", "Gtk=debug=info", kInfo},
      {"invalid UTF-8", "debug,\xff=info", kInfo},
      {"invalid UTF-8 alone", "\xc3", kInfo},
  };
  for (const auto& c : cases) {
    // nullptr is what parse receives for an unset variable.
    const LogFilter filter = LogFilter::parse(c.value ? c.value->c_str() : nullptr);
    EXPECT_EQ(filter.directives(), c.directives) << c.name;
  }
}

// A target matches every name it begins. The longest matching target decides and overrides the
// level-only directive. Of two equal targets, the later one wins. A name no target matches falls
// to the level-only directive, warn here.
TEST(LogFilterTest, MostSpecificTargetDecides) {
  const LogFilter filter = LogFilter::parse("warn,Web=error,WebKit=debug,Gtk=off,Gtk=trace,Gdk=off");
  EXPECT_TRUE(filter.enabled("WebKit", L::kDebug));
  EXPECT_TRUE(filter.enabled("WebKitNetwork", L::kDebug));  // a target matches what it begins
  EXPECT_FALSE(filter.enabled("WebKit", L::kTrace));
  EXPECT_FALSE(filter.enabled("Webby", L::kWarn));  // "Web" decides, not the level-only directive
  EXPECT_TRUE(filter.enabled("Webby", L::kError));
  EXPECT_TRUE(filter.enabled("Gtk", L::kTrace));  // the later of two equal targets
  EXPECT_FALSE(filter.enabled("Gdk", L::kError));
  EXPECT_FALSE(filter.enabled("glib", L::kInfo));
  EXPECT_TRUE(filter.enabled("glib", L::kWarn));
  // Off is never an enabled record level, even where warn and above pass.
  EXPECT_FALSE(filter.enabled("glib", L::kOff));
  // max_level is the most verbose level any directive allows: Gtk=trace lifts it to trace although
  // the level-only directive is warn.
  EXPECT_EQ(filter.max_level(), L::kTrace);
}

TEST(LogFilterTest, MaxLevelIsTheMostVerboseLetThrough) {
  EXPECT_EQ(LogFilter::parse(nullptr).max_level(), L::kInfo);
  // No directives at all, so nothing passes and max_level is off, unlike the unset case above.
  EXPECT_EQ(LogFilter::parse("").max_level(), L::kOff);
  EXPECT_EQ(LogFilter::parse("off").max_level(), L::kOff);
  EXPECT_EQ(LogFilter::parse("error,WebKit=debug").max_level(), L::kDebug);
  // Without a level-only directive only the named targets pass.
  const LogFilter only_webkit = LogFilter::parse("WebKit=info");
  EXPECT_TRUE(only_webkit.enabled("WebKit", L::kInfo));
  EXPECT_FALSE(only_webkit.enabled("Gtk", L::kError));
}

// Colour stays on when NO_COLOR is unset, empty or not valid UTF-8. Any other value, "0" included,
// turns it off.
TEST(LogFilterTest, NoColorTurnsColourOff) {
  EXPECT_TRUE(colour_wanted(nullptr));
  EXPECT_TRUE(colour_wanted(""));
  EXPECT_TRUE(colour_wanted("\xff"));
  EXPECT_FALSE(colour_wanted("1"));
  EXPECT_FALSE(colour_wanted("0"));
}

// ---- records in this process -----------------------------------------------

// Counts how often it is formatted.
struct Expensive {
  // Points at a counter the formatter below increments, so a test can see whether a record's
  // arguments were ever formatted.
  int* formatted;
};

}  // namespace
}  // namespace quillock::shell

// A fmt formatter specialisation has to live in the fmt namespace, hence the closing and reopening
// of the test namespaces around it. It reuses the string_view formatter and prints "expensive".
template <>
struct fmt::formatter<quillock::shell::Expensive> : fmt::formatter<std::string_view> {
  auto format(const quillock::shell::Expensive& e, fmt::format_context& ctx) const {
    ++*e.formatted;
    return fmt::formatter<std::string_view>::format("expensive", ctx);
  }
};

namespace quillock::shell {
namespace {

// The debug record is dropped before its argument is formatted, leaving the count at 0; the info
// record formats it once. Under info the GLib debug switch is off, and the re-init with debug at
// the end turns it on. Gtk=warn drops the GLib MESSAGE record, while the CRITICAL one passes and
// is labelled ERROR.
TEST(LoggingTest, DroppedRecordsAreNotFormattedAndGlibRecordsCarryTheirDomain) {
  std::ostringstream out;
  init_logging_to(LogFilter::parse("info,Gtk=warn"), std::make_shared<spdlog::sinks::ostream_sink_mt>(out));

  int formatted = 0;
  log().debug("{}", Expensive{&formatted});
  EXPECT_EQ(formatted, 0);
  log().info("{}", Expensive{&formatted});
  EXPECT_EQ(formatted, 1);
  EXPECT_FALSE(g_log_get_debug_enabled());

  g_log("Gtk", G_LOG_LEVEL_MESSAGE, "dropped");
  g_log("Gtk", G_LOG_LEVEL_CRITICAL, "critical %d", 7);
  g_log("WebKit", G_LOG_LEVEL_INFO, "kept");

  // Each line holds a UTC time with microseconds and Z, the level right-aligned in five columns,
  // the target, a colon and the text. Shell records carry the target quillock::shell.
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO quillock::shell: expensive
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR Gtk: critical 7
\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO WebKit: kept
)");
  EXPECT_TRUE(std::regex_match(out.str(), line)) << out.str();

  // The second init reuses the stream; only the GLib debug switch is checked after it.
  init_logging_to(LogFilter::parse("debug"), std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  EXPECT_TRUE(g_log_get_debug_enabled());
}

// ---- the program's standard output --------------------------------------------

struct ProbeRun {
  std::string out;
  std::string err;
  std::set<std::string> messages;  // the text after "target: " of every line
};

// Runs the probe with QUILLOCK_LOG and NO_COLOR as given (nullopt: unset).
ProbeRun run_probe(const std::optional<std::string>& log_env, const std::optional<std::string>& no_color) {
  // The child's environment starts from this process's. All three variables are removed first so
  // settings from outside the test cannot leak in. G_MESSAGES_DEBUG would otherwise control GLib's
  // debug output on its own.
  char** env = g_get_environ();
  env = g_environ_unsetenv(env, "QUILLOCK_LOG");
  env = g_environ_unsetenv(env, "NO_COLOR");
  env = g_environ_unsetenv(env, "G_MESSAGES_DEBUG");
  if (log_env) env = g_environ_setenv(env, "QUILLOCK_LOG", log_env->c_str(), TRUE);
  if (no_color) env = g_environ_setenv(env, "NO_COLOR", no_color->c_str(), TRUE);
  // argv must end in nullptr. With G_SPAWN_DEFAULT there is no PATH search, so the macro has to
  // name the probe by path.
  char* argv[] = {const_cast<char*>(QUILLOCK_LOG_PROBE), nullptr};
  char* out = nullptr;
  char* err = nullptr;
  int status = 0;
  GError* error = nullptr;
  const bool spawned =
      g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &status, &error);
  // The environment copy is freed right after the spawn. The captured streams are copied into
  // std::string, with null guarded, and then g_free'd.
  g_strfreev(env);
  EXPECT_TRUE(spawned) << (error ? error->message : "");
  if (error) g_error_free(error);
  // The probe must exit normally with status 0; a crash or a non-zero exit fails here.
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
  ProbeRun run{out ? out : "", err ? err : "", {}};
  g_free(out);
  g_free(err);

  // Colour escape sequences are allowed around the level, and group 3 captures the message. Every
  // output line has to match, so any stray output fails the test.
  static const std::regex kLine(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (?:\x1b\[[0-9;]*m)*(TRACE|DEBUG| INFO| WARN|ERROR)(?:\x1b\[[0-9;]*m)* (\S+): (.*))");
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kLine)) {
      run.messages.insert(m[3].str());
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  return run;
}

using Messages = std::set<std::string>;
// What the probe lets through under the default info filter. It includes GLib's MESSAGE record, so
// that level passes at info.
const Messages kInfoAndAbove = {"gtk message", "webkit warning", "webkit structured 1", "no domain info",
                                "shell info",  "bridge warn",    "shell error"};

// Takes base by value and returns the union, leaving the shared constant untouched.
Messages with(Messages base, const Messages& more) {
  base.insert(more.begin(), more.end());
  return base;
}

// The same filter rules as above, checked on real output, with NO_COLOR=1. Under "targets",
// bridge=off silences the bridge record, and quillock::shell matches no target and so falls to
// warn, leaving only its error. Under "a target prefix", quillock matches both shell targets. A
// GLib record with no domain goes to the target glib.
TEST(LoggingProcessTest, FilterVariableCases) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    Messages messages;
  };
  const Case cases[] = {
      {"unset", std::nullopt, kInfoAndAbove},
      {"debug", "debug", with(kInfoAndAbove, {"gtk debug", "webkit debug", "shell debug"})},
      {"trace", "trace", with(kInfoAndAbove, {"gtk debug", "webkit debug", "shell debug", "shell trace"})},
      {"empty", "", {}},
      {"only commas", ",,", {}},
      {"off", "off", {}},
      {"a piece without level", "info,bogus=", kInfoAndAbove},
      {"one bad piece among several", "error,WebKit=loud,Gtk=debug", kInfoAndAbove},
      {"invalid UTF-8", "error,\xff", kInfoAndAbove},
      {"targets",
       "warn,WebKit=debug,quillock::shell::bridge=off",
       {"webkit debug", "webkit warning", "webkit structured 1", "shell error"}},
      {"a target prefix",
       "error,quillock=trace",
       {"shell trace", "shell debug", "shell info", "bridge warn", "shell error"}},
      {"the domain-less target", "off,glib=info", {"no domain info"}},
  };
  for (const auto& c : cases) {
    const ProbeRun run = run_probe(c.value, "1");
    EXPECT_EQ(run.messages, c.messages) << c.name << "\n" << run.out;
    EXPECT_EQ(run.err, "") << c.name;  // a dropped value is dropped without a word
  }
}

// With the filter unset, every run must carry the same messages. Colour is detected by any ESC[
// sequence anywhere in the output.
TEST(LoggingProcessTest, NoColorCases) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool colour;
  };
  const Case cases[] = {
      {"unset", std::nullopt, true}, {"empty", "", true},  {"invalid UTF-8", "\xfe", true},
      {"one", "1", false},           {"zero", "0", false},
  };
  for (const auto& c : cases) {
    const ProbeRun run = run_probe(std::nullopt, c.value);
    EXPECT_EQ(run.messages, kInfoAndAbove) << c.name;
    EXPECT_EQ(run.out.find("\x1b[") != std::string::npos, c.colour) << c.name << "\n" << run.out;
  }
}

}  // namespace
}  // namespace quillock::shell

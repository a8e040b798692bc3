/*
 * Runs one HTTP GET through libcurl's easy interface and passes the response to the caller's
 * handlers as it arrives. http_get sets up the handle and points the header, body and progress
 * callbacks at one Transfer on its own stack, which all three share while curl_easy_perform runs.
 * on_header tracks Content-Length for each header block, on_body calls on_head once through
 * send_head and then hands each piece to on_piece, and on_progress stops a connected peer that
 * stays silent too long. Handler errors and the idle stop are stored in Transfer::failure before
 * the callback aborts libcurl, so http_get reports them ahead of libcurl's own result code.
 */
#include "shell/updater/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>

#include <fmt/core.h>

namespace quillock::shell::updater {
namespace {

// Deleter so a std::unique_ptr frees the easy handle on every return path of http_get.
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
// Deleter for the request header list; the list must outlive curl_easy_perform, which reads it.
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using Clock = std::chrono::steady_clock;

// State shared by the three callbacks through libcurl's user pointer; it lives on http_get's stack
// and is only valid during curl_easy_perform.
struct Transfer {
  CURL* curl;
  const HttpHandlers* handlers;
  std::chrono::milliseconds idle_timeout;
  Clock::time_point started = Clock::now();
  bool connected = false;
  Clock::time_point last_arrival = Clock::now();
  std::optional<std::uint64_t> content_length;  // of the latest header block
  bool head_sent = false;
  bool stopped = false;
  // Checked by http_get before the libcurl result code, because every abort it causes also makes
  // curl_easy_perform return an error.
  std::optional<AppError> failure;  // why a handler or the idle check ended it

  // The status is read from libcurl at the moment of the call, so after redirects it is the status
  // of the latest response.
  HttpResponseHead head() const {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return {status, content_length};
  }

  // False when the caller stopped or failed the transfer.
  bool send_head() {
    // head_sent makes this idempotent: on_body calls it for every piece and http_get calls it
    // again after the transfer, but on_head runs at most once.
    if (!head_sent) {
      head_sent = true;
      auto go_on = handlers->on_head(head());
      if (!go_on) {
        failure = std::move(go_on.error());
      } else {
        stopped = !*go_on;
      }
    }
    // A false result makes on_body abort libcurl; http_get then tells stopped from failure by
    // these two fields.
    return !stopped && !failure;
  }
};

// Compares byte by byte after tolower, so "Content-Length" and "content-length" match; strings of
// different length never do.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Only spaces and tabs are removed at the front; the back also loses the CR LF that libcurl leaves
// on each header line.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// libcurl calls this once per header line, status line included; any arrival counts as activity
// for the idle check.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_arrival = Clock::now();
  const std::string_view line(data, size * count);
  // Each response (a redirect, an interim 100) starts a new header block.
  if (line.starts_with("HTTP/")) {
    // Dropping the earlier block's length means a redirect's Content-Length never leaks into the
    // final response's head.
    t->content_length.reset();
    return line.size();
  }
  // A line without a colon (such as the blank line ending the block) is passed over unchanged.
  const std::size_t colon = line.find(':');
  if (colon != std::string_view::npos && equals_ignoring_case(line.substr(0, colon), "content-length")) {
    const std::string_view value = trim(line.substr(colon + 1));
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The whole trimmed value must be digits: "1024" gives 1024, while "", "+5", "12 kB" or a
    // number above the uint64 range clear the length instead.
    if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) {
      t->content_length = n;
    } else {
      t->content_length.reset();
    }
  }
  // Returning the full length tells libcurl the line was consumed; any other count would abort the
  // transfer.
  return line.size();
}

// Reached only for the final response's body, so the first call is where on_head learns the head.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->last_arrival = Clock::now();
  if (!t->send_head()) {
    // Aborts curl_easy_perform; the reason is already in stopped or failure for http_get to sort
    // out.
    return CURL_WRITEFUNC_ERROR;
  }
  const std::size_t n = size * count;
  // on_piece may be empty, in which case the body is counted as consumed and dropped.
  if (t->handlers->on_piece) {
    if (auto taken = t->handlers->on_piece(std::span(reinterpret_cast<const std::uint8_t*>(data), n));
        !taken) {
      t->failure = std::move(taken.error());
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return n;
}

// libcurl calls this often while data flows and about once a second when
// nothing does; a silent peer is dropped here rather than held for the rest
// of the run.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // Until libcurl reports a connect time, CURLOPT_CONNECTTIMEOUT_MS governs and no silence is
  // counted.
  auto* t = static_cast<Transfer*>(user);
  // The connection has its own bound; silence counts once it stands.
  if (!t->connected) {
    curl_off_t connect_us = 0;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connect_us) != CURLE_OK || connect_us == 0) {
      return 0;
    }
    t->connected = true;
    // Moves the idle clock to at least the moment the connection stood: with a 30 s idle limit and
    // a 10 s connect, a silent server is dropped about 40 s after the start, not 30 s.
    t->last_arrival = std::max(t->last_arrival, t->started + std::chrono::microseconds(connect_us));
  }
  if (Clock::now() - t->last_arrival < t->idle_timeout) {
    return 0;
  }
  // Set before returning nonzero so http_get reports this text rather than libcurl's abort code.
  t->failure = AppError::other(fmt::format("the update server sent nothing for {}; the transfer was stopped",
                                           duration_text(t->idle_timeout)));
  // Any nonzero return makes libcurl abort the transfer.
  return 1;
}

void global_init() {
  static std::once_flag once;
  // std::call_once runs the global setup exactly once even when several threads start requests
  // together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Result<HttpResponseHead> http_get(const HttpRequest& request, const HttpHandlers& handlers) {
  global_init();
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) {
    return fail(AppError::other("failed to start an HTTP request"));
  }
  // Formatted and copied into std::string because libcurl needs null-terminated text and the
  // request holds string_views.
  const std::string accept = fmt::format("Accept: {}", request.accept);
  std::unique_ptr<curl_slist, ListFree> headers(curl_slist_append(nullptr, accept.c_str()));
  const std::string user_agent(request.user_agent);
  // libcurl writes its detailed message here on failure; it starts zeroed so an empty first byte
  // means no message was written.
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer{.curl = curl.get(),
                    .handlers = &handlers,
                    .idle_timeout = request.idle_timeout,
                    .started = Clock::now(),
                    .connected = false,
                    .last_arrival = Clock::now(),
                    .content_length = std::nullopt,
                    .head_sent = false,
                    .stopped = false,
                    .failure = std::nullopt};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // A redirect never leaves https: the loopback exception is for the first
  // request only.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for its timeouts, which matters when requests run off the
  // main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  // Restarted right before the transfer so the time spent setting options does not count toward
  // the idle limit.
  transfer.started = transfer.last_arrival = Clock::now();
  const CURLcode rc = curl_easy_perform(c);
  // Checked first: a handler error or idle stop also leaves rc as an abort code, which would
  // otherwise hide the real reason.
  if (transfer.failure) {
    return fail(std::move(*transfer.failure));
  }
  // A stop by on_head makes libcurl report a write error; that is a normal end here, so the head
  // is returned before rc is examined.
  if (transfer.stopped) {
    return transfer.head();
  }
  // With no overall time limit set, a time-out can only be the connect one.
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return fail(AppError::other(fmt::format("could not connect to the update server within {}",
                                            duration_text(request.connect_timeout))));
  }
  if (rc != CURLE_OK) {
    // libcurl's own message for this transfer is preferred over the generic text for the code.
    return fail(AppError::other(error_text[0] != '\0' ? std::string(error_text)
                                                      : std::string(curl_easy_strerror(rc))));
  }
  // A response without a body still gets its one on_head call.
  transfer.send_head();
  if (transfer.failure) {
    return fail(std::move(*transfer.failure));
  }
  return transfer.head();
}

// Whole seconds print as seconds: 30000 gives "30 s", 0 gives "0 s"; 250 gives "250 ms" and 1500
// gives "1500 ms".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) {
    return fmt::format("{} s", d.count() / 1000);
  }
  return fmt::format("{} ms", d.count());
}

std::string status_text(long status) {
  static constexpr std::pair<long, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // A linear search of the fixed table: 404 gives "404 Not Found", while 299, absent from it,
  // gives "299".
  for (const auto& [code, reason] : kReasons) {
    if (code == status) {
      return fmt::format("{} {}", status, reason);
    }
  }
  return fmt::format("{}", status);
}

}  // namespace quillock::shell::updater

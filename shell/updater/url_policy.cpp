/*
 * Decides whether the updater may fetch a URL: libcurl's URL parser reads the text, then its
 * scheme and host are taken out. https is accepted for any host and http only for the loopback
 * names; other schemes and a URL that cannot be parsed are refused before any request.
 */
#include "shell/updater/url_policy.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string>

#include <fmt/core.h>

namespace quillock::shell::updater {
namespace {

// Deleters that give libcurl's URL handle and returned strings back to libcurl.
struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct TextFree {
  void operator()(char* s) const { curl_free(s); }
};

}  // namespace

Result<void> check_update_url(std::string_view url) {
  std::unique_ptr<CURLU, UrlFree> handle(curl_url());
  if (!handle) {
    return fail(AppError::other("out of memory"));
  }
  const std::string text(url);
  if (const CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK) {
    return fail(AppError::other(fmt::format("invalid update URL `{}`: {}", url, curl_url_strerror(rc))));
  }
  const auto refuse = [url] {
    return fail(AppError::other(fmt::format(
        "refusing the update URL `{}`: updates are fetched over https only (http only from 127.0.0.1, "
        "::1 or localhost)",
        url)));
  };
  char* raw_scheme = nullptr;
  const CURLUcode scheme_rc = curl_url_get(handle.get(), CURLUPART_SCHEME, &raw_scheme, 0);
  std::unique_ptr<char, TextFree> scheme(raw_scheme);
  // A URL whose scheme cannot be read is treated as having an empty scheme, which is refused.
  const std::string_view s = scheme_rc == CURLUE_OK ? scheme.get() : "";
  if (s != "https" && s != "http") {
    return refuse();
  }
  char* raw_host = nullptr;
  const CURLUcode host_rc = curl_url_get(handle.get(), CURLUPART_HOST, &raw_host, 0);
  std::unique_ptr<char, TextFree> host(raw_host);
  if (host_rc != CURLUE_OK) {
    return fail(AppError::other(fmt::format("invalid update URL `{}`: no host", url)));
  }
  // Lowercased so that "LOCALHOST" matches. libcurl returns an IPv6 host in brackets, hence
  // "[::1]".
  std::string h = host.get();
  for (char& c : h) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (s == "https" || h == "127.0.0.1" || h == "[::1]" || h == "localhost") {
    return {};
  }
  return refuse();
}

}  // namespace quillock::shell::updater

#include "shell/updater/updater.h"

#include <spdlog/spdlog.h>

#include <fmt/core.h>

#include "core/json/writer.h"
#include "core/vault/base64.h"
#include "shell/updater/http_client.h"
#include "shell/updater/installer.h"
#include "shell/updater/minisign.h"
#include "shell/updater/release_manifest.h"
#include "shell/updater/url_policy.h"
#include "shell/updater/version.h"

namespace quillock::shell::updater {
namespace {

std::unexpected<AppError> error(std::string text) { return fail(AppError::other(std::move(text))); }

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

std::string endpoint_url(const UpdaterConfig& config) {
  std::string url = config.endpoint;
  const std::pair<std::string_view, std::string_view> kPlaceholders[] = {
      {"current_version", config.current_version},
      {"target", config.target},
      {"arch", config.arch},
      {"bundle_type", config.bundle_type},
  };
  for (const auto& [name, value] : kPlaceholders) {
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return url;
}

std::string_view without_leading_v(std::string_view s) {
  return s.substr(std::min(s.find_first_not_of('v'), s.size()));
}

// The keys of `platforms` tried in order: with the package kind when it is
// known, then target and architecture alone.
std::vector<std::string> platform_keys(const UpdaterConfig& config) {
  std::vector<std::string> keys;
  if (config.bundle_type != "unknown") {
    keys.push_back(fmt::format("{}-{}-{}", config.target, config.arch, config.bundle_type));
  }
  keys.push_back(fmt::format("{}-{}", config.target, config.arch));
  return keys;
}

std::string debug_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", keys[i]);
  }
  return out + "]";
}

}  // namespace

std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

std::string Update::to_json() const {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("currentVersion");
  w.string(current_version);
  w.key("version");
  w.string(version);
  w.key("date");
  date ? w.string(*date) : w.null();
  w.key("body");
  body ? w.string(*body) : w.null();
  w.key("rawJson");
  w.value(raw_json);
  w.end_object();
  return out;
}

std::string DownloadEvent::to_json() const {
  switch (kind) {
    case Kind::kStarted:
      return content_length
                 ? fmt::format(R"({{"event":"Started","data":{{"contentLength":{}}}}})", *content_length)
                 : std::string(R"({"event":"Started","data":{"contentLength":null}})");
    case Kind::kProgress:
      return fmt::format(R"({{"event":"Progress","data":{{"chunkLength":{}}}}})", chunk_length);
    case Kind::kFinished:
      break;
  }
  return R"({"event":"Finished"})";
}

Result<std::optional<Update>> check(const UpdaterConfig& config) {
  auto current = parse_version(config.current_version);
  if (!current) {
    return fail(current.error());
  }
  const std::string url = endpoint_url(config);
  if (auto allowed = check_update_url(url); !allowed) {
    return fail(allowed.error());
  }

  std::string body;
  HttpHandlers handlers{
      .on_head = [](const HttpResponseHead& head) { return head.status >= 200 && head.status <= 299; },
      .on_piece = [&body](std::span<const std::uint8_t> piece) { body.append(piece.begin(), piece.end()); },
  };
  auto head = http_get({url, "application/json", config.user_agent}, handlers);
  if (!head) {
    return fail(head.error());
  }
  if (head->status == 204) {
    return std::optional<Update>();
  }
  if (head->status < 200 || head->status > 299) {
    spdlog::warn("update endpoint {} answered with status {}", url, status_text(head->status));
    return error("Could not fetch a valid release JSON from the remote");
  }

  auto manifest = parse_release_manifest(body);
  if (!manifest) {
    return fail(manifest.error());
  }
  if (!(manifest->version > *current)) {
    return std::optional<Update>();
  }

  const PackageSource* source = nullptr;
  if (manifest->platforms) {
    const auto keys = platform_keys(config);
    for (const std::string& key : keys) {
      if (const auto it = manifest->platforms->find(key); it != manifest->platforms->end()) {
        source = &it->second;
        break;
      }
    }
    if (source == nullptr) {
      return error(
          fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object",
                      debug_list(keys)));
    }
  } else {
    source = &*manifest->package;
  }

  Update update;
  update.current_version = config.current_version;
  update.version = manifest->version.to_string();
  update.date = manifest->pub_date;
  update.body = manifest->notes;
  update.download_url = source->url;
  update.signature = source->signature;
  update.raw_json = std::move(manifest->raw);
  return std::optional<Update>(std::move(update));
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced) {
  std::size_t start = 0;
  while (start <= trusted_comment.size()) {
    const std::size_t tab = trusted_comment.find('\t', start);
    const std::string_view field =
        trusted_comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (field.starts_with("version:")) {
      const std::string_view signed_for = without_leading_v(field.substr(8));
      if (signed_for != without_leading_v(announced)) {
        return error(fmt::format(
            "The update was signed for version {} but the update endpoint announced version {}. The endpoint "
            "response may have been tampered with to force installing a different release.",
            signed_for, announced));
      }
      return {};
    }
    if (tab == std::string_view::npos) {
      break;
    }
    start = tab + 1;
  }
  return {};
}

Result<VerifiedPackage> download(const UpdaterConfig& config, const Update& update,
                                 const std::function<void(const DownloadEvent&)>& on_event) {
  if (auto allowed = check_update_url(update.download_url); !allowed) {
    return fail(allowed.error());
  }
  std::vector<std::uint8_t> bytes;
  bool started = false;
  std::optional<std::uint64_t> content_length;
  HttpHandlers handlers{
      .on_head =
          [&content_length](const HttpResponseHead& head) {
            content_length = head.content_length;
            return head.status >= 200 && head.status <= 299;
          },
      .on_piece =
          [&](std::span<const std::uint8_t> piece) {
            if (!started) {
              started = true;
              on_event({DownloadEvent::Kind::kStarted, content_length, 0});
            }
            bytes.insert(bytes.end(), piece.begin(), piece.end());
            on_event({DownloadEvent::Kind::kProgress, std::nullopt, piece.size()});
          },
  };
  auto head = http_get({update.download_url, "application/octet-stream", config.user_agent}, handlers);
  if (!head) {
    return fail(head.error());
  }
  if (head->status < 200 || head->status > 299) {
    return error(fmt::format("Download request failed with status: {}", status_text(head->status)));
  }
  on_event({DownloadEvent::Kind::kFinished, std::nullopt, 0});

  const auto key_file = base64_decode(config.pubkey);
  if (!key_file) {
    return error("the configured update public key is not valid base64");
  }
  auto key =
      decode_public_key(std::string_view(reinterpret_cast<const char*>(key_file->data()), key_file->size()));
  if (!key) {
    return fail(key.error());
  }
  const auto signature_file = base64_decode(update.signature);
  if (!signature_file) {
    return error("the update signature cannot be decoded as base64");
  }
  auto signature = decode_signature(
      std::string_view(reinterpret_cast<const char*>(signature_file->data()), signature_file->size()));
  if (!signature) {
    return fail(signature.error());
  }
  if (auto verified = verify(*key, *signature, bytes); !verified) {
    return fail(verified.error());
  }
  if (auto same = check_signed_version(signature->trusted_comment, update.version); !same) {
    return fail(same.error());
  }
  return VerifiedPackage(std::move(bytes));
}

Result<pid_t> install(const UpdaterConfig& config, const VerifiedPackage& package) {
  return start_installer(config.cache_dir, package.bytes());
}

}  // namespace quillock::shell::updater

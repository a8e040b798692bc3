/*
 * Turns an updater configuration into a release check, a verified download and an installer start,
 * meant to be called in that order. check() fills the endpoint's placeholders, applies the URL
 * policy, reads the answer under a size cap, parses it, and returns an Update only for a strictly
 * newer version with a package for this platform. download() checks the version again, decodes the
 * key and signature, and matches the signed version before fetching. It streams the package into a
 * PackageFile, sends merged progress events and verifies the file. Only then is the file wrapped
 * in the VerifiedPackage that install() accepts.
 */
#include "shell/updater/updater.h"

#include <fmt/core.h>

#include "core/json/writer.h"
#include "core/text/base64.h"
#include "shell/updater/http_client.h"
#include "shell/updater/installer.h"
#include "shell/updater/minisign.h"
#include "shell/updater/release_manifest.h"
#include "shell/updater/url_policy.h"
#include "shell/updater/version.h"

namespace quillock::shell::updater {
namespace {

std::unexpected<AppError> error(std::string text) { return fail(AppError::other(std::move(text))); }

// Both overloads turn a failure into an UpdateError of the given kind; the AppError overload keeps
// only its payload text.
std::unexpected<UpdateError> failed(UpdateErrorKind kind, std::string text) {
  return std::unexpected(UpdateError{kind, std::move(text)});
}
std::unexpected<UpdateError> failed(UpdateErrorKind kind, const AppError& error) {
  return failed(kind, error.payload());
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // expanded again.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Each placeholder is replaced both braced and percent-encoded: with target "linux" and arch
// "x86_64", ".../{{target}}/{{arch}}" becomes ".../linux/x86_64".
std::string endpoint_url(const UpdaterConfig& config) {
  std::string url = config.endpoint;
  const std::pair<std::string_view, std::string_view> kPlaceholders[] = {
      {"current_version", config.current_version},
      {"target", config.target},
      {"arch", config.arch},
      {"bundle_type", config.bundle_type},
  };
  for (const auto& [name, value] : kPlaceholders) {
    // In fmt, "{{" and "}}" are literal braces, so this pattern formats to "{{target}}" and the
    // like.
    replace_all(url, fmt::format("{{{{{}}}}}", name), value);
    replace_all(url, fmt::format("%7B%7B{}%7D%7D", name), value);
  }
  return url;
}

std::string_view without_leading_v(std::string_view s) {
  // find_first_not_of gives npos for a text made only of "v"s; the min turns that into an empty
  // result. "vv1.0" gives "1.0".
  return s.substr(std::min(s.find_first_not_of('v'), s.size()));
}

// The keys of `platforms` tried in order: with the package kind when it is
// known, then target and architecture alone.
std::vector<std::string> platform_keys(const UpdaterConfig& config) {
  std::vector<std::string> keys;
  // With bundle_type "deb" the keys are "linux-x86_64-deb" then "linux-x86_64"; with "unknown"
  // only the second is tried.
  if (config.bundle_type != "unknown") {
    keys.push_back(fmt::format("{}-{}-{}", config.target, config.arch, config.bundle_type));
  }
  keys.push_back(fmt::format("{}-{}", config.target, config.arch));
  return keys;
}

std::string size_text(std::uint64_t bytes) {
  // Exact multiples of 1 MiB read as MiB, anything else as bytes: 1048576 gives "1 MiB", 1500
  // gives "1500 bytes", and 0 gives "0 MiB".
  if (bytes % (std::uint64_t{1} << 20) == 0) {
    return fmt::format("{} MiB", bytes >> 20);
  }
  return fmt::format("{} bytes", bytes);
}

HttpRequest request_for(const UpdaterConfig& config, std::string url, std::string_view accept) {
  return {std::move(url), accept, config.user_agent, config.limits.connect_timeout,
          config.limits.idle_timeout};
}

std::string debug_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Gives ["a", "b"] for two keys and "[]" for none.
    out += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", keys[i]);
  }
  return out + "]";
}

}  // namespace

// Chosen at compile time from the compiler's target macros; any architecture not listed reports
// "unknown".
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
  // An absent date or body is written as JSON null rather than left out, so the page always sees
  // all five keys.
  date ? w.string(*date) : w.null();
  w.key("body");
  body ? w.string(*body) : w.null();
  w.key("rawJson");
  // The raw answer goes in as a JSON value, not as a string holding JSON.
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
      // Finished carries no data and is returned after the switch, which also covers a kind
      // outside the three enumerators.
      break;
  }
  return R"({"event":"Finished"})";
}

UpdateResult<std::optional<Update>> check(const UpdaterConfig& config) {
  // The running version is read before any request, so a bad configuration fails without touching
  // the network.
  auto current = parse_version(config.current_version);
  if (!current) {
    return failed(UpdateErrorKind::kVersion, current.error());
  }
  const std::string url = endpoint_url(config);
  // The policy is applied to the URL after substitution, so values placed into it are checked too.
  if (auto allowed = check_update_url(url); !allowed) {
    return failed(UpdateErrorKind::kNetwork, allowed.error());
  }

  // The answer is refused as soon as it is known to be too large, before
  // more of it is held.
  const std::uint64_t cap = config.limits.max_answer_bytes;
  const auto too_large = [cap] {
    return fail(
        AppError::other(fmt::format("the update answer is larger than {}; it was refused", size_text(cap))));
  };
  std::string body;
  HttpHandlers handlers{
      .on_head = [&](const HttpResponseHead& head) -> Result<bool> {
        // The size cap is applied only to success answers; an error answer's head is passed
        // through and judged after http_get returns.
        const bool ok = head.status >= 200 && head.status <= 299;
        if (ok && head.content_length && *head.content_length > cap) return too_large();
        return ok;
      },
      .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
        // The total may reach the cap exactly: with a 1 MiB cap, 1048576 bytes are kept and one
        // byte more refuses the answer.
        if (body.size() + piece.size() > cap) return too_large();
        body.append(piece.begin(), piece.end());
        return {};
      },
  };
  auto head = http_get(request_for(config, url, "application/json"), handlers);
  if (!head) {
    return failed(UpdateErrorKind::kNetwork, head.error());
  }
  // 204 is tested before the 2xx range because it lies inside it and means that there is no
  // update.
  if (head->status == 204) {
    return std::optional<Update>();
  }
  // The status goes only to the warning log; the caller gets a fixed text.
  if (head->status < 200 || head->status > 299) {
    if (config.warn) {
      config.warn(fmt::format("update endpoint {} answered with status {}", url, status_text(head->status)));
    }
    return failed(UpdateErrorKind::kNetwork, "Could not fetch a valid release JSON from the remote");
  }

  auto manifest = parse_release_manifest(body);
  if (!manifest) {
    return failed(UpdateErrorKind::kManifest, manifest.error());
  }
  // Only a strictly newer version is offered. The ordering ignores build metadata, so "1.0.3+b"
  // against a running "1.0.3" is no update.
  if (!(manifest->version > *current)) {
    return std::optional<Update>();
  }

  const PackageSource* source = nullptr;
  if (manifest->platforms) {
    const auto keys = platform_keys(config);
    // The first key that matches wins, so a package for this bundle type is preferred over the
    // generic one.
    for (const std::string& key : keys) {
      if (const auto it = manifest->platforms->find(key); it != manifest->platforms->end()) {
        source = &it->second;
        break;
      }
    }
    if (source == nullptr) {
      return failed(
          UpdateErrorKind::kManifest,
          fmt::format("None of the fallback platforms `{}` were found in the response `platforms` object",
                      debug_list(keys)));
    }
  } else {
    // Without `platforms` the parser requires the top-level url and signature, which is what lets
    // this dereference go unchecked.
    source = &*manifest->package;
  }

  Update update;
  update.current_version = config.current_version;
  // The normalised text, so an announced "v1.0.3" is reported as "1.0.3".
  update.version = manifest->version.to_string();
  update.date = manifest->pub_date;
  update.body = manifest->notes;
  update.download_url = source->url;
  update.signature = source->signature;
  update.raw_json = std::move(manifest->raw);
  return std::optional<Update>(std::move(update));
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view announced) {
  // Fields are separated by tabs, or by spaces as makers type them on the
  // command line (-t "version:1.0.3 timestamp:..."); a version has neither.
  std::size_t start = 0;
  // Using "<=" keeps an empty last field after a trailing separator. Only the first "version:"
  // field counts: "timestamp:1 version:v1.0.3" against "1.0.3" passes, since both sides lose their
  // "v".
  while (start <= trusted_comment.size()) {
    const std::size_t end = trusted_comment.find_first_of("\t ", start);
    const std::string_view field =
        trusted_comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.starts_with("version:")) {
      // Eight is the length of "version:".
      const std::string_view signed_for = without_leading_v(field.substr(8));
      if (signed_for != without_leading_v(announced)) {
        return error(fmt::format(
            "The update was signed for version {} but the update endpoint announced version {}. The endpoint "
            "response may have been tampered with to force installing a different release.",
            signed_for, announced));
      }
      return {};
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return error(fmt::format(
      "The update signature does not name the version it was made for (its trusted comment has no "
      "`version:` field), so it could belong to any release; the update endpoint announced version {}.",
      announced));
}

namespace {

// Merges Progress events so that at most one goes out per interval; the
// merged lengths still add up to every byte received.
class ProgressEvents {
 public:
  // The sink is held by reference and must outlive the object; in download() it is the caller's
  // on_event.
  ProgressEvents(const std::function<void(const DownloadEvent&)>& sink, std::chrono::milliseconds interval)
      : sink_(sink), interval_(interval) {}

  void piece(std::size_t length, const std::optional<std::uint64_t>& content_length) {
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      sink_({DownloadEvent::Kind::kStarted, content_length, 0});
      // Backdating the last send by one interval makes the first piece's Progress go out at once.
      last_sent_ = now - interval_;
    }
    pending_ += length;
    // With a 50 ms interval and pieces at 0, 10, 20 and 60 ms, one Progress goes out at 0 ms and a
    // second, merging the last three, at 60 ms.
    if (now - last_sent_ >= interval_) {
      flush();
      last_sent_ = now;
    }
  }

  void finish() {
    flush();
    sink_({DownloadEvent::Kind::kFinished, std::nullopt, 0});
  }

 private:
  void flush() {
    // No Progress event with a zero length is ever sent.
    if (pending_ == 0) return;
    sink_({DownloadEvent::Kind::kProgress, std::nullopt, pending_});
    pending_ = 0;
  }

  const std::function<void(const DownloadEvent&)>& sink_;
  const std::chrono::milliseconds interval_;
  bool started_ = false;
  std::size_t pending_ = 0;
  std::chrono::steady_clock::time_point last_sent_;
};

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  // A view over the vector's bytes, valid only while that vector lives.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

UpdateResult<VerifiedPackage> download(const UpdaterConfig& config, const Update& update,
                                       const std::function<void(const DownloadEvent&)>& on_event) {
  // The page may hand back an update object of its own making: the version
  // is checked here as at check time.
  const auto current = parse_version(config.current_version);
  if (!current) {
    return failed(UpdateErrorKind::kVersion, current.error());
  }
  // The "v" is dropped first because an update object made by the page may carry one. A version
  // that cannot be read is refused like one that is not newer.
  const auto offered = parse_version(without_leading_v(update.version));
  if (!offered || !(*offered > *current)) {
    return failed(UpdateErrorKind::kVersion,
                  fmt::format("refusing to install version {}: it is not newer than the running version {}",
                              update.version, config.current_version));
  }
  if (auto allowed = check_update_url(update.download_url); !allowed) {
    return failed(UpdateErrorKind::kNetwork, allowed.error());
  }
  // The configured key is base64 of a whole key file, decoded before it is parsed.
  const auto key_file = base64_decode(config.pubkey);
  if (!key_file) {
    return failed(UpdateErrorKind::kSignature, "the configured update public key is not valid base64");
  }
  auto key = decode_public_key(as_text(*key_file));
  if (!key) {
    return failed(UpdateErrorKind::kSignature, key.error());
  }
  const auto signature_file = base64_decode(update.signature);
  if (!signature_file) {
    return failed(UpdateErrorKind::kSignature, "the update signature cannot be decoded as base64");
  }
  auto signature = decode_signature(as_text(*signature_file));
  if (!signature) {
    return failed(UpdateErrorKind::kSignature, signature.error());
  }
  // Read before the download so that a replayed package is not fetched; the
  // comment is trusted only once the signature over it verifies below.
  if (auto same = check_signed_version(signature->trusted_comment, update.version); !same) {
    return failed(UpdateErrorKind::kSignature, same.error());
  }

  auto file = PackageFile::create(config.cache_dir);
  if (!file) {
    return failed(UpdateErrorKind::kPackage, file.error());
  }
  const std::uint64_t cap = config.limits.max_package_bytes;
  const auto too_large = [cap] {
    return fail(AppError::other(fmt::format(
        "the update package is larger than the {} limit; the download was stopped", size_text(cap))));
  };
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
  bool write_failed = false;  // the download stopped on this computer, not on the network
  ProgressEvents events(on_event, config.limits.progress_interval);
  HttpHandlers handlers{
      .on_head = [&](const HttpResponseHead& head) -> Result<bool> {
        // Kept for the piece handler and for the completeness check after the transfer.
        content_length = head.content_length;
        const bool ok = head.status >= 200 && head.status <= 299;
        if (ok && content_length && *content_length > cap) return too_large();
        return ok;
      },
      .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
        // The cap is tested before the announced length, so an oversized body reports the limit
        // even when its announced length is larger still.
        if (received + piece.size() > cap) return too_large();
        if (content_length && received + piece.size() > *content_length) {
          return error(
              fmt::format("the update server sent more than the {} bytes it announced", *content_length));
        }
        // A local write failure is marked so that it is reported as kPackage rather than as a
        // network failure.
        if (auto written = file->append(piece); !written) {
          write_failed = true;
          return written;
        }
        received += piece.size();
        // Events follow only stored bytes, so the Progress lengths add up to `received`.
        events.piece(piece.size(), content_length);
        return {};
      },
  };
  auto head = http_get(request_for(config, update.download_url, "application/octet-stream"), handlers);
  if (!head) {
    return failed(write_failed ? UpdateErrorKind::kPackage : UpdateErrorKind::kNetwork, head.error());
  }
  if (head->status < 200 || head->status > 299) {
    return failed(UpdateErrorKind::kNetwork,
                  fmt::format("Download request failed with status: {}", status_text(head->status)));
  }
  // Without a Content-Length, any body up to the cap is accepted as complete.
  if (content_length && received != *content_length) {
    return failed(UpdateErrorKind::kNetwork,
                  fmt::format("the update package ended after {} of the {} bytes announced", received,
                              *content_length));
  }
  // Finished is sent when the transfer is complete, before verification, so a signature failure
  // can still follow it.
  events.finish();

  // The whole stored file is checked against the key and the decoded signature only once it has
  // been written in full.
  if (auto verified = verify_file(*key, *signature, file->fd()); !verified) {
    return failed(UpdateErrorKind::kSignature, verified.error());
  }
  // Done only after verification succeeded; until then the package is not marked ready.
  if (auto finished = file->finish(); !finished) {
    return failed(UpdateErrorKind::kPackage, finished.error());
  }
  return VerifiedPackage(std::move(*file));
}

// Takes the package by value, so each verified file can be handed to the installer once.
Result<pid_t> install(VerifiedPackage package) { return start_installer(std::move(package.file_)); }

}  // namespace quillock::shell::updater

/*
 * Exposes the updater to the page as a facility whose call runs each request on its own detached
 * thread, so call itself returns at once. A check stores any update it finds in pending_ and drops
 * any earlier download. A download copies pending_, streams progress to the optional onEvent
 * channel and keeps the verified package in package_. An install takes that package and, on
 * success, ends the program. mutex_ guards the two shared fields, while busy_ lets only one
 * download or install run at a time.
 */
#include "shell/updater_facility.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

namespace quillock::shell {
namespace {

using updater::DownloadEvent;
using updater::Update;
using updater::VerifiedPackage;

constexpr std::string_view kOperations[] = {"check", "download", "install", "download_and_install"};
constexpr std::string_view kNoUpdate = "no update to download: check for an update first";
constexpr std::string_view kNotDownloaded = "no verified update to install: download it first";

class UpdaterFacility final : public Facility {
 public:
  UpdaterFacility(ShellHost& host, updater::UpdaterConfig config) : host_(host), config_(std::move(config)) {}

  std::string_view name() const override { return "updater"; }
  std::span<const std::string_view> operations() const override { return kOperations; }

  // The onEvent argument, when present, becomes a channel for download progress, and check ignores
  // it. Every operation other than "check" goes to run_update, with fetch and start chosen from
  // its name; "download_and_install" sets both.
  void call(std::string_view operation, const json::Value& args, Responder reply) override {
    std::optional<Channel> events;
    if (const json::Value* on_event = args.find("onEvent")) {
      events = host_.channel(*on_event);
    }
    const bool fetch = operation == "download" || operation == "download_and_install";
    const bool start = operation == "install" || operation == "download_and_install";
    if (operation == "check") {
      std::thread([this, reply = std::move(reply)]() mutable { run_check(std::move(reply)); }).detach();
      return;
    }
    std::thread([this, fetch, start, events = std::move(events), reply = std::move(reply)]() mutable {
      run_update(fetch, start, events, std::move(reply));
    }).detach();
  }

 private:
  void run_check(Responder reply) {
    auto found = updater::check(config_);
    if (!found) {
      reply.reject(found.error().payload());
      return;
    }
    // A successful check with no value means no update is available, and it is answered as JSON
    // null.
    if (!*found) {
      reply.resolve("null");
      return;
    }
    std::string answer = (*found)->to_json();
    {
      std::lock_guard lock(mutex_);
      // Resetting package_ here means a package downloaded before this check can no longer be
      // installed.
      pending_ = std::move(**found);
      package_.reset();
    }
    reply.resolve(std::move(answer));
  }

  void run_update(bool fetch, bool start, const std::optional<Channel>& events, Responder reply) {
    // One download or install at a time; checks may run beside it.
    std::lock_guard busy(busy_);
    if (fetch) {
      std::optional<Update> update;
      {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so a check running meanwhile can replace pending_ without
        // disturbing this download.
        update = pending_;
      }
      if (!update) {
        reply.reject(std::string(kNoUpdate));
        return;
      }
      // Each progress event goes to the page's channel as JSON when one was given, and is dropped
      // otherwise.
      auto package = updater::download(config_, *update, [&events](const DownloadEvent& e) {
        if (events) events->send(e.to_json());
      });
      if (!package) {
        reply.reject(package.error().payload());
        return;
      }
      std::lock_guard lock(mutex_);
      package_ = std::make_shared<VerifiedPackage>(std::move(*package));
    }
    if (!start) {
      reply.resolve("null");
      return;
    }
    // The shared_ptr is copied under the lock, so a check that resets package_ during the install
    // leaves this copy alive.
    std::shared_ptr<VerifiedPackage> package;
    {
      std::lock_guard lock(mutex_);
      package = package_;
    }
    if (!package) {
      reply.reject(std::string(kNotDownloaded));
      return;
    }
    if (auto started = updater::install(config_, *package); !started) {
      reply.reject(started.error().payload());
      return;
    }
    // The installer replaces this program: end now, with success. The page's
    // call is left unanswered, as the program is gone before it could show.
    last_reply_.emplace(std::move(reply));
    host_.exit(0);
  }

  ShellHost& host_;
  const updater::UpdaterConfig config_;
  std::mutex mutex_;  // guards pending_ and package_
  std::optional<Update> pending_;
  std::shared_ptr<VerifiedPackage> package_;
  std::mutex busy_;
  std::optional<Responder> last_reply_;
};

}  // namespace

std::unique_ptr<Facility> make_updater_facility(ShellHost& host, updater::UpdaterConfig config) {
  return std::make_unique<UpdaterFacility>(host, std::move(config));
}

// XDG_CACHE_HOME counts only when it is absolute: "/tmp/c" gives "/tmp/c/<identifier>", while a
// relative value falls through to HOME, giving "$HOME/.cache/<identifier>". With neither set, the
// result is an empty path.
std::filesystem::path user_cache_folder(std::string_view identifier) {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / identifier;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".cache" / identifier;
  }
  return {};
}

}  // namespace quillock::shell

/*
 * Runs update requests on one worker thread. call turns the operation name into Steps and queues a
 * task. The worker takes tasks from tasks_ in order under mutex_. A check stores the found update
 * in pending_ and clears package_. A fetch needs pending_ and stores the verified package in
 * package_. A start consumes package_ and asks the host to exit. pending_ and package_ are touched
 * only by tasks on the worker thread. The destructor sets stopping_, wakes the worker and joins it
 * once the queue is empty.
 */
#include "shell/facilities/updater_facility.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/bridge/operation_table.h"

namespace quillock::shell {
namespace {

using updater::DownloadEvent;
using updater::Update;
using updater::VerifiedPackage;

// What each operation does: check only, or fetch and/or start the installer.
struct Steps {
  bool check = false;
  bool fetch = false;
  bool start = false;
};
// "install" only starts, so it relies on a package kept by an earlier download.
constexpr OperationTable<Steps, 4> kOperations({
    {"check", {.check = true}},
    {"download", {.fetch = true}},
    {"download_and_install", {.fetch = true, .start = true}},
    {"install", {.start = true}},
});
constexpr std::string_view kNoUpdate = "no update to download: check for an update first";
constexpr std::string_view kNotDownloaded = "no verified update to install: download it first";

class UpdaterFacility final : public Facility {
 public:
  // The worker thread runs work() from construction on.
  UpdaterFacility(ShellHost& host, updater::UpdaterConfig config)
      : host_(host), config_(std::move(config)), worker_([this] { work(); }) {}

  // join waits until every queued task has run, including network ones, so destruction can block.
  ~UpdaterFacility() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  std::string_view name() const override { return "updater"; }
  std::span<const std::string_view> operations() const override { return kOperations.names(); }

  void call(std::string_view operation, const json::Value& args, Responder reply) override {
    std::optional<Channel> events;
    // The optional event channel is made on the calling thread, before the task is queued.
    if (const json::Value* on_event = args.find("onEvent")) {
      events = host_.channel(*on_event);
    }
    // The result is used without a check, so operation must be one of the listed names.
    const Steps steps = *kOperations.find(operation);
    if (steps.check) {
      post([this, reply = std::move(reply)]() mutable { run_check(std::move(reply)); });
      return;
    }
    post([this, steps, events = std::move(events), reply = std::move(reply)]() mutable {
      run_update(steps.fetch, steps.start, events, std::move(reply));
    });
  }

 private:
  // The requests run one after another on the facility's own thread, so the
  // main loop never waits for the network.
  void post(std::move_only_function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
  }

  void work() {
    while (true) {
      std::move_only_function<void()> task;
      {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups.
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // The loop ends only when stopping_ is set and the queue is empty, so tasks queued before
        // destruction still run.
        if (tasks_.empty()) {
          return;
        }
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs outside the lock, so call can queue more while a download is in progress.
      task();
    }
  }

  void run_check(Responder reply) {
    auto found = updater::check(config_);
    if (!found) {
      reply.reject(std::move(found.error().text));
      return;
    }
    // No update means "null". An update found earlier stays in pending_.
    if (!*found) {
      reply.resolve("null");
      return;
    }
    // The JSON is taken before the update is moved into pending_.
    std::string answer = (*found)->to_json();
    pending_ = std::move(**found);
    // The package dropped here belongs to an older update, so a later install cannot start it.
    package_.reset();
    reply.resolve(std::move(answer));
  }

  void run_update(bool fetch, bool start, const std::optional<Channel>& events, Responder reply) {
    if (fetch) {
      if (!pending_) {
        reply.reject(std::string(kNoUpdate));
        return;
      }
      // The callback runs on the worker thread and sends each event only when the page gave
      // onEvent.
      auto package = updater::download(config_, *pending_, [&events](const DownloadEvent& e) {
        if (events) events->send(e.to_json());
      });
      if (!package) {
        reply.reject(std::move(package.error().text));
        return;
      }
      package_.reset();
      package_.emplace(std::move(*package));
    }
    if (!start) {
      reply.resolve("null");
      return;
    }
    if (!package_) {
      reply.reject(std::string(kNotDownloaded));
      return;
    }
    // The package is consumed whether or not the start succeeds, so another install needs a new
    // download.
    auto started = updater::install(std::move(*package_));
    package_.reset();
    if (!started) {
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
  // The worker's own: the update found last and its verified package.
  std::optional<Update> pending_;
  std::optional<VerifiedPackage> package_;
  // Holds the responder of the last install, so that call is left unanswered.
  std::optional<Responder> last_reply_;

  std::mutex mutex_;  // guards tasks_ and stopping_
  std::deque<std::move_only_function<void()>> tasks_;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread worker_;  // last: starts once the rest exists
};

}  // namespace

std::unique_ptr<Facility> make_updater_facility(ShellHost& host, updater::UpdaterConfig config) {
  return std::make_unique<UpdaterFacility>(host, std::move(config));
}

}  // namespace quillock::shell

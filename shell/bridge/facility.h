#pragma once

// The shell's facility interface: how a named set of native operations
// (dialogs, file access, the updater...) plugs into the shell.
//
// The page calls a facility operation as invoke("<facility>.<operation>",
// args), e.g. invoke("dialog.message", {...}). The shell checks the full name
// against the window's capability, then calls the facility's call() on the
// main thread with the argument object and a Responder for the one answer.
// A refused or unknown operation never reaches the facility. The whole
// contract (envelope, replies, channels, refusals, the operations of every
// facility): doc/bridge-protocol.md.
//
// Lifetimes: the ShellHost exists before any facility is made (the builder
// hands it out) and, like every registered facility, lives until the process
// ends. Threads a facility starts may therefore keep using both.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "shell/bridge/app_folders.h"

namespace quillock::shell {

// Where one request's answer goes. Implemented by the bridge; thread-safe.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // ok: `payload` is compact JSON text; else it is the error text.
  virtual void deliver(bool ok, std::string payload) = 0;
};

// The text a request is rejected with when its Responder is dropped
// unanswered, so that no page promise is left pending forever.
inline constexpr std::string_view kNoAnswerText = "the operation ended without an answer";

// The one answer to one request. Move-only. resolve() or reject() may be
// called from any thread, exactly once: the answer is marshalled to the main
// loop and handed to the page there. Answering twice is a programming error
// and ends the process. Dropped unanswered, it rejects with kNoAnswerText.
class Responder {
 public:
  explicit Responder(std::shared_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // The page's promise resolves with the JSON value of `compact_json`
  // (which must be valid JSON: "null", "true", "\"text\"", "{...}").
  void resolve(std::string compact_json);
  // The page's promise rejects with `text`, a string, unchanged. Never put
  // a secret into it.
  void reject(std::string text);
  // Either way, an ill-formed UTF-8 sequence reaches the page as U+FFFD,
  // and the rest of the text as it is.

  bool answered() const { return sink_ == nullptr; }

 private:
  void answer(bool ok, std::string payload);

  std::shared_ptr<ReplySink> sink_;
};

// Delivers events to one page channel. Implemented by the bridge; thread-safe.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  virtual void send(std::uint64_t channel_id, std::string compact_json) = 0;
};

// A line to a page callback (a Channel of ui/src/shell/core.js), named in the
// arguments as {"__channel": id}. Copyable; send() may be called from any
// thread, and the page receives the messages of one channel in the order
// they were sent. Messages to a page that has gone are dropped.
class Channel {
 public:
  Channel(std::shared_ptr<ChannelSink> sink, std::uint64_t id) : sink_(std::move(sink)), id_(id) {}

  // `compact_json` must be valid JSON; the callback receives its value.
  // An ill-formed UTF-8 sequence in it reaches the page as U+FFFD.
  void send(std::string compact_json) const;
  std::uint64_t id() const { return id_; }

 private:
  std::shared_ptr<ChannelSink> sink_;
  std::uint64_t id_;
};

// The program's identity, fixed at build time.
struct AppIdentity {
  std::string_view product_name;  // "匣守星 Quillock"
  std::string_view version;       // "1.0.2"
  std::string_view identifier;    // "com.nelka.quillock": names the per-user folders
  std::string_view description;
};

// What the shell offers its facilities.
class ShellHost {
 public:
  virtual ~ShellHost() = default;

  // Any thread. Ends the event loop as soon as the main thread gets to it;
  // the process then exits with `code` and writes nothing more. Calls after
  // the first do not change the code.
  virtual void exit(int code) = 0;

  // Any thread. Runs `task` on the main thread, between events; tasks run in
  // the order they were posted.
  virtual void post(std::function<void()> task) = 0;

  // The channel named by an argument value {"__channel": <id>}; nullopt for
  // any other value. Any thread.
  virtual std::optional<Channel> channel(const json::Value& arg) = 0;

  virtual const AppIdentity& identity() const = 0;

  // The program's command line as it was started, program path first.
  virtual std::span<const std::string> arguments() const = 0;

  // The program's folders and the web view's, computed once at start-up
  // (the file-access facility admits the first and refuses the second).
  virtual const ShellFolders& folders() const = 0;
};

// A named set of operations.
//
// name(), operations() and page_script() are read once, on the main thread,
// when the application is built, and must not change afterwards.
//
// call() runs on the main thread, one request at a time, in the order the
// page sent them, and only for an operation listed in operations() that the
// capability admits. It must return promptly: no nested main loop, no long
// blocking work. Slow work goes to a thread of the facility's own, which
// answers through the Responder when done. The shell never logs arguments;
// a facility must not either.
class Facility {
 public:
  virtual ~Facility() = default;

  // The prefix of its operations in invoke(): "dialog", "fs", "updater"...
  virtual std::string_view name() const = 0;

  // The operation names without the prefix: "message", "open", "save".
  virtual std::span<const std::string_view> operations() const = 0;

  // Script run at document start in the program's own top-level page, after
  // the shell's bridge script (so window.__QUILLOCK_IPC__ exists) and after
  // the scripts of the facilities registered before it. Its SHA-256 goes into
  // the page's content security policy. Empty: none.
  virtual std::string_view page_script() const { return {}; }

  // `operation` is one of operations(); `args` is the page's argument object
  // (an empty object when it passed none).
  virtual void call(std::string_view operation, const json::Value& args, Responder reply) = 0;

  // Main thread, after the shell ended the page's process and started
  // loading it afresh (a lock does that). What the old page asked for and is
  // still waiting on the user (a box, a chooser) must end now as though
  // cancelled, so that nothing of the old page acts later or stays on screen.
  virtual void page_renewed() {}
};

}  // namespace quillock::shell

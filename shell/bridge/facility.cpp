#include "shell/bridge/facility.h"

#include <cstdlib>

namespace quillock::shell {

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) answer(false, std::string(kNoAnswerText));
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) answer(false, std::string(kNoAnswerText));
}

void Responder::resolve(std::string compact_json) { answer(true, std::move(compact_json)); }

void Responder::reject(std::string text) { answer(false, std::move(text)); }

void Responder::answer(bool ok, std::string payload) {
  // A second answer would reach a promise that has settled already: a bug in
  // the caller, not something to paper over.
  if (!sink_) std::abort();
  std::shared_ptr<ReplySink> sink = std::move(sink_);
  sink->deliver(ok, std::move(payload));
}

}  // namespace quillock::shell

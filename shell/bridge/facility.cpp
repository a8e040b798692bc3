#include "shell/bridge/facility.h"

#include <cstdlib>

#include "core/text/unicode.h"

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
  // The page's engine reads a text that is not UTF-8 as an empty one, and
  // the page would show an error without its reason.
  text::replace_ill_formed_utf8(payload);
  std::shared_ptr<ReplySink> sink = std::move(sink_);
  sink->deliver(ok, std::move(payload));
}

void Channel::send(std::string compact_json) const {
  text::replace_ill_formed_utf8(compact_json);
  sink_->send(id_, std::move(compact_json));
}

}  // namespace quillock::shell

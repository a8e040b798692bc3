#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillock::host {

// Writes the compact text of a reply straight from the records, without a
// value tree in between. A reply is emitted twice through the same steps:
// once to count its bytes, once into a string reserved to exactly that size,
// so the text never moves while it grows and leaves no stray copy of a
// password in freed memory. Callers emit members in ascending key order,
// the order of every reply on the wire.
class ReplyWriter {
 public:
  // Counts.
  ReplyWriter() = default;
  // Writes into `out`.
  explicit ReplyWriter(std::string& out) : out_(&out) {}

  // Punctuation, member names and literals, as they stand.
  void raw(std::string_view text);
  // A JSON string.
  void string(std::string_view s);

  std::size_t size() const { return size_; }

 private:
  std::string* out_ = nullptr;
  std::size_t size_ = 0;
};

// The text of one reply: `emit(writer)` runs twice, as described above. The
// caller wipes the text when it is done with it.
template <class Emit>
std::string build_reply(const Emit& emit) {
  ReplyWriter counter;
  emit(counter);
  std::string text;
  text.reserve(counter.size());
  ReplyWriter writer(text);
  emit(writer);
  return text;
}

}  // namespace quillock::host

/*
 * Each method either appends to the target string or, in counting mode, adds the number of bytes
 * that the same output would take.
 */
#include "host/reply.h"

#include "core/json/writer.h"

namespace quillock::host {

void ReplyWriter::raw(std::string_view text) {
  if (out_ != nullptr) {
    out_->append(text);
  } else {
    size_ += text.size();
  }
}

void ReplyWriter::string(std::string_view s) {
  if (out_ != nullptr) {
    json::write_string(*out_, s);
  } else {
    size_ += json::escaped_size(s);
  }
}

}  // namespace quillock::host

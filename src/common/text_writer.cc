/*
 * Gathers text in memory, each line feed preceded by a carriage return, until Flush hands it over
 * in one write.
 */
#include "common/text_writer.h"

namespace kestron {

void TextWriter::Write(std::string_view text) {
  for (char c : text) {
    if (c == '\n') pending_.push_back('\r');
    pending_.push_back(c);
  }
}

bool TextWriter::Flush() {
  bool ok = pending_.empty() || file_.Write(pending_.data(), pending_.size());
  // Dropped even when the write failed, so a later Flush does not repeat it.
  pending_.clear();
  return ok;
}

}  // namespace kestron

#include "board/text_writer.h"

namespace kestron {

void TextWriter::Write(std::string_view text) {
  // Room for the text and the carriage returns of a few lines.
  pending_.reserve(pending_.size() + text.size() + 16);
  for (;;) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      pending_.append(text);
      return;
    }
    pending_.append(text.substr(0, end));
    pending_.append("\r\n");
    text.remove_prefix(end + 1);
  }
}

bool TextWriter::Flush() {
  bool ok = pending_.empty() || file_.Write(pending_.data(), pending_.size());
  pending_.clear();
  return ok;
}

}  // namespace kestron

// Text-mode writing over a binary file: every line end is written as a
// carriage return and a line feed. The text is gathered and written with
// as few writes as possible, so that a reader of the file meanwhile sees an
// entry whole or not at all.
#ifndef KESTRON_BOARD_TEXT_WRITER_H_
#define KESTRON_BOARD_TEXT_WRITER_H_

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kestron {

class TextWriter {
 public:
  explicit TextWriter(File& file) : file_(file) {}

  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Adds `text`, each '\n' becoming CR LF.
  void Write(std::string_view text);

  // Writes what was gathered. Returns false when the write failed.
  bool Flush();

  // The number of bytes gathered and not yet written.
  size_t size() const { return pending_.size(); }

 private:
  File& file_;
  std::string pending_;
};

}  // namespace kestron

#endif  // KESTRON_BOARD_TEXT_WRITER_H_

// Text-mode reading over a binary file, the same on every platform: a
// carriage return directly followed by a line feed reads as one line end,
// and the character 26 (Ctrl-Z) ends the file. Every other byte is taken as
// it is.
#ifndef KESTRON_BOARD_TEXT_READER_H_
#define KESTRON_BOARD_TEXT_READER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kestron {

inline constexpr char kCtrlZ = 26;

class TextReader {
 public:
  // Reads `file` from its current position. The file must outlive the reader.
  explicit TextReader(File& file) : file_(file) {}

  // Reads `file` from `offset` bytes after its start.
  TextReader(File& file, int64_t offset) : file_(file), offset_(offset) {}

  // Before the first read: takes no more than the next `bytes` bytes of
  // the file, whose text then ends there as it would at the file's end.
  void StopAfter(int64_t bytes) { left_ = bytes; }

  // Before the first read: skips the bytes `prefix` when the file's text
  // begins with them, as they are (`prefix` holds no line end, carriage
  // return or Ctrl-Z). Returns whether it did.
  bool SkipPrefix(std::string_view prefix);

  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // A line read of size `size`: takes at most size - 1 characters and stops
  // after a line end, keeping it. Returns false, leaving `line` empty, when
  // nothing could be taken.
  bool ReadLine(size_t size, std::string& line);

  // Whether the last read tried to take a character beyond the last one. A
  // read that stopped after a line end has not, even when that line end is
  // the last character of the file.
  bool MetEnd() const { return met_end_; }

  // Reads one token: skips white space, then takes characters up to the
  // next white space or the end. Keeps at most `maxKept` of them in `token`
  // and sets `length` to the token's full length. Returns false when the
  // end came before any token.
  bool ReadToken(size_t maxKept, std::string& token, size_t& length);

 private:
  static constexpr int kEnd = -1;
  // Refills the buffer once it is used up; false at the end of the text.
  bool Fill();
  int RawByte();
  int Peek();
  int Get();

  File& file_;
  int64_t offset_ = -1;  // where the next read starts, when reading at offsets
  int64_t left_ = -1;    // how many more bytes may be read, when bounded
  char buffer_[4096];
  size_t pos_ = 0;
  size_t filled_ = 0;
  bool at_end_ = false;   // the file has no more text
  bool met_end_ = false;  // the last read ran into the end
  int raw_back_ = kEnd;  // one raw byte read ahead after a carriage return
  int peeked_ = kEnd;    // one text character read ahead by Peek
  bool has_peeked_ = false;
};

}  // namespace kestron

#endif  // KESTRON_BOARD_TEXT_READER_H_

/*
 * Loads a binary file into a buffer and hands out its text through layers: Fill gets bytes,
 * RawByte ends the text at Ctrl-Z, Get joins CR LF into one line feed, and Peek holds one
 * character back. ReadLine and ReadToken are built on these. What raw_back_ and peeked_ hold comes
 * before the buffer's next byte, so code that takes bytes straight from the buffer needs both to
 * be empty.
 */
#include "board/text_reader.h"

#include <algorithm>

#include "common/number.h"

namespace kestron {

namespace {

// The bytes that text mode reads otherwise than as themselves.
bool IsSpecial(char c) { return c == '\n' || c == '\r' || c == kCtrlZ; }

}  // namespace

bool TextReader::Fill() {
  if (at_end_) return false;
  if (pos_ < filled_) return true;
  size_t size = sizeof buffer_;
  // With a bound of 0 left the size becomes 0, nothing is read and n stays 0, which ends the text
  // as the file's own end does.
  if (left_ >= 0) size = static_cast<size_t>(std::min<int64_t>(left_, size));
  int64_t n = 0;
  if (size > 0) {
    n = offset_ < 0 ? file_.Read(buffer_, size)
                    : file_.ReadAt(offset_, buffer_, size);
  }
  if (n > 0 && offset_ >= 0) offset_ += n;
  if (n > 0 && left_ >= 0) left_ -= n;
  if (n <= 0) {  // the end, or a read error, which ends the text as well
    at_end_ = true;
    return false;
  }
  filled_ = static_cast<size_t>(n);
  pos_ = 0;
  return true;
}

int TextReader::RawByte() {
  if (raw_back_ != kEnd) {
    int c = raw_back_;
    raw_back_ = kEnd;
    return c;
  }
  if (!Fill()) return kEnd;
  unsigned char c = static_cast<unsigned char>(buffer_[pos_++]);
  if (c == kCtrlZ) {
    // Fill tests this flag before it looks at the buffer, so bytes already loaded behind the
    // Ctrl-Z are not given out.
    at_end_ = true;
    return kEnd;
  }
  return c;
}

int TextReader::Get() {
  if (has_peeked_) {
    has_peeked_ = false;
    return peeked_;
  }
  int c = RawByte();
  if (c == '\r') {
    // In CR CR LF the first CR is returned and the second put back, so that it can still pair with
    // the line feed on the next call. At the end of the text `next` is kEnd, which leaves
    // raw_back_ empty.
    int next = RawByte();
    if (next == '\n') return '\n';
    // A carriage return on its own is an ordinary character.
    raw_back_ = next;
  }
  return c;
}

int TextReader::Peek() {
  if (!has_peeked_) {
    peeked_ = Get();
    has_peeked_ = true;
  }
  return peeked_;
}

bool TextReader::SkipPrefix(std::string_view prefix) {
  // Only bytes already in the buffer are compared: a prefix that the first read delivers just in
  // part counts as absent.
  if (!Fill() || filled_ - pos_ < prefix.size() ||
      std::string_view(buffer_ + pos_, prefix.size()) != prefix) {
    return false;
  }
  pos_ += prefix.size();
  return true;
}

bool TextReader::ReadLine(size_t size, std::string& line) {
  line.clear();
  met_end_ = false;
  while (line.size() + 1 < size) {
    // Ordinary bytes straight from the buffer; a line end, a carriage
    // return or Ctrl-Z goes the long way.
    if (!has_peeked_ && raw_back_ == kEnd && !at_end_) {
      const char* start = buffer_ + pos_;
      // Stops at the loaded bytes or at the room left: with size 47 and 40 characters taken, at
      // most 6 more.
      const char* stop = buffer_ + std::min(filled_, pos_ + (size - 1 - line.size()));
      const char* at = start;
      while (at < stop && !IsSpecial(*at)) ++at;
      if (at > start) {
        line.append(start, static_cast<size_t>(at - start));
        pos_ += static_cast<size_t>(at - start);
        continue;
      }
    }
    int c = Get();
    if (c == kEnd) {
      met_end_ = true;
      break;
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

bool TextReader::ReadToken(size_t maxKept, std::string& token,
                           size_t& length) {
  token.clear();
  length = 0;
  met_end_ = false;
  // Looks at a character before taking it, so the white space that ends a token stays for the next
  // read.
  int c = Peek();
  while (c != kEnd && IsSpace(static_cast<char>(c))) {
    Get();
    c = Peek();
  }
  while (c != kEnd && !IsSpace(static_cast<char>(c))) {
    Get();
    // Characters beyond `maxKept` are still taken and counted, so the next token starts in the
    // right place and `length` shows the cut.
    if (token.size() < maxKept) token.push_back(static_cast<char>(c));
    ++length;
    c = Peek();
  }
  if (c == kEnd) met_end_ = true;
  return length > 0;
}

}  // namespace kestron

#include "common/bounded_format.h"

#include <cstdio>

#include "common/limits.h"

namespace kestron {

std::optional<std::string> VBoundedFormat(size_t maxChars, const char* format,
                                          va_list args) {
  // Short texts, file names among them, are made on the stack.
  char small[512];
  std::string large;
  char* buffer = small;
  if (maxChars + 1 > sizeof small) {
    large.resize(maxChars + 1);
    buffer = large.data();
  }
  int n = std::vsnprintf(buffer, maxChars + 1, format, args);
  if (n < 0 || static_cast<size_t>(n) > maxChars) return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

std::optional<std::string> BoundedFormat(size_t maxChars, const char* format,
                                         ...) {
  va_list args;
  va_start(args, format);
  std::optional<std::string> out = VBoundedFormat(maxChars, format, args);
  va_end(args);
  return out;
}

std::optional<std::string> FormatName(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::optional<std::string> out = VBoundedFormat(kMaxNameLength, format, args);
  va_end(args);
  return out;
}

namespace {

std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

void AppendText(std::string& out, std::string_view text) {
  out.append(UpToNul(text));
}

void AppendField(std::string& out, std::string_view text, size_t width,
                 Align align) {
  text = UpToNul(text);
  if (text.size() > width) text = text.substr(0, width);
  size_t fill = width - text.size();
  if (align == Align::kRight) out.append(fill, ' ');
  out.append(text);
  if (align == Align::kLeft) out.append(fill, ' ');
}

void AppendDecimal(std::string& out, int64_t value, size_t digits) {
  char text[24];
  char* end = text + sizeof text;
  char* at = end;
  // Counted as unsigned, so that the most negative value has its digits.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) out.push_back('-');
  size_t length = static_cast<size_t>(end - at);
  if (length < digits) out.append(digits - length, '0');
  out.append(at, length);
}

}  // namespace kestron

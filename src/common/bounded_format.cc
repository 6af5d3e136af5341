#include "common/bounded_format.h"

#include <cstdio>

#include "common/limits.h"

namespace kestron {

std::optional<std::string> VBoundedFormat(size_t maxChars, const char* format,
                                          va_list args) {
  std::string out(maxChars + 1, '\0');
  int n = std::vsnprintf(out.data(), out.size(), format, args);
  if (n < 0 || static_cast<size_t>(n) > maxChars) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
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

}  // namespace kestron

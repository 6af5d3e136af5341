/*
 * Formats printf-style text into a string of bounded length; the variadic form only gathers its
 * arguments for the va_list form, which does the work.
 */
#include "common/bounded_format.h"

#include <cstdio>

namespace kestron {

std::optional<std::string> VBoundedFormat(size_t maxChars, const char* format,
                                          va_list args) {
  // Short texts, file names among them, are made on the stack.
  char small[512];
  std::string large;
  char* buffer = small;
  // One more byte is needed for the closing NUL, so up to 511 characters fit on the stack.
  if (maxChars + 1 > sizeof small) {
    large.resize(maxChars + 1);
    buffer = large.data();
  }
  int n = std::vsnprintf(buffer, maxChars + 1, format, args);
  // vsnprintf returns the length the whole text would have, so a cut text shows as n above
  // maxChars.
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

}  // namespace kestron

// printf-style formatting into texts of a fixed largest size.
#ifndef KESTRON_COMMON_BOUNDED_FORMAT_H_
#define KESTRON_COMMON_BOUNDED_FORMAT_H_

#include <cstdarg>
#include <cstddef>
#include <optional>
#include <string>

namespace kestron {

// Formats like vprintf. Returns nothing when the result would be longer than
// `maxChars`: a text that does not fit is never cut.
std::optional<std::string> VBoundedFormat(size_t maxChars, const char* format,
                                          va_list args)
    __attribute__((format(printf, 2, 0)));

// Formats like printf, with the same limit.
std::optional<std::string> BoundedFormat(size_t maxChars, const char* format,
                                         ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace kestron

#endif  // KESTRON_COMMON_BOUNDED_FORMAT_H_

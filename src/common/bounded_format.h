// printf-style formatting into texts of a fixed largest size.
#ifndef KESTRON_COMMON_BOUNDED_FORMAT_H_
#define KESTRON_COMMON_BOUNDED_FORMAT_H_

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Formats a file name or command line: at most kMaxNameLength characters.
std::optional<std::string> FormatName(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Fixed-width fields without a format string, byte for byte what printf
// makes of them, for the lines written most often.

enum class Align { kLeft, kRight };

// Appends `text` as "%s" would: up to its first NUL character.
void AppendText(std::string& out, std::string_view text);

// Appends `text` as "%-W.Ws" (kLeft) or "%W.Ws" (kRight) would, W being
// `width`: the text up to its first NUL character, cut after `width`
// characters, filled with spaces to `width`.
void AppendField(std::string& out, std::string_view text, size_t width,
                 Align align);

// Appends `value` as "%.Nd" would, N being `digits`: the decimal digits,
// with leading zeros to at least `digits` of them, after a minus sign when
// negative. "%d" is `digits` 1; `digits` is at least 1.
void AppendDecimal(std::string& out, int64_t value, size_t digits = 1);

}  // namespace kestron

#endif  // KESTRON_COMMON_BOUNDED_FORMAT_H_

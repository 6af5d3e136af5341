// Number conversion for every number read from a text file.
#ifndef KESTRON_COMMON_NUMBER_H_
#define KESTRON_COMMON_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace kestron {

// Leading white space (blank, tab, line feed, carriage return, vertical tab,
// form feed) is skipped, then an optional sign, then decimal digits up to
// the first other character. No digits give 0. A value beyond the 32-bit
// range is clamped to its bounds.
int32_t ParseNumber(std::string_view text);

// A flag is set exactly when the line's number is 1.
inline bool ParseFlag(std::string_view text) { return ParseNumber(text) == 1; }

// The white space of number conversion and of upload record tokens.
bool IsSpace(char c);

}  // namespace kestron

#endif  // KESTRON_COMMON_NUMBER_H_

// Drops description lines that consist mostly of filler characters.
#ifndef KESTRON_BOARD_DESCRIPTION_FILTER_H_
#define KESTRON_BOARD_DESCRIPTION_FILTER_H_

#include <cstdint>
#include <string_view>

namespace kestron {

// True when the share of `line`'s characters (its line end included) that
// occur in `filterChars`, in whole percent rounded down, is greater than
// `filterPercent`. Only the characters before the line's first NUL byte
// count, as the listing shows no more of it. A line of no characters is
// always dropped. Characters compare as exact 8-bit values.
bool IsFilteredLine(std::string_view line, std::string_view filterChars,
                    int32_t filterPercent);

}  // namespace kestron

#endif  // KESTRON_BOARD_DESCRIPTION_FILTER_H_

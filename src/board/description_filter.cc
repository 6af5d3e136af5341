#include "board/description_filter.h"

#include <array>

namespace kestron {

bool IsFilteredLine(std::string_view line, std::string_view filterChars,
                    int32_t filterPercent) {
  // The line is a terminated string, as the listing prints it.
  line = line.substr(0, line.find('\0'));
  if (line.empty()) return true;
  std::array<bool, 256> isFilter{};
  for (char c : filterChars) isFilter[static_cast<unsigned char>(c)] = true;
  int64_t count = 0;
  for (char c : line) count += isFilter[static_cast<unsigned char>(c)] ? 1 : 0;
  int64_t percent = count * 100 / static_cast<int64_t>(line.size());
  return percent > filterPercent;
}

}  // namespace kestron

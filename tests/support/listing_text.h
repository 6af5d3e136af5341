// Expected listing text, built column by column rather than with the
// formats the checker uses.
#ifndef KESTRON_TESTS_LISTING_TEXT_H_
#define KESTRON_TESTS_LISTING_TEXT_H_

#include <algorithm>
#include <regex>
#include <string>

namespace kestron {

// `text` left-aligned in `width` columns, cut after `width`.
inline std::string Cols(const std::string& text, size_t width) {
  std::string shown = text.substr(0, std::min(text.size(), width));
  return shown + std::string(width - shown.size(), ' ');
}

// `text` right-aligned in `width` columns, cut after `width`.
inline std::string Right(const std::string& text, size_t width) {
  std::string shown = text.substr(0, std::min(text.size(), width));
  return std::string(width - shown.size(), ' ') + shown;
}

// Every node stamp's time of day, which a test cannot know, as HH:MM:SS.
inline std::string MaskTimes(const std::string& listing) {
  return std::regex_replace(listing, std::regex("At: \\d\\d:\\d\\d:\\d\\d"),
                            "At: HH:MM:SS");
}

}  // namespace kestron

#endif  // KESTRON_TESTS_LISTING_TEXT_H_

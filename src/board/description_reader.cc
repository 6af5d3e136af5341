/*
 * Hands out a description line by line, each tagged with its use; a count of accepted lines and an
 * end flag decide when reading stops.
 */
#include "board/description_reader.h"

#include "board/description_filter.h"

namespace kestron {

DescriptionReader::DescriptionReader(File& file, const CheckerConfig& config)
    : reader_(file), config_(config) {
  reader_.StopAfter(kDescriptionByteLimit);
}

bool DescriptionReader::Next(std::string& line, DescriptionLineUse& use) {
  if (ended_ || EntryFull()) return false;
  if (!reader_.ReadLine(kDescriptionReadSize, line)) {
    ended_ = true;
    return false;
  }
  // A line that ran into the end is the last one.
  ended_ = reader_.MetEnd();
  // The first line bypasses the filter, however much filler it holds; a filterPercent below 1
  // turns filtering off for the rest.
  if (taken_ == 0) {
    use = DescriptionLineUse::kMainLine;
  } else if (config_.filterPercent >= 1 &&
             IsFilteredLine(line, config_.filterChars, config_.filterPercent)) {
    use = DescriptionLineUse::kDropped;
    return true;
  } else {
    use = DescriptionLineUse::kKept;
  }
  ++taken_;
  return true;
}

}  // namespace kestron

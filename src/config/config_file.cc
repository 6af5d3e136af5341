/*
 * Opens the configuration file and reads it strictly in sequence: a line's meaning comes from its
 * position, so the order of the reads must not change. One line buffer serves both read helpers.
 */
#include "config/config_file.h"

#include "common/number.h"
#include "common/text_reader.h"

namespace kestron {

std::unique_ptr<File> OpenConfigFile(Platform& platform,
                                     const WorkDir& workDir) {
  std::optional<std::string> name = workDir.ConfigFile();
  if (!name) return nullptr;
  return platform.OpenFile(*name, OpenMode::kRead);
}

namespace {

void RemoveTrailingLineEnd(std::string& text) {
  // Takes off one line feed at most; a last line that has none keeps its whole text.
  if (!text.empty() && text.back() == '\n') text.pop_back();
}

}  // namespace

const char* ScanSettingName(ScanSetting scan) {
  switch (scan) {
    case ScanSetting::kRequired:
      return "required";
    case ScanSetting::kOptional:
      break;
    case ScanSetting::kOff:
      return "off";
  }
  // Reached for kOptional and for a value outside the enumeration, so the result is never null.
  return "optional";
}

void ReadConfigFile(File& file, CheckerConfig& config) {
  TextReader reader(file);
  std::string line;
  // A missing line reads as an empty line.
  auto next = [&](size_t size) {
    reader.ReadLine(size, line);
    return line;
  };
  // A message text line replaces its default only when it is there.
  auto text = [&](std::string& field) {
    if (reader.ReadLine(kConfigTextReadSize, line)) {
      RemoveTrailingLineEnd(line);
      field = line;
    }
  };

  config.firstNode = ParseNumber(next(kConfigLineReadSize));
  config.lastNode = ParseNumber(next(kConfigLineReadSize));
  next(kConfigLineReadSize);  // line 3: not used
  next(kConfigTextReadSize);  // line 4: not used
  text(config.noDescriptionText);
  text(config.corruptText);
  text(config.unknownTypeText);
  // A missing line arrives here as empty text, which ParseNumber turns into 0, so the flag is then
  // false.
  config.swapDateOrder = ParseFlag(next(kConfigLineReadSize));
  config.writeUploaderLine = ParseFlag(next(kConfigLineReadSize));
  config.writeCustomLine = ParseFlag(next(kConfigLineReadSize));
  config.customText = next(kConfigLineReadSize);
  // The check is needed because pop_back on an empty string is undefined, and a missing line gives
  // one.
  if (!config.customText.empty()) config.customText.pop_back();
  config.writeNodeStamp = ParseFlag(next(kConfigLineReadSize));
  config.filterChars = next(kConfigLineReadSize);
  config.filterPercent = ParseNumber(next(kConfigLineReadSize));
  file.Close();
}

}  // namespace kestron

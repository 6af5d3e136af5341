// The configuration file: any bytes give a configuration whose texts fit
// their fields, whose first number is the first line's leading number (a
// byte-order mark before it skipped), and whose settings lines give a
// bounded number of short messages.
#include <cctype>
#include <climits>
#include <cstdint>

#include "board/config_file.h"
#include "fuzz_check.h"
#include "platform/memory/memory_platform.h"

using namespace kestron;

namespace {

// The leading number of `line`, clamped, the plain way.
int64_t LeadingNumber(const std::string& line) {
  const char* start = line.c_str();
  char* end = nullptr;
  long long value = std::strtoll(start, &end, 10);
  if (end == start) return 0;
  return std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  MemoryPlatform platform;
  platform.Put("W\\kestron.cfg", bytes);
  std::unique_ptr<File> file =
      OpenConfigFile(platform, *WorkDir::FromParameter("W"));
  FUZZ_CHECK(file);
  CheckerConfig config;
  ReadConfigFile(*file, config);

  for (const std::string* text : {&config.noDescriptionText, &config.corruptText,
                                  &config.unknownTypeText}) {
    FUZZ_CHECK(text->size() <= 199);
    FUZZ_CHECK(text->find('\n') == std::string::npos);
  }
  FUZZ_CHECK(config.customText.size() <= 253);
  FUZZ_CHECK(config.customText.find('\n') == std::string::npos);
  FUZZ_CHECK(config.filterChars.size() <= 254);
  FUZZ_CHECK(config.filterChars.find('\n') == std::string::npos ||
             config.filterChars.find('\n') == config.filterChars.size() - 1);

  FUZZ_CHECK(config.settingMessages.size() <= kSettingMessageLimit + 1);
  for (const SettingMessage& message : config.settingMessages) {
    FUZZ_CHECK(message.line >= 1);
    FUZZ_CHECK(message.text.size() <= 200);
  }

  const bool mark = bytes.rfind("\xef\xbb\xbf", 0) == 0;
  FUZZ_CHECK(config.byteOrderMark == mark);
  std::string text = TextOf(mark ? bytes.substr(3) : bytes);
  std::string first = text.substr(0, std::min(text.find('\n'), size_t{254}));
  FUZZ_CHECK(config.firstNode == LeadingNumber(first));
  return 0;
}

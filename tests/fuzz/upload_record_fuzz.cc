// The upload record: any bytes give the nine tokens, cut to their fields,
// exactly when the readable text holds nine tokens and no path is too long.
#include <cstdint>
#include <sstream>
#include <vector>

#include "board/upload_record.h"
#include "fuzz_check.h"
#include "platform/memory/memory_platform.h"

using namespace kestron;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool swap = data[0] & 1;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  MemoryPlatform platform;
  platform.Put("W\\FILE3.9", bytes);
  std::optional<UploadRecord> record =
      ReadUploadRecord(platform, *WorkDir::FromParameter("W"), 3, 9, swap);

  // The oracle: white-space separated words of the readable text (NUL bytes
  // are ordinary characters to the checker, so they are kept).
  std::vector<std::string> words;
  std::string word;
  for (char c : TextOf(bytes)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);

  bool complete = words.size() >= 9;
  bool fits = complete && words[2].size() <= 255 && words[3].size() <= 255 &&
              words[4].size() <= 255;
  FUZZ_CHECK(record.has_value() == fits);
  FUZZ_CHECK(platform.now <= 12 * (5000 + 20 * 3000));
  if (!record) return 0;
  FUZZ_CHECK(record->sourcePath == words[2]);
  FUZZ_CHECK(record->destinationPath == words[3]);
  FUZZ_CHECK(record->listingPath == words[4]);
  FUZZ_CHECK(record->fileName == words[5].substr(0, 15));
  FUZZ_CHECK(record->archiveType == words[8].substr(0, 4));
  FUZZ_CHECK(record->dateField.size() == 8);
  if (!swap) {
    FUZZ_CHECK(record->dateField.compare(0, std::min<size_t>(8, words[7].size()),
                                         words[7], 0, 8) == 0);
  } else {
    FUZZ_CHECK(record->dateField[2] == '/' && record->dateField[5] == '/');
  }
  return 0;
}

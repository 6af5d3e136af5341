#include "board/log.h"

#include <algorithm>

namespace kestron {

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0: the
// shortest form of a code point up to U+10FFFF that is no surrogate.
size_t Utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2
                                  : lead >= 0xe0 && lead <= 0xef ? 3
                                  : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                                 : 0;
  if (length == 0 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
  }
  // The second byte's range rules out overlong forms, surrogates and what
  // lies beyond U+10FFFF.
  if (lead == 0xe0 && byte(1) < 0xa0) return 0;
  if (lead == 0xed && byte(1) > 0x9f) return 0;
  if (lead == 0xf0 && byte(1) < 0x90) return 0;
  if (lead == 0xf4 && byte(1) > 0x8f) return 0;
  return length;
}

// Whether the valid sequence `sequence` is one that is kept as it is.
bool Shown(std::string_view sequence) {
  unsigned char lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead == '\t' || (lead >= 0x20 && lead != 0x7f);
  // U+0080 to U+009F: C2 80 to C2 9F.
  return !(lead == 0xc2 && static_cast<unsigned char>(sequence[1]) <= 0x9f);
}

}  // namespace

std::string LogSafeText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string safe;
  safe.reserve(text.size());
  while (!text.empty()) {
    size_t length = Utf8Length(text);
    if (length > 0 && Shown(text.substr(0, length))) {
      safe.append(text.substr(0, length));
    } else {
      // An escaped sequence is escaped byte by byte; a byte that begins no
      // valid one is escaped alone, and the next is looked at anew.
      for (size_t i = 0; i < std::max<size_t>(length, 1); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        safe += "\\x";
        safe += kHex[c >> 4];
        safe += kHex[c & 0xf];
      }
    }
    text.remove_prefix(std::max<size_t>(length, 1));
  }
  return safe;
}

Log::Log(Platform& platform, const WorkDir& workDir)
    : platform_(platform),
      name_(LogFile(workDir)),
      oldName_(OldLogFile(workDir)) {}

void Log::Write(std::string_view text) {
  const std::string line = LogSafeText(text);
  if (name_ && oldName_) platform_.WriteLog(*name_, *oldName_, line);
  if (echo_) echo_(line);
}

void Log::Node(int32_t node, std::string_view text) {
  std::string line = "node " + std::to_string(node) + " ";
  line.append(text);
  Write(line);
}

void Log::Upload(int32_t node, std::string_view fileName,
                 std::string_view text) {
  std::string line(fileName);
  line += ' ';
  line.append(text);
  Node(node, line);
}

}  // namespace kestron

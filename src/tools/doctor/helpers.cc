#include "tools/doctor/helpers.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kestron::doctor {

std::string Visible(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::optional<std::string> ReadWhole(Platform& platform, const std::string& name,
                                     OpenMode mode, int64_t limit) {
  std::unique_ptr<File> file = platform.OpenFile(name, mode);
  if (!file) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  int64_t n = 0;
  while (static_cast<int64_t>(out.size()) < limit) {
    int64_t left = limit - static_cast<int64_t>(out.size());
    n = file->Read(buffer, static_cast<size_t>(
                               std::min<int64_t>(left, sizeof buffer)));
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  if (n < 0) return std::nullopt;
  return out;
}

}  // namespace kestron::doctor

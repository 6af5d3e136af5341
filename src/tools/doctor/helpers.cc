/*
 * Escapes text so that it prints on one line, and reads files whole or up to a limit.
 */
#include "tools/doctor/helpers.h"

#include <cstdio>
#include <memory>

namespace kestron::doctor {

std::string Visible(const std::string& text) {
  std::string out;
  // Unsigned, so that the byte 0xe9 gives \xe9 and is not sign-extended; a backslash is doubled to
  // tell it from an escape.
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
  return ReadUpTo(*file, limit);
}

}  // namespace kestron::doctor

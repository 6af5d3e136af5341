// What the board's side of the handshake writes into an upload record of
// its own: the archive type from the file name's extension, and the date.
#ifndef KESTRON_TOOLS_UPLOAD_TYPE_H_
#define KESTRON_TOOLS_UPLOAD_TYPE_H_

#include <cstdio>
#include <string>

#include "common/ascii.h"
#include "board/upload_record.h"
#include "platform/platform.h"

namespace kestron {

// The archive type from the name's extension: one to three letters or
// digits, in upper case; "-" (a type no marker can have) otherwise.
inline std::string ArchiveTypeOfName(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (!IsValidArchiveType(ext)) return "-";
  return AsciiUpperCopy(ext);
}

// The date `date` as the board writes it: MM-DD-YY, month first.
inline std::string MonthFirstDate(const LocalDateTime& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", date.month, date.day,
                date.year % 100);
  return text;
}

}  // namespace kestron

#endif  // KESTRON_TOOLS_UPLOAD_TYPE_H_

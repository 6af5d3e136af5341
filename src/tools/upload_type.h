// The archive type of an upload as the board's side of the handshake takes
// it: from the file name's extension.
#ifndef KESTRON_TOOLS_UPLOAD_TYPE_H_
#define KESTRON_TOOLS_UPLOAD_TYPE_H_

#include <string>

#include "common/ascii.h"
#include "board/upload_record.h"

namespace kestron {

// The archive type from the name's extension: one to three letters or
// digits, in upper case; "-" (a type no marker can have) otherwise.
inline std::string ArchiveTypeOfName(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (!IsValidArchiveType(ext)) return "-";
  return AsciiUpperCopy(ext);
}

}  // namespace kestron

#endif  // KESTRON_TOOLS_UPLOAD_TYPE_H_

#include "platform/platform.h"

#include <cstdio>

namespace kestron {

void Platform::WriteLog(const std::string& name, const std::string& oldName,
                        std::string_view text) {
  LocalDateTime now = LocalTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ",
                now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  std::string line = stamp;
  line.append(text);
  WriteStandardError(line);

  std::optional<FileStatus> status = StatFile(name);
  if (status && status->kind == FileKind::kFile &&
      status->size > kLogRotateBytes) {
    RemoveFile(oldName);
    RenameFile(name, oldName);
  }
  line += "\r\n";
  if (std::unique_ptr<File> file = OpenFile(name, OpenMode::kAppend)) {
    file->Write(line.data(), line.size());
    file->Close();
  }
}

}  // namespace kestron

/*
 * Builds one dated line and sends it to standard error, then appends it to the log, moving an
 * overgrown log aside first.
 */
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

  // Added only now, since WriteStandardError supplies its own line end.
  line += "\r\n";
  std::unique_ptr<File> file = OpenFile(name, OpenMode::kAppend);
  if (file && file->Length() > kLogRotateBytes) {
    file->Close();
    // RenameFile never replaces an existing file, so the older log goes first.
    RemoveFile(oldName);
    RenameFile(name, oldName);
    file = OpenFile(name, OpenMode::kAppend);
  }
  if (file) {
    file->Write(line.data(), line.size());
    file->Close();
  }
}

}  // namespace kestron

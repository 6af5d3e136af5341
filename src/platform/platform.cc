/*
 * Reads files in chunks up to a byte limit and appends time-stamped lines to a size-rotated log,
 * through the File and Platform interfaces alone.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cstdio>

namespace kestron {

std::optional<std::string> ReadUpTo(File& file, int64_t limit) {
  constexpr int64_t kChunk = 1 << 16;
  std::string out;
  while (static_cast<int64_t>(out.size()) < limit) {
    const size_t at = out.size();
    const int64_t left = limit - static_cast<int64_t>(at);
    // Room for the whole request, cut back below to what came: with full reads, a limit of 100000
    // asks for 65536 bytes, then 34464.
    out.resize(at + static_cast<size_t>(std::min(kChunk, left)));
    int64_t n = file.Read(out.data() + at, out.size() - at);
    if (n < 0) return std::nullopt;
    out.resize(at + static_cast<size_t>(n));
    if (n == 0) break;
  }
  return out;
}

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

  // Added only now because WriteStandardError writes its own line end.
  line += "\r\n";
  std::unique_ptr<File> file = OpenFile(name, OpenMode::kAppend);
  if (file && file->Length() > kLogRotateBytes) {
    file->Close();
    // RenameFile never replaces a file, so the old log goes first; if the move fails, the line
    // still joins the overgrown log.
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

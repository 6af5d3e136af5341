#include "process/archive_check.h"

#include "common/ascii.h"
#include "common/bounded_format.h"

namespace kestron {

namespace {

void RemoveNodeFile(Platform& platform, const std::string& workDir,
                    int32_t node, const char* format) {
  if (std::optional<std::string> name =
          FormatName(format, workDir.c_str(), node)) {
    platform.RemoveFile(*name);
  }
}

}  // namespace

bool IsValidArchiveType(std::string_view type) {
  if (type.empty() || type.size() > kMaxArchiveType) return false;
  for (char c : type) {
    if (!IsAsciiAlnum(c)) return false;
  }
  return true;
}

bool RunArchiveCheck(Platform& platform, const std::string& workDir,
                     int32_t node, const UploadRecord& record) {
  RemoveNodeFile(platform, workDir, node, "%s%d\\file_id.diz");
  RemoveNodeFile(platform, workDir, node, "%s%d\\corrupt.dat");
  if (!IsValidArchiveType(record.archiveType)) return false;

  const char* dir = workDir.c_str();
  const char* type = record.archiveType.c_str();
  std::optional<std::string> marker = FormatName("%s%s.pif", dir, type);
  if (!marker) return false;
  std::unique_ptr<File> file = platform.OpenFile(*marker, OpenMode::kRead);
  if (!file) return false;
  file->Close();

  // The batch is run only when its whole command line fits, as the board's
  // command interpreter takes it.
  std::optional<std::string> commandLine =
      FormatName("%s%s.bat %s %s%d\\", dir, type, record.sourcePath.c_str(),
                 dir, node);
  std::optional<std::string> batch = FormatName("%s%s.bat", dir, type);
  std::optional<std::string> nodeDir = FormatName("%s%d\\", dir, node);
  if (commandLine && batch && nodeDir) {
    platform.RunCheckBatch(*batch, record.sourcePath, *nodeDir,
                           kCheckBatchTimeoutMs);
  }
  return true;
}

}  // namespace kestron

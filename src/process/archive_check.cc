#include "process/archive_check.h"

#include "common/ascii.h"

namespace kestron {

namespace {

void RemoveNodeFile(Platform& platform, const WorkDir& workDir, int32_t node,
                    std::string_view leaf) {
  if (std::optional<std::string> name = workDir.NodeFile(node, leaf)) {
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

bool RunArchiveCheck(Platform& platform, const WorkDir& workDir,
                     int32_t node, const UploadRecord& record) {
  RemoveNodeFile(platform, workDir, node, kDescriptionFileName);
  RemoveNodeFile(platform, workDir, node, kCorruptMarkerName);
  if (!IsValidArchiveType(record.archiveType)) return false;

  std::optional<std::string> marker = workDir.TypeMarker(record.archiveType);
  if (!marker) return false;
  std::unique_ptr<File> file = platform.OpenFile(*marker, OpenMode::kRead);
  if (!file) return false;
  file->Close();

  if (std::optional<CheckBatchCall> call =
          workDir.CheckBatch(record.archiveType, record.sourcePath, node)) {
    platform.RunCheckBatch(call->batch, record.sourcePath, call->nodeDir,
                           kCheckBatchTimeoutMs);
  }
  return true;
}

}  // namespace kestron

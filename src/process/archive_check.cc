#include "process/archive_check.h"

#include <vector>

#include "common/ascii.h"

namespace kestron {

namespace {

// Deletes every spelling of file_id.diz and corrupt.dat in the node work
// directory: an archive can hold FILE_ID.DIZ and file_id.diz both, and a
// spelling left behind would give the next upload this one's description.
void ClearNodeDir(Platform& platform, const WorkDir& workDir, int32_t node) {
  std::optional<std::string> dir = workDir.NodeDir(node);
  if (!dir) return;
  std::optional<std::vector<std::string>> entries = platform.ListDirectory(*dir);
  if (!entries) return;
  for (const std::string& entry : *entries) {
    if (!EqualIgnoringCase(entry, kDescriptionFileName) &&
        !EqualIgnoringCase(entry, kCorruptMarkerName)) {
      continue;
    }
    if (std::optional<std::string> name = workDir.NodeFile(node, entry)) {
      platform.RemoveFile(*name);
    }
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

ArchiveCheck RunArchiveCheck(Platform& platform, const WorkDir& workDir,
                             int32_t node, const UploadRecord& record) {
  ArchiveCheck check;
  ClearNodeDir(platform, workDir, node);
  if (!IsValidArchiveType(record.archiveType)) return check;

  std::optional<std::string> marker = workDir.TypeMarker(record.archiveType);
  if (!marker) return check;
  std::unique_ptr<File> file = platform.OpenFile(*marker, OpenMode::kRead);
  if (!file) return check;
  file->Close();
  check.typeKnown = true;

  if (std::optional<CheckBatchCall> call =
          workDir.CheckBatch(record.archiveType, node)) {
    check.batchCalled = true;
    check.batch = platform.RunCheckBatch(call->batch, record.sourcePath,
                                         call->nodeDir, kCheckBatchTimeoutMs);
  }
  return check;
}

}  // namespace kestron

#include "process/archive_check.h"

namespace kestron {

namespace {

// Runs the batch of `call` on a copy of the upload, made as UPLOAD.<type>
// in the node work directory, after the platform refused the upload's own
// path; the copy goes once the batch has ended. Where no copy can be made
// or handed on, `check.batch` stays refused and its reason says why.
void CheckCopy(Platform& platform, const WorkDir& workDir, int32_t node,
               const UploadRecord& record, const CheckBatchCall& call,
               ArchiveCheck& check) {
  const std::string refusal = check.batch.reason;
  const std::string leaf = kUploadCopyStem + record.archiveType;
  std::optional<std::string> copy = UploadCopy(workDir, node, record.archiveType);
  if (!copy) {
    check.batch.reason += "; nor could a copy be named " + leaf;
    return;
  }
  if (!platform.CopyToNewFile(record.sourcePath, *copy)) {
    check.batch.reason += "; nor could a copy be made as " + leaf + " (" +
                          platform.LastErrorText() + ")";
    return;
  }
  BatchResult onCopy = platform.RunCheckBatch(call.batch, *copy, call.nodeDir,
                                              kCheckBatchTimeoutMs);
  platform.RemoveFile(*copy);
  if (onCopy.refused) {
    check.batch.reason +=
        "; and a copy as " + leaf + " was refused too: " + onCopy.reason;
    return;
  }
  check.batch = std::move(onCopy);
  check.checkedCopy = leaf;
  check.refusedPath = refusal;
}

}  // namespace

ArchiveCheck RunArchiveCheck(Platform& platform, const WorkDir& workDir,
                             int32_t node, const UploadRecord& record) {
  ArchiveCheck check;
  ClearNodeDir(platform, workDir, node);
  if (!IsValidArchiveType(record.archiveType)) return check;

  std::optional<std::string> marker = TypeMarker(workDir, record.archiveType);
  if (!marker) return check;
  std::unique_ptr<File> file = platform.OpenFile(*marker, OpenMode::kRead);
  if (!file) return check;
  file->Close();
  check.typeKnown = true;

  if (std::optional<CheckBatchCall> call =
          CheckBatch(workDir, record.archiveType, node)) {
    check.batchCalled = true;
    check.batch = platform.RunCheckBatch(call->batch, record.sourcePath,
                                         call->nodeDir, kCheckBatchTimeoutMs);
    if (check.batch.refused) {
      CheckCopy(platform, workDir, node, record, *call, check);
    }
    if (std::optional<std::string> nodeDir = NodeDir(workDir, node)) {
      ReadVerdicts(platform, *nodeDir, check);
    }
  }
  return check;
}

}  // namespace kestron

// The archive check: clear the node work directory and run the sysop's
// check batch for the upload's archive type.
#ifndef KESTRON_PROCESS_ARCHIVE_CHECK_H_
#define KESTRON_PROCESS_ARCHIVE_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "board/node_dir.h"
#include "board/upload_record.h"
#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

// A check batch still running after ten minutes is ended.
inline constexpr int kCheckBatchTimeoutMs = 10 * 60 * 1000;

// What the archive check did, for the log: what the batch left read into
// its verdicts, and how the batch was called.
struct ArchiveCheck : BatchVerdicts {
  // Whether the type is known: its marker opened.
  bool typeKnown = false;
  // Whether the platform was asked to run the type's batch (its call could
  // be formed); `batch` then tells how it ended.
  bool batchCalled = false;
  BatchResult batch;
  // When the platform refused the upload's own path (BatchResult::refused)
  // and the batch checked a copy instead: the copy's name in the node work
  // directory ("UPLOAD.ZIP"), and why the path was refused. Where no copy
  // could be made or handed on, `batch` stays refused and its reason says
  // why.
  std::optional<std::string> checkedCopy;
  std::string refusedPath;
};

// Clears the node work directory (ClearNodeDir), and when the type's
// marker opens, runs the type's check batch on the upload, waits for it,
// and reads what it left (ReadVerdicts). Where the platform refuses to hand
// the upload's path to the batch, the batch checks a copy of the upload
// made as UPLOAD.<type> in the node work directory, which goes again once
// the batch has ended, however it ended.
ArchiveCheck RunArchiveCheck(Platform& platform, const WorkDir& workDir,
                             int32_t node, const UploadRecord& record);

}  // namespace kestron

#endif  // KESTRON_PROCESS_ARCHIVE_CHECK_H_

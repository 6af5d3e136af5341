// The archive check: clear the node work directory and run the sysop's
// check batch for the upload's archive type.
#ifndef KESTRON_PROCESS_ARCHIVE_CHECK_H_
#define KESTRON_PROCESS_ARCHIVE_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/work_dir.h"
#include "intake/upload_record.h"
#include "platform/platform.h"

namespace kestron {

// A check batch still running after ten minutes is ended.
inline constexpr int kCheckBatchTimeoutMs = 10 * 60 * 1000;

// Whether `type` can name a check batch at all: one to three letters or
// digits. Anything else could reach outside the work directory.
bool IsValidArchiveType(std::string_view type);

// What the archive check did, for the log.
struct ArchiveCheck {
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
  // When the batch left infected.dat: the finding its first line names
  // (its bytes as they are, at most kMaxFindingLength of them: the log and
  // a hold's record show them safely), or a text saying that it names none
  // or could not be read.
  std::optional<std::string> infection;
  // Whether the batch left corrupt.dat: it found the upload damaged.
  bool damaged = false;
  // When the batch left unscanned.dat: why its virus scan was not done
  // (its first line, kept as a finding is), or a text saying that it gives
  // no reason.
  std::optional<std::string> unscanned;
};

// How much of infected.dat's first line the checker keeps.
inline constexpr size_t kMaxFindingLength = 200;

// The finding of an infected.dat, in any letter case, in the directory
// `dir` (which ends with a backslash), if there is one: its first line as
// ArchiveCheck keeps it. One that is there but cannot be read as a plain
// file (a link, even one that leads nowhere, or a directory) still tells
// of an infection: a finding must never be lost to a read that failed.
std::optional<std::string> ReadFinding(Platform& platform,
                                       const std::string& dir);

// The same for unscanned.dat, whose first line tells why the scan was not
// done.
std::optional<std::string> ReadUnscanned(Platform& platform,
                                         const std::string& dir);

// Reads what a batch left in the node work directory `dir` (which ends
// with a backslash) into `check`, each looked up by its name: the
// finding of an infected.dat, the reason of an unscanned.dat, and whether
// it left corrupt.dat (a plain file that opens, as the entry reads it).
void ReadVerdicts(Platform& platform, const std::string& dir,
                  ArchiveCheck& check);

// Deletes every spelling of the files a batch leaves (file_id.diz,
// corrupt.dat, infected.dat, unscanned.dat) and of an upload's copy
// (UPLOAD.<type>) in the node work directory of `node`: none of them is
// ever left over for another upload.
void ClearNodeDir(Platform& platform, const WorkDir& workDir, int32_t node);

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

#include "process/archive_check.h"

#include <algorithm>
#include <vector>

#include "common/ascii.h"
#include "common/text_reader.h"

namespace kestron {

namespace {

// Whether `entry` has the name of an upload's copy, of any archive type.
bool IsUploadCopy(std::string_view entry) {
  std::string_view stem = kUploadCopyStem;
  return entry.size() > stem.size() &&
         EqualIgnoringCase(entry.substr(0, stem.size()), stem) &&
         IsValidArchiveType(entry.substr(stem.size()));
}

}  // namespace

// An archive can hold FILE_ID.DIZ and file_id.diz both, and a spelling
// left behind would give the next upload this one's description or
// finding. A copy of an upload that a check ended by a kill left goes too,
// whatever its type.
void ClearNodeDir(Platform& platform, const WorkDir& workDir, int32_t node) {
  std::optional<std::string> dir = workDir.NodeDir(node);
  if (!dir) return;
  std::optional<std::vector<std::string>> entries = platform.ListDirectory(*dir);
  if (!entries) return;
  for (const std::string& entry : *entries) {
    if (!EqualIgnoringCase(entry, kDescriptionFileName) &&
        !EqualIgnoringCase(entry, kCorruptMarkerName) &&
        !EqualIgnoringCase(entry, kInfectedMarkerName) &&
        !EqualIgnoringCase(entry, kUnscannedMarkerName) &&
        !IsUploadCopy(entry)) {
      continue;
    }
    if (std::optional<std::string> name = workDir.NodeFile(node, entry)) {
      platform.RemoveFile(*name);
    }
  }
}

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
  std::optional<std::string> copy = workDir.UploadCopy(node, record.archiveType);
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

// The first line of the marker `marker` in the directory `dir`, in any
// letter case, as ArchiveCheck keeps it; `unreadable` and `empty` when it
// cannot be read or holds nothing. Looked up by its name (which the
// platform finds without reading the whole directory); seen as an entry,
// so that a link that leads nowhere still counts; read only as a plain
// file, so that no link's target is ever read.
std::optional<std::string> ReadMarkerLine(Platform& platform,
                                          const std::string& dir,
                                          const char* marker,
                                          const char* unreadable,
                                          const char* empty) {
  if (!platform.StatEntry(dir + marker)) return std::nullopt;
  std::unique_ptr<File> file =
      platform.OpenFile(dir + marker, OpenMode::kReadRegular);
  if (!file) return unreadable;
  std::string line;
  TextReader reader(*file);
  reader.ReadLine(kMaxFindingLength + 1, line);
  file->Close();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' ||
                           line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  if (line.empty()) return empty;
  return line;
}

}  // namespace

void ReadVerdicts(Platform& platform, const std::string& dir,
                  ArchiveCheck& check) {
  check.infection = ReadFinding(platform, dir);
  check.unscanned = ReadUnscanned(platform, dir);
  check.damaged =
      platform.StatEntry(dir + kCorruptMarkerName) &&
      platform.OpenFile(dir + kCorruptMarkerName, OpenMode::kReadRegular);
}

std::optional<std::string> ReadFinding(Platform& platform,
                                       const std::string& dir) {
  return ReadMarkerLine(platform, dir, kInfectedMarkerName,
                        "infected.dat could not be read",
                        "infected.dat names no finding");
}

std::optional<std::string> ReadUnscanned(Platform& platform,
                                         const std::string& dir) {
  return ReadMarkerLine(platform, dir, kUnscannedMarkerName,
                        "unscanned.dat could not be read",
                        "unscanned.dat gives no reason");
}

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
    if (check.batch.refused) {
      CheckCopy(platform, workDir, node, record, *call, check);
    }
    if (std::optional<std::string> nodeDir = workDir.NodeDir(node)) {
      ReadVerdicts(platform, *nodeDir, check);
    }
  }
  return check;
}

}  // namespace kestron

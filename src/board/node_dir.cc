#include "board/node_dir.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "board/text_reader.h"
#include "board/upload_record.h"
#include "common/ascii.h"

namespace kestron {

namespace {

// The names of the files a batch leaves.
constexpr const char* kLeftByBatch[] = {kDescriptionFileName,
                                        kCorruptMarkerName,
                                        kInfectedMarkerName,
                                        kUnscannedMarkerName};

// Deletes the node work directory's file `leaf`, named `name` (nothing
// when that name would be too long), in each of its spellings: where names
// are case-blind there is one, elsewhere each deletion takes one and the
// next finds another, until none is left (or one cannot be deleted). No
// more are tried than the leaf has spellings, so that a process making
// them anew cannot hold the check there.
void RemoveEverySpelling(Platform& platform,
                         const std::optional<std::string>& name,
                         std::string_view leaf) {
  if (!name) return;
  const size_t letters = static_cast<size_t>(
      std::count_if(leaf.begin(), leaf.end(), IsAsciiLetter));
  const uint64_t spellings = uint64_t{1} << std::min<size_t>(letters, 63);
  for (uint64_t n = 0; n < spellings && platform.RemoveFile(*name); ++n) {
  }
}

// Whether `entry` has the name of an upload's copy, of any archive type.
bool IsUploadCopy(std::string_view entry) {
  std::string_view stem = kUploadCopyStem;
  return entry.size() > stem.size() &&
         EqualIgnoringCase(entry.substr(0, stem.size()), stem) &&
         IsValidArchiveType(entry.substr(stem.size()));
}

// The first line of the marker `marker` in the directory `dir`, in any
// letter case, as BatchVerdicts keeps it; `unreadable` and `empty` when it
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

bool IsLeftByBatch(std::string_view entry) {
  return std::any_of(std::begin(kLeftByBatch), std::end(kLeftByBatch),
                     [&](const char* left) { return EqualIgnoringCase(entry, left); });
}

void ReadVerdicts(Platform& platform, const std::string& dir,
                  BatchVerdicts& verdicts) {
  verdicts.infection = ReadFinding(platform, dir);
  verdicts.unscanned = ReadUnscanned(platform, dir);
  verdicts.damaged =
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

std::unique_ptr<File> OpenNodeFile(Platform& platform, const WorkDir& workDir,
                                   int32_t node, std::string_view leaf) {
  std::optional<std::string> name = NodeFile(workDir, node, leaf);
  if (!name) return nullptr;
  return platform.OpenFile(*name, OpenMode::kReadRegular);
}

// An archive can hold FILE_ID.DIZ and file_id.diz both, and a spelling
// left behind would give the next upload this one's description or
// finding. The upload's own copy goes too: the copy is made anew, never
// over one that is there. Each is looked up by its name, which the
// platform finds without reading the whole directory.
void ClearNodeDir(Platform& platform, const WorkDir& workDir, int32_t node,
                  std::string_view type) {
  for (const char* left : kLeftByBatch) {
    RemoveEverySpelling(platform, NodeFile(workDir, node, left), left);
  }
  if (IsValidArchiveType(type)) {
    RemoveEverySpelling(platform, UploadCopy(workDir, node, type),
                        kUploadCopyStem + std::string(type));
  }
}

// A copy of another type than the next upload's could be found by its name
// only among every type's: the directory is read for it, once a run.
void SweepNodeDir(Platform& platform, const WorkDir& workDir, int32_t node) {
  std::optional<std::string> dir = NodeDir(workDir, node);
  if (!dir) return;
  std::optional<std::vector<std::string>> entries = platform.ListDirectory(*dir);
  if (!entries) return;
  for (const std::string& entry : *entries) {
    if (!IsLeftByBatch(entry) && !IsUploadCopy(entry)) continue;
    if (std::optional<std::string> name = NodeFile(workDir, node, entry)) {
      platform.RemoveFile(*name);
    }
  }
}

std::optional<std::string> NodeDir(const WorkDir& workDir, int32_t node) {
  return workDir.Name(std::to_string(node) + "\\");
}

std::optional<std::string> NodeFile(const WorkDir& workDir, int32_t node,
                                    std::string_view leaf) {
  return workDir.Name(std::to_string(node) + "\\" + std::string(leaf));
}

std::optional<std::string> UploadCopy(const WorkDir& workDir, int32_t node,
                                      std::string_view type) {
  return NodeFile(workDir, node, kUploadCopyStem + std::string(type));
}

std::optional<std::string> TypeMarker(const WorkDir& workDir,
                                      std::string_view type) {
  return workDir.Name(std::string(type) + ".pif");
}

std::optional<std::string> TypeBatch(const WorkDir& workDir,
                                     std::string_view type) {
  return workDir.Name(std::string(type) + ".bat");
}

std::optional<CheckBatchCall> CheckBatch(const WorkDir& workDir,
                                         std::string_view type, int32_t node) {
  std::optional<std::string> batch = TypeBatch(workDir, type);
  std::optional<std::string> nodeDir = NodeDir(workDir, node);
  if (!batch || !nodeDir) return std::nullopt;
  return CheckBatchCall{std::move(*batch), std::move(*nodeDir)};
}

}  // namespace kestron

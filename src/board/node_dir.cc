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

// The name a batch with CR LF line ends gives the file `leaf`: `leaf`
// with a CR at its end.
std::string CrSpelling(std::string_view leaf) {
  return std::string(leaf) + kCrSpellingEnd;
}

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
// cannot be read or holds nothing. Found as FindLeftFile finds it (by its
// name; seen as an entry, so that a link that leads nowhere still counts);
// read only as a plain file, so that no link's target is ever read.
std::optional<std::string> ReadMarkerLine(Platform& platform,
                                          const std::string& dir,
                                          const char* marker,
                                          const char* unreadable,
                                          const char* empty, bool* crSpelled) {
  std::optional<std::string> name =
      FindLeftFile(platform, dir, marker, crSpelled);
  if (!name) return std::nullopt;
  std::unique_ptr<File> file = platform.OpenFile(*name, OpenMode::kReadRegular);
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
                     [&](const char* left) {
                       return EqualIgnoringCase(entry, left) ||
                              EqualIgnoringCase(entry, CrSpelling(left));
                     });
}

std::optional<std::string> FindLeftFile(Platform& platform,
                                        const std::string& dir,
                                        std::string_view leaf,
                                        bool* crSpelled) {
  if (crSpelled) *crSpelled = false;
  std::string name = dir + std::string(leaf);
  if (platform.StatEntry(name)) return name;
  name += kCrSpellingEnd;
  if (!platform.StatEntry(name)) return std::nullopt;
  if (crSpelled) *crSpelled = true;
  return name;
}

void ReadVerdicts(Platform& platform, const std::string& dir,
                  BatchVerdicts& verdicts) {
  bool cr[4] = {};
  verdicts.infection = ReadFinding(platform, dir, &cr[0]);
  verdicts.unscanned = ReadUnscanned(platform, dir, &cr[1]);
  std::optional<std::string> corrupt =
      FindLeftFile(platform, dir, kCorruptMarkerName, &cr[2]);
  verdicts.damaged =
      corrupt && platform.OpenFile(*corrupt, OpenMode::kReadRegular);
  // The description is the entry's to read; its name still tells of the
  // batch's line ends.
  FindLeftFile(platform, dir, kDescriptionFileName, &cr[3]);
  verdicts.crSpelled = cr[0] || cr[1] || cr[2] || cr[3];
}

std::optional<std::string> ReadFinding(Platform& platform,
                                       const std::string& dir,
                                       bool* crSpelled) {
  return ReadMarkerLine(platform, dir, kInfectedMarkerName,
                        "infected.dat could not be read",
                        "infected.dat names no finding", crSpelled);
}

std::optional<std::string> ReadUnscanned(Platform& platform,
                                         const std::string& dir,
                                         bool* crSpelled) {
  return ReadMarkerLine(platform, dir, kUnscannedMarkerName,
                        "unscanned.dat could not be read",
                        "unscanned.dat gives no reason", crSpelled);
}

std::unique_ptr<File> OpenNodeFile(Platform& platform, const WorkDir& workDir,
                                   int32_t node, std::string_view leaf) {
  std::optional<std::string> dir = NodeDir(workDir, node);
  if (!dir || !NodeFile(workDir, node, leaf)) return nullptr;
  std::optional<std::string> name = FindLeftFile(platform, *dir, leaf);
  if (!name) return nullptr;
  return platform.OpenFile(*name, OpenMode::kReadRegular);
}

// An archive can hold FILE_ID.DIZ and file_id.diz both, and a spelling
// left behind would give the next upload this one's description or
// finding, and one with a CR at its name's end would be read as the
// plain one. The upload's own copy goes too: the copy is made anew, never
// over one that is there. Each is looked up by its name, which the
// platform finds without reading the whole directory.
void ClearNodeDir(Platform& platform, const WorkDir& workDir, int32_t node,
                  std::string_view type) {
  for (const char* left : kLeftByBatch) {
    RemoveEverySpelling(platform, NodeFile(workDir, node, left), left);
    RemoveEverySpelling(platform, NodeFile(workDir, node, CrSpelling(left)),
                        left);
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

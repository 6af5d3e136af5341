#include "board/node_dir.h"

#include <algorithm>
#include <vector>

#include "board/text_reader.h"
#include "board/upload_record.h"
#include "common/ascii.h"

namespace kestron {

namespace {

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
  return EqualIgnoringCase(entry, kDescriptionFileName) ||
         EqualIgnoringCase(entry, kCorruptMarkerName) ||
         EqualIgnoringCase(entry, kInfectedMarkerName) ||
         EqualIgnoringCase(entry, kUnscannedMarkerName);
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
// finding. A copy of an upload that a check ended by a kill left goes too,
// whatever its type.
void ClearNodeDir(Platform& platform, const WorkDir& workDir, int32_t node) {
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

}  // namespace kestron

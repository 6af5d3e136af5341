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

// The entry of `marker` in the directory listing `entries`, in any letter
// case.
const std::string* FindEntry(const std::vector<std::string>& entries,
                             const char* marker) {
  auto entry = std::find_if(entries.begin(), entries.end(),
                            [&](const std::string& name) {
                              return EqualIgnoringCase(name, marker);
                            });
  return entry == entries.end() ? nullptr : &*entry;
}

// The first line of the marker `marker` that the directory `dir` lists in
// `entries`, as BatchVerdicts keeps it; `unreadable` and `empty` when it
// cannot be read or holds nothing. Seen in the directory, so that a link
// that leads nowhere still counts; read only as a plain file, so that no
// link's target is ever read.
std::optional<std::string> ReadMarkerLine(Platform& platform,
                                          const std::string& dir,
                                          const std::vector<std::string>& entries,
                                          const char* marker,
                                          const char* unreadable,
                                          const char* empty) {
  const std::string* entry = FindEntry(entries, marker);
  if (!entry) return std::nullopt;
  std::unique_ptr<File> file =
      platform.OpenFile(dir + *entry, OpenMode::kReadRegular);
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

std::optional<std::string> Finding(Platform& platform, const std::string& dir,
                                   const std::vector<std::string>& entries) {
  return ReadMarkerLine(platform, dir, entries, kInfectedMarkerName,
                        "infected.dat could not be read",
                        "infected.dat names no finding");
}

std::optional<std::string> Unscanned(Platform& platform, const std::string& dir,
                                     const std::vector<std::string>& entries) {
  return ReadMarkerLine(platform, dir, entries, kUnscannedMarkerName,
                        "unscanned.dat could not be read",
                        "unscanned.dat gives no reason");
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
  std::optional<std::vector<std::string>> entries = platform.ListDirectory(dir);
  if (!entries) return;
  verdicts.infection = Finding(platform, dir, *entries);
  verdicts.unscanned = Unscanned(platform, dir, *entries);
  if (const std::string* corrupt = FindEntry(*entries, kCorruptMarkerName)) {
    verdicts.damaged =
        platform.OpenFile(dir + *corrupt, OpenMode::kReadRegular) != nullptr;
  }
}

std::optional<std::string> ReadFinding(Platform& platform,
                                       const std::string& dir) {
  std::optional<std::vector<std::string>> entries = platform.ListDirectory(dir);
  return entries ? Finding(platform, dir, *entries) : std::nullopt;
}

std::optional<std::string> ReadUnscanned(Platform& platform,
                                         const std::string& dir) {
  std::optional<std::vector<std::string>> entries = platform.ListDirectory(dir);
  return entries ? Unscanned(platform, dir, *entries) : std::nullopt;
}

std::unique_ptr<File> OpenNodeFile(Platform& platform, const WorkDir& workDir,
                                   int32_t node, std::string_view leaf) {
  std::optional<std::string> name = workDir.NodeFile(node, leaf);
  if (!name) return nullptr;
  return platform.OpenFile(*name, OpenMode::kReadRegular);
}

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
    if (!IsLeftByBatch(entry) && !IsUploadCopy(entry)) continue;
    if (std::optional<std::string> name = workDir.NodeFile(node, entry)) {
      platform.RemoveFile(*name);
    }
  }
}

}  // namespace kestron

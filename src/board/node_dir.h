// The node work directory "<node>\": what a check batch leaves there for
// the checker to read, and its clearing before each upload's check.
#ifndef KESTRON_BOARD_NODE_DIR_H_
#define KESTRON_BOARD_NODE_DIR_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/work_dir.h"
#include "platform/platform.h"

namespace kestron {

// What the node work directory holds for a check batch: the description,
// the damaged-upload marker, the infected-upload marker (its first line
// names the finding) and the not-scanned marker (its first line says why)
// it leaves there.
inline constexpr char kDescriptionFileName[] = "file_id.diz";
inline constexpr char kCorruptMarkerName[] = "corrupt.dat";
inline constexpr char kInfectedMarkerName[] = "infected.dat";
inline constexpr char kUnscannedMarkerName[] = "unscanned.dat";

// A batch saved with CR LF line ends (as DOS editors write them) and run by
// sh takes each CR for part of its line: it leaves each of these files
// under its name with a CR at the end ("infected.dat\r"). The checker
// reads such a file as the one named without it, where that one is not
// there, and clears it with the rest. (Where a name cannot hold a CR, the
// look for one finds nothing.)
inline constexpr char kCrSpellingEnd = '\r';

// What a copy of an upload is named in the node work directory, before its
// archive type ("UPLOAD.ZIP"): the batch checks the copy where the upload's
// own path cannot be handed to it.
inline constexpr char kUploadCopyStem[] = "UPLOAD.";

// How much of infected.dat's first line the checker keeps.
inline constexpr size_t kMaxFindingLength = 200;

// The node work directory "<node>\" and a file `leaf` in it.
std::optional<std::string> NodeDir(const WorkDir& workDir, int32_t node);
std::optional<std::string> NodeFile(const WorkDir& workDir, int32_t node,
                                    std::string_view leaf);

// The copy of an upload of archive type `type` (as the record writes it)
// in the node work directory: "<node>\UPLOAD.<type>".
std::optional<std::string> UploadCopy(const WorkDir& workDir, int32_t node,
                                      std::string_view type);

// The marker "<type>.pif" that makes an archive type known, and its check
// batch "<type>.bat", which checks an upload in the node work directory.
std::optional<std::string> TypeMarker(const WorkDir& workDir,
                                      std::string_view type);
std::optional<std::string> TypeBatch(const WorkDir& workDir,
                                     std::string_view type);

// A check batch's call: the batch and the node work directory handed to it
// beside the upload's path.
struct CheckBatchCall {
  std::string batch;
  std::string nodeDir;
};

// The call of the check batch of `type` for `node`: its two names, each
// bounded as every name is. (A platform that hands the batch one command
// line bounds that line itself.)
std::optional<CheckBatchCall> CheckBatch(const WorkDir& workDir,
                                         std::string_view type, int32_t node);

// What a batch's markers tell of the upload it checked.
struct BatchVerdicts {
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
  // Whether any of the files a batch leaves, file_id.diz too, was found
  // under its name with a CR at the end: the batch has CR LF line ends.
  bool crSpelled = false;
};

// Whether `entry` is, in any letter case, the name of one of the files a
// batch leaves (file_id.diz, corrupt.dat, infected.dat, unscanned.dat), or
// that name with a CR at the end.
bool IsLeftByBatch(std::string_view entry);

// The name of the file `leaf` that a batch leaves in the directory `dir`
// (which ends with a backslash), each spelling looked up by its name in any
// letter case (which the platform finds without reading the whole
// directory), and seen as an entry (a link that leads nowhere counts):
// `dir` + `leaf` when that is there, else `dir` + `leaf` + CR when that is.
// Nothing when neither is. `crSpelled`, when given, tells whether it was
// the CR spelling.
std::optional<std::string> FindLeftFile(Platform& platform,
                                        const std::string& dir,
                                        std::string_view leaf,
                                        bool* crSpelled = nullptr);

// The finding of an infected.dat, in any letter case, in the directory
// `dir` (which ends with a backslash), if there is one (as FindLeftFile
// finds it, and sets `crSpelled`): its first line as
// BatchVerdicts keeps it. One that is there but cannot be read as a plain
// file (a link, even one that leads nowhere, or a directory) still tells
// of an infection: a finding must never be lost to a read that failed.
std::optional<std::string> ReadFinding(Platform& platform,
                                       const std::string& dir,
                                       bool* crSpelled = nullptr);

// The same for unscanned.dat, whose first line tells why the scan was not
// done.
std::optional<std::string> ReadUnscanned(Platform& platform,
                                         const std::string& dir,
                                         bool* crSpelled = nullptr);

// Reads what a batch left in the node work directory `dir` (which ends
// with a backslash) into `verdicts`, each looked up by its name (which the
// platform finds without reading the whole directory) as FindLeftFile
// finds it: the finding of an infected.dat, the reason of an unscanned.dat,
// whether it left corrupt.dat (a plain file that opens, as the entry reads
// it), and whether any of them or file_id.diz had a CR at its name's end.
void ReadVerdicts(Platform& platform, const std::string& dir,
                  BatchVerdicts& verdicts);

// Opens the file `leaf` that a batch leaves in the node work directory, as
// FindLeftFile finds it, to be read, a regular file only. Nothing when it
// cannot be (or its name would be too long).
std::unique_ptr<File> OpenNodeFile(Platform& platform, const WorkDir& workDir,
                                   int32_t node, std::string_view leaf);

// Deletes every spelling of the files a batch leaves (IsLeftByBatch, the
// CR spellings too) and of the copy of an upload of archive type `type`
// (UPLOAD.<type>) in the node work directory of `node`, each by its name:
// none of them is ever left over for another upload, and what it costs
// does not grow with the other files the directory holds.
void ClearNodeDir(Platform& platform, const WorkDir& workDir, int32_t node,
                  std::string_view type);

// Deletes every spelling of the files a batch leaves and every upload's
// copy, of whatever type, found in one reading of the node work directory
// of `node`: what a check ended by a kill of the checker left there. A run
// does it once for each node, before its first check there.
void SweepNodeDir(Platform& platform, const WorkDir& workDir, int32_t node);

}  // namespace kestron

#endif  // KESTRON_BOARD_NODE_DIR_H_

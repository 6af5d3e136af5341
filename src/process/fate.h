// What becomes of an upload: decided here, from what its record and its
// check found and the sysop's settings, and nowhere else. The run cycle,
// kestron-held's release and the doctor's try all ask this one function,
// so the log, the doctor and the board are told the same.
#ifndef KESTRON_PROCESS_FATE_H_
#define KESTRON_PROCESS_FATE_H_

#include <optional>
#include <string>

#include "board/config_file.h"
#include "process/archive_check.h"

namespace kestron {

// Why an upload is held in the work directory's held folder.
enum class HoldReason {
  kNone,
  kInfected,       // its batch left infected.dat
  kDuplicateName,  // its destination is there already
  kTimedOut,       // its batch ran out of time: never checked to the end
  kNotScanned,     // scan = required, and it was not scanned
  kUnchecked,      // hold-unchecked = yes (or its own path kept it from a check)
  kDamaged,        // hold-damaged = yes, and its batch left corrupt.dat
  kNotRegular,     // a link, a pipe or a device, never a plain file
  kChanged,        // another file was put in its place during its check
  kDuplicate,      // a file of the file base, or an entry, is the same upload
};

// The word that names a reason in a hold record ("infected", "duplicate
// name", ...), and the reason for such a word; kNone for one that names
// none.
const char* HoldReasonName(HoldReason reason);
HoldReason HoldReasonNamed(const std::string& name);

struct Fate {
  enum class Kind {
    kListed,         // its entry, then the move into the file area
    kListedDamaged,  // the same, its entry with the damaged text
    kHeld,           // moved into held, no entry
    kSkipped,        // left where it is, no entry
    kLeft,           // a stop came during its check: the next run checks it
  };
  Kind kind = Kind::kListed;
  HoldReason hold = HoldReason::kNone;  // kHeld only
  // Why it was held or skipped, or a note on a listed upload (not scanned
  // while the scan is optional); as the log says it.
  std::string reason;
  // For a listed upload that was not scanned, whatever the scan setting:
  // kUnscannedWords and why: the first line of the unscanned.dat its batch
  // left, that it was not checked (and why), or that the scan is off. The log's line of its move ends with "; " and these words, and
  // kestron-submit's line of its fate with them. Empty for one that was
  // scanned.
  std::string unscanned;
};

// The words that begin a listed upload's `unscanned`.
inline constexpr char kUnscannedWords[] = "unscanned: ";

// What the run cycle knows of an upload when its fate is decided.
struct UploadFacts {
  // Whether something is at the upload's destination already, and whether
  // the upload is at its source.
  bool destinationTaken = false;
  bool sourceThere = true;
  // What was at its source when its record was read: a regular file, a
  // directory, or something else (a link, a pipe, a device); a regular
  // file when nothing was there.
  FileKind sourceKind = FileKind::kFile;
  // Whether its source holds another file after its check than when its
  // record was read (or none, or one where none was): held, or left where
  // it is when there is nothing to hold.
  bool changed = false;
  // The upload's destination, for the reason's text.
  std::string destination;
  // Why the upload is a duplicate of a file or an entry of the file base
  // (DuplicateIndex), when it is one.
  std::optional<std::string> duplicate;
  // The archive check; none when it was not run (the destination was
  // taken). `type` is the record's archive type.
  const ArchiveCheck* check = nullptr;
  std::string type;
  // The reason a release sets aside: the one the upload was held for. An
  // upload that is no regular file, or changed during its check, is held
  // again whatever it was held for.
  HoldReason setAside = HoldReason::kNone;
};

// Why the check could not be done, when it could not: the type has no
// batch, the batch never ran, or it ended with a status other than 0
// without leaving corrupt.dat or infected.dat. Nothing for a batch that
// did its check.
std::optional<std::string> UncheckedReason(const ArchiveCheck& check,
                                           const std::string& type);

// The upload's fate. Has no effects.
Fate DecideFate(const UploadFacts& facts, const Settings& settings);

}  // namespace kestron

#endif  // KESTRON_PROCESS_FATE_H_

// The work directory's held folder: uploads kept out of the file area, each
// beside a plain-text record of why, for the sysop to decide on.
//
// An upload is held under its own name, or when that is taken (by an
// upload or a record) the first free of "<name>.1" up to
// "<name>.<kMaxHeldNumber>". Its record is "<held name> record.txt": an
// upload's name comes from one word of its upload record and never holds a
// blank, so no upload ever takes a record's name. Nothing in the folder is
// ever replaced.
#ifndef KESTRON_PROCESS_HELD_FOLDER_H_
#define KESTRON_PROCESS_HELD_FOLDER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/upload_record.h"
#include "board/work_dir.h"
#include "platform/platform.h"
#include "process/fate.h"

namespace kestron {

// The held folder takes an upload as NAME, then NAME.1 up to this.
inline constexpr int kMaxHeldNumber = 9999;

// What ends a held upload's name to make its record's.
inline constexpr char kHoldRecordSuffix[] = " record.txt";

// How much of a hold record is read.
inline constexpr size_t kHoldRecordReadBytes = 64 * 1024;

// How many of the batch's last output lines a hold record keeps.
inline constexpr size_t kHoldRecordOutputLines = 10;

// A held upload's record: what the sysop needs to decide on it, and what a
// release needs to list and move it as the checker would have.
struct HoldRecord {
  std::string heldAt;  // "YYYY-MM-DD HH:MM:SS"
  int32_t node = 0;
  std::string uploader;     // the job's uploader name
  std::string heldAs;       // the held file's name in the held folder
  std::string uploadedAs;   // the upload's path as the board gave it
  int64_t size = 0;
  HoldReason reason = HoldReason::kNone;
  std::string reasonText;   // as the log gives it
  // The upload record's fields that its entry and its move need.
  std::string destination;
  std::string listing;
  std::string fileName;
  std::string date;         // the entry's date field up to its first NUL
  std::string type;
  int32_t uploaderRecordNo = 0;
  std::string batch;                // how its check batch ended
  std::vector<std::string> output;  // the batch's last lines of output
};

// What a hold did.
struct HoldResult {
  // The held file's whole name, when the upload went into the folder.
  std::optional<std::string> held;
  // Why it did not, as a sentence part.
  std::string failure;
};

// Moves the upload `record.sourcePath` into the held folder, made when
// needed, under the first free name, and writes its record from `why`
// (whose heldAs and heldAt it fills in). The upload stays where it is when
// every name is taken or it cannot be moved.
HoldResult HoldUpload(Platform& platform, const WorkDir& workDir,
                      const UploadRecord& record, HoldRecord why);

// A hold of an upload that is in the held folder already as `heldAs`: it
// stays under that name, and its record is written anew from `why`.
HoldResult HoldAgain(Platform& platform, const WorkDir& workDir,
                     const std::string& heldAs, HoldRecord why);

// The record as the lines of its file, and read back from them. A record
// that cannot be read gives nothing.
std::string FormatHoldRecord(const HoldRecord& record);
std::optional<HoldRecord> ParseHoldRecord(const std::string& text);

// The upload record a release lists and moves the held upload with: the
// held file as its source, not yet looked at (LookAtUpload does).
UploadRecord ReleaseRecord(const HoldRecord& record,
                           const std::string& heldFile);

// One held upload, and its record when it has one that reads.
struct HeldUpload {
  std::string name;  // in the held folder
  int64_t size = 0;
  std::optional<HoldRecord> record;
  bool recordUnreadable = false;  // a record is there but does not read
};

// The held uploads, in byte order of their names, and the records without
// an upload. Nothing when the folder is not there or cannot be read.
struct HeldFolder {
  std::vector<HeldUpload> uploads;
  std::vector<std::string> strayRecords;
};
std::optional<HeldFolder> ListHeld(Platform& platform, const WorkDir& workDir);

// The folder "held\" where infected uploads are kept out of the file
// area, and a file `leaf` in it.
std::optional<std::string> HeldDir(const WorkDir& workDir);
std::optional<std::string> HeldFile(const WorkDir& workDir,
                                    std::string_view leaf);

// The file name of the record of the held upload `heldName`.
std::optional<std::string> HoldRecordFile(const WorkDir& workDir,
                                          const std::string& heldName);

// The time `time` as "YYYY-MM-DD HH:MM:SS".
std::string FormatStamp(const LocalDateTime& time);

}  // namespace kestron

#endif  // KESTRON_PROCESS_HELD_FOLDER_H_

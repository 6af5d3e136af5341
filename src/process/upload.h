// One upload's course once its record is read: its check, its fate, and
// what is done on it (the entry and the move, the hold, or nothing), each
// step in the log.
#ifndef KESTRON_PROCESS_UPLOAD_H_
#define KESTRON_PROCESS_UPLOAD_H_

#include <optional>
#include <set>
#include <string>

#include "board/config_file.h"
#include "board/job_control.h"
#include "board/log.h"
#include "board/upload_record.h"
#include "board/work_dir.h"
#include "platform/platform.h"
#include "process/duplicates.h"
#include "process/fate.h"

namespace kestron {

inline constexpr int kMoveAttempts = 3;
inline constexpr int kMoveRetryPauseMs = 5000;

// What became of the upload.
struct UploadOutcome {
  // Its fate as carried out: a hold that could not be made, or a move that
  // failed after the entry, leaves it skipped.
  Fate fate;
  // Where it was held (kHeld).
  std::string heldFile;
  // Its listing could not be written: the run must end.
  bool listingFailed = false;
};

// How ProcessUpload is asked: by the run cycle for a new upload, or by a
// release for one in the held folder.
struct UploadRequest {
  // The reason the upload was held for, which cannot hold it again.
  HoldReason setAside = HoldReason::kNone;
  // Whether to run its check: a time-limit hold is released unchecked.
  bool check = true;
  // The held upload's name in the held folder, when it is one: a hold
  // keeps it there and writes its record anew.
  std::string heldAs;
  // The run's index of the file base; none: one for this upload alone.
  DuplicateIndex* duplicates = nullptr;
  // The archive types (in capitals) whose batch the log has told this run
  // to have CR LF line ends, to be told once; none: told for this upload.
  std::set<std::string>* crLineEndsTold = nullptr;
};

// Takes the upload of `record` in `job` through its course: decides its
// fate from its destination and its check (DecideFate), and lists and
// moves it, holds it or leaves it, logging each step.
UploadOutcome ProcessUpload(Platform& platform, const WorkDir& workDir,
                            const JobInfo& job, const UploadRecord& record,
                            const CheckerConfig& config, Log& log,
                            const UploadRequest& request = {});

// The uploader's name as the job control file gives it, without its line
// end.
std::string UploaderName(const JobInfo& job);

}  // namespace kestron

#endif  // KESTRON_PROCESS_UPLOAD_H_

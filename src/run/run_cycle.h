// The checker's whole course of work, from start-up to the end of the run.
#ifndef KESTRON_RUN_RUN_CYCLE_H_
#define KESTRON_RUN_RUN_CYCLE_H_

#include <set>
#include <string>

#include "board/config_file.h"
#include "board/job_control.h"
#include "board/log.h"
#include "platform/platform.h"
#include "process/duplicates.h"
#include "run/shell.h"
#include "run/status_report.h"

namespace kestron {

// Exit statuses.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitNoConfig = 1;
inline constexpr int kExitNoWorkDir = 2;
inline constexpr int kExitListingFailed = 3;

inline constexpr int kPacingInterval = 5;  // every fifth upload of a job
inline constexpr int kPacingPauseMs = 5000;
inline constexpr int kListingFailurePauseMs = 8000;
inline constexpr int kFatalTextPauseMs = 5000;

inline constexpr char kWrongArgumentsText[] = "Wrong numbers of arguments";
inline constexpr char kNoConfigText[] = "Could not open KESTRON.CFG";
inline constexpr char kWorkDirTooLongText[] = "Work directory name too long";

// How the work on a job ended.
enum class JobEnd {
  kDone,           // every upload is done with: the job can be cleaned up
  kListingFailed,  // a listing could not be written
  kStopped,        // a stop was requested
};

// Works through the job's uploads in ascending order: record, check, entry,
// move. An upload whose destination is there already is skipped; one that
// its batch found infected is held (moved into the work directory's held
// folder, with no entry); the entry of one that cannot be moved is taken
// back. Notes each record read in
// job.recordsRead, and what became of each upload in `log`. A listing that
// cannot be written, or a stop requested before an upload or during its
// check (the upload is then left as not begun: no entry, no move), ends
// the work at once; the run must then end, leaving every handshake file
// in place. `status`, when given, shows the upload at hand; `duplicates`
// is the run's index of the file base (none: one for each upload), and
// `crLineEndsTold` the types whose batch the run has told to have CR LF
// line ends (none: told for each upload).
JobEnd ProcessJob(Platform& platform, const WorkDir& workDir, JobInfo& job,
                  const CheckerConfig& config, Log& log,
                  StatusReport* status = nullptr,
                  DuplicateIndex* duplicates = nullptr,
                  std::set<std::string>* crLineEndsTold = nullptr);

// Deletes the job's upload records that were read, last to first, then its
// job control file, each only while its name still holds the file that was
// read: a job that the board has taken back and handed over anew under the
// same names meanwhile is left for the next poll. Logs what it deleted.
void CleanUpJob(Platform& platform, const WorkDir& workDir, const JobInfo& job,
                Log& log);

// Start-up and the cycle of waiting and processing. Returns the exit status
// with which the program ends; the status window has then been destroyed.
// A stop ends the run with status 0, the wait marker gone. Before each job
// a kestron.cfg that changed since it was read is read again: its settings
// count from that job on, its fourteen lines from the next start; one that
// no longer opens ends the run with status 1, the job not begun.
int RunChecker(Platform& platform, Shell& shell);

}  // namespace kestron

#endif  // KESTRON_RUN_RUN_CYCLE_H_

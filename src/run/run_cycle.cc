#include "run/run_cycle.h"

#include "intake/upload_record.h"
#include "process/archive_check.h"
#include "process/listing_entry.h"

namespace kestron {

namespace {

// Whether anything is at the upload's destination, in any letter case.
bool DestinationTaken(Platform& platform, const UploadRecord& record) {
  return platform.StatFile(record.destinationPath).has_value();
}

// Moves the upload to its destination. A move that fails is tried again
// while the upload is at its source and its destination is free: another
// program may have the upload open for a moment.
bool MoveUpload(Platform& platform, const UploadRecord& record) {
  for (int attempt = 1;; ++attempt) {
    if (platform.RenameFile(record.sourcePath, record.destinationPath)) {
      return true;
    }
    if (attempt == kMoveAttempts || DestinationTaken(platform, record) ||
        !platform.StatFile(record.sourcePath)) {
      return false;
    }
    platform.Pause(kMoveRetryPauseMs);
  }
}

// Deletes `name` while it is still the file read as `asRead` (by its name
// alone when that file's identity could not be told). The board could
// still put another file there between the look and the deletion: no
// system deletes a file by its identity.
void RemoveAsRead(Platform& platform, const std::optional<std::string>& name,
                  const FileAsRead& asRead) {
  if (!name) return;
  if (asRead.identity && platform.IdentifyFile(*name) != asRead.identity) {
    return;
  }
  platform.RemoveFile(*name);
}

// Shows a start-up failure's text for 5 s, then destroys the window.
// Returns `status`, with which the program then ends.
int Fail(Platform& platform, Shell& shell, int x, int y,
         std::string_view text, int status) {
  shell.ShowFatalText(x, y, text);
  platform.Pause(kFatalTextPauseMs);
  shell.DestroyStatusWindow();
  return status;
}

}  // namespace

bool ProcessJob(Platform& platform, const WorkDir& workDir, JobInfo& job,
                const CheckerConfig& config) {
  for (int64_t n = job.firstUpload; n <= job.lastUpload; ++n) {
    int64_t position = n - job.firstUpload + 1;
    if (position % kPacingInterval == 0) platform.Pause(kPacingPauseMs);
    std::optional<FileAsRead> asRead;
    std::optional<UploadRecord> record =
        ReadUploadRecord(platform, workDir, job.node, static_cast<int32_t>(n),
                         config.swapDateOrder, &asRead);
    if (asRead) job.recordsRead[static_cast<int32_t>(n)] = *asRead;
    // An upload whose record never became readable stays where it is.
    if (!record) continue;
    // A destination that is there already is never replaced, so the upload
    // is neither checked nor listed. (An upload that is gone while its
    // destination exists was moved by a run that ended before it could
    // clean up the job: it has its entry.)
    if (DestinationTaken(platform, *record)) continue;
    bool typeKnown = RunArchiveCheck(platform, workDir, job.node, *record);
    ListingPlace place;
    if (!AppendListingEntry(platform, workDir, *record, job, typeKnown,
                            config, &place)) {
      return false;
    }
    // The listing describes only what reached the area.
    if (!MoveUpload(platform, *record)) {
      TakeBackListingEntry(platform, record->listingPath, place);
    }
  }
  return true;
}

void CleanUpJob(Platform& platform, const WorkDir& workDir,
                const JobInfo& job) {
  for (auto it = job.recordsRead.rbegin(); it != job.recordsRead.rend(); ++it) {
    RemoveAsRead(platform, workDir.UploadRecord(job.node, it->first),
                 it->second);
  }
  RemoveAsRead(platform, workDir.JobControlFile(job.node), job.controlFile);
}

int RunChecker(Platform& platform, Shell& shell) {
  CheckerConfig config;  // the message texts start at their defaults
  std::string parameter = shell.WorkDirParameter();
  if (parameter.empty()) {
    return Fail(platform, shell, 0, 0, kWrongArgumentsText, kExitNoWorkDir);
  }
  shell.MinimizeStatusWindow();
  std::optional<WorkDir> workDir = WorkDir::FromParameter(parameter);
  if (!workDir) {
    return Fail(platform, shell, 20, 20, kWorkDirTooLongText, kExitNoWorkDir);
  }
  std::unique_ptr<File> configFile = OpenConfigFile(platform, *workDir);
  if (!configFile) {
    return Fail(platform, shell, 20, 20, kNoConfigText, kExitNoConfig);
  }
  CreateWaitMarker(platform, *workDir);
  ReadConfigFile(*configFile, config);
  configFile.reset();
  // A node's names that could not be formed would leave its jobs unread or
  // never cleaned up: such a work directory is refused as a whole.
  if (!workDir->HoldsNodes(config.firstNode, config.lastNode)) {
    RemoveWaitMarker(platform, *workDir);
    return Fail(platform, shell, 20, 20, kWorkDirTooLongText, kExitNoWorkDir);
  }

  bool giveUp = false;
  while (std::optional<JobInfo> job = WaitForJob(
             platform, *workDir, config.firstNode, config.lastNode, giveUp)) {
    if (!ProcessJob(platform, *workDir, *job, config)) {
      platform.Pause(kListingFailurePauseMs);
      shell.DestroyStatusWindow();
      return kExitListingFailed;
    }
    CleanUpJob(platform, *workDir, *job);
  }
  shell.DestroyStatusWindow();
  return kExitNormal;
}

}  // namespace kestron

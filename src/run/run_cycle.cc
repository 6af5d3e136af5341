#include "run/run_cycle.h"

#include <cstdio>
#include <vector>

#include "common/version.h"
#include "intake/upload_record.h"
#include "process/archive_check.h"
#include "process/listing_entry.h"

namespace kestron {

namespace {

// Why an upload was skipped at its record, as the log says it.
const char* SkipText(RecordSkip skip) {
  switch (skip) {
    case RecordSkip::kNone:
      break;
    case RecordSkip::kMissing:
      return "record missing after its attempts";
    case RecordSkip::kIncomplete:
      return "record incomplete after its attempts";
    case RecordSkip::kPathTooLong:
      return "record names a path longer than 255 characters";
    case RecordSkip::kPathRefused:
      return "record names a path with a . or .. component";
    case RecordSkip::kStopped:
      break;
  }
  return "";
}

// What the entry's description came from, as the log says it.
std::string DescriptionText(const EntryReport& report) {
  switch (report.source) {
    case EntryReport::Source::kNone:
      break;
    case EntryReport::Source::kCorrupt:
      return "description: corrupt (corrupt.dat)";
    case EntryReport::Source::kRead:
      return "description: " + std::to_string(report.linesKept) +
             " lines kept of " + std::to_string(report.linesRead) + " read";
  }
  return "description: none";
}

// The check batch's end, then each line of its output (a control
// character shown as '?'), for the log.
std::vector<std::string> BatchLines(const ArchiveCheck& check) {
  if (!check.batchCalled) return {"check batch not run: its name is too long"};
  const BatchResult& batch = check.batch;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s",
                static_cast<double>(batch.milliseconds) / 1000);
  std::vector<std::string> lines;
  switch (batch.end) {
    case BatchResult::End::kNotStarted:
      return {"check batch not run: " + batch.reason};
    case BatchResult::End::kTimedOut:
      lines.push_back("check batch ended at its time limit of " +
                      std::to_string(kCheckBatchTimeoutMs / 1000) +
                      " s, with all it started");
      break;
    case BatchResult::End::kStopped:
      lines.push_back("check batch ended by the stop after " +
                      std::string(seconds) + ", with all it started");
      break;
    case BatchResult::End::kExited:
      lines.push_back(batch.status < 0
                          ? "check batch ended by a signal after " +
                                std::string(seconds)
                          : "check batch exited with status " +
                                std::to_string(batch.status) + " after " +
                                seconds);
      break;
  }
  std::string line;
  for (size_t i = 0; i <= batch.output.size(); ++i) {
    char c = i < batch.output.size() ? batch.output[i] : '\n';
    if (c == '\n') {
      if (i < batch.output.size() || !line.empty()) {
        lines.push_back("output: " + line);
      }
      line.clear();
    } else if (c != '\r') {
      line.push_back(static_cast<unsigned char>(c) < 0x20 && c != '\t' ? '?' : c);
    }
  }
  if (batch.outputCut) {
    lines.push_back("output: more than " + std::to_string(kBatchOutputBytes) +
                    " bytes; the rest was not kept");
  }
  return lines;
}

// The uploader's name as the job control file gives it, without its line
// end.
std::string UploaderName(const JobInfo& job) {
  std::string name = job.uploaderName;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
    name.pop_back();
  }
  return name;
}

// Whether anything is at the upload's destination, in any letter case.
bool DestinationTaken(Platform& platform, const UploadRecord& record) {
  return platform.StatFile(record.destinationPath).has_value();
}

// Moves the upload to its destination. A move that fails is tried again
// while the upload is at its source and its destination is free: another
// program may have the upload open for a moment. `reason` gets the
// system's reason of the last failure.
bool MoveUpload(Platform& platform, const UploadRecord& record,
                std::string& reason) {
  for (int attempt = 1;; ++attempt) {
    if (platform.RenameFile(record.sourcePath, record.destinationPath)) {
      return true;
    }
    reason = platform.LastErrorText();
    if (attempt == kMoveAttempts || DestinationTaken(platform, record) ||
        !platform.StatFile(record.sourcePath)) {
      return false;
    }
    platform.Pause(kMoveRetryPauseMs);
  }
}

// The last part of the board's name `path`: what follows its last
// backslash, slash or drive colon.
std::string LeafOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Moves an infected upload into the work directory's held folder, made
// when needed, under its own name or, when that is taken, the first free
// of "<name>.1", "<name>.2", and so on: nothing there is ever replaced.
// Gives the name it went to, or nothing with `reason` set.
std::optional<std::string> HoldUpload(Platform& platform,
                                      const WorkDir& workDir,
                                      const UploadRecord& record,
                                      std::string& reason) {
  std::optional<std::string> dir = workDir.HeldDir();
  if (!dir || !platform.MakeDirectory(*dir)) {
    reason = platform.LastErrorText();
    reason = "cannot make " + platform.DisplayName(dir.value_or("held\\")) +
             ": " + reason;
    return std::nullopt;
  }
  const std::string leaf = LeafOf(record.sourcePath);
  if (leaf.empty()) {
    reason = "its path names a folder, not a file";
    return std::nullopt;
  }
  for (int number = 0; number <= kMaxHeldNumber; ++number) {
    std::optional<std::string> name = workDir.HeldFile(
        number == 0 ? leaf : leaf + "." + std::to_string(number));
    if (!name) {
      reason = "its name in " + platform.DisplayName(*dir) +
               " would be longer than 255 characters";
      return std::nullopt;
    }
    if (platform.StatFile(*name)) continue;
    if (platform.RenameFile(record.sourcePath, *name)) return name;
    reason = platform.LastErrorText();
    // Another file took the name meanwhile: the next one is tried.
    if (!platform.StatFile(*name)) return std::nullopt;
  }
  reason = "every name up to " + leaf + "." + std::to_string(kMaxHeldNumber) +
           " in " + platform.DisplayName(*dir) + " is taken";
  return std::nullopt;
}

// Deletes `name` while it is still the file read as `asRead` (by its name
// alone when that file's identity could not be told). The board could
// still put another file there between the look and the deletion: no
// system deletes a file by its identity. Returns whether it was left
// alone.
bool RemoveAsRead(Platform& platform, const std::optional<std::string>& name,
                  const FileAsRead& asRead) {
  if (!name) return true;
  if (asRead.identity && platform.IdentifyFile(*name) != asRead.identity) {
    return true;
  }
  platform.RemoveFile(*name);
  return false;
}

// Shows a start-up failure's text for 5 s, then destroys the window.
// Returns `status`, with which the program then ends. `detail`, when not
// empty, goes into the log after the text.
int Fail(Platform& platform, Shell& shell, int x, int y,
         std::string_view text, int status, Log* log = nullptr,
         const std::string& detail = "") {
  if (log) {
    log->Write("Kestron " + std::string(kVersion) + " cannot start: " +
               std::string(text) + (detail.empty() ? "" : ": " + detail));
  }
  shell.ShowFatalText(x, y, text);
  platform.Pause(kFatalTextPauseMs);
  shell.DestroyStatusWindow();
  return status;
}

// Ends the run on a stop: the window goes, and the status is 0.
int Stop(Shell& shell, Log& log) {
  log.Write("stop requested: ending");
  shell.DestroyStatusWindow();
  return kExitNormal;
}

}  // namespace

JobEnd ProcessJob(Platform& platform, const WorkDir& workDir, JobInfo& job,
                  const CheckerConfig& config, Log& log) {
  for (int64_t n = job.firstUpload; n <= job.lastUpload; ++n) {
    int64_t position = n - job.firstUpload + 1;
    if (position % kPacingInterval == 0) platform.Pause(kPacingPauseMs);
    if (platform.StopRequested()) return JobEnd::kStopped;
    std::optional<FileAsRead> asRead;
    RecordSkip skip = RecordSkip::kNone;
    std::optional<UploadRecord> record =
        ReadUploadRecord(platform, workDir, job.node, static_cast<int32_t>(n),
                         config.swapDateOrder, &asRead, &skip);
    if (skip == RecordSkip::kStopped) return JobEnd::kStopped;
    if (asRead) job.recordsRead[static_cast<int32_t>(n)] = *asRead;
    // An upload whose record never became readable stays where it is.
    if (!record) {
      std::optional<std::string> name =
          workDir.UploadRecord(job.node, static_cast<int32_t>(n));
      log.Upload(job.node, name ? name->substr(workDir.text().size()) : "",
                 std::string("skipped: ") + SkipText(skip));
      continue;
    }
    auto note = [&](const std::string& text) {
      log.Upload(job.node, record->fileName, text);
    };
    // A destination that is there already is never replaced, so the upload
    // is neither checked nor listed. (An upload that is gone while its
    // destination exists was moved by a run that ended before it could
    // clean up the job: it has its entry.)
    if (DestinationTaken(platform, *record)) {
      const std::string destination =
          platform.DisplayName(record->destinationPath);
      note(platform.StatFile(record->sourcePath)
               ? "skipped: destination " + destination + " already there"
               : "skipped: already moved to " + destination);
      continue;
    }
    ArchiveCheck check = RunArchiveCheck(platform, workDir, job.node, *record);
    if (check.typeKnown) {
      std::vector<std::string> lines = BatchLines(check);
      note("type " + record->archiveType + ", known; " + lines[0]);
      for (size_t i = 1; i < lines.size(); ++i) note(lines[i]);
    } else {
      note("type " + record->archiveType +
           (IsValidArchiveType(record->archiveType)
                ? ", unknown: no marker"
                : ", unknown: not one to three letters or digits"));
    }
    // The stop ended the batch: the upload is left as if it had not been
    // begun, its record kept, and the next run checks it.
    if (check.batch.end == BatchResult::End::kStopped) {
      note("left for the next run: the stop came during its check");
      return JobEnd::kStopped;
    }
    // An upload whose own path kept its batch from running, or whose batch
    // ran out of time, was never checked (nor scanned): it stays where the
    // board put it, unlisted.
    if (check.typeKnown && (check.batch.refused ||
                            check.batch.end == BatchResult::End::kTimedOut)) {
      note("skipped: not checked; left at " +
           platform.DisplayName(record->sourcePath) + ", no entry");
      continue;
    }
    // An infected upload never reaches the file area, nor the listing.
    if (check.infection) {
      std::string reason;
      if (std::optional<std::string> held =
              HoldUpload(platform, workDir, *record, reason)) {
        note("held: infected (" + *check.infection + "); moved to " +
             platform.DisplayName(*held) + ", no entry");
      } else {
        note("skipped: infected (" + *check.infection + "), but not held (" +
             reason + "); left at " + platform.DisplayName(record->sourcePath) +
             ", no entry");
      }
      continue;
    }
    ListingPlace place;
    EntryReport entry;
    if (!AppendListingEntry(platform, workDir, *record, job, check.typeKnown,
                            config, &place, &entry)) {
      note("listing " + platform.DisplayName(record->listingPath) + " " +
           entry.failure);
      return JobEnd::kListingFailed;
    }
    // The listing describes only what reached the area. The entry and the
    // move are one event, one line.
    std::string listed = "entry in " +
                         platform.DisplayName(record->listingPath) + " (" +
                         DescriptionText(entry) + ")";
    std::string reason;
    if (MoveUpload(platform, *record, reason)) {
      note("moved to " + platform.DisplayName(record->destinationPath) +
           ", " + listed);
    } else {
      bool taken = TakeBackListingEntry(platform, record->listingPath, place);
      note("skipped: move to " + platform.DisplayName(record->destinationPath) +
           " failed (" + reason + "); " + listed +
           (taken ? " taken back"
                  : " left in place: the listing has changed since"));
    }
  }
  return JobEnd::kDone;
}

void CleanUpJob(Platform& platform, const WorkDir& workDir, const JobInfo& job,
                Log& log) {
  int kept = 0;
  for (auto it = job.recordsRead.rbegin(); it != job.recordsRead.rend(); ++it) {
    kept += RemoveAsRead(platform, workDir.UploadRecord(job.node, it->first),
                         it->second);
  }
  kept += RemoveAsRead(platform, workDir.JobControlFile(job.node),
                       job.controlFile);
  size_t records = job.recordsRead.size();
  std::string text = "job cleaned up: " + std::to_string(records) +
                     (records == 1 ? " upload record" : " upload records") +
                     " and the job control file";
  if (kept > 0) {
    text += " (" + std::to_string(kept) + " left: not the files read)";
  }
  log.Node(job.node, text + " deleted");
}

int RunChecker(Platform& platform, Shell& shell) {
  CheckerConfig config;  // the message texts start at their defaults
  std::string parameter = shell.WorkDirParameter();
  // Without a work directory there is no log to write to.
  if (parameter.empty()) {
    return Fail(platform, shell, 0, 0, kWrongArgumentsText, kExitNoWorkDir);
  }
  shell.MinimizeStatusWindow();
  std::optional<WorkDir> workDir = WorkDir::FromParameter(parameter);
  if (!workDir) {
    return Fail(platform, shell, 20, 20, kWorkDirTooLongText, kExitNoWorkDir);
  }
  Log log(platform, *workDir);
  // One checker a work directory: one that finds another running waits
  // for it to end, then runs as usual, so that a job handed over while
  // the other gave up is still taken.
  std::string lockName = workDir->LockFile().value_or("");
  LockAttempt lock = platform.LockFile(lockName, LockWait::kAsk);
  if (lock.busy) {
    log.Write("another checker runs on this work directory: waiting for it "
              "to end");
    lock = platform.LockFile(lockName, LockWait::kWait);
  }
  if (platform.StopRequested()) return Stop(shell, log);
  if (!lock.held) {
    const std::string reason = platform.LastErrorText();
    log.Write("cannot lock " + platform.DisplayName(lockName) + " (" + reason +
              "): running without the lock");
  }
  std::unique_ptr<File> configFile = OpenConfigFile(platform, *workDir);
  if (!configFile) {
    const std::string reason = platform.LastErrorText();
    return Fail(platform, shell, 20, 20, kNoConfigText, kExitNoConfig, &log,
                platform.DisplayName(workDir->ConfigFile().value_or("")) +
                    ": " + reason);
  }
  CreateWaitMarker(platform, *workDir);
  ReadConfigFile(*configFile, config);
  configFile.reset();
  const std::string nodes = "nodes " + std::to_string(config.firstNode) +
                            " to " + std::to_string(config.lastNode);
  // A node's names that could not be formed would leave its jobs unread or
  // never cleaned up: such a work directory is refused as a whole.
  if (!workDir->HoldsNodes(config.firstNode, config.lastNode)) {
    RemoveWaitMarker(platform, *workDir);
    return Fail(platform, shell, 20, 20, kWorkDirTooLongText, kExitNoWorkDir,
                &log, platform.DisplayName(workDir->text()) +
                          " leaves no room for the names of " + nodes);
  }
  log.Write("Kestron " + std::string(kVersion) + " started on work directory " +
            platform.DisplayName(workDir->text()) + ", " + nodes);
  if (platform.RunsAsSuperuser()) {
    log.Write("running as root: the check batches can change any file of "
              "this machine; run the checker as the board's own user");
  }

  bool giveUp = false;
  while (std::optional<JobInfo> job = WaitForJob(
             platform, *workDir, config.firstNode, config.lastNode, giveUp)) {
    log.Node(job->node, "job taken: uploader " + UploaderName(*job) +
                            ", uploads " + std::to_string(job->firstUpload) +
                            " to " + std::to_string(job->lastUpload));
    JobEnd end = ProcessJob(platform, *workDir, *job, config, log);
    if (end == JobEnd::kListingFailed) {
      RemoveWaitMarker(platform, *workDir);
      log.Write("ending with status 3: a listing cannot be written; the "
                "job's files stay for the next run");
      platform.Pause(kListingFailurePauseMs);
      shell.DestroyStatusWindow();
      return kExitListingFailed;
    }
    if (end == JobEnd::kStopped) {
      // Every upload listed so far is moved; the job's files stay, and the
      // next run skips those uploads as moved and checks the others.
      RemoveWaitMarker(platform, *workDir);
      log.Node(job->node, "job left for the next run");
      return Stop(shell, log);
    }
    CleanUpJob(platform, *workDir, *job, log);
  }
  if (!giveUp) return Stop(shell, log);  // the stop ended the wait
  log.Write("no job came for 50 seconds: ending");
  shell.DestroyStatusWindow();
  return kExitNormal;
}

}  // namespace kestron

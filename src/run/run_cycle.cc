#include "run/run_cycle.h"

#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "board/node_dir.h"
#include "board/upload_record.h"
#include "common/version.h"
#include "intake/job_polling.h"
#include "process/move_note.h"
#include "process/upload.h"
#include "run/status_report.h"

namespace kestron {

namespace {

// Why an upload was skipped at its record, as the log says it.
std::string SkipText(RecordSkip skip) {
  switch (skip) {
    case RecordSkip::kNone:
      break;
    case RecordSkip::kMissing:
      return "record missing after its attempts";
    case RecordSkip::kIncomplete:
      return "record incomplete after its attempts";
    case RecordSkip::kPathTooLong:
      return "record names a path longer than " +
             std::to_string(kMaxPathToken) + " characters";
    case RecordSkip::kPathRefused:
      return "record names a path with a . or .. component";
    case RecordSkip::kStopped:
      break;
  }
  return "";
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
// empty, goes into the log after the text and is shown under it.
int Fail(Platform& platform, Shell& shell, int x, int y,
         std::string_view text, int status, Log* log = nullptr,
         const std::string& detail = "") {
  if (log) {
    log->Write("Kestron " + std::string(kVersion) + " cannot start: " +
               std::string(text) + (detail.empty() ? "" : ": " + detail));
  }
  shell.ShowFatalText(x, y, text);
  if (!detail.empty()) shell.ShowFatalReason(detail);
  platform.Pause(kFatalTextPauseMs);
  shell.DestroyStatusWindow();
  return status;
}

// Logs what reading the settings lines found worth saying.
void LogSettingMessages(Log& log, const std::vector<SettingMessage>& messages) {
  for (const SettingMessage& message : messages) {
    log.Write("kestron.cfg line " + std::to_string(message.line) + ": " +
              message.text);
  }
}

// The batches learn the scan setting from their environment.
void TellBatchesTheScan(Platform& platform, Log& log, ScanSetting setting) {
  const char* scan = ScanSettingName(setting);
  if (!platform.SetEnvironment(kScanVariable, scan)) {
    log.Write(std::string("cannot set ") + kScanVariable + "=" + scan +
              " for the check batches");
  }
}

// kestron.cfg as a running checker follows it. Before each job the
// platform is asked for the file's identity (its length and time among
// it); only when that is not the one it had when it was last read is the
// file read again, and twice: a text that two reads give alike is taken,
// so that a file that the sysop's editor is still writing is not. Its
// settings then count at once; its fourteen lines only from the next
// start.
class ConfigWatch {
 public:
  // `read` is the configuration the run started with, read from the file
  // that had `identity` (nothing: not told) just before.
  ConfigWatch(Platform& platform, const WorkDir& workDir,
              const CheckerConfig& read, std::optional<FileIdentity> identity)
      : platform_(platform), workDir_(workDir), lastRead_(read),
        identity_(identity) {}

  // What a look found.
  struct Look {
    // The file cannot be opened (or its name not formed), and why, as
    // start-up tells it: "<name>: <the system's reason>".
    bool unreadable = false;
    std::string reason;
    // The settings that took a new value.
    std::vector<SettingChange> changes;
  };

  // Looks at the file before a job. A text read alike twice that changed
  // the settings gives them to `config`, and each change is logged, as is
  // a change of the fourteen lines (which `config` keeps as they were) and
  // what its settings lines give to say when that changed. Two reads that
  // differ or fail leave `config` as it is, and the next look reads again.
  Look BeforeJob(CheckerConfig& config, Log& log) {
    Look look;
    std::optional<FileIdentity> now = platform_.IdentifyFile(
        ConfigFile(workDir_).value_or(""));
    if (now && now == identity_) return look;
    std::optional<std::string> texts[2];
    for (std::optional<std::string>& text : texts) {
      std::unique_ptr<File> file = OpenConfigFile(platform_, workDir_);
      if (!file) {
        const std::string reason = platform_.LastErrorText();
        look.unreadable = true;
        look.reason =
            platform_.DisplayName(ConfigFile(workDir_).value_or("")) + ": " +
            reason;
        return look;
      }
      text = ReadWhole(*file);
      file->Close();
    }
    const char* again = ": the settings in force stay, and it is read again "
                        "before the next job";
    if (!texts[0] || !texts[1]) {
      log.Write(std::string("kestron.cfg changed but could not be read whole "
                            "(a read failed, or it is longer than ") +
                std::to_string(kMaxConfigRereadBytes) + " bytes)" + again);
      return look;
    }
    if (*texts[0] != *texts[1]) {
      log.Write(std::string("kestron.cfg changed while it was read (still "
                            "being saved)") + again);
      return look;
    }
    identity_ = now;
    CheckerConfig read;
    ReadConfigText(std::move(*texts[0]), read);
    if (!SameFixedLines(read, lastRead_)) {
      log.Write("kestron.cfg lines 1 to 14 changed: they take effect at the "
                "next start");
    }
    look.changes = SettingChanges(config.settings, read.settings);
    for (const SettingChange& change : look.changes) {
      log.Write("kestron.cfg setting changed: " + change.text);
    }
    if (read.settingMessages != lastRead_.settingMessages) {
      LogSettingMessages(log, read.settingMessages);
    }
    config.settings = read.settings;
    config.settingMessages = read.settingMessages;
    config.settingLines = read.settingLines;
    lastRead_ = std::move(read);
    return look;
  }

 private:
  // The whole text of `file`; nothing when a read failed or the file holds
  // more than kMaxConfigRereadBytes.
  static std::optional<std::string> ReadWhole(File& file) {
    std::optional<std::string> text = ReadUpTo(file, kMaxConfigRereadBytes + 1);
    if (text && static_cast<int64_t>(text->size()) > kMaxConfigRereadBytes) {
      return std::nullopt;
    }
    return text;
  }

  Platform& platform_;
  const WorkDir& workDir_;
  CheckerConfig lastRead_;
  std::optional<FileIdentity> identity_;
};

// Ends the run on a stop: the window goes, and the status is 0.
int Stop(Shell& shell, Log& log) {
  log.Write("stop requested: ending");
  shell.DestroyStatusWindow();
  return kExitNormal;
}

}  // namespace

JobEnd ProcessJob(Platform& platform, const WorkDir& workDir, JobInfo& job,
                  const CheckerConfig& config, Log& log, StatusReport* status,
                  DuplicateIndex* duplicates,
                  std::set<std::string>* crLineEndsTold) {
  const std::string range = " of " + std::to_string(job.firstUpload) + " to " +
                            std::to_string(job.lastUpload);
  for (int64_t n = job.firstUpload; n <= job.lastUpload; ++n) {
    const std::string atHand = "upload " + std::to_string(n) + range;
    if (status) status->SetUpload(atHand);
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
          UploadRecordFile(workDir, job.node, static_cast<int32_t>(n));
      log.Upload(job.node, name ? name->substr(workDir.text().size()) : "",
                 "skipped: " + SkipText(skip));
      continue;
    }
    if (status) status->SetUpload(atHand + ": " + record->fileName);
    UploadRequest request;
    request.duplicates = duplicates;
    request.crLineEndsTold = crLineEndsTold;
    UploadOutcome outcome =
        ProcessUpload(platform, workDir, job, *record, config, log, request);
    if (outcome.fate.kind == Fate::Kind::kLeft) return JobEnd::kStopped;
    if (outcome.listingFailed) return JobEnd::kListingFailed;
  }
  return JobEnd::kDone;
}

void CleanUpJob(Platform& platform, const WorkDir& workDir, const JobInfo& job,
                Log& log) {
  int kept = 0;
  for (auto it = job.recordsRead.rbegin(); it != job.recordsRead.rend(); ++it) {
    kept += RemoveAsRead(platform, UploadRecordFile(workDir, job.node, it->first),
                         it->second);
  }
  kept += RemoveAsRead(platform, JobControlFile(workDir, job.node),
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
  StatusReport status(shell);
  Log log(platform, *workDir);
  log.EchoTo([&status](std::string_view line) { status.AddLogLine(line); });
  // One checker a work directory: one that finds another running waits
  // for it to end, then runs as usual, so that a job handed over while
  // the other gave up is still taken.
  std::string lockName = LockFile(*workDir).value_or("");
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
                platform.DisplayName(ConfigFile(*workDir).value_or("")) +
                    ": " + reason);
  }
  CreateWaitMarker(platform, *workDir);
  // What the file was as it was read: a change is looked for before each
  // job.
  std::optional<FileIdentity> configIdentity = configFile->Identity();
  ReadConfigFile(*configFile, config);
  configFile.reset();
  const std::string nodes = "nodes " + std::to_string(config.firstNode) +
                            " to " + std::to_string(config.lastNode);
  // A node's names that could not be formed would leave its jobs unread or
  // never cleaned up, and a batch's call on an upload's copy that the
  // platform could not hand on would leave the upload unchecked: such a
  // work directory is refused as a whole.
  if (!workDir->HoldsNodes(config.firstNode, config.lastNode,
                           platform.CheckBatchLineLimit())) {
    RemoveWaitMarker(platform, *workDir);
    return Fail(platform, shell, 20, 20, kWorkDirTooLongText, kExitNoWorkDir,
                &log, platform.DisplayName(workDir->text()) +
                          " leaves no room for the names of " + nodes);
  }
  const std::string shownWorkDir = platform.DisplayName(workDir->text());
  status.SetWorkDir(shownWorkDir);
  status.SetNodes(nodes);
  log.Write("Kestron " + std::string(kVersion) + " started on work directory " +
            shownWorkDir + ", " + nodes);
  LogSettingMessages(log, config.settingMessages);
  // A copy that a kill left in the middle of a move to another disk goes;
  // without the lock another checker's move may be copying still.
  if (lock.held) {
    if (std::optional<std::string> copy = RemoveMoveLeftover(platform, *workDir)) {
      log.Write("deleted " + platform.DisplayName(*copy) +
                ", the copy of a move to another disk that the last run left "
                "unfinished");
    }
  }
  TellBatchesTheScan(platform, log, config.settings.scan);
  if (platform.RunsAsSuperuser()) {
    log.Write("running as root: the check batches can change any file of "
              "this machine; run the checker as the board's own user");
  }

  ConfigWatch configWatch(platform, *workDir, config, configIdentity);
  // The file base is read once a run, and again where it changed; changed
  // duplicate settings make a new index.
  std::optional<DuplicateIndex> duplicates;
  duplicates.emplace(platform, config.settings);
  // A batch with CR LF line ends is told of once a run.
  std::set<std::string> crLineEndsTold;
  // Each upload's check clears its node work directory by name; a copy of
  // an upload of another type that a kill of the last run left there is
  // found by reading the directory, once a run, before its first job.
  // Without the lock another checker may be checking on such a copy.
  std::set<int32_t> swept;
  bool giveUp = false;
  while (std::optional<JobInfo> job = WaitForJob(
             platform, *workDir, config.firstNode, config.lastNode, giveUp)) {
    const std::string taken = "uploader " + UploaderName(*job) + ", uploads " +
                              std::to_string(job->firstUpload) + " to " +
                              std::to_string(job->lastUpload);
    status.SetJob("node " + std::to_string(job->node) + ": " + taken);
    log.Node(job->node, "job taken: " + taken);
    ConfigWatch::Look look = configWatch.BeforeJob(config, log);
    if (look.unreadable) {
      // The job is not begun: the next start takes it whole.
      RemoveWaitMarker(platform, *workDir);
      log.Write("ending with status 1: the configuration cannot be read (" +
                look.reason + "); the job's files stay for the next run");
      return Fail(platform, shell, 20, 20, kNoConfigText, kExitNoConfig,
                  nullptr, look.reason);
    }
    bool duplicatesChanged = false;
    for (const SettingChange& change : look.changes) {
      std::string_view name = change.rule->name;
      if (name == "scan") {
        TellBatchesTheScan(platform, log, config.settings.scan);
      }
      duplicatesChanged = duplicatesChanged || name.starts_with("duplicate-");
    }
    if (duplicatesChanged) duplicates.emplace(platform, config.settings);
    if (lock.held && swept.insert(job->node).second) {
      SweepNodeDir(platform, *workDir, job->node);
    }
    JobEnd end = ProcessJob(platform, *workDir, *job, config, log, &status,
                            &*duplicates, &crLineEndsTold);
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
    status.SetUpload("");
    status.SetJob("");
  }
  if (!giveUp) return Stop(shell, log);  // the stop ended the wait
  log.Write("no job came for " + std::to_string(kGiveUpSeconds) +
            " seconds: ending");
  shell.DestroyStatusWindow();
  return kExitNormal;
}

}  // namespace kestron

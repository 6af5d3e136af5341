#include "process/upload.h"

#include <cstdio>
#include <vector>

#include "board/listing_entry.h"
#include "common/ascii.h"
#include "process/archive_check.h"
#include "process/held_folder.h"
#include "process/move_note.h"

namespace kestron {

namespace {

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

// Each line of the batch's output, without its line end (LF, or CR LF);
// every other byte is kept (the log shows control characters safely).
std::vector<std::string> OutputLines(const BatchResult& batch) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i <= batch.output.size(); ++i) {
    char c = i < batch.output.size() ? batch.output[i] : '\n';
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (i < batch.output.size() || !line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return lines;
}

// The check batch's end, then each line of its output, for the log.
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
  for (const std::string& line : OutputLines(batch)) {
    lines.push_back("output: " + line);
  }
  if (batch.outputCut) {
    lines.push_back("output: more than " + std::to_string(kBatchOutputBytes) +
                    " bytes; the rest was not kept");
  }
  return lines;
}

// Whether `now` is the regular file `before` was (or nothing is there,
// as before).
bool SameFile(const std::optional<EntryStatus>& now,
              const std::optional<EntryStatus>& before) {
  if (!now || !before) return !now && !before;
  return now->kind == before->kind && now->identity == before->identity;
}

// Whether anything is at the upload's destination, in any letter case.
bool DestinationTaken(Platform& platform, const UploadRecord& record) {
  return platform.StatFile(record.destinationPath).has_value();
}

// Moves the upload to its destination, a copy to another disk noted in the
// move note. A move that fails is tried again while the upload is at its
// source and its destination is free: another program may have the upload
// open for a moment. `reason` gets the system's reason of the last failure.
bool MoveUpload(Platform& platform, const WorkDir& workDir,
                const UploadRecord& record, std::string& reason) {
  for (int attempt = 1;; ++attempt) {
    if (MoveNoted(platform, workDir, record.sourcePath,
                  record.destinationPath)) {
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

// The record of a hold for `fate`, but for the name and time it is held
// under.
HoldRecord WhyHeld(const JobInfo& job, const UploadRecord& record,
                   const Fate& fate, const ArchiveCheck* check) {
  HoldRecord why;
  why.node = job.node;
  why.uploader = UploaderName(job);
  why.uploadedAs = record.sourcePath;
  why.size = record.size;
  why.reason = fate.hold;
  why.reasonText = fate.reason;
  why.destination = record.destinationPath;
  why.listing = record.listingPath;
  why.fileName = record.fileName;
  why.date = record.dateField.substr(0, record.dateField.find('\0'));
  why.type = record.archiveType;
  why.uploaderRecordNo = record.uploaderRecordNo;
  if (check && check->batchCalled) {
    std::vector<std::string> output = OutputLines(check->batch);
    size_t from = output.size() > kHoldRecordOutputLines
                      ? output.size() - kHoldRecordOutputLines
                      : 0;
    why.output.assign(output.begin() + static_cast<std::ptrdiff_t>(from),
                      output.end());
    why.batch = BatchLines(*check)[0];
  }
  return why;
}

}  // namespace

std::string UploaderName(const JobInfo& job) {
  std::string name = job.uploaderName;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
    name.pop_back();
  }
  return name;
}

UploadOutcome ProcessUpload(Platform& platform, const WorkDir& workDir,
                            const JobInfo& job, const UploadRecord& record,
                            const CheckerConfig& config, Log& log,
                            const UploadRequest& request) {
  auto note = [&](const std::string& text) {
    log.Upload(job.node, record.fileName, text);
  };
  UploadOutcome outcome;
  UploadFacts facts;
  facts.destinationTaken = DestinationTaken(platform, record);
  facts.destination = platform.DisplayName(record.destinationPath);
  facts.type = record.archiveType;
  facts.setAside = request.setAside;
  if (record.source) facts.sourceKind = record.source->kind;

  // A duplicate is held unchecked.
  if (!facts.destinationTaken && facts.sourceKind == FileKind::kFile &&
      request.setAside != HoldReason::kDuplicate) {
    std::optional<DuplicateIndex> own;
    DuplicateIndex* index = request.duplicates;
    if (!index) index = &own.emplace(platform, config.settings);
    DuplicateVerdict verdict = index->Check(
        {record.sourcePath, record.fileName, record.destinationPath});
    for (const std::string& problem : verdict.problems) note(problem);
    facts.duplicate = verdict.reason;
  }
  // A destination that is there already is never replaced, so the upload
  // is not checked; nor is anything but a plain file.
  ArchiveCheck check;
  bool checked = false;
  if (!facts.destinationTaken && !facts.duplicate &&
      facts.sourceKind == FileKind::kFile && request.check) {
    check = RunArchiveCheck(platform, workDir, job.node, record);
    checked = true;
    facts.check = &check;
    if (check.typeKnown) {
      std::vector<std::string> lines = BatchLines(check);
      if (check.checkedCopy) {
        lines.insert(lines.begin(), "checked on a copy as " +
                                        *check.checkedCopy + ": " +
                                        check.refusedPath);
      }
      note("type " + record.archiveType + ", known; " + lines[0]);
      for (size_t i = 1; i < lines.size(); ++i) note(lines[i]);
      if (check.crSpelled &&
          (!request.crLineEndsTold ||
           request.crLineEndsTold->insert(AsciiUpperCopy(record.archiveType))
               .second)) {
        note(record.archiveType +
             ".bat has CR LF line ends: under sh the files it left have a "
             "CR at their names' end, read as the files named without it");
      }
    } else {
      note("type " + record.archiveType +
           (IsValidArchiveType(record.archiveType)
                ? ", unknown: no marker"
                : ", unknown: not one to three letters or digits"));
    }
  }
  // Listed without a check, it must not take what another's check left.
  if (!checked) ClearNodeDir(platform, workDir, job.node, record.archiveType);
  // The upload is looked at again after its check: only the file that was
  // checked is listed and moved.
  std::optional<EntryStatus> source = platform.StatEntry(record.sourcePath);
  facts.sourceThere = source.has_value();
  facts.changed = !SameFile(source, record.source);
  Fate fate = DecideFate(facts, config.settings);
  outcome.fate = fate;

  switch (fate.kind) {
    case Fate::Kind::kLeft:
      // The upload is left as if it had not been begun, its record kept,
      // and the next run checks it.
      note("left for the next run: " + fate.reason);
      return outcome;
    case Fate::Kind::kSkipped:
      note("skipped: " + fate.reason);
      return outcome;
    case Fate::Kind::kHeld: {
      HoldRecord why = WhyHeld(job, record, fate, checked ? &check : nullptr);
      HoldResult held =
          request.heldAs.empty()
              ? HoldUpload(platform, workDir, record, why)
              : HoldAgain(platform, workDir, request.heldAs, why);
      if (held.held) {
        outcome.heldFile = *held.held;
        note("held: " + fate.reason + "; moved to " +
             platform.DisplayName(*held.held) + ", no entry");
      } else {
        outcome.fate.kind = Fate::Kind::kSkipped;
        outcome.fate.reason = fate.reason + ", but not held (" +
                              held.failure + "); left at " +
                              platform.DisplayName(record.sourcePath) +
                              ", no entry";
        note("skipped: " + outcome.fate.reason);
      }
      return outcome;
    }
    case Fate::Kind::kListed:
    case Fate::Kind::kListedDamaged:
      break;
  }

  ListingPlace place;
  EntryReport entry;
  if (!AppendListingEntry(platform, workDir, record, job,
                          !checked || check.typeKnown, config, &place,
                          &entry)) {
    note("listing " + platform.DisplayName(record.listingPath) + " " +
         entry.failure);
    outcome.listingFailed = true;
    return outcome;
  }
  // The listing describes only what reached the area. The entry and the
  // move are one event, one line, which says so when the upload was not
  // scanned. (That it was not checked the lines of its check have told.)
  std::string listed = "entry in " +
                       platform.DisplayName(record.listingPath) + " (" +
                       DescriptionText(entry) + ")";
  std::string reason;
  if (MoveUpload(platform, workDir, record, reason)) {
    note("moved to " + platform.DisplayName(record.destinationPath) + ", " +
         listed + (fate.unscanned.empty() ? "" : "; " + fate.unscanned));
    return outcome;
  }
  bool taken = TakeBackListingEntry(platform, record.listingPath, place);
  outcome.fate.kind = Fate::Kind::kSkipped;
  outcome.fate.reason =
      "move to " + platform.DisplayName(record.destinationPath) + " failed (" +
      reason + "); " +
      listed +
      (taken ? " taken back" : " left in place: the listing has changed since");
  note("skipped: " + outcome.fate.reason);
  return outcome;
}

}  // namespace kestron

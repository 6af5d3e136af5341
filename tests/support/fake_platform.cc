/*
 * Wraps the host platform so that a test can fail a chosen operation, steer time and read back
 * what was done. Fallible calls go through Fails, whose one counter also covers the files that
 * OpenFile hands out, so a fault is addressed by its place in a single sequence. Pause moves the
 * virtual clock and runs the scheduled actions it reaches. Once RequestStop has set its flag,
 * pauses take no time, lock waits fail and batches that run end as stopped. Opened files and held
 * locks keep references into the platform, so it must outlive them.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <sstream>

namespace kestron {

namespace {

const char* ModeLetter(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return "r";
    case OpenMode::kReadRegular:
      return "R";
    case OpenMode::kAppend:
      return "a";
    case OpenMode::kWrite:
      return "w";
  }
  return "?";
}

// A file of the host platform whose every operation can be made to fail.
class FaultyFile : public File {
 public:
  FaultyFile(FakePlatform& platform, std::unique_ptr<File> file,
             bool writesPart)
      : platform_(platform), file_(std::move(file)), writes_part_(writesPart) {}
  int64_t Read(char* buffer, size_t size) override {
    return platform_.Fails("read") ? -1 : file_->Read(buffer, size);
  }
  bool Write(const char* data, size_t size) override {
    if (writes_part_) {
      // Cleared at once, so only the first write through this file object is cut: 5 bytes put down
      // 2 and report failure. This write returns before Fails and so does not advance
      // `operations`.
      writes_part_ = false;
      platform_.log.push_back("fault partial write");
      file_->Write(data, size / 2);
      return false;
    }
    // Fails stands first in the condition, so an injected fault keeps the call from reaching the
    // host file. Seek, Truncate and Sync rely on the same order.
    return !platform_.Fails("write") && file_->Write(data, size);
  }
  bool Seek(int64_t offset) override {
    return !platform_.Fails("seek") && file_->Seek(offset);
  }
  int64_t Length() override {
    return platform_.Fails("length") ? -1 : file_->Length();
  }
  bool Truncate(int64_t length) override {
    return !platform_.Fails("truncate") && file_->Truncate(length);
  }
  bool Sync() override { return !platform_.Fails("sync") && file_->Sync(); }
  std::optional<FileIdentity> Identity() override {
    if (platform_.Fails("identity")) return std::nullopt;
    return file_->Identity();
  }
  bool Close() override {
    // A second close fails without being counted or reaching the host file again.
    if (closed_) return false;
    closed_ = true;
    // Here the fault only changes the answer: the host file is closed either way, so no handle
    // stays open after a failed close.
    bool failed = platform_.Fails("close");
    return file_->Close() && !failed;
  }

 private:
  FakePlatform& platform_;
  std::unique_ptr<File> file_;
  bool writes_part_;
  bool closed_ = false;
};

}  // namespace

bool FakePlatform::Fails(const char* what) {
  // Only the exact number matches. With `failAt` 3 the third operation fails and the fourth goes
  // through again, so a retry can succeed. The count starts at 1, which is why 0 fails nothing.
  if (++operations != failAt) return false;
  log.push_back(std::string("fault ") + what);
  return true;
}

FakePlatform::FakePlatform() : PlatformWrapper(CreateHostPlatform()) {}

std::vector<std::string> FakePlatform::Log(const std::string& kinds) const {
  std::vector<std::string> wanted;
  std::istringstream words(kinds);
  for (std::string word; words >> word;) wanted.push_back(word);
  std::vector<std::string> out;
  for (const std::string& entry : log) {
    // An entry without details, such as "stop", has no space; find then gives npos and the whole
    // entry is the kind. Kinds are compared whole, so "batch" does not bring in "batchend".
    std::string kind = entry.substr(0, entry.find(' '));
    for (const std::string& w : wanted) {
      if (kind == w) out.push_back(entry);
    }
  }
  return out;
}

void FakePlatform::At(int64_t atMs, std::function<void()> action) {
  // Actions for the same time run in the order they were added, as a multimap keeps equal keys in
  // that order. One set for a time already past runs in the next pause.
  scheduled_.emplace(atMs, std::move(action));
}

std::unique_ptr<File> FakePlatform::OpenFile(const std::string& name,
                                             OpenMode mode) {
  // The hook runs before this open is counted or logged, so whatever it does through this platform
  // comes earlier in both sequences.
  if (beforeOpen) beforeOpen(name, mode);
  bool injected = Fails("open");
  std::unique_ptr<File> file =
      injected ? nullptr : PlatformWrapper::OpenFile(name, mode);
  // Only a failure updates the flag. A later success leaves it alone, so LastErrorText goes on
  // describing the most recent failure among the calls that set it.
  if (!file) injected_ = injected;
  log.push_back(std::string("open ") + ModeLetter(mode) + " " + name +
                (file ? " ok" : " fail"));
  if (!file) return nullptr;
  // The partial write belongs to the file object, so opening the same name again arms it anew.
  return std::make_unique<FaultyFile>(*this, std::move(file),
                                      name == partialWriteName);
}

bool FakePlatform::RemoveFile(const std::string& name) {
  log.push_back("delete " + name);
  // The entry is logged before the attempt, so a failed delete shows as "delete" followed by
  // "fault delete". `injected_` is not touched, so LastErrorText does not reflect this failure.
  return !Fails("delete") && PlatformWrapper::RemoveFile(name);
}

std::optional<FileIdentity> FakePlatform::IdentifyFile(const std::string& name) {
  log.push_back("identify " + name);
  if (Fails("identify")) return std::nullopt;
  return PlatformWrapper::IdentifyFile(name);
}

std::optional<EntryStatus> FakePlatform::StatEntry(const std::string& name) {
  log.push_back("entry " + name);
  if (Fails("entry")) return std::nullopt;
  return PlatformWrapper::StatEntry(name);
}

bool FakePlatform::RenameFile(const std::string& from, const std::string& to) {
  log.push_back("move " + from + " -> " + to);
  bool injected = Fails("move");
  bool moved = !injected && PlatformWrapper::RenameFile(from, to);
  if (!moved) injected_ = injected;
  return moved;
}

bool FakePlatform::RenameFileNoting(const std::string& from,
                                    const std::string& to,
                                    const CopyNotice&) {
  // The notice is dropped, and the whole call counts as one "move".
  return RenameFile(from, to);
}

bool FakePlatform::CopyToNewFile(const std::string& from,
                                 const std::string& to) {
  log.push_back("copy " + from + " -> " + to);
  bool injected = Fails("copy");
  bool copied = !injected && PlatformWrapper::CopyToNewFile(from, to);
  if (!copied) injected_ = injected;
  return copied;
}

namespace {

// A held lock that records its going.
class RecordedLock : public HeldLock {
 public:
  RecordedLock(std::vector<std::string>& log, std::string name,
               std::unique_ptr<HeldLock> held)
      : log_(log), name_(std::move(name)), held_(std::move(held)) {}
  ~RecordedLock() override {
    // The host lock goes first, so an "unlock" entry means it has already been released. Left to
    // the member's own destruction, it would go only after the entry was written.
    held_.reset();
    log_.push_back("unlock " + name_);
  }

 private:
  std::vector<std::string>& log_;
  std::string name_;
  std::unique_ptr<HeldLock> held_;
};

}  // namespace

LockAttempt FakePlatform::LockFile(const std::string& name, LockWait wait) {
  bool asking = wait == LockWait::kAsk;
  LockAttempt attempt;
  // Each attempt is counted, whatever the outcome, so the lock settings below do not shift the
  // numbering that `failAt` uses.
  bool injected = Fails("lock");
  if (injected) {
    injected_ = true;
  } else if (asking && locksHeldElsewhere) {
    // The host is not asked here. A following wait skips this branch and takes the real lock.
    attempt.busy = true;
  } else if (!asking && stopRequested_) {
    // The wait ends with the stop.
  } else {
    attempt = PlatformWrapper::LockFile(name, wait);
    // Also reached when the host finds the lock busy: the reason is then the host's, not a
    // fault's.
    if (!attempt.held) injected_ = false;
  }
  log.push_back("lock " + name + (asking ? " ask " : " wait ") +
                (attempt.held ? "held" : attempt.busy ? "busy" : "fail"));
  if (attempt.held) {
    // Wrapped after the attempt is logged, so "lock" comes before its "unlock" even if the caller
    // drops the lock at once.
    attempt.held =
        std::make_unique<RecordedLock>(log, name, std::move(attempt.held));
  }
  return attempt;
}

std::string FakePlatform::LastErrorText() {
  log.push_back("lasterror");
  return injected_ ? "Injected fault" : PlatformWrapper::LastErrorText();
}

std::optional<FileStatus> FakePlatform::StatFile(const std::string& name) {
  log.push_back("stat " + name);
  if (Fails("stat")) return std::nullopt;
  return PlatformWrapper::StatFile(name);
}

std::optional<std::vector<std::string>> FakePlatform::ListDirectory(
    const std::string& name) {
  log.push_back("list " + name);
  if (Fails("list")) return std::nullopt;
  return PlatformWrapper::ListDirectory(name);
}

std::optional<FileIdentity> FakePlatform::DirectoryStamp(
    const std::string& name) {
  log.push_back("dirstamp " + name);
  if (Fails("dirstamp")) return std::nullopt;
  return PlatformWrapper::DirectoryStamp(name);
}

bool FakePlatform::MakeDirectory(const std::string& name) {
  log.push_back("mkdir " + name);
  bool injected = Fails("mkdir");
  bool made = !injected && PlatformWrapper::MakeDirectory(name);
  if (!made) injected_ = injected;
  return made;
}

bool FakePlatform::CanCreateIn(const std::string& dir) {
  log.push_back("cancreate " + dir);
  return !Fails("cancreate") && PlatformWrapper::CanCreateIn(dir);
}

bool FakePlatform::AcceptsPath(const std::string& name) {
  // This question does not go through Fails, so asking it never moves the place of a fault.
  bool accepted = (refusedPath.empty() || name != refusedPath) &&
                  PlatformWrapper::AcceptsPath(name);
  log.push_back("accepts " + name + (accepted ? " yes" : " no"));
  return accepted;
}

std::string FakePlatform::DisplayName(const std::string& name) {
  log.push_back("display " + name);
  return PlatformWrapper::DisplayName(name);
}

void FakePlatform::Pause(int milliseconds) {
  log.push_back("pause " + std::to_string(milliseconds));
  // After a stop the pause is still logged, but the clock stands still and the remaining actions
  // do not run.
  if (stopRequested_) return;
  int64_t start = now;
  // The clock is set to the end of the pause before any action runs. From 0, a pause of 100 lets
  // an action set for 30 see `now` as 100; if that action requests a stop, the clock goes back to
  // 30.
  now += milliseconds;
  // The earliest entry is looked up afresh each round, so an action that schedules another within
  // this pause has it run in the same pause.
  while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
    int64_t at = scheduled_.begin()->first;
    auto action = std::move(scheduled_.begin()->second);
    // Removed before it runs, so an action that itself calls At or Pause finds a consistent
    // schedule and is not run twice.
    scheduled_.erase(scheduled_.begin());
    action();
    if (stopRequested_) {
      // The pause ended as the stop came.
      now = std::max(start, at);
      return;
    }
  }
}

void FakePlatform::RequestStop() {
  log.push_back("stop");
  stopRequested_ = true;
}

void FakePlatform::WriteLog(const std::string&, const std::string&,
                            std::string_view text) {
  log.push_back("log " + std::string(text));
}

LocalDateTime FakePlatform::LocalTime() {
  log.push_back("time");
  // The answer is the value the test set; it does not advance with `now`.
  return localTime;
}

BatchResult FakePlatform::RunCheckBatch(const std::string& batchName,
                                        const std::string& upload,
                                        const std::string& nodeDir,
                                        int timeoutMilliseconds) {
  log.push_back("batch " + batchName + " " + upload + " " + nodeDir + " " +
                std::to_string(timeoutMilliseconds));
  BatchResult result;
  if (Fails("batch")) {
    result.reason = "Injected fault";
  } else if (upload == refusedUpload) {
    result.reason = "the upload's path holds a character the command "
                    "interpreter would act on";
    result.refused = true;
  } else {
    result.end = BatchResult::End::kExited;
    result.status = batch ? batch(batchName, upload, nodeDir) : 0;
    // Replaces the whole result, including the status `batch` just returned; `batch` is still run
    // for its effects.
    if (batchResult) result = *batchResult;
    // Applied last, so a stop overrides even the end given in `batchResult`. A stop requested
    // before the call counts too, though `batch` has run all the same.
    if (stopRequested_) result.end = BatchResult::End::kStopped;
  }
  switch (result.end) {
    case BatchResult::End::kNotStarted:
      log.push_back("batchend not started");
      break;
    case BatchResult::End::kTimedOut:
      log.push_back("batchend timed out");
      break;
    case BatchResult::End::kStopped:
      log.push_back("batchend stopped");
      break;
    case BatchResult::End::kExited:
      log.push_back("batchend exited " + std::to_string(result.status));
      break;
  }
  return result;
}

bool FakePlatform::SetEnvironment(const std::string& name,
                                  const std::string& value) {
  log.push_back("setenv " + name + " " + value);
  environment_[name] = value;
  return true;
}

std::optional<std::string> FakePlatform::ReadEnvironment(
    const std::string& name) {
  auto it = environment_.find(name);
  // A value set through SetEnvironment hides the host's variable of that name.
  if (it != environment_.end()) return it->second;
  return PlatformWrapper::ReadEnvironment(name);
}

}  // namespace kestron

// A platform for tests: files are real (in a temporary directory), time is
// virtual, and every operation is recorded in the order it was made.
#ifndef KESTRON_TESTS_FAKE_PLATFORM_H_
#define KESTRON_TESTS_FAKE_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_wrapper.h"

namespace kestron {

class FakePlatform : public PlatformWrapper {
 public:
  FakePlatform();

  // --- What happened -------------------------------------------------------
  // Each entry reads "<kind> <details>":
  //   open <r|R|a|w> <name> <ok|fail>, delete <name>, identify <name>,
  //   entry <name>,
  //   move <from> -> <to>, copy <from> -> <to>,
  //   stat <name>, list <name>, dirstamp <name>, mkdir <name>,
  //   cancreate <dir>,
//   accepts <name> <yes|no>, display <name>,
  //   lock <name> <ask|wait> <held|busy|fail>, unlock <name> (when a held
  //   lock goes), lasterror, log <text>,
  //   pause <ms>, stop, batch <batch> <upload> <nodeDir> <time limit ms>,
  //   batchend <exited <status>|timed out|stopped|not started>, time,
  //   setenv <name> <value>
  // (and what a RecordingShell adds to it).
  std::vector<std::string> log;
  // Only the entries whose kind is one of `kinds` (space separated).
  std::vector<std::string> Log(const std::string& kinds) const;
  // The virtual time, in milliseconds since the start.
  int64_t now = 0;

  // --- What the test sets up ----------------------------------------------
  // Runs `action` once when the virtual clock reaches `atMs` (at the end of
  // the pause that reaches it).
  void At(int64_t atMs, std::function<void()> action);
  // When set, runs before every OpenFile, with its name and mode: a test
  // changes a file there between two reads of it.
  std::function<void(const std::string& name, OpenMode mode)> beforeOpen;
  // What a check batch does; by default nothing, exit status 0.
  std::function<int(const std::string& batch, const std::string& upload,
                    const std::string& nodeDir)>
      batch;
  // When set, how every batch ends (after `batch` has run, if set). A
  // batch during which a stop is requested (by `batch`) ends kStopped.
  std::optional<BatchResult> batchResult;
  LocalDateTime localTime{12, 34, 56, 2026, 12, 22};
  // Fault injection: the operation numbered `failAt` fails (counted from 1
  // over opens, reads, writes, seeks, lengths, truncates, syncs, identities
  // of open files, closes, deletes, identities of names, entries looked at, moves, stats,
  // listings, directories made, creation checks, locks, copies and batch
  // starts; 0 fails none). A failed write writes nothing, a failed close
  // still closes; a failed stat, listing or identity finds nothing.
  // `operations` counts them.
  int64_t failAt = 0;
  int64_t operations = 0;
  // Counts one operation; true when it is the one to fail.
  bool Fails(const char* what);
  // The first write to a file opened under exactly this name writes the
  // first half of its bytes and then fails, as a write loop does when the
  // disk fills up part-way; later writes to it go through (into the room
  // the writer freed by taking its part back).
  std::string partialWriteName;
  // AcceptsPath refuses this name, beside those the host platform refuses.
  std::string refusedPath;
  // RunCheckBatch refuses a call on this upload, as a platform does whose
  // interpreter would act on what the path holds: not started, refused,
  // nothing run.
  std::string refusedUpload;
  // As if another process held every lock until it was waited for: an ask
  // finds it busy, a wait takes it.
  bool locksHeldElsewhere = false;
  // What RunsAsSuperuser answers.
  bool superuser = false;
  // What CheckBatchLineLimit answers: by default nothing, as the fake's
  // batches run whatever their line.
  std::optional<size_t> batchLineLimit;

  std::unique_ptr<File> OpenFile(const std::string& name,
                                 OpenMode mode) override;
  bool RemoveFile(const std::string& name) override;
  std::optional<FileIdentity> IdentifyFile(const std::string& name) override;
  std::optional<FileIdentity> DirectoryStamp(const std::string& name) override;
  std::optional<EntryStatus> StatEntry(const std::string& name) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  // Logged and failed as RenameFile; the memory platform tells nothing.
  bool RenameFileNoting(const std::string& from, const std::string& to,
                        const CopyNotice& notice) override;
  bool CopyToNewFile(const std::string& from, const std::string& to) override;
  std::optional<FileStatus> StatFile(const std::string& name) override;
  std::optional<std::vector<std::string>> ListDirectory(
      const std::string& name) override;
  bool MakeDirectory(const std::string& name) override;
  bool CanCreateIn(const std::string& dir) override;
  bool AcceptsPath(const std::string& name) override;
  std::string DisplayName(const std::string& name) override;
  LockAttempt LockFile(const std::string& name, LockWait wait) override;
  // "Injected fault" after an open, move, copy, directory or lock that
  // failed by fault injection.
  std::string LastErrorText() override;
  // A pause ends early at the moment an action it runs requests a stop,
  // and takes no time once one was.
  void Pause(int milliseconds) override;
  // The fake's own stop, never the host's (which is the process's). The
  // question StopRequested, which changes nothing, is not recorded.
  void RequestStop() override;
  bool StopRequested() override { return stopRequested_; }
  LocalDateTime LocalTime() override;
  // Records "log <text>" and writes nothing: the log file itself is the
  // memory and real platforms' business.
  void WriteLog(const std::string& name, const std::string& oldName,
                std::string_view text) override;
  BatchResult RunCheckBatch(const std::string& batch, const std::string& upload,
                            const std::string& nodeDir,
                            int timeoutMilliseconds) override;
  // Records the variable and keeps it for ReadEnvironment, which sees the
  // host's environment beside it; the process's own is left as it is.
  bool SetEnvironment(const std::string& name,
                      const std::string& value) override;
  std::optional<std::string> ReadEnvironment(const std::string& name) override;
  std::optional<size_t> CheckBatchLineLimit() override {
    return batchLineLimit;
  }
  bool RunsAsSuperuser() override { return superuser; }

 private:
  std::map<std::string, std::string> environment_;
  std::multimap<int64_t, std::function<void()>> scheduled_;
  bool injected_ = false;  // the last failed call was injected
  bool stopRequested_ = false;
};

}  // namespace kestron

#endif  // KESTRON_TESTS_FAKE_PLATFORM_H_

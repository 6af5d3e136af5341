// The platform on Linux and other POSIX systems.
#ifndef KESTRON_PLATFORM_POSIX_POSIX_PLATFORM_H_
#define KESTRON_PLATFORM_POSIX_POSIX_PLATFORM_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/case_resolver.h"

namespace kestron {

class PosixPlatform : public Platform {
 public:
  // Every pause lasts its time divided by `pauseDivisor`; the program
  // itself always uses 1. Test builds shorten the checker's waits with it.
  explicit PosixPlatform(int pauseDivisor = 1) : pause_divisor_(pauseDivisor) {}

  std::unique_ptr<File> OpenFile(const std::string& name,
                                 OpenMode mode) override;
  bool RemoveFile(const std::string& name) override;
  std::optional<FileIdentity> IdentifyFile(const std::string& name) override;
  std::optional<EntryStatus> StatEntry(const std::string& name) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  bool RenameFileNoting(const std::string& from, const std::string& to,
                        const CopyNotice& notice) override;
  bool CopyToNewFile(const std::string& from, const std::string& to) override;
  std::optional<FileStatus> StatFile(const std::string& name) override;
  std::optional<FileIdentity> DirectoryStamp(const std::string& name) override;
  std::optional<std::vector<std::string>> ListDirectory(
      const std::string& name) override;
  bool MakeDirectory(const std::string& name) override;
  bool CanCreateIn(const std::string& dir) override;
  bool AcceptsPath(const std::string& name) override;
  std::string DisplayName(const std::string& name) override;
  LockAttempt LockFile(const std::string& name, LockWait wait) override;
  std::string LastErrorText() override { return error_; }
  void Pause(int milliseconds) override;
  void RequestStop() override;
  bool StopRequested() override;

  // Has SIGTERM, SIGINT and SIGHUP request a stop (RequestStop) instead of
  // ending the process: for the checker program, once at its start.
  static void CatchStopSignals();
  LocalDateTime LocalTime() override;

 protected:
  void WriteStandardError(std::string_view line) override;

 public:
  BatchResult RunCheckBatch(const std::string& batch, const std::string& upload,
                            const std::string& nodeDir,
                            int timeoutMilliseconds) override;
  std::optional<size_t> CheckBatchLineLimit() override;
  std::optional<std::string> ReadEnvironment(const std::string& name) override;
  bool SetEnvironment(const std::string& name,
                      const std::string& value) override;
  bool RunsAsSuperuser() override;

  // Returns the POSIX path that the board name `name` reaches: translated,
  // then its letter case resolved as CaseResolver::Resolve does (so it is
  // also where to create a new file). Returns nothing when `name` is empty
  // or its drive letter has no directory.
  std::optional<std::string> Resolve(const std::string& name);

 private:
  // Returns the board name `name` translated into POSIX path text, its
  // letter case as written; nothing when it is empty or its drive letter
  // has no directory.
  std::optional<std::string> Translate(const std::string& name);

  // The reading end of the stop request's pipe (made at the first call),
  // or -1 when it could not be made.
  static int StopPipe();

  // Notes `error` (an errno value) as the reason of a failure.
  void NoteError(int error);

  int pause_divisor_;
  CaseResolver resolver_;
  std::string error_;  // the reason of the last failed open or move
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_POSIX_POSIX_PLATFORM_H_

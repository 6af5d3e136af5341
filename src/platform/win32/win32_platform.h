// The platform on Windows.
#ifndef KESTRON_PLATFORM_WIN32_WIN32_PLATFORM_H_
#define KESTRON_PLATFORM_WIN32_WIN32_PLATFORM_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestron {

class Win32Platform : public Platform {
 public:
  // Every pause lasts its time divided by `pauseDivisor`; the program
  // itself always uses 1. Test builds shorten the checker's waits with it.
  explicit Win32Platform(int pauseDivisor = 1) : pause_divisor_(pauseDivisor) {}

  std::unique_ptr<File> OpenFile(const std::string& name,
                                 OpenMode mode) override;
  bool RemoveFile(const std::string& name) override;
  std::optional<FileIdentity> IdentifyFile(const std::string& name) override;
  bool RenameFile(const std::string& from, const std::string& to) override;
  std::optional<FileStatus> StatFile(const std::string& name) override;
  std::optional<std::vector<std::string>> ListDirectory(
      const std::string& name) override;
  bool CanCreateIn(const std::string& dir) override;
  bool AcceptsPath(const std::string& name) override;
  LockAttempt LockFile(const std::string& name, LockWait wait) override;
  std::string LastErrorText() override { return error_; }
  // Handles the thread's window messages while it pauses.
  void Pause(int milliseconds) override;
  void RequestStop() override;
  bool StopRequested() override;
  LocalDateTime LocalTime() override;
  BatchResult RunCheckBatch(const std::string& batch, const std::string& upload,
                            const std::string& nodeDir,
                            int timeoutMilliseconds) override;
  std::optional<std::string> ReadEnvironment(const std::string& name) override;

 private:
  // Notes the system's text for `error` (a GetLastError value) as the
  // reason of a failure.
  void NoteError(unsigned long error);

  int pause_divisor_;
  std::string error_;  // the reason of the last failed open or move
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_WIN32_WIN32_PLATFORM_H_

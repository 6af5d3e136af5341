// The platform on Windows.
#ifndef KESTRON_PLATFORM_WIN32_WIN32_PLATFORM_H_
#define KESTRON_PLATFORM_WIN32_WIN32_PLATFORM_H_

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestron {

// The calls that only the Windows NT family has, looked up when the
// platform is made so that the program also starts on the Windows 95
// family, which lacks them. A call that is not there is null, and the
// platform does that family's way instead.
struct NtCalls {
  decltype(&::GetFileSizeEx) getFileSizeEx = nullptr;
  decltype(&::SetFilePointerEx) setFilePointerEx = nullptr;
  decltype(&::MoveFileExA) moveFileExA = nullptr;
  decltype(&::CreateJobObjectA) createJobObjectA = nullptr;
  decltype(&::SetInformationJobObject) setInformationJobObject = nullptr;
  decltype(&::AssignProcessToJobObject) assignProcessToJobObject = nullptr;
  decltype(&::TerminateJobObject) terminateJobObject = nullptr;
};

class Win32Platform : public Platform {
 public:
  // Where the NT family's calls come from: the system, or nowhere, so that
  // tests run the Windows 95 family's ways on any Windows.
  enum class Lookup { kSystem, kNothing };

  // Every pause lasts its time divided by `pauseDivisor`; the program
  // itself always uses 1. Test builds shorten the checker's waits with it.
  explicit Win32Platform(int pauseDivisor = 1, Lookup lookup = Lookup::kSystem);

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
  std::string DisplayName(const std::string& name) override { return name; }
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
  // The board's interpreter takes a line of kMaxInterpreterLine characters.
  std::optional<size_t> CheckBatchLineLimit() override;
  std::optional<std::string> ReadEnvironment(const std::string& name) override;
  bool SetEnvironment(const std::string& name,
                      const std::string& value) override;
  bool RunsAsSuperuser() override;

 private:
  // Returns 0, or the GetLastError value of what failed.
  DWORD MoveAcross(const std::string& from, const std::string& to,
                   const CopyNotice& notice);
  HANDLE StartInterpreter(const std::string& interpreter,
                          const std::string& commandLine, HANDLE job,
                          HANDLE input, HANDLE output, DWORD& error);
  // Notes the system's text for `error` (a GetLastError value) as the
  // reason of a failure.
  void NoteError(DWORD error);

  int pause_divisor_;
  NtCalls nt_;
  // The NT family's system (GetVersion's top bit clear): only it takes
  // FILE_SHARE_DELETE, reparse points and consoles without a window.
  bool nt_family_;
  DWORD share_all_;
  std::string error_;  // the reason of the last failed open, move or lock
};

}  // namespace kestron

#endif  // KESTRON_PLATFORM_WIN32_WIN32_PLATFORM_H_

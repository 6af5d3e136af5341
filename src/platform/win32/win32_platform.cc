#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "platform/win32/command_line.h"

namespace kestron {

namespace {

FileIdentity IdentityIn(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileIdentity{
      info.dwVolumeSerialNumber,
      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
      static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) |
                           info.nFileSizeLow),
      static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                           info.ftLastWriteTime.dwLowDateTime)};
}

std::optional<FileIdentity> IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return IdentityIn(info);
}

// Moves the file pointer of `handle` to `offset` from `from`: through
// SetFilePointerEx where there is one, else through SetFilePointer with its
// high part.
bool MoveFilePointer(const NtCalls& nt, HANDLE handle, int64_t offset,
                     DWORD from) {
  if (nt.setFilePointerEx) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return nt.setFilePointerEx(handle, to, nullptr, from) != 0;
  }
  LONG high = static_cast<LONG>(offset >> 32);
  // A low part that looks like the failure value is one only with an error.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(handle, static_cast<LONG>(offset & 0xFFFFFFFF),
                             &high, from);
  return low != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
}

class Win32File : public File {
 public:
  Win32File(HANDLE handle, bool append, const NtCalls& nt)
      : handle_(handle), append_(append), nt_(nt) {}
  ~Win32File() override { Close(); }

  int64_t Read(char* buffer, size_t size) override {
    DWORD got = 0;
    DWORD want = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle_, buffer, want, &got, nullptr)) return -1;
    return got;
  }

  bool Write(const char* data, size_t size) override {
    if (append_ && !MoveFilePointer(nt_, handle_, 0, FILE_END)) return false;
    while (size > 0) {
      DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
      DWORD done = 0;
      if (!WriteFile(handle_, data, chunk, &done, nullptr) || done == 0) {
        return false;
      }
      data += done;
      size -= done;
    }
    return true;
  }

  bool Seek(int64_t offset) override {
    return offset >= 0 && MoveFilePointer(nt_, handle_, offset, FILE_BEGIN);
  }

  int64_t Length() override {
    if (nt_.getFileSizeEx) {
      LARGE_INTEGER size;
      return nt_.getFileSizeEx(handle_, &size) ? size.QuadPart : -1;
    }
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(handle_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
    return static_cast<int64_t>((uint64_t{high} << 32) | low);
  }

  bool Truncate(int64_t length) override {
    return length >= 0 && MoveFilePointer(nt_, handle_, length, FILE_BEGIN) &&
           SetEndOfFile(handle_);
  }

  bool Sync() override { return FlushFileBuffers(handle_) != 0; }

  std::optional<FileIdentity> Identity() override {
    if (handle_ == INVALID_HANDLE_VALUE) return std::nullopt;
    return IdentityOf(handle_);
  }

  bool Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    bool ok = CloseHandle(handle_) != 0;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
  bool append_;
  NtCalls nt_;
};

// The stop request, the process's: a flag, and an event the waits wake on.
volatile LONG g_stopRequested = 0;

HANDLE StopEvent() {
  static HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return event;
}

// Waits until one of the `count` handles is signalled or `milliseconds`
// have passed, handling this thread's window messages meanwhile: the
// status window stays responsive, and its closing reaches RequestStop.
// Returns the index of the handle signalled, or -1 when the time is up.
int WaitHandlingMessages(const HANDLE* handles, DWORD count,
                         DWORD milliseconds) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    DWORD left = elapsed >= milliseconds ? 0 : milliseconds - elapsed;
    DWORD woken =
        MsgWaitForMultipleObjects(count, handles, FALSE, left, QS_ALLINPUT);
    if (woken < WAIT_OBJECT_0 + count) return static_cast<int>(woken - WAIT_OBJECT_0);
    if (woken != WAIT_OBJECT_0 + count) return -1;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
}

// `function` as the system's module `module` exports it under `name`; null
// when it does not.
template <typename Function>
void LookUp(HMODULE module, const char* name, Function& function) {
  function = module ? reinterpret_cast<Function>(reinterpret_cast<void*>(
                          GetProcAddress(module, name)))
                    : nullptr;
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// "cmd.exe" on the NT family, "command.com" on the Windows 95 family, found
// in the current directory or else along PATH.
std::optional<std::string> FallbackInterpreter(bool ntFamily) {
  const char* name = ntFamily ? "cmd.exe" : "command.com";
  char current[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(MAX_PATH, current);
  std::vector<std::string> dirs;
  if (n > 0 && n < MAX_PATH) dirs.emplace_back(current, n);
  DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size > 0) {
    std::string path(size, '\0');
    path.resize(GetEnvironmentVariableA("PATH", path.data(), size));
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(';', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) dirs.push_back(path.substr(start, end - start));
      start = end + 1;
    }
  }
  for (std::string dir : dirs) {
    if (dir.back() != '\\' && dir.back() != '/') dir.push_back('\\');
    if (Exists(dir + name)) return dir + name;
  }
  return std::nullopt;
}

}  // namespace

Win32Platform::Win32Platform(int pauseDivisor, Lookup lookup)
    : pause_divisor_(pauseDivisor),
      nt_family_((GetVersion() & 0x80000000u) == 0),
      share_all_(FILE_SHARE_READ | FILE_SHARE_WRITE |
                 (nt_family_ ? FILE_SHARE_DELETE : 0)) {
  if (lookup == Lookup::kNothing) return;
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  LookUp(kernel, "GetFileSizeEx", nt_.getFileSizeEx);
  LookUp(kernel, "SetFilePointerEx", nt_.setFilePointerEx);
  LookUp(kernel, "MoveFileExA", nt_.moveFileExA);
  LookUp(kernel, "CreateJobObjectA", nt_.createJobObjectA);
  LookUp(kernel, "SetInformationJobObject", nt_.setInformationJobObject);
  LookUp(kernel, "AssignProcessToJobObject", nt_.assignProcessToJobObject);
  LookUp(kernel, "TerminateJobObject", nt_.terminateJobObject);
}

// Starts `interpreter` with `commandLine`, inside `job` when there is one.
// Returns the process handle, or null with the error in `error`.
HANDLE Win32Platform::StartInterpreter(const std::string& interpreter,
                                       const std::string& commandLine,
                                       HANDLE job, HANDLE input,
                                       HANDLE output, DWORD& error) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  DWORD flags = CREATE_SUSPENDED;
  if (nt_family_) {
    flags |= CREATE_NO_WINDOW;
  } else {
    // The Windows 95 family has no console without a window: hide it.
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION process{};
  std::string line = commandLine;
  if (!CreateProcessA(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE,
                      flags, nullptr, nullptr, &startup, &process)) {
    error = GetLastError();
    return nullptr;
  }
  if (job) nt_.assignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  return process.hProcess;
}

std::unique_ptr<File> Win32Platform::OpenFile(const std::string& name,
                                              OpenMode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case OpenMode::kRead:
      break;
    case OpenMode::kReadRegular:
      // The Windows 95 family has no reparse points.
      if (nt_family_) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case OpenMode::kAppend:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case OpenMode::kWrite:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  HANDLE handle = CreateFileA(name.c_str(), access, share_all_, nullptr,
                              disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    NoteError(GetLastError());
    return nullptr;
  }
  auto file =
      std::make_unique<Win32File>(handle, mode == OpenMode::kAppend, nt_);
  // Only files on a disk are read or appended to: never a device or a
  // pipe.
  bool plain = mode == OpenMode::kWrite || GetFileType(handle) == FILE_TYPE_DISK;
  if (plain && mode == OpenMode::kReadRegular) {
    BY_HANDLE_FILE_INFORMATION info;
    plain = GetFileInformationByHandle(handle, &info) &&
            !(info.dwFileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  }
  if (!plain) {
    error_ = "Not a plain file";
    return nullptr;
  }
  return file;
}

bool Win32Platform::RemoveFile(const std::string& name) {
  return DeleteFileA(name.c_str()) != 0;
}

namespace {

// The drive of `name` ("C:"), or "" when it is on none (a network path).
std::string DriveOf(const std::string& name) {
  char full[MAX_PATH];
  char* part = nullptr;
  DWORD n = GetFullPathNameA(name.c_str(), MAX_PATH, full, &part);
  if (n < 2 || n >= MAX_PATH || full[1] != ':') return "";
  return {AsciiUpper(full[0]), ':'};
}

// A name for a new file in the directory of `to`: 8.3, which every file
// system takes.
std::string TemporaryBeside(const std::string& to, DWORD number) {
  size_t end = to.find_last_of("\\/:");
  std::string dir = end == std::string::npos ? "" : to.substr(0, end + 1);
  char name[16];
  std::snprintf(name, sizeof name, "KST%05lX.TMP",
                static_cast<unsigned long>(number & 0xFFFFFu));
  return dir + name;
}

// Copies what is left of `in` to `out`.
bool CopyWhole(HANDLE in, HANDLE out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                  nullptr)) {
      return false;
    }
    if (got == 0) return true;
    for (DWORD at = 0; at < got;) {
      DWORD done = 0;
      if (!WriteFile(out, buffer.data() + at, got - at, &done, nullptr) ||
          done == 0) {
        return false;
      }
      at += done;
    }
  }
}

}  // namespace

// A move to another volume: the whole file is copied to a new file beside
// `to` (told to `notice` once made), flushed to the disk and only then
// renamed to `to` (never replacing a file there), and the source is
// deleted last. When anything fails the copy goes and the file stays whole
// at `from`.
DWORD Win32Platform::MoveAcross(const std::string& from, const std::string& to,
                                const CopyNotice& notice) {
  HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, share_all_, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return GetLastError();
  std::string temp;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD number = GetTickCount() ^ (GetCurrentProcessId() << 8);
  for (int attempt = 0; attempt < 100 && out == INVALID_HANDLE_VALUE;
       ++attempt) {
    temp = TemporaryBeside(to, number + attempt);
    // Read access too, for its identity to be told.
    out = CreateFileA(temp.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Another name when this one is taken; no other error goes away so.
    DWORD error = GetLastError();
    if (out == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
        error != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (out == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CloseHandle(in);
    return error;
  }
  if (notice) {
    if (std::optional<FileIdentity> identity = IdentityOf(out)) {
      notice(temp, *identity);
    }
  }
  bool copied = CopyWhole(in, out) && FlushFileBuffers(out);
  DWORD error = copied ? 0 : GetLastError();
  CloseHandle(in);
  if (!CloseHandle(out) && copied) {
    copied = false;
    error = GetLastError();
  }
  // Within one directory MoveFileA only renames.
  bool placed = copied && MoveFileA(temp.c_str(), to.c_str());
  if (!placed) {
    if (copied) error = GetLastError();
    DeleteFileA(temp.c_str());
    return error;
  }
  if (!DeleteFileA(from.c_str())) {
    // The upload could not be taken away: it stays where it was, alone.
    error = GetLastError();
    DeleteFileA(to.c_str());
    return error;
  }
  return 0;
}

bool Win32Platform::CopyToNewFile(const std::string& from,
                                  const std::string& to) {
  // Read as a file is read: a device or a pipe is refused. CREATE_NEW
  // never replaces a file, in any letter case; the loop works the same on
  // the Windows 95 family.
  HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, share_all_, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    NoteError(GetLastError());
    return false;
  }
  if (GetFileType(in) != FILE_TYPE_DISK) {
    CloseHandle(in);
    error_ = "Not a plain file";
    return false;
  }
  HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    NoteError(GetLastError());
    CloseHandle(in);
    return false;
  }
  bool copied = CopyWhole(in, out);
  DWORD error = copied ? 0 : GetLastError();
  CloseHandle(in);
  if (!CloseHandle(out) && copied) {
    copied = false;
    error = GetLastError();
  }
  if (copied) return true;
  DeleteFileA(to.c_str());
  NoteError(error);
  return false;
}

std::optional<FileIdentity> Win32Platform::IdentifyFile(
    const std::string& name) {
  // Opened only to be looked at, shared in every way.
  HANDLE handle = CreateFileA(name.c_str(), 0, share_all_, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileIdentity> identity = IdentityOf(handle);
  CloseHandle(handle);
  return identity;
}

bool Win32Platform::RenameFile(const std::string& from, const std::string& to) {
  return RenameFileNoting(from, to, {});
}

bool Win32Platform::RenameFileNoting(const std::string& from,
                                     const std::string& to,
                                     const CopyNotice& notice) {
  // MoveFileA would copy to another volume itself, and leave the part it
  // copied there when the disk is full; so only the rename is asked for
  // here (it never replaces a file), and a move to another volume copies
  // through MoveAcross.
  DWORD error = 0;
  if (nt_.moveFileExA) {
    if (nt_.moveFileExA(from.c_str(), to.c_str(), 0)) return true;
    error = GetLastError();
  }
  if (error == ERROR_NOT_SAME_DEVICE) {
    error = MoveAcross(from, to, notice);
  } else if (!nt_.moveFileExA || error == ERROR_CALL_NOT_IMPLEMENTED) {
    // The Windows 95 family has no MoveFileExA; there one drive is one
    // volume, and MoveFileA within it renames.
    std::string drive = DriveOf(from);
    if (!drive.empty() && drive == DriveOf(to)) {
      error = MoveFileA(from.c_str(), to.c_str()) ? 0 : GetLastError();
    } else {
      error = MoveAcross(from, to, notice);
    }
  }
  if (error != 0) NoteError(error);
  return error == 0;
}

void Win32Platform::NoteError(DWORD error) {
  char text[512];
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, text, sizeof text, nullptr);
  // The system's texts end with a line end (and often a full stop).
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' ||
                   text[n - 1] == ' ' || text[n - 1] == '.')) {
    --n;
  }
  error_ = n > 0 ? std::string(text, n) : "Error " + std::to_string(error);
}

// Windows reads "." and ".." components itself, as the board expects.
bool Win32Platform::AcceptsPath(const std::string&) { return true; }

namespace {

// The lock file held open without any sharing: no one else can open it
// until the handle is closed, which the system also does at the process's
// end.
class Win32Lock : public HeldLock {
 public:
  explicit Win32Lock(HANDLE handle) : handle_(handle) {}
  ~Win32Lock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

// How long LockFile waits between looks at a lock that another holds.
constexpr DWORD kLockLookMs = 100;

}  // namespace

LockAttempt Win32Platform::LockFile(const std::string& name, LockWait wait) {
  for (;;) {
    // Not inherited: a check batch must not hold the lock on.
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return {std::make_unique<Win32Lock>(handle), false};
    }
    DWORD error = GetLastError();
    NoteError(error);
    bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!busy || wait == LockWait::kAsk) return {nullptr, busy};
    HANDLE stop = StopEvent();
    if (StopRequested() || WaitHandlingMessages(&stop, 1, kLockLookMs) == 0) {
      return {};
    }
  }
}

void Win32Platform::Pause(int milliseconds) {
  if (milliseconds <= 0 || StopRequested()) return;
  HANDLE stop = StopEvent();
  WaitHandlingMessages(&stop, 1, static_cast<DWORD>(milliseconds / pause_divisor_));
}

void Win32Platform::RequestStop() {
  InterlockedExchange(&g_stopRequested, 1);
  SetEvent(StopEvent());
}

bool Win32Platform::StopRequested() { return g_stopRequested != 0; }

LocalDateTime Win32Platform::LocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalDateTime{now.wHour, now.wMinute, now.wSecond,
                       now.wYear, now.wMonth,  now.wDay};
}

namespace {

// A batch's output pipe, read to its end by a thread of its own, so that
// the batch never blocks on a full pipe: the first kBatchOutputBytes are
// kept, the rest thrown away. The thread takes no lock and allocates
// nothing, so that it can be ended at any moment.
struct OutputReader {
  HANDLE pipe = nullptr;
  char kept[kBatchOutputBytes];
  size_t size = 0;
  bool cut = false;

  static DWORD WINAPI Read(void* self) {
    auto* reader = static_cast<OutputReader*>(self);
    char buffer[1 << 16];
    DWORD got = 0;
    while (ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) &&
           got > 0) {
      size_t room = kBatchOutputBytes - reader->size;
      size_t taken = got < room ? got : room;
      std::memcpy(reader->kept + reader->size, buffer, taken);
      reader->size += taken;
      if (taken < got) reader->cut = true;
    }
    return 0;
  }
};

}  // namespace

BatchResult Win32Platform::RunCheckBatch(const std::string& batch,
                                         const std::string& upload,
                                         const std::string& nodeDir,
                                         int timeoutMilliseconds) {
  BatchResult result;
  std::optional<std::string> comspec = ReadEnvironment("COMSPEC");
  std::optional<std::string> fallback;
  // A caller's file name that could make the interpreter run commands is
  // never handed to it, nor a line longer than the board's interpreter
  // takes.
  if (!CanHandToInterpreter(batch, upload, nodeDir)) {
    result.reason = IsSafeBatchArgument(upload)
                        ? "its command line is longer than " +
                              std::to_string(kMaxInterpreterLine) +
                              " characters"
                        : "the upload's path holds a character the command "
                          "interpreter would act on";
    result.refused = true;
    return result;
  }

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE input = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, share_all_,
                             &inherit, OPEN_EXISTING, 0, nullptr);
  // The batch's end of the output pipe is inherited, the checker's is not
  // (made so by a copy: the Windows 95 family cannot change a handle's
  // inheritance).
  OutputReader reader;
  HANDLE ours = nullptr;
  HANDLE output = nullptr;
  if (!CreatePipe(&reader.pipe, &ours, nullptr, 0) ||
      !DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &output,
                       0, TRUE, DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
    result.reason = "no pipe for its output";
    if (reader.pipe) CloseHandle(reader.pipe);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    return result;
  }
  // Without job objects (the Windows 95 family) the time limit can end the
  // interpreter alone.
  HANDLE job = nt_.createJobObjectA && nt_.setInformationJobObject &&
                       nt_.assignProcessToJobObject && nt_.terminateJobObject
                   ? nt_.createJobObjectA(nullptr, nullptr)
                   : nullptr;
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    nt_.setInformationJobObject(job, JobObjectExtendedLimitInformation,
                                &limits, sizeof limits);
  }
  DWORD start = GetTickCount();
  HANDLE process = nullptr;
  DWORD error = 0;
  if (comspec && !comspec->empty()) {
    process = StartInterpreter(
        *comspec, *InterpreterCommandLine(*comspec, batch, upload, nodeDir),
        job, input, output, error);
  }
  if (!process && (!comspec || comspec->empty() ||
                   error == ERROR_FILE_NOT_FOUND ||
                   error == ERROR_PATH_NOT_FOUND ||
                   error == ERROR_ACCESS_DENIED)) {
    fallback = FallbackInterpreter(nt_family_);
    if (fallback) {
      process = StartInterpreter(
          *fallback, *InterpreterCommandLine(*fallback, batch, upload, nodeDir),
          job, input, output, error);
    } else {
      error = ERROR_FILE_NOT_FOUND;
    }
  }
  // Only the batch holds the pipe's writing end now: it ends when the
  // batch and all it started have ended.
  CloseHandle(output);
  HANDLE thread =
      process ? CreateThread(nullptr, 0, &OutputReader::Read, &reader, 0, nullptr)
              : nullptr;
  if (process) {
    HANDLE ends[] = {process, StopEvent()};
    int woken = WaitHandlingMessages(ends, 2, static_cast<DWORD>(timeoutMilliseconds));
    if (woken == 0) {
      DWORD code = 0;
      result.end = BatchResult::End::kExited;
      if (GetExitCodeProcess(process, &code)) result.status = static_cast<int>(code);
    } else {
      result.end = woken == 1 ? BatchResult::End::kStopped
                              : BatchResult::End::kTimedOut;
      if (job) {
        // The batch and everything it started end together.
        nt_.terminateJobObject(job, 1);
        WaitForSingleObject(process, 5000);
      } else {
        TerminateProcess(process, 1);
      }
    }
    CloseHandle(process);
  } else {
    NoteError(error);
    result.reason = "no command interpreter could be started (" + error_ + ")";
  }
  // Closing the job ends whatever the batch left running, and with it the
  // last writer of the pipe.
  if (job) CloseHandle(job);
  if (thread) {
    // What is still in the pipe comes within a moment; a process outside
    // a job that holds it on is not waited for.
    if (WaitForSingleObject(thread, 1000) != WAIT_OBJECT_0) {
      TerminateThread(thread, 0);
      WaitForSingleObject(thread, INFINITE);
    }
    CloseHandle(thread);
  }
  CloseHandle(reader.pipe);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  result.milliseconds = GetTickCount() - start;
  result.output.assign(reader.kept, reader.size);
  result.outputCut = reader.cut;
  return result;
}

std::optional<size_t> Win32Platform::CheckBatchLineLimit() {
  return kMaxInterpreterLine;
}

std::optional<std::string> Win32Platform::ReadEnvironment(
    const std::string& name) {
  DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  value.resize(GetEnvironmentVariableA(name.c_str(), value.data(), size));
  return value;
}

bool Win32Platform::SetEnvironment(const std::string& name,
                                   const std::string& value) {
  return SetEnvironmentVariableA(name.c_str(), value.c_str()) != 0;
}

// Windows has no user whom no file's rights refuse.
bool Win32Platform::RunsAsSuperuser() { return false; }

std::unique_ptr<Platform> CreateHostPlatform(int pauseDivisor) {
  return std::make_unique<Win32Platform>(pauseDivisor);
}

// What names are, told with calls the Windows 95 family has (no
// GetFileAttributesExA).
namespace {

bool EndsWithSeparator(const std::string& name) {
  return !name.empty() && (name.back() == '\\' || name.back() == '/');
}

bool IsDirectory(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::optional<FileStatus> Win32Platform::StatFile(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return FileStatus{FileKind::kDirectory, 0};
  }
  if (EndsWithSeparator(name)) return std::nullopt;
  // The size from the directory entry; a name that has none (a device) is
  // something else.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return FileStatus{FileKind::kOther, 0};
  FindClose(search);
  return FileStatus{FileKind::kFile,
                    static_cast<int64_t>((uint64_t{found.nFileSizeHigh} << 32) |
                                         found.nFileSizeLow)};
}

std::optional<EntryStatus> Win32Platform::StatEntry(const std::string& name) {
  DWORD attributes = GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return EntryStatus{FileKind::kDirectory, {}};
  }
  if (EndsWithSeparator(name)) return std::nullopt;
  // The reparse point itself where there are any (not in the Windows 95
  // family); its attributes then tell it apart.
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (nt_family_) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileA(name.c_str(), 0, share_all_, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  EntryStatus entry;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(handle, &info) &&
      !(info.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    entry.kind = FileKind::kFile;
    entry.identity = IdentityIn(info);
  }
  CloseHandle(handle);
  return entry;
}

std::optional<std::vector<std::string>> Win32Platform::ListDirectory(
    const std::string& name) {
  if (!IsDirectory(name)) return std::nullopt;
  std::string pattern = EndsWithSeparator(name) ? name + "*" : name + "\\*";
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    // A root directory without entries has not even "." and "..".
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;
    return std::nullopt;
  }
  do {
    std::string part = found.cFileName;
    if (part != "." && part != "..") names.push_back(part);
  } while (FindNextFileA(search, &found));
  bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  if (!whole) return std::nullopt;
  return names;
}

std::optional<FileIdentity> Win32Platform::DirectoryStamp(
    const std::string& name) {
  // The Windows 95 family opens no directory as a file.
  if (!nt_family_ || !IsDirectory(name)) return std::nullopt;
  HANDLE handle = CreateFileA(name.c_str(), 0, share_all_, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool told = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!told || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  auto ticks = [](const FILETIME& time) {
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) |
                                time.dwLowDateTime);
  };
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  constexpr int64_t kTicksPerSecond = 10000000;  // of 100 ns
  if (ticks(now) - ticks(info.ftLastWriteTime) <
      kDirectorySettleSeconds * kTicksPerSecond) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                      0, ticks(info.ftLastWriteTime)};
}

bool Win32Platform::MakeDirectory(const std::string& name) {
  std::string spelled = name;
  while (EndsWithSeparator(spelled)) spelled.pop_back();
  if (CreateDirectoryA(spelled.c_str(), nullptr)) return true;
  DWORD error = GetLastError();
  if (IsDirectory(spelled)) return true;
  NoteError(error);
  return false;
}

bool Win32Platform::CanCreateIn(const std::string& dir) {
  // A directory's read-only mark does not stop files being made in it; the
  // Windows 95 family has no rights beyond it to look at.
  return IsDirectory(dir);
}

}  // namespace kestron

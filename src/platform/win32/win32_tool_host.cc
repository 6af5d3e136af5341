// The tools' host on Windows. The calls that only the NT family has (short
// names in UTF-16, job objects) are looked up when they are first needed,
// so that the tools also start on the Windows 95 family.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/tool_host.h"
#include "platform/win32/win32_platform.h"

namespace kestron {

namespace {

// `function` as KERNEL32 exports it under `name`; null when it does not.
template <typename Function>
Function KernelCall(const char* name) {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  return kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(
                      GetProcAddress(kernel, name)))
                : nullptr;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// One argument as the C runtime's parser of a command line reads it back:
// in double quotes when it is empty or holds a blank, tab or quote, with
// the backslashes before a quote doubled and the quote escaped.
std::string QuotedArgument(const std::string& argument) {
  if (!argument.empty() &&
      argument.find_first_of(" \t\"") == std::string::npos) {
    return argument;
  }
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string CommandLine(const std::string& program,
                        const std::vector<std::string>& arguments) {
  std::string line = QuotedArgument(program);
  for (const std::string& argument : arguments) {
    line += " " + QuotedArgument(argument);
  }
  return line;
}

// The NUL device, opened so that a child inherits it as a standard stream.
HANDLE OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

bool NtFamily() { return (GetVersion() & 0x80000000u) == 0; }

class Win32DetachedProcess : public DetachedProcess {
 public:
  explicit Win32DetachedProcess(HANDLE process) : process_(process) {}
  ~Win32DetachedProcess() override {
    if (process_) CloseHandle(process_);
  }
  bool Ended() override {
    return !process_ || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
  }

 private:
  HANDLE process_;
};

BOOL WINAPI OnConsoleEnd(DWORD) {
  Win32Platform(1, Win32Platform::Lookup::kNothing).RequestStop();
  return TRUE;
}

// Starts `line` with the standard streams `input`, `output` and `error`
// and `flags`. With `inherit`, every inheritable handle goes with them;
// without, none does (the streams are then null). Null when it could not
// be started.
HANDLE Start(const std::string& program, std::string line, bool inherit,
             HANDLE input, HANDLE output, HANDLE error, DWORD flags,
             HANDLE* thread) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.empty() ? nullptr : program.c_str(), line.data(),
                      nullptr, nullptr, inherit, flags, nullptr, nullptr, &startup,
                      &process)) {
    return nullptr;
  }
  *thread = process.hThread;
  return process.hProcess;
}

class Win32ToolHost : public ToolHost {
 public:
  char Separator() override { return '\\'; }

  std::string WholePath(const std::string& path, bool) override {
    char whole[MAX_PATH * 4];
    char* leaf = nullptr;
    DWORD n = GetFullPathNameA(path.c_str(), sizeof whole, whole, &leaf);
    if (n == 0 || n >= sizeof whole) return path;
    std::string out(whole, n);
    for (char& c : out) {
      if (c == '/') c = '\\';
    }
    // No trailing separator but a drive's root's.
    while (out.size() > 3 && out.back() == '\\') out.pop_back();
    return out;
  }

  std::optional<std::string> ShortPath(const std::string& path) override {
    if (!Exists(path)) return std::nullopt;
    using Wide = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
    static Wide wide = NtFamily() ? KernelCall<Wide>("GetShortPathNameW") : nullptr;
    std::string out;
    if (wide) {
      std::wstring in(path.size() + 1, L'\0');
      int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, in.data(),
                                       static_cast<int>(in.size()));
      if (length <= 0) return std::nullopt;
      wchar_t shortName[MAX_PATH * 4];
      DWORD n = wide(in.c_str(), shortName, MAX_PATH * 4);
      if (n == 0 || n >= MAX_PATH * 4) return std::nullopt;
      char narrow[MAX_PATH * 8];
      int bytes = WideCharToMultiByte(CP_ACP, 0, shortName, static_cast<int>(n),
                                      narrow, sizeof narrow, nullptr, nullptr);
      if (bytes <= 0) return std::nullopt;
      out.assign(narrow, static_cast<size_t>(bytes));
    } else {
      char shortName[MAX_PATH * 4];
      DWORD n = GetShortPathNameA(path.c_str(), shortName, sizeof shortName);
      if (n == 0 || n >= sizeof shortName) return std::nullopt;
      out.assign(shortName, n);
    }
    // A volume that keeps no short names gives the long ones back.
    if (out.find_first_of(" \t") != std::string::npos) return std::nullopt;
    return out;
  }

  std::string ThisProgram() override {
    char self[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    return n > 0 && n < sizeof self ? std::string(self, n) : std::string();
  }

  std::string ProgramBeside(const std::string& name) override {
    std::string self = ThisProgram();
    std::string file = name + ".exe";
    if (!self.empty()) {
      size_t cut = self.find_last_of("\\/");
      std::string beside = self.substr(0, cut + 1) + file;
      if (Exists(beside) && !IsDirectory(beside)) return beside;
    }
    return file;
  }

  std::optional<std::string> FindOnPath(const std::string& name,
                                        const std::string& path) override {
    std::vector<std::string> extensions = {""};
    char pathext[1024];
    DWORD n = GetEnvironmentVariableA("PATHEXT", pathext, sizeof pathext);
    std::string list = n > 0 && n < sizeof pathext ? std::string(pathext, n)
                                                   : ".COM;.EXE;.BAT;.CMD";
    for (size_t at = 0; at <= list.size();) {
      size_t end = std::min(list.find(';', at), list.size());
      if (end > at) extensions.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    for (size_t at = 0; at <= path.size();) {
      size_t end = std::min(path.find(';', at), path.size());
      std::string dir = path.substr(at, end - at);
      if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"') {
        dir = dir.substr(1, dir.size() - 2);
      }
      if (dir.empty()) dir = ".";
      if (!IsSeparator(dir.back())) dir.push_back('\\');
      for (const std::string& extension : extensions) {
        std::string candidate = dir + name + extension;
        if (Exists(candidate) && !IsDirectory(candidate)) return candidate;
      }
      at = end + 1;
    }
    return std::nullopt;
  }

  bool ShellRunsBatches() override { return false; }

  std::string TemporaryDirectory() override {
    char dir[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof dir, dir);
    std::string out = n > 0 && n < sizeof dir ? std::string(dir, n) : "C:\\";
    while (out.size() > 3 && IsSeparator(out.back())) out.pop_back();
    return out;
  }

  std::optional<std::string> MakePrivateDirectory(
      const std::string& base, const std::string& prefix) override {
    std::string dir = base;
    if (!dir.empty() && !IsSeparator(dir.back())) dir.push_back('\\');
    DWORD seed = GetTickCount() ^ (GetCurrentProcessId() << 12);
    for (int attempt = 0; attempt < 100; ++attempt) {
      char name[32];
      std::snprintf(name, sizeof name, "-%08lx",
                    static_cast<unsigned long>(seed + attempt * 7919u));
      std::string candidate = dir + prefix + name;
      // CreateDirectory fails on a name that is taken: this call made it.
      if (CreateDirectoryA(candidate.c_str(), nullptr)) return WholePath(candidate, true);
      if (GetLastError() != ERROR_ALREADY_EXISTS) return std::nullopt;
    }
    return std::nullopt;
  }

  bool RemoveTree(const std::string& path) override {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesA(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    // A link (a reparse point) is deleted as a name, never followed.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileA(path.c_str());
    bool whole = true;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      WIN32_FIND_DATAA entry;
      HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
      if (find != INVALID_HANDLE_VALUE) {
        do {
          std::string name = entry.cFileName;
          if (name == "." || name == "..") continue;
          // A character that the ANSI code page cannot spell comes as '?',
          // which names nothing: the short name reaches the entry.
          if (name.find('?') != std::string::npos && entry.cAlternateFileName[0]) {
            name = entry.cAlternateFileName;
          }
          whole = RemoveTree(path + "\\" + name) && whole;
        } while (FindNextFileA(find, &entry));
        FindClose(find);
      }
    }
    return RemoveDirectoryA(path.c_str()) && whole;
  }

  bool ChangeDirectory(const std::string& path) override {
    return SetCurrentDirectoryA(path.c_str()) != 0;
  }

  std::string CurrentDirectory() override {
    char dir[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryA(sizeof dir, dir);
    return n > 0 && n < sizeof dir ? std::string(dir, n) : std::string();
  }

  long ProcessNumber() override { return static_cast<long>(GetCurrentProcessId()); }

  int64_t SteadyMilliseconds() override {
    // GetTickCount wraps after 49 days: the wraps seen are counted.
    DWORD now = GetTickCount();
    if (now < last_tick_) wraps_ += int64_t{1} << 32;
    last_tick_ = now;
    return wraps_ + now;
  }

  void CatchStopRequests() override { SetConsoleCtrlHandler(OnConsoleEnd, TRUE); }

  std::unique_ptr<DetachedProcess> StartDetached(
      const std::string& program,
      const std::vector<std::string>& arguments) override {
    HANDLE thread = nullptr;
    // No console, so no window of its own, and out of this console's group:
    // a Ctrl-C here does not reach it. No handle of this process goes with
    // it (a caller's pipe on standard output would otherwise stay open
    // until it ends): its standard streams are null.
    HANDLE process = Start(ProgramFile(program), CommandLine(program, arguments),
                           false, nullptr, nullptr, nullptr,
                           DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, &thread);
    if (!process) return nullptr;
    CloseHandle(thread);
    return std::make_unique<Win32DetachedProcess>(process);
  }

  BoundedRun RunBounded(const std::string& program,
                        const std::vector<std::string>& arguments,
                        int seconds) override {
    BoundedRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr, writer = nullptr;
    if (!CreatePipe(&reader, &writer, &inherit, 0)) return run;
    // Our end is not inherited: the pipe ends once the program's ends go.
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, reader, self, &reader, 0, FALSE,
                         DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
      CloseHandle(writer);
      return run;
    }
    HANDLE input = OpenNul(GENERIC_READ);
    using CreateJob = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCSTR);
    using AssignJob = BOOL(WINAPI*)(HANDLE, HANDLE);
    using EndJob = BOOL(WINAPI*)(HANDLE, UINT);
    static CreateJob createJob = KernelCall<CreateJob>("CreateJobObjectA");
    static AssignJob assignJob = KernelCall<AssignJob>("AssignProcessToJobObject");
    static EndJob endJob = KernelCall<EndJob>("TerminateJobObject");
    HANDLE job = createJob && assignJob && endJob ? createJob(nullptr, nullptr)
                                                  : nullptr;
    HANDLE thread = nullptr;
    HANDLE process = Start(program, CommandLine(program, arguments), true, input,
                           writer, writer, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                           &thread);
    CloseHandle(writer);
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (process) {
      if (job) assignJob(job, process);
      ResumeThread(thread);
      CloseHandle(thread);
      const DWORD start = GetTickCount();
      const DWORD limit = static_cast<DWORD>(seconds) * 1000;
      bool ended = false;
      for (;;) {
        Drain(reader, run.output, start, limit);
        if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) {
          ended = true;
          break;
        }
        if (GetTickCount() - start >= limit) break;
      }
      if (ended) {
        Drain(reader, run.output, start, limit);
        DWORD status = 0;
        GetExitCodeProcess(process, &status);
        run.status = static_cast<int>(status);
      }
      if (job) {
        endJob(job, 1);
      } else if (!ended) {
        TerminateProcess(process, 1);
      }
      CloseHandle(process);
    }
    if (job) CloseHandle(job);
    CloseHandle(reader);
    return run;
  }

  void WriteOutputBytes(std::string_view bytes) override {
    std::fflush(stdout);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    while (!bytes.empty() &&
           WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
           written > 0) {
      bytes.remove_prefix(written);
    }
  }

 private:
  // The file CreateProcess is to start for `program`: a path as it is, a
  // bare name left to CreateProcess's own search (null).
  static std::string ProgramFile(const std::string& program) {
    return program.find_first_of("\\/:") == std::string::npos ? std::string()
                                                             : program;
  }

  // Reads what the pipe holds now, keeping the first kBoundedOutputBytes:
  // one buffer's worth, and more while there is more and the `limit`
  // milliseconds from `start` are not up (a program that writes as fast as
  // it is read would otherwise hold the reader here past its bound).
  static void Drain(HANDLE reader, std::string& output, DWORD start, DWORD limit) {
    char buffer[4096];
    DWORD ready = 0;
    for (bool first = true;
         (first || GetTickCount() - start < limit) &&
         PeekNamedPipe(reader, nullptr, 0, nullptr, &ready, nullptr) && ready > 0;
         first = false) {
      DWORD n = 0;
      if (!ReadFile(reader, buffer, sizeof buffer, &n, nullptr) || n == 0) return;
      size_t room = kBoundedOutputBytes - std::min(kBoundedOutputBytes, output.size());
      output.append(buffer, std::min<size_t>(room, n));
    }
  }

  DWORD last_tick_ = 0;
  int64_t wraps_ = 0;
};

}  // namespace

std::unique_ptr<ToolHost> CreateToolHost() {
  return std::make_unique<Win32ToolHost>();
}

}  // namespace kestron

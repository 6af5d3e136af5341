// A helper program for the Windows tests. What it does depends on the name
// it is started under:
//
//   COMMAND.COM   a stand-in for the Windows 95 family's command interpreter,
//                 which Wine lacks. It takes its command line as that one
//                 does: "/c" and then one command, taken as it stands (no
//                 quotes stripped). It notes that command line in
//                 COMMAND.LOG beside itself and runs the command through
//                 the system's cmd.exe, returning its exit status.
//   any other     "hold FILE PIDFILE": opens FILE for nobody else, writes
//                 its process number to PIDFILE and waits 10 minutes: a
//                 process that a check batch starts and leaves running.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The command line after the program's own name.
std::string Tail() {
  std::string line = GetCommandLineA();
  size_t at = 0;
  if (!line.empty() && line[0] == '"') {
    at = line.find('"', 1);
    at = at == std::string::npos ? line.size() : at + 1;
  } else {
    at = line.find_first_of(" \t");
    if (at == std::string::npos) at = line.size();
  }
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return line.substr(at);
}

std::string OwnPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n < MAX_PATH ? n : 0);
}

std::string NameOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

void AppendLine(const std::string& file, const std::string& line) {
  if (FILE* out = std::fopen(file.c_str(), "ab")) {
    std::fprintf(out, "%s\r\n", line.c_str());
    std::fclose(out);
  }
}

int Run(const std::string& program, std::string line) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return 9009;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

int CommandInterpreter() {
  std::string tail = Tail();
  std::string self = OwnPath();
  AppendLine(self.substr(0, self.find_last_of("\\/") + 1) + "COMMAND.LOG", tail);
  if (tail.size() < 3 || (tail.compare(0, 3, "/c ") != 0 &&
                          tail.compare(0, 3, "/C ") != 0)) {
    return 1;
  }
  char system[MAX_PATH];
  UINT n = GetSystemDirectoryA(system, MAX_PATH);
  std::string cmd = std::string(system, n < MAX_PATH ? n : 0) + "\\cmd.exe";
  // cmd.exe drops the first and the last quote after /c when the command
  // begins with one: one more pair keeps the command as it stands.
  return Run(cmd, "cmd.exe /c \"" + tail.substr(3) + "\"");
}

int Hold(const char* file, const char* pidFile) {
  HANDLE held = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  AppendLine(pidFile, std::to_string(GetCurrentProcessId()));
  Sleep(600000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (NameOf(OwnPath()) == "COMMAND.COM") return CommandInterpreter();
  if (argc == 4 && std::string(argv[1]) == "hold") return Hold(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s hold FILE PIDFILE\n", argv[0]);
  return 2;
}

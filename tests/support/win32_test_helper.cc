// A helper program for the Windows tests. What it does depends on the name
// it is started under:
//
//   COMMAND.COM   a stand-in for the Windows 95 family's command interpreter,
//                 which Wine lacks. It takes its command line as that one
//                 does: "/c" and then one command, taken as it stands (no
//                 quotes stripped). It notes that command line in
//                 COMMAND.LOG beside itself and runs the command through
//                 the system's cmd.exe, returning its exit status.
//   UNZIP.EXE     stand-ins for Info-ZIP's UnZip and 7-Zip's console
//   7Z.EXE        program, for the check batches of Windows before 10, and
//   TAR.EXE       for libarchive's bsdtar and ARJ32, for those of Windows 10
//   ARJ32.EXE     and later: the commands those batches give, with the same
//                 switches, output and exit statuses, over archives of the
//                 tests' own form (below). Real ZIP, RAR, LZH or ARJ archives
//                 need the real programs, which Debian has not for Windows.
//   any other     "hold FILE PIDFILE": opens FILE for nobody else, writes
//                 its process number to PIDFILE and waits 10 minutes: a
//                 process that a check batch starts and leaves running.
//                 "restore TITLE": restores the top-level window of that
//                 title, as a sysop does, for a screenshot. "wait MS":
//                 waits that many milliseconds, a check that takes a while.
//                 "chatter": writes to its standard output without end.
//
// A test archive is text: the line "KESTRON TEST ARCHIVE", then one entry
// a line, its name ("/" between folders), a tab and its content with "\n"
// for each line end. A ZIP archive whose entries are all stored (method 0,
// as the zip's sample board's GAME.ZIP has them), each with its right
// CRC-32, is read too: the stand-ins cannot inflate. Anything else is a
// damaged archive.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/crc32.h"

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

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string NameOf(const std::string& path) {
  return Upper(path.substr(path.find_last_of("\\/") + 1));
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

struct Entry {
  std::string name;
  std::string content;
};

// The entries of a test archive; nothing when it is missing or damaged.
// The little-endian number of `size` bytes at `at` in `bytes`.
uint32_t Little(const std::string& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

// The entries of the ZIP archive `bytes`, read by their local headers up to
// the central directory; nothing when one is not stored, is cut short or
// fails its CRC-32, or when there is no entry.
std::optional<std::vector<Entry>> ReadStoredZip(const std::string& bytes) {
  std::vector<Entry> entries;
  size_t at = 0;
  while (at + 30 <= bytes.size() && Little(bytes, at, 4) == 0x04034b50u) {
    uint32_t flags = Little(bytes, at + 6, 2);
    uint32_t method = Little(bytes, at + 8, 2);
    uint32_t crc = Little(bytes, at + 14, 4);
    size_t size = Little(bytes, at + 18, 4);
    size_t nameLength = Little(bytes, at + 26, 2);
    size_t extraLength = Little(bytes, at + 28, 2);
    size_t data = at + 30 + nameLength + extraLength;
    if (method != 0 || (flags & 8) || data + size > bytes.size()) return std::nullopt;
    Entry entry{bytes.substr(at + 30, nameLength), bytes.substr(data, size)};
    if (kestron::Crc32(entry.content) != crc) return std::nullopt;
    entries.push_back(entry);
    at = data + size;
  }
  if (entries.empty() || at + 4 > bytes.size() || Little(bytes, at, 4) != 0x02014b50u) {
    return std::nullopt;
  }
  return entries;
}

std::optional<std::vector<Entry>> ReadArchive(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  if (line.rfind("PK\x03\x04", 0) == 0) {
    std::ifstream whole(path, std::ios::binary);
    return ReadStoredZip(std::string(std::istreambuf_iterator<char>(whole), {}));
  }
  if (line != "KESTRON TEST ARCHIVE") return std::nullopt;
  std::vector<Entry> entries;
  while (std::getline(in, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) return std::nullopt;
    Entry entry{line.substr(0, tab), ""};
    std::string text = line.substr(tab + 1);
    for (size_t at = 0; at < text.size(); ++at) {
      if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] == 'n') {
        entry.content += "\r\n";
        ++at;
      } else {
        entry.content += text[at];
      }
    }
    entries.push_back(entry);
  }
  return entries;
}

bool Extract(const Entry& entry, const std::string& dir) {
  std::string name = entry.name.substr(entry.name.find_last_of('/') + 1);
  std::ofstream out(dir + "\\" + name, std::ios::binary);
  out << entry.content;
  return static_cast<bool>(out);
}

// unzip -tqq ARCHIVE | unzip -Z1 ARCHIVE | unzip -qq -o ARCHIVE NAME -d DIR
// Statuses: 0 done, 2 a damaged archive, 9 no archive, 10 usage, 11 no
// entry of that name (matched as UnZip does without -C: in its case).
int UnZip(const std::vector<std::string>& args) {
  bool test = args.size() == 2 && args[0] == "-tqq";
  bool list = args.size() == 2 && args[0] == "-Z1";
  bool extract = args.size() == 6 && args[0] == "-qq" && args[1] == "-o" &&
                 args[4] == "-d";
  if (!test && !list && !extract) return 10;
  const std::string& archive = extract ? args[2] : args[1];
  if (GetFileAttributesA(archive.c_str()) == INVALID_FILE_ATTRIBUTES) return 9;
  std::optional<std::vector<Entry>> entries = ReadArchive(archive);
  if (!entries) return 2;
  if (list) {
    for (const Entry& entry : *entries) std::printf("%s\n", entry.name.c_str());
  }
  if (!extract) return 0;
  for (const Entry& entry : *entries) {
    if (entry.name == args[3]) return Extract(entry, args[5]) ? 0 : 50;
  }
  return 11;
}

// 7z t -y ARCHIVE | 7z l -slt ARCHIVE | 7z e -y -r- -oDIR ARCHIVE NAME
// Statuses: 0 done, 2 a damaged or missing archive, 7 usage. Names are
// matched whatever their case, top-level entries only (-r-), as 7-Zip does
// on Windows.
int SevenZip(const std::vector<std::string>& args) {
  bool test = args.size() == 3 && args[0] == "t" && args[1] == "-y";
  bool list = args.size() == 3 && args[0] == "l" && args[1] == "-slt";
  bool extract = args.size() == 6 && args[0] == "e" && args[1] == "-y" &&
                 args[2] == "-r-" && args[3].compare(0, 2, "-o") == 0;
  if (!test && !list && !extract) return 7;
  const std::string& archive = extract ? args[4] : args[2];
  std::optional<std::vector<Entry>> entries = ReadArchive(archive);
  if (!entries) return 2;
  if (list) {
    std::printf("\n7-Zip stand-in\n\nListing archive: %s\n\n--\nPath = %s\n"
                "Type = test\n\n----------\n",
                archive.c_str(), archive.c_str());
    for (const Entry& entry : *entries) {
      std::string path = entry.name;
      for (char& c : path) {
        if (c == '/') c = '\\';
      }
      std::printf("Path = %s\nFolder = -\nSize = %lu\n\n", path.c_str(),
                  static_cast<unsigned long>(entry.content.size()));
    }
  }
  if (!extract) return 0;
  for (const Entry& entry : *entries) {
    if (entry.name.find('/') == std::string::npos &&
        Upper(entry.name) == Upper(args[5]) && !Extract(entry, args[3].substr(2))) {
      return 2;
    }
  }
  return 0;
}

// tar -xOf ARCHIVE | tar -tf ARCHIVE | tar -xf ARCHIVE -C DIR NAME
// Statuses: 0 done, 1 anything else (a damaged or missing archive, no entry
// of that name, a usage error), as bsdtar has them.
int Tar(const std::vector<std::string>& args) {
  bool test = args.size() == 2 && args[0] == "-xOf";
  bool list = args.size() == 2 && args[0] == "-tf";
  bool extract = args.size() == 5 && args[0] == "-xf" && args[2] == "-C";
  if (!test && !list && !extract) return 1;
  std::optional<std::vector<Entry>> entries = ReadArchive(args[1]);
  if (!entries) return 1;
  for (const Entry& entry : *entries) {
    if (test) std::printf("%s", entry.content.c_str());
    if (list) std::printf("%s\n", entry.name.c_str());
  }
  if (!extract) return 0;
  for (const Entry& entry : *entries) {
    if (entry.name == args[4]) return Extract(entry, args[3]) ? 0 : 1;
  }
  return 1;
}

// arj32 t -y ARCHIVE | arj32 e -y ARCHIVE NAME (into the current folder)
// Statuses: 0 done, 9 not an ARJ archive (a damaged one), 6 a missing one,
// 7 usage. Names are matched whatever their case, top-level entries only.
int Arj(const std::vector<std::string>& args) {
  bool test = args.size() == 3 && args[0] == "t" && args[1] == "-y";
  bool extract = args.size() == 4 && args[0] == "e" && args[1] == "-y";
  if (!test && !extract) return 7;
  if (GetFileAttributesA(args[2].c_str()) == INVALID_FILE_ATTRIBUTES) return 6;
  std::optional<std::vector<Entry>> entries = ReadArchive(args[2]);
  if (!entries) return 9;
  if (!extract) return 0;
  for (const Entry& entry : *entries) {
    if (entry.name.find('/') == std::string::npos && Upper(entry.name) == Upper(args[3]) &&
        !Extract(entry, ".")) {
      return 5;
    }
  }
  return 0;
}

int Hold(const char* file, const char* pidFile) {
  HANDLE held = CreateFileA(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  // Put in place whole: whoever waits for the file reads the number.
  std::string part = std::string(pidFile) + ".part";
  AppendLine(part, std::to_string(GetCurrentProcessId()));
  MoveFileA(part.c_str(), pidFile);
  Sleep(600000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = NameOf(OwnPath());
  std::vector<std::string> args(argv + 1, argv + argc);
  if (name == "COMMAND.COM") return CommandInterpreter();
  if (name == "UNZIP.EXE") return UnZip(args);
  if (name == "7Z.EXE") return SevenZip(args);
  if (name == "TAR.EXE") return Tar(args);
  if (name == "ARJ32.EXE") return Arj(args);
  if (argc == 4 && std::string(argv[1]) == "hold") return Hold(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "restore") {
    HWND window = FindWindowA(nullptr, argv[2]);
    return window && ShowWindowAsync(window, SW_RESTORE) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "wait") {
    Sleep(static_cast<DWORD>(std::atol(argv[2])));
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "chatter") {
    // Writes on and on, as fast as its reader takes it, until it is ended.
    std::string block(4096, 'x');
    DWORD written = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (WriteFile(out, block.data(), static_cast<DWORD>(block.size()), &written,
                     nullptr)) {
    }
    return 1;
  }
  std::fprintf(stderr,
               "usage: %s hold FILE PIDFILE | restore TITLE | wait MS | chatter\n",
               argv[0]);
  return 2;
}

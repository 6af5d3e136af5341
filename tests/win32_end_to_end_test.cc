// The Windows program on real files: a work directory on the Unix side
// (reached through Wine's Z: drive when there is one), real .bat check
// batches run by the command interpreter, and the listing compared byte
// for byte. The checker is the program that ships, at its own pace: a run
// that takes work ends after its 50 seconds of waiting for more.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fake_platform.h"
#include "listing_text.h"
#include "platform/win32/win32_platform.h"
#include "windows_path.h"

namespace kestron {
namespace {

// The checker started with `arguments` (the command line after its name),
// not waited for.
PROCESS_INFORMATION StartChecker(const std::string& arguments) {
  std::string program = WindowsPath(KESTRON_BINARY);
  std::string line = "\"" + program + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                 nullptr, nullptr, &startup, &process);
  return process;
}

// Runs the checker with `arguments`; its exit status, or -1.
int RunChecker(const std::string& arguments) {
  PROCESS_INFORMATION process = StartChecker(arguments);
  if (!process.hProcess) return -1;
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// What WindowOf looks for, and what it found.
struct WindowSearch {
  DWORD process;
  HWND found;
};

BOOL CALLBACK NoteWindowOf(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process) return TRUE;
  search->found = window;
  return FALSE;
}

// The top-level window of the process `id`, or null.
HWND WindowOf(DWORD id) {
  WindowSearch search{id, nullptr};
  EnumWindows(&NoteWindowOf, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A board directory on the Unix side when Wine maps it as Z:, with a blank
// in the work directory's name.
class Win32EndToEndTest : public ::testing::Test {
 protected:
  Win32EndToEndTest() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::error_code error;
    if (std::filesystem::is_directory("Z:\\tmp", error)) base = "Z:\\tmp";
    board = (base / ("kestron-e2e-" + std::to_string(std::random_device()())))
                .string();
    work = board + "\\my work";
    std::filesystem::create_directories(work + "\\2");
    std::filesystem::create_directories(board + "\\up");
    std::filesystem::create_directories(board + "\\files");
  }
  ~Win32EndToEndTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(board, ignored);
  }
  void Write(const std::string& relative, const std::string& content) {
    std::filesystem::path file = std::filesystem::path(board) / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
  }
  std::string Read(const std::string& relative) {
    std::ifstream in(std::filesystem::path(board) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& relative) {
    return std::filesystem::exists(std::filesystem::path(board) / relative);
  }
  void WriteConfig() {
    Write("my work/KESTRON.CFG",
          "1\r\n2\r\n\r\n\r\nNo description\r\nDamaged\r\nUnknown type\r\n"
          "0\r\n1\r\n1\r\nBy Kestron\r\n1\r\n-\r\n50\r\n");
  }
  std::string Record(const std::string& name, const std::string& type,
                     const std::string& listing = "") {
    return "DONE 1 " + board + "\\up\\" + name + " " + board + "\\files\\" +
           name + " " + (listing.empty() ? board + "\\files\\DIR1" : listing) +
           " " + name + " 999 12-22-26 " + type + "\r\n";
  }
  std::string board;
  std::string work;
};

TEST_F(Win32EndToEndTest, AJobGoesFromHandshakeToListingAndDestination) {
  WriteConfig();
  Write("my work/sent.dat", Cols("Jane from Shelbyville", 45) + "\r\n");
  Write("my work/zip.pif", "");
  Write("my work/prepared.diz", "Cool tool\r\n-----\r\nDoes things\r\n");
  Write("my work/ZIP.BAT",
        "@echo off\r\n"
        ">\"%~2args.txt\" echo [%~1] [%~2]\r\n"
        "copy /y \"%~dp0prepared.diz\" \"%~2FILE_ID.DIZ\" >nul\r\n");
  Write("up/TOOL.ZIP", std::string(2048, 't'));
  Write("up/PIC.GIF", "gif");
  Write("my work/file2.1", Record("TOOL.ZIP", "ZIP"));
  Write("my work/FILE2.2", Record("PIC.GIF", "GIF"));
  Write("my work/info.2", "JANE\r\n1\r\n2\r\n");

  EXPECT_EQ(RunChecker("\"\" /flag \"" + work + "\" ignored"), 0);
  EXPECT_EQ(Read("my work/2/args.txt"),
            "[" + board + "\\up\\TOOL.ZIP] [" + work + "\\2\\]\r\n")
      << "the batch gets whole paths despite the blank";
  const std::string pad(33, ' ');
  std::string tail = pad + "<--> Node: 002 At: HH:MM:SS On: 12-22-26 <-->\r\n" +
                     pad + Cols("By Kestron", 45) + "\r\n" + pad +
                     Cols("Jane from Shelbyville", 45) + "\r\n";
  EXPECT_EQ(MaskTimes(Read("files/DIR1")),
            "TOOL.ZIP         2048  12-22-26  " + Cols("Cool tool", 45) + "\r\n" +
                pad + Cols("Does things", 45) + "\r\n" + tail +
                "PIC.GIF             3  12-22-26  " + Cols("Unknown type", 45) +
                "\r\n" + tail);
  EXPECT_TRUE(Exists("files/TOOL.ZIP"));
  EXPECT_FALSE(Exists("up/TOOL.ZIP"));
  for (const char* gone : {"my work/file2.1", "my work/FILE2.2",
                           "my work/info.2", "my work/wait.dat"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
}

// The first name could not be a file's; the second is one. Neither is handed
// to the interpreter, so neither is checked (nor scanned): no entry, no
// move, the upload left where the board put it, and the log says why.
TEST_F(Win32EndToEndTest, UploadNamedToRunACommandRunsNoBatch) {
  WriteConfig();
  Write("my work/ZIP.pif", "");
  Write("my work/ZIP.bat", "@echo off\r\n>\"%~2args.txt\" echo [%~1]\r\n");
  Write("up/A&B.ZIP", "zip");
  int n = 0;
  for (std::string name : {"A&echo>" + board + "\\pwned.txt&B.ZIP",
                           std::string("A&B.ZIP")}) {
    Write("my work/FILE1." + std::to_string(++n),
          "DONE 1 " + board + "\\up\\" + name + " " + board +
              "\\files\\AB.ZIP " + board + "\\files\\DIR1 A&B.ZIP 9 " +
              "12-22-26 ZIP\r\n");
  }
  Write("my work/INFO.1", "JOE\r\n1\r\n2\r\n");
  EXPECT_EQ(RunChecker("\"" + work + "\""), 0);
  EXPECT_FALSE(Exists("my work/1/args.txt"));
  EXPECT_FALSE(Exists("pwned.txt"));
  EXPECT_FALSE(Exists("files/DIR1"));
  EXPECT_FALSE(Exists("files/AB.ZIP"));
  EXPECT_EQ(Read("up/A&B.ZIP"), "zip");
  EXPECT_FALSE(Exists("my work/INFO.1")) << "the job is done with";
  const std::string log = Read("my work/kestron.log");
  EXPECT_NE(log.find("node 1 A&B.ZIP skipped: not checked; left at " + board +
                     "\\up\\A&B.ZIP, no entry"),
            std::string::npos)
      << log;
}

// Closing the status window, or the session's ending, stops the checker
// soon, while it waits for work or while a batch runs: the batch ends with
// what it started, its upload is left as not begun, the wait marker goes,
// the lock is free, the stop is logged and the status is 0.
TEST_F(Win32EndToEndTest, ClosingTheWindowOrEndingTheSessionStops) {
  WriteConfig();
  Write("my work/ZIP.pif", "");
  Write("my work/ZIP.bat",
        "@echo off\r\necho running> \"%~2running\"\r\n:again\r\ngoto again\r\n");
  std::filesystem::create_directories(work + "\\1");
  for (UINT message : {WM_CLOSE, WM_QUERYENDSESSION}) {
    for (bool duringBatch : {false, true}) {
      SCOPED_TRACE(std::string(message == WM_CLOSE ? "closed" : "session ends") +
                   (duringBatch ? " during a batch" : " during a pause"));
      for (const char* left : {"my work/kestron.log", "my work/1/running",
                               "my work/INFO.1", "my work/FILE1.1"}) {
        std::filesystem::remove(std::filesystem::path(board) / left);
      }
      if (duringBatch) {
        Write("up/A.ZIP", "a");
        Write("my work/FILE1.1", Record("A.ZIP", "ZIP"));
        Write("my work/INFO.1", "JOE\r\n1\r\n1\r\n");
      }
      PROCESS_INFORMATION checker = StartChecker("\"" + work + "\"");
      ASSERT_NE(checker.hProcess, nullptr);
      const char* sign = duringBatch ? "my work/1/running" : "my work/wait.dat";
      HWND window = nullptr;
      for (int i = 0; i < 1000 && (!Exists(sign) || !window); ++i) {
        Sleep(10);
        window = WindowOf(checker.dwProcessId);
      }
      EXPECT_TRUE(Exists(sign));
      EXPECT_NE(window, nullptr);
      if (window) PostMessageA(window, message, 0, 0);
      bool ended = WaitForSingleObject(checker.hProcess, 5000) == WAIT_OBJECT_0;
      EXPECT_TRUE(ended);
      // A checker that did not stop is ended, with its batch.
      if (!ended) TerminateProcess(checker.hProcess, 1);
      DWORD code = 1;
      GetExitCodeProcess(checker.hProcess, &code);
      CloseHandle(checker.hThread);
      CloseHandle(checker.hProcess);
      EXPECT_EQ(code, 0u);
      EXPECT_FALSE(Exists("my work/wait.dat"));
      Win32Platform other;
      EXPECT_TRUE(other.LockFile(work + "\\kestron.lock", LockWait::kAsk).held)
          << "the lock is free";
      std::string log = Read("my work/kestron.log");
      EXPECT_NE(log.find("stop requested: ending\r\n"), std::string::npos) << log;
      if (!duringBatch) continue;
      EXPECT_FALSE(Exists("files/DIR1")) << "no entry";
      EXPECT_TRUE(Exists("up/A.ZIP"));
      EXPECT_TRUE(Exists("my work/FILE1.1"));
      EXPECT_TRUE(Exists("my work/INFO.1"));
    }
  }
}

TEST_F(Win32EndToEndTest, ExitStatusesOfTheFailures) {
  EXPECT_EQ(RunChecker(""), 2);
  EXPECT_EQ(RunChecker("-x /y"), 2);
  EXPECT_EQ(RunChecker("\"" + work + "\""), 1);
  EXPECT_FALSE(Exists("my work/wait.dat"));

  WriteConfig();
  Write("up/A.ZIP", "a");
  Write("my work/FILE1.1", Record("A.ZIP", "ZIP", board + "\\nodir\\DIR1"));
  Write("my work/INFO.1", "JOE\r\n1\r\n1\r\n");
  // A trailing backslash before a closing quote is written doubled.
  EXPECT_EQ(RunChecker("\"" + work + "\\\\\""), 3);
  for (const char* kept : {"up/A.ZIP", "my work/FILE1.1", "my work/INFO.1"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
  EXPECT_FALSE(Exists("my work/wait.dat")) << "no checker takes jobs any more";
}

}  // namespace
}  // namespace kestron

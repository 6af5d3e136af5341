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

#include "platform/win32/win32_platform.h"
#include "support/fake_platform.h"
#include "support/listing_text.h"
#include "support/windows_path.h"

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

// An upload whose path the interpreter would act on (& ^ %), or whose
// call would pass the 255 characters of its line, is checked by the
// shipped batch (Windows before 10, the tests' UNZIP.EXE on PATH) on a
// copy named UPLOAD.ZIP in the node work directory: each gets the
// description of its own archive in its own entry and is moved, and no
// copy is left. A name that could not be a file's gives no copy: its batch
// never runs, and it is left unchecked.
TEST_F(Win32EndToEndTest, UploadsWhosePathsCannotBeHandedOnAreCheckedOnACopy) {
  WriteConfig();
  std::filesystem::create_directories(board + "\\bin");
  ASSERT_TRUE(CopyFileA(WindowsPath(KESTRON_TEST_HELPER).c_str(),
                        (board + "\\bin\\UNZIP.EXE").c_str(), TRUE));
  ASSERT_TRUE(CopyFileA(
      WindowsPath(KESTRON_EXAMPLES_DIR "/batches/windows/before-10/ZIP.bat")
          .c_str(),
      (work + "\\ZIP.bat").c_str(), TRUE));
  Write("my work/ZIP.pif", "");
  std::filesystem::create_directories(work + "\\1");
  const std::string deep = "up\\" + std::string(160, 'L');
  struct Upload {
    std::string folder;  // under the board
    std::string name;
  } uploads[] = {{"up", "A&B.ZIP"}, {"up", "UP^2.ZIP"}, {"up", "50%OFF.ZIP"},
                 {deep, "LONG.ZIP"}};
  int n = 0;
  for (const Upload& u : uploads) {
    std::filesystem::create_directories(board + "\\" + u.folder);
    Write(u.folder + "\\" + u.name,
          "KESTRON TEST ARCHIVE\nFILE_ID.DIZ\tAbout " + u.name + "\\n\n");
    Write("my work/FILE1." + std::to_string(++n),
          "DONE 1 " + board + "\\" + u.folder + "\\" + u.name + " " + board +
              "\\files\\" + u.name + " " + board + "\\files\\DIR1 " + u.name +
              " 9 12-22-26 ZIP\r\n");
  }
  ASSERT_GT((work + "\\ZIP.bat " + board + "\\" + deep + "\\LONG.ZIP " + work +
             "\\1\\")
                .size(),
            255u)
      << "the long path's own line is over the bound";
  const std::string pwned = "A&echo>" + board + "\\pwned.txt&B.ZIP";
  Write("my work/FILE1." + std::to_string(++n),
        "DONE 1 " + board + "\\up\\" + pwned + " " + board +
            "\\files\\AB.ZIP " + board + "\\files\\DIR1 AB.ZIP 9 12-22-26 ZIP\r\n");
  Write("my work/INFO.1", "JOE\r\n1\r\n" + std::to_string(n) + "\r\n");

  char path[32768];
  DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
  std::string oldPath(path, length < sizeof path ? length : 0);
  SetEnvironmentVariableA("PATH", (board + "\\bin;" + oldPath).c_str());
  int status = RunChecker("\"" + work + "\"");
  SetEnvironmentVariableA("PATH", length ? oldPath.c_str() : nullptr);
  EXPECT_EQ(status, 0);

  const std::string log = Read("my work/kestron.log");
  const std::string listing = Read("files/DIR1");
  for (const Upload& u : uploads) {
    SCOPED_TRACE(u.name);
    EXPECT_TRUE(Exists("files/" + u.name));
    EXPECT_FALSE(Exists(u.folder + "\\" + u.name));
    EXPECT_NE(("\n" + listing).find("\n" + Cols(u.name, 12)), std::string::npos)
        << "an entry of its own: " << listing;
    EXPECT_NE(listing.find("About " + u.name), std::string::npos) << listing;
    EXPECT_NE(log.find("node 1 " + u.name +
                       " type ZIP, known; checked on a copy as UPLOAD.ZIP: "),
              std::string::npos)
        << log;
  }
  EXPECT_NE(log.find("the upload's path holds a character the command "
                     "interpreter would act on\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("LONG.ZIP type ZIP, known; checked on a copy as "
                     "UPLOAD.ZIP: its command line is longer than 255 "
                     "characters\r\n"),
            std::string::npos);
  EXPECT_FALSE(Exists("my work/1/UPLOAD.ZIP")) << "the copy goes";
  EXPECT_FALSE(Exists("pwned.txt"));
  EXPECT_FALSE(Exists("files/AB.ZIP"));
  // It names no file: nothing is checked, and nothing can be held.
  EXPECT_NE(log.find("node 1 AB.ZIP skipped: not checked: its check batch could "
                     "not be started: "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("), but not held ("), std::string::npos) << log;
  EXPECT_NE(log.find("); left at " + board + "\\up\\" + pwned + ", no entry"),
            std::string::npos)
      << log;
  EXPECT_FALSE(Exists("my work/INFO.1")) << "the job is done with";
}

// Duplicates across the file base: the same name in another letter case,
// another extension under any-extension, a renamed copy with the same
// bytes and a name only in a listing are each held with their reason and
// record, never checked or listed, while a new upload and one of the same
// size with other bytes are listed; an area that cannot be read is told
// of once and holds nothing.
TEST_F(Win32EndToEndTest, DuplicatesInTheFileBaseAreHeldBesideANewUpload) {
  WriteConfig();
  Write("my work/KESTRON.CFG",
        Read("my work/KESTRON.CFG") + "duplicate-areas = " + board +
            "\\games | " + board + "\\my utils | " + board + "\\missing\r\n" +
            "duplicate-listings = " + board + "\\offline\\DIR9\r\n" +
            "duplicate-names = any-extension\r\nduplicate-content = yes\r\n");
  std::filesystem::create_directories(work + "\\1");
  Write("my work/ZIP.pif", "");
  Write("my work/ZIP.BAT", "@echo off\r\necho checked %~nx1>> \"%~2..\\checked.txt\"\r\n");
  Write("games/GAME.ZIP", "the game");
  Write("games/COPY.ZIP", "a copy of a game");
  Write("my utils/TOOL.ZIP", "the tool");
  Write("offline/DIR9", Cols("OFFLINE.ZIP", 12) + "     1234  01-02-99  " +
                            Cols("On a CD", 45) + "\r\n");
  struct Upload {
    std::string name;
    std::string bytes;
    std::string reason;  // "" for one that is listed
  } uploads[] = {
      {"NEW.ZIP", "brand new", ""},
      {"game.zip", "another game", "duplicate of " + board + "\\games\\GAME.ZIP"},
      {"TOOL.ARJ", "tool", "duplicate of " + board + "\\my utils\\TOOL.ZIP"},
      {"RENAMED.ZIP", "a copy of a game",
       "duplicate of " + board + "\\games\\COPY.ZIP (the same bytes)"},
      {"SAMESIZE.ZIP", "a copy of a gamX", ""},
      {"OFFLINE.ZIP", "offline",
       "duplicate of the entry OFFLINE.ZIP in " + board + "\\offline\\DIR9"},
  };
  int n = 0;
  for (const Upload& u : uploads) {
    Write("up/" + u.name, u.bytes);
    Write("my work/FILE1." + std::to_string(++n), Record(u.name, "ZIP"));
  }
  Write("my work/INFO.1", "JANE\r\n1\r\n" + std::to_string(n) + "\r\n");

  EXPECT_EQ(RunChecker("\"" + work + "\""), 0);
  const std::string log = Read("my work/kestron.log");
  auto count = [&](const std::string& text) {
    size_t found = 0;
    for (size_t at = log.find(text); at != std::string::npos;
         at = log.find(text, at + 1)) {
      ++found;
    }
    return found;
  };
  EXPECT_EQ(count(" node 1 NEW.ZIP duplicates not looked for in " + board +
                  "\\missing: it cannot be read\r\n"),
            1u)
      << log;
  const std::string listing = Read("files/DIR1");
  for (const Upload& u : uploads) {
    SCOPED_TRACE(u.name);
    const bool listed = u.reason.empty();
    EXPECT_EQ(("\n" + listing).find("\n" + Cols(u.name, 12)) != std::string::npos,
              listed)
        << listing;
    EXPECT_EQ(Exists("files/" + u.name), listed);
    EXPECT_EQ(Exists("my work/held/" + u.name), !listed);
    EXPECT_FALSE(Exists("up/" + u.name));
    EXPECT_EQ(Read("my work/checked.txt").find("checked " + u.name + "\r\n") !=
                  std::string::npos,
              listed)
        << "a duplicate is never checked";
    if (listed) continue;
    EXPECT_EQ(count(" node 1 " + u.name + " held: " + u.reason + "; moved to " +
                    work + "\\held\\" + u.name + ", no entry\r\n"),
              1u)
        << log;
    EXPECT_EQ(Read("my work/held/" + u.name), u.bytes);
    const std::string record = Read("my work/held/" + u.name + " record.txt");
    for (const std::string& line :
         {std::string("\r\nreason: duplicate\r\n"),
          "\r\nwhy: " + u.reason + "\r\n",
          "\r\nuploaded as: " + board + "\\up\\" + u.name + "\r\n",
          "\r\ndestination: " + board + "\\files\\" + u.name + "\r\n"}) {
      EXPECT_NE(record.find(line), std::string::npos) << line << record;
    }
  }
  EXPECT_EQ(Read("games/COPY.ZIP"), "a copy of a game") << "never touched";
  EXPECT_FALSE(Exists("my work/INFO.1")) << "the job is done with";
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

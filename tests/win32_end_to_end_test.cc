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
#include "windows_path.h"

namespace kestron {
namespace {

// Runs the checker with `arguments` (the command line after its name).
int RunChecker(const std::string& arguments) {
  std::string program = WindowsPath(KESTRON_BINARY);
  std::string line = "\"" + program + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, 120000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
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

// The first name could not be a file's; the second is one, and so gets its
// entry (with no description) and its move.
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
  std::string listing = Read("files/DIR1");
  ASSERT_EQ(listing.size(), 4u * 80) << "one entry of four lines: " << listing;
  const std::string mainLine =
      Cols("A&B.ZIP", 12) + " " + Right("3", 8) + "  12-22-26  No description";
  EXPECT_EQ(listing.substr(0, mainLine.size()), mainLine);
  EXPECT_EQ(Read("files/AB.ZIP"), "zip");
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
  for (const char* kept : {"up/A.ZIP", "my work/FILE1.1", "my work/INFO.1",
                           "my work/wait.dat"}) {
    EXPECT_TRUE(Exists(kept)) << kept;
  }
}

}  // namespace
}  // namespace kestron

// The real checker on real files: a board's work directory, real check
// batches run by /bin/sh, and the listing compared byte for byte. The
// checker is the test build whose pauses are a hundred times shorter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "common/version.h"
#include "platform/platform.h"
#include "support/archive_writer.h"
#include "support/checker_process.h"
#include "support/listing_text.h"
#include "support/temp_dir.h"
#include "support/test_board.h"
#include "support/test_signature.h"

namespace kestron {
namespace {

// The events of the log text `log`: each dated line without its date and
// time ("YYYY-MM-DD HH:MM:SS "), its CR dropped, a batch's time ("after
// 0.03 s") as "after T s".
std::vector<std::string> LogEvents(const std::string& log) {
  static const std::regex time("after [0-9]+\\.[0-9][0-9] s");
  std::vector<std::string> events;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 20 && line[4] == '-' && line[13] == ':') {
      events.push_back(std::regex_replace(line.substr(20), time, "after T s"));
    }
  }
  return events;
}

struct Result {
  int status = -1;
  std::string errors;
};

// Runs the checker with `parameters`; `drive` maps drive C when not empty;
// the "NAME=value" settings of `settings` are added to its environment.
// The example board's batches find kestron-extract along PATH.
Result RunChecker(const TempDir& dir, const std::vector<std::string>& parameters,
                  const std::string& drive = "",
                  const std::vector<std::string>& settings = {}) {
  std::string extract = KESTRON_EXTRACT_BINARY;
  std::vector<std::string> environment = {
      "PATH=" + extract.substr(0, extract.rfind('/')) + ":" +
      std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  if (!drive.empty()) environment.push_back("KESTRON_DRIVE_C=" + drive);
  environment.insert(environment.end(), settings.begin(), settings.end());
  std::string errors = dir.path() + "/.stderr";
  Result result;
  result.status = WaitChecker(StartChecker(parameters, errors, environment));
  result.errors = dir.Read(".stderr");
  std::filesystem::remove(errors);
  return result;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void WriteConfig(const std::string& flags = "0\r\n1\r\n1\r\nBy Kestron\r\n1\r\n") {
    dir.Write("work/kestron.cfg",
              "1\r\n2\r\n\r\n\r\nNo description\r\nDamaged\r\nUnknown type\r\n" +
                  flags + "-\r\n50\r\n");
  }
  std::string Record(const std::string& name, const std::string& type,
                     const std::string& listing = "") {
    std::string p = dir.path();
    return "DONE 1 " + p + "/up/" + name + " " + p + "/files/" + name + " " +
           (listing.empty() ? p + "/files/DIR1" : listing) + " " + name +
           " 999 12-22-26 " + type + "\r\n";
  }
  TempDir dir;
};

TEST_F(EndToEndTest, AJobGoesFromHandshakeToListingAndDestination) {
  WriteConfig();
  dir.MakeDir("work/2");
  dir.MakeDir("files");
  dir.Write("work/SENT.DAT", Cols("Jane from Shelbyville", 45) + "\r\n");
  // The batch writes the description under an upper-case name, as an
  // archiver unpacking a DOS archive does.
  dir.Write("work/ZIP.PIF", "");
  dir.Write("work/zip.bat",
            "test -f \"$1\" || exit 1\n"
            "echo testing\necho no comment >&2\n"
            "printf 'Cool tool\\r\\n-----\\r\\nDoes things' > \"${2}FILE_ID.DIZ\"\n");
  dir.Write("up/TOOL.ZIP", std::string(2048, 't'));
  dir.Write("up/PIC.GIF", "gif");
  dir.Write("work/file2.1", Record("TOOL.ZIP", "ZIP"));
  dir.Write("work/file2.2", Record("PIC.GIF", "GIF"));
  dir.Write("work/info.2", "JANE\r\n1\r\n2\r\n");

  Result r = RunChecker(dir, {"-quiet", dir.path() + "/work"});
  EXPECT_EQ(r.status, 0);
  // Standard error has the log's lines, each dated as in kestron.log.
  std::string log = dir.Read("work/kestron.log");
  std::erase(log, '\r');
  EXPECT_EQ(r.errors, log);
  const std::string p = dir.path();
  std::vector<std::string> events{
      "Kestron " + std::string(kVersion) + " started on work directory " + p +
      "/work/, nodes 1 to 2"};
  // Run as root (as CI runs it), the checker says so.
  if (::geteuid() == 0) {
    events.push_back("running as root: the check batches can change any file "
                     "of this machine; run the checker as the board's own user");
  }
  events.insert(events.end(), {
                "node 2 job taken: uploader JANE, uploads 1 to 2",
                "node 2 TOOL.ZIP type ZIP, known; check batch exited with status 0 "
                "after T s",
                "node 2 TOOL.ZIP output: testing",
                "node 2 TOOL.ZIP output: no comment",
                "node 2 TOOL.ZIP moved to " + p + "/files/TOOL.ZIP, entry in " + p +
                    "/files/DIR1 (description: 2 lines kept of 3 read)",
                "node 2 PIC.GIF type GIF, unknown: no marker",
                "node 2 PIC.GIF moved to " + p + "/files/PIC.GIF, entry in " + p +
                    "/files/DIR1 (description: none); unscanned: not checked "
                    "(type GIF is unknown: no marker)",
                "node 2 job cleaned up: 2 upload records and the job control file deleted",
                "no job came for 50 seconds: ending"});
  EXPECT_EQ(LogEvents(log), events);
  const std::string pad(33, ' ');
  std::string stamp = pad + "<--> Node: 002 At: HH:MM:SS On: 12-22-26 <-->\r\n";
  std::string tail = stamp + pad + Cols("By Kestron", 45) + "\r\n" + pad +
                     Cols("Jane from Shelbyville", 45) + "\r\n";
  EXPECT_EQ(MaskTimes(dir.Read("files/DIR1")),
            "TOOL.ZIP         2048  12-22-26  " + Cols("Cool tool", 45) + "\r\n" +
                pad + Cols("Does things", 45) + "\r\n" + tail +
                "PIC.GIF             3  12-22-26  " + Cols("Unknown type", 45) +
                "\r\n" + tail);
  EXPECT_TRUE(dir.Exists("files/TOOL.ZIP"));
  EXPECT_TRUE(dir.Exists("files/PIC.GIF"));
  EXPECT_FALSE(dir.Exists("up/TOOL.ZIP"));
  for (const char* gone : {"work/file2.1", "work/file2.2", "work/info.2",
                           "work/wait.dat"}) {
    EXPECT_FALSE(dir.Exists(gone)) << gone;
  }
}

// One upload's description or damage marker never reaches the next entry,
// whatever spellings its batch left: an archive can hold FILE_ID.DIZ and
// file_id.diz both, or CORRUPT.DAT and corrupt.dat.
TEST_F(EndToEndTest, NoSpellingOfAnUploadsNodeFilesReachesTheNextEntry) {
  WriteConfig("0\r\n0\r\n0\r\n\r\n0\r\n");  // the main line only
  dir.MakeDir("work/1");
  dir.MakeDir("files");
  dir.Write("work/ZIP.PIF", "");
  dir.Write("work/ZIP.BAT",
            "case \"$1\" in\n"
            "*TWODIZ*) echo Both > \"${2}FILE_ID.DIZ\"; echo Both > \"${2}file_id.diz\" ;;\n"
            "*TWOBAD*) : > \"${2}CORRUPT.DAT\"; : > \"${2}corrupt.dat\" ;;\n"
            "*GOOD*) echo Good > \"${2}File_Id.Diz\" ;;\n"
            "esac\n");
  const std::pair<const char*, const char*> uploads[] = {
      {"TWODIZ.ZIP", "Both"},
      {"NONE.ZIP", "No description"},
      {"TWOBAD.ZIP", "Damaged"},
      {"GOOD.ZIP", "Good"},
  };
  std::string expected;
  int n = 0;
  for (const auto& [name, shown] : uploads) {
    dir.Write(std::string("up/") + name, "x");
    dir.Write("work/FILE1." + std::to_string(++n), Record(name, "ZIP"));
    expected += Cols(name, 12) + "        1  12-22-26  " + Cols(shown, 45) + "\r\n";
  }
  dir.Write("work/INFO.1", "JANE\r\n1\r\n4\r\n");
  EXPECT_EQ(RunChecker(dir, {dir.path() + "/work"}).status, 0);
  EXPECT_EQ(dir.Read("files/DIR1"), expected);
}

// A batch saved with CR LF line ends, run by sh, names its infected.dat
// with a CR at the end (and fails on its exit line): each upload is held as
// infected all the same, and the log tells once that the batch has CR LF
// line ends.
TEST_F(EndToEndTest, ABatchWithCrLfLineEndsStillHoldsWhatItFindsInfected) {
  WriteConfig("0\r\n0\r\n0\r\n\r\n0\r\n");  // the main line only
  dir.MakeDir("work/1");
  dir.MakeDir("files");
  dir.Write("work/ZIP.PIF", "");
  dir.Write("work/ZIP.BAT",
            "echo Test.Sample FOUND >\"${2}infected.dat\"\r\nexit 0\r\n");
  int n = 0;
  for (const char* name : {"ONE.ZIP", "TWO.ZIP"}) {
    dir.Write(std::string("up/") + name, name);
    dir.Write("work/FILE1." + std::to_string(++n), Record(name, "ZIP"));
  }
  dir.Write("work/INFO.1", "JANE\r\n1\r\n2\r\n");
  EXPECT_EQ(RunChecker(dir, {dir.path() + "/work"}).status, 0);
  EXPECT_EQ(dir.Read("work/held/ONE.ZIP"), "ONE.ZIP");
  EXPECT_EQ(dir.Read("work/held/TWO.ZIP"), "TWO.ZIP");
  EXPECT_FALSE(dir.Exists("files/DIR1"));
  std::vector<std::string> events = LogEvents(dir.Read("work/kestron.log"));
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "node 1 ONE.ZIP held: infected (Test.Sample FOUND); "
                       "moved to " + dir.path() + "/work/held/ONE.ZIP, no entry"),
            1);
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& event) {
                            return event.find("ZIP.bat has CR LF line ends") !=
                                   std::string::npos;
                          }),
            1);
}

// What one upload's batch leaves running is ended with it: it cannot write
// infected.dat (or a description) into the node work directory during the
// next upload's check. The first batch leaves a process that waits for the
// second check to begin; the second waits until that process has written
// its marker or is gone.
TEST_F(EndToEndTest, WhatABatchLeavesRunningNeverReachesTheNextCheck) {
  WriteConfig();
  dir.MakeDir("work/1");
  dir.MakeDir("files");
  dir.Write("work/ZIP.PIF", "");
  dir.Write("work/ZIP.BAT",
            "alive() { read -r _ _ state _ < \"/proc/$1/stat\" && [ \"$state\" != Z ]; } 2>/dev/null\n"
            "case \"$1\" in\n"
            "*FIRST*) (until [ -e \"${2}go\" ]; do sleep 0.01; done\n"
            "          echo Left.Behind > \"${2}infected.dat\"; : > \"${2}done\") "
            "> /dev/null 2>&1 &\n"
            "         echo $! > \"${2}left\" ;;\n"
            "*SECOND*) : > \"${2}go\"\n"
            "          while alive \"$(cat \"${2}left\")\" && [ ! -e \"${2}done\" ]; do sleep 0.01; done ;;\n"
            "esac\n");
  int n = 0;
  for (const char* name : {"FIRST.ZIP", "SECOND.ZIP"}) {
    dir.Write(std::string("up/") + name, "x");
    dir.Write("work/FILE1." + std::to_string(++n), Record(name, "ZIP"));
  }
  dir.Write("work/INFO.1", "JANE\r\n1\r\n2\r\n");
  EXPECT_EQ(RunChecker(dir, {dir.path() + "/work"}).status, 0);
  EXPECT_TRUE(dir.Exists("files/SECOND.ZIP"));
  EXPECT_EQ(ListedNames(dir.Read("files/DIR1")),
            (std::vector<std::string>{"FIRST.ZIP", "SECOND.ZIP"}));
  EXPECT_FALSE(dir.Exists("work/1/done")) << "the left process never ran on";
}

// What the board and a batch write reaches the log and standard error (a
// terminal, the journal) with no byte that a terminal takes as a control:
// ESC sequences, BEL, a forged line break, DEL and the C1 controls all
// show as \xNN, while UTF-8 text and tabs stay.
TEST_F(EndToEndTest, NoControlCharacterReachesTheLogOrStandardError) {
  WriteConfig();
  dir.MakeDir("work/1");
  dir.MakeDir("files");
  dir.Write("work/ZIP.PIF", "");
  dir.Write("work/ZIP.BAT",
            "printf 'del\\177 c1\\302\\205 raw\\233 \\033[31mred\\tcaf\\303\\251\\n'\n");
  const std::string name = "E\x1b[2K\x07.ZIP";
  dir.Write("up/" + name, "x");
  dir.Write("work/FILE1.1", Record(name, "ZIP"));
  dir.Write("work/INFO.1",
            "JO\x1b]2;x\x07\rnode 9 forged\r\n1\r\n1\r\n");
  Result r = RunChecker(dir, {dir.path() + "/work"});
  EXPECT_EQ(r.status, 0);
  std::string log = dir.Read("work/kestron.log");
  std::string lines = log;
  std::erase(lines, '\r');
  EXPECT_EQ(r.errors, lines) << "standard error has the same lines";
  for (size_t i = 0; i < log.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(log[i]);
    bool lineEnd = (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ||
                   (c == '\n' && i > 0 && log[i - 1] == '\r');
    bool utf8 = c == 0xc3 || c == 0xa9;  // the "é" of the output
    EXPECT_TRUE(lineEnd || c == '\t' || utf8 || (c >= 0x20 && c < 0x7f))
        << "byte " << int(c) << " at " << i;
  }
  const std::string shown = "E\\x1b[2K\\x07.ZIP";
  std::vector<std::string> events = LogEvents(log);
  for (const std::string& event : {
           std::string("node 1 job taken: uploader JO\\x1b]2;x\\x07\\x0dnode 9 forged, "
                       "uploads 1 to 1"),
           "node 1 " + shown +
               " output: del\\x7f c1\\xc2\\x85 raw\\x9b \\x1b[31mred\tcaf\xc3\xa9",
           "node 1 " + shown + " moved to " + dir.path() + "/files/" + shown +
               ", entry in " + dir.path() + "/files/DIR1 (description: none)"}) {
    EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << event;
  }
  EXPECT_TRUE(dir.Exists("files/" + name));
}

TEST_F(EndToEndTest, StartUpFailuresReportAndEndWithTheirStatus) {
  Result r = RunChecker(dir, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors, "Wrong numbers of arguments\n");
  // The log tells the path and the system's reason; the window's text, here
  // a line of standard error, follows it.
  dir.MakeDir("work");
  r = RunChecker(dir, {dir.path() + "/work"});
  EXPECT_EQ(r.status, 1);
  const std::string failure = "Kestron " + std::string(kVersion) +
                              " cannot start: Could not open KESTRON.CFG: " +
                              dir.path() + "/work/kestron.cfg: No such file or directory";
  EXPECT_EQ(LogEvents(r.errors), (std::vector<std::string>{failure}));
  EXPECT_EQ(r.errors.substr(r.errors.find('\n') + 1), "Could not open KESTRON.CFG\n");
  EXPECT_EQ(LogEvents(dir.Read("work/kestron.log")), (std::vector<std::string>{failure}));
  EXPECT_FALSE(dir.Exists("work/wait.dat"));
}

TEST_F(EndToEndTest, AListingThatCannotBeWrittenStopsTheRunLosingNothing) {
  WriteConfig();
  dir.Write("up/A.ZIP", "a");
  dir.Write("work/FILE1.1", Record("A.ZIP", "ZIP", "/dev/full"));
  dir.Write("work/INFO.1", "JANE\r\n1\r\n1\r\n");
  Result r = RunChecker(dir, {dir.path() + "/work"});
  EXPECT_EQ(r.status, 3);
  for (const char* kept : {"up/A.ZIP", "work/FILE1.1", "work/INFO.1"}) {
    EXPECT_TRUE(dir.Exists(kept)) << kept;
  }
  EXPECT_FALSE(dir.Exists("work/wait.dat")) << "no checker takes jobs any more";
}

// A DOS board names everything by drive letter and backslashes: the log
// shows the paths they reach, as a shell takes them, while the listing
// and the move go where the board said.
TEST_F(EndToEndTest, ADosBoardsNamesAreLoggedAsThePathsTheyReach) {
  WriteConfig();
  dir.MakeDir("files");
  dir.Write("up/A.GIF", "gif");
  dir.Write("work/FILE1.1", "DONE 1 C:\\UP\\A.GIF C:\\FILES\\A.GIF "
                            "C:\\FILES\\DIR1 A.GIF 3 12-22-26 GIF\r\n");
  dir.Write("work/INFO.1", "JANE\r\n1\r\n1\r\n");
  Result r = RunChecker(dir, {"C:\\WORK"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.Exists("files/A.GIF"));
  const std::string p = dir.path();
  std::vector<std::string> events = LogEvents(dir.Read("work/kestron.log"));
  for (const std::string& event : {
           "Kestron " + std::string(kVersion) + " started on work directory " +
               p + "/work/, nodes 1 to 2",
           "node 1 A.GIF moved to " + p + "/files/A.GIF, entry in " + p +
               "/files/DIR1 (description: none); unscanned: not checked (type "
               "GIF is unknown: no marker)"}) {
    EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << event;
  }
}

// Waits up to 10 s for the file `path` to exist.
bool AppearsSoon(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A second checker started on a work directory while the first runs
// waits for the first to end, then runs as usual; every upload gets one
// entry. The first one's check batch holds it until the second says it
// waits.
TEST_F(EndToEndTest, TwoCheckersOnOneWorkDirectoryTakeTurns) {
  WriteConfig();
  dir.MakeDir("files");
  const int kUploads = 6;
  for (int n = 1; n <= kUploads; ++n) {
    std::string name = "U" + std::to_string(n) + ".ZIP";
    dir.Write("up/" + name, name);
    dir.Write("work/FILE1." + std::to_string(n), Record(name, "ZIP"));
  }
  dir.Write("work/INFO.1", "JANE\r\n1\r\n" + std::to_string(kUploads) + "\r\n");
  dir.Write("work/ZIP.pif", "");
  const std::string running = dir.path() + "/running", go = dir.path() + "/go";
  dir.Write("work/ZIP.bat", ": > '" + running + "'\nwhile [ ! -e '" + go +
                                "' ]; do sleep 0.01; done\n");
  const std::string work = dir.path() + "/work";
  const std::string waiting =
      "another checker runs on this work directory: waiting for it to end";
  pid_t first = StartChecker({work}, dir.path() + "/errors1");
  EXPECT_TRUE(AppearsSoon(running)) << "the first checks its first upload";
  pid_t second = StartChecker({work}, dir.path() + "/errors2");
  bool waits = false;
  for (int i = 0; i < 1000 && !waits; ++i) {
    std::vector<std::string> events = LogEvents(dir.Read("work/kestron.log"));
    waits = std::find(events.begin(), events.end(), waiting) != events.end();
    if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(waits);
  dir.Write("go", "");
  EXPECT_EQ(WaitChecker(first), 0);
  EXPECT_EQ(WaitChecker(second), 0);
  std::string listing = dir.Read("files/DIR1");
  for (int n = 1; n <= kUploads; ++n) {
    std::string name = "U" + std::to_string(n) + ".ZIP";
    size_t at = listing.find(name + " ");
    EXPECT_NE(at, std::string::npos) << name;
    EXPECT_EQ(listing.find(name + " ", at + 1), std::string::npos) << name << " twice";
    EXPECT_TRUE(dir.Exists("files/" + name));
  }
  EXPECT_FALSE(dir.Exists("work/INFO.1"));
  std::vector<std::string> events = LogEvents(dir.Read("work/kestron.log"));
  EXPECT_EQ(std::count(events.begin(), events.end(), waiting), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "node 1 job taken: uploader JANE, uploads 1 to 6"),
            1);
}

// SIGTERM, SIGINT and SIGHUP each stop the checker within a second, while
// it waits for work or while a check batch runs: the batch ends with what
// it started, its upload is left as not begun, the wait marker goes, the
// lock is free, the stop is logged and the status is 0.
TEST_F(EndToEndTest, AStopSignalEndsTheRunCleanlyWithinASecond) {
  WriteConfig();
  dir.MakeDir("files");
  dir.MakeDir("work/1");
  dir.Write("work/ZIP.pif", "");
  // The child's number appears whole, under its name at once: a stop sent
  // as soon as the name is there must find it written.
  dir.Write("work/ZIP.bat",
            "sleep 30 &\necho $! > \"${2}child.part\"\n"
            "mv \"${2}child.part\" \"${2}child\"\nwait\n");
  const std::string work = dir.path() + "/work";
  std::unique_ptr<Platform> other = CreateHostPlatform();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (bool duringBatch : {false, true}) {
      SCOPED_TRACE(std::string(strsignal(signal)) +
                   (duringBatch ? " during a batch" : " during a pause"));
      for (const char* left : {"/kestron.log", "/1/child", "/INFO.1", "/FILE1.1"}) {
        std::filesystem::remove(work + left);
      }
      if (duringBatch) {
        dir.Write("up/A.ZIP", "a");
        dir.Write("work/FILE1.1", Record("A.ZIP", "ZIP"));
        dir.Write("work/INFO.1", "JANE\r\n1\r\n1\r\n");
      }
      pid_t checker = StartChecker({work}, dir.path() + "/errors");
      ASSERT_TRUE(AppearsSoon(work + (duringBatch ? "/1/child" : "/wait.dat")));
      auto sent = std::chrono::steady_clock::now();
      kill(checker, signal);
      EXPECT_EQ(WaitChecker(checker), 0);
      EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
      EXPECT_FALSE(dir.Exists("work/wait.dat"));
      EXPECT_TRUE(other->LockFile(work + "\\kestron.lock", LockWait::kAsk).held)
          << "the lock is free";
      std::vector<std::string> events = LogEvents(dir.Read("work/kestron.log"));
      ASSERT_FALSE(events.empty());
      EXPECT_EQ(events.back(), "stop requested: ending");
      if (!duringBatch) continue;
      pid_t child = std::stoi(dir.Read("work/1/child"));
      bool gone = false;
      for (int i = 0; i < 1000 && !(gone = ProcessEnded(child)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(gone) << "the batch's own child was ended";
      EXPECT_FALSE(dir.Exists("files/DIR1")) << "no entry";
      EXPECT_EQ(dir.Read("up/A.ZIP"), "a");
      EXPECT_TRUE(dir.Exists("work/FILE1.1"));
      EXPECT_TRUE(dir.Exists("work/INFO.1"));
    }
  }
}

// kestron-submit hands the example's real zip to the checker, whose ZIP
// batch runs kestron-extract on it.
TEST_F(EndToEndTest, TheBundledExampleBoardGetsItsEntry) {
  std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path(),
                        std::filesystem::copy_options::recursive);
  std::string extract = KESTRON_EXTRACT_BINARY;
  std::string tools = extract.substr(0, extract.rfind('/'));
  std::string out = dir.path() + "/.stdout";
  std::string command = "PATH='" + tools + ":'\"$PATH\" '" + tools +
                        "/kestron-submit' '" + dir.path() + "/work' --node 1 --uploader 'JOHN DOE' "
                        "--listing '" + dir.path() + "/files/DIR1' --dest '" + dir.path() +
                        "/files' --sent-record 1 --date 12-22-26 --wait --checker '" +
                        KESTRON_FASTTIME_BINARY + "' '" + dir.path() + "/upload/GAME.ZIP' > '" +
                        out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string pad(33, ' ');
  std::string entry =
      "GAME.ZIP          488  12-22-26  " +
      Cols("SPACE MINER v2.1 - mine the asteroid belt", 45) + "\r\n" +
      pad + Cols("A fast arcade game for one or two players.", 45) + "\r\n" +
      pad + Cols("Shareware, registration unlocks 40 levels.", 45) + "\r\n" +
      pad + "<--> Node: 001 At: HH:MM:SS On: 12-22-26 <-->\r\n" +
      pad + Cols("Checked by Kestron", 45) + "\r\n" +
      pad + Cols("John Doe of Springfield", 45) + "\r\n";
  EXPECT_EQ(MaskTimes(dir.Read("files/DIR1")), entry);
  EXPECT_EQ(MaskTimes(dir.Read(".stdout")), entry) << "--wait prints the entry";
  EXPECT_TRUE(dir.Exists("files/GAME.ZIP"));
  EXPECT_FALSE(dir.Exists("upload/GAME.ZIP"));
  EXPECT_FALSE(dir.Exists("work/INFO.1"));
  EXPECT_FALSE(dir.Exists("work/FILE1.1"));
}

// A job of three uploads through the example ZIP and LZH batches, which
// scan with clamscan and the tests' own signature: the infected one is held
// in the work directory's held folder with no entry, and the uploads
// before and after it are listed and moved.
TEST_F(EndToEndTest, AnInfectedUploadIsHeldAndTheOthersGoOn) {
  if (std::system("command -v clamscan >/dev/null && command -v sigtool >/dev/null") != 0) {
    GTEST_SKIP() << "clamav is not installed";
  }
  WriteConfig("0\r\n0\r\n0\r\n\r\n0\r\n");  // the main line only
  dir.MakeDir("work/1");
  dir.MakeDir("files");
  for (const char* file : {"ZIP.bat", "LZH.bat", "scan.sh"}) {
    std::filesystem::copy_file(KESTRON_EXAMPLES_DIR "/batches/linux/" + std::string(file),
                               dir.path() + "/work/" + file);
  }
  dir.Write("work/ZIP.pif", "");
  dir.Write("work/LZH.pif", "");
  dir.MakeDir("up");
  const std::string p = dir.path();
  WriteArchive(p + "/up/FIRST.ZIP", {{"FILE_ID.DIZ", "The first\r\n"}});
  WriteArchive(p + "/up/BAD.ZIP", {{"FILE_ID.DIZ", "Looks fine\r\n"},
                                   {"GAME.COM", kTestPayload}});
  dir.Write("up/LAST.LZH", LhaArchive({{"FILE_ID.DIZ", "The last\r\n"}}));
  const std::string bad = dir.Read("up/BAD.ZIP");
  dir.Write("work/FILE1.1", Record("FIRST.ZIP", "ZIP"));
  dir.Write("work/FILE1.2", Record("BAD.ZIP", "ZIP"));
  dir.Write("work/FILE1.3", Record("LAST.LZH", "LZH"));
  dir.Write("work/INFO.1", "JANE\r\n1\r\n3\r\n");
  const std::string database = WriteTestDatabase(p + "/database");
  ASSERT_FALSE(database.empty()) << "sigtool failed";

  Result r = RunChecker(dir, {p + "/work"}, "", {"KESTRON_CLAMAV_DATABASE=" + database});
  EXPECT_EQ(r.status, 0);
  // The main line of a moved upload's entry.
  auto entry = [&](const std::string& name, const std::string& text) {
    std::string size = std::to_string(dir.Read("files/" + name).size());
    return Cols(name, 12) + " " + std::string(8 - size.size(), ' ') + size + "  12-22-26  " +
           Cols(text, 45) + "\r\n";
  };
  EXPECT_EQ(dir.Read("files/DIR1"), entry("FIRST.ZIP", "The first") + entry("LAST.LZH", "The last"));
  EXPECT_EQ(dir.Read("work/held/BAD.ZIP"), bad);
  EXPECT_FALSE(dir.Exists("files/BAD.ZIP"));
  EXPECT_TRUE(std::filesystem::is_empty(p + "/up"));
  std::vector<std::string> events = LogEvents(dir.Read("work/kestron.log"));
  for (const std::string& event : std::vector<std::string>{
           "node 1 BAD.ZIP output: scan: infected: " + std::string(kTestFinding) + " (clamscan)",
        "node 1 BAD.ZIP held: infected (" + std::string(kTestFinding) + "); moved to " + p +
            "/work/held/BAD.ZIP, no entry",
        "node 1 FIRST.ZIP output: scan: clean (clamscan)",
        "node 1 LAST.LZH output: scan: clean (clamscan)"}) {
    EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << event;
  }
  EXPECT_FALSE(dir.Exists("work/INFO.1"));
}

// With the example board's safe settings, an upload whose check could not
// be done, that was not scanned while the scan is required, that its batch
// found damaged (with hold-damaged), or whose destination is taken, never
// reaches the file area nor stays where the board put it: it is held, its
// record says why, and nothing of it is listed.
TEST_F(EndToEndTest, WhatCouldNotBeVouchedForIsHeldWithItsRecord) {
  const std::string p = dir.path();
  const std::string extract = KESTRON_EXTRACT_BINARY;
  const std::string tools = extract.substr(0, extract.rfind('/'));
  dir.MakeDir("nothing");  // a PATH with no program at all
  const std::string zipBatch = [] {
    std::ifstream in(KESTRON_EXAMPLES_DIR "/batches/linux/ZIP.bat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::string crlfBatch;
  for (char c : zipBatch) crlfBatch += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* what;
    std::string settings;
    std::string batch;
    std::string path;
    bool destinationTaken;
    bool truncated;
    std::string reason;  // the record's reason line
    std::string why;     // the start of its why line
  } cases[] = {
      {"a batch saved with CR LF line ends", "hold-unchecked = yes\r\nscan = off\r\n",
       crlfBatch, tools, false, false, "not checked",
       "not checked: its check batch exited with status 2"},
      {"a program the batch needs missing", "hold-unchecked = yes\r\nscan = off\r\n",
       zipBatch, p + "/nothing", false, false, "not checked",
       "not checked: its check batch exited with status 127"},
      {"a truncated archive", "hold-damaged = yes\r\nscan = off\r\n", zipBatch, tools,
       false, true, "damaged", "damaged: its check batch left corrupt.dat"},
      {"no scanner while the scan is required", "scan = required\r\n", zipBatch, tools,
       false, false, "not scanned", "not scanned: no scanner"},
      {"a taken destination", "", zipBatch, tools, true, false, "duplicate name",
       "duplicate name: " + p + "/files/GAME.ZIP is there already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(p + "/work");
    std::filesystem::remove_all(p + "/files");
    WriteConfig("0\r\n0\r\n0\r\n\r\n0\r\n");
    dir.Write("work/kestron.cfg", dir.Read("work/kestron.cfg") + c.settings);
    dir.MakeDir("work/1");
    dir.MakeDir("files");
    dir.Write("work/ZIP.bat", c.batch);
    std::filesystem::copy_file(KESTRON_EXAMPLES_DIR "/batches/linux/scan.sh",
                               p + "/work/scan.sh");
    dir.Write("work/ZIP.pif", "");
    dir.MakeDir("up");
    WriteArchive(p + "/up/GAME.ZIP", {{"FILE_ID.DIZ", "A game\r\n"}});
    std::string upload = dir.Read("up/GAME.ZIP");
    if (c.truncated) upload.resize(upload.size() / 2);
    dir.Write("up/GAME.ZIP", upload);
    if (c.destinationTaken) dir.Write("files/GAME.ZIP", "older");
    dir.Write("work/FILE1.1", Record("GAME.ZIP", "ZIP"));
    dir.Write("work/INFO.1", "JANE\r\n1\r\n1\r\n");

    Result r = RunChecker(dir, {p + "/work"}, "", {"PATH=" + c.path});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(dir.Read("work/held/GAME.ZIP"), upload);
    EXPECT_FALSE(dir.Exists("up/GAME.ZIP")) << "not left where the board put it";
    EXPECT_EQ(dir.Read("files/GAME.ZIP"), c.destinationTaken ? "older" : "");
    EXPECT_FALSE(dir.Exists("files/DIR1")) << "no entry";
    const std::string record = dir.Read("work/held/GAME.ZIP record.txt");
    EXPECT_NE(record.find("\r\nreason: " + c.reason + "\r\n"), std::string::npos)
        << record;
    EXPECT_NE(record.find("\r\nwhy: " + c.why), std::string::npos) << record;
    EXPECT_NE(record.find("\r\nuploaded as: " + p + "/up/GAME.ZIP\r\n"),
              std::string::npos) << record;
    EXPECT_NE(dir.Read("work/kestron.log").find("GAME.ZIP held: " + c.why),
              std::string::npos) << dir.Read("work/kestron.log");
    EXPECT_FALSE(dir.Exists("work/INFO.1"));
  }
}

// Duplicates across the file base: another letter case, another extension,
// a renamed copy and a name only in a listing are held with their reasons,
// while a new upload and one of the same size with other bytes are listed;
// an area that cannot be read is told of and holds nothing.
TEST_F(EndToEndTest, DuplicatesInTheFileBaseAreHeldBesideANewUpload) {
  const std::string p = dir.path();
  WriteConfig("0\r\n0\r\n0\r\n\r\n0\r\n");
  dir.Write("work/kestron.cfg",
            dir.Read("work/kestron.cfg") + "duplicate-areas = " + p +
                "/games | " + p + "/my utils | " + p + "/missing\r\n" +
                "duplicate-listings = " + p + "/offline/DIR9\r\n" +
                "duplicate-names = any-extension\r\nduplicate-content = yes\r\n");
  dir.MakeDir("work/1");
  dir.MakeDir("files");
  dir.Write("work/ZIP.PIF", "");
  dir.Write("work/zip.bat", "exit 0\n");
  dir.Write("games/GAME.ZIP", "the game");
  dir.Write("games/COPY.ZIP", "a copy of a game");
  dir.Write("my utils/TOOL.ZIP", "the tool");
  dir.Write("offline/DIR9", Cols("OFFLINE.ZIP", 12) + "     1234  01-02-99  " +
                                Cols("On a CD", 45) + "\r\n");
  const std::vector<std::string> uploads = {"NEW.ZIP",  "game.zip",
                                            "TOOL.ARJ", "RENAMED.ZIP",
                                            "SAMESIZE.ZIP", "OFFLINE.ZIP"};
  const std::vector<std::string> contents = {"brand new", "another game",
                                             "tool", "a copy of a game",
                                             "a copy of a gamX", "offline"};
  for (size_t i = 0; i < uploads.size(); ++i) {
    dir.Write("up/" + uploads[i], contents[i]);
    dir.Write("work/FILE1." + std::to_string(i + 1), Record(uploads[i], "ZIP"));
  }
  dir.Write("work/INFO.1", "JANE\r\n1\r\n6\r\n");

  Result r = RunChecker(dir, {"-quiet", p + "/work"});
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> events = LogEvents(dir.Read("work/kestron.log"));
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       "node 1 NEW.ZIP duplicates not looked for in " + p +
                           "/missing: it cannot be read"),
            1);
  const std::pair<std::string, std::string> held[] = {
      {"game.zip", "duplicate of " + p + "/games/GAME.ZIP"},
      {"TOOL.ARJ", "duplicate of " + p + "/my utils/TOOL.ZIP"},
      {"RENAMED.ZIP", "duplicate of " + p + "/games/COPY.ZIP (the same bytes)"},
      {"OFFLINE.ZIP", "duplicate of the entry OFFLINE.ZIP in " + p + "/offline/DIR9"},
  };
  for (const auto& [name, reason] : held) {
    SCOPED_TRACE(name);
    const std::string event = "node 1 " + name + " held: " + reason +
                              "; moved to " + p + "/work/held/" + name +
                              ", no entry";
    EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << event;
    EXPECT_TRUE(dir.Exists("work/held/" + name));
    const std::string record = dir.Read("work/held/" + name + " record.txt");
    for (const std::string& line :
         {std::string("\r\nreason: duplicate\r\n"),
          "\r\nwhy: " + reason + "\r\n",
          "\r\nuploaded as: " + p + "/up/" + name + "\r\n"}) {
      EXPECT_NE(record.find(line), std::string::npos) << line << record;
    }
  }
  EXPECT_EQ(ListedNames(dir.Read("files/DIR1")),
            (std::vector<std::string>{"NEW.ZIP", "SAMESIZE.ZIP"}));
  EXPECT_EQ(dir.Read("games/COPY.ZIP"), "a copy of a game") << "never touched";
}

}  // namespace
}  // namespace kestron

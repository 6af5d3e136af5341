#include "run/run_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "common/version.h"
#include "support/fake_platform.h"
#include "support/listing_text.h"
#include "support/long_work_dir.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace kestron {
namespace {

using Strings = std::vector<std::string>;

const char kConfig[] =
    "1\r\n4\r\n\r\n\r\nNo desc\r\nCorrupt\r\nUnknown\r\n0\r\n0\r\n0\r\n"
    "custom\r\n0\r\n\r\n0\r\n";

class RunCycleTest : public ::testing::Test {
 protected:
  // A run whose shell found `workDirParameter` on the command line.
  int Run(const std::string& workDirParameter) {
    RecordingShell shell(fake.log, workDirParameter);
    return RunChecker(fake, shell);
  }
  int Run() { return Run(dir.path()); }
  // A run on the platform `platform` instead of the fixture's.
  int RunOn(FakePlatform& platform) {
    RecordingShell shell(platform.log, dir.path());
    return RunChecker(platform, shell);
  }
  // The configuration, and the marker that makes ZIP uploads be checked.
  void WriteBoard() {
    dir.Write("kestron.cfg", kConfig);
    dir.Write("ZIP.pif", "");
  }
  // A job of uploads first..last for `node`, each with its upload file.
  void WriteJob(int node, int first, int last) {
    dir.MakeDir("dest");
    for (int n = first; n <= last; ++n) {
      WriteUpload(node, n,
                  "U" + std::to_string(node) + "_" + std::to_string(n));
    }
    dir.Write("INFO." + std::to_string(node),
              "SYSOP\r\n" + std::to_string(first) + "\r\n" +
                  std::to_string(last) + "\r\n");
  }
  // The upload up/<name> and its record FILE<node>.<n>, bound for dest/.
  void WriteUpload(int node, int n, const std::string& name,
                   const std::string& type = "ZIP") {
    dir.Write("up/" + name, "data " + name);
    dir.Write("file" + std::to_string(node) + "." + std::to_string(n),
              "X 0 " + dir.path() + "/up/" + name + " " + dir.path() +
                  "/dest/" + name + " " + dir.path() + "/DIR1 " + name +
                  " 0 12-31-98 " + type + "\r\n");
  }
  // No held folder, file area or listing: as before a first run.
  void RemoveHeldAndArea() {
    std::filesystem::remove_all(dir.path() + "/held");
    std::filesystem::remove_all(dir.path() + "/dest");
    std::filesystem::remove(dir.path() + "/DIR1");
  }
  // A batch that leaves `verdict` holding `text` in node 1's directory for
  // the upload U1_2, and nothing for any other.
  void LeaveForU1_2(const std::string& verdict, const std::string& text) {
    fake.batch = [this, verdict, text](const std::string&,
                                       const std::string& upload,
                                       const std::string&) {
      if (upload.find("U1_2") != std::string::npos) {
        std::filesystem::create_directories(dir.path() + "/1");
        dir.Write("1/" + verdict, text);
      }
      return 0;
    };
  }
  // The board name `name` as the log shows it: as the platform names it.
  std::string Shown(const std::string& name) {
    return fake.target().DisplayName(name);
  }
  // The entries of the log from the first `from` entry on.
  Strings Since(const std::string& kinds, const std::string& prefix) const {
    Strings all = fake.Log(kinds);
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i].rfind(prefix, 0) == 0) return Strings(all.begin() + i, all.end());
    }
    return {};
  }
  TempDir dir;
  FakePlatform fake;
};

TEST_F(RunCycleTest, WithoutAWorkDirectoryTheRunEndsWithStatusTwo) {
  EXPECT_EQ(Run(""), 2);
  EXPECT_EQ(fake.log, (Strings{"window text 0,0 Wrong numbers of arguments",
                               "pause 5000", "window destroy"}));
}

TEST_F(RunCycleTest, WithoutAConfigurationFileTheRunEndsWithStatusOne) {
  EXPECT_EQ(Run(), 1);
  const std::string reason = fake.target().LastErrorText();
  EXPECT_EQ(fake.log,
            (Strings{"window minimize",
                     "lock " + dir.work() + "kestron.lock ask held",
                     "open r " + dir.work() + "kestron.cfg fail", "lasterror",
                     "display " + dir.work() + "kestron.cfg",
                     "log Kestron " + std::string(kVersion) +
                         " cannot start: Could not open KESTRON.CFG: " +
                         Shown(dir.work() + "kestron.cfg") + ": " + reason,
                     "window text 20,20 Could not open KESTRON.CFG",
                     "window reason " + Shown(dir.work() + "kestron.cfg") +
                         ": " + reason,
                     "pause 5000", "window destroy",
                     "unlock " + dir.work() + "kestron.lock"}));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(dir.Exists("wait.dat"));
}

// The work directory must leave room for its longest fixed name,
// kestron.log.1, before anything is touched, and once the configuration is
// read, for its nodes' names: here the record of node 4 with the widest
// upload number; and where the platform bounds a batch's line, for each
// node's call on a copy of an upload.
TEST_F(RunCycleTest, AWorkDirectoryWithoutRoomForItsNamesIsRefused) {
  const std::string widestRecord = "FILE4.-2147483648";
  struct Case {
    size_t total;  // characters of the work directory and `leaf`
    std::string leaf;
    const char* nodes;
    int status;
    // The platform's bound on a batch's line. With a work directory of 76
    // characters, node 100's call on a copy of an upload of the widest
    // type is "<76>ZZZ.bat <76>100\UPLOAD.ZZZ <76>100\": 255 characters.
    std::optional<size_t> lineLimit = std::nullopt;
  } cases[] = {
      {255, "kestron.log.1", "2\r\n1\r\n", 0},  // no node to watch
      {256, "kestron.log.1", "2\r\n1\r\n", 2},
      {255, widestRecord, "1\r\n4\r\n", 0},
      {256, widestRecord, "1\r\n4\r\n", 2},
      {76, "", "1\r\n100\r\n", 0, 255},
      {77, "", "1\r\n100\r\n", 2, 255},
      {77, "", "1\r\n100\r\n", 0},  // where no line is bounded
      {255, widestRecord, "4\r\n4\r\n", 0},  // a range of one node
      {256, widestRecord, "4\r\n4\r\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf + " in " + std::to_string(c.total) + " characters" +
                 (c.lineLimit ? ", the line bounded" : ""));
    auto [sub, work] = MakeLongWorkDir(dir, c.total, c.leaf);
    // The configuration's lines after the node range.
    dir.Write(sub + "/kestron.cfg", c.nodes + std::string(kConfig).substr(6));
    fake.batchLineLimit = c.lineLimit;
    fake.log.clear();
    EXPECT_EQ(Run(work), c.status);
    EXPECT_FALSE(dir.Exists(sub + "/wait.dat"));
    if (c.status == 0) continue;
    // Refused at its first name, it has no log to give a reason from;
    // refused at its nodes' names, the log's reason is shown under the text.
    Strings window = fake.Log("window");
    ASSERT_GE(window.size(), 3u);
    EXPECT_EQ(window[0], "window minimize");
    EXPECT_EQ(window[1], "window text 20,20 Work directory name too long");
    EXPECT_EQ(window.back(), "window destroy");
    if (c.leaf == "kestron.log.1") {
      EXPECT_EQ(window.size(), 3u);
    } else {
      ASSERT_EQ(window.size(), 4u);
      const std::string logged = fake.Log("log").back();
      const std::string text = "Work directory name too long: ";
      ASSERT_NE(logged.find(text), std::string::npos) << logged;
      EXPECT_EQ(window[2],
                "window reason " + logged.substr(logged.find(text) + text.size()));
      EXPECT_NE(window[2].find(" leaves no room for the names of nodes "),
                std::string::npos) << window[2];
    }
    EXPECT_EQ(fake.Log("open").empty(), c.leaf == "kestron.log.1");
  }
}

TEST_F(RunCycleTest, WorkDirectoryGetsOneBackslash) {
  dir.Write("kestron.cfg", kConfig);
  EXPECT_EQ(Run(dir.path() + "\\"), 0);
  EXPECT_EQ(fake.Log("open")[0], "open r " + dir.work() + "kestron.cfg ok");
}

TEST_F(RunCycleTest, NoJobMeansAGiveUpFiftySecondsAfterStartUp) {
  dir.Write("kestron.cfg", kConfig);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(fake.now, 50000);
  EXPECT_FALSE(dir.Exists("wait.dat"));
  EXPECT_EQ(fake.Log("log"),
            (Strings{"log Kestron " + std::string(kVersion) +
                         " started on work directory " + Shown(dir.work()) +
                         ", nodes 1 to 4",
                     "log no job came for 50 seconds: ending"}));
  Strings log = fake.Log("window open delete");
  EXPECT_EQ(log[0], "window minimize");
  EXPECT_EQ(log[1], "open r " + dir.work() + "kestron.cfg ok");
  EXPECT_EQ(log[2], "open w " + dir.work() + "wait.dat ok")
      << "the marker is made before the configuration is read";
  EXPECT_EQ(log.back(), "window destroy");
}

// The status window is told, in order with what the run does, the work
// directory, the node range, the job and upload at hand and the last log
// lines; once the job is done, no job or upload is at hand.
TEST_F(RunCycleTest, TheStatusFollowsTheWork) {
  WriteBoard();
  WriteJob(2, 1, 7);
  // A shell that notes each status's upload in the platform's log, among
  // the moves.
  struct NotingShell : RecordingShell {
    NotingShell(Strings& log, std::string parameter)
        : RecordingShell(log, std::move(parameter)), noted(log) {}
    void ShowStatus(const StatusLines& status) override {
      RecordingShell::ShowStatus(status);
      noted.push_back("status " + status.upload);
    }
    Strings& noted;
  } shell(fake.log, dir.path());
  EXPECT_EQ(RunChecker(fake, shell), 0);
  Strings order = fake.Log("status move");
  for (int n = 1; n <= 7; ++n) {
    const std::string name = "U2_" + std::to_string(n);
    auto move = std::find_if(order.begin(), order.end(), [&](const auto& e) {
      return e.rfind("move " + dir.path() + "/up/" + name + " ", 0) == 0;
    });
    ASSERT_NE(move, order.end()) << name;
    auto shown = std::find_if(std::make_reverse_iterator(move), order.rend(),
                              [](const auto& e) { return e.rfind("status", 0) == 0; });
    ASSERT_NE(shown, order.rend()) << name;
    EXPECT_EQ(*shown, "status upload " + std::to_string(n) + " of 1 to 7: " + name);
  }
  const StatusLines* during = nullptr;
  for (const StatusLines& status : shell.statuses) {
    if (status.upload.rfind("upload 7 ", 0) == 0) during = &status;
  }
  ASSERT_NE(during, nullptr);
  EXPECT_EQ(during->workDir, Shown(dir.work()));
  EXPECT_EQ(during->nodes, "nodes 1 to 4");
  EXPECT_EQ(during->job, "node 2: uploader SYSOP, uploads 1 to 7");
  // At the end: the log's last lines, no job, no upload.
  Strings logged = fake.Log("log");
  ASSERT_GT(logged.size(), kStatusLogLines);
  Strings last;
  for (size_t i = logged.size() - kStatusLogLines; i < logged.size(); ++i) {
    last.push_back(logged[i].substr(4));  // after "log "
  }
  ASSERT_FALSE(shell.statuses.empty());
  const StatusLines& end = shell.statuses.back();
  EXPECT_EQ(end.logLines, last);
  EXPECT_EQ(end.job, "");
  EXPECT_EQ(end.upload, "");
  EXPECT_EQ(end.workDir, Shown(dir.work()));
}

TEST_F(RunCycleTest, AJobIsProcessedInOrderAndCleanedUpLastToFirst) {
  WriteBoard();
  WriteJob(2, 1, 15);
  EXPECT_EQ(Run(), 0);
  const std::string w = dir.work();
  // Pacing pauses come right before uploads 5, 10 and 15, then the
  // give-up wait.
  Strings paced = fake.Log("pause move");
  for (int position : {5, 10, 15}) {
    size_t at = position - 1 + (position / 5 - 1);  // moves and pauses before
    EXPECT_EQ(paced[at], "pause 5000") << position;
    EXPECT_NE(paced[at + 1].find("/up/U2_" + std::to_string(position) + " "),
              std::string::npos);
  }
  Strings pauses = fake.Log("pause");
  EXPECT_EQ(pauses, (Strings{"pause 5000", "pause 5000", "pause 5000", "pause 10000",
                             "pause 10000", "pause 10000", "pause 10000",
                             "pause 10000"}));
  Strings moves = fake.Log("move");
  ASSERT_EQ(moves.size(), 15u);
  for (int n = 1; n <= 15; ++n) {
    std::string name = "U2_" + std::to_string(n);
    EXPECT_EQ(moves[n - 1], "move " + dir.path() + "/up/" + name + " -> " +
                                dir.path() + "/dest/" + name);
  }
  Strings deletes = Since("delete", "delete " + w + "FILE2.");
  Strings expected;
  for (int n = 15; n >= 1; --n) {
    expected.push_back("delete " + w + "FILE2." + std::to_string(n));
  }
  expected.push_back("delete " + w + "INFO.2");
  expected.push_back("delete " + w + "wait.dat");
  EXPECT_EQ(deletes, expected);
  EXPECT_EQ(fake.Log("batch").size(), 15u);
  // Every upload went through its five steps before the first record goes.
  Strings ops = fake.Log("move delete");
  size_t lastMove = 0, firstRecordDelete = ops.size();
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].rfind("move", 0) == 0) lastMove = i;
    if (ops[i].rfind("delete " + w + "FILE2.", 0) == 0) {
      firstRecordDelete = std::min(firstRecordDelete, i);
    }
  }
  EXPECT_LT(lastMove, firstRecordDelete);
  EXPECT_FALSE(dir.Exists("INFO.2"));
  EXPECT_TRUE(dir.Exists("dest/U2_15"));
  Strings events = fake.Log("log");
  ASSERT_EQ(events.size(), 3u + 15 * 2 + 1);
  EXPECT_EQ(events[1], "log node 2 job taken: uploader SYSOP, uploads 1 to 15");
  EXPECT_EQ(Strings(events.begin() + 2, events.begin() + 4),
            (Strings{"log node 2 U2_1 type ZIP, known; check batch exited with "
                     "status 0 after 0.00 s",
                     "log node 2 U2_1 moved to " + dir.path() + "/dest/U2_1, entry in " +
                         dir.path() + "/DIR1 (description: none)"}));
  EXPECT_EQ(events[events.size() - 2],
            "log node 2 job cleaned up: 15 upload records and the job control "
            "file deleted");
}

TEST_F(RunCycleTest, PacingCountsPositionsWithinTheJob) {
  dir.Write("kestron.cfg", kConfig);
  WriteJob(1, 3, 9);
  EXPECT_EQ(Run(), 0);
  Strings sequence = fake.Log("pause move");
  EXPECT_EQ(sequence[4], "pause 5000") << "before upload 7, position 5";
  EXPECT_NE(sequence[5].find("/up/U1_7"), std::string::npos);
  EXPECT_EQ(fake.Log("pause").size(), 6u);
}

// The lock is held from before the configuration is read until the
// window is gone; a checker that finds it held says so, waits for it and
// then runs as usual; one that cannot have it at all runs without it, and
// leaves the copy that a move note names and the copies in the node
// directories, which another checker may be making or checking still.
TEST_F(RunCycleTest, TheLockIsHeldForTheWholeRunOrWaitedFor) {
  WriteBoard();
  const std::string lock = "lock " + dir.work() + "kestron.lock";
  const std::string unlock = "unlock " + dir.work() + "kestron.lock";
  struct Case {
    bool heldElsewhere;
    int64_t failAt;  // the lock's own fault
    Strings locks;
    std::string logged;  // the first log line, before the start
  } cases[] = {
      {false, 0, {lock + " ask held", unlock}, ""},
      {true, 0, {lock + " ask busy", lock + " wait held", unlock},
       "log another checker runs on this work directory: waiting for it to end"},
      {false, 1, {lock + " ask fail"}, "log cannot lock " +
                                            Shown(dir.work() + "kestron.lock") +
                                            " (Injected fault): running "
                                            "without the lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    WriteJob(1, 1, 1);
    const std::string copy = dir.path() + "/dest/.kestron-move-Left1";
    dir.Write("dest/.kestron-move-Left1", "part of an upload");
    dir.Write("1/UPLOAD.ARJ", "a copy being checked");
    FileIdentity noted = *fake.target().IdentifyFile(copy);
    dir.Write("kestron.move", copy + "\n" + std::to_string(noted.volume) + "\n" +
                                  std::to_string(noted.index) + "\n");
    fake.locksHeldElsewhere = c.heldElsewhere;
    fake.failAt = c.failAt;
    fake.operations = 0;
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(fake.Log("lock unlock"), c.locks);
    Strings events = fake.Log("log");
    EXPECT_EQ(events[0].rfind("log Kestron ", 0), c.logged.empty() ? 0u : std::string::npos);
    if (!c.logged.empty()) {
      EXPECT_EQ(events[0], c.logged);
    }
    EXPECT_TRUE(dir.Exists("dest/U1_1")) << "the job is taken all the same";
    bool held = c.locks.back() == unlock;
    EXPECT_EQ(dir.Exists("dest/.kestron-move-Left1"), !held);
    EXPECT_EQ(dir.Exists("1/UPLOAD.ARJ"), !held);
    // After the window's minimising, the attempts, then the configuration.
    size_t attempts = c.locks.size() - (held ? 1 : 0);
    Strings order = fake.Log("lock open window unlock");
    EXPECT_EQ(order[1 + attempts], "open r " + dir.work() + "kestron.cfg ok");
    EXPECT_EQ(order.back(), held ? unlock : "window destroy");
  }
}

// A stop at any point of the cycle ends the run with status 0 and no wait
// marker: an upload whose check it cut short has no entry and stays, every
// upload listed has been moved, and the job's files stay, so that a run
// after it lists each upload once.
TEST_F(RunCycleTest, AStopAtAnyPointLosesNothing) {
  WriteBoard();
  auto stopAt = [](int64_t ms) {
    return [ms](FakePlatform& f) { f.At(ms, [&f] { f.RequestStop(); }); };
  };
  struct Case {
    const char* when;
    std::function<void(FakePlatform&)> setUp;
    int moved;  // uploads 1..moved are in the area after the stopped run
    int64_t endsAt;  // the virtual time the run ends at
    bool started = true;  // whether the run got as far as its start
  } cases[] = {
      {"before the start, waiting for the lock",
       [](FakePlatform& f) {
         f.locksHeldElsewhere = true;
         f.RequestStop();
       },
       0, 0, false},
      {"in the pacing pause before upload 5", stopAt(2000), 4, 2000},
      {"while upload 2's record is awaited",
       [&](FakePlatform& f) {
         std::filesystem::remove(dir.path() + "/file1.2");
         stopAt(7000)(f);
       },
       1, 7000},
      {"during upload 3's check",
       [](FakePlatform& f) {
         f.batch = [&f](const std::string&, const std::string& upload,
                        const std::string&) {
           if (upload.find("U1_3") != std::string::npos) f.RequestStop();
           return 0;
         };
       },
       2, 0},
      {"in upload 1's move retry",
       [&](FakePlatform& f) {
         std::filesystem::remove_all(dir.path() + "/dest");
         stopAt(1000)(f);
       },
       0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    std::filesystem::remove_all(dir.path() + "/dest");
    std::filesystem::remove_all(dir.path() + "/up");
    std::filesystem::remove(dir.path() + "/DIR1");
    WriteJob(1, 1, 6);
    FakePlatform stopped;
    c.setUp(stopped);
    EXPECT_EQ(RunOn(stopped), 0);
    EXPECT_EQ(stopped.now, c.endsAt);
    EXPECT_FALSE(dir.Exists("wait.dat"));
    EXPECT_EQ(stopped.Log("log").back(), "log stop requested: ending");
    // A stop before the start ends the run before it reads its configuration.
    EXPECT_EQ(stopped.Log("open").empty(), !c.started);
    Strings logged = stopped.Log("log");
    EXPECT_EQ(std::any_of(logged.begin(), logged.end(),
                          [](const std::string& line) { return line.rfind("log Kestron ", 0) == 0; }),
              c.started);
    EXPECT_EQ(stopped.Log("window").back(), "window destroy");
    std::string listing = dir.Exists("DIR1") ? dir.Read("DIR1") : "";
    EXPECT_EQ(listing.size(), 80u * c.moved) << "an entry for each upload moved";
    for (int n = 1; n <= 6; ++n) {
      std::string name = "U1_" + std::to_string(n);
      EXPECT_EQ(dir.Exists("dest/" + name), n <= c.moved) << name;
      EXPECT_EQ(dir.Exists("up/" + name), n > c.moved) << name;
    }
    EXPECT_TRUE(dir.Exists("INFO.1")) << "the job stays";
    EXPECT_TRUE(dir.Exists("file1.1"));

    // The next run does the rest, each upload listed once.
    if (!dir.Exists("file1.2")) WriteUpload(1, 2, "U1_2");
    dir.MakeDir("dest");
    FakePlatform next;
    EXPECT_EQ(RunOn(next), 0);
    listing = dir.Read("DIR1");
    ASSERT_EQ(listing.size(), 6 * 80u);
    for (int n = 1; n <= 6; ++n) {
      EXPECT_EQ(listing.find("U1_" + std::to_string(n) + " "), 80u * (n - 1)) << n;
    }
    EXPECT_FALSE(dir.Exists("INFO.1"));
  }
}

TEST_F(RunCycleTest, JobsAreTakenLowestNodeFirstWithoutPausing) {
  dir.Write("kestron.cfg", kConfig);
  WriteJob(4, 1, 1);
  WriteJob(2, 1, 1);
  EXPECT_EQ(Run(), 0);
  Strings moves = fake.Log("move");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_NE(moves[0].find("U2_1"), std::string::npos);
  EXPECT_NE(moves[1].find("U4_1"), std::string::npos);
  EXPECT_EQ(fake.now, 50000) << "50 s after the end of the last job";
}

TEST_F(RunCycleTest, AJobWithNoUploadsOnlyLosesItsControlFile) {
  dir.Write("kestron.cfg", kConfig);
  dir.Write("FILE1.5", "X");
  dir.Write("INFO.1", "SYSOP\r\n5\r\n4\r\n");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fake.Log("move").empty());
  EXPECT_FALSE(dir.Exists("INFO.1"));
  EXPECT_TRUE(dir.Exists("FILE1.5"));
}

// Whatever is at the destination, in whatever letter case, stays; the
// upload is neither checked nor listed but held, and its handshake files
// go.
TEST_F(RunCycleTest, AnUploadWhoseDestinationIsThereIsHeld) {
  WriteBoard();
  for (const char* there : {"dest/U1_1", "dest/u1_1", "dest/U1_1/"}) {
    SCOPED_TRACE(there);
    std::filesystem::remove_all(dir.path() + "/dest");
    std::filesystem::remove_all(dir.path() + "/held");
    std::filesystem::remove(dir.path() + "/DIR1");
    WriteJob(1, 1, 2);
    std::string taken = there;
    if (taken.back() == '/') {
      dir.MakeDir(taken);
    } else {
      dir.Write(taken, "already there");
    }
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    if (taken.back() != '/') {
      EXPECT_EQ(dir.Read(taken), "already there");
    }
    EXPECT_EQ(dir.Read("held/U1_1"), "data U1_1") << "the upload is held";
    EXPECT_FALSE(dir.Exists("up/U1_1"));
    EXPECT_TRUE(dir.Exists("dest/U1_2"));
    Strings batches = fake.Log("batch");
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_NE(batches[0].find("/up/U1_2 "), std::string::npos);
    std::string listing = dir.Read("DIR1");
    ASSERT_EQ(listing.size(), 80u) << "one entry";
    EXPECT_EQ(listing.substr(0, 5), "U1_2 ");
    EXPECT_FALSE(dir.Exists("file1.1"));
    EXPECT_FALSE(dir.Exists("INFO.1"));
    // Named as what is there.
    EXPECT_EQ(fake.Log("log")[2],
              "log node 1 U1_1 held: duplicate name: " +
                  Shown(dir.path() + "/dest/U1_1") +
                  " is there already; moved to " +
                  Shown(dir.work() + "held\\U1_1") + ", no entry");
  }
}

TEST_F(RunCycleTest, AnUploadMovedByAnEarlierRunIsNotListedAgain) {
  WriteBoard();
  WriteJob(1, 1, 2);
  // A run that ended after moving upload 1 but before its clean-up.
  ASSERT_EQ(std::rename((dir.path() + "/up/U1_1").c_str(),
                        (dir.path() + "/dest/U1_1").c_str()), 0);
  EXPECT_EQ(Run(), 0);
  std::string listing = dir.Read("DIR1");
  EXPECT_EQ(listing.find("U1_1"), std::string::npos) << listing;
  EXPECT_NE(listing.find("U1_2"), std::string::npos);
  EXPECT_EQ(fake.Log("batch").size(), 1u) << "no check for the moved upload";
  EXPECT_EQ(fake.Log("move").size(), 1u);
  EXPECT_EQ(dir.Read("dest/U1_1"), "data U1_1");
  EXPECT_FALSE(dir.Exists("INFO.1"));
  EXPECT_EQ(fake.Log("log")[2], "log node 1 U1_1 skipped: already moved to " +
                                    dir.path() + "/dest/U1_1");
}

// An entry is taken back when its upload does not reach the area after
// all, unless the listing has grown past it meanwhile. A move that fails
// is tried three times, 5 s apart, while there is something to move and
// room for it.
TEST_F(RunCycleTest, TheEntryOfAnUploadThatIsNotMovedIsTakenBack) {
  WriteBoard();
  // Its size is the upload's own, "data U1_1".
  const std::string entry = Cols("U1_1", 12) + " " + Right("9", 8) +
                            "  12-31-98  " + Cols("No desc", 45) + "\r\n";
  auto destinationAppears = [&] {
    fake.batch = [&](const std::string&, const std::string&,
                     const std::string&) {
      dir.Write("dest/u1_1", "the board's");
      return 0;
    };
  };
  struct Case {
    const char* what;
    std::string before;  // the listing
    std::function<void()> setUp;
    size_t moves;
    bool moved;
    std::string added;  // what the listing has after `before`
  } cases[] = {
      {"the destination appears during the check", "older\r\n",
       destinationAppears, 1, false, ""},
      {"the same, the listing ending with a Ctrl-Z", "older\r\n\x1a",
       destinationAppears, 1, false, ""},
      {"the upload is gone", "older\r\n",
       [&] { std::filesystem::remove(dir.path() + "/up/U1_1"); }, 1, false, ""},
      {"the destination's directory is missing", "",
       [&] { std::filesystem::remove_all(dir.path() + "/dest"); }, 3, false, ""},
      {"the directory appears before the second try", "",
       [&] {
         std::filesystem::remove_all(dir.path() + "/dest");
         fake.At(fake.now + 1, [&] { dir.MakeDir("dest"); });
       },
       2, true, entry},
      {"another entry follows before the tries end", "older\r\n",
       [&] {
         std::filesystem::remove_all(dir.path() + "/dest");
         fake.At(fake.now + 1,
                 [&] { dir.Write("DIR1", dir.Read("DIR1") + "next\r\n"); });
       },
       3, false, entry + "next\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path() + "/dest");
    WriteJob(1, 1, 1);
    dir.Write("DIR1", c.before);
    fake.batch = nullptr;
    c.setUp();
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(dir.Read("DIR1"), c.before + c.added);
    EXPECT_EQ(fake.Log("move").size(), c.moves);
    Strings retries = fake.Log("move pause");
    for (size_t i = 1; i < c.moves; ++i) {
      EXPECT_EQ(retries[2 * i - 1], "pause 5000") << "before try " << i + 1;
    }
    if (c.moved) {
      EXPECT_EQ(dir.Read("dest/U1_1"), "data U1_1");
      EXPECT_FALSE(dir.Exists("up/U1_1"));
    }
    EXPECT_FALSE(dir.Exists("INFO.1"));
    // The upload's last line tells its fate, with the system's reason
    // (in its own words) of a move that failed.
    const std::string destination = Shown(dir.path() + "/dest/U1_1");
    const std::string listed = "entry in " + dir.path() + "/DIR1 (description: none)";
    std::string fate = fake.Log("log")[3];
    if (c.moved) {
      EXPECT_EQ(fate, "log node 1 U1_1 moved to " + destination + ", " + listed);
    } else {
      const std::string failed =
          "log node 1 U1_1 skipped: move to " + destination + " failed (";
      EXPECT_EQ(fate.substr(0, failed.size()), failed);
      const std::string outcome =
          "); " + listed +
          (c.added.empty() ? " taken back"
                           : " left in place: the listing has changed since");
      ASSERT_GT(fate.size(), failed.size() + outcome.size());
      EXPECT_EQ(fate.substr(fate.size() - outcome.size()), outcome);
    }
  }
}

// The board may take a job back while the checker works on it and hand
// over another under the same names (ext4 gives the new files the inode
// numbers of the old ones): the first job's clean-up leaves the second
// job's files, and the next poll takes them.
// Files the board made anew under the job's names are left, and the log
// says how many.
TEST_F(RunCycleTest, TheCleanUpDeletesOnlyTheFilesOfTheJobItRead) {
  WriteBoard();
  struct Case {
    bool recordMadeAnew;
    bool controlFileMadeAnew;
    std::string cleanedUp;
  } cases[] = {
      {false, false, "1 upload record and the job control file deleted"},
      {false, true,
       "1 upload record and the job control file (1 left: not the files read) deleted"},
      {true, true,
       "1 upload record and the job control file (2 left: not the files read) deleted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cleanedUp);
    std::filesystem::remove_all(dir.path() + "/dest");
    std::filesystem::remove(dir.path() + "/DIR1");
    WriteJob(1, 1, 1);
    fake.batch = [&](const std::string&, const std::string& upload,
                     const std::string&) {
      if (upload.find("/up/U1_1") == std::string::npos) return 0;
      // Each name deleted and made again at once, so that it takes the
      // number just freed.
      if (c.recordMadeAnew) {
        dir.Write("up/NEW", "data NEW");
        std::remove((dir.path() + "/file1.1").c_str());
        WriteUpload(1, 1, "NEW");
      }
      if (c.controlFileMadeAnew) {
        std::remove((dir.path() + "/INFO.1").c_str());
        dir.Write("INFO.1", "SYSOP\r\n1\r\n1\r\n");
      }
      return 0;
    };
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    Strings events = fake.Log("log");
    EXPECT_NE(std::find(events.begin(), events.end(), "log node 1 job cleaned up: " + c.cleanedUp),
              events.end());
    // What was left is the next job, and is taken as such.
    Strings moves = fake.Log("move");
    ASSERT_EQ(moves.size(), c.recordMadeAnew ? 2u : 1u);
    if (c.recordMadeAnew) {
      EXPECT_NE(moves[1].find("/up/NEW "), std::string::npos);
      EXPECT_EQ(dir.Read("dest/NEW"), "data NEW");
      std::string listing = dir.Read("DIR1");
      ASSERT_EQ(listing.size(), 2u * 80);
      EXPECT_EQ(listing.substr(80, 4), "NEW ");
    }
    EXPECT_FALSE(dir.Exists("file1.1"));
    EXPECT_FALSE(dir.Exists("INFO.1"));
  }
}

// A handshake file whose identity could not be told as it was read is
// deleted by its name alone.
TEST_F(RunCycleTest, TheCleanUpDeletesAFileWhoseIdentityWasNotTold) {
  WriteJob(1, 1, 1);
  JobInfo job;
  job.node = 1;
  job.firstUpload = job.lastUpload = 1;
  job.recordsRead[1] = FileAsRead{};  // no identity, for both
  WorkDir work = WorkDir::FromParameter(dir.path()).value();
  Log log(fake, work);
  CleanUpJob(fake, work, job, log);
  EXPECT_FALSE(dir.Exists("file1.1"));
  EXPECT_FALSE(dir.Exists("INFO.1"));
  EXPECT_EQ(fake.Log("log"),
            (Strings{"log node 1 job cleaned up: 1 upload record and the job control file "
                     "deleted"}));
}

TEST_F(RunCycleTest, AnUnreadableRecordSkipsItsUploadOnly) {
  dir.Write("kestron.cfg", kConfig);
  WriteJob(1, 1, 3);
  const std::string record = dir.Read("file1.2");
  std::remove((dir.path() + "/file1.2").c_str());
  // It comes only as its twelfth try has failed: it was never read, so it
  // is not the job's to delete.
  fake.At(60000, [&] { dir.Write("file1.2", record); });
  EXPECT_EQ(Run(), 0);
  Strings moves = fake.Log("move");
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_NE(moves[1].find("U1_3"), std::string::npos);
  EXPECT_TRUE(dir.Exists("up/U1_2"));
  EXPECT_EQ(fake.now, 60000 + 50000);
  EXPECT_FALSE(dir.Exists("INFO.1"));
  EXPECT_TRUE(dir.Exists("file1.2"));
  EXPECT_EQ(fake.Log("log")[4],
            "log node 1 FILE1.2 skipped: record missing after its attempts");
}

// How the check batch ended goes into the log, and each line of its
// output after it (a control character shown as \xNN); the upload goes on
// to its entry and move whatever the end.
// However the batch ended, the upload is listed and moved, unless it was
// never checked: a batch that its upload's own path kept from running, or
// one ended at its time limit, may not have scanned it, and it is held.
TEST_F(RunCycleTest, TheCheckBatchsEndAndOutputAreLogged) {
  WriteBoard();
  auto ended = [](BatchResult::End end, int status, int64_t ms,
                  std::string output, bool cut, std::string reason,
                  bool refused = false) {
    BatchResult r;
    r.end = end;
    r.status = status;
    r.milliseconds = ms;
    r.output = std::move(output);
    r.outputCut = cut;
    r.reason = std::move(reason);
    r.refused = refused;
    return r;
  };
  using End = BatchResult::End;
  const std::string moved = "moved to " + dir.path() + "/dest/U1_1, entry in " +
                            dir.path() + "/DIR1 (description: none)";
  const std::string held =
      "; moved to " + Shown(dir.work() + "held\\U1_1") + ", no entry";
  const std::string timedOut =
      "held: not checked: its check batch ended at its time limit of 600 s" + held;
  const std::string refused =
      "held: not checked: its check batch could not be started: its command "
      "line is longer than 255 characters; and a copy as UPLOAD.ZIP was "
      "refused too: its command line is longer than 255 characters" + held;
  struct Case {
    BatchResult result;
    Strings logged;
    std::string end;  // what became of the upload
  } cases[] = {
      {ended(End::kExited, 2, 1234, "unpacking\tGAME.EXE\r\nno FILE_ID.DIZ\x1b[0m\n", false,
             ""),
       {"check batch exited with status 2 after 1.23 s", "output: unpacking\tGAME.EXE",
        "output: no FILE_ID.DIZ\\x1b[0m"},
       moved + "; unscanned: not checked (its check batch exited with status 2)"},
      {ended(End::kExited, -1, 50, "", false, ""),
       {"check batch ended by a signal after 0.05 s"},
       moved + "; unscanned: not checked (its check batch was ended by a signal)"},
      {ended(End::kTimedOut, -1, 600000, std::string(4096, 'x'), true, ""),
       {"check batch ended at its time limit of 600 s, with all it started",
        "output: " + std::string(4096, 'x'),
        "output: more than 4096 bytes; the rest was not kept"},
       timedOut},
      {ended(End::kNotStarted, -1, 0, "", false, "no COMSPEC"),
       {"check batch not run: no COMSPEC"},
       moved + "; unscanned: not checked (its check batch could not be started: "
               "no COMSPEC)"},
      // A platform that refuses every call refuses the copy's too.
      {ended(End::kNotStarted, -1, 0, "", false,
             "its command line is longer than 255 characters", true),
       {"check batch not run: its command line is longer than 255 "
        "characters; and a copy as UPLOAD.ZIP was refused too: its command "
        "line is longer than 255 characters"},
       refused},
  };
  dir.MakeDir("1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged[0]);
    WriteJob(1, 1, 1);
    fake.batchResult = c.result;
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    Strings events = fake.Log("log");
    ASSERT_GE(events.size(), 3 + c.logged.size());
    EXPECT_EQ(events[2], "log node 1 U1_1 type ZIP, known; " + c.logged[0]);
    for (size_t i = 1; i < c.logged.size(); ++i) {
      EXPECT_EQ(events[2 + i], "log node 1 U1_1 " + c.logged[i]);
    }
    EXPECT_EQ(events[2 + c.logged.size()], "log node 1 U1_1 " + c.end);
    const bool listed = c.end.rfind(moved, 0) == 0;
    EXPECT_EQ(dir.Exists("dest/U1_1"), listed);
    EXPECT_EQ(dir.Exists("held/U1_1"), !listed);
    EXPECT_FALSE(dir.Exists("up/U1_1"));
    EXPECT_EQ(dir.Exists("DIR1"), listed);
    EXPECT_FALSE(dir.Exists("file1.1")) << "its record is cleaned up";
    EXPECT_FALSE(dir.Exists("1/UPLOAD.ZIP")) << "no copy is left";
    std::filesystem::remove_all(dir.path() + "/dest");
    std::filesystem::remove_all(dir.path() + "/up");
    std::filesystem::remove_all(dir.path() + "/held");
    std::filesystem::remove(dir.path() + "/DIR1");
  }
}

// An upload whose own path the platform will not hand to its batch is
// checked on a copy in the node work directory; the log says so, and the
// entry and the move are the upload's own. Its neighbour is checked as
// ever.
TEST_F(RunCycleTest, AnUploadWhosePathIsRefusedIsCheckedOnACopy) {
  WriteBoard();
  dir.MakeDir("1");
  WriteJob(1, 1, 2);
  fake.refusedUpload = dir.path() + "/up/U1_1";
  Strings checked;
  fake.batch = [&](const std::string&, const std::string& upload,
                   const std::string&) {
    bool onCopy = dir.Exists("1/UPLOAD.ZIP");
    checked.push_back(upload + (onCopy ? " " + dir.Read("1/UPLOAD.ZIP") : ""));
    if (onCopy) dir.Write("1/file_id.diz", "From the copy\r\n");
    return 0;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(checked, (Strings{dir.work() + "1\\UPLOAD.ZIP data U1_1",
                              dir.path() + "/up/U1_2"}));
  Strings lines = Since("log", "log node 1 U1_1");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "log node 1 U1_1 type ZIP, known; checked on a copy as UPLOAD.ZIP: "
            "the upload's path holds a character the command interpreter "
            "would act on");
  EXPECT_EQ(lines[1].rfind("log node 1 U1_1 check batch exited with status 0",
                           0),
            0u)
      << lines[1];
  EXPECT_EQ(lines[2].rfind("log node 1 U1_1 moved to " + dir.path() +
                               "/dest/U1_1, entry in " + dir.path() +
                               "/DIR1 (description: 1 lines kept",
                           0),
            0u)
      << lines[2];
  EXPECT_EQ(dir.Read("dest/U1_1"), "data U1_1");
  EXPECT_TRUE(dir.Exists("dest/U1_2"));
  EXPECT_FALSE(dir.Exists("up/U1_1"));
  EXPECT_FALSE(dir.Exists("1/UPLOAD.ZIP")) << "the copy goes";
  std::string listing = dir.Read("DIR1");
  EXPECT_EQ(listing.rfind("U1_1 ", 0), 0u) << listing;
  EXPECT_NE(listing.find("From the copy"), std::string::npos) << listing;
}

// A copy of an upload of another type that a kill left in a node work
// directory is gone before the run's first check there, found in the one
// reading of that directory the run makes; a node whose job does not come
// is not read.
TEST_F(RunCycleTest, WhatAKillLeftInANodeDirectoryGoesBeforeItsFirstCheck) {
  WriteBoard();
  for (const char* left : {"1/Upload.ARJ", "2/UPLOAD.LZH", "3/UPLOAD.RAR"}) {
    dir.Write(left, "a copy a kill left");
  }
  WriteJob(1, 1, 2);
  WriteJob(2, 1, 1);
  Strings seen;
  fake.batch = [&](const std::string&, const std::string& upload,
                   const std::string& nodeDir) {
    for (const char* left : {"1/Upload.ARJ", "2/UPLOAD.LZH"}) {
      if (nodeDir == dir.work() + left[0] + "\\" && dir.Exists(left)) {
        seen.push_back(upload + " sees " + left);
      }
    }
    return 0;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(seen, Strings{});
  Strings lists;
  for (const std::string& entry : fake.Log("list")) {
    if (entry.find(dir.work() + "1\\") != std::string::npos ||
        entry.find(dir.work() + "2\\") != std::string::npos ||
        entry.find(dir.work() + "3\\") != std::string::npos) {
      lists.push_back(entry);
    }
  }
  EXPECT_EQ(lists, (Strings{"list " + dir.work() + "1\\",
                            "list " + dir.work() + "2\\"}))
      << "once a run, for a job of two uploads too";
  EXPECT_FALSE(dir.Exists("1/Upload.ARJ"));
  EXPECT_FALSE(dir.Exists("2/UPLOAD.LZH"));
  EXPECT_TRUE(dir.Exists("3/UPLOAD.RAR"));
}

// The names "<name>", "<name>.1" up to "<name>.<last>".
Strings HeldNamesUpTo(const std::string& name, int last) {
  Strings names = {name};
  for (int n = 1; n <= last; ++n) names.push_back(name + "." + std::to_string(n));
  return names;
}

// An upload its batch finds infected never reaches the file area or the
// listing: it goes into held/ under a name nothing there has, and its
// neighbours in the job are listed and moved as ever.
TEST_F(RunCycleTest, AnInfectedUploadIsHeldAndItsNeighboursGoOn) {
  WriteBoard();
  struct Case {
    const char* name;
    Strings alreadyHeld;  // in held/ before the run
    const char* heldAs;
  } cases[] = {
      {"no held folder yet", {}, "U1_2"},
      {"its name taken", {"U1_2"}, "U1_2.1"},
      {"its name and the first number taken, in other letter cases",
       {"u1_2", "U1_2.1/"}, "U1_2.2"},
      {"every name but the last number taken", HeldNamesUpTo("U1_2", 9998), "U1_2.9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveHeldAndArea();
    for (const std::string& held : c.alreadyHeld) {
      if (held.back() == '/') {
        dir.MakeDir("held/" + held);
      } else {
        dir.Write("held/" + held, "older");
      }
    }
    WriteJob(1, 1, 3);
    LeaveForU1_2("INFECTED.DAT", "Kestron.Test.Sample FOUND\r\nmore\r\n");
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(dir.Read(std::string("held/") + c.heldAs), "data U1_2");
    for (const std::string& held : c.alreadyHeld) {
      if (held.back() != '/') {
        EXPECT_EQ(dir.Read("held/" + held), "older");
      }
    }
    EXPECT_FALSE(dir.Exists("up/U1_2"));
    EXPECT_FALSE(dir.Exists("dest/U1_2"));
    EXPECT_TRUE(dir.Exists("dest/U1_1"));
    EXPECT_TRUE(dir.Exists("dest/U1_3"));
    std::string listing = dir.Read("DIR1");
    ASSERT_EQ(listing.size(), 160u) << "two entries";
    EXPECT_EQ(listing.find("U1_2"), std::string::npos);
    EXPECT_FALSE(dir.Exists("file1.2")) << "its record is cleaned up";
    EXPECT_FALSE(dir.Exists("INFO.1"));
    Strings events = fake.Log("log");
    EXPECT_NE(std::find(events.begin(), events.end(),
                        "log node 1 U1_2 held: infected (Kestron.Test.Sample "
                        "FOUND); moved to " +
                            Shown(dir.work() + "held\\" + c.heldAs) +
                            ", no entry"),
              events.end());
  }
}

// An upload its batch did not scan (it left unscanned.dat) is listed unless
// the scan is required, and the line of its move ends with the first line
// of unscanned.dat; the line of a neighbour that was scanned is as ever.
TEST_F(RunCycleTest, TheMoveOfAnUnscannedUploadSaysWhyItWasNotScanned) {
  const std::string listed = ", entry in " + dir.path() + "/DIR1 (description: none)";
  const std::string scanned =
      "log node 1 U1_1 moved to " + dir.path() + "/dest/U1_1" + listed;
  const std::string unscanned =
      "log node 1 U1_2 moved to " + dir.path() + "/dest/U1_2" + listed +
      "; unscanned: no virus scanner found";
  struct Case {
    const char* settings;
    std::string fate;  // the last line of U1_2
    std::string neighbour;  // the last line of U1_1
  } cases[] = {
      {"", unscanned, scanned},
      // The batches were asked not to scan: the neighbour was not scanned.
      {"scan = off\r\n", unscanned, scanned + "; unscanned: scan = off"},
      {"scan = required\r\n",
       "log node 1 U1_2 held: not scanned: no virus scanner found; moved to " +
           Shown(dir.work() + "held\\U1_2") + ", no entry",
       scanned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    RemoveHeldAndArea();
    WriteBoard();
    dir.Write("kestron.cfg", kConfig + std::string(c.settings));
    WriteJob(1, 1, 2);
    LeaveForU1_2("UNSCANNED.DAT", "no virus scanner found\r\nmore\r\n");
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    Strings events = fake.Log("log");
    EXPECT_NE(std::find(events.begin(), events.end(), c.neighbour), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), c.fate), events.end());
  }
}

// Under sh a batch with CR LF line ends leaves "infected.dat\r": the
// upload is held as infected all the same, and the log tells once a run
// for each type's batch that it has CR LF line ends.
TEST_F(RunCycleTest, AVerdictNamedWithACrAtItsEndCountsAndTheLogTellsOnce) {
  // Where a name cannot hold a CR, no batch can leave one.
  if (!std::ofstream(dir.path() + "/probe\r")) {
    GTEST_SKIP() << "names here cannot hold a CR";
  }
  std::filesystem::remove(dir.path() + "/probe\r");
  WriteBoard();
  dir.Write("GIF.pif", "");
  WriteJob(1, 1, 3);
  WriteUpload(1, 4, "U1_4", "GIF");
  dir.Write("INFO.1", "SYSOP\r\n1\r\n4\r\n");
  // What each upload's batch leaves, under its name with a CR.
  const std::map<std::string, std::pair<std::string, std::string>> left = {
      {"U1_1", {"infected.dat\r", "Kestron.Test.Sample FOUND\r\n"}},
      {"U1_2", {"corrupt.dat\r", ""}},
      {"U1_3", {"FILE_ID.DIZ\r", "Its own description\r\n"}},
      {"U1_4", {"file_id.diz\r", "A picture\r\n"}},
  };
  fake.batch = [&](const std::string&, const std::string& upload,
                   const std::string&) {
    const auto& [name, text] = left.at(upload.substr(upload.rfind('/') + 1));
    dir.Write("1/" + name, text);
    return 0;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dir.Read("held/U1_1"), "data U1_1");
  EXPECT_FALSE(dir.Exists("dest/U1_1"));
  const std::string listing = dir.Read("DIR1");
  ASSERT_EQ(listing.size(), 3 * 80u) << "three entries";
  EXPECT_NE(listing.find("U1_2 "), std::string::npos);
  EXPECT_EQ(listing.substr(33, 7), "Corrupt");
  EXPECT_EQ(listing.substr(80 + 33, 19), "Its own description");
  EXPECT_EQ(listing.substr(160 + 33, 9), "A picture");
  Strings told;
  for (const std::string& event : fake.Log("log")) {
    if (event.find(".bat has CR LF line ends") != std::string::npos) {
      told.push_back(event.substr(0, event.find(':')));
    }
  }
  EXPECT_EQ(told, (Strings{"log node 1 U1_1 ZIP.bat has CR LF line ends",
                           "log node 1 U1_4 GIF.bat has CR LF line ends"}));
  Strings events = fake.Log("log");
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "log node 1 U1_1 held: infected (Kestron.Test.Sample "
                      "FOUND); moved to " +
                          Shown(dir.work() + "held\\U1_1") + ", no entry"),
            events.end());
  // Each is cleared before the next check: only the last one's is left.
  Strings inNodeDir;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/1")) {
    inNodeDir.push_back(e.path().filename().string());
  }
  EXPECT_EQ(inNodeDir, (Strings{"file_id.diz\r"}));
}

// Past U1_1.9999 no name is tried: the upload is not put in held/.
TEST_F(RunCycleTest, PastTheLastHeldNameTheUploadStaysAtItsSource) {
  WriteBoard();
  WriteJob(1, 1, 1);
  const Strings held = HeldNamesUpTo("U1_1", 9999);
  for (const std::string& name : held) dir.Write("held/" + name, "older");
  fake.batch = [&](const std::string&, const std::string&, const std::string&) {
    std::filesystem::create_directories(dir.path() + "/1");
    dir.Write("1/infected.dat", "Kestron.Test.Sample FOUND\r\n");
    return 0;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dir.Read("up/U1_1"), "data U1_1");
  size_t inHeld = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/held")) {
    inHeld += e.is_regular_file() && dir.Read("held/" + e.path().filename().string()) == "older";
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() + "/held"),
                          std::filesystem::directory_iterator()),
            static_cast<std::ptrdiff_t>(held.size()));
  EXPECT_EQ(inHeld, held.size()) << "each held file as it was";
}

// A hold that cannot be done leaves the upload where it was, unlisted:
// an infected file is never moved into the area instead.
TEST_F(RunCycleTest, AnInfectedUploadThatCannotBeHeldStaysWhereItWas) {
  WriteBoard();
  WriteJob(1, 1, 1);
  dir.Write("held", "a file where the folder would be");
  fake.batch = [&](const std::string&, const std::string&, const std::string&) {
    std::filesystem::create_directories(dir.path() + "/1");
    dir.Write("1/infected.dat", "");
    return 0;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dir.Read("up/U1_1"), "data U1_1");
  EXPECT_FALSE(dir.Exists("dest/U1_1"));
  EXPECT_FALSE(dir.Exists("DIR1"));
  Strings events = fake.Log("log");
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[3].rfind("log node 1 U1_1 skipped: infected (infected.dat "
                            "names no finding), but not held (cannot make " +
                                Shown(dir.work() + "held\\") + ": ",
                            0),
            0u)
      << events[3];
  EXPECT_NE(events[3].find("); left at " + dir.path() + "/up/U1_1, no entry"),
            std::string::npos)
      << events[3];
}

TEST_F(RunCycleTest, ACheckerRunningAsRootSaysSo) {
  WriteBoard();
  for (bool root : {false, true}) {
    SCOPED_TRACE(root);
    fake.superuser = root;
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    Strings events = fake.Log("log");
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1] == "log running as root: the check batches can change "
                           "any file of this machine; run the checker as the "
                           "board's own user",
              root);
  }
}

// What the settings lines give to say is logged after the start line, and
// the run goes on; the batches get the scan setting in their environment,
// set before the first of them runs.
TEST_F(RunCycleTest, SettingsMessagesAreLoggedAndTheScanReachesTheBatches) {
  struct Case {
    std::string settings;
    Strings logged;  // after the start line, before the job
    std::string scan;
  } cases[] = {
      {"", {}, "optional"},
      {"# scan = off\r\nscan = off\r\n", {}, "off"},
      {"colour = blue\r\nscan = sometimes\r\nhold-damaged yes\r\n",
       {"log kestron.cfg line 15: unknown setting \"colour\": ignored",
        "log kestron.cfg line 16: scan = \"sometimes\": not required, optional "
        "or off, so taken as required",
        "log kestron.cfg line 17: \"hold-damaged yes\" is not a setting (name = "
        "value), a comment (#) or blank: ignored"},
       "required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    WriteBoard();
    dir.Write("kestron.cfg", kConfig + c.settings);
    std::filesystem::remove_all(dir.path() + "/dest");  // the last run's move
    WriteJob(1, 1, 1);
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    Strings events = fake.Log("log setenv batch");
    ASSERT_GE(events.size(), c.logged.size() + 3);
    EXPECT_EQ(events[0].rfind("log Kestron ", 0), 0u) << events[0];
    EXPECT_EQ(Strings(events.begin() + 1, events.begin() + 1 + c.logged.size()),
              c.logged);
    EXPECT_EQ(events[1 + c.logged.size()], "setenv KESTRON_SCAN " + c.scan);
    EXPECT_EQ(fake.Log("setenv").size(), 1u);
    EXPECT_EQ(events[2 + c.logged.size()].rfind("log node 1 job taken", 0), 0u)
        << "the run goes on";
    EXPECT_EQ(fake.Log("batch").size(), 1u);
  }
}

// Before each job the checker asks for kestron.cfg's identity, and reads
// the file again only when that changed: its settings count from the job
// after a change on, each change logged, when two reads give the same text;
// its fourteen lines count from the next start. A kestron.cfg that no
// longer opens ends the run with status 1 before the job is begun. Here
// three jobs come one after the other, every batch leaves unscanned.dat,
// and the file changes during the first job's check (always to another
// length, so that its identity tells the change whatever the clock).
TEST_F(RunCycleTest, AChangedConfigurationCountsFromTheNextJob) {
  const std::string start = std::string(kConfig) + "scan = optional\r\n";
  const std::string required = std::string(kConfig) + "scan = required\r\n";
  const std::string cfg = dir.work() + "kestron.cfg";
  const std::string ending =
      "log ending with status 1: the configuration cannot be read (";
  struct Case {
    const char* what;
    std::function<void(FakePlatform&)> change;
    int status;
    // Where the uploads of the second and the third job are: "dest" when
    // listed and moved, "held", or "up" when left for the next start.
    const char* second;
    const char* third;
    Strings logged;  // the run's own lines from the second job on
    size_t opens;    // of kestron.cfg
    const char* scan = "optional";  // the batches' at the end
  } cases[] = {
      {"unchanged", [](FakePlatform&) {}, 0, "dest", "dest",
       {"log no job came for 50 seconds: ending"}, 1},
      {"scan set to required",
       [&](FakePlatform&) { dir.Write("kestron.cfg", required + "# now\r\n"); },
       0, "held", "held",
       {"log kestron.cfg setting changed: scan = required (was optional)",
        "log no job came for 50 seconds: ending"},
       3, "required"},
      {"a duplicate area named",
       [&](FakePlatform&) {
         dir.Write("old/U2_1", "older");
         dir.Write("old/U3_1", "older");
         dir.Write("kestron.cfg",
                   start + "duplicate-areas = " + dir.path() + "/old\r\n");
       },
       0, "held", "held",
       {"log kestron.cfg setting changed: duplicate-areas = " + dir.path() +
            "/old (was no paths)",
        "log no job came for 50 seconds: ending"},
       3},
      {"lines 1 to 14 changed, and a line to say something of",
       [&](FakePlatform&) {
         std::string changed = start + "colour = blue\r\n";
         changed.replace(changed.find("No desc"), 7, "Changed!");
         dir.Write("kestron.cfg", changed);
       },
       0, "dest", "dest",
       {"log kestron.cfg lines 1 to 14 changed: they take effect at the next "
        "start",
        "log kestron.cfg line 16: unknown setting \"colour\": ignored",
        "log no job came for 50 seconds: ending"},
       3},
      {"still being saved at the first look",
       [&](FakePlatform& f) {
         // The first read finds the line cut short (which alone would
         // hold as well), the second the whole file.
         dir.Write("kestron.cfg", std::string(kConfig) + "scan = req");
         f.beforeOpen = [&, opens = 0](const std::string& name,
                                       OpenMode) mutable {
           if (name == cfg && ++opens == 2) dir.Write("kestron.cfg", required);
         };
       },
       0, "dest", "held",
       {"log kestron.cfg changed while it was read (still being saved): the "
        "settings in force stay, and it is read again before the next job",
        "log kestron.cfg setting changed: scan = required (was optional)",
        "log no job came for 50 seconds: ending"},
       5, "required"},
      {"grown past what is read again",
       [&](FakePlatform&) {
         dir.Write("kestron.cfg",
                   required + std::string(kMaxConfigRereadBytes, '#'));
       },
       0, "dest", "dest",
       {"log kestron.cfg changed but could not be read whole (a read failed, "
        "or it is longer than " + std::to_string(kMaxConfigRereadBytes) +
            " bytes): the settings in force stay, and it is read again "
            "before the next job",
        "log kestron.cfg changed but could not be read whole (a read failed, "
        "or it is longer than " + std::to_string(kMaxConfigRereadBytes) +
            " bytes): the settings in force stay, and it is read again "
            "before the next job",
        "log no job came for 50 seconds: ending"},
       5},
      {"deleted",
       [&](FakePlatform&) {
         std::filesystem::remove(dir.path() + "/kestron.cfg");
       },
       1, "up", "up", {ending}, 2},
      {"a directory now",
       [&](FakePlatform&) {
         std::filesystem::remove(dir.path() + "/kestron.cfg");
         dir.MakeDir("kestron.cfg");
       },
       1, "up", "up", {ending}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove_all(entry.path());
    }
    WriteBoard();
    dir.Write("kestron.cfg", start);
    for (int node : {1, 2, 3}) WriteJob(node, 1, 1);
    FakePlatform f;
    f.batch = [&](const std::string&, const std::string& upload,
                  const std::string& nodeDir) {
      std::string node = nodeDir.substr(dir.work().size());
      node.pop_back();
      dir.Write(node + "/unscanned.dat", "no scanner\r\n");
      if (upload.find("U1_1") != std::string::npos) c.change(f);
      return 0;
    };
    EXPECT_EQ(RunOn(f), c.status);
    EXPECT_TRUE(dir.Exists("dest/U1_1")) << "the first job under the start's";
    for (auto [name, where] : {std::pair{"U2_1", c.second}, {"U3_1", c.third}}) {
      for (const char* place : {"dest", "held", "up"}) {
        EXPECT_EQ(dir.Exists(std::string(place) + "/" + name),
                  std::string(place) == where)
            << name << " in " << place;
      }
      EXPECT_EQ(dir.Read("DIR1").find(name) != std::string::npos,
                std::string(where) == "dest")
          << name << " listed";
    }
    EXPECT_EQ(dir.Read("DIR1").find("Changed!"), std::string::npos)
        << "line 5 counts from the next start";
    // The run's own lines from the second job's taking on.
    Strings logged;
    bool second = false;
    for (const std::string& line : f.Log("log")) {
      second = second || line.rfind("log node 2 job taken", 0) == 0;
      if (second && line.rfind("log node ", 0) != 0) logged.push_back(line);
    }
    if (c.status == 0) {
      EXPECT_EQ(logged, c.logged);
    } else {
      // The job in hand is not begun, and stays for the next start with
      // the one after it; the window shows why, as at start-up.
      ASSERT_EQ(logged.size(), 1u);
      const std::string& line = logged[0];
      const std::string stay = "); the job's files stay for the next run";
      ASSERT_EQ(line.rfind(ending + Shown(cfg) + ": ", 0), 0u) << line;
      ASSERT_GT(line.size(), ending.size() + stay.size());
      EXPECT_EQ(line.substr(line.size() - stay.size()), stay);
      const std::string reason = line.substr(
          ending.size(), line.size() - ending.size() - stay.size());
      EXPECT_GT(reason.size(), Shown(cfg).size() + 2) << "the system's reason";
      Strings window = f.Log("window");
      ASSERT_GE(window.size(), 3u);
      EXPECT_EQ(Strings(window.end() - 3, window.end()),
                (Strings{"window text 20,20 Could not open KESTRON.CFG",
                         "window reason " + reason, "window destroy"}));
      EXPECT_EQ(f.Log("pause").back(), "pause 5000");
      EXPECT_FALSE(f.Log("log").back().rfind("log node 2", 0) == 0);
      for (int node : {2, 3}) {
        const std::string n = std::to_string(node);
        EXPECT_TRUE(dir.Exists("INFO." + n)) << node;
        EXPECT_TRUE(dir.Exists("file" + n + ".1")) << node;
      }
      EXPECT_EQ(f.Log("batch").size(), 1u) << "no upload of it processed";
      EXPECT_FALSE(dir.Exists("wait.dat"));
    }
    // One look a job; a read only where the file changed, two a read.
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "identify " + cfg),
              c.status == 0 ? 3 : 2);
    EXPECT_EQ(static_cast<size_t>(std::count_if(
                  f.log.begin(), f.log.end(),
                  [&](const std::string& entry) {
                    return entry.rfind("open r " + cfg + " ", 0) == 0;
                  })),
              c.opens);
    // The batches of the jobs after a change of the scan are told it.
    Strings scans = f.Log("setenv");
    EXPECT_EQ(scans.front(), "setenv KESTRON_SCAN optional");
    EXPECT_EQ(scans.back(), std::string("setenv KESTRON_SCAN ") + c.scan);
  }
}

// An upload skipped at its record is logged with the reason, under the
// record's name when the record gave no upload name.
TEST_F(RunCycleTest, AnUploadSkippedAtItsRecordIsLoggedWithTheReason) {
  WriteBoard();
  const std::string longPath(256, 'p');
  struct Case {
    std::string record;
    std::string refused;  // a path the platform does not accept
    std::string logged;
  } cases[] = {
      {"X 1 a b c", "", "record incomplete after its attempts"},
      {"X 0 " + longPath + " d l n 0 12-31-98 ZIP", "",
       "record names a path longer than 255 characters"},
      {"X 0 up d l n 0 12-31-98 ZIP", "d",
       "record names a path with a . or .. component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    dir.Write("FILE1.1", c.record);
    dir.Write("INFO.1", "SYSOP\r\n1\r\n1\r\n");
    fake.refusedPath = c.refused;
    fake.log.clear();
    EXPECT_EQ(Run(), 0);
    Strings events = fake.Log("log");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[2], "log node 1 FILE1.1 skipped: " + c.logged);
    EXPECT_TRUE(fake.Log("batch").empty());
  }
}

// The job's files stay for the next run; the wait marker goes, as at every
// end, so that a board that looks at it starts the next checker.
TEST_F(RunCycleTest, AListingFailureEndsTheRunAndKeepsTheJobsFiles) {
  dir.Write("kestron.cfg", kConfig);
  WriteJob(1, 1, 2);
  dir.Write("file1.2", "X 0 " + dir.path() + "/up/U1_2 " + dir.path() +
                           "/dest/U1_2 " + dir.path() +
                           "/nodir/DIR1 U1_2 0 12-31-98 ZIP\r\n");
  EXPECT_EQ(Run(), 3);
  Strings tail = fake.Log("pause window move delete");
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(tail[tail.size() - 3], "delete " + dir.work() + "wait.dat");
  EXPECT_EQ(tail[tail.size() - 2], "pause 8000");
  EXPECT_EQ(tail.back(), "window destroy");
  EXPECT_EQ(fake.Log("move").size(), 1u);
  EXPECT_TRUE(dir.Exists("up/U1_2"));
  EXPECT_TRUE(dir.Exists("file1.1"));
  EXPECT_TRUE(dir.Exists("file1.2"));
  EXPECT_TRUE(dir.Exists("INFO.1"));
  EXPECT_FALSE(dir.Exists("wait.dat"));
  Strings events = fake.Log("log");
  ASSERT_GE(events.size(), 2u);
  const std::string opened = "log node 1 U1_2 listing " + dir.path() +
                             "/nodir/DIR1 cannot be opened: ";
  EXPECT_EQ(events[events.size() - 2].substr(0, opened.size()), opened);
  EXPECT_EQ(events.back(),
            "log ending with status 3: a listing cannot be written; the "
            "job's files stay for the next run");
}

// A listing write that fails part-way (a full disk) ends the run as a
// listing that cannot be opened does; the next run lists the upload once.
TEST_F(RunCycleTest, AListingWriteThatFailsPartWayIsDoneWholeByTheNextRun) {
  dir.Write("kestron.cfg", kConfig);
  for (const std::string before : {"older\r\n", "older\r\n\x1a"}) {
    int n = before.size() == 7 ? 1 : 2;
    std::string name = "U1_" + std::to_string(n);
    WriteJob(1, n, n);
    dir.Write("DIR1", before);
    fake.partialWriteName = dir.path() + "/DIR1";
    EXPECT_EQ(Run(), 3);
    EXPECT_EQ(dir.Read("DIR1"), before);
    EXPECT_TRUE(dir.Exists("up/" + name));
    EXPECT_TRUE(dir.Exists("INFO.1"));

    fake.partialWriteName.clear();
    EXPECT_EQ(Run(), 0);
    std::string listing = dir.Read("DIR1");
    ASSERT_EQ(listing.size(), 7u + 80u) << "one whole line after the old one";
    EXPECT_EQ(listing.substr(0, 7), "older\r\n");
    EXPECT_EQ(listing.substr(7, name.size() + 1), name + " ");
    EXPECT_EQ(listing.substr(85), "\r\n");
    EXPECT_TRUE(dir.Exists("dest/" + name));
    EXPECT_FALSE(dir.Exists("INFO.1"));
  }
}

}  // namespace
}  // namespace kestron

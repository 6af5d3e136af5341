// kestron-submit: the records and job control file it writes, what it
// refuses, and that a checker is started whenever none will take the job.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "support/checker_process.h"
#include "support/temp_dir.h"
#include "tools/submit_watch.h"

namespace kestron {
namespace {

// The first two lines of kestron.cfg: the nodes the checker watches.
constexpr char kWatchesNodes1To4[] = "1\r\n4\r\n";

class SubmitTest : public ::testing::Test {
 protected:
  SubmitTest() {
    dir.MakeDir("work");
    dir.MakeDir("area");
    dir.Write("work/kestron.cfg", kWatchesNodes1To4);
    // A stand-in checker: notes that it was started, makes its marker and
    // takes every job at once.
    dir.Write("checker",
              "#!/bin/sh\necho \"$1\" >> \"$1/started\"\n: > \"$1/wait.dat\"\n"
              "rm -f \"$1\"/INFO.*\n");
    std::filesystem::permissions(Path("checker"), std::filesystem::perms::owner_all);
  }
  std::string Path(const std::string& relative) const {
    return dir.path() + "/" + relative;
  }
  bool LeftATemporary() const {
    for (const auto& e : std::filesystem::directory_iterator(Path("work"))) {
      if (e.path().filename().string().rfind(".kestron-submit-", 0) == 0) return true;
    }
    return false;
  }
  // Runs kestron-submit on the work directory `work` with the fixture's
  // options and then `args` (a later option wins), its standard error into
  // `errors`.
  int SubmitTo(const std::string& work, std::vector<std::string> args,
               const std::string& errors = "errors",
               const std::vector<std::string>& environment = {}) {
    std::vector<std::string> all = {Path(work), "--node", "3", "--uploader",
                                    "JANE DOE", "--listing", Path("area/DIR1"),
                                    "--dest", Path("area"), "--checker", Path("checker")};
    all.insert(all.end(), args.begin(), args.end());
    return WaitChecker(StartChecker(all, Path(errors), environment, KESTRON_SUBMIT_BINARY));
  }
  int Submit(std::vector<std::string> args) { return SubmitTo("work", std::move(args)); }
  // As a checker that polls for jobs: it holds the checker's lock and has
  // made its wait marker. The lock is let go when the result goes.
  LockAttempt ACheckerPolls() {
    dir.Write("work/wait.dat", "");
    return checker->LockFile(Path("work") + "\\kestron.lock", LockWait::kAsk);
  }
  TempDir dir;
  std::unique_ptr<Platform> checker = CreateHostPlatform();
};

TEST_F(SubmitTest, WritesTheRecordsThenTheJobControlFile) {
  LockAttempt running = ACheckerPolls();  // none is started
  dir.Write("up/GAME.ZIP", "12345");
  dir.Write("up/a.tar.gz", "1");
  dir.Write("up/README", "1");
  dir.Write("up/photo.jpeg", "1");
  dir.Write("up/AVeryLongFileName.7z", "1");
  ASSERT_EQ(Submit({"--sent-record", "4", "--date", "12-31-98", Path("up/GAME.ZIP"),
                    Path("up/a.tar.gz"), Path("up/README"), Path("up/photo.jpeg"),
                    Path("up/AVeryLongFileName.7z")}),
            0)
      << dir.Read("errors");
  EXPECT_EQ(dir.Read("work/FILE3.1"),
            "SUBMIT\r\n4\r\n" + Path("up/GAME.ZIP") + "\r\n" + Path("area/GAME.ZIP") +
                "\r\n" + Path("area/DIR1") + "\r\nGAME.ZIP\r\n5\r\n12-31-98\r\nZIP\r\n");
  struct Expect {
    const char* record;
    const char* name;
    const char* type;
  } expected[] = {{"work/FILE3.2", "a.tar.gz", "GZ"},
                  {"work/FILE3.3", "README", "-"},
                  {"work/FILE3.4", "photo.jpeg", "-"},
                  {"work/FILE3.5", "AVeryLongFileNa", "7Z"}};
  for (const Expect& e : expected) {
    std::string record = dir.Read(e.record);
    EXPECT_NE(record.find(std::string("\r\n") + e.name + "\r\n"), std::string::npos) << record;
    EXPECT_EQ(record.substr(record.rfind("\r\n", record.size() - 3) + 2),
              std::string(e.type) + "\r\n");
  }
  EXPECT_EQ(dir.Read("work/INFO.3"), "JANE DOE\r\n1\r\n5\r\n");
  EXPECT_FALSE(dir.Exists("work/started"));
  EXPECT_FALSE(LeftATemporary());
}

// A job control file still there is a pending job; a record without one
// is left from a hand-over that never finished. Neither is replaced, and
// no record of the new job is left behind.
TEST_F(SubmitTest, NeverReplacesAHandshakeFileInTheWay) {
  dir.Write("up/GAME.ZIP", "1");
  dir.Write("up/MORE.ZIP", "1");
  const std::string left = "LEFT\r\n1\r\n1\r\n";
  struct Case {
    const char* file;
    const char* linkTo;  // nullptr: the file holds `left`
    int status;
    std::string said;  // each names the file as it is on the disk
  } cases[] = {
      {"work/info.3", nullptr, 3, "pending job (" + Path("work/info.3") + ")"},
      {"work/file3.2", nullptr, 4, Path("work/file3.2") + " is left"},
      // seen only as FILE3.2 is put in place
      {"work/file3.2", "nowhere", 4, "cannot write " + Path("work/file3.2")},
  };
  for (const Case& c : cases) {
    if (c.linkTo) {
      std::filesystem::create_symlink(c.linkTo, Path(c.file));
    } else {
      dir.Write(c.file, left);
    }
    EXPECT_EQ(Submit({Path("up/GAME.ZIP"), Path("up/MORE.ZIP")}), c.status) << c.file;
    EXPECT_NE(dir.Read("errors").find(c.said), std::string::npos) << dir.Read("errors");
    EXPECT_EQ(c.linkTo ? std::filesystem::read_symlink(Path(c.file)).string()
                       : dir.Read(c.file),
              c.linkTo ? c.linkTo : left);
    EXPECT_FALSE(dir.Listed("work/FILE3.1") || dir.Listed("work/INFO.3")) << c.file;
    EXPECT_FALSE(LeftATemporary());
    std::filesystem::remove(Path(c.file));
  }
}

// Several upload events of one node at once: one hands its job over, the
// others find it pending; no record is replaced or comes from another.
TEST_F(SubmitTest, OfSimultaneousSubmissionsForOneNodeOneIsHandedOver) {
  LockAttempt running = ACheckerPolls();  // and leaves the job be
  constexpr int kAtOnce = 6;
  for (int round = 0; round < 4; ++round) {
    // Submission k hands over k + 1 uploads of its own.
    std::vector<std::string> uploads[kAtOnce];
    for (int k = 0; k < kAtOnce; ++k) {
      for (int j = 0; j <= k; ++j) {
        std::string name = "up/R" + std::to_string(round) + "S" + std::to_string(k) +
                           "F" + std::to_string(j) + ".ZIP";
        dir.Write(name, "1");
        uploads[k].push_back(Path(name));
      }
    }
    int status[kAtOnce];
    std::barrier start(kAtOnce);
    std::vector<std::thread> submissions;
    for (int k = 0; k < kAtOnce; ++k) {
      submissions.emplace_back([&, k] {
        start.arrive_and_wait();
        status[k] = SubmitTo("work", uploads[k], "errors" + std::to_string(k));
      });
    }
    for (std::thread& t : submissions) t.join();

    int handedOver = -1;
    for (int k = 0; k < kAtOnce; ++k) {
      if (status[k] == 0) {
        EXPECT_EQ(handedOver, -1) << "handed over twice in round " << round;
        handedOver = k;
      } else {
        EXPECT_EQ(status[k], 3) << dir.Read("errors" + std::to_string(k));
      }
    }
    ASSERT_NE(handedOver, -1) << "round " << round;
    const std::vector<std::string>& job = uploads[handedOver];
    EXPECT_EQ(dir.Read("work/INFO.3"),
              "JANE DOE\r\n1\r\n" + std::to_string(job.size()) + "\r\n");
    for (size_t j = 0; j < job.size(); ++j) {
      std::string record = "work/FILE3." + std::to_string(j + 1);
      EXPECT_NE(dir.Read(record).find("\r\n" + job[j] + "\r\n"), std::string::npos)
          << record << " in round " << round;
    }
    EXPECT_FALSE(dir.Exists("work/FILE3." + std::to_string(job.size() + 1)));
    EXPECT_FALSE(LeftATemporary());
    // Take the job away as a checker does; its watcher then ends.
    for (size_t j = job.size(); j > 0; --j) {
      std::filesystem::remove(Path("work/FILE3." + std::to_string(j)));
    }
    std::filesystem::remove(Path("work/INFO.3"));
  }
}

TEST_F(SubmitTest, RefusesWhatCannotBeHandedOver) {
  dir.Write("up/GAME.ZIP", "1");
  dir.Write("up/MY GAME.ZIP", "1");
  // Its destination is one character longer than 255.
  dir.Write("up/" + std::string(256 - Path("area/").size(), 'n'), "1");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {Path("up/MISSING.ZIP")}, {Path("up/MY GAME.ZIP")},
        {"--uploader", std::string(29, 'n'), Path("up/GAME.ZIP")},
        {Path("up/" + std::string(256 - Path("area/").size(), 'n'))},
        {"--date", "12-31", Path("up/GAME.ZIP")}, {"--date", "1-1-2027", Path("up/GAME.ZIP")},
        {"--date", "12/31/26", Path("up/GAME.ZIP")}, {"--node", "x", Path("up/GAME.ZIP")},
        {"--bogus", Path("up/GAME.ZIP")}}) {
    EXPECT_EQ(Submit(args), 2) << (args.empty() ? "" : args.back());
    EXPECT_FALSE(dir.Read("errors").empty());
  }
  EXPECT_FALSE(dir.Exists("work/INFO.3"));
  // A FILE that is not there is told as such, not as one of another kind.
  EXPECT_EQ(Submit({Path("up/MISSING.ZIP")}), 2);
  EXPECT_NE(dir.Read("errors").find("no such file: " + Path("up/MISSING.ZIP")),
            std::string::npos)
      << dir.Read("errors");
}

// Each bound takes what lies at its edge: the first and the last node of
// the range (a board of one node as well), an uploader of 28 characters and
// a path of 255.
TEST_F(SubmitTest, TakesWhatLiesAtTheEdgeOfEachBound) {
  LockAttempt running = ACheckerPolls();  // none is started
  dir.Write("up/GAME.ZIP", "1");
  // Its destination is the longest path: 255 characters.
  const std::string longest = "up/" + std::string(255 - Path("area/").size(), 'n');
  dir.Write(longest, "1");
  struct Case {
    const char* config;
    const char* node;
    std::vector<std::string> args;
  } cases[] = {
      {kWatchesNodes1To4, "1", {Path("up/GAME.ZIP")}},
      {kWatchesNodes1To4, "4", {Path("up/GAME.ZIP")}},
      {"1\r\n1\r\n", "1", {Path("up/GAME.ZIP")}},
      {"7\r\n7\r\n", "7", {Path("up/GAME.ZIP")}},
      {kWatchesNodes1To4, "3", {"--uploader", std::string(28, 'n'), Path("up/GAME.ZIP")}},
      {kWatchesNodes1To4, "3", {Path(longest)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("node ") + c.node + ", " + c.args.front());
    dir.Write("work/kestron.cfg", c.config);
    std::vector<std::string> args = {"--node", c.node};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Submit(args), 0) << dir.Read("errors");
    const std::string node = c.node;
    EXPECT_TRUE(dir.Exists("work/INFO." + node));
    EXPECT_NE(dir.Read("work/FILE" + node + ".1").find(c.args.back() + "\r\n"),
              std::string::npos);
    std::filesystem::remove(Path("work/INFO." + node));
    std::filesystem::remove(Path("work/FILE" + node + ".1"));
  }
}

// The checker reads a backslash as a directory separator, so a caller's
// "up/..\secret\priv.zip" would reach a private file; below 0x20 its text
// reader ends a file at Ctrl-Z, a line at CR or LF and a word at a tab.
TEST_F(SubmitTest, RefusesBackslashesAndControlCharacters) {
  dir.Write("up/GAME.ZIP", "1");
  dir.Write("up/..\\secret\\priv.zip", "1");
  dir.Write("up/a\\b/GAME.ZIP", "1");
  std::filesystem::create_directory_symlink("a\\b", Path("up/link"));
  dir.Write("up/GAME\x1a.ZIP", "1");
  dir.Write("up/GA\nME.ZIP", "1");
  dir.MakeDir("wo\\rk");
  const std::string game = Path("up/GAME.ZIP");
  struct Case {
    std::string work;
    std::vector<std::string> args;
    std::string named;  // how the message names the character
  } cases[] = {
      {"work", {Path("up/..\\secret\\priv.zip")}, "backslash"},
      {"work", {Path("up/link/GAME.ZIP")}, "backslash"},  // only its full path has one
      {"work", {"--listing", Path("area\\DIR1"), game}, "backslash"},
      {"work", {"--dest", Path("area\\sub"), game}, "backslash"},
      {"wo\\rk", {game}, "backslash"},
      {"work", {Path("up/GAME\x1a.ZIP")}, "Ctrl-Z (0x1A)"},
      {"work", {Path("up/GA\nME.ZIP")}, "LF (0x0A)"},
      {"work", {"--dest", Path("area\x01"), game}, "Ctrl-A (0x01)"},
      {"work", {"--uploader", "JANE\x1a" "DOE", game}, "Ctrl-Z (0x1A)"},
      {"work", {"--uploader", "JANE\tDOE", game}, "tab (0x09)"},
      {"work", {"--uploader", "JANE\rDOE", game}, "CR (0x0D)"},
      {"work", {"--date", "12-31-9\x1a", game}, "Ctrl-Z (0x1A)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SubmitTo(c.work, c.args), 2) << c.args.front();
    EXPECT_NE(dir.Read("errors").find(c.named), std::string::npos) << dir.Read("errors");
    EXPECT_FALSE(dir.Exists(c.work + "/INFO.3") || dir.Exists(c.work + "/FILE3.1"))
        << c.args.front();
    std::filesystem::remove(Path(c.work + "/INFO.3"));
    std::filesystem::remove(Path(c.work + "/FILE3.1"));
  }
}

// An upload is handed over only as a regular file under its own name: the
// checker would move a link itself, never what it leads to, and a pipe or
// a device is no upload. A listing is appended to only as a regular file.
TEST_F(SubmitTest, RefusesAnUploadOrListingThatIsNoRegularFile) {
  dir.Write("private", "secret");
  dir.Write("up/GAME.ZIP", "1");
  std::filesystem::create_symlink(Path("private"), Path("up/LINK.ZIP"));
  std::filesystem::create_symlink("GAME.ZIP", Path("up/SAME.ZIP"));
  std::filesystem::create_symlink(Path("gone"), Path("up/GONE.ZIP"));
  ASSERT_EQ(mkfifo(Path("up/PIPE.ZIP").c_str(), 0600), 0);
  dir.MakeDir("up/DIR.ZIP");
  ASSERT_EQ(mkfifo(Path("area/PIPE").c_str(), 0600), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{Path("up/LINK.ZIP")}, {Path("up/SAME.ZIP")},
        {Path("up/GONE.ZIP")}, {Path("up/PIPE.ZIP")}, {Path("up/DIR.ZIP")},
        {"--listing", Path("area/PIPE"), Path("up/GAME.ZIP")},
        {"--listing", Path("area"), Path("up/GAME.ZIP")}}) {
    EXPECT_EQ(Submit(args), 2) << args.front();
    EXPECT_NE(dir.Read("errors").find("not a regular file"), std::string::npos)
        << dir.Read("errors");
    EXPECT_FALSE(dir.Exists("work/INFO.3") || dir.Exists("work/FILE3.1"))
        << args.front();
  }
}

// The record names each path as the checker takes it: absolute, with no
// "." or ".." component (which the checker refuses) and no doubled slash,
// also where the listing is not made yet; the upload's directories are
// resolved, its own name never, and a listing or destination that is a
// link names what it leads to, the sysop's own choice.
TEST_F(SubmitTest, NamesEveryPathAsTheCheckerTakesIt) {
  LockAttempt running = ACheckerPolls();  // none is started
  dir.Write("up/GAME.ZIP", "12345");
  dir.Write("listings/DIR1", "");
  std::filesystem::create_directory_symlink(Path("up"), Path("uplink"));
  std::filesystem::create_symlink(Path("listings/DIR1"), Path("area/LINKED"));
  std::filesystem::create_directory_symlink(Path("area"), Path("arealink"));
  struct Case {
    std::string upload, listing, dest;
    std::string source, target, list;  // as the record names them
  } cases[] = {
      {Path("up/./GAME.ZIP"), Path("area/./DIR2"), Path("area/."),
       Path("up/GAME.ZIP"), Path("area/GAME.ZIP"), Path("area/DIR2")},
      {Path("up//../up/GAME.ZIP"), Path("area/new/../DIR2"), Path("area/new/.."),
       Path("up/GAME.ZIP"), Path("area/GAME.ZIP"), Path("area/DIR2")},
      {Path("uplink/GAME.ZIP"), Path("area/LINKED"), Path("arealink"),
       Path("up/GAME.ZIP"), Path("area/GAME.ZIP"), Path("listings/DIR1")},
      {Path("up/GAME.ZIP"), Path("arealink/./new/../../area/DIR3/"), Path("area//"),
       Path("up/GAME.ZIP"), Path("area/GAME.ZIP"), Path("area/DIR3")},
  };
  std::unique_ptr<Platform> host = CreateHostPlatform();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upload + " " + c.listing + " " + c.dest);
    ASSERT_EQ(Submit({"--listing", c.listing, "--dest", c.dest, c.upload}), 0)
        << dir.Read("errors");
    std::string record = dir.Read("work/FILE3.1");
    EXPECT_EQ(record.substr(0, record.find("\r\nGAME.ZIP\r\n")),
              "SUBMIT\r\n0\r\n" + c.source + "\r\n" + c.target + "\r\n" + c.list);
    for (const std::string& path : {c.source, c.target, c.list}) {
      EXPECT_TRUE(host->AcceptsPath(path)) << path;
    }
    std::filesystem::remove(Path("work/INFO.3"));
    std::filesystem::remove(Path("work/FILE3.1"));
  }
}

// A job for a node the checker does not poll, or in a work directory
// where no checker can start, would never be taken.
TEST_F(SubmitTest, RefusesANodeNoCheckerWatches) {
  dir.Write("up/GAME.ZIP", "1");
  struct Case {
    const char* config;  // nullptr: no kestron.cfg
    const char* node;
    const char* named;
  } cases[] = {
      {kWatchesNodes1To4, "5", "nodes 1 to 4"},
      {kWatchesNodes1To4, "0", "nodes 1 to 4"},
      {"5\r\n4\r\n", "4", "nodes 5 to 4"},  // the first above the last: none
      {"\xef\xbb\xbf" "1\r\n4\r\n", "5", "nodes 1 to 4"},  // the mark skipped
      {nullptr, "3", "kestron.cfg"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(Path("work/kestron.cfg"));
    if (c.config) dir.Write("work/kestron.cfg", c.config);
    EXPECT_EQ(Submit({"--node", c.node, Path("up/GAME.ZIP")}), 2) << c.node;
    EXPECT_NE(dir.Read("errors").find(c.named), std::string::npos) << dir.Read("errors");
    EXPECT_FALSE(dir.Exists(std::string("work/INFO.") + c.node)) << c.node;
    std::filesystem::remove(Path(std::string("work/INFO.") + c.node));
  }
}

TEST_F(SubmitTest, StartsACheckerWhenNoneRunsAndWaitsForTheJob) {
  dir.Write("up/GAME.ZIP", "1");
  // The stand-in checker moves nothing: the upload is skipped.
  EXPECT_EQ(Submit({"--wait", Path("up/GAME.ZIP")}), 7) << dir.Read("errors");
  EXPECT_EQ(dir.Read("errors"), "kestron-submit: skipped " + Path("up/GAME.ZIP") +
                                    ": not at its destination; " + Path("work") +
                                    "/kestron.log tells why\n");
  EXPECT_EQ(dir.Read("work/started"), Path("work") + "\n") << "started once";
  EXPECT_FALSE(dir.Exists("work/INFO.3"));
}

// Once the job is done, each upload's fate goes to standard error, one line
// each with a fixed prefix: listed (and why it was not scanned, when it was
// not), held and why, or skipped and why. The status is 0 when every upload
// was listed, 6 when some were held, 7 when some were skipped.
TEST_F(SubmitTest, WaitingTellsWhatBecameOfEachUploadAndSaysItInItsStatus) {
  // The real checker, whose batch finds EVIL uploads infected and cannot
  // scan BARE ones.
  dir.Write("work/ZIP.pif", "");
  dir.Write("work/ZIP.bat",
            "case $1 in *EVIL*) echo Test.Virus > \"${2}infected.dat\";;\n"
            "*BARE*) echo no virus scanner found > \"${2}unscanned.dat\";; esac\n");
  dir.MakeDir("work/3");
  dir.Write("up/GOOD.ZIP", "1");
  dir.Write("up/BARE.ZIP", "2");
  dir.Write("up/EVIL.ZIP", "3");
  dir.Write("up/TAKEN.ZIP", "4");
  dir.Write("area/TAKEN.ZIP", "older");
  struct Case {
    std::vector<std::string> files;
    int status;
    std::string told;
  } cases[] = {
      {{"GOOD.ZIP"}, 0,
       "kestron-submit: listed " + Path("up/GOOD.ZIP") + ": moved to " +
           Path("area/GOOD.ZIP") + "\n"},
      {{"BARE.ZIP", "EVIL.ZIP", "TAKEN.ZIP"}, 6,
       "kestron-submit: listed " + Path("up/BARE.ZIP") + ": moved to " +
           Path("area/BARE.ZIP") + "; unscanned: no virus scanner found\n"
           "kestron-submit: held " + Path("up/EVIL.ZIP") +
           ": infected (Test.Virus) (in " + Path("work") + "/held/EVIL.ZIP)\n"
           "kestron-submit: held " + Path("up/TAKEN.ZIP") +
           ": duplicate name: " + Path("area/TAKEN.ZIP") +
           " is there already (in " + Path("work") + "/held/TAKEN.ZIP)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files[0]);
    std::vector<std::string> args = {"--wait", "--checker", KESTRON_FASTTIME_BINARY};
    for (const std::string& file : c.files) args.push_back(Path("up/" + file));
    EXPECT_EQ(Submit(args), c.status);
    EXPECT_EQ(dir.Read("errors"), c.told);
  }
  EXPECT_EQ(dir.Read("area/GOOD.ZIP"), "1");
  EXPECT_EQ(dir.Read("area/BARE.ZIP"), "2");
}

// A checker that has given up still holds its lock while it ends: the one
// started then waits for it.
TEST_F(SubmitTest, ACheckerThatGivesUpAsTheJobComesIsReplaced) {
  dir.Write("up/GAME.ZIP", "1");
  LockAttempt running = ACheckerPolls();  // about to give up
  std::thread givesUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::remove(Path("work/wait.dat"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    running.held.reset();
  });
  // The stand-in checker moves nothing: the upload is skipped.
  EXPECT_EQ(Submit({"--wait", Path("up/GAME.ZIP")}), 7);
  givesUp.join();
  EXPECT_EQ(dir.Read("work/started"), Path("work") + "\n");
}

// One that holds the lock without its wait marker is ending: a checker is
// started at once (the real one would wait for the lock), not only once
// the other lets go. The stand-in takes the job while the lock is held.
TEST_F(SubmitTest, ACheckerThatIsEndingGetsASuccessorAtOnce) {
  dir.Write("up/GAME.ZIP", "1");
  LockAttempt ending = checker->LockFile(Path("work") + "\\kestron.lock", LockWait::kAsk);
  ASSERT_TRUE(ending.held);
  // The stand-in moves nothing: its upload is skipped.
  EXPECT_EQ(SubmitTo("work", {"--wait", Path("up/GAME.ZIP")}, "errors",
                     {"KESTRON_SUBMIT_WATCH_SECONDS=10"}),
            7)
      << dir.Read("errors");
  EXPECT_EQ(dir.Read("work/started"), Path("work") + "\n");
}

// Jobs of several nodes wait while the checker that polls gives up: their
// watchers find none at once, and start one checker between them. The
// stand-in takes its lock, makes its marker only after a moment, and takes
// every job until it is told to end.
TEST_F(SubmitTest, JobsOfSeveralNodesStartOneCheckerBetweenThem) {
  dir.Write("checker",
            "#!/bin/sh\necho \"$1\" >> \"$1/started\"\nexec 9> \"$1/kestron.lock\"\n"
            "flock -n 9 || exit 1\nsleep 0.2\n: > \"$1/wait.dat\"\n"
            "for i in $(seq 600); do\n  rm -f \"$1\"/INFO.*\n"
            "  [ -e \"$1/end\" ] && break\n  sleep 0.05\ndone\nrm -f \"$1/wait.dat\"\n");
  LockAttempt givesUp = ACheckerPolls();
  constexpr int kNodes = 4;
  int status[kNodes];
  std::atomic<int> ended = 0;
  std::vector<std::thread> submissions;
  for (int k = 0; k < kNodes; ++k) {
    const std::string node = std::to_string(k + 1);
    dir.Write("up/NODE" + node + ".ZIP", "1");
    submissions.emplace_back([&, k, node] {
      status[k] = SubmitTo("work", {"--wait", "--node", node, Path("up/NODE" + node + ".ZIP")},
                           "errors" + node, {"KESTRON_SUBMIT_WATCH_SECONDS=30"});
      ++ended;
    });
  }
  // Until every job is handed over (or a submission ended first: it failed).
  auto handedOver = [&] {
    for (int k = 1; k <= kNodes; ++k) {
      if (!dir.Exists("work/INFO." + std::to_string(k))) return false;
    }
    return true;
  };
  while (!handedOver() && ended == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::filesystem::remove(Path("work/wait.dat"));
  givesUp.held.reset();
  for (std::thread& t : submissions) t.join();
  dir.Write("work/end", "");
  for (int k = 0; k < kNodes; ++k) {
    // Processed by the stand-in, which moves nothing: skipped.
    EXPECT_EQ(status[k], 7) << dir.Read("errors" + std::to_string(k + 1));
  }
  EXPECT_EQ(dir.Read("work/started"), Path("work") + "\n") << "started once";
  // The stand-in lets its lock go as it ends.
  EXPECT_TRUE(checker->LockFile(Path("work") + "\\kestron.lock", LockWait::kWait).held);
}

// The watch's 10 minutes can be shortened, never lengthened.
TEST(SubmitWatch, TheVariableOnlyShortensTheTenMinutes) {
  const std::pair<std::optional<std::string>, long> cases[] = {
      {std::nullopt, 600}, {"1", 1},       {"599", 599}, {"600", 600},
      {"601", 600},        {"86400", 600}, {"0", 600},   {"-5", 600},
      {"", 600},           {"5s", 600},    {"x", 600},
  };
  for (const auto& [variable, seconds] : cases) {
    EXPECT_EQ(SubmitWatchSeconds(variable), seconds) << variable.value_or("(not set)");
  }
}

// The watcher ends after three checker runs that ended without taking the
// job, or after its time (10 minutes; here shortened to 1 s for the one
// that hangs, and to 60 s for the others), whichever comes first; the job
// stays for a later checker.
TEST_F(SubmitTest, TheWatcherEndsWhenNoCheckerTakesTheJob) {
  dir.Write("up/GAME.ZIP", "1");
  const std::string notes = "#!/bin/sh\necho \"$1\" >> \"$1/started\"\n";
  struct Case {
    const char* what;
    std::string checker;
    bool markerLeft;  // a wait marker left by a checker that was killed
    bool hangs;  // a checker polls, and never takes the job
    int starts;
    const char* said;
  } cases[] = {
      {"ends at once", notes + "exit 1\n", false, false, 3, "3 checker runs"},
      {"gives up without taking it",
       notes + ": > \"$1/wait.dat\"\nsleep 0.1\nrm -f \"$1/wait.dat\"\n", false,
       false, 3, "3 checker runs"},
      {"a killed one's marker stays", notes, true, false, 3, "3 checker runs"},
      {"one hangs", notes, false, true, 0, "within 1 s"},
  };
  for (const Case& c : cases) {
    dir.Write("checker", c.checker);
    if (c.markerLeft) dir.Write("work/wait.dat", "");
    LockAttempt hanging;
    if (c.hangs) hanging = ACheckerPolls();
    const std::string seconds = c.hangs ? "1" : "60";
    EXPECT_EQ(SubmitTo("work", {"--wait", Path("up/GAME.ZIP")}, "errors",
                       {"KESTRON_SUBMIT_WATCH_SECONDS=" + seconds}),
              5)
        << c.what;
    EXPECT_NE(dir.Read("errors").find(c.said), std::string::npos) << dir.Read("errors");
    EXPECT_NE(dir.Read("errors").find("kestron-doctor"), std::string::npos) << c.what;
    std::string started = dir.Read("work/started");
    EXPECT_EQ(std::count(started.begin(), started.end(), '\n'), c.starts) << c.what;
    EXPECT_TRUE(dir.Exists("work/INFO.3")) << "the job waits for a checker";
    for (const char* file : {"work/started", "work/wait.dat", "work/INFO.3", "work/FILE3.1"}) {
      std::filesystem::remove(Path(file));
    }
  }
}

// A wait marker that a killed checker left keeps no job waiting: no
// checker holds the lock, so the real one is started and takes the job.
TEST_F(SubmitTest, AStaleWaitMarkerIsNoChecker) {
  dir.Write("work/kestron.cfg", "1\r\n4\r\n\r\n\r\nNone\r\nBad\r\nUnknown\r\n");
  dir.Write("work/wait.dat", "");
  dir.Write("up/GAME.ZIP", "1");
  EXPECT_EQ(Submit({"--wait", "--checker", KESTRON_FASTTIME_BINARY, Path("up/GAME.ZIP")}), 0)
      << dir.Read("errors");
  EXPECT_FALSE(dir.Exists("work/INFO.3"));
  EXPECT_TRUE(dir.Exists("area/GAME.ZIP"));
  EXPECT_EQ(dir.Read("area/DIR1").substr(0, 9), "GAME.ZIP ");
}

}  // namespace
}  // namespace kestron

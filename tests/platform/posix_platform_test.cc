#include "platform/posix/posix_platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "board/listing_entry.h"
#include "platform/platform_contract.h"
#include "platform/posix/child_wait.h"
#include "support/checker_process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

extern char** environ;

namespace kestron {
namespace {


INSTANTIATE_TEST_SUITE_P(Posix, PlatformContractTest,
                         ::testing::Values(ScratchOf<TempDirScratch<PosixPlatform>>(
                             "PosixPlatform")));

// The tools' host of POSIX over a temporary directory; its programs are
// the shell's.
class PosixToolScratch : public TempDirToolScratch<PosixPlatform> {
 public:
  std::string MakeProgram(const std::string& relative) override {
    dir_.Write(relative, "#!/bin/sh\n");
    chmod((dir_.path() + "/" + relative).c_str(), 0755);
    return relative.substr(relative.rfind('/') + 1);
  }
  Command Speaker(const std::string& text, int status) override {
    return {"/bin/sh", {"-c", "printf '%s' \"$0\"; exit " + std::to_string(status), text}};
  }
  Command Sleeper() override { return {"/bin/sh", {"-c", "sleep 60"}}; }
};

INSTANTIATE_TEST_SUITE_P(Posix, ToolHostContractTest,
                         ::testing::Values(ToolScratchOf<PosixToolScratch>(
                             "PosixToolHost")));

class PosixPlatformTest : public ::testing::Test {
 protected:
  std::string Name(const std::string& relative) const {
    return dir.path() + "\\" + relative;
  }
  TempDir dir;
  PosixPlatform platform;
};

TEST_F(PosixPlatformTest, APathWithADotComponentIsNotAccepted) {
  EXPECT_FALSE(platform.AcceptsPath(Name("up\\..\\GAME.ZIP")));
}

TEST_F(PosixPlatformTest, ReadRegularTakesOnlyRegularFilesWithoutBlocking) {
  dir.Write("plain", "text");
  dir.Write("target", "secret");
  ASSERT_EQ(symlink((dir.path() + "/target").c_str(),
                    (dir.path() + "/link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  EXPECT_TRUE(platform.OpenFile(Name("PLAIN"), OpenMode::kReadRegular));
  EXPECT_FALSE(platform.OpenFile(Name("link"), OpenMode::kReadRegular));
  EXPECT_FALSE(platform.OpenFile(Name("fifo"), OpenMode::kReadRegular));
  EXPECT_TRUE(platform.OpenFile(Name("link"), OpenMode::kRead));
  // Any read: a pipe or a device is never opened to be read, nor waited on.
  EXPECT_FALSE(platform.OpenFile(Name("fifo"), OpenMode::kRead));
  EXPECT_FALSE(platform.OpenFile("/dev/zero", OpenMode::kRead));
  EXPECT_FALSE(platform.OpenFile(Name("fifo"), OpenMode::kWrite))
      << "no reader at the other end: fails instead of blocking";
  // A copy reads as kRead does: through a link, never a pipe or a device.
  EXPECT_TRUE(platform.CopyToNewFile(Name("link"), Name("copy")));
  EXPECT_EQ(dir.Read("copy"), "secret");
  EXPECT_FALSE(platform.CopyToNewFile(Name("fifo"), Name("copy2")));
  EXPECT_FALSE(platform.CopyToNewFile("/dev/zero", Name("copy2")));
  EXPECT_FALSE(dir.Exists("copy2"));
}

// StatFile follows links; StatEntry tells what a name itself holds, a
// link being a link whatever it leads to (links on the way are followed).
TEST_F(PosixPlatformTest, StatFollowsLinksStatEntryNeverAndBothTellPipesApart) {
  dir.Write("Area/Game.zip", "12345");
  ASSERT_EQ(symlink((dir.path() + "/Area/Game.zip").c_str(),
                    (dir.path() + "/file-link").c_str()), 0);
  ASSERT_EQ(symlink((dir.path() + "/Area").c_str(),
                    (dir.path() + "/dir-link").c_str()), 0);
  ASSERT_EQ(symlink((dir.path() + "/gone").c_str(),
                    (dir.path() + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::optional<FileKind> kind;   // StatFile's
    int64_t size;
    std::optional<FileKind> entry;  // StatEntry's
  } cases[] = {
      {"FILE-LINK", FileKind::kFile, 5, FileKind::kOther},
      {"dir-link", FileKind::kDirectory, 0, FileKind::kOther},
      {"dangling", std::nullopt, 0, FileKind::kOther},
      {"fifo", FileKind::kOther, 0, FileKind::kOther},
      {"AREA\\GAME.ZIP", FileKind::kFile, 5, FileKind::kFile},
      {"dir-link\\Game.zip", FileKind::kFile, 5, FileKind::kFile},
      {"area", FileKind::kDirectory, 0, FileKind::kDirectory},
      {"missing", std::nullopt, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<FileStatus> status = platform.StatFile(Name(c.name));
    ASSERT_EQ(status.has_value(), c.kind.has_value()) << c.name;
    if (status) {
      EXPECT_EQ(status->kind, *c.kind) << c.name;
      EXPECT_EQ(status->size, c.size) << c.name;
    }
    std::optional<EntryStatus> entry = platform.StatEntry(Name(c.name));
    ASSERT_EQ(entry.has_value(), c.entry.has_value()) << c.name;
    if (entry) {
      EXPECT_EQ(entry->kind, *c.entry) << c.name;
      if (entry->kind == FileKind::kFile) {
        EXPECT_EQ(entry->identity, platform.IdentifyFile(Name(c.name))) << c.name;
        EXPECT_EQ(entry->identity.size, 5) << c.name;
      }
    }
  }
  EXPECT_EQ(platform.ListDirectory(Name("DIR-LINK")),
            std::vector<std::string>{"Game.zip"});
  EXPECT_FALSE(platform.ListDirectory(Name("fifo")));
  EXPECT_FALSE(platform.CanCreateIn(Name("fifo")));
}

// A listing is appended to only as a regular file: a link at its end is
// followed only when it is this user's or root's, and so is each link it
// leads to, eight at most; a pipe or device is refused without blocking,
// and nothing is written through what is refused. Run as a user without
// root's rights, so that root's links are another user's; only root makes
// links of others, so without root those cases are left out.
TEST_F(PosixPlatformTest, AppendFollowsOnlyLinksOfThisUserOrRoot) {
  const bool root = geteuid() == 0;
  dir.Write("private", "secret");
  ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  GiveToUnprivileged(dir.path());
  enum class Owner { kSelf, kRoot, kOther };
  auto link = [&](const std::string& target, const std::string& name,
                  Owner owner) {
    std::string path = dir.path() + "/" + name;
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    if (owner == Owner::kSelf) GiveToUnprivileged(path);
    // A user who is neither nobody nor root.
    if (owner == Owner::kOther) {
      ASSERT_EQ(lchown(path.c_str(), 4242, 4242), 0);
    }
  };
  link("private", "own", Owner::kSelf);
  link("own", "own-to-own", Owner::kSelf);
  link(dir.path() + "/new-listing", "own-dangling", Owner::kSelf);
  link("fifo", "own-to-fifo", Owner::kSelf);
  link("private", "chain1", Owner::kSelf);
  for (int i = 2; i <= 9; ++i) {
    link("chain" + std::to_string(i - 1), "chain" + std::to_string(i), Owner::kSelf);
  }
  if (root) {
    link("private", "foreign", Owner::kOther);
    link("foreign", "own-to-foreign", Owner::kSelf);
    link(dir.path() + "/foreign-new", "foreign-dangling", Owner::kOther);
    link("private", "roots", Owner::kRoot);
  }
  struct Case {
    const char* name;
    bool opens;
    const char* written;  // the file that gets the bytes when it opens
    bool others;          // with a link of another user's: root's only
  } cases[] = {
      {"own", true, "private", false},
      {"own-to-own", true, "private", false},
      {"own-dangling", true, "new-listing", false},  // made where the link leads
      {"own-to-fifo", false, nullptr, false},
      {"fifo", false, nullptr, false},
      {"chain8", true, "private", false},
      {"chain9", false, nullptr, false},
      {"foreign", false, nullptr, true},
      {"own-to-foreign", false, nullptr, true},
      {"foreign-dangling", false, nullptr, true},
      {"roots", true, "private", true},
  };
  RunAsUnprivileged([&] {
    std::string expected = "secret";
    for (const Case& c : cases) {
      if (c.others && !root) continue;
      std::unique_ptr<File> file = platform.OpenFile(Name(c.name), OpenMode::kAppend);
      ASSERT_EQ(file != nullptr, c.opens) << c.name;
      if (file) {
        EXPECT_TRUE(file->Write("+", 1));
        EXPECT_TRUE(file->Close());
        EXPECT_EQ(dir.Read(c.written).back(), '+') << c.name;
        if (c.written == std::string("private")) expected += '+';
      } else if (std::string(c.name).find("foreign") != std::string::npos) {
        EXPECT_EQ(platform.LastErrorText(),
                  "A link that is neither this user's nor root's") << c.name;
      }
    }
    EXPECT_EQ(dir.Read("private"), expected) << "through its own links only";
    EXPECT_FALSE(dir.Exists("foreign-new")) << "nothing made where it leads";
    EXPECT_FALSE(platform.OpenFile("/dev/null", OpenMode::kAppend)) << "a device";
  });
}

// The take-back of an entry opens the listing as its append did: through
// the checker's own link it cuts the entry off, through another user's link
// (to a file of just the listing's length) it cuts nothing.
TEST_F(PosixPlatformTest, ATakeBackCutsOnlyThroughALinkAnAppendFollows) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes a link of another user";
  const ListingPlace place{7, 12, false};
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign ? "another user's link" : "the checker's own link");
    dir.Write("profile", "older\r\nentry");
    std::string link = dir.path() + "/DIR1";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(dir.path() + "/profile", link);
    if (foreign) {
      ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(TakeBackListingEntry(platform, Name("DIR1"), place), !foreign);
    EXPECT_EQ(dir.Read("profile"), foreign ? "older\r\nentry" : "older\r\n");
  }
}

// Root may write anywhere: run as a user whom a directory of its own
// without the right to write stops.
TEST_F(PosixPlatformTest, CanCreateInNeedsTheRightToWriteToTheDirectory) {
  dir.MakeDir("locked");
  dir.MakeDir("open");
  GiveToUnprivileged(dir.path());
  ASSERT_EQ(chmod((dir.path() + "/locked").c_str(), 0500), 0);
  RunAsUnprivileged([&] {
    EXPECT_TRUE(platform.CanCreateIn(Name("OPEN")));
    EXPECT_FALSE(platform.CanCreateIn(Name("LOCKED")));
    EXPECT_FALSE(platform.OpenFile(Name("locked\\new"), OpenMode::kWrite));
  });
  chmod((dir.path() + "/locked").c_str(), 0700);
}

TEST_F(PosixPlatformTest, MoveToAnotherFileSystemCopiesWholeThenDeletes) {
  struct stat a, b;
  if (stat("/dev/shm", &b) != 0 || stat(dir.path().c_str(), &a) != 0 ||
      a.st_dev == b.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  char pattern[] = "/dev/shm/kestron-move-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  std::string other = pattern;
  std::string content(300000, 'q');
  dir.Write("big", content);
  // The copy is told once it is made, before a byte goes into it: beside
  // the destination, under a name that identifies it.
  std::vector<std::string> told;
  auto notice = [&, record = RecordCopies(platform, told)](
                    const std::string& temporary, const FileIdentity& identity) {
    record(temporary, identity);
    EXPECT_EQ(std::filesystem::file_size(temporary), 0u);
  };
  EXPECT_TRUE(platform.RenameFileNoting(Name("big"), other + "/BIG", notice));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind(other + "/.kestron-move-", 0), 0u) << told[0];
  EXPECT_FALSE(std::filesystem::exists(told[0])) << "put in place";
  EXPECT_FALSE(dir.Exists("big"));
  EXPECT_EQ(std::filesystem::file_size(other + "/BIG"), content.size());
  dir.Write("again", "x");
  EXPECT_FALSE(platform.RenameFileNoting(Name("again"), other + "/big", notice));
  EXPECT_EQ(told.size(), 1u) << "a move that copies nothing tells nothing";
  EXPECT_TRUE(dir.Exists("again"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(other),
                          std::filesystem::directory_iterator()),
            1) << "no temporary file left behind";
  std::filesystem::remove_all(other);
}

// The log and the tools show a name as the path it reaches, spelled as on
// the disk as far as it is there.
TEST_F(PosixPlatformTest, MappedDriveLettersReachTheirDirectory) {
  dir.Write("drive_c/BBS/UPLOAD/GAME.ZIP", "zip");
  setenv("KESTRON_DRIVE_C", (dir.path() + "/drive_c").c_str(), 1);
  EXPECT_TRUE(platform.OpenFile("C:\\bbs\\upload\\game.zip", OpenMode::kRead));
  EXPECT_EQ(platform.DisplayName("C:\\bbs\\upload\\game.zip"),
            dir.path() + "/drive_c/BBS/UPLOAD/GAME.ZIP");
  EXPECT_EQ(platform.DisplayName("C:\\bbs\\held\\Evil.zip"),
            dir.path() + "/drive_c/BBS/held/Evil.zip");
  unsetenv("KESTRON_DRIVE_C");
  EXPECT_FALSE(platform.OpenFile("C:\\bbs\\upload\\game.zip", OpenMode::kRead));
  EXPECT_EQ(platform.DisplayName("C:\\bbs\\upload\\game.zip"),
            "C:\\bbs\\upload\\game.zip")
      << "a drive letter without a directory is shown as written";
}

TEST_F(PosixPlatformTest, CheckBatchGetsItsArgumentsUnparsed) {
  dir.Write("ZIP.BAT",
            "printf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > \"$2out\"\n"
            "printf '%s' \"$KESTRON_BATCH_SEES\" > \"$2env\"\n"
            "cat > \"$2stdin\"\nexit 4\n");
  ASSERT_TRUE(platform.SetEnvironment("KESTRON_BATCH_SEES", "set before"));
  dir.MakeDir("3");
  dir.Write("up/a b;$(touch pwned)&c.zip", "x");
  std::string upload = dir.path() + "/up/A B;$(touch pwned)&C.ZIP";
  EXPECT_EQ(platform.RunCheckBatch(Name("zip.bat"), upload, Name("3\\"), 10000).status,
            4);
  EXPECT_EQ(dir.Read("3/out"), "2|" + dir.path() +
                                   "/up/a b;$(touch pwned)&c.zip|" +
                                   dir.path() + "/3/");
  EXPECT_EQ(dir.Read("3/stdin"), "") << "standard input is /dev/null";
  EXPECT_EQ(dir.Read("3/env"), "set before") << "the environment set";
  EXPECT_FALSE(dir.Exists("pwned"));
  BatchResult missing = platform.RunCheckBatch(Name("none.bat"), upload, Name("3\\"), 10000);
  EXPECT_EQ(missing.end, BatchResult::End::kExited) << "the shell ran";
  EXPECT_NE(missing.status, 0) << "a missing batch";
  EXPECT_NE(missing.output.find("none.bat"), std::string::npos)
      << "the shell says so: " << missing.output;
}

// A check batch's processes, which may run on after it, never hold the
// lock; a wait ends as the holder lets the lock go.
TEST_F(PosixPlatformTest, ALockIsWaitedForAndNeverInheritedByABatch) {
  dir.MakeDir("1");
  dir.Write("BG.bat", "sleep 5 &\n");
  LockAttempt held = platform.LockFile(Name("kestron.lock"), LockWait::kAsk);
  ASSERT_TRUE(held.held);
  platform.RunCheckBatch(Name("bg.bat"), "x", Name("1\\"), 10000);
  held.held.reset();
  PosixPlatform other;
  held = other.LockFile(Name("kestron.lock"), LockWait::kAsk);
  ASSERT_TRUE(held.held) << "the batch's sleep holds no lock";
  std::atomic<bool> letGo{false};
  std::thread holder([&] {
    usleep(200000);
    letGo = true;
    held.held.reset();
  });
  LockAttempt waited = platform.LockFile(Name("kestron.lock"), LockWait::kWait);
  holder.join();
  EXPECT_TRUE(waited.held);
  EXPECT_TRUE(letGo) << "had only once the holder let it go";
}

// The times the calling thread gave up the processor of its own accord.
long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// Standard output and error come as one stream, its first 4 KiB kept; a
// batch that writes much more ends as soon as one that writes nothing, and
// what its own processes write after it ended is not waited for.
TEST_F(PosixPlatformTest, CheckBatchOutputIsReadWhileItRuns) {
  dir.MakeDir("1");
  struct Case {
    const char* script;
    std::string output;
    bool cut;
  } cases[] = {
      {"echo one\necho two >&2\necho three\n", "one\ntwo\nthree\n", false},
      {"head -c 10000000 /dev/zero | tr '\\0' x\n", std::string(4096, 'x'), true},
      {"printf 'now'\n(sleep 60; echo late) &\n", "now", false},
  };
  for (const Case& c : cases) {
    dir.Write("OUT.bat", c.script);
    auto start = std::chrono::steady_clock::now();
    BatchResult r = platform.RunCheckBatch(Name("out.bat"), "x", Name("1\\"), 60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30))
        << c.script;
    EXPECT_EQ(r.end, BatchResult::End::kExited) << c.script;
    EXPECT_EQ(r.status, 0) << c.script;
    EXPECT_EQ(r.output, c.output) << c.script;
    EXPECT_EQ(r.outputCut, c.cut) << c.script;
  }
}

// The checker sleeps until its batch ends: no loop of short sleeps that
// wakes it again and again (and notices the end only at the next wake).
TEST_F(PosixPlatformTest, WaitingForABatchWakesOnlyWhenItEnds) {
  dir.MakeDir("1");
  dir.Write("SLOW.bat", "sleep 0.2\nexit 3\n");
  long before = VoluntarySwitches();
  EXPECT_EQ(platform.RunCheckBatch(Name("slow.bat"), "x", Name("1\\"), 10000).status, 3);
  // Starting the batch blocks once until it runs, the wait once more.
  EXPECT_LE(VoluntarySwitches() - before, 4);
}

// A child in a process group of its own running `script`.
pid_t StartShell(const char* script) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  const char* argv[] = {"sh", "-c", script, nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char**>(argv),
              environ);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// A child in a process group of its own running `script`, its standard
// output into `outputFd`.
pid_t StartShell(const char* script, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  const char* argv[] = {"sh", "-c", script, nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the child `pid` and reaps it: its exit status, or -1.
int Reap(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Without a pidfd (Linux before 5.3, or a sandbox that refuses it) the
// wait tells the same and wakes no more often.
TEST(WaitForChildBySignal, TellsHowTheChildEndedWakingOnlyThen) {
  const std::pair<const char*, int> cases[] = {
      {"exit 3", 3}, {"sleep 0.2; exit 0", 0}, {"kill -9 $$", -1}};
  for (const auto& [script, status] : cases) {
    pid_t pid = StartShell(script);
    ASSERT_GT(pid, 0);
    long before = VoluntarySwitches();
    EXPECT_EQ(WaitForChildBySignal(pid, 10000), status) << script;
    EXPECT_LE(VoluntarySwitches() - before, 3) << script;
  }
}

TEST(WaitForChildBySignal, LeavesAChildStillRunningAtTheLimitToTheCaller) {
  pid_t pid = StartShell("sleep 60");
  ASSERT_GT(pid, 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForChildBySignal(pid, 200), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "running and not reaped";
  // The shell's group: a sleep of its own would keep the test's output open.
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_F(PosixPlatformTest, CheckBatchThatHangsIsEndedWithItsChildren) {
  dir.MakeDir("1");
  // The child's number appears whole, under its name at once. A batch that
  // a loaded machine kept from noting it within the limit is run again
  // with twice the limit.
  dir.Write("HANG.bat",
            "sleep 60 &\necho $! > \"$2child.part\"\nmv \"$2child.part\" \"$2child\"\nwait\n");
  for (int limit = 1000; limit <= 64000 && !dir.Exists("1/child"); limit *= 2) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(platform.RunCheckBatch(Name("hang.bat"), "x", Name("1\\"), limit).end,
              BatchResult::End::kTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(limit) + std::chrono::seconds(10));
  }
  ASSERT_TRUE(dir.Exists("1/child"));
  pid_t child = std::stoi(dir.Read("1/child"));
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = ProcessEnded(child);
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "the batch's own child was ended too";
}

// What a batch that ended by itself left running is ended before the call
// returns: nothing of one check writes into the node work directory
// during the next. A process that leaves the batch's process group
// (setsid) is the sysop's and runs on.
TEST_F(PosixPlatformTest, WhatABatchLeavesRunningEndsWithIt) {
  dir.MakeDir("1");
  dir.Write("BG.bat",
            "(sleep 60; echo late > \"$2file_id.diz\") &\n"
            "echo $! > \"$2child\"\n"
            // Its number written once it has a session of its own.
            "setsid sh -c 'echo $$ > \"$0own\"; exec sleep 60' \"$2\" "
            "> /dev/null 2>&1 &\n"
            "until [ -s \"$2own\" ]; do sleep 0.01; done\n");
  BatchResult r = platform.RunCheckBatch(Name("bg.bat"), "x", Name("1\\"), 60000);
  EXPECT_EQ(r.end, BatchResult::End::kExited);
  EXPECT_EQ(r.status, 0);
  pid_t child = std::stoi(dir.Read("1/child"));
  pid_t own = std::stoi(dir.Read("1/own"));
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    gone = ProcessEnded(child);
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "the batch's background child was ended";
  EXPECT_FALSE(ProcessEnded(own)) << "a process in a session of its own runs on";
  kill(own, SIGKILL);
}

// A child that stops itself has not ended: the wait takes the SIGCHLD of
// its stop and still leaves it running at the limit. SIGCHLD is blocked
// before the child starts (the wait's thread inherits that), so that the
// stop's is there for the wait whenever it comes. The wait runs in a thread
// of its own, so that one that passed its limit would show as such once
// the child goes on and ends: it is given half a minute first.
TEST(WaitForChildBySignal, AChildThatStopsItselfLeavesTheLimitAsItWas) {
  sigset_t child, previous;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &child, &previous);
  pid_t pid = StartShell("kill -STOP $$; exit 7");
  ASSERT_GT(pid, 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOWAIT), 0);
  std::future<std::optional<int>> waited =
      std::async(std::launch::async, [pid] { return WaitForChildBySignal(pid, 200); });
  if (waited.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    kill(pid, SIGCONT);  // the wait blocks on the child: this ends it
  }
  EXPECT_EQ(waited.get(), std::nullopt) << "ended at the limit, the child still there";
  kill(pid, SIGCONT);
  EXPECT_EQ(Reap(pid), 7) << "not reaped by the wait";
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// All a child wrote before it ended is read, when it ended before the wait
// began: here more than one read takes, in a pipe made big enough to hold
// it all.
TEST(WaitForChildBySignal, AChildThatEndedBeforeTheWaitIsReadWhole) {
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  constexpr int kBytes = 300000;
  ASSERT_GE(fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20), kBytes);
  pid_t pid = StartShell("head -c 300000 /dev/zero | tr '\\0' x", pipeFds[1]);
  close(pipeFds[1]);
  ASSERT_GT(pid, 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  ChildWatch watch;
  watch.outputFd = pipeFds[0];
  watch.keep = 1 << 20;
  EXPECT_EQ(WaitForChildBySignal(pid, 10000, &watch), 0);
  EXPECT_EQ(watch.output, std::string(kBytes, 'x'));
  EXPECT_FALSE(watch.cut);
  close(pipeFds[0]);
}

}  // namespace
}  // namespace kestron

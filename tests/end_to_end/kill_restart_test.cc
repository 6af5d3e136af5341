// The real checker killed at a random moment while it works through jobs on
// several nodes, and started again until the work is done: no upload is
// lost, none is listed twice unless the kill fell between its entry and its
// move, and no handshake file goes before its time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "support/checker_process.h"
#include "support/test_board.h"

namespace kestron {
namespace {

// 20 rounds by default; KESTRON_KILL_ROUNDS asks for more.
int Rounds() {
  const char* rounds = std::getenv("KESTRON_KILL_ROUNDS");
  return rounds ? std::max(1, std::atoi(rounds)) : 20;
}

TEST(KillRestart, NothingIsLostWhenTheCheckerIsKilledAnywhere) {
  const int rounds = Rounds();
  int kills = 0;
  int doubles = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::mt19937 random(20261222 + round);
    TestBoard board(1, 3);
    std::vector<std::string> names;
    for (int node = 1; node <= 3; ++node) {
      for (int n = 1; n <= 6; ++n) {
        names.push_back(board.AddUpload(node, n, n == 3 ? "GIF" : "ZIP"));
      }
      board.AddJob(node, 1, 6);
    }
    // One upload whose name is taken in the area already.
    board.dir.Write("area/N2U4.ZIP", "older file");
    std::string errors = board.dir.path() + "/errors";

    // Killed up to three times at a random moment, then left to finish.
    int status = -1;
    for (int start = 0; status != 0 && start < 10; ++start) {
      pid_t pid = StartChecker({board.work()}, errors);
      ASSERT_GT(pid, 0);
      if (start < 3) {
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<int>(0, 400000)(random)));
        if (!CheckerEnded(pid, status)) {
          kill(pid, SIGKILL);
          status = WaitChecker(pid);
          ++kills;
          continue;
        }
      }
      status = WaitChecker(pid);
    }
    ASSERT_EQ(status, 0);

    for (const std::string& name : names) {
      int node = name[1] - '0';
      std::string listing = board.Listing(node);
      int entries = CountEntries(listing, name);
      if (name == "N2U4.ZIP") {
        EXPECT_EQ(board.dir.Read("area/" + name), "older file") << "replaced";
        // Its destination is taken: it is held, never listed.
        EXPECT_EQ(board.dir.Read("work/held/" + name), TestBoard::Content(name));
        EXPECT_FALSE(board.dir.Exists("up/" + name));
        EXPECT_EQ(entries, 0);
        continue;
      }
      EXPECT_EQ(board.dir.Read("area/" + name), TestBoard::Content(name))
          << name << " lost or cut";
      EXPECT_FALSE(board.dir.Exists("up/" + name)) << name;
      EXPECT_GE(entries, 1) << name;
      EXPECT_LE(entries, 2) << name;
      doubles += entries == 2;
    }
    for (int node = 1; node <= 3; ++node) {
      EXPECT_FALSE(board.dir.Exists("work/INFO." + std::to_string(node)));
      for (int n = 1; n <= 6; ++n) {
        EXPECT_FALSE(board.dir.Exists("work/FILE" + std::to_string(node) +
                                      "." + std::to_string(n)));
      }
    }
    EXPECT_FALSE(board.dir.Exists("work/wait.dat"));
    if (HasFailure()) break;
  }
  std::printf("kill and restart: %d rounds, %d kills, %d uploads listed twice\n",
              rounds, kills, doubles);
}

// Hands on fanotify permission events of one watched file: each read of it
// waits for the test's answer. Needs CAP_SYS_ADMIN.
class ReadGate {
 public:
  explicit ReadGate(const std::string& file)
      : fd_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY)) {
    if (fd_ >= 0 &&
        fanotify_mark(fd_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, file.c_str()) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ReadGate() { Close(); }
  bool works() const { return fd_ >= 0; }
  // Closing lets every read go on, now and later.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Waits up to 10 ms for reads; answers each as `decide` says, given the
  // reading process.
  template <typename Decide>
  void Answer(Decide decide) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 10) <= 0) return;
    alignas(fanotify_event_metadata) char buffer[4096];
    ssize_t got = read(fd_, buffer, sizeof buffer);
    for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
         got > 0 && FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
      fanotify_response answer{event->fd, static_cast<__u32>(decide(event->pid) ? FAN_ALLOW : FAN_DENY)};
      ssize_t written = write(fd_, &answer, sizeof answer);
      (void)written;
      close(event->fd);
    }
  }

 private:
  int fd_;
};

// A kill while a move to another disk copies leaves the copy in the file
// area; the next start deletes it, and only it: a copy that another
// board's checker makes in the shared area stays. The kill falls inside the
// copy for certain: the first read of the upload once the copy is made
// waits for the test, which kills the checker there. The entry was written
// before the move, so the upload is listed twice (the accepted window).
TEST(KillRestart, ACopyThatAKillLeftInTheAreaGoesAtTheNextStart) {
  TestBoard board(1, 1);
  struct stat here, shm;
  if (stat("/dev/shm", &shm) != 0 || stat(board.dir.path().c_str(), &here) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  char pattern[] = "/dev/shm/kestron-area-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string area = pattern;
  struct RemoveArea {
    std::string path;
    ~RemoveArea() { std::filesystem::remove_all(path); }
  } removeArea{area};
  const std::string upload = board.dir.path() + "/up/GAME.GIF";
  const std::string content(1 << 20, 'g');
  board.dir.Write("up/GAME.GIF", content);
  board.dir.Write("work/FILE1.1", "DONE 1 " + upload + " " + area + "/GAME.GIF " +
                                      area + "/DIR1 GAME.GIF 0 12-22-26 GIF\r\n");
  board.AddJob(1, 1, 1);
  const std::string other = area + "/.kestron-move-Other1";
  board.dir.Write("other", "another board's copy");
  std::filesystem::copy_file(board.dir.path() + "/other", other);
  ReadGate gate(upload);
  if (!gate.works()) GTEST_SKIP() << "no fanotify permission events (CAP_SYS_ADMIN)";

  // The copies in the area but the other board's.
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(area)) {
      std::string name = entry.path().filename();
      if (name.rfind(".kestron-move-", 0) == 0 && entry.path() != other) {
        names.push_back(entry.path());
      }
    }
    return names;
  };
  const std::string errors = board.dir.path() + "/errors";
  pid_t pid = StartChecker({board.work()}, errors);
  ASSERT_GT(pid, 0);
  int status = -1;
  bool killed = false;
  while (!killed && !CheckerEnded(pid, status)) {
    gate.Answer([&](pid_t reader) {
      if (reader != pid || leftovers().empty()) return true;
      kill(pid, SIGKILL);
      killed = true;
      return false;
    });
  }
  gate.Close();
  ASSERT_TRUE(killed) << "the checker made no copy";
  EXPECT_EQ(WaitChecker(pid), 128 + SIGKILL);
  EXPECT_TRUE(board.dir.Exists("work/kestron.move")) << "the copy was noted first";
  const std::vector<std::string> left = leftovers();
  ASSERT_EQ(left.size(), 1u) << "the kill left the copy in the area";

  EXPECT_EQ(WaitChecker(StartChecker({board.work()}, errors)), 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
  std::ifstream kept(other);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}),
            "another board's copy")
      << "another board's copy stays";
  std::ifstream moved(area + "/GAME.GIF", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), content);
  EXPECT_FALSE(board.dir.Exists("up/GAME.GIF"));
  EXPECT_FALSE(board.dir.Exists("work/kestron.move"));
  std::ifstream listing(area + "/DIR1", std::ios::binary);
  EXPECT_EQ(CountEntries(std::string(std::istreambuf_iterator<char>(listing), {}),
                         "GAME.GIF"),
            2);
  const std::string log = board.dir.Read("work/kestron.log");
  EXPECT_NE(log.find("deleted " + left[0] + ", the copy of a move to another disk"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace kestron

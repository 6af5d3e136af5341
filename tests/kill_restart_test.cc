// The real checker killed at a random moment while it works through jobs on
// several nodes, and started again until the work is done: no upload is
// lost, none is listed twice unless the kill fell between its entry and its
// move, and no handshake file goes before its time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "checker_process.h"
#include "test_board.h"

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

}  // namespace
}  // namespace kestron

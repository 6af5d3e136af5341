// A board at work beside the real checker: four nodes, upload records
// written a byte at a time before their job control file, job control files
// written while the checker runs, the next job of a node prepared while its
// previous one is processed, and the checker started again whenever it has
// ended with work left. Every upload is processed once, in order per node.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/checker_process.h"
#include "support/test_board.h"

namespace kestron {
namespace {

constexpr int kNodes = 4;
constexpr int kJobsPerNode = 10;
constexpr int kUploadsPerJob = 5;

// Writes `content` to `path` one byte at a time, as a slow board does.
void WriteSlowly(const std::string& path, const std::string& content) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  for (char c : content) {
    std::fputc(c, file);
    std::fflush(file);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  std::fclose(file);
}

// One node's side of the board: its jobs one after the other.
void BoardNode(TestBoard& board, int node) {
  const std::string work = board.work() + "/";
  const std::string info = work + "INFO." + std::to_string(node);
  for (int job = 0; job < kJobsPerNode; ++job) {
    int first = job * kUploadsPerJob + 1;
    int last = first + kUploadsPerJob - 1;
    for (int n = first; n <= last; ++n) {
      std::string name = "N" + std::to_string(node) + "U" + std::to_string(n) + ".ZIP";
      board.dir.Write("up/" + name, TestBoard::Content(name));
      WriteSlowly(work + "FILE" + std::to_string(node) + "." + std::to_string(n),
                  board.Record(node, name));
    }
    // The node's previous job must be done before its next control file.
    while (std::filesystem::exists(info)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::string temporary = info + ".new";
    board.dir.Write("work/INFO." + std::to_string(node) + ".new",
                    "SYSOP " + std::to_string(node) + "\r\n" +
                        std::to_string(first) + "\r\n" + std::to_string(last) +
                        "\r\n");
    std::rename(temporary.c_str(), info.c_str());
  }
}

TEST(LiveBoard, TwoHundredUploadsOnFourNodesAreAllProcessedInOrder) {
  TestBoard board(1, kNodes);
  std::string errors = board.dir.path() + "/errors";
  std::atomic<int> finished{0};
  std::vector<std::thread> nodes;
  pid_t checker = StartChecker({board.work()}, errors);
  ASSERT_GT(checker, 0);
  for (int node = 1; node <= kNodes; ++node) {
    nodes.emplace_back([&board, &finished, node] {
      BoardNode(board, node);
      ++finished;
    });
  }
  int starts = 1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  for (;;) {
    int status = -1;
    if (CheckerEnded(checker, status)) {
      ASSERT_EQ(status, 0);
      bool pending = finished < kNodes;
      for (int node = 1; node <= kNodes; ++node) {
        pending = pending || board.dir.Exists("work/INFO." + std::to_string(node));
      }
      if (!pending) break;
      checker = StartChecker({board.work()}, errors);  // the board starts it
      ++starts;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "stuck";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (std::thread& t : nodes) t.join();

  int processed = 0;
  for (int node = 1; node <= kNodes; ++node) {
    std::vector<std::string> expected;
    for (int n = 1; n <= kJobsPerNode * kUploadsPerJob; ++n) {
      std::string name = "N" + std::to_string(node) + "U" + std::to_string(n) + ".ZIP";
      expected.push_back(name.substr(0, 12));
      EXPECT_EQ(board.dir.Read("area/" + name), TestBoard::Content(name));
      processed += board.dir.Exists("area/" + name);
    }
    EXPECT_EQ(ListedNames(board.Listing(node)), expected) << "node " << node;
  }
  EXPECT_EQ(processed, kNodes * kJobsPerNode * kUploadsPerJob);
  std::printf("live board: %d uploads, checker started %d times\n", processed,
              starts);
}

}  // namespace
}  // namespace kestron

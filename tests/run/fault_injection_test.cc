// A representative run with one platform operation made to fail, for every
// operation of that run in turn: whatever fails, no upload is lost, no
// destination is replaced, the listing only grows by whole lines, an upload
// left where it was has no entry (the next run lists it), and a job control
// file goes only after its uploads have their entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "run/run_cycle.h"
#include "support/fake_platform.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace kestron {
namespace {

struct Upload {
  int node;
  std::string name;
  std::string type;
  bool destinationTaken;  // a file of that name is in the area already
};

const Upload kUploads[] = {
    {1, "A.ZIP", "ZIP", false},
    {1, "B.GIF", "GIF", false},
    {1, "C.ZIP", "ZIP", true},
    {2, "D.ZIP", "ZIP", false},
};
// It ends with a Ctrl-Z, which the first entry takes the place of.
const char kOldListing[] = "OLDER ENTRY\r\n";
const char kCtrlZ = 26;

class Board {
 public:
  explicit Board(FakePlatform& fake) : fake_(fake) {
    dir.Write("kestron.cfg",
              "1\r\n2\r\n\r\n\r\nNo desc\r\nBad\r\nUnknown\r\n0\r\n1\r\n1\r\n"
              "Custom\r\n1\r\n-\r\n50\r\n");
    dir.Write("SENT.DAT", std::string(45, 'S') + "\r\n");
    dir.Write("ZIP.pif", "");
    dir.MakeDir("1");
    dir.MakeDir("2");
    dir.MakeDir("area");
    dir.Write("DIR1", std::string(kOldListing) + kCtrlZ);
    std::map<int, int> count;
    for (const Upload& u : kUploads) {
      int n = ++count[u.node];
      dir.Write("up/" + u.name, Content(u));
      if (u.destinationTaken) dir.Write("area/" + u.name, "older " + u.name);
      dir.Write("FILE" + std::to_string(u.node) + "." + std::to_string(n),
                "X 1 " + dir.path() + "/up/" + u.name + " " + dir.path() +
                    "/area/" + u.name + " " + dir.path() + "/DIR1 " + u.name +
                    " 0 12-22-26 " + u.type + "\r\n");
    }
    for (const auto& [node, n] : count) {
      dir.Write("INFO." + std::to_string(node),
                "SYSOP\r\n1\r\n" + std::to_string(n) + "\r\n");
    }
    // During the first check the sysop changes a setting, which the
    // checker reads again before the next job.
    fake.batch = [this, changed = false](const std::string&,
                                         const std::string&,
                                         const std::string& nodeDir) mutable {
      if (!std::exchange(changed, true)) {
        dir.Write("kestron.cfg", dir.Read("kestron.cfg") +
                                     "hold-unchecked = yes\r\n");
      }
      std::string node = nodeDir.substr(dir.work().size());
      node.pop_back();
      dir.Write(node + "/FILE_ID.DIZ", "Line one\r\n------\r\nLine two\r\n");
      return 0;
    };
  }
  static std::string Content(const Upload& u) { return "data of " + u.name; }
  int Run() {
    RecordingShell shell(fake_.log, dir.path());
    return RunChecker(fake_, shell);
  }
  TempDir dir;

 private:
  FakePlatform& fake_;
};

// How many entries of the listing's new part list `name`.
int Entries(const std::string& listing, const std::string& name) {
  int count = 0;
  for (size_t at = 0; at < listing.size(); at += 80) {
    if (listing.compare(at, name.size() + 1, name + " ") == 0) ++count;
  }
  return count;
}

void CheckInvariants(Board& board, const FakePlatform& fake, int status,
                     const std::string& context) {
  SCOPED_TRACE(context);
  const TempDir& dir = board.dir;
  ASSERT_TRUE(status == 0 || status == 1 || status == 3) << status;

  std::string listing = dir.Read("DIR1");
  ASSERT_EQ(listing.compare(0, sizeof kOldListing - 1, kOldListing), 0)
      << "earlier content changed";
  std::string added = listing.substr(sizeof kOldListing - 1);
  // The Ctrl-Z stays only when cutting it off failed.
  if (!added.empty() && added[0] == kCtrlZ) added.erase(0, 1);
  ASSERT_EQ(added.size() % 80, 0u) << "not whole lines";
  for (size_t at = 0; at < added.size(); at += 80) {
    ASSERT_EQ(added.compare(at + 78, 2, "\r\n"), 0) << "a line of 78 columns";
  }

  for (const Upload& u : kUploads) {
    bool atSource = dir.Exists("up/" + u.name);
    bool atDestination = dir.Exists("area/" + u.name);
    int entries = Entries(added, u.name);
    EXPECT_LE(entries, 1) << u.name;
    if (u.destinationTaken) {
      EXPECT_EQ(dir.Read("area/" + u.name), "older " + u.name) << "replaced";
      // Held, or left where it was when the hold failed.
      EXPECT_NE(atSource, dir.Exists("held/" + u.name)) << u.name;
      EXPECT_EQ(dir.Read(atSource ? "up/" + u.name : "held/" + u.name),
                Board::Content(u))
          << "lost";
      EXPECT_EQ(entries, 0) << u.name;
      continue;
    }
    // A look at the upload that failed when its record was read leaves it
    // unknown: found there after its check, it is held as changed.
    bool held = dir.Exists("held/" + u.name);
    EXPECT_EQ(atSource + atDestination + held, 1)
        << u.name << " in more places than one, or none";
    EXPECT_EQ(dir.Read(atSource        ? "up/" + u.name
                       : atDestination ? "area/" + u.name
                                       : "held/" + u.name),
              Board::Content(u))
        << u.name << " cut";
    if (atDestination) {
      EXPECT_EQ(entries, 1) << u.name << " moved unlisted";
    } else {
      EXPECT_EQ(entries, 0) << u.name << " listed, and to be listed again";
    }
    if (!dir.Exists("INFO." + std::to_string(u.node)) && !held) {
      EXPECT_EQ(entries, 1) << u.name << ": its job went before its entry";
    }
  }
  if (status == 3) {
    EXPECT_FALSE(dir.Exists("wait.dat"));
    EXPECT_TRUE(dir.Exists("INFO.1") || dir.Exists("INFO.2"));
  }
  // Status 1: the configuration could not be read at the start, or before
  // a job, which is then left whole, none of its uploads checked.
  if (status == 1) {
    std::optional<int> inHand;
    for (const std::string& line : fake.Log("log")) {
      if (line.find(" job taken: ") != std::string::npos) {
        inHand = std::stoi(line.substr(std::string("log node ").size()));
      }
    }
    if (!inHand) {
      EXPECT_EQ(listing, std::string(kOldListing) + kCtrlZ);
      return;
    }
    EXPECT_TRUE(dir.Exists("INFO." + std::to_string(*inHand)));
    std::vector<std::string> batches = fake.Log("batch");
    for (const Upload& u : kUploads) {
      if (u.node != *inHand) continue;
      EXPECT_TRUE(dir.Exists("up/" + u.name)) << u.name;
      EXPECT_EQ(Entries(added, u.name), 0) << u.name;
      for (const std::string& batch : batches) {
        EXPECT_EQ(batch.find("/up/" + u.name + " "), std::string::npos)
            << u.name << " checked";
      }
    }
  }
}

TEST(FaultInjection, EveryOperationOfARunMayFail) {
  int64_t total = 0;
  {
    FakePlatform fake;
    Board board(fake);
    EXPECT_EQ(board.Run(), 0);
    CheckInvariants(board, fake, 0, "no fault");
    for (const Upload& u : kUploads) {
      if (!u.destinationTaken) {
        EXPECT_TRUE(board.dir.Exists("area/" + u.name));
      }
    }
    total = fake.operations;
    std::vector<std::string> opens = fake.Log("open");
    EXPECT_EQ(std::count(opens.begin(), opens.end(),
                         "open r " + board.dir.work() + "kestron.cfg ok"),
              3)
        << "read at the start, and twice again before the second job";
  }
  ASSERT_GT(total, 100);
  std::set<std::string> kinds;
  std::map<int, int> statuses;
  int jobsLeftUnread = 0;  // runs ended by a configuration gone unreadable
  for (int64_t k = 1; k <= total; ++k) {
    FakePlatform fake;
    fake.failAt = k;
    Board board(fake);
    int status = board.Run();
    ++statuses[status];
    std::vector<std::string> logged = fake.Log("log");
    jobsLeftUnread += std::any_of(
        logged.begin(), logged.end(), [](const std::string& line) {
          return line.rfind("log ending with status 1: ", 0) == 0;
        });
    for (const std::string& entry : fake.Log("fault")) kinds.insert(entry);
    CheckInvariants(board, fake, status, "operation " + std::to_string(k));
    if (HasFatalFailure() || HasNonfatalFailure()) break;
  }
  // Every kind of operation was made to fail somewhere in the run.
  for (const char* kind : {"open", "read", "write", "seek", "length",
                           "truncate", "identity", "close", "delete",
                           "identify", "move", "batch"}) {
    EXPECT_TRUE(kinds.count(std::string("fault ") + kind)) << kind;
  }
  EXPECT_GT(jobsLeftUnread, 0) << "the reads before the second job failed";
  RecordProperty("operations", static_cast<int>(total));
  std::printf("fault injection: %lld operations, each made to fail once; "
              "statuses 0:%d 1:%d 3:%d\n",
              static_cast<long long>(total), statuses[0], statuses[1],
              statuses[3]);
}

}  // namespace
}  // namespace kestron

// kestron-held on a board whose checker held uploads: the list shows each
// with its record, a release checks it again and lists and moves it unless
// another reason holds it, and a delete takes it and its record away.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "support/checker_process.h"
#include "support/test_board.h"

namespace kestron {
namespace {

class HeldToolTest : public ::testing::Test {
 protected:
  HeldToolTest() : board(1, 1) {
    // EVIL uploads are found infected at every check; the others are sound.
    board.dir.Write("work/ZIP.bat",
                    "case $1 in *EVIL*) echo Test.Virus > \"${2}infected.dat\";"
                    " echo 'scan: infected'; exit 0;; esac\n"
                    "printf 'Description of %s\\r\\n' \"${1##*/}\" > "
                    "\"${2}FILE_ID.DIZ\"\n");
    board.dir.Write("up/EVIL.ZIP", "evil");
    board.dir.Write("work/FILE1.1", board.Record(1, "EVIL.ZIP"));
    board.dir.Write("up/TAKEN.ZIP", "new");
    board.dir.Write("area/TAKEN.ZIP", "older");
    board.dir.Write("work/FILE1.2", board.Record(1, "TAKEN.ZIP"));
    board.AddJob(1, 1, 2);
    EXPECT_EQ(WaitChecker(StartChecker({board.work()}, Path("errors"))), 0);
  }
  std::string Path(const std::string& relative) const {
    return board.dir.path() + "/" + relative;
  }
  // Runs kestron-held with `args` after the work directory; its standard
  // output in `out`.
  int Held(std::vector<std::string> args) {
    args.insert(args.begin(), board.work());
    int status = WaitChecker(StartChecker(args, Path("held-errors"), {},
                                          KESTRON_HELD_BINARY, Path("held-out")));
    out = board.dir.Read("held-out");
    errors = board.dir.Read("held-errors");
    return status;
  }
  TestBoard board;
  std::string out, errors;
};

TEST_F(HeldToolTest, ListsEachHeldUploadWithWhyItIsHeld) {
  ASSERT_EQ(Held({"list"}), 0) << errors;
  EXPECT_NE(out.find("EVIL.ZIP (4 bytes)\n  reason: infected (Test.Virus)"),
            std::string::npos) << out;
  EXPECT_NE(out.find("TAKEN.ZIP (3 bytes)\n  reason: duplicate name: " +
                     Path("area/TAKEN.ZIP") + " is there already"),
            std::string::npos) << out;
  EXPECT_NE(out.find("uploaded as " + Path("up/EVIL.ZIP")), std::string::npos);
  EXPECT_NE(out.find("output: scan: infected"), std::string::npos);
  board.dir.Write("work/held/OLD.ZIP", "held before records");
  ASSERT_EQ(Held({}), 0);
  EXPECT_NE(out.find("OLD.ZIP (19 bytes)\n  reason not recorded"), std::string::npos)
      << out;
}

// The reason it was held for is set aside: the check that finds it
// infected again no longer holds it.
TEST_F(HeldToolTest, AReleaseListsAndMovesTheUploadAsItsCheckFinds) {
  ASSERT_EQ(Held({"release", "EVIL.ZIP"}), 0) << errors;
  EXPECT_EQ(board.dir.Read("area/EVIL.ZIP"), "evil");
  EXPECT_FALSE(board.dir.Exists("work/held/EVIL.ZIP"));
  EXPECT_FALSE(board.dir.Exists("work/held/EVIL.ZIP record.txt"));
  EXPECT_EQ(CountEntries(board.Listing(1), "EVIL.ZIP"), 1);
  std::string log = board.dir.Read("work/kestron.log");
  EXPECT_NE(log.find("kestron-held: release of " + board.work() +
                     "/held/EVIL.ZIP (held: infected (Test.Virus))"),
            std::string::npos) << log;
  EXPECT_NE(log.find("node 1 EVIL.ZIP moved to " + Path("area/EVIL.ZIP")),
            std::string::npos) << log;
  EXPECT_EQ(Held({"release", "EVIL.ZIP"}), 3) << "it is gone from held";
}

// Told before anything is checked or listed; a new name is one plain name
// of up to 15 characters, as a record's word carries it.
TEST_F(HeldToolTest, ATakenDestinationNeedsANewName) {
  EXPECT_EQ(Held({"release", "TAKEN.ZIP"}), 3);
  EXPECT_EQ(errors, "kestron-held: " + Path("area/TAKEN.ZIP") +
                        " is there already: nothing is replaced; release it "
                        "under another name with --as NEWNAME\n");
  EXPECT_EQ(board.dir.Read("work/held/TAKEN.ZIP"), "new");
  EXPECT_EQ(board.dir.Read("area/TAKEN.ZIP"), "older");
  for (const char* bad : {"../X.ZIP", "A B", "", "C:X.ZIP", "TAKEN2345678.ZIP"}) {
    EXPECT_EQ(Held({"release", "TAKEN.ZIP", "--as", bad}), 2) << bad;
  }
  const std::string longest = "TAKEN234567.ZIP";
  ASSERT_EQ(Held({"release", "TAKEN.ZIP", "--as", longest}), 0) << errors;
  EXPECT_EQ(board.dir.Read("area/" + longest), "new");
  EXPECT_EQ(board.dir.Read("area/TAKEN.ZIP"), "older");
  EXPECT_EQ(CountEntries(board.Listing(1), longest), 1);
}

// Whether the process `pid` waits for a lock, as /proc/locks shows it.
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode, owner;
    fields >> number >> arrow >> kind >> advisory >> mode >> owner;
    if (arrow == "->" && owner == std::to_string(pid)) return true;
  }
  return false;
}

// A release while a checker runs on the work directory waits for the
// checker's lock, so that no check runs beside the checker's, and then
// goes on as usual. The test holds the lock as a running checker does.
TEST_F(HeldToolTest, AReleaseWaitsForARunningChecker) {
  std::unique_ptr<Platform> checker = CreateHostPlatform();
  LockAttempt running = checker->LockFile(board.work() + "\\kestron.lock", LockWait::kAsk);
  ASSERT_TRUE(running.held);
  pid_t release = StartChecker({board.work(), "release", "EVIL.ZIP"}, Path("held-errors"),
                               {}, KESTRON_HELD_BINARY, Path("held-out"));
  bool waits = false, ended = false;
  int status = -1;
  for (int i = 0; i < 6000 && !(waits = WaitsForALock(release)) &&
                  !(ended = CheckerEnded(release, status));
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(waits) << (ended ? "it ended beside the checker, with status " +
                                     std::to_string(status)
                               : std::string("it neither waits nor ends"));
  EXPECT_EQ(board.dir.Read("work/held/EVIL.ZIP"), "evil");
  EXPECT_EQ(board.dir.Read("held-out"),
            "A checker runs on " + board.work() + ": waiting for it to end.\n")
      << "told while it waits, not when the wait is over";
  running.held.reset();
  EXPECT_EQ(WaitChecker(release), 0) << board.dir.Read("held-errors");
  EXPECT_EQ(board.dir.Read("area/EVIL.ZIP"), "evil");
}

// A hold for another reason stays: a taken destination released under a
// new name whose check finds it infected is held again, where it is, with
// its record written anew.
TEST_F(HeldToolTest, AnotherReasonHoldsItAgainWhereItIs) {
  board.dir.Write("up/EVIL2.ZIP", "evil2");
  board.dir.Write("area/EVIL2.ZIP", "older");
  board.dir.Write("work/FILE1.1", board.Record(1, "EVIL2.ZIP"));
  board.AddJob(1, 1, 1);
  ASSERT_EQ(WaitChecker(StartChecker({board.work()}, Path("errors"))), 0);
  ASSERT_TRUE(board.dir.Exists("work/held/EVIL2.ZIP"));
  EXPECT_EQ(Held({"release", "EVIL2.ZIP", "--as", "OTHER.ZIP"}), 1) << errors;
  EXPECT_NE(out.find("EVIL2.ZIP is still held: infected (Test.Virus)"),
            std::string::npos) << out;
  EXPECT_EQ(board.dir.Read("work/held/EVIL2.ZIP"), "evil2");
  EXPECT_FALSE(board.dir.Exists("work/held/EVIL2.ZIP.1"));
  EXPECT_NE(board.dir.Read("work/held/EVIL2.ZIP record.txt")
                .find("reason: infected"),
            std::string::npos);
  EXPECT_FALSE(board.dir.Exists("area/OTHER.ZIP"));
}

// An upload held at its check's time limit is released without a check:
// listed with no description, never with what another upload's check left
// in the node's directory.
TEST_F(HeldToolTest, AReleaseFromATimeLimitHoldListsItUnchecked) {
  const std::string record = "work/held/EVIL.ZIP record.txt";
  std::string text = board.dir.Read(record);
  const std::string reason = "\nreason: infected";
  ASSERT_NE(text.find(reason), std::string::npos) << text;
  board.dir.Write(record, text.replace(text.find(reason), reason.size(),
                                       "\nreason: time limit"));
  board.dir.Write("work/1/FILE_ID.DIZ", "Another upload's description\r\n");
  ASSERT_EQ(Held({"release", "EVIL.ZIP"}), 0) << errors;
  EXPECT_EQ(board.dir.Read("area/EVIL.ZIP"), "evil");
  std::string listing = board.Listing(1);
  EXPECT_EQ(CountEntries(listing, "EVIL.ZIP"), 1);
  EXPECT_NE(listing.find("No description"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Another upload"), std::string::npos) << listing;
}

// A release lists and moves only the held file that its check checked: a
// link put in its place, or another file put there during the check, is
// held again, as itself, and nothing reaches the area.
TEST_F(HeldToolTest, AReleaseMovesOnlyTheFileItChecked) {
  const std::string held = Path("work/held/TAKEN.ZIP");
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* reason;
    const char* heldContent;
  } cases[] = {
      {"a link in the held file's place",
       [&] {
         std::filesystem::remove(held);
         std::filesystem::create_symlink(Path("private"), held);
       },
       "not a regular file", "secret"},
      {"another file put in its place during its check",
       [&] {
         board.dir.Write("other", "infected");
         board.dir.Write("work/ZIP.bat", "mv '" + Path("other") + "' \"$1\"\n");
       },
       "changed during its check", "infected"},
  };
  board.dir.Write("private", "secret");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(held);
    board.dir.Write("work/held/TAKEN.ZIP", "new");
    c.spoil();
    EXPECT_EQ(Held({"release", "TAKEN.ZIP", "--as", "NEW.ZIP"}), 1) << errors;
    EXPECT_NE(out.find(std::string("TAKEN.ZIP is still held: ") + c.reason),
              std::string::npos) << out;
    EXPECT_EQ(board.dir.Read("work/held/TAKEN.ZIP"), c.heldContent);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Path("area/NEW.ZIP"))));
    EXPECT_FALSE(board.dir.Exists("area/DIR1")) << "listed";
    EXPECT_EQ(board.dir.Read("private"), "secret");
  }
}

TEST_F(HeldToolTest, ADeleteTakesTheUploadAndItsRecord) {
  ASSERT_EQ(Held({"delete", "EVIL.ZIP"}), 0) << errors;
  EXPECT_FALSE(board.dir.Exists("work/held/EVIL.ZIP"));
  EXPECT_FALSE(board.dir.Exists("work/held/EVIL.ZIP record.txt"));
  EXPECT_TRUE(board.dir.Exists("work/held/TAKEN.ZIP"));
  EXPECT_NE(board.dir.Read("work/kestron.log").find("kestron-held: deleted"),
            std::string::npos);
  EXPECT_EQ(Held({"delete", "EVIL.ZIP"}), 3);
  EXPECT_EQ(Held({"delete", "TAKEN.ZIP record.txt"}), 3) << "a record is no upload";
  EXPECT_EQ(Held({"remove", "TAKEN.ZIP"}), 2);
}

// A work directory that is not there is told, not listed as holding nothing.
TEST_F(HeldToolTest, AWorkDirectoryThatIsNotThereIsTold) {
  for (std::vector<std::string> args : {std::vector<std::string>{"list"},
                                        {"release", "EVIL.ZIP"},
                                        {"delete", "EVIL.ZIP"}}) {
    args.insert(args.begin(), Path("no-work"));
    EXPECT_EQ(WaitChecker(StartChecker(args, Path("held-errors"), {},
                                       KESTRON_HELD_BINARY, Path("held-out"))),
              3)
        << args[1];
    EXPECT_NE(board.dir.Read("held-errors").find("no work directory " + Path("no-work")),
              std::string::npos)
        << board.dir.Read("held-errors");
    EXPECT_EQ(board.dir.Read("held-out"), "");
  }
}

}  // namespace
}  // namespace kestron

// kestron-submit: the records and job control file it writes, what it
// refuses, and that a checker is started whenever none will take the job.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "checker_process.h"
#include "temp_dir.h"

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
  // Runs kestron-submit on the work directory `work` with the fixture's
  // options and then `args` (a later option wins), its standard error into
  // "errors".
  int SubmitTo(const std::string& work, std::vector<std::string> args) {
    std::vector<std::string> all = {Path(work), "--node", "3", "--uploader",
                                    "JANE DOE", "--listing", Path("area/DIR1"),
                                    "--dest", Path("area"), "--checker", Path("checker")};
    all.insert(all.end(), args.begin(), args.end());
    return WaitChecker(StartChecker(all, Path("errors"), {}, KESTRON_SUBMIT_BINARY));
  }
  int Submit(std::vector<std::string> args) { return SubmitTo("work", std::move(args)); }
  TempDir dir;
};

TEST_F(SubmitTest, WritesTheRecordsThenTheJobControlFile) {
  dir.Write("work/wait.dat", "");  // a checker runs: none is started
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
  for (const auto& e : std::filesystem::directory_iterator(Path("work"))) {
    EXPECT_NE(e.path().filename().string().rfind(".kestron-submit-", 0), 0u)
        << "a temporary file was left";
  }
}

TEST_F(SubmitTest, RefusesWhatCannotBeHandedOver) {
  dir.Write("up/GAME.ZIP", "1");
  dir.Write("up/MY GAME.ZIP", "1");
  dir.Write("work/info.3", "OTHER\r\n1\r\n1\r\n");
  EXPECT_EQ(Submit({Path("up/GAME.ZIP")}), 3);
  EXPECT_NE(dir.Read("errors").find("pending job"), std::string::npos);
  EXPECT_FALSE(dir.Exists("work/FILE3.1"));
  std::filesystem::remove(Path("work/info.3"));

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {Path("up/MISSING.ZIP")}, {Path("up/MY GAME.ZIP")},
        {"--uploader", std::string(29, 'n'), Path("up/GAME.ZIP")},
        {"--date", "12-31", Path("up/GAME.ZIP")}, {"--node", "x", Path("up/GAME.ZIP")},
        {"--bogus", Path("up/GAME.ZIP")}}) {
    EXPECT_EQ(Submit(args), 2) << (args.empty() ? "" : args.back());
    EXPECT_FALSE(dir.Read("errors").empty());
  }
  EXPECT_FALSE(dir.Exists("work/INFO.3"));
}

// The checker reads a backslash as a directory separator, so a caller's
// "up/..\secret\priv.zip" would reach a private file; below 0x20 its text
// reader ends a file at Ctrl-Z, a line at CR or LF and a word at a tab.
TEST_F(SubmitTest, RefusesBackslashesAndControlCharacters) {
  dir.Write("up/GAME.ZIP", "1");
  dir.Write("up/..\\secret\\priv.zip", "1");
  dir.Write("up/a\\b/GAME.ZIP", "1");
  std::filesystem::create_symlink("a\\b/GAME.ZIP", Path("up/link.zip"));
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
      {"work", {Path("up/link.zip")}, "backslash"},  // only its full path has one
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
  EXPECT_EQ(Submit({"--wait", Path("up/GAME.ZIP")}), 0) << dir.Read("errors");
  EXPECT_EQ(dir.Read("work/started"), Path("work") + "\n") << "started once";
  EXPECT_FALSE(dir.Exists("work/INFO.3"));
}

TEST_F(SubmitTest, ACheckerThatGivesUpAsTheJobComesIsReplaced) {
  dir.Write("up/GAME.ZIP", "1");
  dir.Write("work/wait.dat", "");  // a checker runs, about to give up
  std::thread givesUp([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::filesystem::remove(Path("work/wait.dat"));
  });
  EXPECT_EQ(Submit({"--wait", Path("up/GAME.ZIP")}), 0);
  givesUp.join();
  EXPECT_EQ(dir.Read("work/started"), Path("work") + "\n");
}

TEST_F(SubmitTest, ACheckerThatEndsAtOnceIsReported) {
  dir.Write("up/GAME.ZIP", "1");
  dir.Write("checker", "#!/bin/sh\nexit 1\n");
  EXPECT_EQ(Submit({"--wait", Path("up/GAME.ZIP")}), 5);
  EXPECT_NE(dir.Read("errors").find("kestron-doctor"), std::string::npos);
  EXPECT_TRUE(dir.Exists("work/INFO.3")) << "the job waits for a checker";
}

}  // namespace
}  // namespace kestron

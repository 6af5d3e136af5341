// kestron-doctor on the example board and on a broken one: what it
// explains, the problems it finds, and that it writes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "checker_process.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace kestron {
namespace {

// Every file below `root` with its content.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Directories are entered with empty content, so comparing two snapshots also shows a directory
  // made or removed. Times and permissions are not compared.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string content;
    if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      content.assign(std::istreambuf_iterator<char>(in), {});
    }
    files[e.path().string()] = content;
  }
  return files;
}

// Runs the real doctor program through the shell on files that each test lays out in its own
// `dir`. `output` holds the last run only, so Says must be asked before the next Run.
class DoctorTest : public ::testing::Test {
 protected:
  // Runs the doctor; its standard output lands in `output`.
  int Run(const std::vector<std::string>& args) {
    // A doctor that blocks is ended, and the test fails on its status.
    std::string command = std::string("timeout 60 '") + KESTRON_DOCTOR_BINARY + "'";
    // The single quotes keep blanks in an argument; the argument itself must not hold a single
    // quote.
    for (const std::string& a : args) command += " '" + a + "'";
    command += " > '" + dir.path() + "/out' 2>&1";
    int raw = std::system(command.c_str());
    output = dir.Read("out");
    // When timeout ends the doctor, the status is 124, which no test expects.
    return WEXITSTATUS(raw);
  }
  bool Says(const std::string& text) const {
    return output.find(text) != std::string::npos;
  }
  TempDir dir;
  std::string output;
};

TEST_F(DoctorTest, TheExampleBoardIsHealthy) {
  std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path() + "/board",
                        std::filesystem::copy_options::recursive);
  // Only the board is compared, so the file "out" that Run writes beside it does not count.
  auto before = Snapshot(dir.path() + "/board");
  EXPECT_EQ(Run({dir.path() + "/board/work"}), 0) << output;
  EXPECT_TRUE(Says("line 13 \"-=*_~\\n\"")) << output;
  // Five visible characters and the line end make 6.
  EXPECT_TRUE(Says("6 characters")) << "the line end counted";
  EXPECT_TRUE(Says("ZIP known (marker ZIP.pif), batch ZIP.bat found"));
  EXPECT_TRUE(Says("0 problems found."));
  EXPECT_EQ(Snapshot(dir.path() + "/board"), before) << "nothing is written";
}

TEST_F(DoctorTest, ABrokenBoardIsExplained) {
  const std::string w = dir.path() + "/work";
  dir.Write("work/kestron.cfg", "1\r\n2\r\n\r\n\r\n" + std::string(199, 'x') +
                                    "\r\nDamaged\r\nUnknown\r\n0\r\n0\r\n0\r\n\r\n0\r\n\r\n0\r\n");
  // The marker makes ARJ a known type, and no ARJ.bat is written to go with it.
  dir.Write("work/ARJ.PIF", "");
  dir.MakeDir("work/1");
  dir.Write("work/INFO.1", "JANE\r\n1\r\n3\r\n");
  dir.Write("up/A.ARJ", "a");
  // The upload exists, but the folder nodir in the fifth word is never made.
  dir.Write("work/FILE1.1", "X 0 " + dir.path() + "/up/A.ARJ " + dir.path() +
                                "/area/A.ARJ " + dir.path() + "/nodir/DIR1 A.ARJ 0 12-22-26 ARJ\r\n");
  // up/GONE.ZIP is not made.
  dir.Write("work/FILE1.2", "X 0 " + dir.path() + "/up/GONE.ZIP " + dir.path() +
                                "/up/G.ZIP " + dir.path() + "/DIR1 GONE.ZIP 0 12-22-26 ZIP\r\n");
  // Four words, where the two records above have nine.
  dir.Write("work/FILE1.3", "X 0 only four");
  dir.Write("work/INFO.7", "JOE\r\n1\r\n1\r\n");
  auto before = Snapshot(dir.path());
  EXPECT_EQ(Run({w}), 1) << output;
  for (const char* text : {
           "line 5 is longer than 198 characters",
           "an over-long line shifts",
           "ARJ uploads are known but have no batch",
           "node 2 has no work directory",
           "the checker ends with status 3",
           "GONE.ZIP is not there",
           "FILE1.3 is missing, incomplete",
           "INFO.7 is outside the node range",
       }) {
    EXPECT_TRUE(Says(text)) << text << "\n" << output;
  }
  auto after = Snapshot(dir.path());
  // Run's own output file lies in the compared directory, so it is left out.
  after.erase(dir.path() + "/out");
  before.erase(dir.path() + "/out");
  EXPECT_EQ(after, before) << "nothing is written";

  std::filesystem::remove(w + "/kestron.cfg");
  // This 1 is the doctor's status for a problem found; the one in the text is the checker's. Above
  // they differ: 1 from Run, 3 in the text.
  EXPECT_EQ(Run({w}), 1);
  EXPECT_TRUE(Says("ends with status 1"));
}

// The checker's lock tells whether one runs; its marker, whether it polls
// or ends, or was left by a killed one. The doctor makes no lock file.
TEST_F(DoctorTest, TellsWhetherACheckerRunsByItsLock) {
  std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path() + "/board",
                        std::filesystem::copy_options::recursive);
  const std::string w = dir.path() + "/board/work";
  // The test process holds the lock in the checker's place, so the doctor meets it as another
  // process's lock.
  std::unique_ptr<Platform> checker = CreateHostPlatform();
  struct Case {
    bool lockHeld;
    bool marker;
    int status;
    const char* said;
  } cases[] = {
      {false, false, 0, "no checker runs (kestron.lock is free)"},
      {true, true, 0, "a checker runs and polls for jobs"},
      {true, false, 0, "a checker runs and is ending"},
      {false, true, 1, "PROBLEM: wait.dat is stale: no checker runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // Declared inside the loop so that the lock lasts for one case: the fourth must find it free
    // after the third held it.
    LockAttempt lock;
    if (c.lockHeld) lock = checker->LockFile(w + "\\kestron.lock", LockWait::kAsk);
    if (c.marker) dir.Write("board/work/wait.dat", "");
    EXPECT_EQ(Run({w}), c.status) << output;
    EXPECT_TRUE(Says(c.said)) << output;
    if (!c.lockHeld) {
      // This relies on the order of the cases. The first runs before any lock was taken, so there
      // is no file; the fourth runs after the second and third have left one. For these two,
      // c.marker happens to be false and true.
      EXPECT_EQ(dir.Exists("board/work/kestron.lock"), c.marker)
          << "the file is there only from the checker before";
    }
    // Without this the third case would find the second's marker and be taken for a polling
    // checker.
    std::filesystem::remove(w + "/wait.dat");
  }
}

// As the checker refuses it: a work directory of 240 characters has room
// for kestron.cfg, none for node 10's records (FILE10.-2147483648).
TEST_F(DoctorTest, AWorkDirectoryWithoutRoomForItsNodesIsAProblem) {
  // The 1 is for the separator: a base of 20 characters gets 219 more, and 20 + 1 + 219 = 240.
  const std::string sub(240 - dir.work().size() - 1, 'w');
  // Node 10 makes the longest record name 18 characters, so its path needs 240 + 1 + 18 = 259,
  // while that of kestron.cfg needs 252.
  dir.Write(sub + "/kestron.cfg", "1\r\n10\r\n");
  EXPECT_EQ(Run({dir.path() + "/" + sub}), 1) << output;
  EXPECT_TRUE(Says("no room for the names of the nodes' jobs")) << output;
}

TEST_F(DoctorTest, PreviewShowsTheEntryAndTheDroppedLines) {
  std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path() + "/board",
                        std::filesystem::copy_options::recursive);
  dir.Write("FILE_ID.DIZ", "SPACE MINER\r\n==========\r\nA fast game.\r\n");
  EXPECT_EQ(Run({dir.path() + "/board/work", "--preview", dir.path() + "/FILE_ID.DIZ"}), 0);
  EXPECT_TRUE(Says("2 DROPPED   ==========\\n")) << output;
  EXPECT_TRUE(Says("3 kept      A fast game.\\n"));
  EXPECT_TRUE(Says("|EXAMPLE.ZIP    123456  "));
  // The text is not centred. Between the bars are 78 columns, 33 blanks and then 45 for the text:
  // these 12 characters leave 33 blanks, the 6 of BEFORE in the next test 39.
  EXPECT_TRUE(Says("|" + std::string(33, ' ') + "A fast game." + std::string(33, ' ') + "|"));
  // The dropped line is in the output, in the list above the entry, so the blanks and bar of an
  // entry row are looked for with it.
  EXPECT_FALSE(Says("=========="  "      |"));
}

// The preview reads the description as the checker does: a plain file
// only, never blocking, no more than its first 64 KiB, and no more lines
// than go into an entry.
TEST_F(DoctorTest, PreviewReadsTheDescriptionAsTheCheckerDoes) {
  std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path() + "/board",
                        std::filesystem::copy_options::recursive);
  const std::string diz = dir.path() + "/FILE_ID.DIZ";
  auto sparse = [&] {
    // "BEFORE" ends at the bound; the rest of 64 MiB is a hole but for
    // the last line.
    int fd = ::open(diz.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed ASSERT leaves only this lambda; the loop below still runs the doctor.
    ASSERT_GE(fd, 0);
    const std::string before = "\r\nBEFORE", after = "AFTER THE BOUND\r\n";
    const off_t size = off_t{64} << 20;
    EXPECT_EQ(::pwrite(fd, "Title\r\n", 7, 0), 7);
    // These 8 bytes fill offsets 65528 to 65535, the last ones within the first 64 KiB.
    EXPECT_EQ(::pwrite(fd, before.data(), before.size(), 65536 - before.size()),
              static_cast<ssize_t>(before.size()));
    // Ends exactly at `size`, which gives the file its full length.
    EXPECT_EQ(::pwrite(fd, after.data(), after.size(), size - after.size()),
              static_cast<ssize_t>(after.size()));
    ::close(fd);
  };
  std::string numbered;
  for (int n = 1; n <= 120; ++n) numbered += "Line " + std::to_string(n) + "\r\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    int status;
    std::vector<std::string> says, never;
  } cases[] = {
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(diz.c_str(), 0600), 0); }, 2,
       {"cannot read"}, {}},
      {"a link to a file",
       [&] {
         // The target is a plain readable file, so "cannot read" can come only from refusing the
         // link.
         dir.Write("private", "secret\r\n");
         std::filesystem::create_symlink(dir.path() + "/private", diz);
       },
       2, {"cannot read"}, {"secret"}},
      {"a sparse file of 64 MiB", sparse, 0,
       {"kept      BEFORE\n",
        "|" + std::string(33, ' ') + "BEFORE" + std::string(39, ' ') + "|",
        "first 65536 bytes"},
       {"AFTER"}},
      {"120 lines", [&] { dir.Write("FILE_ID.DIZ", numbered); }, 0,
       {"100 kept      Line 100\\n", "100 description lines"}, {"Line 101"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // mkfifo and create_symlink fail on a name that exists, and a write through a leftover link
    // would land in its target. Removing a link leaves the target, and removing nothing, as in the
    // first case, is no error.
    std::filesystem::remove(diz);
    c.make();
    EXPECT_EQ(Run({dir.path() + "/board/work", "--preview", diz}), c.status);
    for (const std::string& text : c.says) EXPECT_TRUE(Says(text)) << text;
    for (const std::string& text : c.never) EXPECT_FALSE(Says(text)) << text;
  }
}

}  // namespace
}  // namespace kestron

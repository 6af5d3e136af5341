// kestron-doctor on the example board and on a broken one: what it
// explains, the problems it finds, and that it writes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/platform.h"
#include "support/checker_process.h"
#include "support/temp_dir.h"
#include "support/test_signature.h"

namespace kestron {
namespace {

// This month as an entry's date begins with it today: "MM-".
std::string ThisMonth() {
  LocalDateTime now = CreateHostPlatform()->LocalTime();
  char month[8];
  std::snprintf(month, sizeof month, "%02d-", now.month);
  return month;
}

}  // namespace
namespace {

// Every file below `root` with its content.
std::map<std::string, std::string> Snapshot(const std::string& root) {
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

// The example board's kestron.cfg.
std::string ExampleConfig() {
  std::ifstream in(KESTRON_EXAMPLES_DIR "/board/work/kestron.cfg", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DoctorTest : public ::testing::Test {
 protected:
  // Runs the doctor with `environment` (NAME=VALUE) added to the test's,
  // as user nobody when `asNobody` and the test runs as root; its standard
  // output lands in `output`. Unless `environment` says otherwise, the
  // checker's PATH is the test's with kestron-extract on it, its scan has
  // the tests' own signatures, and no installed service unit counts (the
  // machine's scanner and units decide nothing here).
  int Run(const std::vector<std::string>& args,
          const std::vector<std::string>& environment = {}) {
    if (signatures.empty()) signatures = WriteTestDatabase(own.path() + "/signatures");
    const std::string extract = KESTRON_EXTRACT_BINARY;
    std::vector<std::string> all = {
        "PATH=" + extract.substr(0, extract.rfind('/')) + ":" + std::getenv("PATH"),
        "KESTRON_CLAMAV_DATABASE=" + signatures, "KESTRON_SERVICE_UNIT="};
    all.insert(all.end(), environment.begin(), environment.end());
    // A doctor that blocks is ended, and the test fails on its status.
    std::string command = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + "timeout 60";
    if (asNobody && ::geteuid() == 0) {
      command += " setpriv --reuid=nobody --regid=nogroup --clear-groups";
    }
    std::string doctor = KESTRON_DOCTOR_BINARY;
    if (asNobody && ::geteuid() == 0) {
      // The build may lie where nobody cannot reach (root's home): a copy
      // in the test's own directory, which it can.
      doctor = dir.path() + "/kestron-doctor";
      std::filesystem::copy_file(KESTRON_DOCTOR_BINARY, doctor,
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::permissions(doctor, std::filesystem::perms(0755));
    }
    command += " env";
    for (const std::string& e : all) command += " '" + e + "'";
    command += " '" + doctor + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " > '" + dir.path() + "/out' 2>&1";
    int raw = std::system(command.c_str());
    output = dir.Read("out");
    return WEXITSTATUS(raw);
  }
  bool Says(const std::string& text) const {
    return output.find(text) != std::string::npos;
  }
  // A copy of the example board in board/.
  std::string CopyExampleBoard() {
    std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path() + "/board",
                          std::filesystem::copy_options::recursive);
    return dir.path() + "/board/work";
  }
  TempDir dir;
  TempDir own;  // what the doctor's runs use, outside what they look at
  std::string output;
  std::string cwd;  // where the doctor runs; empty: the test's own
  bool asNobody = false;
  std::string signatures;  // the tests' signature database
};

TEST_F(DoctorTest, TheExampleBoardIsHealthy) {
  std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path() + "/board",
                        std::filesystem::copy_options::recursive);
  auto before = Snapshot(dir.path() + "/board");
  EXPECT_EQ(Run({dir.path() + "/board/work"}), 0) << output;
  EXPECT_TRUE(Says("line 13 \"-=*_~\\n\"")) << output;
  EXPECT_TRUE(Says("6 characters")) << "the line end counted";
  EXPECT_TRUE(Says("ZIP known (marker ZIP.pif), batch ZIP.bat found"));
  EXPECT_TRUE(Says("  hold-unchecked = yes (line 16; takes yes|no)\n")) << output;
  EXPECT_TRUE(Says("  hold-damaged = no (the default: no line sets it; takes yes|no)\n"));
  EXPECT_TRUE(Says("  kestron-extract (ZIP.bat): " KESTRON_EXTRACT_BINARY "\n")) << output;
  EXPECT_TRUE(Says("note: KESTRON_CLAMAV_DATABASE is set, so the batches scan with "
                   "clamscan and do not ask clamd: clamscan loads the whole database"))
      << output;
  EXPECT_EQ(Says("cannot tell whether the checker may read the batches: the "
                 "doctor runs as root"),
            ::geteuid() == 0);
  EXPECT_TRUE(Says("0 problems found."));
  EXPECT_EQ(Snapshot(dir.path() + "/board"), before) << "nothing is written";
}

TEST_F(DoctorTest, ABrokenBoardIsExplained) {
  const std::string w = dir.path() + "/work";
  dir.Write("work/kestron.cfg", "1\r\n2\r\n\r\n\r\n" + std::string(199, 'x') +
                                    "\r\nDamaged\r\nUnknown\r\n0\r\n0\r\n0\r\n\r\n0\r\n\r\n0\r\n");
  dir.Write("work/ARJ.PIF", "");
  dir.MakeDir("work/1");
  dir.Write("work/INFO.1", "JANE\r\n1\r\n3\r\n");
  dir.Write("up/A.ARJ", "a");
  dir.Write("work/FILE1.1", "X 0 " + dir.path() + "/up/A.ARJ " + dir.path() +
                                "/area/A.ARJ " + dir.path() + "/nodir/DIR1 A.ARJ 0 12-22-26 ARJ\r\n");
  dir.Write("work/FILE1.2", "X 0 " + dir.path() + "/up/GONE.ZIP " + dir.path() +
                                "/up/G.ZIP " + dir.path() + "/DIR1 GONE.ZIP 0 12-22-26 ZIP\r\n");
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
  after.erase(dir.path() + "/out");
  before.erase(dir.path() + "/out");
  EXPECT_EQ(after, before) << "nothing is written";

  std::filesystem::remove(w + "/kestron.cfg");
  EXPECT_EQ(Run({w}), 1);
  EXPECT_TRUE(Says("ends with status 1"));
}

// Whatever would let an upload through unchecked, or fail its check, is
// seen before a caller meets it: a batch that the shell cannot read or
// refuses, a program that the batches call missing from the PATH the
// checker will have, a scan that cannot be done (or is off: the summary at
// the end then notes that uploads will be listed unscanned, and why, where
// the scan is not required). A batch of the sysop's own
// that names none of those programs is judged by the shell's points only.
TEST_F(DoctorTest, WhatTheBatchesNeedIsThereForTheChecker) {
  const std::string w = dir.path() + "/board/work";
  const std::string example = [] {
    std::ifstream in(KESTRON_EXAMPLES_DIR "/board/work/ZIP.bat", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  std::string crlf;
  for (char c : example) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // A folder in which the checker finds only `programs`.
  int folders = 0;
  auto only = [&](const std::vector<std::string>& programs) {
    const std::string bin = dir.path() + "/bin" + std::to_string(++folders);
    dir.MakeDir("bin" + std::to_string(folders));
    for (const std::string& program : programs) {
      std::filesystem::create_symlink(program, bin + "/" + program.substr(program.rfind('/') + 1));
    }
    return bin;
  };
  const std::string extract = KESTRON_EXTRACT_BINARY, clamscan = "/usr/bin/clamscan";
  const std::string scannerOnly = only({clamscan});
  const std::string both = only({extract, clamscan});
  dir.MakeDir("empty-database");
  const std::string unit = dir.path() + "/kestron@.service";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> environment;
    int status;
    std::vector<std::string> says;
    bool asNobody = false;
  } cases[] = {
      {"a batch that the checker cannot read",
       [&] { ASSERT_EQ(::chmod((w + "/ZIP.bat").c_str(), 0), 0); }, {}, 1,
       {"PROBLEM: ZIP.bat cannot be read: the shell cannot run it, so every ZIP "
        "upload is unchecked"},
       true},
      {"a batch with CR LF line ends", [&] { dir.Write("board/work/ZIP.bat", crlf); },
       {}, 1,
       {"PROBLEM: ZIP.bat has CR LF line ends (as DOS editors write them): the "
        "shell takes each CR for part of its line, so every ZIP upload is "
        "unchecked; sed -i 's/\\r$//' " + w + "/ZIP.bat converts it",
        "1 problem found."}},
      {"a batch that sh -n refuses",
       [&] { dir.Write("board/work/ZIP.bat", "if then\nfi\n"); }, {}, 1,
       {"PROBLEM: sh -n " + w + "/ZIP.bat refuses ZIP.bat (\"" + w +
        "/ZIP.bat: 1: Syntax error: \"then\" unexpected\"): every ZIP upload is "
        "unchecked"}},
      {"no kestron-extract on PATH", [] {}, {"PATH=" + scannerOnly}, 1,
       {"  kestron-extract (ZIP.bat): MISSING\n",
        "PROBLEM: kestron-extract, which ZIP.bat calls, is not on the checker's "
        "PATH: the batch ends with status 127",
        "1 problem found."}},
      {"ARJ.bat without arj on PATH",
       [&] {
         std::filesystem::copy_file(KESTRON_EXAMPLES_DIR "/batches/linux/ARJ.bat",
                                    w + "/ARJ.bat");
         dir.Write("board/work/ARJ.pif", "");
       },
       {"PATH=" + both}, 1,
       {"  arj (ARJ.bat): MISSING\n", "  kestron-extract (ZIP.bat): " + both + "/kestron-extract\n",
        "Virus scan (scan.sh, for ARJ.bat, ZIP.bat; scan = optional)",
        "PROBLEM: arj, which ARJ.bat calls, is not on the checker's PATH",
        "1 problem found."}},
      {"scan = required without a scanner",
       [&] { dir.Write("board/work/kestron.cfg", ExampleConfig() + "scan = required\r\n"); },
       {"PATH=" + only({extract}), "KESTRON_CLAMAV_DATABASE="}, 1,
       {"PROBLEM: no virus scanner (clamdscan, clamscan) on the checker's PATH: "
        "with scan = required every upload is held, not scanned",
        "none (no held folder)\n\n1 problem found."}},
      {"scan = optional without a scanner", [] {},
       {"PATH=" + only({extract}), "KESTRON_CLAMAV_DATABASE="}, 0,
       {"note: no virus scanner (clamdscan, clamscan) on the checker's PATH: "
        "uploads go into the file area unscanned",
        "\n\nnote: uploads will be listed unscanned: no virus scanner (clamdscan, "
        "clamscan) on the checker's PATH\n0 problems found.\n"}},
      {"scan = off",
       [&] { dir.Write("board/work/kestron.cfg", ExampleConfig() + "scan = off\r\n"); },
       {"PATH=" + only({extract})}, 0,
       {"  none: the batches scan nothing\n",
        "\n\nnote: uploads will be listed unscanned: scan = off in kestron.cfg\n"
        "0 problems found.\n"}},
      {"a scanner with an empty database", [] {},
       {"KESTRON_CLAMAV_DATABASE=" + dir.path() + "/empty-database"}, 1,
       {"PROBLEM: clamscan finds no signatures in " + dir.path() +
        "/empty-database (no *.cvd, *.cld or other signature file): every upload "
        "is a scanner error, listed and moved into the file area unscanned",
        "\nnote: uploads will be listed unscanned: clamscan finds no signatures in " +
            dir.path() + "/empty-database\n1 problem found.\n"}},
      {"the service unit's PATH, a drop-in's last",
       [&] {
         dir.Write("kestron@.service",
                   "[Unit]\nEnvironment=PATH=/not-this\n[Service]\n"
                   "Environment=PATH=/nowhere \"KESTRON_SCAN_SECONDS=9\"\n");
         dir.Write("kestron@.service.d/path.conf",
                   "[Service]\nEnvironment='PATH=" + scannerOnly + "'\n");
       },
       {"KESTRON_SERVICE_UNIT=" + unit}, 1,
       {"  PATH " + scannerOnly + " (as " + unit + " sets it)\n",
        "PROBLEM: kestron-extract, which ZIP.bat calls, is not on the checker's PATH"}},
      {"a batch of the sysop's own", [&] { dir.Write("board/work/ZIP.bat", "echo checked\n"); },
       {"PATH=" + only({})}, 0, {"0 problems found."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.path() + "/board");
    CopyExampleBoard();
    c.make();
    asNobody = c.asNobody;
    EXPECT_EQ(Run({w}, c.environment), c.status) << output;
    for (const std::string& text : c.says) EXPECT_TRUE(Says(text)) << text << "\n" << output;
  }
  EXPECT_FALSE(Says("Programs the batches call")) << "for a batch that calls none";
}

// The scan's database holds ClamAV's official signatures (main, daily),
// fresh by their headers' build times, and not only a test signature of
// the sysop's: the database of clamd (its configuration's
// DatabaseDirectory) or of KESTRON_CLAMAV_DATABASE. A clamdscan that
// answers its ping stands for clamd.
TEST_F(DoctorTest, TheScanHasClamAVsOfficialSignatures) {
  const std::string w = CopyExampleBoard();
  const std::string db = dir.path() + "/clamav", unit = dir.path() + "/kestron@.service";
  dir.Write("bin/clamdscan", "#!/bin/sh\nexit 0\n");
  ASSERT_EQ(::chmod((dir.path() + "/bin/clamdscan").c_str(), 0755), 0);
  dir.Write("clamd.conf", "# clamd's\nLogSyslog yes\n  DatabaseDirectory " + db + "\n");
  dir.Write("kestron@.service", "[Service]\nEnvironment=KESTRON_CLAMAV_DATABASE=" + db + "\n");
  const std::string extract = KESTRON_EXTRACT_BINARY;
  const std::vector<std::string> clamd = {
      "PATH=" + dir.path() + "/bin:" + extract.substr(0, extract.rfind('/')) + ":" +
          std::getenv("PATH"),
      "KESTRON_CLAMAV_DATABASE=", "KESTRON_CLAMD_CONFIG=" + dir.path() + "/clamd.conf",
      "TZ=UTC"};
  const std::string none = "ClamAV's official databases: none (main, daily, bytecode)\n";
  const std::string ages = "ClamAV's official databases (age by the build time in "
                           "each one's header): ";
  const std::string neither = db + " has neither main nor daily (.cvd or .cld), "
                              "ClamAV's official signatures: ";
  struct Case {
    const char* what;
    std::map<std::string, int> official;  // each built so many days ago; -1: no header
    std::vector<std::string> environment;  // after clamd's
    int status;
    std::vector<std::string> says, never = {};
  } cases[] = {
      {"main and daily, fresh", {{"main.cvd", 40}, {"daily.cld", 0}}, {}, 0,
       {"  clamd's database: " + db + " (the DatabaseDirectory of " + dir.path() +
            "/clamd.conf)\n  signatures: 0.0 MB in 3 files\n  " + ages +
            "main.cvd built 40 days ago, daily.cld built under a day ago, no bytecode\n",
        "0 problems found."},
       {"note: " + db}},
      {"only a test signature", {}, {}, 1,
       {none, "PROBLEM: " + neither + "clamd finds no virus but what its 1 signature "
                                      "file names; freshclam (or the clamav-freshclam "
                                      "service) fetches them"}},
      {"daily only", {{"daily.cvd", 2}, {"bytecode.cvd", 100}}, {}, 0,
       {ages + "no main, daily.cvd built 2 days ago, bytecode.cvd built 100 days ago\n",
        "note: " + db + " has no main (.cvd or .cld): clamd has only daily's share of "
        "ClamAV's official signatures; freshclam (or the clamav-freshclam service) "
        "fetches it"},
       {"the newest"}},
      {"old, and one without a header", {{"main.cvd", -1}, {"daily.cld", 9}}, {}, 0,
       {ages + "main.cvd (no build time in its header), daily.cld built 9 days ago, "
               "no bytecode\n",
        "note: the newest of ClamAV's official signatures in " + db + ", daily.cld, "
        "was built 9 days ago (by its header)"}},
      {"a test signature that the service unit's KESTRON_CLAMAV_DATABASE names", {},
       {"KESTRON_SERVICE_UNIT=" + unit}, 1,
       {none, "PROBLEM: " + neither + "clamscan finds no virus but what its 1 "
                                      "signature file names"}},
      {"a trial's test signature that the doctor's KESTRON_CLAMAV_DATABASE names", {},
       {"KESTRON_CLAMAV_DATABASE=" + db}, 0,
       {none, "note: " + neither + "clamscan finds no virus but what its 1 signature "
                                   "file names; KESTRON_CLAMAV_DATABASE, set in the "
                                   "doctor's environment only, names it as for a trial",
        "0 problems found."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(db);
    ASSERT_EQ(WriteTestDatabase(db), db);
    for (const auto& [name, days] : c.official) {
      std::string header = "not a database";
      if (days >= 0) {
        header = "ClamAV-VDB:01 Jan 2026 00-00 +0000:27000:2000000:90:X:X:freshclam:" +
                 std::to_string(std::time(nullptr) - days * 86400);
        header.resize(512, ' ');
      }
      dir.Write("clamav/" + name, header);
    }
    std::vector<std::string> environment = clamd;
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    EXPECT_EQ(Run({w}, environment), c.status) << output;
    for (const std::string& text : c.says) EXPECT_TRUE(Says(text)) << text << "\n" << output;
    for (const std::string& text : c.never) EXPECT_FALSE(Says(text)) << text << "\n" << output;
  }
}

// The checker never takes a job outside its nodes, and the path unit starts
// it again and again for the file.
TEST_F(DoctorTest, AJobOutsideTheNodeRangeIsAProblem) {
  const std::string w = CopyExampleBoard();
  dir.Write("board/work/INFO.9", "JOE\r\n1\r\n1\r\n");
  EXPECT_EQ(Run({w}), 1) << output;
  EXPECT_TRUE(Says("PROBLEM: INFO.9 is outside the node range")) << output;
  EXPECT_TRUE(Says("1 problem found.")) << output;
}

// A DOS board's record names its files by drive letter and backslashes;
// the doctor shows the paths they reach, as the disk spells them.
TEST_F(DoctorTest, ARecordsPathsAreShownAsTheSystemNamesThem) {
  const std::string w = CopyExampleBoard();
  const std::string b = dir.path() + "/board";
  dir.Write("board/work/INFO.1", "JANE\r\n1\r\n1\r\n");
  dir.Write("board/work/FILE1.1",
            "X 0 C:\\UPLOAD\\GAME.ZIP C:\\FILES\\GAME.ZIP C:\\FILES\\DIR1 "
            "GAME.ZIP 0 12-22-26 ZIP\r\n");
  EXPECT_EQ(Run({w}, {"KESTRON_DRIVE_C=" + b}), 0) << output;
  EXPECT_TRUE(Says("from " + b + "/upload/GAME.ZIP to " + b +
                   "/files/GAME.ZIP, listing " + b + "/files/DIR1"))
      << output;
}

// The checker's lock tells whether one runs; its marker, whether it polls
// or ends, or was left by a killed one. The doctor makes no lock file.
TEST_F(DoctorTest, TellsWhetherACheckerRunsByItsLock) {
  std::filesystem::copy(KESTRON_EXAMPLES_DIR "/board", dir.path() + "/board",
                        std::filesystem::copy_options::recursive);
  const std::string w = dir.path() + "/board/work";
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
    LockAttempt lock;
    if (c.lockHeld) lock = checker->LockFile(w + "\\kestron.lock", LockWait::kAsk);
    if (c.marker) dir.Write("board/work/wait.dat", "");
    EXPECT_EQ(Run({w}), c.status) << output;
    EXPECT_TRUE(Says(c.said)) << output;
    if (!c.lockHeld) {
      EXPECT_EQ(dir.Exists("board/work/kestron.lock"), c.marker)
          << "the file is there only from the checker before";
    }
    std::filesystem::remove(w + "/wait.dat");
  }
}

// As the checker refuses it: a work directory of 240 characters has room
// for kestron.cfg, none for node 10's records (FILE10.-2147483648).
TEST_F(DoctorTest, AWorkDirectoryWithoutRoomForItsNodesIsAProblem) {
  const std::string sub(240 - dir.work().size() - 1, 'w');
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
  EXPECT_TRUE(Says("|" + std::string(33, ' ') + "A fast game." + std::string(33, ' ') + "|"));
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
    ASSERT_GE(fd, 0);
    const std::string before = "\r\nBEFORE", after = "AFTER THE BOUND\r\n";
    const off_t size = off_t{64} << 20;
    EXPECT_EQ(::pwrite(fd, "Title\r\n", 7, 0), 7);
    EXPECT_EQ(::pwrite(fd, before.data(), before.size(), 65536 - before.size()),
              static_cast<ssize_t>(before.size()));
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
    std::filesystem::remove(diz);
    c.make();
    EXPECT_EQ(Run({dir.path() + "/board/work", "--preview", diz}), c.status);
    for (const std::string& text : c.says) EXPECT_TRUE(Says(text)) << text;
    for (const std::string& text : c.never) EXPECT_FALSE(Says(text)) << text;
  }
}

// The example board's kestron.cfg with line `n` (from 1) replaced by
// `value`.
std::string ExampleConfigWith(int n, const std::string& value) {
  std::ifstream in(KESTRON_EXAMPLES_DIR "/board/work/kestron.cfg", std::ios::binary);
  std::string config(std::istreambuf_iterator<char>(in), {}), out;
  size_t at = 0;
  for (int line = 1; at < config.size(); ++line) {
    size_t end = config.find("\r\n", at) + 2;
    out += line == n ? value + "\r\n" : config.substr(at, end - at);
    at = end;
  }
  return out;
}

// The flags (lines 8, 9, 10 and 12) are on exactly when their number is 1,
// and the filter percentage works only within 1 to 100: the doctor says
// what the checker makes of any other value.
TEST_F(DoctorTest, ConfigurationValuesAreReadAsTheCheckerReadsThem) {
  CopyExampleBoard();
  struct Case {
    int line;
    std::string value;
    int status;
    std::string said;  // empty: the line gives nothing to say
  } cases[] = {
      {8, "1", 0, ""},
      {8, "0", 0, ""},
      {8, "yes", 1, "PROBLEM: line 8 \"yes\" is not 0 or 1: the checker reads the "
                    "number 0 from it, so this setting is off"},
      {9, "2", 1, "PROBLEM: line 9 \"2\" is not 0 or 1: the checker reads the "
                  "number 2 from it, so this setting is off"},
      {10, "", 1, "PROBLEM: line 10 \"\" is not 0 or 1: the checker reads the "
                  "number 0 from it, so this setting is off"},
      {12, " 1", 1, "PROBLEM: line 12 \" 1\" is not 0 or 1: the checker reads the "
                    "number 1 from it, so this setting is on"},
      {14, "-1", 0, "note: line 14: a percentage below 0 turns the filter off"},
      {14, "0", 0, ""},
      {14, "100", 0, ""},
      {14, "101", 0, "note: line 14: a percentage above 100 works as 100 does"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " \"" + c.value + "\"");
    dir.Write("board/work/kestron.cfg", ExampleConfigWith(c.line, c.value));
    EXPECT_EQ(Run({dir.path() + "/board/work"}), c.status) << output;
    if (c.said.empty()) {
      EXPECT_FALSE(Says("is not 0 or 1")) << output;
      EXPECT_FALSE(Says("line 14: a percentage")) << output;
    } else {
      EXPECT_TRUE(Says(c.said)) << output;
    }
  }
}

// The settings lines: each setting with its value as taken and where from;
// what the lines give to say, as problems and notes. A byte-order mark at
// the start is skipped, as the checker skips it.
TEST_F(DoctorTest, SettingsAndAByteOrderMarkAreExplained) {
  const std::string w = CopyExampleBoard();
  std::ifstream in(w + "/kestron.cfg", std::ios::binary);
  const std::string example(std::istreambuf_iterator<char>(in), {});
  struct Case {
    const char* what;
    std::string config;
    int status;
    std::vector<std::string> says;
  } cases[] = {
      {"a byte-order mark", "\xef\xbb\xbf" + example, 0,
       {"  note: kestron.cfg begins with a UTF-8 byte-order mark (as some editors "
        "write one): the checker skips it\n  line  1 \"1\\n\"",
        "Node work directories (nodes 1 to 4)", "0 problems found."}},
      {"settings lines that give something to say",
       example + "colour = blue\r\nscan = maybe\r\nstray words\r\nscan = off\r\n", 1,
       {"  scan = off (line 22; takes required|optional|off)\n",
        "  PROBLEM: line 19: unknown setting \"colour\": ignored\n",
        "  PROBLEM: line 20: scan = \"maybe\": not required, optional or off, "
        "so taken as required\n",
        "  note: line 21: \"stray words\" is not a setting (name = value), a "
        "comment (#) or blank: ignored\n",
        "  note: line 22: scan again (line 20 gave it before): this line counts\n",
        "2 problems found."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("board/work/kestron.cfg", c.config);
    EXPECT_EQ(Run({w}), c.status) << output;
    for (const std::string& text : c.says) EXPECT_TRUE(Says(text)) << text << "\n" << output;
  }
  EXPECT_FALSE(Says("byte-order mark")) << "only where there is one";
}

// A known type without its batch: the checker finds the batch cannot run,
// so the upload is unchecked, held where the settings hold those.
TEST_F(DoctorTest, AMissingBatchIsToldAsTheSettingsTreatIt) {
  const std::string w = CopyExampleBoard();
  std::filesystem::remove(w + "/ZIP.bat");
  std::ifstream in(w + "/kestron.cfg", std::ios::binary);
  std::string example(std::istreambuf_iterator<char>(in), {});
  const std::string holds = "hold-unchecked = yes\r\n";
  ASSERT_NE(example.find(holds), std::string::npos);
  const std::string fourteen = example.substr(0, example.find(holds));
  struct Case {
    std::string settings;
    std::string says;
  } cases[] = {
      {holds, "ZIP uploads are known but have no batch: they are held, not "
              "checked (hold-unchecked = yes)"},
      {"scan = required\r\n", "ZIP uploads are known but have no batch: they are "
                               "held, not checked (scan = required)"},
      {"", "ZIP uploads are known but have no batch: they are listed unchecked, "
           "with \"No description available\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    dir.Write("board/work/kestron.cfg", fourteen + c.settings);
    EXPECT_EQ(Run({w}), 1) << output;
    EXPECT_TRUE(Says("PROBLEM: " + c.says)) << output;
  }
}

// A directory that is there is writable for root whatever its mode: run
// as root, the doctor cannot tell whether the checker may write there.
TEST_F(DoctorTest, WritabilityIsJudgedOnlyWhenTheDoctorCanTell) {
  const std::string w = CopyExampleBoard();
  dir.MakeDir("shut");
  ASSERT_EQ(::chmod((dir.path() + "/shut").c_str(), 0555), 0);
  dir.Write("board/work/INFO.1", "JANE\r\n1\r\n1\r\n");
  dir.Write("board/work/FILE1.1", "X 0 " + dir.path() + "/board/upload/GAME.ZIP " +
                                      dir.path() + "/shut/GAME.ZIP " + dir.path() +
                                      "/shut/DIR1 GAME.ZIP 0 12-22-26 ZIP\r\n");
  if (::geteuid() == 0) {
    EXPECT_EQ(Run({w}), 0) << output;
    EXPECT_TRUE(Says("cannot tell whether the checker may write in the "
                     "destination's directory: the doctor runs as root"))
        << output;
    EXPECT_TRUE(Says("cannot tell whether the checker may create the listing"));
  } else {
    EXPECT_EQ(Run({w}), 1) << output;
    EXPECT_TRUE(Says("the destination's directory is missing or not writable"));
    EXPECT_TRUE(Says("the listing " + dir.path() + "/shut/DIR1 cannot be created"));
  }
  ::chmod((dir.path() + "/shut").c_str(), 0755);
}

// A pending job's listing that is a link is noted; one the checker would
// refuse (another user's link, a link to one, a pipe) is a problem, so a
// sysop sees it before the checker ends with status 3 on it.
TEST_F(DoctorTest, AListingTheCheckerWouldRefuseIsAProblem) {
  const std::string w = CopyExampleBoard();
  const std::string listing = dir.path() + "/DIR1";
  dir.Write("listings/DIR1", "");
  dir.Write("board/work/INFO.1", "JANE\r\n1\r\n1\r\n");
  dir.Write("board/work/FILE1.1", "X 0 " + dir.path() + "/board/upload/GAME.ZIP " +
                                      dir.path() + "/GAME.ZIP " + listing +
                                      " GAME.ZIP 0 12-22-26 ZIP\r\n");
  struct Case {
    const char* what;
    std::function<void()> make;
    bool needsRoot;
    int status;
    std::string says;
  } cases[] = {
      {"the checker's own link",
       [&] { std::filesystem::create_symlink(dir.path() + "/listings/DIR1", listing); },
       false, 0, "the listing " + listing + " is a link, which the checker run as "
                 "this user follows"},
      {"another user's link",
       [&] {
         std::filesystem::create_symlink(dir.path() + "/listings/DIR1", listing);
         ASSERT_EQ(::lchown(listing.c_str(), 65534, 65534), 0);
       },
       true, 1, "PROBLEM: FILE1.1: the listing " + listing + " cannot be appended to "
                "(A link that is neither this user's nor root's)"},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(listing.c_str(), 0600), 0); }, false, 1,
       "the listing " + listing + " cannot be appended to (not a regular file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && ::geteuid() != 0) continue;
    std::filesystem::remove(listing);
    c.make();
    EXPECT_EQ(Run({w}), c.status) << output;
    EXPECT_TRUE(Says(c.says)) << output;
    EXPECT_EQ(dir.Read("listings/DIR1"), "") << "nothing written";
  }
}

// The uploads held for a virus finding are listed with their sizes, as
// information: the folder may be absent.
TEST_F(DoctorTest, HeldUploadsAreListed) {
  const std::string w = CopyExampleBoard();
  EXPECT_EQ(Run({w}), 0) << output;
  EXPECT_TRUE(Says("Held uploads (" + w + "/held)\n  none (no held folder)"));
  dir.MakeDir("board/work/held");
  EXPECT_EQ(Run({w}), 0) << output;
  EXPECT_TRUE(Says("/held)\n  none\n")) << output;
  dir.Write("board/work/Held/EVIL.ZIP", "12345");
  dir.Write("board/work/Held/empty.arj", "");
  std::filesystem::remove(w + "/held");
  EXPECT_EQ(Run({w}), 0) << output;
  EXPECT_TRUE(Says("/Held)\n  EVIL.ZIP: 5 bytes, reason not recorded\n"
                   "  empty.arj: 0 bytes, reason not recorded\n"))
      << output;
  // With its record; one whose name takes the last number is a problem.
  dir.Write("board/work/Held/EVIL.ZIP record.txt",
            "Kestron held upload\r\nheld at: 2026-12-25 10:00:00\r\n"
            "why: infected (Test.Virus)\r\n");
  dir.Write("board/work/Held/GONE.ZIP record.txt", "Kestron held upload\r\n");
  dir.Write("board/work/Held/GAME.ZIP.9999", "x");
  EXPECT_EQ(Run({w}), 1) << output;
  EXPECT_TRUE(Says("  EVIL.ZIP: 5 bytes, held at 2026-12-25 10:00:00: infected "
                   "(Test.Virus)\n")) << output;
  EXPECT_TRUE(Says("PROBLEM: held/GAME.ZIP.9999 takes the last number: an "
                   "upload named GAME.ZIP that must be held stays at its source"))
      << output;
  EXPECT_TRUE(Says("note: held/GONE.ZIP record.txt is a record whose upload is "
                   "not there")) << output;
}

// --try runs the sysop's batch as the checker does, on a copy of the
// upload in a private directory of $TMPDIR, and writes nothing in the work
// directory; the private directory goes afterwards.
class DoctorTryTest : public DoctorTest {
 protected:
  // The doctor runs in the work directory, as the checker does when
  // systemd starts it there.
  DoctorTryTest() {
    work = CopyExampleBoard();
    cwd = work;
    dir.MakeDir("tmp");
    before = Snapshot(dir.path() + "/board");
  }
  // Runs --try with `args` after the upload, kestron-extract on PATH
  // unless `path` is given, and the batches' virus scan with the tests'
  // own signature database (the machine's signatures, or their absence,
  // decide nothing here).
  int Try(const std::string& upload, const std::vector<std::string>& args = {},
          std::string path = "") {
    if (path.empty()) {
      std::string extract = KESTRON_EXTRACT_BINARY;
      path = extract.substr(0, extract.rfind('/')) + ":" + std::getenv("PATH");
    }
    if (database.empty()) database = WriteTestDatabase(dir.path() + "/signatures");
    std::vector<std::string> all = {work, "--try", upload};
    all.insert(all.end(), args.begin(), args.end());
    return Run(all, {"PATH=" + path, "TMPDIR=" + dir.path() + "/tmp",
                     "KESTRON_CLAMAV_DATABASE=" + database});
  }
  std::string database;
  // Nothing is left of the try in the work directory or in $TMPDIR.
  void ExpectNothingLeft() {
    EXPECT_EQ(Snapshot(dir.path() + "/board"), before) << "nothing is written";
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/tmp"))
        << "the private directory is deleted";
  }
  std::string work;
  std::map<std::string, std::string> before;
};

TEST_F(DoctorTryTest, TheExampleUploadGetsItsDescriptionWhenTheExtractorIsThere) {
  const std::string upload = dir.path() + "/board/upload/GAME.ZIP";
  dir.Write("elsewhere/EVIL.ZIP", kTestPayload);
  const std::string evil = dir.path() + "/elsewhere/EVIL.ZIP";
  const std::string mainLine = "|GAME.ZIP          488  ";  // and the date
  struct Case {
    const char* what;
    std::string upload;
    std::string path;
    int status;
    std::vector<std::string> says, never;
    bool signatures = true;  // the scanner has the tests' signatures
  } cases[] = {
      {"kestron-extract on PATH", upload, "", 0,
       {"Trying " + upload + " as type ZIP", "known (marker ZIP.pif)",
        "exited with status 0 after", "its output",
        "\n    scan: clean (clamscan)\n\n", "file_id.diz: 220 bytes\n",
        "1 main line SPACE MINER v2.1 - mine the asteroid belt\\n",
        "2 DROPPED   ---",
        mainLine, "  SPACE MINER v2.1 - mine the asteroid belt    |",
        "A fast arcade game for one or two players.   |",
        "0 problems found."},
       {"PROBLEM"}},
      {"kestron-extract nowhere on PATH", upload, dir.path() + "/nobin", 1,
       {"exited with status 127 after",
        "which the shell gives for a command it cannot find (127)",
        "PROBLEM: the checker holds the upload in " + work + "/held (the work "
        "directory's held folder), not checked: its check batch exited with "
        "status 127, and writes no entry for it",
        "no clamscan on PATH: nothing scanned\n",
        "kestron-extract not found on PATH\n",
        "Left in the node work directory:\n  unscanned.dat: ",
        "note: the batch left no file_id.diz",
        "1 problem found."},
       {"SPACE MINER", "The listing entry"}},
      {"a scanner without signatures", upload, "", 1,
       {"    scan: scanner error: no signatures: clamscan loads no signature database\n",
        "unscanned.dat says why the scan was not done: no signatures: clamscan "
        "loads no signature database",
        "PROBLEM: the checker lists and moves this upload, but it is not "
        "scanned: no signatures: clamscan loads no signature database",
        "  SPACE MINER v2.1 - mine the asteroid belt    |", "1 problem found."},
       {},
       false},
      {"an upload the scanner finds infected", evil, "", 1,
       {"    scan: infected: " + std::string(kTestFinding) + " (clamscan)\n",
        "PROBLEM: the batch left infected.dat (" + std::string(kTestFinding) +
            "): the checker holds the upload in " + work + "/held",
        "1 problem found."},
       {"The listing entry"}},
  };
  const std::string signatures = WriteTestDatabase(dir.path() + "/signatures");
  dir.MakeDir("no-signatures");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    database = c.signatures ? signatures : dir.path() + "/no-signatures";
    EXPECT_EQ(Try(c.upload, {}, c.path), c.status) << output;
    for (const std::string& text : c.says) EXPECT_TRUE(Says(text)) << text << "\n" << output;
    for (const std::string& text : c.never) EXPECT_FALSE(Says(text)) << text;
    ExpectNothingLeft();
  }
}

// What a batch leaves decides the entry: corrupt.dat gives the corrupt
// text, infected.dat holds the upload with no entry; a batch's output,
// whatever it holds, is shown line by line.
TEST_F(DoctorTryTest, WhatTheBatchLeavesDecidesTheEntry) {
  const std::string upload = dir.path() + "/board/upload/GAME.ZIP";
  const std::string tmp = dir.path() + "/tmp/kestron-doctor-";
  struct Case {
    const char* what;
    std::string batch;
    int status;
    std::vector<std::string> says, never;
  } cases[] = {
      {"a damaged archive",
       "printf 'upload %s\\nnode %s\\n' \"$1\" \"$2\"\n"
       "printf 'bad\\tCRC\\033[1m\\r\\n' ; : > \"${2}CORRUPT.DAT\"; exit 1\n",
       1,
       {"exited with status 1", "    upload " + tmp, "/upload/GAME.ZIP\n    node " + tmp,
        "    bad\\tCRC\\x1b[1m\\r\n", "CORRUPT.DAT: 0 bytes\n",
        "PROBLEM: the batch left corrupt.dat",
        "|GAME.ZIP          488  " + ThisMonth(), "Archive is damaged"},
       {"main line"}},
      {"an infected archive that also gives its description",
       "kestron-extract \"$1\" \"$2\"\n"
       "printf 'EICAR test\\tfound\\r\\nsecond line\\r\\n' > \"${2}Infected.Dat\"\n",
       1,
       {"Infected.Dat: 31 bytes\n", "file_id.diz: 220 bytes\n",
        "PROBLEM: the batch left infected.dat (EICAR test\\tfound): the "
        "checker holds the upload in " + work +
            "/held (the work directory's held folder) and writes no entry"},
       {"|GAME.ZIP", "second line", "The listing entry"}},
      // Under sh, a batch with CR LF line ends gives each file it leaves a
      // CR at the end of its name: read as the file named without it.
      {"a batch with CR LF line ends that finds the upload infected",
       "printf 'Found it\\n' > \"${2}infected.dat\"\r\n", 1,
       {"infected.dat\\r: 9 bytes\n",
        "PROBLEM: the batch left files with a CR at their names' end",
        "PROBLEM: the batch left infected.dat (Found it): the checker holds "
        "the upload in " + work + "/held"},
       {"(the checker does not look at it)", "The listing entry"}},
      {"a batch with CR LF line ends that gives a description",
       "printf 'A fine game\\n' > \"${2}file_id.diz\"\r\n", 1,
       {"file_id.diz\\r: 12 bytes\n",
        "PROBLEM: the batch left files with a CR at their names' end",
        "|GAME.ZIP          488  " + ThisMonth(), "A fine game"},
       {"(the checker does not look at it)", "no file_id.diz"}},
      {"a batch that writes in its current directory and shuts a folder",
       "kestron-extract \"$1\" \"$2\"\n"
       ": > stray; mkdir \"${2}shut\"; : > \"${2}shut/x\"; chmod 0 \"${2}shut\"\n",
       0,
       {"shut: a directory (the checker does not look at it)\n",
        "SPACE MINER v2.1"},
       {"PROBLEM"}},
      {"a batch that the shell refuses", "if then\nfi\n", 1,
       {"exited with status 2", "Syntax error: \"then\" unexpected",
        "PROBLEM: the checker holds the upload in " + work + "/held (the work "
        "directory's held folder), not checked: its check batch exited with "
        "status 2, and writes no entry for it"},
       {"The listing entry"}},
      {"a batch ended by a signal", "kill -9 $$\n", 1,
       {"ended by a signal after",
        "PROBLEM: the checker holds the upload in " + work + "/held (the work "
        "directory's held folder), not checked: its check batch was ended by a "
        "signal, and writes no entry for it"},
       {"The listing entry"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("board/work/ZIP.bat", c.batch);
    before = Snapshot(dir.path() + "/board");
    EXPECT_EQ(Try(upload), c.status) << output;
    for (const std::string& text : c.says) EXPECT_TRUE(Says(text)) << text << "\n" << output;
    for (const std::string& text : c.never) EXPECT_FALSE(Says(text)) << text;
    ExpectNothingLeft();
  }
}

// The batch gets the scan setting in its environment, as from the checker.
TEST_F(DoctorTryTest, TheBatchGetsTheScanSetting) {
  const std::string upload = dir.path() + "/board/upload/GAME.ZIP";
  dir.Write("board/work/ZIP.bat", "echo \"scan is $KESTRON_SCAN\"\n");
  std::ifstream in(work + "/kestron.cfg", std::ios::binary);
  const std::string example(std::istreambuf_iterator<char>(in), {});
  for (const auto& [line, scan] :
       {std::pair{"", "optional"}, {"scan = required\r\n", "required"}}) {
    dir.Write("board/work/kestron.cfg", example + line);
    before = Snapshot(dir.path() + "/board");
    Try(upload);
    EXPECT_TRUE(Says(std::string("  run with KESTRON_SCAN=") + scan)) << output;
    EXPECT_TRUE(Says(std::string("    scan is ") + scan + "\n")) << output;
    ExpectNothingLeft();
  }
}

// The type comes from --type, or else from the upload's extension as
// kestron-submit takes it; a type without its marker runs no batch. An
// upload may have any name, the node work directory's own too.
TEST_F(DoctorTryTest, AnUnknownTypeRunsNoBatch) {
  dir.Write("board/work/ZIP.bat", "echo the batch ran\n");
  dir.Write("up/readme.txt", "text\r\n");
  dir.Write("up/GAME.zip", "not an archive");
  dir.Write("up/1", "named as the node work directory");
  before = Snapshot(dir.path() + "/board");
  struct Case {
    std::string upload;
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {dir.path() + "/up/readme.txt", {}, 1,
       "PROBLEM: type \"TXT\" is not known (no marker TXT.pif)"},
      {dir.path() + "/up/GAME.zip", {"--type", "ARJ"}, 1,
       "PROBLEM: type \"ARJ\" is not known (no marker ARJ.pif)"},
      {dir.path() + "/up/GAME.zip", {}, 0, "    the batch ran\n"},
      {dir.path() + "/up/1", {"--type", "ZIP"}, 0, "    the batch ran\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(Try(c.upload, c.args), c.status) << output;
    EXPECT_TRUE(Says(c.said)) << output;
    EXPECT_EQ(Says("Unknown file format"), c.status == 1) << output;
    ExpectNothingLeft();
  }
}

// --try shows the duplicate verdict as the checker makes it, and each
// area or listing of the settings that cannot be read is a problem, those
// after the area of the match too.
TEST_F(DoctorTryTest, TheDuplicateVerdictIsShown) {
  const std::string p = dir.path();
  dir.Write("games/GAME.ARJ", "an older game");
  dir.Write("board/work/kestron.cfg",
            dir.Read("board/work/kestron.cfg") + "\r\nduplicate-areas = " + p +
                "/missing | " + p + "/games | " + p + "/gone\r\n" +
                "duplicate-listings = " + p + "/no/DIR9 | " + p +
                "/no/DIR8\r\nduplicate-names = any-extension\r\n");
  dir.Write("up/game.zip", "a game");
  dir.Write("up/other.zip", "another");
  const std::vector<std::string> unreadable = {p + "/missing", p + "/gone",
                                               p + "/no/DIR9", p + "/no/DIR8"};
  before = Snapshot(p + "/board");
  EXPECT_EQ(Try(p + "/up/game.zip"), 1) << output;
  EXPECT_TRUE(Says("PROBLEM: the checker holds the upload in the work "
                   "directory's held folder, duplicate of " + p +
                   "/games/GAME.ARJ, unchecked")) << output;
  for (const std::string& what : unreadable) {
    EXPECT_TRUE(Says("PROBLEM: duplicates not looked for in " + what +
                     ": it cannot be read")) << what << "\n" << output;
  }
  Try(p + "/up/other.zip");
  EXPECT_TRUE(Says("no duplicate in the areas and listings")) << output;
  ExpectNothingLeft();

  EXPECT_EQ(Run({work}), 1);
  for (const std::string& area : {unreadable[0], unreadable[1]}) {
    EXPECT_TRUE(Says("PROBLEM: duplicate-areas: " + area + " cannot be read"))
        << area << "\n" << output;
  }
  for (const std::string& listing : {unreadable[2], unreadable[3]}) {
    EXPECT_TRUE(Says("PROBLEM: duplicate-listings: " + listing + " cannot be read"))
        << listing << "\n" << output;
  }
}

TEST_F(DoctorTryTest, UsageErrors) {
  const std::string upload = dir.path() + "/board/upload/GAME.ZIP";
  dir.Write("up/A\\B.ZIP", "a");
  const std::vector<std::string> cases[] = {
      {work, "--try"},
      {work, "--try", ""},
      {work, "--try", dir.path() + "/board/upload/NONE.ZIP"},
      {work, "--try", dir.path() + "/board/upload"},
      {work, "--try", dir.path() + "/up/A\\B.ZIP"},
      {work, "--try", upload, "--preview", upload},
      {work, "--preview", upload, "--try", upload},
      {"--try", upload},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.back());
    EXPECT_EQ(Run(args, {"TMPDIR=" + dir.path() + "/tmp"}), 2) << output;
    EXPECT_FALSE(Says("Check batch")) << output;
    ExpectNothingLeft();
  }
}

}  // namespace
}  // namespace kestron

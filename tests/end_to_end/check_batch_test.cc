// The example check batches for Linux on real archives: each tests the
// archive, leaves corrupt.dat for a damaged one, and takes out FILE_ID.DIZ
// whatever its letter case, and nothing else; before that it scans the
// upload with ClamAV when a scanner is there (scan.sh), leaving
// infected.dat, named by the finding, for an infected or encrypted one, and
// unscanned.dat, its reason, for one it could not scan. A batch ends with
// status 0 when it did its check, whatever it found, and with another, and
// a line that says why, when it could not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/archive_writer.h"
#include "support/temp_dir.h"
#include "support/test_signature.h"

extern char** environ;

namespace kestron {
namespace {

// `text` in single quotes for sh.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Where kestron-extract is, for the batches' PATH.
std::string ExtractDir() {
  std::string extract = KESTRON_EXTRACT_BINARY;
  return extract.substr(0, extract.rfind('/'));
}

// Where `program` is along PATH (and /usr/sbin, where clamd is), or "".
std::string Which(const std::string& program) {
  std::string found;
  std::FILE* pipe = popen(("PATH=\"$PATH:/usr/sbin\" command -v " + program).c_str(), "r");
  char line[4096];
  if (pipe && std::fgets(line, sizeof line, pipe)) found = line;
  if (pipe) pclose(pipe);
  if (!found.empty() && found.back() == '\n') found.pop_back();
  return found;
}

// What a batch did: its exit status, its output, how long it ran.
struct BatchRun {
  int status = -1;
  std::string output;
  std::chrono::duration<double> took{};
};

class CheckBatchTest : public ::testing::Test {
 protected:
  CheckBatchTest() { dir.MakeDir("node"); }
  std::string Path(const std::string& relative) const { return dir.path() + "/" + relative; }

  // Runs the batch of `type` in `batchDir` as the checker does, on `upload`
  // as a path relative to the test's folder, its current directory (a name
  // that begins with "-" then begins the parameter), with the "NAME=value"
  // settings of `environment`, PATH `path` after `extractDir` (default: a
  // PATH without any scanner), standard input from `input`.
  BatchRun Check(const std::string& type, const std::string& upload,
                 const std::vector<std::string>& environment = {},
                 const std::string& path = "", const std::string& input = "/dev/null") {
    std::filesystem::remove_all(Path("node"));
    dir.MakeDir("node");
    std::string settings = "PATH=" + Quoted((extractDir.empty() ? "" : extractDir + ":") +
                                            (path.empty() ? ScannerFreePath() : path));
    for (const std::string& setting : environment) {
      size_t equals = setting.find('=');
      settings += " " + setting.substr(0, equals + 1) + Quoted(setting.substr(equals + 1));
    }
    std::string command = "cd " + Quoted(dir.path()) + " && " + settings + " sh " +
                          Quoted(batchDir + "/" + type + ".bat") +
                          " " + Quoted(upload) + " " + Quoted(Path("node/")) + " <" +
                          Quoted(input) + " >" + Quoted(Path("output")) + " 2>&1";
    BatchRun run;
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    run.took = std::chrono::steady_clock::now() - start;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = dir.Read("output");
    return run;
  }
  // A PATH of every program of the machine but ClamAV's: links in a folder.
  std::string ScannerFreePath() { return ProgramsBut("bin", {"clam"}); }
  // A PATH of every program of the machine but those whose names begin with
  // one of `prefixes`: links in the test's folder `folder`.
  std::string ProgramsBut(const std::string& folder, const std::vector<std::string>& prefixes) {
    const std::string bin = Path(folder);
    if (std::filesystem::exists(bin)) return bin;
    dir.MakeDir(folder);
    for (const char* from : {"/usr/local/bin", "/usr/bin", "/bin"}) {
      std::error_code error;
      for (const auto& e : std::filesystem::directory_iterator(from, error)) {
        std::string name = e.path().filename().string();
        bool left = false;
        for (const std::string& prefix : prefixes) left = left || name.rfind(prefix, 0) == 0;
        if (!left) std::filesystem::create_symlink(e.path(), bin + "/" + name, error);
      }
    }
    return bin;
  }
  // What the batch left in the node work directory, by name in order.
  std::vector<std::string> Node() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("node"))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // An archive of `type` holding `entries`, written as `file`.
  void Make(const std::string& type, const std::string& file,
            const std::vector<ArchiveEntry>& entries) {
    if (type == "ZIP") {
      WriteArchive(Path(file), entries);
    } else if (type == "LZH") {
      dir.Write(file, LhaArchive(entries));
    } else if (type == "RAR") {
      dir.Write(file, RarArchive(entries));
    } else {  // ARJ, with Debian's arj
      std::filesystem::remove_all(Path("pack"));
      std::string names;
      for (const ArchiveEntry& e : entries) {
        dir.Write("pack/" + e.path, e.content);
        names += " '" + e.path + "'";
      }
      std::string command = "cd '" + Path("pack") + "' && arj a -y ../" + file + names +
                            " >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << "is arj installed?";
    }
  }
  TempDir dir;
  std::string batchDir = KESTRON_EXAMPLES_DIR "/batches/linux";
  std::string extractDir = ExtractDir();
};

using Names = std::vector<std::string>;

// With the scan off each type is checked as it is, and the batch ends with
// status 0 whatever it found: a description, none, or damage.
TEST_F(CheckBatchTest, EachTypeTakesItsDescriptionAndFlagsDamage) {
  const std::string data(3000, 'r');
  const std::vector<std::string> off = {"KESTRON_SCAN=off"};
  for (const char* type : {"ZIP", "LZH", "RAR", "ARJ"}) {
    SCOPED_TRACE(type);
    std::string t = type;
    Make(t, "upper." + t, {{"README.TXT", data}, {"FILE_ID.DIZ", "Upper case\r\n"}});
    BatchRun run = Check(t, "upper." + t, off);
    EXPECT_EQ(run.output, "scan: off\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Node(), Names{"file_id.diz"});
    EXPECT_EQ(dir.Read("node/file_id.diz"), "Upper case\r\n");

    Make(t, "lower." + t, {{"file_id.diz", "Lower case\r\n"}, {"README.TXT", data}});
    EXPECT_EQ(Check(t, "lower." + t, off).status, 0);
    EXPECT_EQ(Node(), Names{"file_id.diz"});
    EXPECT_EQ(dir.Read("node/file_id.diz"), "Lower case\r\n");

    Make(t, "none." + t, {{"README.TXT", data}});
    EXPECT_EQ(Check(t, "none." + t, off).status, 0);
    EXPECT_EQ(Node(), Names{});

    std::string whole = dir.Read("upper." + t);
    dir.Write("cut." + t, whole.substr(0, whole.size() / 2));
    EXPECT_EQ(Check(t, "cut." + t, off).status, 0);
    EXPECT_EQ(Node(), Names{"corrupt.dat"});
  }
}

// A batch that could not check its upload ends with a status other than 0
// and a line that says why, and leaves no corrupt.dat: its program is not
// on PATH (127, as the shell's "not found"), or could not read the upload,
// here a folder (3).
TEST_F(CheckBatchTest, ABatchThatCouldNotCheckSaysWhyAndEndsWithAnotherStatus) {
  dir.MakeDir("folder.ZIP");
  dir.MakeDir("folder.ARJ");
  WriteArchive(Path("sound.ZIP"), {{"FILE_ID.DIZ", "Sound\r\n"}});
  Make("ARJ", "sound.ARJ", {{"FILE_ID.DIZ", "Sound\r\n"}});
  struct Case {
    const char* type;
    const char* upload;
    bool programs;  // kestron-extract and arj on PATH
    std::string line;
    int status;
  };
  const Case cases[] = {
      {"ZIP", "sound.ZIP", false, "kestron-extract not found on PATH\n", 127},
      {"LZH", "sound.ZIP", false, "kestron-extract not found on PATH\n", 127},
      {"RAR", "sound.ZIP", false, "kestron-extract not found on PATH\n", 127},
      {"ARJ", "sound.ARJ", false, "arj not found on PATH\n", 127},
      {"ZIP", "folder.ZIP", true, "kestron-extract could not check the archive (status 3)\n", 3},
      {"ARJ", "folder.ARJ", true, "arj could not test the archive (status 6)\n", 3},
  };
  const std::string without = ProgramsBut("bare", {"clam", "arj", "kestron"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " on " + c.upload);
    extractDir = c.programs ? ExtractDir() : "";
    BatchRun run = Check(c.type, c.upload, {"KESTRON_SCAN=off"}, c.programs ? "" : without);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
    EXPECT_EQ(Node(), Names{});
  }
}

TEST_F(CheckBatchTest, ALinkedDescriptionIsNeverTaken) {
  dir.Write("private", "secret\r\n");
  WriteArchive(Path("link.zip"), {{"FILE_ID.DIZ", "", Path("private")}, {"A", "a"}});
  Check("ZIP", "link.zip", {"KESTRON_SCAN=off"});
  EXPECT_EQ(Node(), Names{});
}

// Run by hand from its own folder as "sh ZIP.bat ...", with no folder in
// $0, a batch still finds scan.sh beside it.
TEST_F(CheckBatchTest, ABatchRunByHandFromItsFolderFindsItsScan) {
  for (const char* type : {"ZIP", "LZH", "RAR", "ARJ"}) {
    SCOPED_TRACE(type);
    std::string t = type;
    Make(t, "upload." + t, {{"FILE_ID.DIZ", "By hand\r\n"}});
    std::filesystem::remove_all(Path("node"));
    dir.MakeDir("node");
    std::string command = "cd " + Quoted(KESTRON_EXAMPLES_DIR "/batches/linux") +
                          " && PATH=" + Quoted(ExtractDir() + ":" + ScannerFreePath()) +
                          " sh " + t + ".bat " + Quoted(Path("upload." + t)) + " " +
                          Quoted(Path("node/")) + " </dev/null >" + Quoted(Path("output")) +
                          " 2>&1";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(dir.Read("output"),
              "scan: no virus scanner (clamdscan, clamscan) on PATH: nothing scanned\n");
    EXPECT_EQ(Node(), (Names{"file_id.diz", "unscanned.dat"}));
  }
}

// KESTRON_SCAN, the checker's scan setting: off scans nothing and leaves
// nothing, whatever scanner is there; required, optional, or anything else
// or unset, scans. A batch without scan.sh beside it scans nothing and
// says so, and leaves unscanned.dat unless the scan is off. A stand-in
// clamscan notes that it ran.
TEST_F(CheckBatchTest, TheScanSettingOffScansNothing) {
  dir.Write("stub/clamscan", "#!/bin/sh\necho ran >> " + Quoted(Path("scanned")) + "\nexit 0\n");
  std::filesystem::permissions(Path("stub/clamscan"), std::filesystem::perms(0755));
  dir.MakeDir("alone");
  std::filesystem::copy_file(batchDir + "/ZIP.bat", Path("alone/ZIP.bat"));
  WriteArchive(Path("upload.ZIP"), {{"FILE_ID.DIZ", "Sound\r\n"}});
  const std::string shipped = batchDir, alone = Path("alone");
  const std::string noScan = "scan: no " + alone + "/scan.sh: nothing scanned\n";
  struct Case {
    const char* setting;  // nullptr: unset
    std::string batches, output, unscanned;
  };
  const Case cases[] = {
      {"off", shipped, "scan: off\n", ""},
      {"required", shipped, "scan: clean (clamscan)\n", ""},
      {"optional", shipped, "scan: clean (clamscan)\n", ""},
      {nullptr, shipped, "scan: clean (clamscan)\n", ""},
      {"OFF", shipped, "scan: clean (clamscan)\n", ""},
      {"", shipped, "scan: clean (clamscan)\n", ""},
      {"off", alone, "scan: off\n", ""},
      {"required", alone, noScan, "no scanner: no " + alone + "/scan.sh\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " in " + c.batches);
    std::filesystem::remove(Path("scanned"));
    batchDir = c.batches;
    std::vector<std::string> environment;
    if (c.setting) environment.push_back(std::string("KESTRON_SCAN=") + c.setting);
    BatchRun run = Check("ZIP", "upload.ZIP", environment, Path("stub") + ":" + ScannerFreePath());
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.Exists("scanned"), c.output == "scan: clean (clamscan)\n");
    if (c.unscanned.empty()) {
      EXPECT_EQ(Node(), Names{"file_id.diz"});
    } else {
      EXPECT_EQ(Node(), (Names{"file_id.diz", "unscanned.dat"}));
      EXPECT_EQ(dir.Read("node/unscanned.dat"), c.unscanned);
    }
  }
}

// The example board ships the batch and scan of examples/batches/linux as
// they are.
TEST_F(CheckBatchTest, TheExampleBoardHasTheseBatches) {
  for (const char* file : {"ZIP.bat", "scan.sh"}) {
    SCOPED_TRACE(file);
    std::ifstream shipped(KESTRON_EXAMPLES_DIR "/board/work/" + std::string(file));
    std::ifstream batch(KESTRON_EXAMPLES_DIR "/batches/linux/" + std::string(file));
    std::stringstream a, b;
    a << shipped.rdbuf();
    b << batch.rdbuf();
    EXPECT_FALSE(b.str().empty());
    EXPECT_EQ(a.str(), b.str());
  }
}

// A clamd of the test's own on a socket in `home`, with the signatures in
// `databaseDir`; run as nobody when the test runs as root (so that only
// --fdpass hands it a file it cannot open by its path), else as the test's
// user. Ended in the destructor.
class Clamd {
 public:
  Clamd(const std::string& home, const std::string& databaseDir)
      : home_(home), config_(home + "/clamd.conf") {
    std::filesystem::create_directories(home + "/run");
    std::string conf = "LocalSocket " + home + "/run/clamd.sock\n"
                       "DatabaseDirectory " + databaseDir + "\n"
                       "AlertEncrypted yes\n"
                       "AlertExceedsMax yes\n"
                       "Foreground true\n";
    if (geteuid() == 0) {
      conf += "User nobody\n";
      EXPECT_EQ(std::system(("chown nobody " + Quoted(home + "/run")).c_str()), 0);
    }
    std::ofstream(config_) << conf;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (home + "/clamd.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = std::filesystem::exists("/usr/sbin/clamd") ? "/usr/sbin/clamd" : "clamd";
    std::string option = "--config-file=" + config_;
    char* argv[] = {program.data(), option.data(), nullptr};
    if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Clamd() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Waits up to 60 s for the daemon to take connections: it loads its
  // signatures first.
  bool Ready() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string socket = home_ + "/run/clamd.sock";
    socket.copy(address.sun_path, sizeof address.sun_path - 1);
    for (int i = 0; pid_ > 0 && i < 600; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      bool answered = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      close(fd);
      if (answered) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  const std::string& config() const { return config_; }
  std::string Log() const {
    std::ifstream in(home_ + "/clamd.out");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string home_, config_;
  pid_t pid_ = -1;
};

// The uploads are in the test's folder, which only the test's user can
// read; the signatures and the daemon's files in a folder that all can.
class ScanBatchTest : public CheckBatchTest {
 protected:
  ScanBatchTest() {
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0700));
    std::filesystem::permissions(shared.path(), std::filesystem::perms(0755));
  }
  // The test file's signature database, in the shared folder.
  std::string MakeDatabase() {
    std::string database = WriteTestDatabase(shared.path() + "/database");
    EXPECT_FALSE(database.empty()) << "sigtool failed";
    return database;
  }
  enum class Content { kClean, kInfected, kEncrypted, kPastMaxFiles };
  // An archive of `type` holding a description, a readme and, when
  // kInfected, the test file at its top level, as "--x an upload.<type>":
  // a name that begins with "--" and holds a blank. Returns that name.
  // kEncrypted: a ZIP of the clean entries, encrypted by Debian's zip.
  // kPastMaxFiles: the test file after 10,001 files of one byte, past the
  // scanner's default limit of 10,000 files in an archive (empty ones do
  // not count).
  std::string MakeUpload(const std::string& type, Content content) {
    std::vector<ArchiveEntry> entries = {{"FILE_ID.DIZ", "Described\r\n"},
                                         {"README.TXT", std::string(2000, 'r')}};
    if (content == Content::kPastMaxFiles) {
      for (int i = 0; i < 10001; ++i) entries.push_back({"F/" + std::to_string(i), "f"});
    }
    if (content == Content::kInfected || content == Content::kPastMaxFiles) {
      entries.push_back({"PAYLOAD.COM", kTestPayload});
    }
    if (content == Content::kEncrypted) {
      std::filesystem::remove_all(Path("pack"));
      for (const ArchiveEntry& e : entries) dir.Write("pack/" + e.path, e.content);
      std::filesystem::remove(Path("plain." + type));
      std::string command = "cd " + Quoted(Path("pack")) + " && zip -q -e -P secret ../plain." +
                            type + " FILE_ID.DIZ README.TXT >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << "is zip installed?";
    } else {
      Make(type, "plain." + type, entries);
    }
    std::string upload = "--x an upload." + type;
    std::filesystem::rename(Path("plain." + type), Path(upload));
    return upload;
  }
  static std::string MachinePath() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
  }
  TempDir shared;
};

bool ClamAvInstalled() {
  for (const char* program : {"clamscan", "clamdscan", "clamd", "sigtool"}) {
    if (Which(program).empty()) return false;
  }
  return true;
}

// Through the test's own daemon and through clamscan: the test file inside
// a ZIP and at the top level of an ARJ and an LZH is found, named in
// infected.dat and on the output, and ends the batch with status 0 (the
// check is done); so is an encrypted ZIP, which no scanner can look into,
// by the heuristic's finding; a clean upload is checked on. An archive past
// the scanner's limits is not scanned whole: that is no finding but
// unscanned.dat, and the archive is checked on, though the test file is in
// it.
TEST_F(ScanBatchTest, TheTestFileIsFoundThroughTheDaemonAndThroughClamscan) {
  if (!ClamAvInstalled()) GTEST_SKIP() << "clamav, clamav-daemon or clamdscan is not installed";
  const std::string database = MakeDatabase();
  Clamd daemon(shared.path() + "/clamd", database);
  ASSERT_TRUE(daemon.Ready()) << daemon.Log();
  const std::pair<std::string, std::vector<std::string>> scanners[] = {
      {"clamdscan", {"KESTRON_CLAMD_CONFIG=" + daemon.config()}},
      {"clamscan", {"KESTRON_CLAMAV_DATABASE=" + database}},
  };
  struct Upload {
    const char* type;
    Content content;
    std::string finding;  // "" for a clean upload
  };
  const std::string pastLimit = "limit exceeded (Heuristics.Limits.Exceeded.MaxFiles)";
  const Upload uploads[] = {
      {"ZIP", Content::kClean, ""},         {"ZIP", Content::kInfected, kTestFinding},
      {"ARJ", Content::kClean, ""},         {"ARJ", Content::kInfected, kTestFinding},
      {"LZH", Content::kClean, ""},         {"LZH", Content::kInfected, kTestFinding},
      {"ZIP", Content::kEncrypted, "Heuristics.Encrypted.Zip"},
      {"ZIP", Content::kPastMaxFiles, ""}};
  for (const auto& [scanner, environment] : scanners) {
    for (const auto& [type, content, finding] : uploads) {
      SCOPED_TRACE(scanner + " on " + type + ", finding \"" + finding + "\"");
      BatchRun run = Check(type, MakeUpload(type, content), environment, MachinePath());
      EXPECT_EQ(run.status, 0);
      if (!finding.empty()) {
        EXPECT_EQ(run.output, "scan: infected: " + finding + " (" + scanner + ")\n");
        EXPECT_EQ(Node(), Names{"infected.dat"});
        EXPECT_EQ(dir.Read("node/infected.dat"), finding + "\n");
      } else if (content == Content::kPastMaxFiles) {
        EXPECT_EQ(run.output,
                  "scan: " + pastLimit + ": not scanned whole (" + scanner + ")\n");
        EXPECT_EQ(Node(), (Names{"file_id.diz", "unscanned.dat"}));
        EXPECT_EQ(dir.Read("node/unscanned.dat"), pastLimit + "\n");
      } else {
        EXPECT_EQ(run.output, "scan: clean (" + scanner + ")\n");
        EXPECT_EQ(Node(), Names{"file_id.diz"});
      }
    }
  }
}

// A scan that could not be done says so on the output and leaves
// unscanned.dat, its first line the reason; nothing is held for it, and the
// archive (holding the test file) is checked as it would be without a scan.
TEST_F(ScanBatchTest, AScanNotDoneLeavesItsReasonAndTheArchiveIsChecked) {
  if (!ClamAvInstalled()) GTEST_SKIP() << "clamav, clamav-daemon or clamdscan is not installed";
  MakeDatabase();
  dir.Write("broken.hdb", "not a signature\n");
  dir.MakeDir("empty-database");
  dir.Write("silent.conf", "LocalSocket " + Path("nobody-listens.sock") + "\n");
  dir.MakeDir("clamdscan-only");
  std::filesystem::create_symlink(Which("clamdscan"), Path("clamdscan-only/clamdscan"));
  dir.Write("failing/clamscan", "#!/bin/sh\necho \"$0: cannot scan\"\nexit 2\n");
  std::filesystem::permissions(Path("failing/clamscan"), std::filesystem::perms(0755));
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string path;
    std::string firstLine, reason;
  };
  const std::string noSignatures = "no signatures: clamscan loads no signature database";
  const Case cases[] = {
      {"a broken database", {"KESTRON_CLAMAV_DATABASE=" + Path("broken.hdb")}, MachinePath(),
       "scan: scanner error: " + noSignatures + "\n", noSignatures},
      {"no signatures", {"KESTRON_CLAMAV_DATABASE=" + Path("empty-database")}, MachinePath(),
       "scan: scanner error: " + noSignatures + "\n", noSignatures},
      {"a daemon that does not answer, and no clamscan",
       {"KESTRON_CLAMD_CONFIG=" + Path("silent.conf")},
       Path("clamdscan-only") + ":" + ScannerFreePath(),
       "scan: scanner error: clamd does not answer clamdscan, and there is no clamscan\n",
       "scanner error: clamd does not answer clamdscan, and there is no clamscan"},
      {"a scanner that fails otherwise", {"KESTRON_CLAMAV_DATABASE=" + Path("unused")},
       Path("failing") + ":" + ScannerFreePath(),
       "scan: scanner error: clamscan ended with status 2\n",
       "scanner error: clamscan ended with status 2"},
      {"no scanner on PATH", {}, ScannerFreePath(),
       "scan: no virus scanner (clamdscan, clamscan) on PATH: nothing scanned\n",
       "no scanner: no clamdscan or clamscan on PATH"},
      {"a database but no clamscan", {"KESTRON_CLAMAV_DATABASE=" + Path("unused")},
       Path("clamdscan-only") + ":" + ScannerFreePath(),
       "scan: KESTRON_CLAMAV_DATABASE is set but there is no clamscan on PATH: nothing scanned\n",
       "no scanner: no clamscan for KESTRON_CLAMAV_DATABASE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run = Check("ZIP", MakeUpload("ZIP", Content::kInfected), c.environment, c.path);
    EXPECT_EQ(run.output.substr(0, c.firstLine.size()), c.firstLine) << run.output;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Node(), (Names{"file_id.diz", "unscanned.dat"})) << "checked, nothing held";
    EXPECT_EQ(dir.Read("node/unscanned.dat"), c.reason + "\n");
  }
}

// A scan is bounded by KESTRON_SCAN_SECONDS: a scanner that takes longer
// is a scanner error, not scanned, and the batch goes on at once.
TEST_F(ScanBatchTest, AScanThatRunsOutIsAScannerErrorAndTheBatchGoesOn) {
  dir.Write("slow/clamscan", "#!/bin/sh\nexec sleep 60\n");
  std::filesystem::permissions(Path("slow/clamscan"), std::filesystem::perms(0755));
  std::string upload = MakeUpload("ZIP", Content::kClean);
  BatchRun run = Check("ZIP", upload,
                       {"KESTRON_CLAMAV_DATABASE=" + Path("unused"), "KESTRON_SCAN_SECONDS=1"},
                       Path("slow") + ":" + ScannerFreePath());
  EXPECT_EQ(run.output, "scan: scanner error: clamscan gave no result within 1 s\n");
  EXPECT_LT(run.took, std::chrono::seconds(30)) << "not the scanner's 60";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(Node(), (Names{"file_id.diz", "unscanned.dat"}));
  EXPECT_EQ(dir.Read("node/unscanned.dat"),
            "scanner error: clamscan gave no result within 1 s\n");
}

// The scanner never reads the batch's standard input: its own is
// /dev/null.
TEST_F(ScanBatchTest, TheScannerGetsNoStandardInput) {
  dir.Write("stub/clamscan",
            "#!/bin/sh\nreadlink /proc/$$/fd/0 > " + Quoted(Path("scanner-input")) + "\n");
  std::filesystem::permissions(Path("stub/clamscan"), std::filesystem::perms(0755));
  std::string upload = MakeUpload("ZIP", Content::kClean);
  BatchRun run = Check("ZIP", upload, {"KESTRON_CLAMAV_DATABASE=" + Path("unused")},
                       Path("stub") + ":" + ScannerFreePath(), Path(upload));
  EXPECT_EQ(run.output, "scan: clean (clamscan)\n");
  EXPECT_EQ(dir.Read("scanner-input"), "/dev/null\n");
}

// KESTRON_SCAN_SECONDS is read as decimal seconds: one with a leading 0
// ("08" would stop the shell's arithmetic, "010" read as octal) or 0 gets
// the default, one over 540 is taken as 540; either is said on the output,
// and the scan runs with that bound. A stand-in timeout records the bound
// it is given before it runs the real one.
TEST_F(ScanBatchTest, TheScanBoundIsDecimalSecondsAndAtMost540) {
  const std::string timeout = Which("timeout");
  ASSERT_FALSE(timeout.empty());
  dir.Write("stub/clamscan", "#!/bin/sh\nexit 0\n");
  dir.Write("stub/timeout", "#!/bin/sh\necho \"$*\" >> " + Quoted(Path("timeout-given")) +
                                "\nexec " + Quoted(timeout) + " \"$@\"\n");
  for (const char* stub : {"stub/clamscan", "stub/timeout"}) {
    std::filesystem::permissions(Path(stub), std::filesystem::perms(0755));
  }
  const std::string notANumber =
      "scan: KESTRON_SCAN_SECONDS is no number of seconds from 1 to 99999: 300 s\n";
  const std::string overTheMost =
      "scan: KESTRON_SCAN_SECONDS is over 540, the most the checker's 10 minutes leave: 540 s\n";
  struct Case {
    const char* seconds;
    std::string said;
    int bound;
  };
  const Case cases[] = {
      {"08", notANumber, 300}, {"010", notANumber, 300}, {"0", notANumber, 300},
      {"540", "", 540},        {"541", overTheMost, 540}, {"99999", overTheMost, 540},
  };
  std::string upload = MakeUpload("ZIP", Content::kClean);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("KESTRON_SCAN_SECONDS=") + c.seconds);
    std::filesystem::remove(Path("timeout-given"));
    BatchRun run = Check("ZIP", upload,
                         {"KESTRON_CLAMAV_DATABASE=" + Path("unused"),
                          std::string("KESTRON_SCAN_SECONDS=") + c.seconds},
                         Path("stub") + ":" + ScannerFreePath());
    EXPECT_EQ(run.output, c.said + "scan: clean (clamscan)\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Node(), Names{"file_id.diz"});
    // "--foreground -k 5 BOUND clamscan ...": the bound, less a second when
    // the clock ticked on before the scan began.
    std::istringstream given(dir.Read("timeout-given"));
    std::string word, before;
    while (given >> word && word != "clamscan") before = word;
    EXPECT_EQ(word, "clamscan") << dir.Read("timeout-given");
    int bound = std::atoi(before.c_str());
    EXPECT_TRUE(bound == c.bound || bound == c.bound - 1) << before;
  }
}

}  // namespace
}  // namespace kestron

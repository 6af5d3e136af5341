// The example check batches for Linux on real archives: each tests the
// archive, leaves corrupt.dat for a damaged one, and takes out FILE_ID.DIZ
// whatever its letter case, and nothing else; before that it scans the
// upload with ClamAV when a scanner is there (scan.sh), leaving
// infected.dat, named by the finding, for an infected or encrypted one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "archive_writer.h"
#include "temp_dir.h"
#include "test_signature.h"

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

  // Runs the example batch of `type` as the checker does, on `upload` as
  // a path relative to the test's folder, its current directory (a name that
  // begins with "-" then begins the parameter), with the "NAME=value"
  // settings of `environment`, PATH `path` after
  // kestron-extract's directory (default: a PATH without any scanner),
  // standard input from `input`.
  BatchRun Check(const std::string& type, const std::string& upload,
                 const std::vector<std::string>& environment = {},
                 const std::string& path = "", const std::string& input = "/dev/null") {
    std::filesystem::remove_all(Path("node"));
    dir.MakeDir("node");
    std::string settings = "PATH=" + Quoted(ExtractDir() + ":" +
                                            (path.empty() ? ScannerFreePath() : path));
    for (const std::string& setting : environment) {
      size_t equals = setting.find('=');
      settings += " " + setting.substr(0, equals + 1) + Quoted(setting.substr(equals + 1));
    }
    std::string command = "cd " + Quoted(dir.path()) + " && " + settings + " sh " +
                          Quoted(KESTRON_EXAMPLES_DIR "/batches/linux/" + type + ".bat") +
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
  std::string ScannerFreePath() {
    const std::string bin = Path("bin");
    if (std::filesystem::exists(bin)) return bin;
    dir.MakeDir("bin");
    for (const char* from : {"/usr/local/bin", "/usr/bin", "/bin"}) {
      std::error_code error;
      for (const auto& e : std::filesystem::directory_iterator(from, error)) {
        std::string name = e.path().filename().string();
        if (name.rfind("clam", 0) == 0) continue;
        std::filesystem::create_symlink(e.path(), bin + "/" + name, error);
      }
    }
    return bin;
  }
  std::vector<std::string> Node() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path("node"))) {
      names.push_back(e.path().filename().string());
    }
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
};

using Names = std::vector<std::string>;

// Without a scanner on PATH each type is checked as it is and says that
// nothing was scanned.
TEST_F(CheckBatchTest, EachTypeTakesItsDescriptionAndFlagsDamage) {
  const std::string data(3000, 'r');
  for (const char* type : {"ZIP", "LZH", "RAR", "ARJ"}) {
    SCOPED_TRACE(type);
    std::string t = type;
    Make(t, "upper." + t, {{"README.TXT", data}, {"FILE_ID.DIZ", "Upper case\r\n"}});
    EXPECT_EQ(Check(t, "upper." + t).output,
              "scan: no virus scanner (clamdscan, clamscan) on PATH: nothing scanned\n");
    EXPECT_EQ(Node(), Names{"file_id.diz"});
    EXPECT_EQ(dir.Read("node/file_id.diz"), "Upper case\r\n");

    Make(t, "lower." + t, {{"file_id.diz", "Lower case\r\n"}, {"README.TXT", data}});
    Check(t, "lower." + t);
    EXPECT_EQ(Node(), Names{"file_id.diz"});
    EXPECT_EQ(dir.Read("node/file_id.diz"), "Lower case\r\n");

    Make(t, "none." + t, {{"README.TXT", data}});
    Check(t, "none." + t);
    EXPECT_EQ(Node(), Names{});

    std::string whole = dir.Read("upper." + t);
    dir.Write("cut." + t, whole.substr(0, whole.size() / 2));
    Check(t, "cut." + t);
    EXPECT_EQ(Node(), Names{"corrupt.dat"});
  }
}

TEST_F(CheckBatchTest, ALinkedDescriptionIsNeverTaken) {
  dir.Write("private", "secret\r\n");
  WriteArchive(Path("link.zip"), {{"FILE_ID.DIZ", "", Path("private")}, {"A", "a"}});
  Check("ZIP", "link.zip");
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
    EXPECT_EQ(Node(), Names{"file_id.diz"});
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
  enum class Content { kClean, kInfected, kEncrypted };
  // An archive of `type` holding a description, a readme and, when
  // kInfected, the test file at its top level, as "--x an upload.<type>":
  // a name that begins with "--" and holds a blank. Returns that name.
  // kEncrypted: a ZIP of the clean entries, encrypted by Debian's zip.
  std::string MakeUpload(const std::string& type, Content content) {
    std::vector<ArchiveEntry> entries = {{"FILE_ID.DIZ", "Described\r\n"},
                                         {"README.TXT", std::string(2000, 'r')}};
    if (content == Content::kInfected) entries.push_back({"PAYLOAD.COM", kTestPayload});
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
// infected.dat and on the output, and ends the batch; so is an encrypted
// ZIP, which no scanner can look into, by the heuristic's finding; a clean
// upload is checked on.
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
  const Upload uploads[] = {
      {"ZIP", Content::kClean, ""},         {"ZIP", Content::kInfected, kTestFinding},
      {"ARJ", Content::kClean, ""},         {"ARJ", Content::kInfected, kTestFinding},
      {"LZH", Content::kClean, ""},         {"LZH", Content::kInfected, kTestFinding},
      {"ZIP", Content::kEncrypted, "Heuristics.Encrypted.Zip"}};
  for (const auto& [scanner, environment] : scanners) {
    for (const auto& [type, content, finding] : uploads) {
      SCOPED_TRACE(scanner + " on " + type + ", finding \"" + finding + "\"");
      BatchRun run = Check(type, MakeUpload(type, content), environment, MachinePath());
      if (!finding.empty()) {
        EXPECT_EQ(run.output, "scan: infected: " + finding + " (" + scanner + ")\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Node(), Names{"infected.dat"});
        EXPECT_EQ(dir.Read("node/infected.dat"), finding + "\n");
      } else {
        EXPECT_EQ(run.output, "scan: clean (" + scanner + ")\n");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(Node(), Names{"file_id.diz"});
      }
    }
  }
}

// A scanner that can give no answer says so on the output, holds nothing,
// and the archive is checked as it would be without one.
TEST_F(ScanBatchTest, AScannerErrorIsReportedAndHoldsNothing) {
  if (!ClamAvInstalled()) GTEST_SKIP() << "clamav, clamav-daemon or clamdscan is not installed";
  MakeDatabase();
  dir.Write("broken.hdb", "not a signature\n");
  dir.Write("silent.conf", "LocalSocket " + Path("nobody-listens.sock") + "\n");
  dir.MakeDir("clamdscan-only");
  std::filesystem::create_symlink(Which("clamdscan"), Path("clamdscan-only/clamdscan"));
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string path;
    std::string firstLine;
  };
  const Case cases[] = {
      {"a broken database", {"KESTRON_CLAMAV_DATABASE=" + Path("broken.hdb")}, MachinePath(),
       "scan: scanner error: clamscan ended with status 2\n"},
      {"a daemon that does not answer, and no clamscan",
       {"KESTRON_CLAMD_CONFIG=" + Path("silent.conf")},
       Path("clamdscan-only") + ":" + ScannerFreePath(),
       "scan: scanner error: clamd does not answer clamdscan, and there is no clamscan\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run = Check("ZIP", MakeUpload("ZIP", Content::kInfected), c.environment, c.path);
    EXPECT_EQ(run.output.substr(0, c.firstLine.size()), c.firstLine) << run.output;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Node(), Names{"file_id.diz"}) << "checked, nothing held";
  }
}

// A scan is bounded by KESTRON_SCAN_SECONDS: a scanner that takes longer
// is a scanner error, and the batch goes on at once.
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
  EXPECT_EQ(Node(), Names{"file_id.diz"});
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

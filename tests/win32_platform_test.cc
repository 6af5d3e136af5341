/*
 * Runs the Windows platform layer against real files, batches and volumes. The shared contract
 * suite is instantiated for it first; the fixture's tests then cover what is particular to
 * Windows. Most write a small batch into a scratch directory, pass it to RunCheckBatch and judge
 * the run by the returned end, status and output, and by marker files the batch did or did not
 * leave. The move tests call RenameFile across two volumes, and skip themselves when the machine
 * or the environment offers no second one.
 */
#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "temp_dir.h"
#include "platform_contract.h"

namespace kestron {
namespace {

INSTANTIATE_TEST_SUITE_P(Win32, PlatformContractTest,
                         ::testing::Values(ScratchOf<TempDirScratch<Win32Platform>>(
                             "Win32Platform")));

class Win32PlatformTest : public ::testing::Test {
 protected:
  // An empty name gives the scratch directory with a trailing backslash, the form these tests pass
  // as the node directory, since a batch appends file names straight to it.
  std::string Name(const std::string& relative) const {
    return dir.path() + "\\" + relative;
  }
  TempDir dir;
  Win32Platform platform;
};

TEST_F(Win32PlatformTest, APathWithADotComponentIsAccepted) {
  // The test creates neither "up" nor GAME.ZIP, so acceptance here cannot rest on their being
  // present.
  EXPECT_TRUE(platform.AcceptsPath(Name("up\\..\\GAME.ZIP")));
}

TEST_F(Win32PlatformTest, CheckBatchRunsThroughTheInterpreterWithWholePaths) {
  dir.MakeDir("node dir");
  // The redirection stands before echo so that no blank ends up after the last bracket. "%~2"
  // drops the argument's quotes, and its trailing backslash makes "%~2args.txt" a file inside
  // "node dir"; the blank in that name shows that arguments arrive unsplit.
  dir.Write("CHK.bat", "@echo off\r\n>\"%~2args.txt\" echo [%~1] [%~2]\r\nexit /b 3\r\n");
  BatchResult r = platform.RunCheckBatch(Name("CHK.bat"), Name("GAME.ZIP"),
                                         Name("node dir\\"), 60000);
  EXPECT_EQ(r.end, BatchResult::End::kExited);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(dir.Read("node dir/args.txt"),
            "[" + Name("GAME.ZIP") + "] [" + Name("node dir\\") + "]\r\n");
}

TEST_F(Win32PlatformTest, UploadNameThatCouldRunCommandsRunsNothing) {
  dir.Write("CHK.bat", "@echo off\r\necho ran> \"%~dp0ran.txt\"\r\n");
  // Unquoted, the & would end one command and start "echo x>...\pwned.txt". Two markers tell the
  // failures apart: ran.txt means the batch itself ran, pwned.txt that part of the name did.
  std::string upload = Name("A&echo x>" + dir.path() + "\\pwned.txt&B.ZIP");
  BatchResult r = platform.RunCheckBatch(Name("CHK.bat"), upload, Name(""), 60000);
  EXPECT_EQ(r.end, BatchResult::End::kNotStarted);
  EXPECT_NE(r.reason.find("would act on"), std::string::npos) << r.reason;
  EXPECT_FALSE(dir.Exists("ran.txt"));
  EXPECT_FALSE(dir.Exists("pwned.txt"));
}

// The board's interpreter takes a command line "<batch> <upload> <node
// dir>" of 255 characters at most; a longer one is not run.
TEST_F(Win32PlatformTest, CommandLineOverTheBoundRunsNothing) {
  dir.Write("CHK.bat", "@echo off\r\necho ran> \"%~dp0ran.txt\"\r\nexit /b 5\r\n");
  std::string batch = Name("CHK.bat"), nodeDir = Name("");
  for (size_t line : {255u, 256u}) {
    std::string upload =
        nodeDir + std::string(line - batch.size() - 2 * nodeDir.size() - 2, 'U');
    ASSERT_EQ((batch + " " + upload + " " + nodeDir).size(), line);
    BatchResult r = platform.RunCheckBatch(batch, upload, nodeDir, 60000);
    EXPECT_EQ(r.end, line == 255 ? BatchResult::End::kExited
                                 : BatchResult::End::kNotStarted)
        << line << " characters";
    EXPECT_EQ(r.status, line == 255 ? 5 : -1) << line << " characters";
    EXPECT_EQ(dir.Exists("ran.txt"), line == 255) << line << " characters";
    // Without this the marker left by the 255 run would still be there when the 256 run is checked
    // for having run nothing.
    std::remove((dir.path() + "\\ran.txt").c_str());
  }
}

// Standard output and error come as one stream, its first 4 KiB kept; a
// batch that writes more is never held up by a full pipe.
TEST_F(Win32PlatformTest, CheckBatchOutputIsReadWhileItRuns) {
  // The loop prints 10893 bytes, well over the 4 KiB kept, so both the cut and the continued
  // reading are exercised.
  dir.Write("OUT.bat",
            "@echo off\r\necho one\r\necho two 1>&2\r\n"
            "for /L %%i in (1,1,2000) do echo %%i\r\n");
  BatchResult r = platform.RunCheckBatch(Name("OUT.bat"), Name("X.ZIP"), Name(""), 60000);
  EXPECT_EQ(r.end, BatchResult::End::kExited);
  // The blank after "two" is the one before "1>&2", which echo prints too: 5 bytes for the first
  // line and 6 for the second make 11.
  EXPECT_EQ(r.output.substr(0, 11), "one\r\ntwo \r\n");
  EXPECT_EQ(r.output.size(), kBatchOutputBytes);
  EXPECT_TRUE(r.outputCut);
}

TEST_F(Win32PlatformTest, CheckBatchThatHangsIsEnded) {
  dir.Write("HANG.bat", "@echo off\r\n:again\r\ngoto again\r\n");
  auto start = std::chrono::steady_clock::now();
  // The batch loops for good, so only the limit given as the last argument can end it. The 20
  // seconds below are deliberately loose, to allow for a slow machine.
  EXPECT_EQ(platform.RunCheckBatch(Name("HANG.bat"), Name("X.ZIP"), Name(""), 1000).end,
            BatchResult::End::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(Win32PlatformTest, WithoutComspecTheInterpreterIsFoundOnPath) {
  // The variable belongs to the whole process, so it is saved here and put back before the results
  // are checked; later tests start batches too. A null value removes it, which also restores the
  // case where it was not set.
  std::optional<std::string> comspec = platform.ReadEnvironment("COMSPEC");
  dir.Write("CHK.bat", "@echo off\r\nexit /b 5\r\n");
  SetEnvironmentVariableA("COMSPEC", nullptr);
  int withoutComspec =
      platform.RunCheckBatch(Name("CHK.bat"), Name("X"), Name(""), 60000).status;
  SetEnvironmentVariableA("COMSPEC", (dir.path() + "\\nothere.exe").c_str());
  int withMissingComspec =
      platform.RunCheckBatch(Name("CHK.bat"), Name("X"), Name(""), 60000).status;
  SetEnvironmentVariableA("COMSPEC", comspec ? comspec->c_str() : nullptr);
  EXPECT_EQ(withoutComspec, 5);
  EXPECT_EQ(withMissingComspec, 5);
}

// A directory on another volume than the scratch directory's, removed with
// all it holds at the end. Under Wine, Z:\dev\shm is a Unix file system of
// its own.
class OtherVolume {
 public:
  // path_ stays empty unless the directory was newly created and proved to be on another volume,
  // so the destructor removes only what this object made. The process number keeps simultaneous
  // runs apart.
  explicit OtherVolume(const std::string& near) {
    std::string candidate =
        "Z:\\dev\\shm\\kestron-area-" + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(candidate.c_str(), nullptr)) return;
    path_ = candidate;
    // A rename that cannot copy tells whether it is another volume.
    std::string probe = near + "\\volume-probe";
    // The temporary stream closes at the end of this statement, so the probe is not held open when
    // it is moved.
    std::ofstream(probe) << "p";
    // Flags of 0 leave out MOVEFILE_COPY_ALLOWED, so a move between volumes fails with
    // ERROR_NOT_SAME_DEVICE. If the move succeeds, the probe now lies in the new directory and has
    // to go first, as RemoveDirectoryA takes only an empty one.
    if (MoveFileExA(probe.c_str(), (path_ + "\\probe").c_str(), 0) ||
        GetLastError() != ERROR_NOT_SAME_DEVICE) {
      DeleteFileA((path_ + "\\probe").c_str());
      RemoveDirectoryA(path_.c_str());
      path_.clear();
    }
    DeleteFileA(probe.c_str());
  }
  ~OtherVolume() {
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing
    // out of a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Empty when there is no other volume.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as empty.
std::string WholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Win32PlatformTest, MoveToAnotherVolumeCopiesWholeThenDeletes) {
  OtherVolume other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << "no other volume at Z:\\dev\\shm";
  std::string content(300000, 'q');
  // One differing byte inside the run of q's makes a copy of the right length but with shifted
  // content fail the comparison.
  content[123456] = 'r';
  dir.Write("big", content);
  EXPECT_TRUE(platform.RenameFile(Name("big"), other.path() + "\\GAME.ZIP"));
  EXPECT_FALSE(dir.Exists("big"));
  EXPECT_EQ(WholeFile(other.path() + "\\GAME.ZIP"), content);
  dir.Write("again", "x");
  // The target differs from the existing GAME.ZIP only in case, which counts as the same name: the
  // move must be refused, with both files left as they were.
  EXPECT_FALSE(platform.RenameFile(Name("again"), other.path() + "\\game.zip"));
  EXPECT_EQ(dir.Read("again"), "x");
  EXPECT_EQ(WholeFile(other.path() + "\\GAME.ZIP"), content);
  EXPECT_EQ(platform.ListDirectory(other.path()),
            std::vector<std::string>{"GAME.ZIP"}) << "no temporary file left";
}

// A move to another volume whose disk fills up part-way. Run by
// win32_full_disk_test.sh, which puts the upload on one file system and
// the file area on another, where a file can grow to a quarter of it only.
TEST_F(Win32PlatformTest, MoveToAFullDiskLeavesTheUploadWholeAndNoCopy) {
  std::optional<std::string> upload =
      platform.ReadEnvironment("KESTRON_FULL_DISK_UPLOAD");
  std::optional<std::string> area =
      platform.ReadEnvironment("KESTRON_FULL_DISK_AREA");
  if (!upload || !area) GTEST_SKIP() << "run by win32_full_disk_test.sh";
  std::optional<FileStatus> before = platform.StatFile(*upload);
  // Stops the test here if the upload is missing, before the optional is dereferenced below.
  ASSERT_TRUE(before);
  EXPECT_FALSE(platform.RenameFile(*upload, *area + "\\GAME.ZIP"));
  std::optional<FileStatus> after = platform.StatFile(*upload);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size, before->size);
  // The area has to be empty when the test starts, since whatever is listed here counts as a
  // leftover.
  EXPECT_EQ(platform.ListDirectory(*area), std::vector<std::string>{})
      << "no partial copy left in the file area";
}

}  // namespace
}  // namespace kestron

#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/platform_contract.h"
#include "platform/tool_host.h"
#include "support/temp_dir.h"
#include "support/windows_path.h"

namespace kestron {

// The lookups by name in the tests' names.
void PrintTo(Win32Platform::Lookup lookup, std::ostream* out) {
  *out << (lookup == Win32Platform::Lookup::kSystem ? "NtCalls" : "WithoutNtCalls");
}

namespace {

// The platform as on the Windows 95 family: none of the NT family's calls.
class Win32PlatformWithoutNtCalls : public Win32Platform {
 public:
  Win32PlatformWithoutNtCalls() : Win32Platform(1, Lookup::kNothing) {}
};

INSTANTIATE_TEST_SUITE_P(
    Win32, PlatformContractTest,
    ::testing::Values(
        ScratchOf<TempDirScratch<Win32Platform>>("Win32Platform"),
        ScratchOf<TempDirScratch<Win32PlatformWithoutNtCalls>>(
            "Win32PlatformWithoutNtCalls")));

// The tools' host of Windows over a temporary directory; its programs are
// cmd.exe and the tests' helper.
class Win32ToolScratch : public TempDirToolScratch<Win32Platform> {
 public:
  std::string MakeProgram(const std::string& relative) override {
    dir_.Write(relative + ".exe", "MZ");
    return relative.substr(relative.rfind('/') + 1);
  }
  Command Speaker(const std::string& text, int status) override {
    const char* comspec = std::getenv("COMSPEC");
    return {comspec ? comspec : "C:\\windows\\system32\\cmd.exe",
            {"/c", "echo " + text + "& exit " + std::to_string(status)}};
  }
  Command Sleeper() override { return {WindowsPath(KESTRON_TEST_HELPER), {"wait", "60000"}}; }
};

INSTANTIATE_TEST_SUITE_P(Win32, ToolHostContractTest,
                         ::testing::Values(ToolScratchOf<Win32ToolScratch>(
                             "Win32ToolHost")));

// What an archive extracts into the doctor's private directory may have
// names that the system's ANSI code page cannot spell (the narrow listing
// gives '?' for such a character); the tree still goes, with a read-only
// file in it.
TEST(Win32ToolHostTest, RemoveTreeTakesNamesTheCodePageCannotSpell) {
  if (GetVersion() & 0x80000000u) GTEST_SKIP() << "no Unicode names on the 95 family";
  TempDir dir;
  std::unique_ptr<ToolHost> host = CreateToolHost();
  std::optional<std::string> tree = host->MakePrivateDirectory(dir.path(), "kestron-try");
  ASSERT_TRUE(tree);
  std::wstring wide(tree->begin(), tree->end());
  ASSERT_TRUE(CreateDirectoryW((wide + L"\\\u4e2d\u6587").c_str(), nullptr));
  for (const std::wstring& leaf : {std::wstring(L"\\\u4e2d\u6587\\file.txt"),
                                   std::wstring(L"\\\u03a9\u4e2d.diz")}) {
    HANDLE file = CreateFileW((wide + leaf).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  EXPECT_TRUE(host->RemoveTree(*tree));
  EXPECT_EQ(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A program that writes without end keeps its reader busy: the bound on
// its time holds all the same, and its output is kept to the bound.
TEST(Win32ToolHostTest, RunBoundedEndsAProgramThatNeverStopsWriting) {
  std::unique_ptr<ToolHost> host = CreateToolHost();
  BoundedRun run = host->RunBounded(WindowsPath(KESTRON_TEST_HELPER), {"chatter"}, 1);
  EXPECT_FALSE(run.status);
  // However much it wrote in its second, no more than the bound is kept.
  EXPECT_LE(run.output.size(), kBoundedOutputBytes);
  EXPECT_EQ(run.output, std::string(run.output.size(), 'x'));
}

// Whether the system says it is of the NT family, as the platform asks.
bool NtFamily() { return (GetVersion() & 0x80000000u) == 0; }

// Each case runs with the NT family's calls looked up, and with every
// lookup failing, as on the Windows 95 family.
class Win32PlatformTest
    : public ::testing::TestWithParam<Win32Platform::Lookup> {
 protected:
  std::string Name(const std::string& relative) const {
    return dir.path() + "\\" + relative;
  }
  bool WithNtCalls() const { return GetParam() == Win32Platform::Lookup::kSystem; }
  TempDir dir;
  Win32Platform platform{1, GetParam()};
};

TEST_P(Win32PlatformTest, APathWithADotComponentIsAccepted) {
  EXPECT_TRUE(platform.AcceptsPath(Name("up\\..\\GAME.ZIP")));
}

TEST_P(Win32PlatformTest, NamesAreShownAsTheBoardWritesThem) {
  EXPECT_EQ(platform.DisplayName(Name("held\\EVIL.ZIP")), Name("held\\EVIL.ZIP"));
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, Win32PlatformTest,
    ::testing::Values(Win32Platform::Lookup::kSystem,
                      Win32Platform::Lookup::kNothing),
    [](const ::testing::TestParamInfo<Win32Platform::Lookup>& info) {
      return ::testing::PrintToString(info.param);
    });

TEST(Win32VersionTest, TheSystemIsTheWindowsThatWineWasSetTo) {
  const char* asked = std::getenv("KESTRON_WINE_VERSION");
  if (!asked) GTEST_SKIP() << "run by scripts/test-windows";
  DWORD version = GetVersion();
  std::string majorMinor = std::to_string(version & 0xFF) + "." +
                            std::to_string((version >> 8) & 0xFF);
  std::string wanted = asked;
  if (wanted == "win98") {
    EXPECT_FALSE(NtFamily());
    EXPECT_EQ(majorMinor, "4.10");
  } else if (wanted == "winxp") {
    EXPECT_TRUE(NtFamily());
    EXPECT_EQ(majorMinor, "5.1");
  } else {
    EXPECT_TRUE(NtFamily()) << "Wine's own version is of the NT family";
  }
}

TEST_P(Win32PlatformTest, CheckBatchRunsThroughTheInterpreterWithWholePaths) {
  dir.MakeDir("node dir");
  dir.Write("CHK.bat", "@echo off\r\n>\"%~2args.txt\" echo [%~1] [%~2]\r\n"
                       ">\"%~2env.txt\" echo [%KESTRON_BATCH_SEES%]\r\nexit /b 3\r\n");
  ASSERT_TRUE(platform.SetEnvironment("KESTRON_BATCH_SEES", "set before"));
  BatchResult r = platform.RunCheckBatch(Name("CHK.bat"), Name("GAME.ZIP"),
                                         Name("node dir\\"), 60000);
  EXPECT_EQ(r.end, BatchResult::End::kExited);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(dir.Read("node dir/args.txt"),
            "[" + Name("GAME.ZIP") + "] [" + Name("node dir\\") + "]\r\n");
  EXPECT_EQ(dir.Read("node dir/env.txt"), "[set before]\r\n") << "the environment set";
}

TEST_P(Win32PlatformTest, UploadNameThatCouldRunCommandsRunsNothing) {
  dir.Write("CHK.bat", "@echo off\r\necho ran> \"%~dp0ran.txt\"\r\n");
  std::string upload = Name("A&echo x>" + dir.path() + "\\pwned.txt&B.ZIP");
  BatchResult r = platform.RunCheckBatch(Name("CHK.bat"), upload, Name(""), 60000);
  EXPECT_EQ(r.end, BatchResult::End::kNotStarted);
  EXPECT_NE(r.reason.find("would act on"), std::string::npos) << r.reason;
  EXPECT_TRUE(r.refused) << "the upload's own path kept it from running";
  EXPECT_FALSE(dir.Exists("ran.txt"));
  EXPECT_FALSE(dir.Exists("pwned.txt"));
}

// The board's interpreter takes a command line "<batch> <upload> <node
// dir>" of 255 characters at most, as the platform tells; a longer one is
// not run.
TEST_P(Win32PlatformTest, CommandLineOverTheBoundRunsNothing) {
  dir.Write("CHK.bat", "@echo off\r\necho ran> \"%~dp0ran.txt\"\r\nexit /b 5\r\n");
  std::string batch = Name("CHK.bat"), nodeDir = Name("");
  EXPECT_EQ(platform.CheckBatchLineLimit(), 255u);
  for (size_t line : {255u, 256u}) {
    std::string upload =
        nodeDir + std::string(line - batch.size() - 2 * nodeDir.size() - 2, 'U');
    ASSERT_EQ((batch + " " + upload + " " + nodeDir).size(), line);
    BatchResult r = platform.RunCheckBatch(batch, upload, nodeDir, 60000);
    EXPECT_EQ(r.end, line == 255 ? BatchResult::End::kExited
                                 : BatchResult::End::kNotStarted)
        << line << " characters";
    EXPECT_EQ(r.status, line == 255 ? 5 : -1) << line << " characters";
    EXPECT_EQ(r.refused, line != 255) << line << " characters";
    EXPECT_EQ(dir.Exists("ran.txt"), line == 255) << line << " characters";
    std::remove((dir.path() + "\\ran.txt").c_str());
  }
}

// Standard output and error come as one stream, its first 4 KiB kept; a
// batch that writes more is never held up by a full pipe.
TEST_P(Win32PlatformTest, CheckBatchOutputIsReadWhileItRuns) {
  dir.Write("OUT.bat",
            "@echo off\r\necho one\r\necho two 1>&2\r\n"
            "for /L %%i in (1,1,2000) do echo %%i\r\n");
  BatchResult r = platform.RunCheckBatch(Name("OUT.bat"), Name("X.ZIP"), Name(""), 60000);
  EXPECT_EQ(r.end, BatchResult::End::kExited);
  EXPECT_EQ(r.output.substr(0, 11), "one\r\ntwo \r\n");
  EXPECT_EQ(r.output.size(), kBatchOutputBytes);
  EXPECT_TRUE(r.outputCut);
}

// Whether `file` can be opened for nobody else within `seconds`.
bool FreedWithin(const std::string& file, int seconds) {
  for (int tries = 0; tries < seconds * 10; ++tries) {
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      return true;
    }
    Sleep(100);
  }
  return false;
}

// A batch that starts a process which holds a file, and then never ends or
// ends by itself. With job objects the time limit or the batch's end ends
// that process too; without (the Windows 95 family) the time limit ends
// the interpreter alone, and what a batch leaves running runs on.
TEST_P(Win32PlatformTest, WhatABatchStartsEndsWithIt) {
  struct Case {
    const char* end;
    int limit;
    BatchResult::End ended;
  } cases[] = {
      {":again\r\ngoto again\r\n", 3000, BatchResult::End::kTimedOut},
      {"exit 0\r\n", 60000, BatchResult::End::kExited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    dir.Write("HANG.bat",
              "@echo off\r\n"
              "start \"\" /b \"" + WindowsPath(KESTRON_TEST_HELPER) +
                  "\" hold \"%~2held\" \"%~2pid.txt\"\r\n"
                  ":wait\r\nif not exist \"%~2pid.txt\" goto wait\r\n" + c.end);
    // A batch that a loaded machine kept from noting its process within the
    // limit is run again with twice the limit.
    for (int limit = c.limit; limit <= 16 * c.limit && !dir.Exists("pid.txt");
         limit *= 2) {
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(platform.RunCheckBatch(Name("HANG.bat"), Name("X.ZIP"), Name(""), limit).end,
                c.ended);
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::milliseconds(limit) + std::chrono::seconds(20));
    }
    ASSERT_TRUE(dir.Exists("pid.txt")) << "the batch started its process";
    DWORD pid = static_cast<DWORD>(std::stoul(dir.Read("pid.txt")));
    if (WithNtCalls()) {
      EXPECT_TRUE(FreedWithin(Name("held"), 10)) << "the process it started ended too";
    } else {
      EXPECT_FALSE(FreedWithin(Name("held"), 1)) << "the process it started runs on";
    }
    if (HANDLE left = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
      TerminateProcess(left, 1);
      WaitForSingleObject(left, 10000);
      CloseHandle(left);
    }
    ASSERT_EQ(std::remove((dir.path() + "\\pid.txt").c_str()), 0) << "for the next case";
  }
}

// Without a usable COMSPEC the interpreter is looked for in the current
// directory and along PATH: cmd.exe on the NT family, command.com on the
// Windows 95 family (here the project's stand-in, put first on PATH).
TEST_P(Win32PlatformTest, WithoutComspecTheInterpreterIsFoundOnPath) {
  std::optional<std::string> comspec = platform.ReadEnvironment("COMSPEC");
  std::optional<std::string> path = platform.ReadEnvironment("PATH");
  dir.MakeDir("bin");
  dir.MakeDir("my work");
  ASSERT_TRUE(CopyFileA(WindowsPath(KESTRON_TEST_HELPER).c_str(), Name("bin\\COMMAND.COM").c_str(), TRUE));
  SetEnvironmentVariableA("PATH", (Name("bin") + ";" + path.value_or("")).c_str());
  dir.Write("my work/CHK.bat", "@echo off\r\nexit /b 5\r\n");
  std::string batch = Name("my work\\CHK.bat");
  SetEnvironmentVariableA("COMSPEC", nullptr);
  int withoutComspec = platform.RunCheckBatch(batch, Name("X"), Name(""), 60000).status;
  SetEnvironmentVariableA("COMSPEC", (dir.path() + "\\nothere.exe").c_str());
  int withMissingComspec =
      platform.RunCheckBatch(batch, Name("X"), Name(""), 60000).status;
  SetEnvironmentVariableA("COMSPEC", comspec ? comspec->c_str() : nullptr);
  SetEnvironmentVariableA("PATH", path ? path->c_str() : nullptr);
  EXPECT_EQ(withoutComspec, 5);
  EXPECT_EQ(withMissingComspec, 5);
  std::string once = "/c \"" + batch + "\" " + Name("X") + " " + Name("") + "\r\n";
  EXPECT_EQ(dir.Read("bin/COMMAND.LOG"), NtFamily() ? "" : once + once)
      << "command.com gets the command as it stands";
}

// FILE_SHARE_DELETE is asked only where the system takes it (the NT
// family): elsewhere an open file cannot be deleted.
TEST_P(Win32PlatformTest, OpenFilesCanBeDeletedOnlyOnTheNtFamily) {
  dir.Write("held", "abc");
  std::unique_ptr<File> file = platform.OpenFile(Name("held"), OpenMode::kRead);
  ASSERT_TRUE(file);
  EXPECT_EQ(platform.RemoveFile(Name("held")), NtFamily());
  char buffer[4];
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 3);
}

// Positions and lengths beyond 4 GiB keep their high part, through the
// 64-bit calls and through the Windows 95 family's pairs of halves alike.
TEST_P(Win32PlatformTest, OffsetsBeyond4GiBKeepTheirHighPart) {
  constexpr int64_t k5GiB = int64_t{5} << 30;
  std::unique_ptr<File> file = platform.OpenFile(Name("sparse"), OpenMode::kWrite);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Seek(k5GiB));
  ASSERT_TRUE(file->Write("x", 1));
  EXPECT_EQ(file->Length(), k5GiB + 1);
  ASSERT_TRUE(file->Truncate((int64_t{4} << 30) + 3));
  EXPECT_EQ(file->Length(), (int64_t{4} << 30) + 3);
  file->Close();
  std::unique_ptr<File> append = platform.OpenFile(Name("sparse"), OpenMode::kAppend);
  ASSERT_TRUE(append);
  ASSERT_TRUE(append->Write("yz", 2));
  EXPECT_EQ(append->Length(), (int64_t{4} << 30) + 5);
  ASSERT_TRUE(append->Seek((int64_t{4} << 30) + 3));
  char buffer[4] = {};
  EXPECT_EQ(append->Read(buffer, sizeof buffer), 2);
  EXPECT_EQ(std::string(buffer, 2), "yz");
}

// A directory on another volume than the scratch directory's, removed with
// all it holds at the end. Under Wine, /dev/shm is a Unix file system of
// its own: through a drive of its own (S:, which scripts/wine-session
// makes) where there is one, as on Windows, else through Z:.
class OtherVolume {
 public:
  explicit OtherVolume(const std::string& scratch) {
    std::string name = "kestron-area-" + std::to_string(GetCurrentProcessId());
    for (const std::string& candidate :
         std::vector<std::string>{"S:\\" + name, "Z:\\dev\\shm\\" + name}) {
      if (path_.empty() && Probe(scratch, candidate)) path_ = candidate;
    }
  }
  ~OtherVolume() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // Empty when there is no other volume.
  const std::string& path() const { return path_; }

 private:
  // Whether the directory `candidate` can be made, on another volume than
  // the directory `scratch`: a rename that cannot copy tells.
  static bool Probe(const std::string& scratch, const std::string& candidate) {
    if (!CreateDirectoryA(candidate.c_str(), nullptr)) return false;
    std::string probe = scratch + "\\volume-probe";
    std::ofstream(probe) << "p";
    bool other = !MoveFileExA(probe.c_str(), (candidate + "\\probe").c_str(), 0) &&
                 GetLastError() == ERROR_NOT_SAME_DEVICE;
    DeleteFileA(probe.c_str());
    if (!other) {
      DeleteFileA((candidate + "\\probe").c_str());
      RemoveDirectoryA(candidate.c_str());
    }
    return other;
  }

  std::string path_;
};

std::string WholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(Win32PlatformTest, MoveToAnotherVolumeCopiesWholeThenDeletes) {
  OtherVolume other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << "no other volume: neither S: nor Z:\\dev\\shm";
  std::string content(300000, 'q');
  content[123456] = 'r';
  dir.Write("big", content);
  // The copy is told once it is made: beside the destination, under a name
  // that identifies it.
  std::vector<std::string> told;
  Platform::CopyNotice notice = RecordCopies(platform, told);
  EXPECT_TRUE(platform.RenameFileNoting(Name("big"), other.path() + "\\GAME.ZIP", notice));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind(other.path() + "\\KST", 0), 0u) << told[0];
  EXPECT_FALSE(platform.StatFile(told[0])) << "put in place";
  EXPECT_FALSE(dir.Exists("big"));
  EXPECT_EQ(WholeFile(other.path() + "\\GAME.ZIP"), content);
  dir.Write("again", "x");
  EXPECT_FALSE(platform.RenameFileNoting(Name("again"), other.path() + "\\game.zip", notice));
  // Without the NT family's calls the copy is made (and told) before the
  // destination is found taken; with them the system finds it first.
  EXPECT_EQ(told.size(), WithNtCalls() ? 1u : 2u);
  EXPECT_FALSE(platform.StatFile(told.back())) << "no copy left";
  EXPECT_EQ(dir.Read("again"), "x");
  EXPECT_EQ(WholeFile(other.path() + "\\GAME.ZIP"), content);
  EXPECT_EQ(platform.ListDirectory(other.path()),
            std::vector<std::string>{"GAME.ZIP"}) << "no temporary file left";
}

// A move to another volume whose disk fills up part-way. Run by
// win32_full_disk_test.sh, which puts the upload on one file system and
// the file area on another, where a file can grow to a quarter of it only.
TEST_P(Win32PlatformTest, MoveToAFullDiskLeavesTheUploadWholeAndNoCopy) {
  std::optional<std::string> upload =
      platform.ReadEnvironment("KESTRON_FULL_DISK_UPLOAD");
  std::optional<std::string> area =
      platform.ReadEnvironment("KESTRON_FULL_DISK_AREA");
  if (!upload || !area) GTEST_SKIP() << "run by win32_full_disk_test.sh";
  std::optional<FileStatus> before = platform.StatFile(*upload);
  ASSERT_TRUE(before);
  EXPECT_FALSE(platform.RenameFile(*upload, *area + "\\GAME.ZIP"));
  std::optional<FileStatus> after = platform.StatFile(*upload);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->size, before->size);
  EXPECT_EQ(platform.ListDirectory(*area), std::vector<std::string>{})
      << "no partial copy left in the file area";
}

}  // namespace
}  // namespace kestron

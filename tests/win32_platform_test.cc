#include "platform/win32/win32_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "temp_dir.h"
#include "platform_contract.h"

namespace kestron {
namespace {

INSTANTIATE_TEST_SUITE_P(Win32, PlatformContractTest,
                         ::testing::Values(ScratchOf<TempDirScratch<Win32Platform>>(
                             "Win32Platform")));

class Win32PlatformTest : public ::testing::Test {
 protected:
  std::string Name(const std::string& relative) const {
    return dir.path() + "\\" + relative;
  }
  TempDir dir;
  Win32Platform platform;
};

TEST_F(Win32PlatformTest, CheckBatchRunsThroughTheInterpreterWithWholePaths) {
  dir.MakeDir("node dir");
  dir.Write("CHK.bat", "@echo off\r\n>\"%~2args.txt\" echo [%~1] [%~2]\r\nexit /b 3\r\n");
  EXPECT_EQ(platform.RunCheckBatch(Name("CHK.bat"), Name("GAME.ZIP"),
                                   Name("node dir\\"), 60000),
            3);
  EXPECT_EQ(dir.Read("node dir/args.txt"),
            "[" + Name("GAME.ZIP") + "] [" + Name("node dir\\") + "]\r\n");
}

TEST_F(Win32PlatformTest, UploadNameThatCouldRunCommandsRunsNothing) {
  dir.Write("CHK.bat", "@echo off\r\necho ran> \"%~dp0ran.txt\"\r\n");
  std::string upload = Name("A&echo x>" + dir.path() + "\\pwned.txt&B.ZIP");
  EXPECT_EQ(platform.RunCheckBatch(Name("CHK.bat"), upload, Name(""), 60000), -1);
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
    EXPECT_EQ(platform.RunCheckBatch(batch, upload, nodeDir, 60000), line == 255 ? 5 : -1)
        << line << " characters";
    EXPECT_EQ(dir.Exists("ran.txt"), line == 255) << line << " characters";
    std::remove((dir.path() + "\\ran.txt").c_str());
  }
}

TEST_F(Win32PlatformTest, CheckBatchThatHangsIsEnded) {
  dir.Write("HANG.bat", "@echo off\r\n:again\r\ngoto again\r\n");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(platform.RunCheckBatch(Name("HANG.bat"), Name("X.ZIP"), Name(""), 1000),
            -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(Win32PlatformTest, WithoutComspecTheInterpreterIsFoundOnPath) {
  std::optional<std::string> comspec = platform.ReadEnvironment("COMSPEC");
  dir.Write("CHK.bat", "@echo off\r\nexit /b 5\r\n");
  SetEnvironmentVariableA("COMSPEC", nullptr);
  int withoutComspec = platform.RunCheckBatch(Name("CHK.bat"), Name("X"), Name(""), 60000);
  SetEnvironmentVariableA("COMSPEC", (dir.path() + "\\nothere.exe").c_str());
  int withMissingComspec = platform.RunCheckBatch(Name("CHK.bat"), Name("X"), Name(""), 60000);
  SetEnvironmentVariableA("COMSPEC", comspec ? comspec->c_str() : nullptr);
  EXPECT_EQ(withoutComspec, 5);
  EXPECT_EQ(withMissingComspec, 5);
}

}  // namespace
}  // namespace kestron

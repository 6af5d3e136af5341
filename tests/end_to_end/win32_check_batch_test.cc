// The check batches for Windows (examples/batches/windows/, with scan.cmd
// beside them, and its before-10/), run by the platform through the real
// cmd.exe, with the project's stand-ins for tar.exe, ARJ32.EXE, unzip.exe
// and 7z.exe first on PATH (see win32_test_helper.cc for the archives they
// read). The work directory and the uploads have blanks in their names. A
// batch ends with status 0 when it did its check, whatever it found, and
// with 127 and a line that says so when its archiver is missing.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "support/temp_dir.h"
#include "support/windows_path.h"

namespace kestron {
namespace {

struct ArchiveCase {
  const char* what;
  // The archive's text (see win32_test_helper.cc).
  std::string archive;
  // The file_id.diz the batch leaves, if any.
  std::optional<std::string> description;
  bool corrupt;
};

std::vector<ArchiveCase> Cases() {
  const std::string header = "KESTRON TEST ARCHIVE\n";
  return {
      {"a top-level FILE_ID.DIZ among other files",
       header + "README.TXT\tread me\\n\nFILE_ID.DIZ\tCool game\\nv1.0\\n\n"
                "GAME.EXE\tMZ\n",
       "Cool game\r\nv1.0\r\n", false},
      {"a FILE_ID.DIZ in another letter case", header + "File_Id.Diz\tlower\\n\n",
       "lower\r\n", false},
      {"a FILE_ID.DIZ in a folder only", header + "DOCS/FILE_ID.DIZ\tdeep\\n\n",
       std::nullopt, false},
      {"no FILE_ID.DIZ", header + "GAME.EXE\tMZ\n", std::nullopt, false},
      {"a damaged archive", "PK\x03\x04 garbage", std::nullopt, true},
  };
}

// A shipped batch: its folder under examples/batches/windows/, its type,
// and the archiver it needs.
struct Batch {
  const char* folder;
  const char* type;
  const char* tool;
};

class Win32CheckBatchTest : public ::testing::TestWithParam<Batch> {
 protected:
  void SetUp() override {
    path_ = platform_.ReadEnvironment("PATH");
    scan_ = platform_.ReadEnvironment("KESTRON_SCAN");
    dir_.MakeDir("bin");
    for (const char* tool : {"UNZIP.EXE", "7Z.EXE", "TAR.EXE", "ARJ32.EXE"}) {
      ASSERT_TRUE(CopyFileA(WindowsPath(KESTRON_TEST_HELPER).c_str(),
                            Name("bin\\" + std::string(tool)).c_str(), TRUE));
    }
    SetEnvironmentVariableA("PATH", (Name("bin") + ";" + path_.value_or("")).c_str());
    SetEnvironmentVariableA("KESTRON_SCAN", "off");
    dir_.MakeDir("my work/1");
    dir_.MakeDir("up loads");
    const std::string shipped = KESTRON_EXAMPLES_DIR "/batches/windows/" +
                                std::string(GetParam().folder);
    batch_ = Name("my work\\" + std::string(GetParam().type) + ".bat");
    ASSERT_TRUE(CopyFileA(WindowsPath(shipped + "/" + GetParam().type + ".bat").c_str(),
                          batch_.c_str(), TRUE));
    if (std::string(GetParam().folder).empty()) {
      ASSERT_TRUE(CopyFileA(WindowsPath(shipped + "/scan.cmd").c_str(),
                            Name("my work\\scan.cmd").c_str(), TRUE));
    }
  }
  void TearDown() override {
    SetEnvironmentVariableA("PATH", path_ ? path_->c_str() : nullptr);
    SetEnvironmentVariableA("KESTRON_SCAN", scan_ ? scan_->c_str() : nullptr);
  }
  std::string Name(const std::string& relative) const {
    return dir_.path() + "\\" + relative;
  }
  // Runs the batch on the test archive `archive`, written as the upload
  // "up loads/GAME.<type>", in a node work directory emptied first.
  BatchResult Check(const std::string& archive) {
    const std::string upload = "up loads/GAME." + std::string(GetParam().type);
    dir_.Write(upload, archive);
    for (const std::string& left : Left()) DeleteFileA(Name("my work\\1\\" + left).c_str());
    return platform_.RunCheckBatch(batch_, Name(upload), Name("my work\\1\\"), 60000);
  }
  // What is in the node work directory.
  std::vector<std::string> Left() {
    return platform_.ListDirectory(Name("my work\\1")).value_or(std::vector<std::string>{});
  }

  TempDir dir_;
  Win32Platform platform_;
  std::optional<std::string> path_, scan_;
  std::string batch_;
};

INSTANTIATE_TEST_SUITE_P(
    ShippedBatches, Win32CheckBatchTest,
    ::testing::Values(Batch{"before-10", "ZIP", "unzip.exe"}, Batch{"before-10", "RAR", "7z.exe"},
                      Batch{"before-10", "LZH", "7z.exe"}, Batch{"", "ZIP", "tar.exe"},
                      Batch{"", "RAR", "tar.exe"}, Batch{"", "LZH", "tar.exe"},
                      Batch{"", "ARJ", "ARJ32.EXE"}),
    [](const ::testing::TestParamInfo<Batch>& info) {
      return (info.param.folder[0] ? "BeforeWindows10" : "Windows10") +
             std::string(info.param.type);
    });

// With the scan off (KESTRON_SCAN=off).
TEST_P(Win32CheckBatchTest, LeavesTheTopLevelDescriptionOrCorruptDatAndNothingElse) {
  for (const ArchiveCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    BatchResult result = Check(c.archive);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, "scan: off\r\n");
    EXPECT_EQ(dir_.Exists("my work/1/corrupt.dat"), c.corrupt);
    if (c.corrupt) {
      EXPECT_EQ(dir_.Read("my work/1/corrupt.dat"), "");
    }
    ASSERT_EQ(dir_.Exists("my work/1/file_id.diz"), c.description.has_value());
    if (c.description) {
      EXPECT_EQ(dir_.Read("my work/1/file_id.diz"), *c.description);
    }
    EXPECT_LE(Left().size(), 1u) << "the private folder is gone, nothing else was unpacked";
  }
}

// Without its archiver on PATH a batch says so and ends with status 127; it
// leaves nothing, so the upload is not taken for damaged.
TEST_P(Win32CheckBatchTest, WithoutItsArchiverItSaysSoAndEndsWith127) {
  SetEnvironmentVariableA("PATH", path_ ? path_->c_str() : nullptr);
  BatchResult result = Check(Cases()[0].archive);
  EXPECT_EQ(result.status, 127);
  EXPECT_EQ(result.output, "scan: off\r\n" + std::string(GetParam().tool) +
                               " not found on PATH\r\n");
  EXPECT_EQ(Left(), std::vector<std::string>{});
}

// Unless the scan is off, an upload no scanner looked at (no Defender under
// Wine; none at all in the before-10 batches) leaves unscanned.dat, its
// reason, and is checked as before.
TEST_P(Win32CheckBatchTest, AnUploadNotScannedLeavesUnscannedDat) {
  SetEnvironmentVariableA("KESTRON_SCAN", "required");
  BatchResult result = Check(Cases()[0].archive);
  EXPECT_EQ(result.status, 0);
  const bool before10 = GetParam().folder[0];
  EXPECT_EQ(result.output,
            before10 ? "scan: no virus scanner in the batches for Windows before 10: "
                       "nothing scanned\r\n"
                     : "scan: no Microsoft Defender scanner MpCmdRun.exe: nothing scanned\r\n");
  EXPECT_EQ(dir_.Read("my work/1/unscanned.dat"),
            before10 ? "no scanner: the batches for Windows before 10 scan nothing\r\n"
                     : "no scanner: no Microsoft Defender scanner MpCmdRun.exe\r\n");
  EXPECT_TRUE(dir_.Exists("my work/1/file_id.diz"));
}

}  // namespace
}  // namespace kestron

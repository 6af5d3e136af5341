// The check batches for Windows before 10 (examples/batches/windows/
// before-10/), run by the platform through the real cmd.exe, with the
// project's stand-ins for unzip.exe and 7z.exe first on PATH (see
// win32_test_helper.cc for the archives they read). The work directory and
// the uploads have blanks in their names.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "temp_dir.h"
#include "windows_path.h"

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

// After the header, each line of an archive is a name, a tab and the content. The content's line
// ends are spelled as a backslash and an n, and the expected description has them as CR LF:
// lower\n comes out as "lower\r\n". The damaged case has no header.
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

class Win32CheckBatchTest : public ::testing::TestWithParam<const char*> {
 protected:
  // PATH is saved before the first ASSERT can leave this method, because TearDown runs even after
  // a failed SetUp and puts back whatever path_ holds.
  void SetUp() override {
    path_ = platform_.ReadEnvironment("PATH");
    dir_.MakeDir("bin");
    // One helper program is copied under both tool names, so the batches find it whichever they
    // call.
    for (const char* tool : {"UNZIP.EXE", "7Z.EXE"}) {
      ASSERT_TRUE(CopyFileA(WindowsPath(KESTRON_TEST_HELPER).c_str(),
                            Name("bin\\" + std::string(tool)).c_str(), TRUE));
    }
    SetEnvironmentVariableA("PATH", (Name("bin") + ";" + path_.value_or("")).c_str());
    dir_.MakeDir("my work/1");
    dir_.MakeDir("up loads");
    std::string type = GetParam();
    batch_ = Name("my work\\" + type + ".bat");
    ASSERT_TRUE(CopyFileA(WindowsPath(KESTRON_EXAMPLES_DIR "/batches/windows/before-10/" +
                                      type + ".bat")
                              .c_str(),
                          batch_.c_str(), TRUE));
  }
  void TearDown() override {
    // A null value deletes the variable, so a PATH that was not set at the start is unset again
    // and not left empty.
    SetEnvironmentVariableA("PATH", path_ ? path_->c_str() : nullptr);
  }
  std::string Name(const std::string& relative) const {
    return dir_.path() + "\\" + relative;
  }

  TempDir dir_;
  Win32Platform platform_;
  std::optional<std::string> path_;
  std::string batch_;
};

// The type picks both the batch and the upload's extension; with five archives each, that makes 15
// batch runs.
INSTANTIATE_TEST_SUITE_P(BeforeWindows10, Win32CheckBatchTest,
                         ::testing::Values("ZIP", "RAR", "LZH"));

TEST_P(Win32CheckBatchTest, LeavesTheTopLevelDescriptionOrCorruptDatAndNothingElse) {
  int number = 0;
  for (const ArchiveCase& c : Cases()) {
    SCOPED_TRACE(c.what);
    // The cases share one directory, so the number gives each upload a name of its own, such as
    // "GAME 1.ZIP".
    std::string upload = "up loads/GAME " + std::to_string(++number) + "." + GetParam();
    dir_.Write(upload, c.archive);
    // Results of the case before must go first: the description left by the second case would
    // otherwise fail the third, which expects none.
    for (const char* left : {"my work/1/file_id.diz", "my work/1/corrupt.dat"}) {
      DeleteFileA(Name(left).c_str());
    }
    int status = platform_.RunCheckBatch(batch_, Name(upload), Name("my work\\1\\"),
                                         60000).status;
    EXPECT_EQ(status, c.corrupt ? 1 : 0);
    EXPECT_EQ(dir_.Exists("my work/1/corrupt.dat"), c.corrupt);
    if (c.corrupt) {
      EXPECT_EQ(dir_.Read("my work/1/corrupt.dat"), "");
    }
    // Fatal, since the description is read next; a failure here also ends the remaining cases of
    // this type.
    ASSERT_EQ(dir_.Exists("my work/1/file_id.diz"), c.description.has_value());
    if (c.description) {
      EXPECT_EQ(dir_.Read("my work/1/file_id.diz"), *c.description);
    }
    std::optional<std::vector<std::string>> left = platform_.ListDirectory(Name("my work\\1"));
    ASSERT_TRUE(left);
    // One is the most a case expects: file_id.diz for the first two, corrupt.dat for the damaged
    // archive.
    EXPECT_LE(left->size(), 1u) << "the private folder is gone, nothing else was unpacked";
  }
}

}  // namespace
}  // namespace kestron

#include "process/archive_check.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace kestron {
namespace {

using Strings = std::vector<std::string>;

class ArchiveCheckTest : public ::testing::Test {
 protected:
  ArchiveCheckTest() {
    record.sourcePath = dir.path() + "/up/GAME.ZIP";
    record.archiveType = "ZIP";
  }
  bool Check() { return RunArchiveCheck(fake, dir.work(), 3, record); }
  TempDir dir;
  FakePlatform fake;
  UploadRecord record;
};

TEST_F(ArchiveCheckTest, ClearsTheNodeDirectoryThenRunsTheBatchOfAKnownType) {
  dir.Write("3/FILE_ID.DIZ", "old description");
  dir.Write("3/corrupt.dat", "");
  dir.Write("zip.pif", "");
  bool clearedFirst = false;
  fake.batch = [&](const std::string&, const std::string&, const std::string&) {
    clearedFirst = !dir.Exists("3/FILE_ID.DIZ") && !dir.Exists("3/corrupt.dat");
    return 7;  // an error status changes nothing
  };
  EXPECT_TRUE(Check());
  EXPECT_TRUE(clearedFirst);
  std::string w = dir.work();
  EXPECT_EQ(fake.log,
            (Strings{"delete " + w + "3\\file_id.diz",
                     "delete " + w + "3\\corrupt.dat",
                     "open r " + w + "ZIP.pif ok",
                     "batch " + w + "ZIP.bat " + record.sourcePath + " " + w +
                         "3\\"}));
}

TEST_F(ArchiveCheckTest, TypeWithoutMarkerIsUnknownAndRunsNothing) {
  dir.Write("ZIP.bat", "");
  EXPECT_FALSE(Check());
  EXPECT_TRUE(fake.Log("batch").empty());
  EXPECT_EQ(fake.Log("delete").size(), 2u) << "cleared all the same";
}

TEST_F(ArchiveCheckTest, OnlyShortAlphanumericTypesCanBeKnown) {
  for (const char* type : {"ZIP", "A", "7z", "r00", "lzh"}) {
    EXPECT_TRUE(IsValidArchiveType(type)) << type;
  }
  for (const char* type : {"", "ZIPX", "..", "a/b", "a\\b", "Z;Z", "$(x",
                           "a b", "Z.P", "\xc4"}) {
    EXPECT_FALSE(IsValidArchiveType(type)) << type;
  }
  // A type that names a marker outside the work directory is never tried.
  dir.Write("x.pif", "");
  dir.MakeDir("sub");
  record.archiveType = "..";
  EXPECT_FALSE(RunArchiveCheck(fake, dir.work() + "sub\\", 3, record));
  EXPECT_TRUE(fake.Log("open batch").empty());
}

TEST_F(ArchiveCheckTest, CommandLineThatWouldNotFitRunsNoBatch) {
  dir.Write("ZIP.pif", "");
  record.sourcePath = "/" + std::string(255 - dir.work().size() - 12, 'u');
  EXPECT_TRUE(Check()) << "the marker opened";
  EXPECT_TRUE(fake.Log("batch").empty());
}

}  // namespace
}  // namespace kestron

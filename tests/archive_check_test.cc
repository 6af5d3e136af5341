/*
 * Runs the archive check against a fake platform that logs its calls, with real files in a
 * temporary directory. A check clears two leftovers from the node's directory, opens a marker file
 * named after the archive type, and only then may run that type's batch file. Its result tells
 * whether the marker opened, not how the batch ended.
 */
#include "process/archive_check.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "temp_dir.h"
#include "work_dir_of.h"
#include "long_work_dir.h"

namespace kestron {
namespace {

using Strings = std::vector<std::string>;

class ArchiveCheckTest : public ::testing::Test {
 protected:
  ArchiveCheckTest() {
    // No test writes this upload to disk: its path matters only as text in the batch's command
    // line.
    record.sourcePath = dir.path() + "/up/GAME.ZIP";
    record.archiveType = "ZIP";
  }
  bool Check() { return RunArchiveCheck(fake, WorkDirOf(dir.work()), 3, record); }
  TempDir dir;
  FakePlatform fake;
  UploadRecord record;
};

TEST_F(ArchiveCheckTest, ClearsTheNodeDirectoryThenRunsTheBatchOfAKnownType) {
  dir.Write("3/FILE_ID.DIZ", "old description");
  dir.Write("3/corrupt.dat", "");
  // Written in lower case on purpose: the type is "ZIP", and the log below shows "ZIP.pif" opening
  // all the same.
  dir.Write("zip.pif", "");
  bool clearedFirst = false;
  // Looks at the disk at the moment the batch starts; the log alone would show the delete calls,
  // not that the files were gone by then.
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
                         "3\\ 600000"}))
      << "a batch runs for ten minutes at most";
}

TEST_F(ArchiveCheckTest, TypeWithoutMarkerIsUnknownAndRunsNothing) {
  // The batch file alone does not make a type known; without ZIP.pif it must not run.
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
  EXPECT_FALSE(RunArchiveCheck(fake, WorkDirOf(dir.work() + "sub\\"), 3, record));
  EXPECT_TRUE(fake.Log("open batch").empty());
}

TEST_F(ArchiveCheckTest, BatchRunsOnlyWhenItsCommandLineFits) {
  dir.Write("ZIP.pif", "");
  // "<work>ZIP.bat <upload> <work>3\\" has 2 * work + 11 characters beside
  // the upload's path.
  const size_t room = 255 - 2 * dir.work().size() - 11;
  for (size_t length : {room, room + 1}) {
    fake.log.clear();
    // The leading slash counts, so the path has exactly `length` characters.
    record.sourcePath = "/" + std::string(length - 1, 'u');
    EXPECT_TRUE(Check()) << "the marker opened";
    EXPECT_EQ(fake.Log("batch").size(), length == room ? 1u : 0u)
        << "a command line of " << length + 255 - room << " characters";
  }
}

// The node's files are named from the work directory; a name of 255
// characters is used (node 3), one of 256 is not formed at all (node 30).
TEST_F(ArchiveCheckTest, NodeFileNamesUpTo255CharactersAreCleared) {
  auto [sub, work] = MakeLongWorkDir(dir, 255, "3\\file_id.diz");
  for (int32_t node : {3, 30}) {
    std::string diz = sub + "/" + std::to_string(node) + "/file_id.diz";
    dir.Write(diz, "old");
    fake.log.clear();
    RunArchiveCheck(fake, WorkDirOf(work), node, record);
    EXPECT_EQ(dir.Exists(diz), node == 30) << node;
    // Both leftovers have names of 11 characters, so they reach the limit together: two deletes or
    // none.
    EXPECT_EQ(fake.Log("delete").size(), node == 3 ? 2u : 0u) << node;
  }
}

}  // namespace
}  // namespace kestron

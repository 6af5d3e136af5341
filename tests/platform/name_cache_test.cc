// Letter-case-blind lookups kept by inotify: a file another process creates,
// deletes or renames between two lookups is seen by the second, always.
#include "platform/posix/name_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix/posix_platform.h"
#include "support/temp_dir.h"

namespace kestron {
namespace {

// Runs `command` in another process and waits for it.
void Elsewhere(const std::string& command) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

TEST(NameCache, ChangesByAnotherProcessAreSeenAtTheNextLookup) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) dir.Write("other" + std::to_string(i), "");
  NameCache cache;
  const std::string d = dir.path();
  EXPECT_FALSE(cache.Find(d, "info.1"));
  EXPECT_TRUE(cache.Holds(d)) << "read once, then held";
  for (int round = 0; round < 200; ++round) {
    Elsewhere("touch '" + d + "/INFO.1'");
    ASSERT_EQ(cache.Find(d, "info.1"), std::string("INFO.1")) << round;
    Elsewhere("mv '" + d + "/INFO.1' '" + d + "/Info.1'");
    ASSERT_EQ(cache.Find(d, "INFO.1"), std::string("Info.1")) << round;
    Elsewhere("rm '" + d + "/Info.1'");
    ASSERT_FALSE(cache.Find(d, "info.1")) << round;
  }
}

TEST(NameCache, ExactNameFirstThenTheFirstVariant) {
  TempDir dir;
  dir.Write("b.TXT", "");
  dir.Write("B.txt", "");
  NameCache cache;
  EXPECT_EQ(cache.Find(dir.path(), "b.TXT"), std::string("b.TXT"));
  EXPECT_EQ(cache.Find(dir.path(), "b.txt"), std::string("B.txt")) << "byte order";
  EXPECT_FALSE(cache.Find(dir.path() + "/none", "x"));
}

TEST(NameCache, ADirectoryRemovedAndMadeAgainIsReadAgain) {
  TempDir dir;
  dir.Write("node/FILE_ID.DIZ", "");
  NameCache cache;
  const std::string node = dir.path() + "/node";
  EXPECT_TRUE(cache.Find(node, "file_id.diz"));
  Elsewhere("rm -r '" + node + "' && mkdir '" + node + "' && touch '" + node + "/File_Id.Diz'");
  EXPECT_EQ(cache.Find(node, "file_id.diz"), std::string("File_Id.Diz"));
  Elsewhere("mv '" + node + "' '" + dir.path() + "/gone' && mkdir '" + node + "'");
  EXPECT_FALSE(cache.Find(node, "file_id.diz"));
}

// A directory whose changes raise no event here (a network file system) is
// never held: it is read at every lookup, the exact name tried first.
TEST(NameCache, ADirectoryWithoutEventsIsReadAtEveryLookup) {
  TempDir dir;
  NameCache cache([](const std::string&) { return false; });
  const std::string d = dir.path();
  for (int round = 0; round < 20; ++round) {
    EXPECT_FALSE(cache.Find(d, "info.1")) << round;
    Elsewhere("touch '" + d + "/INFO.1' '" + d + "/info.1'");
    EXPECT_EQ(cache.Find(d, "info.1"), std::string("info.1")) << "exact first";
    Elsewhere("rm '" + d + "/info.1'");
    EXPECT_EQ(cache.Find(d, "info.1"), std::string("INFO.1")) << round;
    Elsewhere("rm '" + d + "/INFO.1'");
  }
  EXPECT_FALSE(cache.Holds(d));
}

TEST(NameCache, OnlyLocalFileSystemsAreHeld) {
  struct Case {
    int64_t type;
    bool local;
  } cases[] = {
      {0xEF53, true},       {0x01021994, true},  {0x58465342, true},
      {0x9123683E, true},   {0x794C7630, true},  {0x6969, false},  // NFS
      {0xFF534D42, false},  {0xFE534D42, false},  {0x517B, false},  // CIFS, SMB
      {0x65735546, false},  {0x01021997, false},  {0x12345678, false},  // FUSE, 9p
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLocalFileSystemType(c.type), c.local) << std::hex << c.type;
  }
  EXPECT_FALSE(IsOnLocalFileSystem("/proc"));
  TempDir dir;
  NameCache cache([](const std::string& d) { return d != "/proc"; });
  EXPECT_FALSE(cache.Find(dir.path(), "x"));
  EXPECT_TRUE(cache.Holds(dir.path()));
}

TEST(PosixPlatformLookup, TheCheckerSeesTheBoardsFilesAtOnce) {
  TempDir dir;
  PosixPlatform platform;
  const std::string info = dir.path() + "\\info.3";
  for (int round = 0; round < 100; ++round) {
    ASSERT_FALSE(platform.OpenFile(info, OpenMode::kRead)) << round;
    Elsewhere("printf 'X\\r\\n1\\r\\n1\\r\\n' > '" + dir.path() + "/INFO.3'");
    ASSERT_TRUE(platform.OpenFile(info, OpenMode::kRead)) << round;
    Elsewhere("rm '" + dir.path() + "/INFO.3'");
    ASSERT_FALSE(platform.RemoveFile(info)) << round;
  }
  // A file the checker creates takes the spelling a board gave it meanwhile.
  Elsewhere("touch '" + dir.path() + "/WAIT.DAT'");
  ASSERT_TRUE(platform.OpenFile(dir.path() + "\\wait.dat", OpenMode::kWrite));
  EXPECT_FALSE(dir.Listed("wait.dat"));
}

// The checker tries a name its directory held exactly as asked without
// first taking the directory's events; when the board has meanwhile put the
// file under another spelling, that try fails and the lookup must still
// find, delete or append to the board's file.
TEST(PosixPlatformLookup, ANameHeldEarlierButGoneIsLookedUpAgain) {
  TempDir dir;
  PosixPlatform platform;
  const std::string d = dir.path();
  for (int round = 0; round < 20; ++round) {
    Elsewhere("printf 'first' > '" + d + "/FILE1.1'");
    ASSERT_TRUE(platform.OpenFile(d + "\\FILE1.1", OpenMode::kRead)) << round;
    // The exact name goes, a variant comes: read, then delete, the variant.
    Elsewhere("mv '" + d + "/FILE1.1' '" + d + "/file1.1'");
    std::unique_ptr<File> file = platform.OpenFile(d + "\\FILE1.1", OpenMode::kRead);
    ASSERT_TRUE(file) << round;
    char text[8] = {};
    EXPECT_EQ(file->Read(text, sizeof text), 5);
    EXPECT_STREQ(text, "first");
    file.reset();
    Elsewhere("mv '" + d + "/file1.1' '" + d + "/FILE1.1'");
    ASSERT_TRUE(platform.OpenFile(d + "\\FILE1.1", OpenMode::kRead)) << round;
    Elsewhere("mv '" + d + "/FILE1.1' '" + d + "/file1.1'");
    ASSERT_TRUE(platform.RemoveFile(d + "\\FILE1.1")) << round;
    ASSERT_FALSE(dir.Exists("file1.1")) << round;
  }
  // A listing held as DIR1, renamed to dir1 by the board: the entry goes to
  // dir1, and no second listing is made.
  ASSERT_TRUE(platform.OpenFile(d + "\\DIR1", OpenMode::kAppend));
  Elsewhere("printf 'old' > '" + d + "/DIR1' && mv '" + d + "/DIR1' '" + d + "/dir1'");
  std::unique_ptr<File> listing = platform.OpenFile(d + "\\DIR1", OpenMode::kAppend);
  ASSERT_TRUE(listing);
  ASSERT_TRUE(listing->Write("new", 3));
  listing->Close();
  EXPECT_EQ(dir.Read("dir1"), "oldnew");
  EXPECT_FALSE(dir.Exists("DIR1"));
}

}  // namespace
}  // namespace kestron

/*
 * Exercises a wrapper that passes lookups through to the platform beneath it and turns down
 * changes. The test fills an in-memory platform directly, wraps it, asks the wrapper first for
 * reads and then for changes, and at the end questions the in-memory platform itself, so a change
 * that slipped through would show there.
 */
#include "tools/read_only_platform.h"

#include <gtest/gtest.h>

#include "platform/memory/memory_platform.h"

namespace kestron {
namespace {

TEST(ReadOnlyPlatform, LooksThroughButChangesNothing) {
  MemoryPlatform memory;
  memory.Put("W\\INFO.1", "SYSOP\r\n1\r\n1\r\n");
  ReadOnlyPlatform platform(memory);

  std::unique_ptr<File> file = platform.OpenFile("w\\info.1", OpenMode::kRead);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Length(), 13);
  EXPECT_TRUE(platform.OpenFile("W\\INFO.1", OpenMode::kReadRegular));
  EXPECT_EQ(platform.StatFile("W\\INFO.1")->size, 13);
  EXPECT_EQ(platform.ListDirectory("W"), std::vector<std::string>{"INFO.1"});
  EXPECT_TRUE(platform.CanCreateIn("W")) << "as the checker would find it";

  EXPECT_FALSE(platform.OpenFile("W\\INFO.1", OpenMode::kAppend));
  EXPECT_FALSE(platform.OpenFile("W\\INFO.1", OpenMode::kWrite));
  EXPECT_FALSE(platform.OpenFile("W\\NEW", OpenMode::kWrite));
  EXPECT_FALSE(platform.RemoveFile("W\\INFO.1"));
  EXPECT_FALSE(platform.RenameFile("W\\INFO.1", "W\\INFO.2"));
  EXPECT_FALSE(platform.CopyToNewFile("W\\INFO.1", "W\\INFO.2"));
  EXPECT_EQ(platform.RunCheckBatch("W\\ZIP.bat", "W\\GAME.ZIP", "W\\1\\", 1000).end,
            BatchResult::End::kNotStarted);
  platform.Pause(5000);
  // A lock is asked of a file that is there, and no lock file is made.
  EXPECT_FALSE(platform.LockFile("W\\kestron.lock", LockWait::kAsk).held);
  memory.Put("W\\kestron.lock", "");
  LockAttempt held = memory.LockFile("W\\kestron.lock", LockWait::kAsk);
  EXPECT_TRUE(platform.LockFile("W\\kestron.lock", LockWait::kAsk).busy);
  // Taken away again so that the listing below holds INFO.1 alone.
  memory.RemoveFile("W\\kestron.lock");

  EXPECT_EQ(memory.ListDirectory("W"), std::vector<std::string>{"INFO.1"});
  EXPECT_EQ(*memory.Find("W\\INFO.1"), "SYSOP\r\n1\r\n1\r\n");
  EXPECT_EQ(memory.batches, 0);
  EXPECT_EQ(memory.now, 0) << "a pause takes no time";
}

}  // namespace
}  // namespace kestron
